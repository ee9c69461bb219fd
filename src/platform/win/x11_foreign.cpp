// The X11 window backend: windows of other programs (search, geometry, state, stacking) and
// activation across programs.
//
// A reparenting window manager puts each client window inside a frame of its own; the frames
// are the root's children. Searches and stacking look through the frames at the client windows
// (the ones carrying WM_STATE), so the ids handed out are always clients.
#include <X11/Xatom.h>

#include <algorithm>

#include "platform/win/internal.h"
#include "platform/win/x11_internal.h"

namespace platform::win::x11 {

namespace {

// ISO 8859-1 bytes as UTF-8.
std::string latin1ToUtf8(const unsigned char* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < 0x80) {
      out.push_back(static_cast<char>(s[i]));
    } else {
      // Latin-1 code points equal Unicode ones, so a high byte splits into two UTF-8 bytes: its
      // top two bits go into the lead byte, its low six into the next. 0xE9 gives 0xC0 | 3 = 0xC3,
      // then 0x80 | 0x29 = 0xA9.
      out.push_back(static_cast<char>(0xC0 | (s[i] >> 6)));
      out.push_back(static_cast<char>(0x80 | (s[i] & 0x3F)));
    }
  }
  return out;
}

}  // namespace

// Follows the EWMH handshake: the root names a check window, and the answer is yes only when that
// window still exists. activate() relies on this to choose between asking the manager and acting
// itself.
bool X11Backend::wmRunning() {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ::Window check = 0;
  if (XGetWindowProperty(dpy_, root_, atoms_.netSupportingWmCheck, 0, 1, False, XA_WINDOW, &type, &format,
                         &count, &after, &data) == Success &&
      data) {
    // Xlib hands back format 32 data as an array of C longs, eight bytes each on 64-bit Linux,
    // which is also the size of a ::Window. Casting to a 32-bit type would misread it.
    if (type == XA_WINDOW && format == 32 && count == 1) check = *reinterpret_cast<::Window*>(data);
    XFree(data);
  }
  if (!check) return false;
  // A stale property of a window manager that has gone names a window that is gone too.
  XWindowAttributes a;
  return XGetWindowAttributes(dpy_, check, &a) != 0;
}

// Returns the property as UTF-8 whatever encoding it was stored in. A missing property, a failed
// request and an empty text all give "", which is what lets callers fall back from _NET_WM_NAME to
// WM_NAME.
std::string X11Backend::propertyText(::Window w, Atom property) {
  XTextProperty text{};
  if (!XGetTextProperty(dpy_, w, &text, property) || !text.value) return "";
  std::string out;
  if (text.encoding == atoms_.utf8String) {
    out.assign(reinterpret_cast<const char*>(text.value), text.nitems);
  } else if (text.encoding == XA_STRING) {
    out = latin1ToUtf8(text.value, text.nitems);
  } else {
    char** list = nullptr;
    int n = 0;
    // Negative results are errors, while a positive one counts characters that could not be
    // converted. Testing for >= Success keeps such partly converted text.
    if (Xutf8TextPropertyToTextList(dpy_, &text, &list, &n) >= Success && list) {
      for (int i = 0; i < n; ++i) out += list[i];
      XFreeStringList(list);
    }
  }
  XFree(text.value);
  return out;
}

// Asks for zero units of data, so only the type comes back. The server reports type None when the
// property does not exist, even though the request itself succeeds.
bool X11Backend::hasProperty(::Window w, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy_, w, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success)
    return false;
  // Xlib can allocate a buffer even for a zero-length read, so it has to be released here too.
  if (data) XFree(data);
  return type != None;
}

std::vector<Atom> X11Backend::atomList(::Window w, Atom property) {
  std::vector<Atom> out;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so at most 64 atoms are read and later ones are dropped. A
  // missing property or one of another type gives an empty list.
  if (XGetWindowProperty(dpy_, w, property, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    if (type == XA_ATOM && format == 32) {
      const Atom* atoms = reinterpret_cast<const Atom*>(data);
      out.assign(atoms, atoms + count);
    }
    XFree(data);
  }
  return out;
}

std::vector<::Window> X11Backend::childrenTopFirst(::Window parent) {
  ::Window rootReturn = 0, parentReturn = 0, *children = nullptr;
  unsigned n = 0;
  std::vector<::Window> out;
  // A window that has vanished gives an empty list, the same as one without children, so callers
  // need no separate error path.
  if (!XQueryTree(dpy_, parent, &rootReturn, &parentReturn, &children, &n)) return out;
  out.assign(children, children + n);  // bottom first
  if (children) XFree(children);
  std::reverse(out.begin(), out.end());
  return out;
}

::Window X11Backend::clientOf(::Window w, int depth) {
  // Depth-first, topmost child first, stopping at the first window with WM_STATE. With the default
  // depth of 2 it tests the window, its children and its grandchildren. When none carries the
  // property, the window itself is returned, as for a menu no manager has taken over.
  struct Search {
    X11Backend& b;
    ::Window find(::Window at, int left) {
      if (b.hasProperty(at, b.atoms_.wmState)) return at;
      if (left == 0) return 0;
      for (::Window c : b.childrenTopFirst(at))
        if (::Window found = find(c, left - 1)) return found;
      return 0;
    }
  } search{*this};
  ::Window found = search.find(w, depth);
  return found ? found : w;
}

::Window X11Backend::topAncestor(::Window w) {
  // Climbs one parent per round trip until the next one up is the root. The tree can change
  // between requests, so the climb is bounded, and a failed query returns the last window reached.
  for (int guard = 0; guard < 64; ++guard) {
    ::Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &rootReturn, &parent, &children, &n)) return w;
    if (children) XFree(children);
    if (!parent || parent == root_) return w;
    w = parent;
  }
  return w;
}

bool X11Backend::classMatches(::Window w, std::string_view className) {
  XClassHint hint{};
  if (!XGetClassHint(dpy_, w, &hint)) return false;
  // WM_CLASS holds two strings, an instance name and a class name, and matching either one is
  // enough. Both are allocated by Xlib and must be freed on match and mismatch alike.
  const bool match = (hint.res_class && detail::namesEqualNoCase(hint.res_class, className)) ||
                     (hint.res_name && detail::namesEqualNoCase(hint.res_name, className));
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return match;
}

void X11Backend::sendRootMessage(::Window w, Atom type, long a, long b, long c, long d) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = a;
  e.xclient.data.l[1] = b;
  e.xclient.data.l[2] = c;
  e.xclient.data.l[3] = d;
  // The event names w but is sent to the root, as EWMH asks; this mask is what delivers it to the
  // window manager. It is only queued here, so the caller has to flush or sync.
  XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

// ---- Queries ------------------------------------------------------------------------------

bool X11Backend::nativeExists(uint64_t native) {
  if (dead() || !native) return false;
  if (native == root_) return true;
  // Our own windows are answered from the record without a round trip; destruction by the server
  // shows there as the dead flag.
  if (OwnWindow* ow = own(native)) return !ow->dead;
  XWindowAttributes a;
  return XGetWindowAttributes(dpy_, static_cast<::Window>(native), &a) != 0;
}

// Gathers everything into a local copy and writes *info only at the end, so on false the caller's
// struct is untouched. Only the attributes and the coordinate translation are required; missing
// properties merely leave their fields at the fallback.
bool X11Backend::nativeInfo(uint64_t native, NativeInfo* info) {
  if (dead() || !info || !native) return false;
  const ::Window w = static_cast<::Window>(native);
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy_, w, &a)) return false;
  NativeInfo out;
  XClassHint hint{};
  if (XGetClassHint(dpy_, w, &hint)) {
    if (hint.res_class && *hint.res_class)
      out.className = hint.res_class;
    else if (hint.res_name)
      out.className = hint.res_name;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  out.title = propertyText(w, atoms_.netWmName);
  if (out.title.empty()) out.title = propertyText(w, XA_WM_NAME);

  int x = 0, y = 0;
  ::Window child;
  // On the window's own screen: a preview host may live on another screen than ours, whose
  // root no translation reaches.
  if (w != a.root && !XTranslateCoordinates(dpy_, w, a.root, 0, 0, &x, &y, &child)) return false;
  out.client = Rect{x, y, x + a.width, y + a.height};
  // The translated origin lies inside the border. With x 100, width 300 and border 2, the client
  // spans 100 to 400 and the window 98 to 402. Frame extents, when the manager publishes them,
  // replace this below.
  out.window = Rect{x - a.border_width, y - a.border_width, x + a.width + a.border_width,
                    y + a.height + a.border_width};
  {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, atoms_.netFrameExtents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
      if (format == 32 && count == 4) {
        const long* e = reinterpret_cast<const long*>(data);  // left, right, top, bottom
        // A client at 100,100 to 500,400 with extents 2, 2, 24, 2 gives a window of 98,76 to
        // 502,402.
        out.window = Rect{x - static_cast<int>(e[0]), y - static_cast<int>(e[2]),
                          x + a.width + static_cast<int>(e[1]), y + a.height + static_cast<int>(e[3])};
      }
      XFree(data);
    }
  }

  ::Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(dpy_, w, &rootReturn, &parent, &children, &n) && children) XFree(children);
  // A managed window's parent is a frame; to the program it is a top-level window.
  out.parent = hasProperty(w, atoms_.wmState) ? root_ : parent;
  out.visible = a.map_state == IsViewable;
  const std::vector<Atom> states = atomList(w, atoms_.netWmState);
  auto has = [&](Atom s) { return std::find(states.begin(), states.end(), s) != states.end(); };
  // EWMH keeps the two directions apart, so a window stretched only vertically does not count as
  // maximized.
  out.maximized = has(atoms_.netMaxVert) && has(atoms_.netMaxHorz);
  out.minimized = has(atoms_.netHidden);
  {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, atoms_.wmState, 0, 1, False, atoms_.wmState, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
      // The first long of WM_STATE is the ICCCM state. This can only add to the _NET_WM_STATE
      // result: either sign is enough for minimized.
      if (format == 32 && count == 1 && *reinterpret_cast<const long*>(data) == IconicState)
        out.minimized = true;
      XFree(data);
    }
  }
  *info = std::move(out);
  return true;
}

// Walks the children from the top and returns the first match below `after`, so passing each
// result back in enumerates all matches. Empty className or title matches anything.
uint64_t X11Backend::findNative(uint64_t parent, uint64_t after, std::string_view className,
                                std::string_view title) {
  if (dead()) return 0;
  const ::Window p = parent ? static_cast<::Window>(parent) : root_;
  bool started = after == 0;
  for (::Window c : childrenTopFirst(p)) {
    if (c == confine_) continue;
    // Only children of the root can be frames; under any other parent the child itself is the
    // candidate.
    const ::Window candidate = p == root_ ? clientOf(c) : c;
    if (!started) {
      // `after` may be a client or the frame around it. It is itself skipped, and if it is no
      // longer among the children the search ends with 0.
      started = candidate == after || c == after;
      continue;
    }
    if (!className.empty() && !classMatches(candidate, className)) continue;
    if (!title.empty()) {
      std::string t = propertyText(candidate, atoms_.netWmName);
      if (t.empty()) t = propertyText(candidate, XA_WM_NAME);
      // Titles must match exactly, unlike class names, where case is ignored.
      if (t != title) continue;
    }
    return candidate;
  }
  return 0;
}

uint64_t X11Backend::nativeAt(Point pt) {
  if (dead()) return 0;
  // The deepest viewable window holding the point, below `at` whose origin is given.
  struct Descend {
    X11Backend& b;
    ::Window deepest(::Window at, Point origin, Point p, int left) {
      if (left == 0) return at;
      for (::Window c : b.childrenTopFirst(at)) {
        XWindowAttributes a;
        // InputOnly windows draw nothing yet can cover others, so they must not hide what is
        // visible below them.
        if (!XGetWindowAttributes(b.dpy_, c, &a) || a.map_state != IsViewable || a.c_class == InputOnly)
          continue;
        if (ownWindowFromNative(c)) continue;
        // a.x and a.y place the border's outer corner relative to the parent's inner origin. With
        // origin 100, a.x 10, width 50 and border 1, the child spans 110 to 162, and its own
        // children count from 111.
        const Rect r{origin.x + a.x, origin.y + a.y, origin.x + a.x + a.width + 2 * a.border_width,
                     origin.y + a.y + a.height + 2 * a.border_width};
        if (!r.contains(p)) continue;
        return deepest(c, Point{r.left + a.border_width, r.top + a.border_width}, p, left - 1);
      }
      return at;
    }
  } descend{*this};
  for (::Window c : childrenTopFirst(root_)) {
    if (c == confine_) continue;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, c, &a) || a.map_state != IsViewable || a.c_class == InputOnly) continue;
    const Rect r{a.x, a.y, a.x + a.width + 2 * a.border_width, a.y + a.height + 2 * a.border_width};
    if (!r.contains(pt)) continue;
    const ::Window client = clientOf(c);
    if (ownWindowFromNative(c) || ownWindowFromNative(client)) continue;  // ours are the core's
    int x = 0, y = 0;
    ::Window child;
    // The client sits at an offset inside its frame, so the descent needs its real origin. The
    // client is not tested against the point: a hit on the title bar or frame edge still yields
    // the client.
    if (!XTranslateCoordinates(dpy_, client, root_, 0, 0, &x, &y, &child)) continue;
    return descend.deepest(client, Point{x, y}, pt, 8);
  }
  return 0;
}

uint64_t X11Backend::stackNeighbour(uint64_t native, bool below) {
  if (dead() || !native || native == root_) return 0;
  ::Window w = static_cast<::Window>(native);
  if (OwnWindow* ow = own(native); ow && !isTopLevel(*ow) && ownWindowFromNative(ow->parent))
    return 0;  // among our own children the core's order is the whole truth
  ::Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy_, w, &rootReturn, &parent, &children, &n)) return 0;
  if (children) XFree(children);
  // A framed client has only the frame's contents as siblings. Its place among other programs'
  // windows is that of its frame, so the search moves up to the root's children.
  if (parent != root_ && hasProperty(w, atoms_.wmState)) {
    w = topAncestor(w);
    parent = root_;
  }
  std::vector<::Window> siblings = childrenTopFirst(parent);
  auto it = std::find(siblings.begin(), siblings.end(), w);
  // The window can vanish or be reparented between the two queries; it then has no neighbour.
  if (it == siblings.end()) return 0;
  auto usable = [&](::Window s) {
    if (s == confine_) return false;
    XWindowAttributes a;
    return XGetWindowAttributes(dpy_, s, &a) && a.map_state == IsViewable && a.c_class == InputOutput;
  };
  if (below) {
    for (auto j = it + 1; j != siblings.end(); ++j)
      if (usable(*j)) return parent == root_ ? clientOf(*j) : *j;
  } else {
    // The list runs top first, so going up means walking backwards. The iterator is decremented
    // before use, which leaves out the window itself and still reaches the first element.
    for (auto j = it; j != siblings.begin();)
      if (usable(*--j)) return parent == root_ ? clientOf(*j) : *j;
  }
  return 0;
}

void X11Backend::showNative(uint64_t native, bool visible) {
  if (dead() || !native || native == root_) return;
  const ::Window w = static_cast<::Window>(native);
  if (visible)
    XMapWindow(dpy_, w);
  else
    XUnmapWindow(dpy_, w);
  // Waits until the server has processed the request. For a managed window, mapping is redirected
  // to the window manager, so it may still not be viewable on return.
  XSync(dpy_, False);
}

// Window messages mean nothing to other X clients, except a registered message to a window of
// another program of ours, which finds it by its name (receiveRegisteredMessage).
bool X11Backend::postNative(uint64_t native, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (lost_ || !native || native == root_ || own(native)) return false;
  const std::string name = detail::registeredMessageName(message);
  if (name.empty()) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = static_cast<::Window>(native);
  e.xclient.message_type = atoms_.registeredMessage;
  e.xclient.format = 32;
  // The message travels as an atom of its name, because atoms are shared by all clients of the
  // server while message numbers need not agree between programs.
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, name.c_str(), False));
  // Only the low 32 bits of each parameter travel, wParam zero-extended and lParam sign-extended.
  // A wParam of 0x100000005 goes out as 5 and an lParam of -1 stays -1, so pointers do not
  // survive.
  e.xclient.data.l[1] = static_cast<long>(static_cast<uint32_t>(wParam));
  e.xclient.data.l[2] = static_cast<long>(static_cast<int32_t>(lParam));
  // Has to be set up before the send, since it only reports errors of later requests. failed()
  // then waits for the server, which is how a window that has gone turns into false.
  ErrorTrap trap(dpy_);
  // No event mask: it goes to the program that made the window.
  const Status sent = XSendEvent(dpy_, static_cast<::Window>(native), False, NoEventMask, &e);
  return !trap.failed() && sent != 0;
}
intptr_t X11Backend::sendNative(uint64_t, uint32_t, uintptr_t, intptr_t) { return 0; }

// ---- Activation ---------------------------------------------------------------------------

void X11Backend::activate(uint64_t native) {
  if (dead() || !native || native == root_) return;
  const ::Window w = static_cast<::Window>(native);
  const OwnWindow* ow = own(native);
  // Our windows in the desktop's layers are override-redirect, so the manager does not handle
  // them; they take the direct path below even while one is running.
  if (wmRunning() && !(ow && ow->unmanaged())) {
    // Source 2 (a pager) for another program's window: window managers let it through
    // their focus-stealing rules, as the user asked for it by starting us again.
    sendRootMessage(w, atoms_.netActiveWindow, own(native) ? 1 : 2, CurrentTime, 0, 0);
    XSync(dpy_, False);
    return;
  }
  // Stacking only orders siblings, so it is the root's child holding w that has to be raised.
  XRaiseWindow(dpy_, topAncestor(w));
  XWindowAttributes a;
  // Focusing a window that is not viewable is a BadMatch error in X, hence the check first.
  if (XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable)
    XSetInputFocus(dpy_, w, RevertToParent, CurrentTime);
  XSync(dpy_, False);
}

}  // namespace platform::win::x11
