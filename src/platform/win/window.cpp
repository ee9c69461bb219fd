// Window core, second half: geometry, showing, z-order and topmost, parenting, window data,
// search, activation, metrics and the cursor.
#include <algorithm>

#include "platform/win/internal.h"

namespace platform::win {

namespace detail {

namespace {

// Keeps the window table's geometry, visibility, stacking order, parent links and activation, and
// mirrors each change to the current backend. Public calls look a handle up, change the shared
// state() and then tell the backend; size, show and activation changes also send messages to the
// window procedure. Those messages run program code that may destroy the window, so the code looks
// the handle up again before it touches the window afterwards. Windows of other programs and the
// desktop have entries here too, but their details are asked for through foreignInfo. The order of
// a parent's children list is the z-order, topmost first.
constexpr int kCaption = 19;
// The frame widths serve both insetsFor and getSystemMetrics, so the metrics a caller adds up
// agree with the client areas computed here.
constexpr int kBorder = 1;
constexpr int kDlgFrame = 3;
constexpr int kSizeFrame = 4;

Hwnd desktopHwnd() { return state().desktop; }
bool isTopLevel(const Window& w) { return w.parent == desktopHwnd(); }
bool isTopmost(const Window& w) { return isTopLevel(w) && (w.exStyle & WS_EX_TOPMOST); }

// Starts at (0, 0), and is empty while no backend is chosen, so metrics taken from it are then 0.
Rect screenRect() {
  Backend* b = state().backend.get();
  return b ? Rect{0, 0, b->screenWidth(), b->screenHeight()} : Rect{};
}

// Information about a window of another program; empty when the backend has none.
NativeInfo foreignInfo(const Window& w) {
  NativeInfo info;
  // The desktop is answered here without asking the backend. Its client area starts at (0, 0),
  // which is where the walk up through parentOrigin and clientOrigin ends.
  if (w.hwnd == desktopHwnd()) {
    info.window = info.client = screenRect();
    info.visible = true;
    info.className = "#32769";
    return info;
  }
  if (state().backend) state().backend->nativeInfo(w.native, &info);
  return info;
}

Rect offset(Rect r, Point p) { return Rect{r.left + p.x, r.top + p.y, r.right + p.x, r.bottom + p.y}; }

// Screen position of the parent's client origin.
Point parentOrigin(const Window& w) {
  Window* p = find(w.parent);
  return p ? clientOrigin(*p) : Point{};
}

// w.rect is relative to the parent's client area, so the origins of the ancestors are added. A
// child at (10, 20) in a WS_OVERLAPPEDWINDOW parent whose outer corner is (100, 100) lies at (114,
// 143): the parent's client origin is (104, 123).
Rect windowRectScreen(const Window& w) {
  if (w.foreign) return foreignInfo(w).window;
  return offset(w.rect, parentOrigin(w));
}

// Keeps the low 16 bits, since WM_SIZE packs both sizes into one lParam: 70000 would arrive as
// 4464.
int clientSizeParam(int v) { return static_cast<uint16_t>(v); }

void sendSize(Window& w, uint32_t kind) {
  Rect c = clientFromWindow(w.rect, w.style, w.exStyle);
  sendMessage(w.hwnd, WM_SIZE, kind,
              MAKELPARAM(static_cast<uint16_t>(clientSizeParam(c.width())),
                         static_cast<uint16_t>(clientSizeParam(c.height()))));
}

// WM_MOVE carries the client area's corner, not the outer one, relative to the parent's client
// area. Negative values survive the 16-bit cast because GET_X_LPARAM and GET_Y_LPARAM extend the
// sign: -4 travels as 65532 and reads back as -4.
void sendMove(Window& w) {
  Rect rel = nativeClient(w);
  sendMessage(w.hwnd, WM_MOVE, 0,
              MAKELPARAM(static_cast<uint16_t>(rel.left), static_cast<uint16_t>(rel.top)));
}

// Children are marked with their parent, so each gets its own WM_PAINT. The erase flag makes the
// next beginPaint send WM_ERASEBKGND.
void markInvalidTree(Window& w) {
  w.invalid = true;
  w.erase = true;
  for (Hwnd c : w.children)
    if (Window* cw = findOwn(c)) markInvalidTree(*cw);
}

// New outer rectangle; tells the backend and the window what changed.
void applyRect(Hwnd hwnd, const Rect& r, uint32_t sizeKind) {
  Window* w = findOwn(hwnd);
  if (!w) return;
  const bool moved = r.left != w->rect.left || r.top != w->rect.top;
  const bool sized = r.width() != w->rect.width() || r.height() != w->rect.height();
  // An unchanged rectangle sends no messages and does not invalidate anything.
  if (!moved && !sized) return;
  w->rect = r;
  // normalRect remembers where to restore to, so it stays untouched while the window is maximized
  // or minimized. Callers must therefore change those style bits before they call applyRect.
  if (!(w->style & (WS_MAXIMIZE | WS_MINIMIZE))) w->normalRect = r;
  // The backend gets the new rectangle before the window hears of it, so a WM_SIZE handler that
  // draws finds the native window already told.
  if (w->native) state().backend->setClientRect(w->native, nativeClient(*w));
  if (sized) {
    markInvalidTree(*w);
    sendSize(*w, sizeKind);
  }
  // The WM_SIZE handler may have destroyed the window, so it is looked up again. The parameter r
  // may refer to the window's own normalRect and must not be read after that message either.
  if ((w = findOwn(hwnd)) && moved) sendMove(*w);
}

void setVisibility(Hwnd hwnd, bool visible) {
  Window* w = findOwn(hwnd);
  if (!w || ((w->style & WS_VISIBLE) != 0) == visible) return;
  // Sent while WS_VISIBLE still has its old value, so the handler sees the state before the
  // change. The handler may destroy the window, hence the second lookup.
  sendMessage(hwnd, WM_SHOWWINDOW, visible ? 1 : 0, 0);
  if (!(w = findOwn(hwnd))) return;
  if (visible) {
    w->style |= WS_VISIBLE;
    markInvalidTree(*w);
  } else {
    w->style &= ~WS_VISIBLE;
  }
  if (w->native) state().backend->setVisible(w->native, visible);
  // Hiding the active window, or an ancestor of it, would leave activation on something unseen, so
  // it passes to another window.
  if (!visible && (state().active == hwnd || (state().active && isDescendant(state().active, hwnd))))
    activateNext(hwnd);
}

// Climbs to the ancestor directly under the desktop, which may be hwnd itself. Gives 0 when the
// chain leaves our own windows, since activation is tracked for our top-level windows.
Hwnd topLevelOf(Hwnd hwnd) {
  Window* w = findOwn(hwnd);
  while (w && !isTopLevel(*w)) {
    Window* p = findOwn(w->parent);
    if (!p) return 0;  // inside a window of another program
    w = p;
  }
  return w ? w->hwnd : 0;
}

void sendActivateApp(bool active) {
  // A copy, because a handler may create, destroy or restack windows and change the list during
  // the loop. Each handle is checked again before its message.
  std::vector<Hwnd> tops = find(desktopHwnd())->children;
  for (Hwnd h : tops)
    if (findOwn(h)) sendMessage(h, WM_ACTIVATEAPP, active ? 1 : 0, 0);
}

// Moves activation to hwnd's top-level window; hwnd 0 or another program's window takes it away
// from ours. tellBackend is false when the backend need not be asked, for example because the
// caller has already done so.
void activateImpl(Hwnd hwnd, bool tellBackend) {
  State& s = state();
  Hwnd ours = hwnd && findOwn(hwnd) ? topLevelOf(hwnd) : 0;
  // The foreground may be a window of another program, while active holds one of ours or 0. It is
  // updated even when active stays the same.
  s.foreground = ours ? ours : (find(hwnd) ? hwnd : 0);
  const Hwnd old = s.active;
  if (ours == old) return;
  // Stored before any message goes out, so handlers that ask getActiveWindow see the new window
  // and a nested activation starts from the right state.
  s.active = ours;
  if (old && findOwn(old)) sendMessage(old, WM_ACTIVATE, WA_INACTIVE, static_cast<intptr_t>(ours));
  // WM_ACTIVATEAPP goes out when activation enters or leaves the program, that is when exactly one
  // of old and ours is 0. Moving between two of our windows sends WM_ACTIVATE alone.
  if ((old != 0) != (ours != 0)) sendActivateApp(ours != 0);
  if (ours && findOwn(ours)) {
    if (tellBackend) s.backend->activate(findOwn(ours)->native);
    sendMessage(ours, WM_ACTIVATE, WA_ACTIVE, static_cast<intptr_t>(old));
  }
}

// Topmost windows stay above the others among the desktop's children.
size_t firstNonTopmost(const std::vector<Hwnd>& list) {
  // Counts the topmost windows at the front of the list: for two topmost windows followed by a
  // normal one the result is 2, the place for a normal window raised to the top.
  size_t i = 0;
  while (i < list.size()) {
    Window* w = find(list[i]);
    if (!w || !isTopmost(*w)) break;
    ++i;
  }
  return i;
}

void setTopmostFlag(Window& w, bool topmost) {
  if (((w.exStyle & WS_EX_TOPMOST) != 0) == topmost) return;
  if (topmost)
    w.exStyle |= WS_EX_TOPMOST;
  else
    w.exStyle &= ~WS_EX_TOPMOST;
  if (w.native) state().backend->setTopmost(w.native, topmost);
}

// Changes the children list and the backend's stacking together. False means the parent or
// insertAfter is unknown, and setWindowPos then stops before moving anything.
bool applyZOrder(Window& w, Hwnd insertAfter) {
  Backend* b = state().backend.get();
  Window* parent = find(w.parent);
  if (!parent) return false;
  const bool top = isTopLevel(w);
  // Topmost applies to top-level windows. For a child, HWND_TOPMOST means the front of its
  // siblings and HWND_NOTOPMOST changes nothing.
  if (insertAfter == HWND_TOPMOST && !top) insertAfter = HWND_TOP;
  if (insertAfter == HWND_NOTOPMOST && !top) return true;
  if (insertAfter == HWND_TOPMOST) {
    setTopmostFlag(w, true);
    unlinkChild(w);
    parent->children.insert(parent->children.begin(), w.hwnd);
    b->restack(w.native, 0, false);
  } else if (insertAfter == HWND_NOTOPMOST) {
    if (!(w.exStyle & WS_EX_TOPMOST)) return true;
    // The flag must be cleared before linkChildTop, which reads it to choose between the very
    // front and the place below the topmost windows.
    setTopmostFlag(w, false);
    unlinkChild(w);
    linkChildTop(w);
    b->restack(w.native, 0, false);
  } else if (insertAfter == HWND_TOP) {
    unlinkChild(w);
    linkChildTop(w);
    b->restack(w.native, 0, false);
  } else if (insertAfter == HWND_BOTTOM) {
    // A window at the end of the list cannot stay topmost, as the topmost windows must form one
    // block at the front.
    setTopmostFlag(w, false);
    unlinkChild(w);
    parent->children.push_back(w.hwnd);
    b->restack(w.native, 0, true);
  } else {
    if (insertAfter == w.hwnd) return true;
    Window* after = find(insertAfter);
    if (!after) return false;
    if (!after->foreign && after->parent == w.parent) {
      // Taking over the sibling's topmost state keeps that block unbroken wherever the window
      // lands.
      if (top) setTopmostFlag(w, (after->exStyle & WS_EX_TOPMOST) != 0);
      // Unlinking comes before the search, because erasing from the vector would invalidate the
      // iterator found.
      unlinkChild(w);
      auto& list = parent->children;
      auto it = std::find(list.begin(), list.end(), insertAfter);
      list.insert(it == list.end() ? list.end() : it + 1, w.hwnd);
    } else {
      // Behind a window of another program: our own siblings keep their order, we lead them.
      unlinkChild(w);
      linkChildTop(w);
    }
    b->restack(w.native, after->native, false);
  }
  return true;
}

}  // namespace

// The thickest frame the style asks for wins, and a caption adds to the top. WS_OVERLAPPEDWINDOW
// gives 4 on three sides and 4 + 19 = 23 on top; WS_CAPTION alone gives 3 and 22.
Insets insetsFor(uint32_t style, uint32_t exStyle) {
  int b = 0;
  if (style & WS_THICKFRAME)
    b = kSizeFrame;
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
    b = kDlgFrame;
  else if (style & WS_BORDER)
    b = kBorder;
  // WS_CAPTION is made of two bits, so both must be set. WS_BORDER alone shares one of them and
  // must not count as a caption.
  const int caption = (style & WS_CAPTION) == WS_CAPTION ? kCaption : 0;
  return Insets{b, b + caption, b, b};
}

Rect clientFromWindow(const Rect& r, uint32_t style, uint32_t exStyle) {
  Insets in = insetsFor(style, exStyle);
  Rect c{r.left + in.left, r.top + in.top, r.right - in.right, r.bottom - in.bottom};
  // A window smaller than its frame gets an empty client area instead of a negative one: with a
  // width of 6 and insets of 4, left is 4 and right 2, so right becomes 4.
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

Point clientOrigin(const Window& w) {
  if (w.foreign) {
    Rect c = foreignInfo(w).client;
    return Point{c.left, c.top};
  }
  Point p = parentOrigin(w);
  Rect c = clientFromWindow(w.rect, w.style, w.exStyle);
  return Point{p.x + c.left, p.y + c.top};
}

Rect nativeClient(const Window& w) { return clientFromWindow(w.rect, w.style, w.exStyle); }

void unlinkChild(Window& w) {
  if (Window* p = find(w.parent)) std::erase(p->children, w.hwnd);
}

// The window must be unlinked first and its parent and topmost flag already set. A topmost window
// or a child goes to the very front, a normal top-level window just behind the topmost ones.
void linkChildTop(Window& w) {
  Window* p = find(w.parent);
  if (!p) return;
  auto& list = p->children;
  size_t at = isTopLevel(w) && !(w.exStyle & WS_EX_TOPMOST) ? firstNonTopmost(list) : 0;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), w.hwnd);
}

// A window does not count as its own descendant, so callers compare for equality separately where
// that matters. The walk ends at the first ancestor that is not ours.
bool isDescendant(Hwnd hwnd, Hwnd ancestor) {
  Window* w = findOwn(hwnd);
  while (w) {
    if (w->parent == ancestor) return true;
    w = findOwn(w->parent);
  }
  return false;
}

void activate(Hwnd hwnd) { activateImpl(hwnd, false); }

void activateNext(Hwnd leaving) {
  // The list runs from the top of the z-order, so the highest visible window that is neither
  // leaving nor being destroyed is chosen.
  for (Hwnd h : find(desktopHwnd())->children) {
    Window* w = findOwn(h);
    if (w && h != leaving && !w->destroying && (w->style & WS_VISIBLE) && !isDescendant(h, leaving)) {
      activateImpl(h, true);
      // Leaves the loop at once, since the messages just sent may have changed the list being
      // walked. If no window qualifies, activation ends up at 0.
      return;
    }
  }
  activateImpl(0, false);
}

}  // namespace detail

using namespace detail;

// ---- Showing and geometry -------------------------------------------------------------------

bool showWindow(Hwnd hwnd, int cmd) {
  Window* w = find(hwnd);
  if (!w) return false;
  if (w->foreign) {
    const bool was = foreignInfo(*w).visible;
    if (hwnd != desktopHwnd()) state().backend->showNative(w->native, cmd != SW_HIDE);
    return was;
  }
  const bool was = (w->style & WS_VISIBLE) != 0;
  // Read before any message is sent; from here on the branches go by hwnd and top, because w may
  // be gone once applyRect or setVisibility returns.
  const bool top = isTopLevel(*w);
  switch (cmd) {
    case SW_HIDE:
      setVisibility(hwnd, false);
      break;
    case SW_SHOWMAXIMIZED: {
      if (!(w->style & WS_MAXIMIZE)) {
        // Set before applyRect, so that normalRect keeps the rectangle from before the window was
        // maximized.
        w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
        Rect area = top ? screenRect() : Rect{};
        if (!top) getClientRect(w->parent, &area);
        // The frame is pushed outside the area so that the client area fills it. On a 1920 x 1080
        // screen a WS_OVERLAPPEDWINDOW becomes (-4, -23, 1924, 1084), whose client area is exactly
        // the screen.
        Insets in = insetsFor(w->style, w->exStyle);
        applyRect(
            hwnd,
            Rect{area.left - in.left, area.top - in.top, area.right + in.right, area.bottom + in.bottom},
            SIZE_MAXIMIZED);
      }
      setVisibility(hwnd, true);
      if (top) activateImpl(hwnd, true);
      break;
    }
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      if (!(w->style & WS_MINIMIZE)) {
        w->style = (w->style & ~WS_MAXIMIZE) | WS_MINIMIZE;
        // Minimized windows are parked far off the screen at 160 x 28 and still count as visible.
        // normalRect keeps the old place, as WS_MINIMIZE is already set.
        applyRect(hwnd, Rect{-32000, -32000, -32000 + 160, -32000 + 28}, SIZE_MINIMIZED);
      }
      setVisibility(hwnd, true);
      if (cmd == SW_MINIMIZE && state().active == hwnd) activateNext(hwnd);
      if (cmd == SW_SHOWMINIMIZED && top) activateImpl(hwnd, true);
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      if (w->style & (WS_MAXIMIZE | WS_MINIMIZE)) {
        // Clearing the bits first lets applyRect treat the restored rectangle as the normal one
        // again.
        w->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
        applyRect(hwnd, w->normalRect, SIZE_RESTORED);
      }
      setVisibility(hwnd, true);
      if (top) activateImpl(hwnd, true);
      break;
    // Unlike SW_SHOWNORMAL, this leaves a minimized or maximized window in that state.
    case SW_SHOW:
      setVisibility(hwnd, true);
      if (top) activateImpl(hwnd, true);
      break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
      setVisibility(hwnd, true);
      break;
    default:
      return was;
  }
  return was;
}

bool moveWindow(Hwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height, bool) {
  if (!findOwn(hwnd)) return false;
  // A negative width or height counts as 0. On a maximized window the move does not change the
  // rectangle it will be restored to.
  applyRect(hwnd, Rect{x, y, x + std::max(width, 0), y + std::max(height, 0)}, SIZE_RESTORED);
  return true;
}

// Works in a fixed order: stacking, geometry, visibility, activation. The last depends on
// visibility, so a window shown by this very call can be activated by it.
bool setWindowPos(Hwnd hwnd, Hwnd insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags) {
  Window* w = findOwn(hwnd);
  if (!w) return false;
  if (!(flags & SWP_NOZORDER) && !applyZOrder(*w, insertAfter)) return false;
  Rect r = w->rect;
  // The size is applied from the corner already moved. (10, 10, 110, 60) moved to (200, 100) is
  // (200, 100, 300, 150), and a size of 50 x 40 then makes it (200, 100, 250, 140).
  if (!(flags & SWP_NOMOVE)) r = Rect{x, y, x + r.width(), y + r.height()};
  if (!(flags & SWP_NOSIZE)) r.right = r.left + std::max(width, 0), r.bottom = r.top + std::max(height, 0);
  uint32_t kind = (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
  applyRect(hwnd, r, kind);
  if (flags & SWP_SHOWWINDOW) setVisibility(hwnd, true);
  if (flags & SWP_HIDEWINDOW) setVisibility(hwnd, false);
  // The handlers run above may have destroyed the window, so it is looked up again before
  // activation.
  w = findOwn(hwnd);
  if (w && !(flags & SWP_NOACTIVATE) && isTopLevel(*w) && (w->style & WS_VISIBLE)) activateImpl(hwnd, true);
  return true;
}

Hwnd setParent(Hwnd hwnd, Hwnd newParent) {
  State& s = state();
  Window* w = findOwn(hwnd);
  if (!w) return 0;
  const Hwnd np = newParent ? newParent : s.desktop;
  Window* p = find(np);
  // Putting a window under itself or one of its descendants would close a loop in the parent
  // links, and every walk up the ancestors would run forever.
  if (!p || np == hwnd || isDescendant(np, hwnd)) return 0;
  const Hwnd old = w->parent;
  unlinkChild(*w);
  // The old parent's list was left first and the new one is joined afterwards, since both steps
  // find their list through w->parent. The rectangle keeps its numbers, now counted from the new
  // parent's client area.
  w->parent = np;
  linkChildTop(*w);
  s.backend->setParentNative(w->native, np == s.desktop ? 0 : p->native, nativeClient(*w));
  return old;
}

Hwnd getParent(Hwnd hwnd) {
  Window* w = find(hwnd);
  if (!w || hwnd == desktopHwnd()) return 0;
  if (w->foreign) {
    NativeInfo info = foreignInfo(*w);
    if (!info.parent || info.parent == state().backend->rootNative()) return 0;
    return fromNativeHandle(info.parent);
  }
  // WS_CHILD decides whether the parent or the owner is meant. A WS_CHILD window directly under
  // the desktop has no parent to report.
  if (w->style & WS_CHILD) return w->parent == desktopHwnd() ? 0 : w->parent;
  return w->owner;
}

bool enableWindow(Hwnd hwnd, bool enable) {
  Window* w = findOwn(hwnd);
  if (!w) return false;
  const bool wasDisabled = (w->style & WS_DISABLED) != 0;
  // Already in the state asked for: no WM_ENABLE is sent.
  if (wasDisabled == !enable) return wasDisabled;
  if (enable)
    w->style &= ~WS_DISABLED;
  else
    w->style |= WS_DISABLED;
  sendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
  return wasDisabled;
}

bool isWindowEnabled(Hwnd hwnd) {
  Window* w = find(hwnd);
  if (!w) return false;
  if (w->foreign) return true;
  // A disabled ancestor disables everything inside it. The walk stops at the first window that is
  // not ours, the desktop included, which counts as enabled.
  for (; w && !w->foreign; w = find(w->parent))
    if (w->style & WS_DISABLED) return false;
  return true;
}

bool isWindowVisible(Hwnd hwnd) {
  Window* w = find(hwnd);
  while (w) {
    // The desktop reports itself visible, so a top-level window depends on its own flag, while one
    // inside another program's window depends on that window too.
    if (w->foreign) return foreignInfo(*w).visible;
    if (!(w->style & WS_VISIBLE)) return false;
    w = find(w->parent);
  }
  return false;
}

bool isZoomed(Hwnd hwnd) {
  Window* w = find(hwnd);
  if (!w) return false;
  return w->foreign ? foreignInfo(*w).maximized : (w->style & WS_MAXIMIZE) != 0;
}

bool isIconic(Hwnd hwnd) {
  Window* w = find(hwnd);
  if (!w) return false;
  return w->foreign ? foreignInfo(*w).minimized : (w->style & WS_MINIMIZE) != 0;
}

bool getClientRect(Hwnd hwnd, Rect* rect) {
  Window* w = find(hwnd);
  if (!w || !rect) return false;
  Rect c = w->foreign ? foreignInfo(*w).client : nativeClient(*w);
  *rect = Rect{0, 0, c.width(), c.height()};
  return true;
}

bool getWindowRect(Hwnd hwnd, Rect* rect) {
  Window* w = find(hwnd);
  if (!w || !rect) return false;
  *rect = windowRectScreen(*w);
  return true;
}

bool clientToScreen(Hwnd hwnd, Point* pt) {
  Window* w = find(hwnd);
  if (!w || !pt) return false;
  Point o = clientOrigin(*w);
  pt->x += o.x;
  pt->y += o.y;
  return true;
}

bool screenToClient(Hwnd hwnd, Point* pt) {
  Window* w = find(hwnd);
  if (!w || !pt) return false;
  Point o = clientOrigin(*w);
  pt->x -= o.x;
  pt->y -= o.y;
  return true;
}

bool setWindowText(Hwnd hwnd, std::string_view text) {
  Window* w = findOwn(hwnd);
  if (!w) return false;
  w->title = std::string(text);
  if (w->native) state().backend->setTitle(w->native, text);
  return true;
}

std::string getWindowText(Hwnd hwnd) {
  Window* w = find(hwnd);
  if (!w) return "";
  return w->foreign ? foreignInfo(*w).title : w->title;
}

std::string getClassName(Hwnd hwnd) {
  Window* w = find(hwnd);
  if (!w) return "";
  if (w->foreign) return foreignInfo(*w).className;
  return w->cls ? w->cls->wc.className : "";
}

intptr_t setWindowLongPtr(Hwnd hwnd, int index, intptr_t value) {
  Window* w = findOwn(hwnd);
  if (!w) return 0;
  intptr_t old = 0;
  switch (index) {
    case GWL_STYLE: {
      // These bits mirror state kept by showWindow, enableWindow and the sizing code. Changing
      // them here would skip the messages and backend calls that go with them.
      constexpr uint32_t kKept = WS_VISIBLE | WS_DISABLED | WS_MAXIMIZE | WS_MINIMIZE;
      // Goes through int32_t so that the 32 style bits are sign-extended: WS_POPUP alone reads
      // back as a negative number.
      old = static_cast<intptr_t>(static_cast<int32_t>(w->style));
      w->style = (w->style & kKept) | (static_cast<uint32_t>(value) & ~kKept);
      state().backend->setStyle(w->native, w->style, w->exStyle);
      break;
    }
    case GWL_EXSTYLE:
      old = static_cast<intptr_t>(static_cast<int32_t>(w->exStyle));
      // The topmost bit must match the window's place in the children list, so it changes through
      // the z-order code instead.
      w->exStyle = (w->exStyle & WS_EX_TOPMOST) | (static_cast<uint32_t>(value) & ~WS_EX_TOPMOST);
      state().backend->setStyle(w->native, w->style, w->exStyle);
      break;
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = value;
      break;
    case GWLP_ID:
      old = w->id;
      w->id = value;
      break;
    case GWLP_WNDPROC:
      old = reinterpret_cast<intptr_t>(w->proc);
      // A null procedure is ignored, and the current one is still returned.
      if (value) w->proc = reinterpret_cast<WndProc>(value);
      break;
    default:
      return 0;
  }
  return old;
}

intptr_t getWindowLongPtr(Hwnd hwnd, int index) {
  Window* w = find(hwnd);
  if (!w) return 0;
  if (w->foreign) return index == GWL_STYLE ? static_cast<intptr_t>(static_cast<int32_t>(w->style)) : 0;
  switch (index) {
    case GWL_STYLE:
      return static_cast<intptr_t>(static_cast<int32_t>(w->style));
    case GWL_EXSTYLE:
      return static_cast<intptr_t>(static_cast<int32_t>(w->exStyle));
    case GWLP_USERDATA:
      return w->userData;
    case GWLP_ID:
      return w->id;
    case GWLP_WNDPROC:
      return reinterpret_cast<intptr_t>(w->proc);
    default:
      return 0;
  }
}

void dragAcceptFiles(Hwnd hwnd, bool accept) {
  if (Window* w = findOwn(hwnd)) {
    if (accept)
      w->exStyle |= WS_EX_ACCEPTFILES;
    else
      w->exStyle &= ~WS_EX_ACCEPTFILES;
  }
}

// ---- Search and z-order ---------------------------------------------------------------------

Hwnd findWindowEx(Hwnd parent, Hwnd childAfter, std::string_view className, std::string_view title) {
  State& s = state();
  if (!s.backend) return 0;
  Window* pw = find(parent ? parent : s.desktop);
  if (!pw) return 0;
  // Our windows come before those of other programs in the search. When childAfter belongs to
  // another program, ours are already behind it and are skipped.
  const bool afterOwn = childAfter == 0 || findOwn(childAfter);
  if (afterOwn) {
    const auto& list = pw->children;
    auto it = list.begin();
    if (childAfter) {
      it = std::find(list.begin(), list.end(), childAfter);
      if (it == list.end()) return 0;
      ++it;
    }
    for (; it != list.end(); ++it) {
      Window* w = findOwn(*it);
      // Windows still being created or already being destroyed are not found.
      if (w && w->created && !w->destroying && classMatches(*w, className) &&
          (title.empty() || w->title == title))
        return *it;
    }
  }
  uint64_t after = afterOwn || !childAfter ? 0 : find(childAfter)->native;
  for (;;) {
    uint64_t n = s.backend->findNative(pw->native, after, className, title);
    if (!n) return 0;
    if (!ownWindowFromNative(n)) return fromNativeHandle(n);
    after = n;  // one of ours, already searched
  }
}

Hwnd findWindow(std::string_view className, std::string_view title) {
  return findWindowEx(0, 0, className, title);
}

Hwnd getWindow(Hwnd hwnd, unsigned cmd) {
  State& s = state();
  Window* w = find(hwnd);
  if (!w) return 0;
  if (cmd == GW_OWNER) return w->foreign ? 0 : w->owner;
  if (cmd == GW_CHILD) {
    // Our own children come first; the backend is asked when there are none.
    if (!w->children.empty()) return w->children.front();
    uint64_t n = s.backend->findNative(w->native, 0, "", "");
    return n ? fromNativeHandle(n) : 0;
  }
  if (cmd == GW_HWNDNEXT || cmd == GW_HWNDPREV) {
    // The backend knows the real stacking among other programs' windows.
    if (uint64_t n = s.backend->stackNeighbour(w->native, cmd == GW_HWNDNEXT)) return fromNativeHandle(n);
  }
  // Other programs' windows are not placed through a children list of ours, so the backend's
  // answer above was the last chance.
  if (w->foreign) return 0;
  Window* p = find(w->parent);
  if (!p) return 0;
  const auto& list = p->children;
  auto it = std::find(list.begin(), list.end(), hwnd);
  if (it == list.end()) return 0;
  switch (cmd) {
    case GW_HWNDFIRST:
      return list.front();
    case GW_HWNDLAST:
      return list.back();
    case GW_HWNDNEXT:
      return it + 1 == list.end() ? 0 : *(it + 1);
    case GW_HWNDPREV:
      return it == list.begin() ? 0 : *(it - 1);
    default:
      return 0;
  }
}

namespace {

Hwnd childAt(Hwnd parent, Point pt) {
  Window* p = find(parent);
  if (!p) return 0;
  for (Hwnd c : p->children) {
    Window* cw = findOwn(c);
    // Hidden and disabled windows let the point through to whatever lies below them.
    if (!cw || !(cw->style & WS_VISIBLE) || (cw->style & WS_DISABLED)) continue;
    if (windowRectScreen(*cw).contains(pt)) {
      // Children are tried only inside a parent that contains the point, so a part of a child
      // sticking out of its parent is not hit.
      Hwnd deeper = childAt(c, pt);
      return deeper ? deeper : c;
    }
  }
  return 0;
}

}  // namespace

Hwnd windowFromPoint(Point pt) {
  State& s = state();
  if (!s.backend) return 0;
  if (Hwnd h = childAt(s.desktop, pt)) return h;
  if (uint64_t n = s.backend->nativeAt(pt)) return fromNativeHandle(n);
  return s.desktop;
}

// ---- Activation and native handles ----------------------------------------------------------

bool setForegroundWindow(Hwnd hwnd) {
  Window* w = find(hwnd);
  if (!w || hwnd == desktopHwnd()) return false;
  if (w->foreign) {
    state().backend->activate(w->native);
    // The backend was asked just above, so it is not told again. One of our windows that was
    // active gets WM_ACTIVATE with WA_INACTIVE.
    activateImpl(hwnd, false);
    return true;
  }
  activateImpl(hwnd, true);
  return true;
}

Hwnd getForegroundWindow() { return state().foreground; }
Hwnd getActiveWindow() { return state().active; }
Hwnd getDesktopWindow() { return state().desktop; }

Hwnd fromNativeHandle(uint64_t native) {
  State& s = state();
  if (!s.backend || !native) return 0;
  // byNative makes the mapping stable: the same native id gives the same handle each time, for our
  // windows as well as for entries made below.
  auto it = s.byNative.find(native);
  if (it != s.byNative.end()) return it->second;
  if (!s.backend->nativeExists(native)) return 0;
  auto w = std::make_unique<Window>();
  w->hwnd = s.nextHandle;
  s.nextHandle += 4;
  w->foreign = true;
  w->native = native;
  w->created = true;
  // Saved before w is moved into the table and becomes null.
  const Hwnd h = w->hwnd;
  s.byNative[native] = h;
  s.windows[h] = std::move(w);
  return h;
}

uint64_t nativeHandle(Hwnd hwnd) {
  Window* w = find(hwnd);
  return w ? w->native : 0;
}

uint64_t drawableHandle(Hwnd hwnd) {
  Window* w = find(hwnd);
  if (!w) return 0;
  if ((w->exStyle & WS_EX_DRAWONPARENT) && (w->style & WS_CHILD) && w->parent) return nativeHandle(w->parent);
  return w->native;
}

// ---- Metrics and cursor ---------------------------------------------------------------------

int getSystemMetrics(int index) {
  Rect screen = screenRect();
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN:
      return screen.width();
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
      return screen.height();
    case SM_CYFULLSCREEN:
      // The screen less one caption: 1080 gives 1061. Without a backend the height is 0, and max
      // keeps the result from becoming -19.
      return std::max(screen.height() - kCaption, 0);
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
      return 0;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 17;
    case SM_CYCAPTION:
    case SM_CYMENU:
      return kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return kBorder;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return kDlgFrame;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return kSizeFrame;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CXMIN:
      return 112;
    case SM_CYMIN:
      return 27;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    case SM_MOUSEPRESENT:
      return 1;
    case SM_CMOUSEBUTTONS:
      return 3;
    case SM_CMONITORS:
      return 1;
    default:
      return 0;
  }
}

int showCursor(bool show) {
  State& s = state();
  const bool was = s.cursorCount >= 0;
  s.cursorCount += show ? 1 : -1;
  const bool is = s.cursorCount >= 0;
  // The backend hears about it when the counter crosses between 0 and -1. Two hides take it to -2
  // with one call, and two shows are then needed before the cursor comes back.
  if (was != is && s.backend) s.backend->showCursor(is);
  return s.cursorCount;
}

bool setCursorPos(int32_t x, int32_t y) {
  State& s = state();
  if (!s.backend) return false;
  Rect area = s.clipped ? s.clip : screenRect();
  // std::clamp needs a low bound that is not above the high one, which an empty area would break.
  if (area.width() <= 0 || area.height() <= 0) return false;
  // Right and bottom are exclusive, so on a 1920-wide screen x = 5000 becomes 1919.
  x = std::clamp(x, area.left, area.right - 1);
  y = std::clamp(y, area.top, area.bottom - 1);
  s.backend->setCursorPos(Point{x, y});
  return true;
}

bool getCursorPos(Point* pt) {
  if (!pt || !state().backend) return false;
  *pt = state().backend->cursorPos();
  return true;
}

bool clipCursor(const Rect* rect) {
  State& s = state();
  if (!s.backend) return false;
  if (!rect) {
    s.clipped = false;
    s.backend->clipCursor(nullptr);
    return true;
  }
  Rect screen = screenRect();
  Rect r{std::max(rect->left, screen.left), std::max(rect->top, screen.top),
         std::min(rect->right, screen.right), std::min(rect->bottom, screen.bottom)};
  // A rectangle that misses the screen is refused, and an earlier confinement stays in force.
  if (r.right <= r.left || r.bottom <= r.top) return false;
  s.clipped = true;
  s.clip = r;
  s.backend->clipCursor(&r);
  Point p = s.backend->cursorPos();
  // The clip is already stored, so setCursorPos pulls the cursor to the nearest point inside it.
  if (!r.contains(p)) setCursorPos(p.x, p.y);
  return true;
}

bool getClipCursor(Rect* rect) {
  State& s = state();
  if (rect) *rect = s.clipped ? s.clip : screenRect();
  return s.clipped;
}

std::string setCursor(std::string_view name) {
  State& s = state();
  std::string previous = s.cursorShape;
  // The name is kept even without a backend; with one, a repeated name makes no backend call.
  s.cursorShape = std::string(name);
  if (s.backend && previous != s.cursorShape) s.backend->setCursorShape(name);
  return previous;
}

}  // namespace platform::win
