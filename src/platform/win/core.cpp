// Window core, first half: classes, creation and destruction, the message queue, timers,
// painting, dispatch and the input helpers backends feed. Geometry, z-order, activation and
// search live in win/window.cpp.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/os/os.h"
#include "platform/win/internal.h"

namespace platform::win {

namespace detail {

namespace {

// The single window system every function here works on. Windows live in it behind owning pointers
// keyed by handle, so a `Window*` stays good while other windows are added but dies with its
// record. Any call that runs a window procedure may destroy windows, which is why code looks the
// handle up again afterwards.
State gState;

// Posts from other threads; the only lock of the module.
struct CrossThread {
  // Guards `messages` only; the rest of the state is used without it.
  std::mutex mutex;
  // Entries have no time or cursor position yet; `drainCrossThread` hands them to `postMessage`,
  // and `post` stamps them.
  std::vector<Msg> messages;
} gCross;

// Folds only A to Z, so the result does not depend on the locale, and bytes outside ASCII must be
// identical.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

State& state() { return gState; }

// Finds windows of our own and wrapped foreign ones, the desktop included; null for 0 or an
// unknown handle.
Window* find(Hwnd hwnd) {
  if (!hwnd) return nullptr;
  auto it = gState.windows.find(hwnd);
  return it == gState.windows.end() ? nullptr : it->second.get();
}

// Like `find`, but null for foreign windows too. As the desktop is marked foreign, code that goes
// through here can neither destroy it nor run a procedure for it.
Window* findOwn(Hwnd hwnd) {
  Window* w = find(hwnd);
  return w && !w->foreign ? w : nullptr;
}

uint32_t now() { return os::timeGetTime(); }

Point cursorNow() { return gState.backend ? gState.backend->cursorPos() : Point{}; }

// An empty name matches any window; a window without a class record, such as the desktop, matches
// nothing but the empty name.
bool classMatches(const Window& w, std::string_view className) {
  return className.empty() || (w.cls && equalsNoCase(w.cls->wc.className, className));
}

bool namesEqualNoCase(std::string_view a, std::string_view b) { return equalsNoCase(a, b); }

// Moves posts from other threads into the normal queue in their order of arrival. A message whose
// window has gone in the meantime is dropped, because `postMessage` rejects the handle.
void drainCrossThread() {
  std::vector<Msg> pending;
  {
    std::lock_guard<std::mutex> lock(gCross.mutex);
    // Swapping empties the shared list in one step, so the lock is not held while `postMessage`
    // runs, which may call into the backend.
    pending.swap(gCross.messages);
  }
  for (Msg& m : pending) postMessage(m.hwnd, m.message, m.wParam, m.lParam);
}

namespace {

std::shared_ptr<ClassRecord> findClass(std::string_view name) {
  for (auto& c : gState.classes)
    if (equalsNoCase(c->wc.className, name)) return c;
  return nullptr;
}

// Runs the window's own procedure, or the default one if it has none. A foreign or vanished window
// yields 0, the same value a procedure may return, so callers who need to know must look the
// handle up.
intptr_t callProc(Hwnd hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Window* w = findOwn(hwnd);
  if (!w) return 0;
  WndProc proc = w->proc;  // the record may be gone when the procedure returns
  return proc ? proc(hwnd, message, wParam, lParam) : defWindowProc(hwnd, message, wParam, lParam);
}

// The window itself, then its descendants, each before its own children.
void sendDestroy(Hwnd hwnd) {
  Window* w = findOwn(hwnd);
  if (!w) return;
  // Set before the message goes out: a `destroyWindow` call from inside the WM_DESTROY handler
  // then returns false instead of starting a second teardown.
  w->destroying = true;
  callProc(hwnd, WM_DESTROY, 0, 0);
  w = findOwn(hwnd);
  if (!w) return;
  // A copy, because the handlers called in the loop may unlink children from the live list.
  std::vector<Hwnd> children = w->children;
  for (Hwnd c : children) sendDestroy(c);
}

// Removes every trace of the handle (timers, queued messages, hot keys, owner links, focus and
// click records) before the record itself, so nothing left in the state refers to a dead window.
void release(Hwnd hwnd) {
  State& s = gState;
  Window* w = findOwn(hwnd);
  if (!w) return;
  std::erase_if(s.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
  std::erase_if(s.posted, [&](const Msg& m) { return m.hwnd == hwnd; });
  for (auto it = s.hotKeys.begin(); it != s.hotKeys.end();) {
    if (it->hwnd == hwnd) {
      // The backend holds the grab separately from our list, so it has to be released as well or
      // the combination would stay taken.
      if (s.backend) s.backend->grabHotKey(it->modifiers, it->vk, false);
      it = s.hotKeys.erase(it);
    } else {
      ++it;
    }
  }
  // Windows that still name this one as owner stay alive and simply become unowned.
  for (auto& [h, other] : s.windows)
    if (other->owner == hwnd) other->owner = 0;
  unlinkChild(*w);
  if (w->native) {
    if (s.backend) s.backend->destroyNative(w->native);
    s.byNative.erase(w->native);
  }
  // `unregisterClass` refuses while this count is above zero, so each window that goes must give
  // its share back.
  if (w->cls) --w->cls->windows;
  if (s.foreground == hwnd) s.foreground = 0;
  if (s.active == hwnd) s.active = 0;
  if (s.lastClick.hwnd == hwnd) s.lastClick = {};
  // Frees the window `w` points to, hence the last step.
  s.windows.erase(hwnd);
}

// Children first, then the window; each record goes once its WM_NCDESTROY has returned.
void sendNcDestroy(Hwnd hwnd) {
  Window* w = findOwn(hwnd);
  if (!w) return;
  std::vector<Hwnd> children = w->children;
  for (Hwnd c : children) sendNcDestroy(c);
  callProc(hwnd, WM_NCDESTROY, 0, 0);
  release(hwnd);
}

// Decides for queued messages. WM_QUIT passes any filter; a range of 0 to 0 means no range; the
// handle -1 selects messages posted without a window; any other handle also takes in its
// descendants.
bool matchesFilter(const Msg& m, Hwnd filter, uint32_t filterMin, uint32_t filterMax) {
  if (m.message == WM_QUIT) return true;
  if ((filterMin || filterMax) && (m.message < filterMin || m.message > filterMax)) return false;
  if (filter == 0) return true;
  if (filter == static_cast<Hwnd>(-1)) return m.hwnd == 0;
  return m.hwnd == filter || isDescendant(m.hwnd, filter);
}

// The same range rule for messages that are made up on demand (paint, timer) and so have no `Msg`
// to test yet.
bool inRange(uint32_t message, uint32_t filterMin, uint32_t filterMax) {
  return !(filterMin || filterMax) || (message >= filterMin && message <= filterMax);
}

bool windowFilter(Hwnd hwnd, Hwnd filter) {
  if (filter == 0) return true;
  if (filter == static_cast<Hwnd>(-1)) return hwnd == 0;
  return hwnd == filter || isDescendant(hwnd, filter);
}

// The first invalid visible window in z-order, parents before children.
Hwnd findInvalid(Hwnd root, Hwnd filter) {
  // `find`, not `findOwn`: the search starts at the desktop or at another program's window, both
  // foreign.
  Window* w = find(root);
  if (!w) return 0;
  for (Hwnd c : w->children) {
    Window* cw = findOwn(c);
    // A hidden window takes its whole subtree out of the search.
    if (!cw || !(cw->style & WS_VISIBLE) || cw->destroying) continue;
    if (cw->invalid && cw->created && windowFilter(c, filter) && isWindowVisible(c)) return c;
    // The filter is tested per window and does not stop the descent, so a matching child is found
    // below a parent that does not match.
    if (Hwnd deeper = findInvalid(c, filter)) return deeper;
  }
  return 0;
}

Hwnd findInvalidAnywhere(Hwnd filter) {
  if (Hwnd h = findInvalid(gState.desktop, filter)) return h;
  // Our windows placed inside windows of other programs.
  for (auto& [h, w] : gState.windows)
    if (w->foreign && h != gState.desktop)
      if (Hwnd inner = findInvalid(h, filter)) return inner;
  return 0;
}

// Picks the timer that has been due longest, or null. Times are compared by signed difference so
// the 32-bit clock may wrap: with `t` = 0xFFFFFFFB and `due` = 5, `t - due` is -10, so the timer
// is still 10 ms away although 5 is the smaller number.
Timer* dueTimer(Hwnd filter, uint32_t filterMin, uint32_t filterMax, uint32_t t) {
  if (!inRange(WM_TIMER, filterMin, filterMax)) return nullptr;
  Timer* best = nullptr;
  for (Timer& tm : gState.timers) {
    if (!windowFilter(tm.hwnd, filter)) continue;
    if (static_cast<int32_t>(t - tm.due) < 0) continue;
    if (!best || static_cast<int32_t>(tm.due - best->due) < 0) best = &tm;
  }
  return best;
}

// Milliseconds until the next timer that passes the filter, 0 if one is overdue, nothing if there
// is none. The filter has to be the one `peekImpl` uses, or the wait would end for a timer the
// caller cannot retrieve.
std::optional<uint32_t> msUntilTimer(Hwnd filter, uint32_t filterMin, uint32_t filterMax) {
  if (!inRange(WM_TIMER, filterMin, filterMax)) return std::nullopt;
  uint32_t t = now();
  std::optional<uint32_t> best;
  for (const Timer& tm : gState.timers) {
    if (!windowFilter(tm.hwnd, filter)) continue;
    int32_t left = static_cast<int32_t>(tm.due - t);
    uint32_t wait = left > 0 ? static_cast<uint32_t>(left) : 0;
    if (!best || wait < *best) best = wait;
  }
  return best;
}

void post(Hwnd hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam);

// A session-end signal closes each of our windows that has no window of ours above it (the
// render window, the tray window, a preview inside another program's window), as the user's
// close would. Kept for later while no such window exists yet.
void deliverCloseSignals() {
  // Only looks at the signals; they are taken further down once there is a window to close, so an
  // early one is not lost.
  if (os::pendingCloseSignals() == 0) return;
  std::vector<Hwnd> tops;
  for (auto& [h, w] : gState.windows) {
    if (w->foreign || !w->created || w->destroying) continue;
    const Window* parent = find(w->parent);
    if (!parent || parent->foreign) tops.push_back(h);
  }
  if (tops.empty()) return;
  os::takeCloseSignals();
  // Handles are handed out in rising order, so sorting them sorts by creation; the map's own order
  // is not relied on.
  std::sort(tops.begin(), tops.end());  // the oldest (the render window) first
  for (Hwnd h : tops) post(h, WM_CLOSE, 0, 0);
}

// Looks for one message, in this order: the queue, the quit flag, painting, timers. Paint and
// timer messages are never queued but made here from window and timer state, so they come only
// when no matching queued message waits and do not pile up.
bool peekImpl(Msg* msg, Hwnd filter, uint32_t filterMin, uint32_t filterMax, bool remove) {
  State& s = gState;
  // Drained before the pump so that earlier posts from other threads come ahead of the input read
  // now, and again after it for those that arrived meanwhile.
  drainCrossThread();
  if (s.backend) s.backend->pumpEvents(0);
  drainCrossThread();
  deliverCloseSignals();

  // The first match wins, which keeps the queue's order among matching messages; skipped ones stay
  // where they are.
  for (auto it = s.posted.begin(); it != s.posted.end(); ++it) {
    if (!matchesFilter(*it, filter, filterMin, filterMax)) continue;
    *msg = *it;
    if (remove) s.posted.erase(it);
    s.lastMessageTime = msg->time;
    return true;
  }
  uint32_t t = now();
  // Quit waits until the queue is completely empty, including messages the caller's filter skips,
  // so what was posted before the program ends is still delivered.
  if (s.quitPending && s.posted.empty()) {
    *msg = Msg{0, WM_QUIT, static_cast<uintptr_t>(static_cast<intptr_t>(s.quitCode)), 0, t, cursorNow()};
    // Without removal the flag stays set and the next call reports WM_QUIT again.
    if (remove) s.quitPending = false;
    s.lastMessageTime = t;
    return true;
  }
  if (inRange(WM_PAINT, filterMin, filterMax)) {
    if (Hwnd h = findInvalidAnywhere(filter)) {
      *msg = Msg{h, WM_PAINT, 0, 0, t, cursorNow()};
      s.lastMessageTime = t;
      return true;  // stays until the window is validated
    }
  }
  if (Timer* tm = dueTimer(filter, filterMin, filterMax, t)) {
    *msg = Msg{tm->hwnd, WM_TIMER, tm->id, reinterpret_cast<intptr_t>(tm->proc), t, cursorNow()};
    // The next period counts from now, not from the old due time, so missed periods collapse into
    // one message: with an interval of 100, due at 1000 and retrieved at 1350, one WM_TIMER comes
    // and the next is due at 1450. A peek without removal leaves the timer due.
    if (remove) tm->due = t + tm->elapse;
    s.lastMessageTime = t;
    return true;
  }
  return false;
}

// Waits for something to retrieve; false when nothing could ever come (a stall).
bool waitForInput(Hwnd filter, uint32_t filterMin, uint32_t filterMax) {
  State& s = gState;
  if (!s.backend) {
    ++s.stalls;
    return false;
  }
  std::optional<uint32_t> wait = msUntilTimer(filter, filterMin, filterMax);
  // Under the virtual clock a timer is waited for by sleeping through the os layer instead of in
  // the backend. With no timer and a backend that cannot deliver anything, the wait would have no
  // end, so it is counted as a stall and reported.
  if (os::virtualClockEnabled()) {
    if (wait) {
      os::sleepMs(std::max<uint32_t>(*wait, 1));
      return true;
    }
    if (s.backend->canDeliver()) {
      s.backend->pumpEvents(kWaitForever);
      return true;
    }
    ++s.stalls;
    return false;
  }
  // At least 1 ms, since a timer that came due after the peek gives a wait of 0. Without a timer
  // the wait lasts until an event or a `wake()`.
  s.backend->pumpEvents(wait ? std::max<uint32_t>(*wait, 1) : kWaitForever);
  return true;
}

// Appends to the queue without checking the handle, stamping the message with the current time and
// cursor position; callers check the window first.
void post(Hwnd hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  gState.posted.push_back(Msg{hwnd, message, wParam, lParam, now(), cursorNow()});
}

// Resolves where input goes: the given window or, for 0, the foreground one. Returns 0, so that
// the input is dropped, for foreign, disabled, half-created or dying windows.
Hwnd inputTarget(Hwnd target) {
  State& s = gState;
  if (!target) target = s.foreground;
  Window* w = findOwn(target);
  if (!w || !w->created || w->destroying) return 0;
  if (!isWindowEnabled(target)) return 0;
  return target;
}

// The MK_ flags for a mouse message's wParam: held buttons plus Shift and Control.
uint32_t modifierKeys() {
  State& s = gState;
  uint32_t mk = s.buttons;
  if (s.keyDown[VK_SHIFT]) mk |= MK_SHIFT;
  if (s.keyDown[VK_CONTROL]) mk |= MK_CONTROL;
  return mk;
}

char charForKey(uint32_t vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<char>(shift ? vk : vk - 'A' + 'a');
  // The string is indexed by the digit, starting at 0: Shift+1 picks index 1, '!', and Shift+0
  // index 0, ')'. This is the US layout.
  if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : static_cast<char>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<char>('0' + (vk - VK_NUMPAD0));
  switch (vk) {
    case VK_SPACE:
      return ' ';
    case VK_RETURN:
      return '\r';
    case VK_BACK:
      return '\b';
    case VK_TAB:
      return '\t';
    case VK_ESCAPE:
      return 27;
    default:
      return 0;
  }
}

}  // namespace

void resetState(std::unique_ptr<Backend> backend) {
  State& s = gState;
  // The old backend is moved out first so it outlives the state reset and is destroyed when no
  // window record is left.
  std::unique_ptr<Backend> old = std::move(s.backend);
  s = State();  // windows of the old system go without messages
  old.reset();
  {
    std::lock_guard<std::mutex> lock(gCross.mutex);
    gCross.messages.clear();
  }
  s.backend = std::move(backend);
  if (!s.backend) return;
  auto desktop = std::make_unique<Window>();
  // Handles go up in steps of 4 and are not reused until the next reset.
  desktop->hwnd = s.nextHandle;
  s.nextHandle += 4;
  // Foreign, although it is our record: it has no procedure, and `findOwn` must not return it.
  desktop->foreign = true;
  desktop->native = s.backend->rootNative();
  desktop->title = "";
  desktop->style = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  desktop->rect = Rect{0, 0, s.backend->screenWidth(), s.backend->screenHeight()};
  desktop->created = true;
  s.desktop = desktop->hwnd;
  // Lets a lookup by the root's native id find the desktop handle.
  s.byNative[desktop->native] = desktop->hwnd;
  s.windows[desktop->hwnd] = std::move(desktop);
}

}  // namespace detail

using namespace detail;

// ---- Backends -------------------------------------------------------------------------------

void installBackend(std::unique_ptr<Backend> backend) { resetState(std::move(backend)); }
Backend* currentBackend() { return state().backend.get(); }
std::string backendName() { return state().backend ? state().backend->name() : ""; }

// The id map also holds the desktop, so a hit alone is not enough; the window must be our own.
Hwnd ownWindowFromNative(uint64_t native) {
  auto it = state().byNative.find(native);
  if (it == state().byNative.end()) return 0;
  return findOwn(it->second) ? it->second : 0;
}

// ---- Classes --------------------------------------------------------------------------------

uint16_t registerClass(const WndClass& wc) {
  State& s = state();
  // Names are unique without regard to case; an empty name, a missing procedure or a duplicate
  // gives 0.
  if (wc.className.empty() || !wc.proc || findClass(wc.className)) return 0;
  // Shared because each window keeps a reference to its class record as well as this list.
  auto rec = std::make_shared<ClassRecord>();
  rec->wc = wc;
  rec->atom = s.nextAtom++;
  s.classes.push_back(rec);
  return rec->atom;
}

bool unregisterClass(std::string_view className) {
  State& s = state();
  auto rec = findClass(className);
  if (!rec || rec->windows > 0) return false;
  std::erase(s.classes, rec);
  return true;
}

// The number is the name's position in the list added to `kFirstRegisteredMessage`, so entries
// must not be removed or reordered. Registering a name again, in any case, returns the number it
// already has.
uint32_t registerWindowMessage(std::string_view name) {
  State& s = state();
  if (name.empty()) return 0;
  if (const uint32_t known = registeredMessageNumber(name)) return known;
  if (s.registeredMessages.size() >= 0x3FFF) return 0;
  s.registeredMessages.emplace_back(name);
  return kFirstRegisteredMessage + static_cast<uint32_t>(s.registeredMessages.size() - 1);
}

namespace detail {

// The number of a name already registered, else 0; adds nothing.
uint32_t registeredMessageNumber(std::string_view name) {
  const std::vector<std::string>& names = state().registeredMessages;
  for (size_t i = 0; i < names.size(); ++i)
    if (equalsNoCase(names[i], name)) return kFirstRegisteredMessage + static_cast<uint32_t>(i);
  return 0;
}

std::string registeredMessageName(uint32_t message) {
  const std::vector<std::string>& names = state().registeredMessages;
  if (message < kFirstRegisteredMessage || message - kFirstRegisteredMessage >= names.size()) return "";
  return names[message - kFirstRegisteredMessage];
}

}  // namespace detail

// ---- Creation and destruction ---------------------------------------------------------------

Hwnd createWindow(std::string_view className, std::string_view title, uint32_t style, int32_t x, int32_t y,
                  int32_t width, int32_t height, Hwnd parent, uint32_t exStyle, void* createParam) {
  State& s = state();
  if (!s.backend) return 0;
  std::shared_ptr<ClassRecord> cls = findClass(className);
  if (!cls) return 0;
  const bool child = (style & WS_CHILD) != 0;
  Window* parentWindow = parent ? find(parent) : nullptr;
  // A child needs a parent, and a parent handle that is given must exist whatever the style.
  if ((child && !parentWindow) || (parent && !parentWindow)) return 0;

  auto owned = std::make_unique<Window>();
  Window& w = *owned;
  // The handle is used up even if creation fails later.
  w.hwnd = s.nextHandle;
  s.nextHandle += 4;
  w.cls = cls;
  w.proc = cls->wc.proc;
  w.title = std::string(title);
  // The window starts hidden and in its normal state; visibility is applied at the end through
  // `showWindow`, after the creation messages.
  w.style = style & ~(WS_VISIBLE | WS_MAXIMIZE | WS_MINIMIZE);
  if (!child && !(style & WS_POPUP)) w.style |= WS_CAPTION | WS_CLIPSIBLINGS;  // overlapped windows
  w.exStyle = exStyle;
  w.parent = child ? parent : s.desktop;
  if (!child && parent) {
    // The owner is always a top-level window.
    Hwnd o = parent;
    // Climbs from a child window to the top-level window that contains it: a button given as
    // parent makes the dialog around it the owner.
    while (Window* ow = findOwn(o)) {
      if (ow->parent == s.desktop || !(ow->style & WS_CHILD)) break;
      o = ow->parent;
    }
    w.owner = o;
  }
  if (x == CW_USEDEFAULT) x = y = 0;
  // A default width also sets the height. An overlapped window gets three quarters of the screen,
  // 1440 x 810 on 1920 x 1080; a child or popup gets an empty rectangle.
  if (width == CW_USEDEFAULT) {
    const bool overlapped = !child && !(style & WS_POPUP);
    width = overlapped ? s.backend->screenWidth() * 3 / 4 : 0;
    height = overlapped ? s.backend->screenHeight() * 3 / 4 : 0;
  }
  // Negative sizes count as 0, so right and bottom never lie before left and top.
  w.rect = Rect{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  w.normalRect = w.rect;
  const Hwnd hwnd = w.hwnd;
  // Recorded before the native window is made and before any message goes out, because procedures
  // and lookups find the window by its handle. `w` stays valid: only the pointer moves, not the
  // object.
  s.windows[hwnd] = std::move(owned);
  linkChildTop(w);
  ++cls->windows;

  NativeCreate nc;
  nc.className = cls->wc.className;
  nc.title = w.title;
  nc.style = w.style;
  nc.exStyle = w.exStyle;
  nc.parentNative = w.parent == s.desktop ? 0 : find(w.parent)->native;
  nc.client = nativeClient(w);
  w.native = s.backend->createNative(hwnd, nc);
  // Nothing has been sent to the procedure yet, so the record is taken back without WM_DESTROY or
  // WM_NCDESTROY.
  if (!w.native) {
    unlinkChild(w);
    --cls->windows;
    s.windows.erase(hwnd);
    return 0;
  }
  s.byNative[w.native] = hwnd;
  if (w.exStyle & WS_EX_TOPMOST) s.backend->setTopmost(w.native, true);

  // The structure passed to the procedure points into this copy, so a handler that changes the
  // title does not pull the text away. The style passed along is the caller's, with WS_VISIBLE
  // still in it.
  const std::string nameCopy = w.title;
  CreateStruct cs{
      createParam, parent, height, width, y, x, style, nameCopy.c_str(), cls->wc.className.c_str(), exStyle};
  // A 0 from WM_NCCREATE refuses the window, as does -1 from WM_CREATE below. Either handler may
  // also have destroyed it already, in which case `destroyWindow` finds nothing and does nothing.
  if (callProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<intptr_t>(&cs)) == 0 || !findOwn(hwnd)) {
    destroyWindow(hwnd);
    return 0;
  }
  if (callProc(hwnd, WM_CREATE, 0, reinterpret_cast<intptr_t>(&cs)) == -1 || !findOwn(hwnd)) {
    destroyWindow(hwnd);
    return 0;
  }
  Window* cw = findOwn(hwnd);
  // Until this point input, paint messages and close signals pass the window by.
  cw->created = true;
  Rect client = clientFromWindow(cw->rect, cw->style, cw->exStyle);
  Rect rel = nativeClient(*cw);
  sendMessage(hwnd, WM_SIZE, SIZE_RESTORED,
              MAKELPARAM(static_cast<uint16_t>(client.width()), static_cast<uint16_t>(client.height())));
  // The casts to 16 bits keep negative positions in two's complement: -10 is sent as 0xFFF6.
  sendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<uint16_t>(rel.left), static_cast<uint16_t>(rel.top)));
  if (!findOwn(hwnd)) return 0;
  if (style & WS_VISIBLE) showWindow(hwnd, SW_SHOW);
  return findOwn(hwnd) ? hwnd : 0;
}

// Tears down in a fixed order: owned windows, hiding, passing on activation, WM_DESTROY from the
// top down, then WM_NCDESTROY from the bottom up with each record released. False for foreign,
// unknown or already dying windows.
bool destroyWindow(Hwnd hwnd) {
  State& s = state();
  Window* w = findOwn(hwnd);
  if (!w || w->destroying) return false;
  // Owned windows go before their owner.
  std::vector<Hwnd> owned;
  for (auto& [h, other] : s.windows)
    if (other->owner == hwnd && !other->foreign) owned.push_back(h);
  // Handles are collected before anything is destroyed, since the loop below erases entries from
  // the map being walked; sorting makes the order that of creation.
  std::sort(owned.begin(), owned.end());
  for (Hwnd o : owned) destroyWindow(o);
  // The owned windows' handlers may have destroyed this window too.
  w = findOwn(hwnd);
  if (!w || w->destroying) return false;
  if (w->style & WS_VISIBLE) {
    w->style &= ~WS_VISIBLE;
    if (w->native) s.backend->setVisible(w->native, false);
  }
  // Activation moves on while the window still exists, also when the active window is somewhere
  // inside it.
  if (s.active == hwnd || (s.active && isDescendant(s.active, hwnd))) activateNext(hwnd);
  sendDestroy(hwnd);
  sendNcDestroy(hwnd);
  return true;
}

bool isWindow(Hwnd hwnd) {
  Window* w = find(hwnd);
  if (!w) return false;
  // The record of a foreign window can outlive the window, so the backend is asked; the desktop
  // always counts as existing.
  if (w->foreign) return hwnd == state().desktop || state().backend->nativeExists(w->native);
  return true;
}

intptr_t defWindowProc(Hwnd hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Window* w = findOwn(hwnd);
  if (!w) return 0;
  switch (message) {
    case WM_NCCREATE:
      // Nonzero lets `createWindow` go on; 0 would cancel it.
      return 1;
    case WM_CLOSE:
      destroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are reserved, so they are masked off before
      // comparing.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          sendMessage(hwnd, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          showWindow(hwnd, SW_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          showWindow(hwnd, SW_MAXIMIZE);
          break;
        case SC_RESTORE:
          showWindow(hwnd, SW_RESTORE);
          break;
        default:
          break;  // the screen-saver command starts nothing here
      }
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 closes the top-level window.
      if (wParam == VK_F4 && (lParam & (1 << 29))) {
        // Climbs while the window is a child with a parent of ours, so Alt+F4 in a nested control
        // closes the outermost window of the chain.
        Hwnd top = hwnd;
        while (Window* tw = findOwn(top)) {
          if (!(tw->style & WS_CHILD) || !findOwn(tw->parent)) break;
          top = tw->parent;
        }
        sendMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_ERASEBKGND:
      // 1 tells `beginPaint` that the background is taken care of; a class without a background
      // gets 0, which reaches the painter as `ps.erase`.
      return w->cls && w->cls->wc.background != kNoBackground ? 1 : 0;
    case WM_PAINT: {
      PaintStruct ps;
      // Painting nothing still clears the invalid flag; without that `peekImpl` would report the
      // same WM_PAINT again and again.
      beginPaint(hwnd, &ps);
      endPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETCURSOR:
      // The parent gets the first say; a nonzero answer means it has set the cursor and the class
      // cursor is left alone.
      if ((w->style & WS_CHILD) && findOwn(w->parent) && sendMessage(w->parent, WM_SETCURSOR, wParam, lParam))
        return 1;
      if (LOWORD(static_cast<uintptr_t>(lParam)) == HTCLIENT && w->cls) setCursor(w->cls->wc.cursor);
      return 0;
    case WM_POWERBROADCAST:
      return 1;
    default:
      return 0;
  }
}

// ---- Messages -------------------------------------------------------------------------------

intptr_t sendMessage(Hwnd hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Window* w = find(hwnd);
  if (!w) return 0;
  if (w->foreign) return state().backend->sendNative(w->native, message, wParam, lParam);
  return callProc(hwnd, message, wParam, lParam);
}

bool postMessage(Hwnd hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Handle 0 makes a message without a window: `getMessage` returns it, but `dispatchMessage`
  // ignores it unless it carries a timer callback.
  if (hwnd == 0) {
    post(0, message, wParam, lParam);
    return true;
  }
  Window* w = find(hwnd);
  if (!w) return false;
  if (w->foreign) return state().backend->postNative(w->native, message, wParam, lParam);
  post(hwnd, message, wParam, lParam);
  return true;
}

void postMessageFromAnyThread(Hwnd hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  {
    std::lock_guard<std::mutex> lock(gCross.mutex);
    gCross.messages.push_back(Msg{hwnd, message, wParam, lParam, 0, {}});
  }
  // Called after the lock is released, so the woken thread can drain the list at once.
  if (Backend* b = state().backend.get()) b->wake();
}

// Only sets a flag; `peekImpl` turns it into WM_QUIT when the queue is empty. A second call before
// that replaces the exit code.
void postQuitMessage(int exitCode) {
  state().quitPending = true;
  state().quitCode = exitCode;
}

bool peekMessage(Msg* msg, Hwnd hwnd, uint32_t filterMin, uint32_t filterMax, uint32_t removeFlags) {
  if (!msg) return false;
  return peekImpl(msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0);
}

// Returns 0 for WM_QUIT, 1 for any other message, and -1 for a null `msg`, a dead window handle or
// a stall. A loop that tests only for nonzero would spin on -1.
int getMessage(Msg* msg, Hwnd hwnd, uint32_t filterMin, uint32_t filterMax) {
  if (!msg || (hwnd && hwnd != static_cast<Hwnd>(-1) && !isWindow(hwnd))) return -1;
  for (;;) {
    if (peekImpl(msg, hwnd, filterMin, filterMax, true)) return msg->message == WM_QUIT ? 0 : 1;
    if (!waitForInput(hwnd, filterMin, filterMax)) return -1;
  }
}

bool waitMessage() {
  Msg m;
  for (;;) {
    // The message is left in place for the `getMessage` or `peekMessage` that follows.
    if (peekImpl(&m, 0, 0, 0, false)) return true;
    if (!waitForInput(0, 0, 0)) return false;
  }
}

bool translateMessage(const Msg* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return false;
  State& s = state();
  char c = charForKey(static_cast<uint32_t>(msg->wParam), s.keyDown[VK_SHIFT]);
  // Keys without a character, and any key while Control is held, give no character message.
  if (!c || s.keyDown[VK_CONTROL]) return false;
  uint32_t m = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  // The character is the next message retrieved, before any later input.
  s.posted.push_front(Msg{msg->hwnd, m, static_cast<uint8_t>(c), msg->lParam, msg->time, msg->pt});
  return true;
}

intptr_t dispatchMessage(const Msg* msg) {
  if (!msg) return 0;
  State& s = state();
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only a callback this module registered is called.
    for (const Timer& t : s.timers) {
      if (t.hwnd == msg->hwnd && t.id == msg->wParam && reinterpret_cast<intptr_t>(t.proc) == msg->lParam) {
        // Copied before the call, because the callback may kill its timer or add others and so
        // change the list; the loop is left right after for the same reason.
        TimerProc proc = t.proc;
        proc(msg->hwnd, WM_TIMER, msg->wParam, now());
        return 0;
      }
    }
    return 0;
  }
  if (!msg->hwnd) return 0;
  return callProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

uint32_t stallCount() { return state().stalls; }
uint32_t getMessageTime() { return state().lastMessageTime; }

// ---- Timers ---------------------------------------------------------------------------------

uintptr_t setTimer(Hwnd hwnd, uintptr_t id, uint32_t elapseMs, TimerProc proc) {
  State& s = state();
  if (hwnd && !findOwn(hwnd)) return 0;
  // The upper limit keeps `due - now` positive as a signed 32-bit number, which the wrapping
  // comparisons in `dueTimer` and `msUntilTimer` depend on.
  elapseMs = std::clamp<uint32_t>(elapseMs, 10, 0x7FFFFFFF);
  // A timer without a window ignores the caller's id and always gets a fresh one, so it never
  // replaces an existing timer.
  if (!hwnd) id = ++s.nextThreadTimer;
  const uint32_t due = now() + elapseMs;
  for (Timer& t : s.timers) {
    if (t.hwnd == hwnd && t.id == id) {
      // The same window and id restart the timer with the new interval and callback instead of
      // adding a second one.
      t.elapse = elapseMs;
      t.due = due;
      t.proc = proc;
      return hwnd ? id : t.id;
    }
  }
  s.timers.push_back(Timer{hwnd, id, elapseMs, due, proc});
  return hwnd ? (id ? id : 1) : id;
}

bool killTimer(Hwnd hwnd, uintptr_t id) {
  return std::erase_if(state().timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }) > 0;
}

namespace {
// Atomic, so it can be read and set from different threads without a lock.
std::atomic<uint32_t> gDoubleClickMs{500};
}  // namespace
uint32_t getDoubleClickTime() { return gDoubleClickMs; }
// 0 restores the default of 500 ms.
void setDoubleClickTime(uint32_t ms) { gDoubleClickMs = ms ? ms : 500; }

// ---- Painting -------------------------------------------------------------------------------

bool updateWindow(Hwnd hwnd) {
  Window* w = findOwn(hwnd);
  if (!w) return false;
  // Sends WM_PAINT straight to the procedure, ahead of whatever is queued; a valid or hidden
  // window gets nothing.
  if (w->invalid && isWindowVisible(hwnd)) sendMessage(hwnd, WM_PAINT, 0, 0);
  return true;
}

bool invalidateRect(Hwnd hwnd, const Rect*, bool erase) {
  Window* w = findOwn(hwnd);
  if (!w) return false;
  // The rectangle is ignored: a window is invalid as a whole or not at all, and `beginPaint`
  // accordingly reports the full client area.
  w->invalid = true;
  // Once asked for, erasing stays due until a paint or a validation, even if later calls pass
  // false.
  w->erase = w->erase || erase;
  return true;
}

bool validateRect(Hwnd hwnd, const Rect*) {
  Window* w = findOwn(hwnd);
  if (!w) return false;
  w->invalid = false;
  w->erase = false;
  return true;
}

bool beginPaint(Hwnd hwnd, PaintStruct* ps) {
  Window* w = findOwn(hwnd);
  if (!w) return false;
  bool erased = true;
  if (w->erase) {
    // Cleared before the message is sent, so a nested `beginPaint` in the handler does not erase
    // again.
    w->erase = false;
    erased = sendMessage(hwnd, WM_ERASEBKGND, 0, 0) != 0;
    // The erase handler may have destroyed the window.
    w = findOwn(hwnd);
    if (!w) return false;
  }
  w->invalid = false;
  if (ps) {
    // True when the handler did not erase, which leaves the background to the painter.
    ps->erase = !erased;
    Rect c;
    getClientRect(hwnd, &c);
    ps->rcPaint = c;
  }
  return true;
}

// Nothing to do, as `beginPaint` has already marked the window valid.
void endPaint(Hwnd, const PaintStruct*) {}

// ---- Input helpers --------------------------------------------------------------------------

void inputKey(Hwnd target, uint32_t vk, bool down, uint32_t scanCode) {
  State& s = state();
  vk &= 0xFF;
  const bool wasDown = s.keyDown[vk];
  // Recorded before the target is checked, so key state stays right even when the message itself
  // is dropped.
  s.keyDown[vk] = down;
  // Derives the generic key from its two sides: releasing left Shift while right Shift is held
  // leaves VK_SHIFT down.
  auto both = [&](uint32_t generic, uint32_t l, uint32_t r) {
    if (vk == l || vk == r) s.keyDown[generic] = s.keyDown[l] || s.keyDown[r] || (vk == generic && down);
  };
  both(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
  both(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
  both(VK_MENU, VK_LMENU, VK_RMENU);
  Hwnd t = inputTarget(target);
  if (!t) return;
  // When Alt itself is released its state is already up, so that case is added by hand to make the
  // release a WM_SYSKEYUP.
  const bool alt = s.keyDown[VK_MENU] || (vk == VK_MENU && !down);
  // Control together with Alt gives ordinary key messages.
  const bool sys = (alt && !s.keyDown[VK_CONTROL]) || vk == VK_F10;
  // Bit 0 is a repeat count of 1, bits 16 to 23 the scan code, bit 29 Alt, bit 30 "was down
  // before", bit 31 "released". For scan code 0x1E a first press gives 0x001E0001, a repeat
  // 0x401E0001 and the release 0xC01E0001.
  uint32_t lp = 1u | ((scanCode & 0xFF) << 16);
  if (alt && vk != VK_MENU) lp |= 1u << 29;
  if (down) {
    if (wasDown) lp |= 1u << 30;
  } else {
    lp |= (1u << 30) | (1u << 31);
  }
  uint32_t message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  post(t, message, vk, static_cast<intptr_t>(static_cast<int32_t>(lp)));
}

void inputMouseMove(Hwnd target, Point screen) {
  Hwnd t = inputTarget(target);
  if (!t) return;
  Point c = screen;
  screenToClient(t, &c);
  // Queued ahead of the move, so the cursor shape is settled before the window handles the new
  // position.
  post(t, WM_SETCURSOR, t, MAKELPARAM(HTCLIENT, static_cast<uint16_t>(WM_MOUSEMOVE)));
  post(t, WM_MOUSEMOVE, modifierKeys(), MAKELPARAM(static_cast<uint16_t>(c.x), static_cast<uint16_t>(c.y)));
}

void inputMouseButton(Hwnd target, int button, bool down, Point screen) {
  static constexpr uint32_t kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static constexpr uint32_t kBit[3] = {MK_LBUTTON, MK_RBUTTON, MK_MBUTTON};
  if (button < 0 || button > 2) return;
  State& s = state();
  // Updated before the message is built: a press includes its own button in wParam, a release does
  // not. It also happens when no window takes the click.
  if (down)
    s.buttons |= kBit[button];
  else
    s.buttons &= ~kBit[button];
  Hwnd t = inputTarget(target);
  if (!t) return;
  Point c = screen;
  screenToClient(t, &c);
  // Each button's messages are numbered down, up, double click in a row, hence +1 here and +2
  // below.
  uint32_t message = kDown[button] + (down ? 0 : 1);
  if (down) {
    const uint32_t tnow = now();
    const Window* w = findOwn(t);
    const auto& last = s.lastClick;
    // `wasDouble` stops a third press from pairing with the second: presses at 1000, 1300 and 1500
    // ms give down, double click, down. The allowed distance is half the system metric to either
    // side of the last press.
    const bool dbl = w->cls && (w->cls->wc.style & CS_DBLCLKS) && last.hwnd == t && last.button == button &&
                     !last.wasDouble && tnow - last.time <= getDoubleClickTime() &&
                     std::abs(screen.x - last.pt.x) <= getSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                     std::abs(screen.y - last.pt.y) <= getSystemMetrics(SM_CYDOUBLECLK) / 2;
    if (dbl) message = kDown[button] + 2;
    s.lastClick = State::Click{t, button, tnow, screen, dbl};
  }
  post(t, message, modifierKeys(), MAKELPARAM(static_cast<uint16_t>(c.x), static_cast<uint16_t>(c.y)));
}

void inputActivateApp(bool active, Hwnd newForeground) {
  State& s = state();
  if (active) {
    Hwnd target = findOwn(newForeground) ? newForeground : 0;
    if (!target) {
      // With no window of ours named, the first visible one in the desktop's child list is
      // activated.
      for (Hwnd h : find(s.desktop)->children) {
        Window* w = findOwn(h);
        if (w && (w->style & WS_VISIBLE)) {
          target = h;
          break;
        }
      }
    }
    if (target) activate(target);
  } else {
    // When activation is lost, a foreign window is passed on as the new foreground; one of ours
    // cannot be it, so it becomes 0.
    activate(findOwn(newForeground) ? 0 : newForeground);
  }
}

void inputPowerEvent(uint32_t pbtEvent) {
  State& s = state();
  // Posted, not sent, so no handler runs while the child list is being walked.
  for (Hwnd h : find(s.desktop)->children)
    if (findOwn(h)) post(h, WM_POWERBROADCAST, pbtEvent, 0);
}

void inputSysCommand(Hwnd target, uint32_t command) {
  // A foreign target drops the command; only target 0 falls back to the foreground window.
  if (Hwnd t = target ? (findOwn(target) ? target : 0) : state().foreground)
    if (findOwn(t)) post(t, WM_SYSCOMMAND, command, 0);
}

void inputClose(Hwnd target) {
  if (Hwnd t = target ? target : state().foreground)
    if (findOwn(t)) post(t, WM_CLOSE, 0, 0);
}

bool inputHotKey(uint32_t modifiers, uint32_t vk) {
  // The modifiers must match exactly, so a hot key on Ctrl+F5 does not fire for Ctrl+Shift+F5.
  for (const HotKey& k : state().hotKeys) {
    if (k.modifiers == modifiers && k.vk == vk) {
      post(k.hwnd, WM_HOTKEY, static_cast<uintptr_t>(k.id),
           MAKELPARAM(static_cast<uint16_t>(modifiers), static_cast<uint16_t>(vk)));
      return true;
    }
  }
  return false;
}

bool registerHotKey(Hwnd hwnd, int id, uint32_t modifiers, uint32_t vk) {
  State& s = state();
  if ((hwnd && !findOwn(hwnd)) || !s.backend) return false;
  modifiers &= 0xF;
  // Refuses a combination that is already registered, by any window, and an id the same window
  // already uses.
  for (const HotKey& k : s.hotKeys)
    if ((k.modifiers == modifiers && k.vk == vk) || (k.hwnd == hwnd && k.id == id)) return false;
  // Grabbed before it is recorded, so a combination the backend cannot get leaves no entry behind.
  if (!s.backend->grabHotKey(modifiers, vk, true)) return false;
  s.hotKeys.push_back(HotKey{hwnd, id, modifiers, vk});
  return true;
}

bool unregisterHotKey(Hwnd hwnd, int id) {
  State& s = state();
  for (auto it = s.hotKeys.begin(); it != s.hotKeys.end(); ++it) {
    if (it->hwnd == hwnd && it->id == id) {
      // The grab is released while the entry still holds the combination; erasing it invalidates
      // `it`.
      s.backend->grabHotKey(it->modifiers, it->vk, false);
      s.hotKeys.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace platform::win
