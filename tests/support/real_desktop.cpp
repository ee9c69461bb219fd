/*
 * Brings up a desktop session on the X display as child processes, and offers helpers that look at
 * its windows and pixels. The constructor works in a fixed order: home and environment, session
 * bus, X connection, picture settings, window manager, then the file manager or feh's picture, and
 * last the panel. The first step that fails stores its reason through fail() and leaves ok_ false.
 * The start steps wait for an outward sign, such as a selection owner or a shown window, because a
 * started process is not yet a ready one. The restart methods go through the same start steps with
 * the stored kind_ and env_.
 */
#include "real_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "run_program.h"

namespace {

using namespace std::chrono_literals;

Atom atom(::Display* dpy, const char* name) { return XInternAtom(dpy, name, False); }

// Xlib returns format-32 items as an array of C long, 8 bytes each on 64-bit Linux, so the data
// can be read as Window directly. A property that is absent or not of type WINDOW gives an empty
// list.
std::vector<Window> windowsOf(::Display* dpy, Window w, const char* property) {
  std::vector<Window> out;
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, atom(dpy, property), 0, 4096, False, XA_WINDOW, &type, &format, &n, &after,
                         &data) == Success &&
      data) {
    if (format == 32) out.assign(reinterpret_cast<Window*>(data), reinterpret_cast<Window*>(data) + n);
    XFree(data);
  }
  return out;
}

// A window may carry several types in order of preference; a match at any place among the first 16
// counts.
bool hasType(::Display* dpy, Window w, const char* type) {
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  bool has = false;
  if (XGetWindowProperty(dpy, w, atom(dpy, "_NET_WM_WINDOW_TYPE"), 0, 16, False, XA_ATOM, &actual, &format,
                         &n, &after, &data) == Success &&
      data) {
    for (unsigned long i = 0; i < n; ++i) has = has || reinterpret_cast<Atom*>(data)[i] == atom(dpy, type);
    XFree(data);
  }
  return has;
}

// The property on the root names a window the manager owns. The property alone is not enough: that
// window must also answer an attribute query.
bool managerRuns(::Display* dpy) {
  const std::vector<Window> check = windowsOf(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK");
  XWindowAttributes a;
  return !check.empty() && check[0] && XGetWindowAttributes(dpy, check[0], &a);
}

}  // namespace

RealDesktop::RealDesktop(DesktopKind kind, const std::string& picture) : kind_(kind) {
  namespace fs = std::filesystem;
  const std::string home = home_.path();
  for (const char* d : {"Desktop", ".config", ".local/share", ".cache", "run"})
    fs::create_directories(home + "/" + d);
  // The XDG base directory specification wants the runtime directory open to its owner only.
  chmod((home + "/run").c_str(), 0700);
  home_.write("Desktop/notes.txt", "a file on the desktop\n");
  home_.write("Desktop/list.txt", "another one\n");
  // The socket lies inside this session's own home, so two sessions never share a bus address.
  const std::string bus = home + "/bus";
  env_ = {"HOME=" + home,
          "XDG_CONFIG_HOME=" + home + "/.config",
          "XDG_DATA_HOME=" + home + "/.local/share",
          "XDG_CACHE_HOME=" + home + "/.cache",
          "XDG_RUNTIME_DIR=" + home + "/run",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus,
          "NO_AT_BRIDGE=1"};
  switch (kind) {
    case DesktopKind::Xfce:
    case DesktopKind::XfceComposited:
      env_.push_back("XDG_CURRENT_DESKTOP=XFCE");
      break;
    case DesktopKind::Mate:
    case DesktopKind::MateComposited:
      env_.push_back("XDG_CURRENT_DESKTOP=MATE");
      break;
    case DesktopKind::Lxde:
      env_.push_back("XDG_CURRENT_DESKTOP=LXDE");
      break;
    case DesktopKind::Feh:
      // runProgramFile() removes a variable given with an empty value, so feh does not inherit a
      // desktop name from the environment of the tests.
      env_.push_back("XDG_CURRENT_DESKTOP=");
      break;
  }

  // With --nofork the daemon stays the very process bus_ holds, so stopping bus_ stops it. The
  // socket appearing is the sign that it runs; the settings tools below need it.
  if (!startProcess(bus_, {"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus}) ||
      !waitUntil([&] { return fs::exists(bus); }, 10s)) {
    fail("the session bus did not start");
    return;
  }
  dpy_ = XOpenDisplay(nullptr);
  if (!dpy_) {
    fail("no display");
    return;
  }

  // The picture, through the desktop's own settings, before its programs read them.
  auto run = [&](const std::vector<std::string>& args) {
    // args[0] is the program's full path and the rest its arguments. The failure text also reads
    // args[1], so a call needs at least two entries.
    const ProgramResult r = runProgramFile(args[0], {args.begin() + 1, args.end()}, home, env_, 60);
    return r.exitCode == 0 || fail(args[0] + " " + args[1] + " failed: " + r.err);
  };
  switch (kind) {
    case DesktopKind::Xfce:
    case DesktopKind::XfceComposited: {
      // The path names one monitor and one workspace, so the picture is set there only. The
      // property does not exist in a fresh home, hence -n to create it and -t to give its type.
      const std::string base = "/backdrop/screen0/monitorscreen/workspace0/";
      if (!run({"/usr/bin/xfconf-query", "-c", "xfce4-desktop", "-p", base + "last-image", "-n", "-t",
                "string", "-s", picture}) ||
          !run({"/usr/bin/xfconf-query", "-c", "xfce4-desktop", "-p", base + "image-style", "-n", "-t", "int",
                "-s", "3"}))  // stretched
        return;
      break;
    }
    case DesktopKind::Mate:
    case DesktopKind::MateComposited:
      if (!run({"/usr/bin/gsettings", "set", "org.mate.background", "picture-filename", picture}) ||
          !run({"/usr/bin/gsettings", "set", "org.mate.background", "picture-options", "stretched"}))
        return;
      break;
    case DesktopKind::Lxde:
      fs::create_directories(home + "/.config/pcmanfm/LXDE");
      // The profile directory must match the --profile LXDE that startFileManager() passes, or
      // pcmanfm would read other settings.
      home_.write(".config/pcmanfm/LXDE/desktop-items-0.conf",
                  "[*]\nwallpaper_mode=stretch\nwallpaper_common=1\nwallpaper=" + picture + "\n");
      break;
    case DesktopKind::Feh:
      break;
  }

  // The window manager comes before the file manager because iconWindow() looks in
  // _NET_CLIENT_LIST, a list the window manager keeps.
  if (!startWindowManager(kind == DesktopKind::XfceComposited || kind == DesktopKind::MateComposited)) return;
  if (kind == DesktopKind::Feh) {
    // feh sets the root picture and exits, so run() can wait for its exit code; --no-fehbg keeps
    // it from writing a script into the home.
    if (!run({"/usr/bin/feh", "--bg-fill", "--no-fehbg", picture})) return;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), atom(dpy_, "_XROOTPMAP_ID"), 0, 1, False, XA_PIXMAP,
                       &type, &format, &n, &after, &data);
    if (data) XFree(data);
    // One item was asked for, so n is 1 when the root has the pixmap property and stays 0 when it
    // has none.
    ok_ = (n == 1 || fail("feh set no root picture")) && startPanel();
    return;
  }
  ok_ = startFileManager() && startPanel();
}

// The compositor choice is a parameter, not taken from kind_, so that a restart can change it.
// Lxde and Feh need composited to be false: openbox gets no switch for it, and the wait for a
// compositor would run into its limit.
bool RealDesktop::startWindowManager(bool composited) {
  std::vector<std::string> wm;
  switch (kind_) {
    case DesktopKind::Xfce:
    case DesktopKind::XfceComposited:
      wm = {"xfwm4", composited ? "--compositor=on" : "--compositor=off"};
      break;
    case DesktopKind::Mate:
    case DesktopKind::MateComposited:
      wm = {"marco", composited ? "--composite" : "--no-composite"};
      break;
    default:
      wm = {"openbox", "--sm-disable"};
      break;
  }
  // A compositing manager for screen 0 owns this selection, so having an owner or none tells
  // whether compositing is on, whatever the command line asked for.
  const Atom cm = atom(dpy_, "_NET_WM_CM_S0");
  if (!startProcess(wm_, wm) || !waitUntil([&] { return managerRuns(dpy_); }, 30s))
    return fail(wm[0] + " did not take the screen");
  if (composited && !waitUntil([&] { return XGetSelectionOwner(dpy_, cm) != None; }, 30s))
    return fail(wm[0] + "'s compositor did not start");
  if (!composited && !waitUntil([&] { return XGetSelectionOwner(dpy_, cm) == None; }, 30s))
    return fail(wm[0] + "'s compositor is still on");
  return true;
}

// kind_ stays as constructed, so kind() still names the original kind after the compositor was
// switched here.
bool RealDesktop::restartWindowManager(bool composited) {
  // The old one goes first (it hands every window back to the root), the new one frames them.
  wm_.stop();
  return startWindowManager(composited);
}

const char* RealDesktop::panelName() const {
  switch (kind_) {
    case DesktopKind::Xfce:
    case DesktopKind::XfceComposited:
      return "xfce4-panel";
    case DesktopKind::Mate:
    case DesktopKind::MateComposited:
      return "mate-panel";
    case DesktopKind::Lxde:
      return "lxpanel";
    default:
      return "trayer";
  }
}

// Xfce and MATE run the panel by its bare name; the other two replace args with a full command
// line. In the return, fail() supplies the false after it has stored the reason.
bool RealDesktop::startPanel() {
  std::vector<std::string> args = {panelName()};
  if (kind_ == DesktopKind::Lxde) args = {"lxpanel", "--profile", "default"};
  if (kind_ == DesktopKind::Feh)
    args = {"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32"};
  if (!startProcess(panel_, args)) return fail(args[0] + " did not start");
  // Its notification area is there when it owns the tray selection.
  const Atom tray = atom(dpy_, "_NET_SYSTEM_TRAY_S0");
  return waitUntil([&] { return XGetSelectionOwner(dpy_, tray) != None; }, 60s) ||
         fail(args[0] + " has no notification area");
}

// Stops the programs in the reverse of their start order, the bus last because the others may be
// its clients. home_ is destroyed only after this body, when its users have been stopped. dpy_ is
// null if the constructor ended before connecting.
RealDesktop::~RealDesktop() {
  panel_.stop();
  fileManager_.stop();
  wm_.stop();
  bus_.stop();
  if (dpy_) XCloseDisplay(dpy_);
}

// Keeps the first reason, since later failures tend to follow from it. It returns false so that
// callers can write "return fail(...)" or "condition || fail(...)".
bool RealDesktop::fail(const std::string& why) {
  if (failure_.empty()) failure_ = why;
  return false;
}

bool RealDesktop::startProcess(DesktopProcess& p, const std::vector<std::string>& args) {
  return p.start(args, env_);
}

// Picks the program by kind_, then waits in two steps: for the icon window to show, and for a
// fixed time after that. caja's -n stops it from opening an ordinary file window as well.
bool RealDesktop::startFileManager() {
  std::vector<std::string> args;
  switch (kind_) {
    case DesktopKind::Xfce:
    case DesktopKind::XfceComposited:
      args = {"xfdesktop"};
      break;
    case DesktopKind::Mate:
    case DesktopKind::MateComposited:
      args = {"caja", "--force-desktop", "-n"};
      break;
    default:
      args = {"pcmanfm", "--desktop", "--profile", "LXDE"};
      break;
  }
  if (!startProcess(fileManager_, args)) return fail(args[0] + " did not start");
  // Shown, and painted: its first frames may still be empty.
  if (!waitUntil([&] { return iconWindow(dpy_) != 0; }, 60s))
    return fail(args[0] + "'s desktop never showed");
  // A viewable window says nothing about its contents, so this is a plain pause and not a wait for
  // a condition.
  sleepFor(1500ms);
  return true;
}

Window RealDesktop::iconWindow(::Display* dpy) {
  // Managed (in the window manager's list), of the desktop type, shown.
  const std::vector<Window> list = windowsOf(dpy, DefaultRootWindow(dpy), "_NET_CLIENT_LIST");
  for (Window w : list) {
    XWindowAttributes a;
    // The type is tested first, so attributes are asked for desktop windows only; the first match
    // in the list wins.
    if (hasType(dpy, w, "_NET_WM_WINDOW_TYPE_DESKTOP") && XGetWindowAttributes(dpy, w, &a) &&
        a.map_state == IsViewable)
      return w;
  }
  return 0;
}

bool RealDesktop::restartFileManager() {
  const Window before = iconWindow(dpy_);
  fileManager_.stop();
  // The old window must be gone before the new start, or startFileManager() would find it and
  // report success at once. If no icon window showed before, there is nothing to wait for and
  // !before ends the wait immediately.
  if (!waitUntil([&] { return iconWindow(dpy_) != before || !before; }, 20s))
    return fail("the icon window stayed");
  return startFileManager();
}

// Walks the window tree level by level, down to eight levels below the root, and returns the first
// viewable window that has _XEMBED_INFO and whose _NET_WM_PID equals pid. x and y are left
// untouched when nothing is found.
Window trayIconOf(::Display* dpy, long pid, int* x, int* y) {
  const Atom pidAtom = atom(dpy, "_NET_WM_PID"), xembed = atom(dpy, "_XEMBED_INFO");
  // Tells whether the property holds at least one item, and stores the first if out is given. A
  // null out makes it a pure test for existence, as used for _XEMBED_INFO.
  auto cardinal = [&](Window w, Atom a, long* out) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const bool got = XGetWindowProperty(dpy, w, a, 0, 1, False, AnyPropertyType, &type, &format, &n, &after,
                                        &data) == Success &&
                     data && n >= 1;
    if (got && out) *out = reinterpret_cast<long*>(data)[0];
    if (data) XFree(data);
    return got;
  };
  std::vector<Window> level = {DefaultRootWindow(dpy)};
  for (int depth = 0; depth < 8 && !level.empty(); ++depth) {
    std::vector<Window> next;
    for (Window p : level) {
      Window root = 0, parent = 0, *kids = nullptr;
      unsigned count = 0;
      // A window can vanish between the listing and this query; its branch is then skipped.
      if (!XQueryTree(dpy, p, &root, &parent, &kids, &count)) continue;
      for (unsigned i = 0; i < count; ++i) next.push_back(kids[i]);
      if (kids) XFree(kids);
    }
    for (Window w : next) {
      long owner = 0;
      XWindowAttributes a;
      // At depth 0, next holds the root's direct children. An icon not yet taken in by a tray
      // would be there, so that level is searched for children but never matched.
      if (depth == 0 || !cardinal(w, xembed, nullptr) || !cardinal(w, pidAtom, &owner) || owner != pid ||
          !XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable)
        continue;
      Window child = 0;
      int rx = 0, ry = 0;
      // Turns the middle of the window into root coordinates: a 24 by 24 icon whose corner is at
      // (1000, 4) gives (1012, 16).
      XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), a.width / 2, a.height / 2, &rx, &ry, &child);
      if (x) *x = rx;
      if (y) *y = ry;
      return w;
    }
    level.swap(next);
  }
  return 0;
}

// ---- Pictures -------------------------------------------------------------------------------

void writeSolidBmp(const std::string& path, int w, int h, unsigned long rgb) {
  // BMP rows are padded to a multiple of 4 bytes: w = 5 needs 15 bytes and takes (15 + 3) & ~3 =
  // 16, while w = 4 stays at 12.
  const int row = (w * 3 + 3) & ~3;
  // The buffer starts as zeros, so the row padding and the header fields not set below, such as
  // the compression, are already right.
  std::string b(54 + static_cast<size_t>(row) * h, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  // Pixels start after the 14-byte file header and the 40-byte info header, 54 bytes in all.
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t at = 54 + static_cast<size_t>(y * row + x * 3);
      // BMP stores blue first: 0x336699 becomes the bytes 99 66 33.
      b[at] = static_cast<char>(rgb & 0xFF);
      b[at + 1] = static_cast<char>((rgb >> 8) & 0xFF);
      b[at + 2] = static_cast<char>((rgb >> 16) & 0xFF);
    }
  if (FILE* f = fopen(path.c_str(), "wb")) {
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
  }
}

// Gives an empty vector when the grab fails. Pixel (x, y) is at y * width + x, the layout
// differingShare() and writePpm() expect.
std::vector<unsigned long> screenPixels(::Display* dpy) {
  const Window root = DefaultRootWindow(dpy);
  XWindowAttributes a;
  std::vector<unsigned long> out;
  if (!XGetWindowAttributes(dpy, root, &a)) return out;
  XImage* img = XGetImage(dpy, root, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                          AllPlanes, ZPixmap);
  if (!img) return out;
  out.reserve(static_cast<size_t>(a.width) * a.height);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) out.push_back(XGetPixel(img, x, y) & 0xFFFFFF);
  XDestroyImage(img);
  return out;
}

// The rectangle leaves out x1 and y1 and must lie inside the picture, as indexes are not checked.
// Empty input or unequal sizes give 0, the same as equal pictures, so a caller should check its
// grabs first.
double differingShare(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b, int width,
                      int x0, int y0, int x1, int y1) {
  if (a.size() != b.size() || a.empty()) return 0;
  long differ = 0, all = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const unsigned long p = a[static_cast<size_t>(y) * width + x],
                          q = b[static_cast<size_t>(y) * width + x];
      // A pixel counts once, however many channels differ. The limit itself still passes: 100
      // against 124 is equal, 100 against 125 differs.
      bool d = false;
      for (int s = 0; s < 24; s += 8)
        d = d || std::abs(static_cast<int>((p >> s) & 0xFF) - static_cast<int>((q >> s) & 0xFF)) > 24;
      differ += d;
      ++all;
    }
  return all ? static_cast<double>(differ) / static_cast<double>(all) : 0;
}

// The header states width and height as given, so pixels must hold exactly width * height entries.
void writePpm(const std::string& path, const std::vector<unsigned long>& pixels, int width, int height) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  for (unsigned long p : pixels) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                  static_cast<unsigned char>(p)};
    fwrite(rgb, 1, 3, f);
  }
  fclose(f);
}
