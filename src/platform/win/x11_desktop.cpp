// The X11 backend's desktop: the icon window, the stacking order, our window as the desktop's
// background layer or in front, and the screen saver's state.
//
// A reparenting window manager keeps clients inside frames; everything here hands out client
// windows (the ones a window manager lists), and measures a client by its frame.
#include "platform/win/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/extensions/shape.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_map>

#include "platform/win/internal.h"

namespace platform::win::x11 {

namespace {

// How long a window manager gets to let go of a withdrawn window before it is changed anyway.
// A busy machine's manager can take over a second; mapped again too early, the window is not
// taken on at all. Both waits end as soon as the manager has done its part.
constexpr auto kUnmanageWait = std::chrono::milliseconds(5000);

}  // namespace

X11Desktop::X11Desktop(X11Backend& backend) : b_(backend) {
  const std::string cm = "_NET_WM_CM_S" + std::to_string(b_.screen_);
  const char* names[] = {"_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_DESKTOP",
                         "_NET_WM_WINDOW_TYPE_DOCK",
                         "_NET_WM_WINDOW_TYPE_NORMAL",
                         "_NET_CLIENT_LIST",
                         "_NET_CLIENT_LIST_STACKING",
                         "_NET_WM_STATE_STICKY",
                         "_NET_WM_STATE_SKIP_TASKBAR",
                         "_NET_WM_STATE_SKIP_PAGER",
                         "_NET_WM_DESKTOP",
                         "_NET_RESTACK_WINDOW",
                         cm.c_str(),
                         "_SCREENSAVER_STATUS",
                         "BLANK",
                         "LOCK"};
  static_assert(sizeof(names) / sizeof(names[0]) == sizeof(a_) / sizeof(Atom));
  XInternAtoms(b_.dpy_, const_cast<char**>(names), sizeof(names) / sizeof(names[0]), False,
               reinterpret_cast<Atom*>(&a_));
  int eventBase = 0, errorBase = 0, major = 2, minor = 0;
  // Input shapes need version 2; asking for the version also tells the server ours.
  fixes_ = XFixesQueryExtension(b_.dpy_, &eventBase, &errorBase) &&
           XFixesQueryVersion(b_.dpy_, &major, &minor) && major >= 2;
  fixesEvent_ = eventBase;
}

// ---- Looking at windows -------------------------------------------------------------------

std::vector<::Window> X11Desktop::windowList(Atom property) {
  std::vector<::Window> out;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(b_.dpy_, b_.root_, property, 0, 4096, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    if (type == XA_WINDOW && format == 32) {
      const ::Window* w = reinterpret_cast<const ::Window*>(data);
      out.assign(w, w + count);
    }
    XFree(data);
  }
  return out;
}

bool X11Desktop::viewable(::Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(b_.dpy_, w, &a) && a.map_state == IsViewable;
}

bool X11Desktop::hasType(::Window w, Atom type) {
  const std::vector<Atom> types = b_.atomList(w, a_.type);
  return std::find(types.begin(), types.end(), type) != types.end();
}

std::vector<uint64_t> X11Desktop::stacking() {
  std::vector<uint64_t> out;
  if (b_.dead()) return out;
  // The root's children are the stacking, bottom first: frames of managed windows, our
  // unmanaged ones, and other programs' menus and tooltips, which are left out. A window
  // manager's list names the clients inside its frames.
  std::unordered_map<::Window, ::Window> clientOfFrame;
  const bool managed = b_.wmRunning() && b_.hasProperty(b_.root_, a_.clientListStacking);
  if (managed)
    for (::Window c : windowList(a_.clientListStacking)) clientOfFrame.emplace(b_.topAncestor(c), c);
  std::vector<::Window> children = b_.childrenTopFirst(b_.root_);
  std::reverse(children.begin(), children.end());
  for (::Window c : children) {
    if (c == b_.confine_) continue;
    ::Window client = c;
    if (managed && !b_.own(c)) {
      auto it = clientOfFrame.find(c);
      if (it == clientOfFrame.end()) continue;
      client = it->second;
    }
    XWindowAttributes a;
    if (!XGetWindowAttributes(b_.dpy_, c, &a) || a.map_state != IsViewable || a.c_class == InputOnly)
      continue;
    if (!managed && !b_.own(c)) {
      if (a.override_redirect) continue;
      client = b_.clientOf(c);
    }
    if (client != c && !viewable(client)) continue;
    out.push_back(client);
  }
  return out;
}

uint64_t X11Desktop::iconWindow() {
  const std::vector<uint64_t> order = stacking();
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (!b_.own(*it) && hasType(static_cast<::Window>(*it), a_.typeDesktop)) return *it;
  return 0;
}

bool X11Desktop::seeThrough(uint64_t native) {
  if (b_.dead() || !native) return false;
  XWindowAttributes a;
  if (!XGetWindowAttributes(b_.dpy_, static_cast<::Window>(native), &a) || a.depth != 32 || !a.visual)
    return false;
  // The eight bits the colour masks leave free are the alpha channel.
  const unsigned long colour = a.visual->red_mask | a.visual->green_mask | a.visual->blue_mask;
  if (a.visual->c_class != TrueColor || colour == 0xFFFFFFFFul) return false;
  return XGetSelectionOwner(b_.dpy_, a_.compositor) != None;
}

bool X11Desktop::desktopOwn(uint64_t native) {
  if (!native) return false;
  if (native == b_.root_) return true;
  if (b_.dead() || b_.own(native)) return false;
  const ::Window w = static_cast<::Window>(native);
  return hasType(w, a_.typeDesktop) || hasType(w, a_.typeDock);
}

bool X11Desktop::maximized(uint64_t native) {
  if (b_.dead() || !native || native == b_.root_) return false;
  const std::vector<Atom> states = b_.atomList(static_cast<::Window>(native), b_.atoms_.netWmState);
  auto has = [&](Atom s) { return std::find(states.begin(), states.end(), s) != states.end(); };
  return (has(b_.atoms_.netMaxVert) && has(b_.atoms_.netMaxHorz)) || has(b_.atoms_.netFullscreen);
}

uint64_t X11Desktop::foreground() {
  if (b_.dead()) return 0;
  if (b_.wmRunning()) {
    const std::vector<::Window> active = windowList(b_.atoms_.netActiveWindow);
    return !active.empty() && active[0] && b_.nativeExists(active[0]) ? active[0] : 0;
  }
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(b_.dpy_, &focus, &revert);
  if (focus == None || focus == PointerRoot || focus == b_.root_) return 0;
  return b_.clientOf(b_.topAncestor(focus));
}

uint64_t X11Desktop::clientAt(Point pt) {
  const std::vector<uint64_t> order = stacking();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    // The frame is the root's child that holds the client.
    XWindowAttributes a;
    if (!XGetWindowAttributes(b_.dpy_, b_.topAncestor(static_cast<::Window>(*it)), &a)) continue;
    const Rect frame{a.x, a.y, a.x + a.width + 2 * a.border_width, a.y + a.height + 2 * a.border_width};
    if (frame.contains(pt)) return *it;
  }
  return 0;
}

bool X11Desktop::screenSaverActive() {
  if (b_.dead()) return false;
  ::Display* dpy = b_.dpy_;
  int eventBase = 0, errorBase = 0;
  if (XScreenSaverQueryExtension(dpy, &eventBase, &errorBase)) {
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    bool on = false;
    if (info && XScreenSaverQueryInfo(dpy, b_.root_, info)) on = info->state == ScreenSaverOn;
    if (info) XFree(info);
    if (on) return true;
  }
  if (DPMSQueryExtension(dpy, &eventBase, &errorBase) && DPMSCapable(dpy)) {
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    if (DPMSInfo(dpy, &level, &enabled) && enabled && level != DPMSModeOn) return true;
  }
  // xscreensaver says what it shows on the root: (BLANK or LOCK or 0, time, ...).
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool shown = false;
  if (XGetWindowProperty(dpy, b_.root_, a_.saverStatus, 0, 1, False, XA_INTEGER, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    if (format == 32 && count >= 1) {
      const Atom state = static_cast<Atom>(reinterpret_cast<const long*>(data)[0]);
      shown = state == a_.blank || state == a_.lock;
    }
    XFree(data);
  }
  return shown;
}

// ---- Our window in the desktop ------------------------------------------------------------
//
// In the desktop and front layers our window is one no window manager handles (override-
// redirect), restacked by us directly against the windows around it. No manager honours a
// client's wish to stand directly above or below another program's desktop window: xfwm4 and
// marco raise their icon window over every other desktop-type window whenever it takes the
// focus (a click on the desktop), neither supports _NET_RESTACK_WINDOW, and a managed window
// is moved off the panels and waits for the manager at every change of layer. Unmanaged, the
// window keeps the place, position and size we give it, on every workspace; the stacking watch
// (below) tells the program whenever something moved around it, so it can take its place again.

void X11Desktop::writeNetState(::Window w, const OwnWindow& ow) {
  std::vector<Atom> states = {a_.sticky, a_.skipTaskbar, a_.skipPager};
  if (ow.layer == DesktopLayer::Front && ow.topmost) states.push_back(b_.atoms_.netAbove);
  XChangeProperty(b_.dpy_, w, b_.atoms_.netWmState, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
}

bool X11Desktop::withdrawnByManager(::Window w) {
  // xfwm4 and marco leave WM_STATE behind with the state Withdrawn; others delete it.
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long state = WithdrawnState;
  if (XGetWindowProperty(b_.dpy_, w, b_.atoms_.wmState, 0, 1, False, b_.atoms_.wmState, &type, &format,
                         &count, &after, &data) == Success &&
      data) {
    if (format == 32 && count >= 1) state = reinterpret_cast<const long*>(data)[0];
    XFree(data);
  }
  if (state != WithdrawnState) return false;
  ::Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(b_.dpy_, w, &rootReturn, &parent, &children, &n)) return true;
  if (children) XFree(children);
  return parent == b_.root_;
}

void X11Desktop::withdraw(::Window w) {
  const bool managed = b_.wmRunning() && !withdrawnByManager(w);
  XWithdrawWindow(b_.dpy_, w, b_.screen_);
  XSync(b_.dpy_, False);
  if (!managed) return;
  // The window manager hands the window back to the root when it lets go of it: made
  // unmanaged before then, the window would stay inside its frame.
  const auto deadline = std::chrono::steady_clock::now() + kUnmanageWait;
  while (!withdrawnByManager(w) && std::chrono::steady_clock::now() < deadline) poll(nullptr, 0, 2);
}

void X11Desktop::setInput(::Window w, bool input) {
  ::Display* dpy = b_.dpy_;
  if (XWMHints* hints = XAllocWMHints()) {
    hints->flags = InputHint | StateHint;
    hints->input = input ? True : False;
    hints->initial_state = NormalState;
    XSetWMHints(dpy, w, hints);
    XFree(hints);
  }
  if (!fixes_) return;
  if (input) {
    XFixesSetWindowShapeRegion(dpy, w, ShapeInput, 0, 0, None);
  } else {
    XserverRegion none = XFixesCreateRegion(dpy, nullptr, 0);
    XFixesSetWindowShapeRegion(dpy, w, ShapeInput, 0, 0, none);
    XFixesDestroyRegion(dpy, none);
  }
}

void X11Desktop::takeFocus(::Window w) {
  // Nobody hands an unmanaged window the keyboard: it takes it.
  ErrorTrap trap(b_.dpy_);
  XSetInputFocus(b_.dpy_, w, RevertToPointerRoot, CurrentTime);
  trap.failed();
}

void X11Desktop::giveUpFocus(::Window w) {
  setInput(w, false);
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(b_.dpy_, &focus, &revert);
  if (focus == w) XSetInputFocus(b_.dpy_, PointerRoot, RevertToPointerRoot, CurrentTime);
}

bool X11Desktop::setLayer(uint64_t native, DesktopLayer layer) {
  OwnWindow* ow = b_.own(native);
  if (!ow || ow->dead || b_.dead() || !b_.isTopLevel(*ow)) return false;
  ::Display* dpy = b_.dpy_;
  const ::Window w = static_cast<::Window>(native);
  const bool unmanaged = layer != DesktopLayer::Normal;
  if (unmanaged != (ow->layer != DesktopLayer::Normal)) {
    // Whether a window manager takes a window on is read when it is mapped.
    const bool wasMapped = ow->mapped;
    if (wasMapped) withdraw(w);
    XSetWindowAttributes a{};
    a.override_redirect = unmanaged ? True : False;
    XChangeWindowAttributes(dpy, w, CWOverrideRedirect, &a);
    // Where a window manager had put it, it goes back to where it belongs.
    const Rect r{ow->client.left, ow->client.top, ow->client.left + std::max(ow->client.width(), 1),
                 ow->client.top + std::max(ow->client.height(), 1)};
    XMoveResizeWindow(dpy, w, r.left, r.top, static_cast<unsigned>(r.width()),
                      static_cast<unsigned>(r.height()));
    ow->layer = layer;
    ow->placed = false;
    if (wasMapped) XMapWindow(dpy, w);
  }
  ow->layer = layer;
  if (layer == DesktopLayer::Normal) {
    XDeleteProperty(dpy, w, a_.type);
    XDeleteProperty(dpy, w, a_.wmDesktop);
    b_.writeNetState(w, *ow);
  } else {
    // A compositing manager reads the type for its shadows and fades; pagers the rest.
    Atom type = layer == DesktopLayer::Desktop ? a_.typeDesktop : a_.typeNormal;
    XChangeProperty(dpy, w, a_.type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&type),
                    1);
    long allDesktops = 0xFFFFFFFF;
    XChangeProperty(dpy, w, a_.wmDesktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&allDesktops), 1);
    writeNetState(w, *ow);
  }
  setInput(w, layer != DesktopLayer::Desktop);
  if (layer == DesktopLayer::Front && ow->mapped) {
    XRaiseWindow(dpy, w);
    XSync(dpy, False);
    takeFocus(w);
  } else if (layer == DesktopLayer::Desktop && ow->mapped) {
    giveUpFocus(w);
  }
  XSync(dpy, False);
  return true;
}

void X11Desktop::place(::Window w, StackPlace where, ::Window sibling) {
  XWindowChanges ch{};
  unsigned mask = CWStackMode;
  ch.stack_mode = where == StackPlace::AboveSibling ? Above : Below;
  if (where != StackPlace::Bottom) {
    ch.sibling = b_.topAncestor(sibling);
    mask |= CWSibling;
  }
  ErrorTrap trap(b_.dpy_);
  const OwnWindow* ow = b_.own(w);
  if (b_.wmRunning() && ow && !ow->unmanaged()) {
    // A managed window's frame stands between: the manager restacks it for us.
    XReconfigureWMWindow(b_.dpy_, w, b_.screen_, mask, &ch);
  } else {
    XConfigureWindow(b_.dpy_, w, mask, &ch);
  }
  trap.failed();  // a sibling that went away leaves the order as it was
}

bool X11Desktop::restack(uint64_t native, StackPlace where, uint64_t sibling) {
  OwnWindow* ow = b_.own(native);
  if (!ow || ow->dead || b_.dead() || !b_.isTopLevel(*ow)) return false;
  if (where != StackPlace::Bottom && (!sibling || !b_.nativeExists(sibling))) return false;
  const ::Window w = static_cast<::Window>(native);
  // A window sinking from the front hands its focus and input on first.
  if (ow->layer == DesktopLayer::Front && where != StackPlace::AboveSibling && ow->mapped) giveUpFocus(w);
  ow->placed = true;
  ow->place = where;
  ow->placeSibling = static_cast<::Window>(sibling);
  // An unmapped window keeps its place in the stacking.
  place(w, where, static_cast<::Window>(sibling));
  XSync(b_.dpy_, False);
  return true;
}

void X11Desktop::mapped(::Window w) {
  OwnWindow* ow = b_.own(w);
  if (!ow || !ow->unmanaged()) return;
  if (ow->layer == DesktopLayer::Front) {
    XRaiseWindow(b_.dpy_, w);
    XSync(b_.dpy_, False);
    takeFocus(w);
    return;
  }
  if (ow->placed && (ow->place == StackPlace::Bottom || b_.nativeExists(ow->placeSibling)))
    place(w, ow->place, ow->placeSibling);
}

bool X11Desktop::seen(uint64_t native) {
  OwnWindow* ow = b_.own(native);
  if (!ow || ow->dead || b_.dead() || !b_.isTopLevel(*ow) || !ow->mapped) return true;
  if (watchTarget_ && !seenStale_ && seenFor_ == native) return seen_;
  seenStale_ = false;
  seenFor_ = native;
  seen_ = true;
  const ::Window w = b_.topAncestor(static_cast<::Window>(native));
  XWindowAttributes a;
  if (!XGetWindowAttributes(b_.dpy_, w, &a)) return seen_;
  if (a.map_state != IsViewable) return seen_ = false;  // someone else unmapped it
  const Rect area{a.x, a.y, a.x + a.width, a.y + a.height};
  // What is drawn with alpha under a compositing manager is not counted as covering anything,
  // but for panels and window managers' frames around opaque windows.
  const bool composited = XGetSelectionOwner(b_.dpy_, a_.compositor) != None;
  std::vector<Rect> covers;
  const std::vector<::Window> topFirst = b_.childrenTopFirst(b_.root_);
  for (::Window c : topFirst) {
    if (c == w) break;
    XWindowAttributes ca;
    if (!XGetWindowAttributes(b_.dpy_, c, &ca) || ca.map_state != IsViewable || ca.c_class == InputOnly)
      continue;
    if (composited && ca.depth == 32) {
      // Drawn with alpha: see-through, unless it is a panel (drawn opaque but for its corners)
      // or a window manager's frame (whose alpha rounds its corners) around a window that is
      // opaque itself.
      const ::Window client = b_.clientOf(c);
      XWindowAttributes cl;
      const bool panel = hasType(client, a_.typeDock);
      const bool framedOpaque = client != c && XGetWindowAttributes(b_.dpy_, client, &cl) && cl.depth != 32;
      if (!panel && !framedOpaque) continue;
    }
    const int bw = ca.border_width;
    int count = 0, ordering = 0;
    XRectangle* shape = nullptr;
    int shaped = 0, clipShaped = 0, x = 0, y = 0, cx = 0, cy = 0;
    unsigned sw = 0, sh = 0, cw = 0, ch = 0;
    if (XShapeQueryExtents(b_.dpy_, c, &shaped, &x, &y, &sw, &sh, &clipShaped, &cx, &cy, &cw, &ch) && shaped)
      shape = XShapeGetRectangles(b_.dpy_, c, ShapeBounding, &count, &ordering);
    if (shaped) {
      // A shaped frame (rounded corners) covers what its shape holds.
      for (int i = 0; i < count; ++i)
        covers.push_back({ca.x + bw + shape[i].x, ca.y + bw + shape[i].y,
                          ca.x + bw + shape[i].x + shape[i].width, ca.y + bw + shape[i].y + shape[i].height});
      if (shape) XFree(shape);
      continue;
    }
    covers.push_back({ca.x, ca.y, ca.x + ca.width + 2 * bw, ca.y + ca.height + 2 * bw});
  }
  return seen_ = !coveredBy(area, covers);
}

void X11Desktop::rehost(::Window w, OwnWindow& ow) {
  // A compositing manager that started after the window was mapped may never take it on
  // (xfwm4's leaves such unmanaged windows undrawn): handed to the root anew, it is told of
  // it as of a new window.
  ::Display* dpy = b_.dpy_;
  ErrorTrap trap(dpy);
  XUnmapWindow(dpy, w);
  XReparentWindow(dpy, w, b_.root_, ow.client.left, ow.client.top);
  if (ow.layer == DesktopLayer::Desktop && ow.placed &&
      (ow.place == StackPlace::Bottom || b_.nativeExists(ow.placeSibling)))
    place(w, ow.place, ow.placeSibling);
  XMapWindow(dpy, w);
  trap.failed();
  mapped(w);
}

// ---- Watching the stacking ----------------------------------------------------------------

void X11Desktop::watchStacking(Hwnd target, uint32_t message) {
  watchTarget_ = target;
  watchMessage_ = message;
  if (b_.dead()) return;
  // The root's children come and go and restack (no window manager); a window manager
  // publishes its list.
  long mask = StructureNotifyMask;
  if (target) mask |= SubstructureNotifyMask | PropertyChangeMask;
  XSelectInput(b_.dpy_, b_.root_, mask);
  // A compositing manager coming or going changes what is see-through.
  if (fixes_)
    XFixesSelectSelectionInput(b_.dpy_, b_.root_, a_.compositor,
                               target ? XFixesSetSelectionOwnerNotifyMask : 0);
  seenStale_ = true;
  XSync(b_.dpy_, False);
}

void X11Desktop::event(const XEvent& ev) {
  if (fixes_ && ev.type == fixesEvent_ + XFixesSelectionNotify) {
    const auto& sel = reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev);
    if (sel.selection == a_.compositor && sel.owner != None) compositorCame_ = true;
    if (sel.selection == a_.compositor) changed_ = seenStale_ = true;
    return;
  }
  if (ev.type == ConfigureNotify || ev.type == MapNotify || ev.type == UnmapNotify ||
      ev.type == DestroyNotify)
    seenStale_ = true;
  switch (ev.type) {
    case PropertyNotify:
      if (watchTarget_ && ev.xproperty.window == b_.root_ &&
          (ev.xproperty.atom == a_.clientListStacking || ev.xproperty.atom == a_.clientList))
        changed_ = true;
      break;
    case ConfigureNotify:
      // A child of the root moved in the stacking (the root's own is a change of size).
      if (watchTarget_ && ev.xconfigure.event == b_.root_ && ev.xconfigure.window != b_.root_)
        changed_ = true;
      break;
    case MapNotify:
      if (watchTarget_ && ev.xany.window == b_.root_) changed_ = true;
      break;
    case UnmapNotify:
    case DestroyNotify:
      // Reported through the root's substructure.
      if (watchTarget_ && ev.xany.window == b_.root_) changed_ = true;
      break;
    default:
      break;
  }
}

void X11Desktop::finishBatch() {
  if (compositorCame_) {
    compositorCame_ = false;
    for (auto& [w, ow] : b_.own_)
      if (!ow.dead && ow.mapped && ow.unmanaged() && b_.isTopLevel(ow)) rehost(w, ow);
    XSync(b_.dpy_, False);
  }
  if (!changed_) return;
  changed_ = false;
  if (watchTarget_) postMessage(watchTarget_, watchMessage_, 0, 0);
}

}  // namespace platform::win::x11
