// The monitor and workspace a desktop's picture is read for, from the X display: RandR's
// monitors (their names are the output names desktops key their settings by; "screen" on a
// server without outputs of its own) and the window manager's _NET_CURRENT_DESKTOP. Read over a
// connection of our own, opened and closed per call, so it works before and beside the backend's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/desktop/desktop_session.h"
#include "platform/win/x11_win.h"

namespace platform::desktop {

namespace {

int ignoreXError(::Display*, XErrorEvent*) { return 0; }

// A connection of our own with X errors trapped for its lifetime; null without a display.
class Connection {
 public:
  Connection() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !name[0] || win::x11::connectionLost()) return;
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) return;
    win::x11::guardConnection(dpy_);
    XSync(dpy_, False);
    previous_ = XSetErrorHandler(ignoreXError);
  }
  ~Connection() {
    if (!dpy_) return;
    XSync(dpy_, False);
    XSetErrorHandler(previous_);
    XCloseDisplay(dpy_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ::Display* get() const { return dpy_; }

 private:
  ::Display* dpy_ = nullptr;
  XErrorHandler previous_ = nullptr;
};

// Up to `max` 32-bit items of a window property of type `type`.
std::vector<unsigned long> longs(::Display* dpy, ::Window w, const char* property, Atom type, long max) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, property, False), 0, max, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      actual == type && format == 32 && data) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

// WM_CLIENT_MACHINE says this machine (or nothing): its _NET_WM_PID is one of ours to look at.
bool onThisMachine(::Display* dpy, ::Window w) {
  XTextProperty machine{};
  if (!XGetWMClientMachine(dpy, w, &machine) || !machine.value) return true;
  char host[256] = {};
  const bool same = gethostname(host, sizeof host - 1) == 0 &&
                    std::string(reinterpret_cast<const char*>(machine.value), machine.nitems) == host;
  XFree(machine.value);
  return same;
}

}  // namespace

std::vector<std::string> desktopWindowCommandLines() {
  std::vector<std::string> lines;
  const Connection c;
  ::Display* dpy = c.get();
  if (!dpy) return lines;
  const ::Window root = DefaultRootWindow(dpy);
  std::vector<unsigned long> windows = longs(dpy, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 4096);
  if (windows.empty()) {
    // No manager: the top-level windows themselves.
    ::Window parent = 0, rootReturn = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(dpy, root, &rootReturn, &parent, &children, &n) && children) {
      windows.assign(children, children + n);
      XFree(children);
    }
  }
  const Atom desktop = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
    bool isDesktop = false;
    for (unsigned long t : longs(dpy, *w, "_NET_WM_WINDOW_TYPE", XA_ATOM, 16)) isDesktop |= t == desktop;
    if (!isDesktop || !onThisMachine(dpy, *w)) continue;
    const std::vector<unsigned long> pid = longs(dpy, *w, "_NET_WM_PID", XA_CARDINAL, 1);
    if (pid.size() != 1 || pid[0] == 0 || pid[0] > 0x7FFFFFFF) continue;
    std::ifstream in("/proc/" + std::to_string(pid[0]) + "/cmdline", std::ios::binary);
    std::string line(64 * 1024, '\0');
    in.read(line.data(), std::streamsize(line.size()));
    line.resize(size_t(in.gcount()));
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<MonitorArea> monitorAreas() {
  std::vector<MonitorArea> out;
  const Connection c;
  ::Display* dpy = c.get();
  if (!dpy) return out;
  const ::Window root = DefaultRootWindow(dpy);
  const std::vector<unsigned long> desk = longs(dpy, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL, 1);
  const int workspace = desk.size() == 1 && desk[0] < 1024 ? int(desk[0]) : 0;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(dpy, &eventBase, &errorBase) || !XRRQueryVersion(dpy, &major, &minor) ||
      (major == 1 && minor < 5) || major < 1)
    return out;
  int n = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(dpy, root, True, &n);
  for (int i = 0; i < n && monitors && i < 64; ++i) {
    MonitorArea a;
    a.choice.index = i;
    a.choice.workspace = workspace;
    if (char* atom = XGetAtomName(dpy, monitors[i].name)) {
      a.choice.name = atom;
      XFree(atom);
    }
    a.x = monitors[i].x;
    a.y = monitors[i].y;
    a.width = monitors[i].width;
    a.height = monitors[i].height;
    a.primary = monitors[i].primary;
    out.push_back(std::move(a));
  }
  if (monitors) XRRFreeMonitors(monitors);
  return out;
}

MonitorChoice currentMonitor() {
  const std::vector<MonitorArea> areas = monitorAreas();
  for (const MonitorArea& a : areas)
    if (a.primary) return a.choice;
  if (!areas.empty()) return areas.front().choice;
  // No RandR answer: the workspace alone.
  MonitorChoice m;
  const Connection c;
  if (::Display* dpy = c.get()) {
    const std::vector<unsigned long> desk =
        longs(dpy, DefaultRootWindow(dpy), "_NET_CURRENT_DESKTOP", XA_CARDINAL, 1);
    if (desk.size() == 1 && desk[0] < 1024) m.workspace = int(desk[0]);
  }
  return m;
}

}  // namespace platform::desktop
