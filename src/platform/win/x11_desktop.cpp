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

#include "platform/win/internal.h"

namespace platform::win::x11 {

namespace {

// How long a window manager gets to let go of a withdrawn window before it is changed anyway.
// A busy machine's manager can take over a second; mapped again too early, the window is not
// taken on at all. Both waits end as soon as the manager has done its part.
constexpr auto kUnmanageWait = std::chrono::milliseconds(5000);
// How long a window manager gets to frame a window of the desktop layer and let input through
// the frame before the window is shown anyway.
constexpr auto kFrameWait = std::chrono::milliseconds(5000);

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
  if (b_.wmRunning() && b_.hasProperty(b_.root_, a_.clientListStacking)) {
    for (::Window w : windowList(a_.clientListStacking))
      if (viewable(w)) out.push_back(w);
    return out;
  }
  // No window manager keeps a list: the root's children are the stacking, bottom first.
  std::vector<::Window> children = b_.childrenTopFirst(b_.root_);
  std::reverse(children.begin(), children.end());
  for (::Window c : children) {
    if (c == b_.confine_) continue;
    XWindowAttributes a;
    if (!XGetWindowAttributes(b_.dpy_, c, &a) || a.map_state != IsViewable || a.c_class == InputOnly ||
        a.override_redirect)
      continue;
    out.push_back(b_.clientOf(c));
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

void X11Desktop::writeNetState(::Window w, const OwnWindow& ow) {
  std::vector<Atom> states = {a_.sticky, a_.skipTaskbar, a_.skipPager};
  if (ow.layer == DesktopLayer::Front && ow.topmost) states.push_back(b_.atoms_.netAbove);
  XChangeProperty(b_.dpy_, w, b_.atoms_.netWmState, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
}

void X11Desktop::withdraw(::Window w) {
  const bool managed = b_.wmRunning() && b_.hasProperty(w, b_.atoms_.wmState);
  XWithdrawWindow(b_.dpy_, w, b_.screen_);
  XSync(b_.dpy_, False);
  if (!managed) return;
  // A window manager clears the window's state when it lets go of it, and hands it back to the
  // root: what is written before then would be cleared with it, and a map request from inside
  // its frame is not for it to take on.
  auto released = [&] {
    if (b_.hasProperty(w, b_.atoms_.wmState)) return false;
    ::Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(b_.dpy_, w, &rootReturn, &parent, &children, &n)) return true;
    if (children) XFree(children);
    return parent == b_.root_;
  };
  const auto deadline = std::chrono::steady_clock::now() + kUnmanageWait;
  while (!released() && std::chrono::steady_clock::now() < deadline) poll(nullptr, 0, 2);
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

void X11Desktop::setDrawn(::Window w, bool drawn) {
  if (!fixes_) return;
  ::Display* dpy = b_.dpy_;
  if (drawn) {
    XFixesSetWindowShapeRegion(dpy, w, ShapeBounding, 0, 0, None);
  } else {
    XserverRegion none = XFixesCreateRegion(dpy, nullptr, 0);
    XFixesSetWindowShapeRegion(dpy, w, ShapeBounding, 0, 0, none);
    XFixesDestroyRegion(dpy, none);
  }
}

void X11Desktop::settleFrame(::Window w, OwnWindow& ow) {
  ::Display* dpy = b_.dpy_;
  const auto deadline = std::chrono::steady_clock::now() + kFrameWait;
  auto waitFor = [&](auto done) {
    while (!done() && std::chrono::steady_clock::now() < deadline) poll(nullptr, 0, 2);
  };
  // Taken on: put into a frame, or given its state by a manager that frames nothing.
  waitFor([&] { return b_.topAncestor(w) != w || b_.hasProperty(w, b_.atoms_.wmState); });
  const ::Window frame = b_.topAncestor(w);
  if (frame != w) {
    // The manager listens to the window's shapes now: told again, it empties its frame's
    // input as well.
    setInput(w, false);
    XSync(dpy, False);
    waitFor([&] {
      int count = 0, ordering = 0;
      ErrorTrap trap(dpy);
      XRectangle* r = XShapeGetRectangles(dpy, frame, ShapeInput, &count, &ordering);
      if (r) XFree(r);
      return trap.failed() || count == 0;  // a frame that went takes nothing either
    });
  }
  setDrawn(w, true);
  ow.unframed = false;
  XSync(dpy, False);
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
  const ::Window w = static_cast<::Window>(native);
  if (ow->layer == layer) {
    // The layer stands; what a sinking window gave up comes back.
    setInput(w, layer != DesktopLayer::Desktop);
    XSync(b_.dpy_, False);
    return true;
  }
  ::Display* dpy = b_.dpy_;
  // A window manager reads the type of a window when it is mapped only.
  const bool wasMapped = ow->mapped;
  if (wasMapped) withdraw(w);
  ow->layer = layer;
  if (layer == DesktopLayer::Normal) {
    XDeleteProperty(dpy, w, a_.type);
    XDeleteProperty(dpy, w, a_.wmDesktop);
    b_.writeNetState(w, *ow);
  } else {
    Atom type = layer == DesktopLayer::Desktop ? a_.typeDesktop : a_.typeNormal;
    XChangeProperty(dpy, w, a_.type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&type),
                    1);
    long allDesktops = 0xFFFFFFFF;
    XChangeProperty(dpy, w, a_.wmDesktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&allDesktops), 1);
    writeNetState(w, *ow);
  }
  setInput(w, layer != DesktopLayer::Desktop);
  // A window manager's frame takes every click until it has taken on the window's input
  // shape, which openbox, for one, reads only from a change made after it framed the window:
  // till then the window is drawn nowhere, and a frame made from its shape is not there to
  // be hit either.
  const bool unframed = layer == DesktopLayer::Desktop && fixes_ && b_.wmRunning();
  if (unframed != ow->unframed) {
    setDrawn(w, !unframed);
    ow->unframed = unframed;
  }
  if (layer != DesktopLayer::Desktop) ow->placed = false;
  if (wasMapped) {
    XMapWindow(dpy, w);
    mapped(w);
  }
  XSync(dpy, False);
  return true;
}

void X11Desktop::place(::Window w, StackPlace where, ::Window sibling) {
  ::Display* dpy = b_.dpy_;
  if (b_.wmRunning()) {
    // Source 2: the request of a pager, which window managers carry out as asked.
    b_.sendRootMessage(w, a_.restack, 2, where == StackPlace::Bottom ? 0 : static_cast<long>(sibling),
                       where == StackPlace::AboveSibling ? Above : Below, 0);
    XSync(dpy, False);
    return;
  }
  XWindowChanges ch{};
  unsigned mask = CWStackMode;
  ch.stack_mode = where == StackPlace::AboveSibling ? Above : Below;
  if (where != StackPlace::Bottom) {
    ch.sibling = b_.topAncestor(sibling);
    mask |= CWSibling;
  }
  ErrorTrap trap(dpy);
  XConfigureWindow(dpy, w, mask, &ch);
  trap.failed();  // a sibling that went away leaves the order as it was
}

bool X11Desktop::restack(uint64_t native, StackPlace where, uint64_t sibling) {
  OwnWindow* ow = b_.own(native);
  if (!ow || ow->dead || b_.dead() || !b_.isTopLevel(*ow)) return false;
  if (where != StackPlace::Bottom && (!sibling || !b_.nativeExists(sibling))) return false;
  const ::Window w = static_cast<::Window>(native);
  // Window managers keep a focused window that covers the screen above the others: a window
  // sinking from the front hands its focus and input on first.
  if (ow->layer == DesktopLayer::Front && where != StackPlace::AboveSibling && ow->mapped) giveUpFocus(w);
  ow->placed = true;
  ow->place = where;
  ow->placeSibling = static_cast<::Window>(sibling);
  // A window manager places an unmapped window when it maps it: the place is taken again then.
  if (ow->mapped || !b_.wmRunning()) place(w, where, static_cast<::Window>(sibling));
  return true;
}

void X11Desktop::mapped(::Window w) {
  OwnWindow* ow = b_.own(w);
  if (!ow || ow->layer != DesktopLayer::Desktop) return;
  if (ow->unframed) settleFrame(w, *ow);
  if (!ow->placed) return;
  if (ow->place != StackPlace::Bottom && !b_.nativeExists(ow->placeSibling)) return;
  place(w, ow->place, ow->placeSibling);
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
  XSync(b_.dpy_, False);
}

void X11Desktop::event(const XEvent& ev) {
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
    case ReparentNotify:
    case MapNotify:
      // A window manager takes on one of ours (reparents, then maps it): it learns of input
      // shapes by their changes, so the desktop layer's is set again now that it listens.
      if (OwnWindow* ow = b_.own(ev.xmap.window);
          ow && ow->layer == DesktopLayer::Desktop && ev.xany.window == ev.xmap.window) {
        setInput(ev.xmap.window, false);
        XFlush(b_.dpy_);
      }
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
  if (!changed_) return;
  changed_ = false;
  if (watchTarget_) postMessage(watchTarget_, watchMessage_, 0, 0);
}

}  // namespace platform::win::x11
