// The X11 window backend: our own windows, the event pump and the cursor.
#include "platform/win/x11_win.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_map>

#include "platform/os/os.h"
#include "platform/win/internal.h"
#include "platform/win/wayland_win.h"
#include "platform/win/x11_desktop.h"
#include "platform/win/x11_internal.h"
// Last: its min and max macros would break the standard headers.
#include <X11/Xlibint.h>  // the connection's output buffer, dropped when the server is gone
#undef min
#undef max

namespace platform::win {

namespace x11 {

namespace {

X11Backend* gBackend = nullptr;

constexpr int kEventSourceFds = 16;
EventSource gEventSource;

// The loss of the server, shared by every connection of ours and the watcher thread.
std::atomic<bool> lost{false};
std::atomic<bool> reported{false};
// Written by the watcher too, which must not format or allocate then: made in advance.
char lossLine[256] = "vyrel2: lost the connection to the X display\n";
size_t lossLineLength = std::strlen(lossLine);
// How long the program has to end by itself once the loss is known.
constexpr int kExitDeadlineMs = 120;

void reportLoss() {
  if (reported.exchange(true)) return;
  [[maybe_unused]] const ssize_t n = write(2, lossLine, lossLineLength);
}

void noteLost() {
  lost.store(true);
  reportLoss();
}

// The backend connection's socket, for the crash handler (-1: none).
std::atomic<int> connectionFd{-1};

bool hungUp(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return fd >= 0 && poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

// Display drivers do not all survive a server that goes away in the middle of their requests
// (Mesa's EGL set-up dereferences the reply it did not get). A crash then is the loss, said
// as such; any other crash goes on to the handler before ours or the default action.
struct sigaction crashPrevious[2];
constexpr int kCrashSignals[2] = {SIGSEGV, SIGBUS};
bool crashHandlerInstalled = false;

void onCrash(int sig, siginfo_t* info, void* context) {
  if (lost.load() || hungUp(connectionFd.load())) {
    reportLoss();
    _exit(1);
  }
  const struct sigaction& previous = crashPrevious[sig == SIGSEGV ? 0 : 1];
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
  } else {
    signal(sig, SIG_DFL);  // the faulting instruction runs again, now with the default action
  }
}

void installCrashHandler() {
  if (crashHandlerInstalled) return;
  crashHandlerInstalled = true;
  struct sigaction sa {};
  sa.sa_sigaction = onCrash;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  for (int i = 0; i < 2; ++i) sigaction(kCrashSignals[i], &sa, &crashPrevious[i]);
}

void nameLossLine(::Display* dpy) {
  const char* name = DisplayString(dpy);
  std::snprintf(lossLine, sizeof lossLine, "vyrel2: lost the connection to the X display %s\n",
                name && *name ? name : "");
  lossLineLength = std::strlen(lossLine);
}

// The error handler is process-wide; traps compare serials against the last error seen on
// their own connection (serials of different connections have nothing to do with each other).
struct LastError {
  unsigned long serial;
  int code;
};
std::unordered_map<::Display*, LastError> gLastError;
std::vector<::Display*> abandonedConnections;

// A library's handler that was installed after ours (GTK's); it looks after its own connections.
XErrorHandler chainedError = nullptr;

int recordError(::Display* dpy, XErrorEvent* e) {
  gLastError[dpy] = LastError{e->serial, e->error_code};
  if (chainedError) chainedError(dpy, e);
  return 0;
}

// Requests queued on a dead connection never go; dropped after each one, they never fill the
// buffer, where Xlib complains on stderr of every request that does not fit.
int dropQueued(::Display* dpy) {
  dpy->bufptr = dpy->buffer;
  return 0;
}

void onConnectionLost(::Display* dpy, void* backend) {
  noteLost();
  // A library may go on with what it was doing (GTK finishing the frame it was drawing).
  if (dpy) {
    dpy->bufptr = dpy->buffer;
    dpy->synchandler = dropQueued;  // what XSetAfterFunction sets, without taking the lock
  }
  if (backend) static_cast<X11Backend*>(backend)->connectionLost();
}

// Any connection of ours failing means the server is gone: said once, in our words rather than
// Xlib's. Returning hands over to the connection's exit handler: ours carries on without the
// display; the default one (a connection dying before its exit handler was set) ends the
// process with 1.
int ioError(::Display* dpy) {
  if (!reported.load() && dpy) nameLossLine(dpy);
  noteLost();
  return 0;
}

constexpr long kEventMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | EnterWindowMask | FocusChangeMask | ExposureMask |
                            StructureNotifyMask;

// The window's X size: X has no empty windows.
Rect xRect(const Rect& r) {
  return Rect{r.left, r.top, r.left + std::max(r.width(), 1), r.top + std::max(r.height(), 1)};
}

unsigned int cursorGlyph(std::string_view name) {
  if (name == "wait") return XC_watch;
  if (name == "cross") return XC_crosshair;
  if (name == "ibeam") return XC_xterm;
  if (name == "hand") return XC_hand2;
  if (name == "sizeall") return XC_fleur;
  return XC_left_ptr;
}

}  // namespace

ErrorTrap::ErrorTrap(::Display* dpy) : dpy_(dpy), first_(NextRequest(dpy)) {}

bool ErrorTrap::failed() {
  XSync(dpy_, False);
  auto it = gLastError.find(dpy_);
  if (it != gLastError.end() && it->second.serial >= first_) {
    code_ = it->second.code;
    return true;
  }
  return false;
}

void installErrorHandler() {
  XSetErrorHandler(recordError);
  XSetIOErrorHandler(ioError);
}

bool connectionLost() { return lost.load(); }

void guardConnection(void* display) {
  if (!display) return;
  installErrorHandler();
  XSetIOErrorExitHandler(static_cast<::Display*>(display), onConnectionLost, nullptr);
}

void reclaimErrorHandlers() {
  const XErrorHandler previous = XSetErrorHandler(recordError);
  if (previous != recordError) chainedError = previous;
  XSetIOErrorHandler(ioError);
}

// Waits for the connection's socket to hang up (only that: POLLIN is not asked for, so events
// arriving do not wake it), then wakes the program thread and gives it a moment to end: it may
// be stuck in a driver that loops on the dead connection, or in a long shader compilation.
void X11Backend::watch() {
  pollfd fds[2] = {{ConnectionNumber(dpy_), POLLRDHUP, 0}, {stopFd_, POLLIN, 0}};
  while (poll(fds, 2, -1) < 0 && errno == EINTR) {
  }
  if (fds[1].revents != 0) return;  // the backend goes
  lost.store(true);
  wake();
  pollfd stop{stopFd_, POLLIN, 0};
  int r;
  while ((r = poll(&stop, 1, kExitDeadlineMs)) < 0 && errno == EINTR) {
  }
  if (r == 0) {
    reportLoss();
    _exit(1);
  }
}

// ---- Set-up -------------------------------------------------------------------------------

X11Backend::X11Backend(::Display* dpy) : dpy_(dpy) {
  installErrorHandler();
  XSetIOErrorExitHandler(dpy_, onConnectionLost, this);
  nameLossLine(dpy_);
  connectionFd.store(ConnectionNumber(dpy_));
  installCrashHandler();
  screen_ = DefaultScreen(dpy_);
  root_ = RootWindow(dpy_, screen_);
  depth_ = DefaultDepth(dpy_, screen_);
  width_ = DisplayWidth(dpy_, screen_);
  height_ = DisplayHeight(dpy_, screen_);

  const char* names[] = {"WM_PROTOCOLS",
                         "WM_DELETE_WINDOW",
                         "WM_STATE",
                         "WM_NAME",
                         "UTF8_STRING",
                         "_NET_WM_NAME",
                         "_NET_WM_PID",
                         "_NET_WM_PING",
                         "_NET_WM_STATE",
                         "_NET_WM_STATE_FULLSCREEN",
                         "_NET_WM_STATE_ABOVE",
                         "_NET_WM_STATE_MAXIMIZED_VERT",
                         "_NET_WM_STATE_MAXIMIZED_HORZ",
                         "_NET_WM_STATE_HIDDEN",
                         "_NET_ACTIVE_WINDOW",
                         "_NET_SUPPORTED",
                         "_NET_SUPPORTING_WM_CHECK",
                         "_NET_FRAME_EXTENTS",
                         "_MOTIF_WM_HINTS",
                         "_VYREL2_WINDOW_MESSAGE"};
  static_assert(sizeof(names) / sizeof(names[0]) == sizeof(Atoms) / sizeof(Atom));
  XInternAtoms(dpy_, const_cast<char**>(names), sizeof(names) / sizeof(names[0]), False,
               reinterpret_cast<Atom*>(&atoms_));

  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Held keys repeat as presses only, so the repeat bit can be told.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(dpy_, True, &supported);
  XSelectInput(dpy_, root_, StructureNotifyMask);  // the screen changing size

  static const char kClear[1] = {0};
  Pixmap empty = XCreateBitmapFromData(dpy_, root_, kClear, 1, 1);
  XColor black{};
  blank_ = XCreatePixmapCursor(dpy_, empty, empty, &black, &black, 0, 0);
  XFreePixmap(dpy_, empty);
  shape_ = XCreateFontCursor(dpy_, XC_left_ptr);
  XSync(dpy_, False);
  gBackend = this;
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  if (stopFd_ >= 0) watcher_ = std::thread([this] { watch(); });
}

X11Backend::~X11Backend() {
  if (gBackend == this) gBackend = nullptr;
  connectionFd.store(-1);
  if (watcher_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(stopFd_, &one, sizeof one);
    watcher_.join();
  }
  if (stopFd_ >= 0) close(stopFd_);
  if (!dead()) {
    for (const Grab& g : grabs_) XUngrabKey(dpy_, g.keycode, g.state, root_);
    for (auto& [w, ow] : own_)
      if (!ow.dead) XDestroyWindow(dpy_, w);
    if (confine_) {
      XUngrabPointer(dpy_, CurrentTime);
      XDestroyWindow(dpy_, confine_);
    }
    if (blank_) XFreeCursor(dpy_, blank_);
    if (shape_) XFreeCursor(dpy_, shape_);
  }
  gLastError.erase(dpy_);
  // Closing a dead connection would still queue requests on it; it stays to the process end.
  if (dead())
    abandonedConnections.push_back(dpy_);
  else
    XCloseDisplay(dpy_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

void X11Backend::connectionLost() {
  if (lost_) return;
  lost_ = true;
  noteLost();
  // The program's own close path ends it; nothing can be shown any more. Windows inside
  // windows of other programs (the preview) are closed as well: nothing else would end them.
  for (auto& [w, ow] : own_)
    if (!ow.dead && !ownWindowFromNative(ow.parent)) inputClose(ow.hwnd);
}

OwnWindow* X11Backend::own(uint64_t native) {
  auto it = own_.find(static_cast<::Window>(native));
  return it == own_.end() ? nullptr : &it->second;
}

// ---- Window properties ----------------------------------------------------------------------

void X11Backend::writeIdentity(::Window w, std::string_view className, std::string_view title) {
  if (!className.empty()) {
    std::string cls(className);
    XClassHint hint{cls.data(), cls.data()};
    XSetClassHint(dpy_, w, &hint);
  }
  std::string t(title);
  char* list[] = {t.data()};
  XTextProperty text{};
  if (Xutf8TextListToTextProperty(dpy_, list, 1, XStdICCTextStyle, &text) == Success) {
    XSetWMName(dpy_, w, &text);
    XSetWMIconName(dpy_, w, &text);
    XFree(text.value);
  }
  XChangeProperty(dpy_, w, atoms_.netWmName, atoms_.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(t.data()), static_cast<int>(t.size()));
}

void X11Backend::writeNetState(::Window w, const OwnWindow& ow) {
  if (ow.layer != DesktopLayer::Normal && desktop_) {
    desktop_->writeNetState(w, ow);
    return;
  }
  std::vector<Atom> states;
  if (fullscreenNow(ow)) states.push_back(atoms_.netFullscreen);
  if (fullscreenNow(ow) || ow.topmost) states.push_back(atoms_.netAbove);
  if (states.empty())
    XDeleteProperty(dpy_, w, atoms_.netWmState);
  else
    XChangeProperty(dpy_, w, atoms_.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
}

void X11Backend::changeNetState(::Window w, OwnWindow& ow, Atom state, bool on) {
  // A window manager owns the state of a mapped window it manages; before mapping it reads ours.
  if (ow.mapped && !ow.unmanaged() && wmRunning())
    sendRootMessage(w, atoms_.netWmState, on ? 1 : 0, static_cast<long>(state), 0, 1);
  else
    writeNetState(w, ow);
}

void X11Backend::writeDecorations(::Window w, uint32_t style) {
  if ((style & WS_CAPTION) == WS_CAPTION) {
    XDeleteProperty(dpy_, w, atoms_.motifWmHints);
    return;
  }
  // flags: decorations given; decorations: none.
  long hints[5] = {2, 0, 0, 0, 0};
  XChangeProperty(dpy_, w, atoms_.motifWmHints, atoms_.motifWmHints, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(hints), 5);
}

void X11Backend::writeNormalHints(::Window w, const Rect& client) {
  XSizeHints* h = XAllocSizeHints();
  if (!h) return;
  const Rect r = xRect(client);
  h->flags = USPosition | PPosition | USSize | PSize | PWinGravity;
  h->x = r.left;
  h->y = r.top;
  h->width = r.width();
  h->height = r.height();
  // The client area stays where the window core put it; the frame goes around it.
  h->win_gravity = StaticGravity;
  if (const OwnWindow* ow = own(w); ow && !(ow->style & WS_THICKFRAME)) {
    h->flags |= PMinSize | PMaxSize;
    h->min_width = h->max_width = r.width();
    h->min_height = h->max_height = r.height();
  }
  XSetWMNormalHints(dpy_, w, h);
  XFree(h);
}

// ---- Our windows --------------------------------------------------------------------------

uint64_t X11Backend::createNative(Hwnd hwnd, const NativeCreate& c) {
  if (dead()) return 0;
  const ::Window parent = c.parentNative ? static_cast<::Window>(c.parentNative) : root_;
  const Rect r = xRect(c.client);
  XSetWindowAttributes a{};
  a.background_pixel = BlackPixel(dpy_, screen_);
  a.border_pixel = 0;
  a.event_mask = kEventMask;
  ErrorTrap trap(dpy_);
  // A child drawing on its parent's pixels must not cover them: it only takes input.
  const bool inputOnly = (c.exStyle & WS_EX_DRAWONPARENT) && parent != root_;
  const ::Window w =
      inputOnly
          ? XCreateWindow(dpy_, parent, r.left, r.top, static_cast<unsigned>(r.width()),
                          static_cast<unsigned>(r.height()), 0, 0, InputOnly, CopyFromParent, CWEventMask, &a)
          : XCreateWindow(dpy_, parent, r.left, r.top, static_cast<unsigned>(r.width()),
                          static_cast<unsigned>(r.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWBackPixel | CWBorderPixel | CWEventMask, &a);
  if (trap.failed() || !w || dead()) return 0;  // the parent is gone or cannot hold a window

  OwnWindow& ow = own_[w];
  ow.hwnd = hwnd;
  ow.parent = parent;
  ow.style = c.style;
  ow.exStyle = c.exStyle;
  ow.client = c.client;
  writeIdentity(w, c.className, c.title);
  if (parent == root_) {
    Atom protocols[] = {atoms_.wmDeleteWindow, atoms_.netWmPing};
    XSetWMProtocols(dpy_, w, protocols, 2);
    long pid = static_cast<long>(getpid());
    XChangeProperty(dpy_, w, atoms_.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XWMHints* wm = XAllocWMHints();
    if (wm) {
      wm->flags = InputHint | StateHint;
      wm->input = True;
      wm->initial_state = NormalState;
      XSetWMHints(dpy_, w, wm);
      XFree(wm);
    }
    ow.fullscreen = !(c.style & WS_CHILD) && (c.style & WS_CAPTION) != WS_CAPTION &&
                    c.client == Rect{0, 0, width_, height_};
    writeDecorations(w, c.style);
    writeNormalHints(w, c.client);
    writeNetState(w, ow);
  }
  applyCursor(w);
  XSync(dpy_, False);
  return w;
}

void X11Backend::destroyNative(uint64_t native) {
  OwnWindow* ow = own(native);
  if (!ow) return;
  if (!ow->dead && !dead()) {
    XDestroyWindow(dpy_, static_cast<::Window>(native));
    XSync(dpy_, False);
  }
  own_.erase(static_cast<::Window>(native));
  configured_.erase(static_cast<::Window>(native));
}

void X11Backend::setVisible(uint64_t native, bool visible) {
  OwnWindow* ow = own(native);
  if (!ow || ow->dead || dead() || ow->mapped == visible) return;
  const ::Window w = static_cast<::Window>(native);
  if (visible)
    XMapWindow(dpy_, w);
  else if (isTopLevel(*ow))
    XWithdrawWindow(dpy_, w, screen_);  // tells a window manager as well
  else
    XUnmapWindow(dpy_, w);
  ow->mapped = visible;
  if (visible && desktop_) desktop_->mapped(w);
  XSync(dpy_, False);
}

void X11Backend::setClientRect(uint64_t native, const Rect& client) {
  OwnWindow* ow = own(native);
  if (!ow || ow->dead || dead()) return;
  ow->client = client;
  if (syncing_ == native) return;  // the display already has it
  const ::Window w = static_cast<::Window>(native);
  const Rect r = xRect(client);
  XMoveResizeWindow(dpy_, w, r.left, r.top, static_cast<unsigned>(r.width()),
                    static_cast<unsigned>(r.height()));
  if (isTopLevel(*ow)) {
    writeNormalHints(w, client);
    const bool fullscreen = (ow->style & WS_CAPTION) != WS_CAPTION && client == Rect{0, 0, width_, height_};
    if (fullscreen != ow->fullscreen) {
      ow->fullscreen = fullscreen;
      if (ow->layer == DesktopLayer::Normal) changeNetState(w, *ow, atoms_.netFullscreen, fullscreen);
    }
  }
  XSync(dpy_, False);
}

void X11Backend::setTitle(uint64_t native, std::string_view title) {
  OwnWindow* ow = own(native);
  if (!ow || ow->dead || dead()) return;
  writeIdentity(static_cast<::Window>(native), "", title);
  XSync(dpy_, False);
}

void X11Backend::setStyle(uint64_t native, uint32_t style, uint32_t exStyle) {
  OwnWindow* ow = own(native);
  if (!ow || ow->dead || dead()) return;
  ow->style = style;
  ow->exStyle = exStyle;
  if (isTopLevel(*ow)) writeDecorations(static_cast<::Window>(native), style);
  XSync(dpy_, False);
}

void X11Backend::setParentNative(uint64_t native, uint64_t parentNative, const Rect& client) {
  OwnWindow* ow = own(native);
  if (!ow || ow->dead || dead()) return;
  const ::Window w = static_cast<::Window>(native);
  const ::Window parent = parentNative ? static_cast<::Window>(parentNative) : root_;
  const bool wasMapped = ow->mapped;
  // A window manager takes on a top-level window only when it is mapped as one.
  if (wasMapped) setVisible(native, false);
  ErrorTrap trap(dpy_);
  const Rect r = xRect(client);
  XReparentWindow(dpy_, w, parent, r.left, r.top);
  XResizeWindow(dpy_, w, static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()));
  if (!trap.failed()) {
    ow->parent = parent;
    ow->client = client;
  }
  if (isTopLevel(*ow)) {
    writeDecorations(w, ow->style);
    writeNormalHints(w, ow->client);
    writeNetState(w, *ow);
  }
  if (wasMapped) setVisible(native, true);
  XSync(dpy_, False);
}

void X11Backend::setTopmost(uint64_t native, bool topmost) {
  OwnWindow* ow = own(native);
  if (!ow || ow->dead || dead()) return;
  const ::Window w = static_cast<::Window>(native);
  ow->topmost = topmost;
  if (isTopLevel(*ow)) changeNetState(w, *ow, atoms_.netAbove, topmost || fullscreenNow(*ow));
  if (topmost) XRaiseWindow(dpy_, w);
  XSync(dpy_, False);
}

void X11Backend::restack(uint64_t native, uint64_t sibling, bool bottom) {
  OwnWindow* ow = own(native);
  if (!ow || ow->dead || dead()) return;
  const ::Window w = static_cast<::Window>(native);
  ErrorTrap trap(dpy_);
  if (!sibling) {
    if (bottom)
      XLowerWindow(dpy_, w);
    else
      XRaiseWindow(dpy_, w);
  } else {
    XWindowChanges ch{};
    ch.sibling = static_cast<::Window>(sibling);
    ch.stack_mode = Below;
    if (isTopLevel(*ow)) {
      // Frames of a window manager stand between; it restacks for us then.
      XReconfigureWMWindow(dpy_, w, screen_, CWSibling | CWStackMode, &ch);
    } else {
      XConfigureWindow(dpy_, w, CWSibling | CWStackMode, &ch);
    }
  }
  trap.failed();  // a sibling that vanished leaves the order as it was
}

DesktopBackend* X11Backend::desktop() {
  if (!desktop_) desktop_ = std::make_unique<X11Desktop>(*this);
  return desktop_.get();
}

// ---- Cursor -------------------------------------------------------------------------------

void X11Backend::applyCursor(::Window w) {
  const bool none = cursorHidden_ || shapeName_.empty();
  XDefineCursor(dpy_, w, none ? blank_ : shape_);
}

void X11Backend::showCursor(bool visible) {
  if (dead()) return;
  cursorHidden_ = !visible;
  for (auto& [w, ow] : own_)
    if (!ow.dead) applyCursor(w);
  XSync(dpy_, False);
}

void X11Backend::setCursorShape(std::string_view name) {
  if (dead()) return;
  shapeName_ = std::string(name);
  if (!name.empty()) {
    if (shape_) XFreeCursor(dpy_, shape_);
    shape_ = XCreateFontCursor(dpy_, cursorGlyph(name));
  }
  for (auto& [w, ow] : own_)
    if (!ow.dead) applyCursor(w);
  XSync(dpy_, False);
}

void X11Backend::setCursorPos(Point pt) {
  if (dead()) return;
  XWarpPointer(dpy_, None, root_, 0, 0, 0, 0, pt.x, pt.y);
  XSync(dpy_, False);
}

Point X11Backend::cursorPos() {
  if (inEvent_) return eventCursor_;  // the position the event was made at
  if (dead()) return eventCursor_;
  ::Window rootReturn, child;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (XQueryPointer(dpy_, root_, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask))
    eventCursor_ = Point{rx, ry};
  return eventCursor_;
}

void X11Backend::clipCursor(const Rect* rect) {
  if (dead()) return;
  if (!rect) {
    if (confine_) {
      XUngrabPointer(dpy_, CurrentTime);
      XUnmapWindow(dpy_, confine_);
    }
    XSync(dpy_, False);
    return;
  }
  const Rect r = xRect(*rect);
  // X confines the pointer to a window only: an invisible one of the rectangle, at the bottom.
  if (!confine_) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    confine_ = XCreateWindow(dpy_, root_, r.left, r.top, static_cast<unsigned>(r.width()),
                             static_cast<unsigned>(r.height()), 0, 0, InputOnly, CopyFromParent,
                             CWOverrideRedirect, &a);
  } else {
    XMoveResizeWindow(dpy_, confine_, r.left, r.top, static_cast<unsigned>(r.width()),
                      static_cast<unsigned>(r.height()));
  }
  XMapWindow(dpy_, confine_);
  XLowerWindow(dpy_, confine_);
  XSync(dpy_, False);
  XGrabPointer(dpy_, confine_, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
               GrabModeAsync, confine_, None, CurrentTime);
  XSync(dpy_, False);
}

// ---- Hot keys -----------------------------------------------------------------------------

bool X11Backend::grabHotKey(uint32_t modifiers, uint32_t vk, bool grab) {
  if (dead()) return false;
  const KeySym sym = keysymFromVk(vk);
  const int keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy_, sym);
  if (!keycode) return false;
  const unsigned state = stateFromMod(modifiers);
  // Caps Lock and Num Lock must not keep the combination from working.
  static constexpr unsigned kLocks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
  if (!grab) {
    for (unsigned lock : kLocks) XUngrabKey(dpy_, keycode, state | lock, root_);
    std::erase_if(grabs_, [&](const Grab& g) {
      return g.keycode == keycode && (g.state & ~(LockMask | Mod2Mask)) == state;
    });
    XSync(dpy_, False);
    return true;
  }
  ErrorTrap trap(dpy_);
  for (unsigned lock : kLocks)
    XGrabKey(dpy_, keycode, state | lock, root_, False, GrabModeAsync, GrabModeAsync);
  if (trap.failed()) {  // another program holds it
    for (unsigned lock : kLocks) XUngrabKey(dpy_, keycode, state | lock, root_);
    XSync(dpy_, False);
    return false;
  }
  for (unsigned lock : kLocks) grabs_.push_back(Grab{keycode, state | lock});
  return true;
}

// ---- Events -------------------------------------------------------------------------------

bool X11Backend::pumpEvents(uint32_t timeoutMs) {
  const int wait = timeoutMs == kWaitForever ? -1 : static_cast<int>(std::min<uint32_t>(timeoutMs, INT_MAX));
  if (dead()) {
    // Only another thread can bring anything now; waiting keeps a message loop from spinning.
    pollfd wakeOnly[2] = {{wakeFd_, POLLIN, 0}, {os::closeSignalFd(), POLLIN, 0}};
    if (timeoutMs > 0 && wakeFd_ >= 0 && os::pendingCloseSignals() == 0)
      poll(wakeOnly, os::closeSignalFd() >= 0 ? 2 : 1, wait);
    uint64_t count = 0;
    while (wakeFd_ >= 0 && read(wakeFd_, &count, sizeof count) > 0) {
    }
    return false;
  }
  if (XPending(dpy_) == 0 && timeoutMs > 0 && !dead() && os::pendingCloseSignals() == 0) {
    // A session-end signal wakes the wait through its pipe.
    pollfd fds[3 + x11::kEventSourceFds] = {
        {ConnectionNumber(dpy_), POLLIN, 0}, {wakeFd_, POLLIN, 0}, {os::closeSignalFd(), POLLIN, 0}};
    int count = os::closeSignalFd() >= 0 ? 3 : 2;
    int limit = wait;
    if (x11::gEventSource.prepare)
      count += x11::gEventSource.prepare(fds + count, x11::kEventSourceFds, &limit);
    poll(fds, static_cast<nfds_t>(count), limit);
  }
  uint64_t count = 0;
  while (wakeFd_ >= 0 && read(wakeFd_, &count, sizeof count) > 0) {
  }
  bool any = false;
  while (!dead() && XPending(dpy_) > 0) {
    XEvent ev;
    XNextEvent(dpy_, &ev);
    handle(ev);
    any = true;
  }
  // Without the display, GTK's side has nothing to do either (its connection went the same way).
  if (!dead()) {
    finishBatch();
    if (x11::gEventSource.dispatch) x11::gEventSource.dispatch();
  }
  return any;
}

void X11Backend::wake() {
  const uint64_t one = 1;
  if (wakeFd_ >= 0) [[maybe_unused]]
    auto n = write(wakeFd_, &one, sizeof one);
}

void X11Backend::handleKey(XKeyEvent& ev) {
  eventCursor_ = Point{ev.x_root, ev.y_root};
  if (ev.window == root_) {  // one of our hot-key grabs
    if (ev.type == KeyPress)
      inputHotKey(modFromState(ev.state),
                  vkFromKeysym(XkbKeycodeToKeysym(dpy_, static_cast<KeyCode>(ev.keycode), 0, 0)));
    return;
  }
  KeySym sym = XLookupKeysym(&ev, 0);
  if (sym == NoSymbol) sym = XkbKeycodeToKeysym(dpy_, static_cast<KeyCode>(ev.keycode), 0, 0);
  inputKey(ownWindowFromNative(ev.window), vkFromKeysym(sym), ev.type == KeyPress, (ev.keycode - 8) & 0xFF);
}

void X11Backend::handle(XEvent& ev) {
  inEvent_ = true;
  if (desktop_) desktop_->event(ev);
  switch (ev.type) {
    case KeyPress:
    case KeyRelease:
      handleKey(ev.xkey);
      break;
    case ButtonPress:
    case ButtonRelease: {
      eventCursor_ = Point{ev.xbutton.x_root, ev.xbutton.y_root};
      const unsigned b = ev.xbutton.button;
      const int button = b == Button1 ? 0 : b == Button3 ? 1 : b == Button2 ? 2 : -1;
      if (Hwnd t = ownWindowFromNative(ev.xbutton.window); t && button >= 0)
        inputMouseButton(t, button, ev.type == ButtonPress, eventCursor_);
      break;
    }
    case MotionNotify: {
      // Only the latest position of a run of moves counts, as the messages would coalesce.
      XEvent next;
      while (XCheckTypedWindowEvent(dpy_, ev.xmotion.window, MotionNotify, &next)) ev = next;
      eventCursor_ = Point{ev.xmotion.x_root, ev.xmotion.y_root};
      if (Hwnd t = ownWindowFromNative(ev.xmotion.window)) inputMouseMove(t, eventCursor_);
      break;
    }
    case EnterNotify:
      // A window appearing under the cursor hears of it as a move.
      eventCursor_ = Point{ev.xcrossing.x_root, ev.xcrossing.y_root};
      if (ev.xcrossing.mode == NotifyNormal)
        if (Hwnd t = ownWindowFromNative(ev.xcrossing.window)) inputMouseMove(t, eventCursor_);
      break;
    case FocusIn:
      if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab || ev.xfocus.detail == NotifyPointer)
        break;
      if (Hwnd t = ownWindowFromNative(ev.xfocus.window)) {
        focusLeft_ = false;
        inputActivateApp(true, t);
      }
      break;
    case FocusOut:
      if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab || ev.xfocus.detail == NotifyPointer)
        break;
      if (ownWindowFromNative(ev.xfocus.window)) focusLeft_ = true;
      break;
    case Expose:
      if (ev.xexpose.count == 0)
        if (Hwnd t = ownWindowFromNative(ev.xexpose.window)) invalidateRect(t, nullptr, true);
      break;
    case ConfigureNotify:
      if (ev.xconfigure.window == root_) {
        width_ = ev.xconfigure.width;
        height_ = ev.xconfigure.height;
      } else if (own(ev.xconfigure.window)) {
        configured_.insert(ev.xconfigure.window);
      }
      break;
    case DestroyNotify: {
      // Our window went with a parent of another program.
      OwnWindow* ow = own(ev.xdestroywindow.window);
      if (ow && !ow->dead) {
        ow->dead = true;
        if (Hwnd t = ownWindowFromNative(ev.xdestroywindow.window)) destroyWindow(t);
      }
      break;
    }
    case ClientMessage:
      if (ev.xclient.message_type == atoms_.registeredMessage) {
        receiveRegisteredMessage(ev.xclient);
      } else if (ev.xclient.message_type == atoms_.wmProtocols) {
        const Atom protocol = static_cast<Atom>(ev.xclient.data.l[0]);
        if (protocol == atoms_.wmDeleteWindow) {
          if (Hwnd t = ownWindowFromNative(ev.xclient.window)) inputClose(t);
        } else if (protocol == atoms_.netWmPing) {
          XEvent reply = ev;
          reply.xclient.window = root_;
          XSendEvent(dpy_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
        }
      }
      break;
    case MappingNotify:
      XRefreshKeyboardMapping(&ev.xmapping);
      break;
    default:
      break;
  }
  inEvent_ = false;
}

// Another program posted a registered message to one of our windows: the name travels as an
// atom, and only a name this program has registered is delivered, under its own number.
void X11Backend::receiveRegisteredMessage(const XClientMessageEvent& ev) {
  const Hwnd target = ownWindowFromNative(ev.window);
  if (!target || ev.format != 32) return;
  ErrorTrap trap(dpy_);
  char* name = XGetAtomName(dpy_, static_cast<Atom>(ev.data.l[0]));
  const bool bad = trap.failed() || !name;
  const uint32_t message = bad ? 0 : detail::registeredMessageNumber(name);
  if (name) XFree(name);
  if (message)
    postMessage(target, message, static_cast<uint32_t>(ev.data.l[1]), static_cast<int32_t>(ev.data.l[2]));
}

// A window manager or the user moved or sized one of our windows: the core follows.
void X11Backend::syncGeometry(::Window w) {
  OwnWindow* ow = own(w);
  if (!ow || ow->dead) return;
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy_, w, &a)) return;
  Rect now{a.x, a.y, a.x + a.width, a.y + a.height};
  if (isTopLevel(*ow)) {
    int x = 0, y = 0;
    ::Window child;
    if (!XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child)) return;
    now = Rect{x, y, x + a.width, y + a.height};
  }
  if (now == xRect(ow->client)) return;
  const Hwnd hwnd = ow->hwnd;
  const uint32_t style = static_cast<uint32_t>(getWindowLongPtr(hwnd, GWL_STYLE));
  if (style & WS_MINIMIZE) return;
  const uint32_t exStyle = static_cast<uint32_t>(getWindowLongPtr(hwnd, GWL_EXSTYLE));
  const detail::Insets in = detail::insetsFor(style, exStyle);
  syncing_ = w;
  moveWindow(hwnd, now.left - in.left, now.top - in.top, now.width() + in.left + in.right,
             now.height() + in.top + in.bottom, true);
  syncing_ = 0;
}

void X11Backend::finishBatch() {
  std::vector<::Window> moved(configured_.begin(), configured_.end());
  configured_.clear();
  for (::Window w : moved) syncGeometry(w);
  if (desktop_) desktop_->finishBatch();
  if (focusLeft_) {
    focusLeft_ = false;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    if (!ownWindowFromNative(focus) && getActiveWindow()) inputActivateApp(false, 0);
  }
}

}  // namespace x11

// ---- Selection and access -------------------------------------------------------------------

bool displayLost() { return x11::connectionLost() || wayland::connectionLost(); }

bool useX11Backend() {
  // Before the connection exists, so that it never fails under Xlib's own handlers.
  x11::installErrorHandler();
  ::Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  installBackend(std::make_unique<x11::X11Backend>(dpy));
  return true;
}

namespace x11 {

void* display() { return gBackend && !connectionLost() ? gBackend->display() : nullptr; }
uint64_t rootWindow() { return gBackend ? gBackend->rootNative() : 0; }
int screenDepth() { return gBackend ? gBackend->depth() : 0; }

bool trueColorWindow(uint64_t native) {
  if (!gBackend || !native || !gBackend->nativeExists(native)) return false;
  ::Display* dpy = gBackend->display();
  XWindowAttributes a{};
  ErrorTrap trap(dpy);
  const bool ok = XGetWindowAttributes(dpy, ::Window(native), &a) != 0;
  if (trap.failed() || !ok || !a.visual) return false;
  return (a.visual->c_class == TrueColor || a.visual->c_class == DirectColor) && a.depth >= 15 &&
         a.depth <= 32;
}

void setEventSource(const EventSource& source) { gEventSource = source; }
const EventSource& eventSource() { return gEventSource; }

}  // namespace x11

}  // namespace platform::win
