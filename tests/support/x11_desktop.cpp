/*
 * Runs helper programs as child processes and talks Xlib to the current display, so that tests can
 * set up a desktop and then inspect it. The two manager classes start a process, then poll over a
 * short-lived connection until the display itself shows that the program has taken over.
 * OtherProgram keeps one connection and a list of its windows; painting, click counting and event
 * handling all look windows up in that list. The free functions at the end query the server
 * through whatever connection the caller passes. Most waiting goes through waitUntil, because the
 * window manager and the server act asynchronously.
 */
#include "x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace {

Atom atom(::Display* dpy, const char* name) { return XInternAtom(dpy, name, False); }

// True when the root's check property names a window; a missing property leaves check at 0.
bool wmRunning(::Display* dpy) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  ::Window check = 0;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), atom(dpy, "_NET_SUPPORTING_WM_CHECK"), 0, 1, False,
                         XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
      data) {
    // Xlib returns format-32 data as an array of C longs, also where a long has 64 bits, so the
    // cast to Window (an unsigned long) reads whole elements.
    if (n == 1) check = *reinterpret_cast<::Window*>(data);
    XFree(data);
  }
  return check != 0;
}

// Returns up to 64 atoms, since the length is counted in 32-bit units; a missing property gives an
// empty list.
std::vector<Atom> atomsOf(::Display* dpy, ::Window w, Atom property) {
  std::vector<Atom> out;
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, property, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) ==
          Success &&
      data) {
    out.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + n);
    XFree(data);
  }
  return out;
}

}  // namespace

bool sleepFor(std::chrono::milliseconds ms) {
  std::this_thread::sleep_for(ms);
  return true;
}

// ---- Processes ------------------------------------------------------------------------------

DesktopProcess::~DesktopProcess() { stop(); }

bool DesktopProcess::start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  // Ends an earlier child first, since pid_ can hold just one and the old process would otherwise
  // be neither stopped nor reaped.
  stop();
  const int pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // putenv keeps the pointer instead of copying the text. That holds here because the strings
    // live in the child's copy of memory until exec replaces it.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execvp(argv[0], argv.data());
    // Reached only when exec failed. _exit skips the exit handlers and stdio buffers inherited
    // from the test. The parent's start() returns true regardless, as it reports only that the
    // fork worked.
    _exit(127);
  }
  pid_ = pid;
  return true;
}

void DesktopProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // With WNOHANG, waitpid gives 0 while the child still runs and its pid once it has ended, which
  // also reaps it. After 5 s SIGKILL follows, which a process cannot catch, so the blocking wait
  // can be used there.
  while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      break;
    }
    sleepFor(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}

WindowManager::WindowManager() {
  // A configuration directory of its own: the user's settings stay out of the test.
  if (!process_.start({"openbox", "--sm-disable"}, {"XDG_CONFIG_HOME=" + configHome_.path()})) return;
  ::Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return;
  ok_ = waitUntil([&] { return wmRunning(dpy); }, std::chrono::milliseconds(10000));
  // The check window comes before openbox takes on new windows: wait until it manages one.
  ::Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
  // The && skips this second wait when the first one failed, while the probe is still destroyed
  // below.
  ok_ = ok_ && waitUntil(
                   [&] {
                     const std::vector<Window> list = clientStacking(dpy);
                     if (std::find(list.begin(), list.end(), probe) != list.end()) return true;
                     // Mapping a window that is already mapped does nothing, so each round unmaps
                     // it first. This produces a fresh map request that the manager can pick up
                     // once it is listening.
                     XUnmapWindow(dpy, probe);
                     XMapWindow(dpy, probe);
                     XSync(dpy, False);
                     sleepFor(std::chrono::milliseconds(50));
                     return false;
                   },
                   std::chrono::milliseconds(10000));
  XDestroyWindow(dpy, probe);
  XSync(dpy, False);
  // Lets the probe leave the client list, so that a test does not find it there; the outcome does
  // not change ok_.
  waitUntil([&] { return clientStacking(dpy).empty(); }, std::chrono::milliseconds(2000));
  XCloseDisplay(dpy);
}

Compositor::Compositor() {
  if (!process_.start({"xcompmgr"})) return;
  ::Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return;
  const Atom cm = atom(dpy, "_NET_WM_CM_S0");
  ok_ = waitUntil([&] { return XGetSelectionOwner(dpy, cm) != None; }, std::chrono::milliseconds(10000));
  XCloseDisplay(dpy);
}

// ---- Another program's windows --------------------------------------------------------------

OtherProgram::OtherProgram() : dpy_(XOpenDisplay(nullptr)) {}

// Closing the connection also makes the server destroy the windows created on it, so they need no
// separate cleanup.
OtherProgram::~OtherProgram() {
  if (dpy_) XCloseDisplay(dpy_);
}

// Creates the window, sets its type, class and size hints before mapping so that a manager sees
// them when it takes the window on, then waits and paints. If no 32-bit TrueColor visual exists,
// an argb request falls back to the default visual and an opaque fill.
Window OtherProgram::makeWindow(const std::string& type, int x, int y, int w, int h, unsigned long rgb,
                                bool argb) {
  const int screen = DefaultScreen(dpy_);
  const ::Window root = RootWindow(dpy_, screen);
  XVisualInfo vi{};
  Visual* visual = DefaultVisual(dpy_, screen);
  int depth = DefaultDepth(dpy_, screen);
  Colormap cmap = CopyFromParent;
  if (argb && XMatchVisualInfo(dpy_, screen, 32, TrueColor, &vi)) {
    visual = vi.visual;
    depth = 32;
    cmap = XCreateColormap(dpy_, root, visual, AllocNone);
  }
  XSetWindowAttributes a{};
  a.background_pixmap = None;
  // A window whose depth differs from its parent's needs its own border pixel and colormap; with
  // the inherited ones the server answers BadMatch.
  a.border_pixel = 0;
  a.colormap = cmap;
  a.event_mask = ExposureMask | ButtonPressMask | StructureNotifyMask;
  unsigned long mask = CWBackPixmap | CWBorderPixel | CWEventMask;
  if (cmap != CopyFromParent) mask |= CWColormap;
  const ::Window win = XCreateWindow(dpy_, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                     depth, InputOutput, visual, mask, &a);
  const std::string typeName = "_NET_WM_WINDOW_TYPE_" + type;
  Atom t = atom(dpy_, typeName.c_str());
  XChangeProperty(dpy_, win, atom(dpy_, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&t), 1);
  XClassHint hint{const_cast<char*>("standin"), const_cast<char*>("StandIn")};
  XSetClassHint(dpy_, win, &hint);
  XSizeHints* size = XAllocSizeHints();
  // Marks position and size as chosen by the user, which asks a window manager to keep them rather
  // than place the window itself.
  size->flags = USPosition | USSize;
  size->x = x;
  size->y = y;
  size->width = w;
  size->height = h;
  XSetWMNormalHints(dpy_, win, size);
  XFree(size);
  XMapWindow(dpy_, win);
  XSync(dpy_, False);
  // Recorded before the paint below, because paint() draws only windows found in this list.
  windows_.push_back(Made{win, rgb, argb && depth == 32, w, h, 0});
  // Without a window manager no client list is kept, so being viewable has to be enough.
  const bool managedWanted = wmRunning(dpy_);
  waitUntil([&] {
    XWindowAttributes wa;
    if (!XGetWindowAttributes(dpy_, win, &wa) || wa.map_state != IsViewable) return false;
    if (!managedWanted) return true;
    const std::vector<Window> list = clientStacking(dpy_);
    return std::find(list.begin(), list.end(), win) != list.end();
  });
  paint(win);
  return win;
}

// Draws from the recorded size and colour. For a 100 x 100 argb window the opaque square starts at
// 50 - 20 = 30 and covers pixels 30 to 69 both ways. A window not in the list is left alone.
void OtherProgram::paint(Window w) {
  for (const Made& m : windows_) {
    if (m.w != w) continue;
    GC gc = XCreateGC(dpy_, w, 0, nullptr);
    // Opaque pixels carry alpha 0xFF in a 32-bit visual.
    const unsigned long solid = m.rgb | (m.argb ? 0xFF000000ul : 0);
    if (m.argb) {
      XSetForeground(dpy_, gc, 0);  // fully transparent
      XFillRectangle(dpy_, w, gc, 0, 0, static_cast<unsigned>(m.width), static_cast<unsigned>(m.height));
      XSetForeground(dpy_, gc, solid);
      XFillRectangle(dpy_, w, gc, m.width / 2 - 20, m.height / 2 - 20, 40, 40);
    } else {
      XSetForeground(dpy_, gc, solid);
      XFillRectangle(dpy_, w, gc, 0, 0, static_cast<unsigned>(m.width), static_cast<unsigned>(m.height));
    }
    XFreeGC(dpy_, gc);
  }
  XSync(dpy_, False);
}

void OtherProgram::pump() {
  while (XPending(dpy_) > 0) {
    XEvent ev;
    XNextEvent(dpy_, &ev);
    // One exposure may arrive as several events counting down to 0; repainting on the last one
    // draws the whole window once.
    if (ev.type == Expose && ev.xexpose.count == 0) paint(ev.xexpose.window);
    if (ev.type == ButtonPress)
      for (Made& m : windows_)
        if (m.w == ev.xbutton.window) ++m.clicks;
  }
}

int OtherProgram::takeClicks(Window w) {
  // The round trip brings in events the server has already generated, so clicks made before this
  // call are counted by pump(). Reading then resets the counter; an unknown window gives 0.
  XSync(dpy_, False);
  pump();
  for (Made& m : windows_)
    if (m.w == w) {
      const int n = m.clicks;
      m.clicks = 0;
      return n;
    }
  return 0;
}

void OtherProgram::setState(Window w, const std::string& state, bool on) {
  const std::string name = "_NET_WM_STATE_" + state;
  const Atom netState = atom(dpy_, "_NET_WM_STATE");
  std::vector<Atom> wanted;
  // Maximising is two separate states, vertical and horizontal, which are changed together here;
  // another name, such as "FULLSCREEN", maps to one atom.
  if (state == "MAXIMIZED") {
    wanted = {atom(dpy_, "_NET_WM_STATE_MAXIMIZED_VERT"), atom(dpy_, "_NET_WM_STATE_MAXIMIZED_HORZ")};
  } else {
    wanted = {atom(dpy_, name.c_str())};
  }
  const ::Window root = DefaultRootWindow(dpy_);
  if (wmRunning(dpy_)) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = netState;
    e.xclient.format = 32;
    // 1 adds the state and 0 removes it; the second atom slot stays 0 when there is just one.
    e.xclient.data.l[0] = on ? 1 : 0;
    e.xclient.data.l[1] = static_cast<long>(wanted[0]);
    e.xclient.data.l[2] = wanted.size() > 1 ? static_cast<long>(wanted[1]) : 0;
    e.xclient.data.l[3] = 1;
    // Sent to the root with the substructure masks, since that is where a window manager listens
    // for such requests.
    XSendEvent(dpy_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    std::vector<Atom> now = atomsOf(dpy_, w, netState);
    for (Atom a : wanted) {
      // Erasing before adding keeps an atom from appearing twice when the state was already set;
      // other states in the list are preserved.
      std::erase(now, a);
      if (on) now.push_back(a);
    }
    XChangeProperty(dpy_, w, netState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(now.data()), static_cast<int>(now.size()));
  }
  XSync(dpy_, False);
  waitUntil([&] {
    const std::vector<Atom> now = atomsOf(dpy_, w, netState);
    // Comparing presence with `on` serves both directions: when switching on, each wanted atom
    // must be there; when switching off, none may remain.
    for (Atom a : wanted)
      if ((std::find(now.begin(), now.end(), a) != now.end()) != on) return false;
    return true;
  });
  pump();
}

void OtherProgram::raise(Window w) {
  XRaiseWindow(dpy_, w);
  XSync(dpy_, False);
}

void OtherProgram::destroy(Window w) {
  XDestroyWindow(dpy_, w);
  XSync(dpy_, False);
  // With the record gone, an Expose still queued for this window finds no match in paint() and
  // draws nothing.
  std::erase_if(windows_, [&](const Made& m) { return m.w == w; });
}

// ---- Reading back ---------------------------------------------------------------------------

std::vector<Window> clientStacking(::Display* dpy) {
  std::vector<Window> out;
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), atom(dpy, "_NET_CLIENT_LIST_STACKING"), 0, 4096, False,
                         XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
      data) {
    out.assign(reinterpret_cast<Window*>(data), reinterpret_cast<Window*>(data) + n);
    XFree(data);
  }
  return out;
}

std::vector<Window> rootChildren(::Display* dpy) {
  ::Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  std::vector<Window> out;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &rootReturn, &parent, &children, &n) && children) {
    out.assign(children, children + n);
    XFree(children);
  }
  return out;
}

// Walks the root's children in stacking order, drops unmapped and InputOnly ones, and replaces
// each remaining frame with the client found inside it.
std::vector<Window> visibleStacking(::Display* dpy) {
  const Atom wmState = atom(dpy, "WM_STATE");
  auto hasState = [&](Window w) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // Asking for a missing property still succeeds but reports type None, so both checks are
    // needed.
    const bool has = XGetWindowProperty(dpy, w, wmState, 0, 1, False, AnyPropertyType, &type, &format, &n,
                                        &after, &data) == Success &&
                     type != None;
    if (data) XFree(data);
    return has;
  };
  // The client is the frame itself or one of its children (or theirs: a manager's frame may
  // wrap the client in a window of its own).
  auto clientIn = [&](Window frame) {
    if (hasState(frame)) return frame;
    std::vector<Window> level = {frame};
    // Searches level by level, children first and then grandchildren, and stops at the first
    // window with WM_STATE.
    for (int depth = 0; depth < 2; ++depth) {
      std::vector<Window> next;
      for (Window p : level) {
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy, p, &root, &parent, &kids, &count)) continue;
        for (unsigned i = 0; i < count; ++i) next.push_back(kids[i]);
        if (kids) XFree(kids);
      }
      for (Window c : next)
        if (hasState(c)) return c;
      level.swap(next);
    }
    // No client inside, as with a window that no manager handles: the root's child stands for
    // itself.
    return frame;
  };
  std::vector<Window> out;
  for (Window c : rootChildren(dpy)) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, c, &a) || a.map_state != IsViewable || a.c_class == InputOnly) continue;
    out.push_back(clientIn(c));
  }
  return out;
}

void askToClose(::Display* dpy, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = atom(dpy, "WM_PROTOCOLS");
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(atom(dpy, "WM_DELETE_WINDOW"));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(dpy, w, False, NoEventMask, &e);
  XSync(dpy, False);
}

// Climbs until the parent is the root. For a client inside a frame, the first pass moves w to the
// frame and the second returns it. The root itself has no parent and is returned as is; the climb
// ends after 16 steps at the latest.
Window topLevelOf(::Display* dpy, Window w) {
  for (int guard = 0; guard < 16; ++guard) {
    ::Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &rootReturn, &parent, &children, &n)) return w;
    if (children) XFree(children);
    if (!parent || parent == rootReturn) return w;
    w = parent;
  }
  return w;
}

unsigned long screenPixel(::Display* dpy, int x, int y) {
  XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return 0;
  // Drops the bits above the 24 colour bits. A failed image read returns 0, the same value as a
  // black pixel.
  const unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
  XDestroyImage(img);
  return p;
}
