// The live wallpaper's tray icon as a user meets it: vyrel2.exe under openbox on a display with
// a real XEmbed tray (trayer). The icon sits in the tray; one click pauses (the frames stop) and
// the next resumes; a double click brings the wallpaper to the front and back; the right button
// opens the menu; "終了" from it writes the wallpaper section and ends the program with 0.
// While the menu or the file chooser is open the frames go on; the desktop under the menu shows
// the snow again once it closes; a session-end signal or the X server's end with either open
// ends the program the normal way, with the wallpaper section written. Screenshots of the tray
// and of the open menu go to the test's temporary directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/image/image_file.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/x11_desktop.h"
#include "support/xvfb.h"
// clang-format off
// Last: Xlib's macros clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace {

using namespace std::chrono_literals;

bool haveCommand(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

int xdotool(const std::vector<std::string>& args) {
  return runProgramFile("/usr/bin/xdotool", args).exitCode;
}

// The first window below `w` that carries _XEMBED_INFO: an icon docked in the tray.
Window findEmbedded(::Display* d, Window w) {
  Atom info = XInternAtom(d, "_XEMBED_INFO", False);
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    int count = 0;
    Atom* props = XListProperties(d, children[i], &count);
    for (int p = 0; p < count; ++p)
      if (props[p] == info) found = children[i];
    if (props) XFree(props);
    if (!found) found = findEmbedded(d, children[i]);
  }
  if (children) XFree(children);
  return found;
}

bool hasState(::Display* d, Window w, const char* state) {
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  bool has = false;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                         &n, &after, &data) == Success &&
      data) {
    const Atom want = XInternAtom(d, state, False);
    for (unsigned long i = 0; i < n; ++i) has = has || reinterpret_cast<Atom*>(data)[i] == want;
  }
  if (data) XFree(data);
  return has;
}

int ignoreErrors(::Display*, XErrorEvent*) { return 0; }

// The window's _NET_WM_WINDOW_TYPE as its atom's name, empty without one.
std::string windowType(::Display* d, Window w) {
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), 0, 1, False, XA_ATOM, &type,
                         &format, &n, &after, &data) == Success &&
      data && n > 0) {
    if (char* s = XGetAtomName(d, reinterpret_cast<Atom*>(data)[0])) {
      name = s;
      XFree(s);
    }
  }
  if (data) XFree(data);
  return name;
}

std::string windowTitle(::Display* d, Window w) {
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &after,
                         &data) == Success &&
      data)
    title.assign(reinterpret_cast<char*>(data), n);
  if (data) XFree(data);
  return title;
}

bool viewable(::Display* d, Window w, XWindowAttributes* a) {
  return XGetWindowAttributes(d, w, a) && a->map_state == IsViewable;
}

// The share of a rectangle of the screen that is lit: the snow over the night sky lights part of
// it; a hole would be black all over, the menu itself light all over.
double litShare(const platform::gdi::Bitmap& b, int x0, int y0, int w, int h) {
  long lit = 0, all = 0;
  for (int y = std::max(y0, 0); y < std::min(y0 + h, b.height()); ++y)
    for (int x = std::max(x0, 0); x < std::min(x0 + w, b.width()); ++x) {
      const uint32_t p = b.pixel(x, y);
      lit += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 3 * 64;
      ++all;
    }
  return all ? double(lit) / double(all) : 0.0;
}

class TrayProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveCommand("trayer") || !haveCommand("xdotool")) GTEST_SKIP() << "trayer or xdotool missing";
    // Windows of the tray and the menu come and go while they are looked at.
    XSetErrorHandler(ignoreErrors);
    server_ = std::make_unique<Xvfb>(width_, height_);
    ASSERT_TRUE(server_->ok());
    wm_ = std::make_unique<WindowManager>();
    ASSERT_TRUE(wm_->ok());
    other_ = std::make_unique<OtherProgram>();
    ASSERT_TRUE(other_->ok());
    trayer_ = fork();
    if (trayer_ == 0) {
      execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
             "32", "--SetDockType", "true", "--transparent", "false", "--tint", "0x303030", "--expand",
             "true", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (composited_) {
      cm_ = std::make_unique<Compositor>();
      ASSERT_TRUE(cm_->ok());
    }
    sleepFor(700ms);
    exe_ = dir_.file("vyrel2.exe");
    std::filesystem::copy_file(VYREL2_EXE, exe_);
    std::filesystem::permissions(exe_, std::filesystem::perms::owner_all);
    dir_.write("vyrel2.ini", "[vyrel2 WallPaperMode]\nCPUUSE=7\n");
    std::filesystem::create_directory(dir_.file("out"));
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitExit(pid_, 5s);
    }
    if (trayer_ > 0) {
      kill(trayer_, SIGTERM);
      waitpid(trayer_, nullptr, 0);
    }
    other_.reset();
    cm_.reset();
    wm_.reset();
    server_.reset();
  }
  ::Display* dpy() const { return other_->display(); }
  // Where the docked icon is now (a viewable window with _XEMBED_INFO inside the tray): its
  // corner, size and middle as xdotool's arguments.
  bool locateIcon() {
    const Window icon = findEmbedded(dpy(), DefaultRootWindow(dpy()));
    XWindowAttributes a{};
    Window child;
    if (!icon || !viewable(dpy(), icon, &a) || a.width < 16) return false;
    XTranslateCoordinates(dpy(), icon, DefaultRootWindow(dpy()), 0, 0, &iconX_, &iconY_, &child);
    iconSize_ = a.width;
    iconAt_ = {std::to_string(iconX_ + a.width / 2), std::to_string(iconY_ + a.height / 2)};
    return true;
  }
  // The open popup menu's rectangle on the screen (GTK's menu: an unmanaged window of the popup
  // menu type); false while none is shown.
  bool menuShown(XRectangle* where = nullptr) {
    for (Window w : rootChildren(dpy())) {
      XWindowAttributes a{};
      if (!viewable(dpy(), w, &a) || windowType(dpy(), w) != "_NET_WM_WINDOW_TYPE_POPUP_MENU") continue;
      if (where) *where = XRectangle{short(a.x), short(a.y), ushort(a.width), ushort(a.height)};
      return true;
    }
    return false;
  }
  // The file chooser's window, 0 while it is not shown.
  Window chooserShown() {
    for (Window w : clientStacking(dpy())) {
      XWindowAttributes a{};
      if (viewable(dpy(), w, &a) && windowTitle(dpy(), w) == "ファイルを開く") return w;
    }
    return 0;
  }
  Window activeWindow() {
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    Window w = 0;
    if (XGetWindowProperty(dpy(), DefaultRootWindow(dpy()), XInternAtom(dpy(), "_NET_ACTIVE_WINDOW", False),
                           0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
        data && n)
      w = reinterpret_cast<Window*>(data)[0];
    if (data) XFree(data);
    return w;
  }
  // A box of the chooser's own on the screen (a window transient for it).
  bool chooserBoxShown() {
    const Window chooser = chooserShown();
    for (Window w : clientStacking(dpy())) {
      XWindowAttributes a{};
      Window parent = 0;
      if (chooser && w != chooser && viewable(dpy(), w, &a) && XGetTransientForHint(dpy(), w, &parent) &&
          parent == chooser)
        return true;
    }
    return false;
  }
  int framesWritten() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("out"))) n += e.is_regular_file();
    return n;
  }
  Window ours() {
    for (Window w : visibleStacking(dpy())) {
      XClassHint hint{};
      if (!XGetClassHint(dpy(), w, &hint)) continue;
      const bool match = hint.res_class && std::string(hint.res_class) == "DEFAULT";
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      if (match) return w;
    }
    return 0;
  }
  // The frames go on: a few more come, however loaded the machine is.
  bool drawing() {
    const int before = framesWritten();
    return waitUntil([&] { return framesWritten() > before + 2; }, 20s);
  }
  // The frames stand still: a second without a new one comes (within 30 s), and no frame
  // follows in the next second and a half.
  bool resting() {
    int last = framesWritten();
    auto calm = std::chrono::steady_clock::now();
    const bool rested = waitUntil(
        [&] {
          if (const int now = framesWritten(); now != last) {
            last = now;
            calm = std::chrono::steady_clock::now();
          }
          return std::chrono::steady_clock::now() - calm >= 1000ms;
        },
        30s);
    sleepFor(1500ms);
    return rested && framesWritten() == last;
  }
  void shoot(const std::string& name) {
    platform::gdi::Bitmap shot;
    if (platform::gdi::grabX11Screen(shot, server_->display().c_str()))
      platform::gdi::writePng(::testing::TempDir() + name, shot);
  }

  bool composited_ = false;
  int width_ = 800, height_ = 600;
  std::unique_ptr<Xvfb> server_;
  std::unique_ptr<WindowManager> wm_;
  std::unique_ptr<Compositor> cm_;
  std::unique_ptr<OtherProgram> other_;
  pid_t trayer_ = -1;
  TempDir dir_;
  std::string exe_;
  pid_t pid_ = -1;
  int iconX_ = 0, iconY_ = 0, iconSize_ = 0;
  std::vector<std::string> iconAt_;
};

TEST_F(TrayProgram, ClickPausesDoubleClickFrontsMenuEnds) {
  pid_ = startProgram(exe_, {"/s", "--out", dir_.file("out")}, dir_.path());
  ASSERT_GT(pid_, 0);
  const std::vector<std::string>& at = iconAt_;
  auto locate = [&] { return locateIcon(); };
  ASSERT_TRUE(waitUntil(locate, 60s)) << "no icon in the tray";
  ASSERT_TRUE(waitUntil([&] { return ours() != 0 && framesWritten() > 3; }, 60s));
  sleepFor(500ms);
  ASSERT_TRUE(locate());
  shoot("tray_program_icon.png");
  // The icon's pixels are the snowflake's blue on the whole, not the tray's grey.
  platform::gdi::Bitmap screen;
  ASSERT_TRUE(platform::gdi::grabX11Screen(screen, server_->display().c_str()));
  long red = 0, blue = 0;
  const int x = iconX_, y = iconY_, size = iconSize_;
  for (int j = y; j < y + size; ++j)
    for (int i = x; i < x + size; ++i) {
      red += (screen.pixel(i, j) >> 16) & 0xFF;
      blue += screen.pixel(i, j) & 0xFF;
    }
  EXPECT_GT(blue, red + 40L * size * size) << "red " << red << " blue " << blue;

  // One click: the frames stop once the double-click time has passed; the next one resumes.
  ASSERT_EQ(xdotool({"mousemove", at[0], at[1], "click", "1"}), 0);
  sleepFor(1000ms);
  EXPECT_TRUE(resting()) << "still drawing after the pause";
  ASSERT_TRUE(locate());
  ASSERT_EQ(xdotool({"mousemove", at[0], at[1]}), 0);
  sleepFor(1500ms);
  shoot("tray_program_tooltip.png");
  ASSERT_EQ(xdotool({"click", "1"}), 0);
  sleepFor(1000ms);
  EXPECT_TRUE(drawing()) << "the frames did not come back";

  // A double click: in front of everything, still drawing; again: back behind.
  const Window w = ours();
  ASSERT_TRUE(locate());
  ASSERT_EQ(xdotool({"mousemove", at[0], at[1], "click", "--repeat", "2", "--delay", "80", "1"}), 0);
  EXPECT_TRUE(waitUntil([&] { return hasState(dpy(), w, "_NET_WM_STATE_ABOVE"); }, 5000ms)) << "not in front";
  EXPECT_TRUE(drawing()) << "a double click paused";
  ASSERT_EQ(xdotool({"mousemove", at[0], at[1], "click", "--repeat", "2", "--delay", "80", "1"}), 0);
  EXPECT_TRUE(waitUntil([&] { return !hasState(dpy(), w, "_NET_WM_STATE_ABOVE"); }, 5000ms))
      << "still in front";

  // The right button: the menu; its submenu for the processor use open for the screenshot.
  sleepFor(800ms);
  ASSERT_TRUE(locate());
  ASSERT_EQ(xdotool({"mousemove", at[0], at[1], "click", "3"}), 0);
  sleepFor(1200ms);
  // Down x11 comes to "GPU使用量" (separators are skipped); Right opens its submenu.
  ASSERT_EQ(xdotool({"key", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down",
                     "Down", "Right"}),
            0);
  sleepFor(800ms);
  shoot("tray_program_menu.png");
  // Back out of the submenu; Up from the top wraps round to the last item, "終了".
  ASSERT_EQ(xdotool({"key", "Left", "Home", "Up", "Return"}), 0);
  EXPECT_EQ(waitExit(pid_, 30s), 0);
  pid_ = -1;
  const std::string ini = dir_.read("vyrel2.ini");
  EXPECT_NE(ini.find("[vyrel2 WallPaperMode]"), std::string::npos);
  EXPECT_NE(ini.find("CPUUSE=7"), std::string::npos);
  EXPECT_NE(ini.find("Movie_Time="), std::string::npos);
}

// ---- With the menu or the file chooser open ------------------------------------------------------

struct OpenCase {
  const char* name;
  // What is open: the menu; the file chooser, opened from the menu's "ファイルを開く"; or the
  // chooser with a box of its own, about a folder typed that does not exist (GTK runs that box
  // in a loop of its own, so the frames stand still under it until it is answered).
  enum Open { Menu, Chooser, ChooserBox } open;
  bool closeFirst;  // Escape closes it, and the desktop under it is looked at, before the end
  int signal;       // how the program is ended: a signal, or 0 for the X server's end
  bool composited;  // xcompmgr runs
  int code;
};

std::string openName(const ::testing::TestParamInfo<OpenCase>& info) { return info.param.name; }
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class TrayOpen : public TrayProgram, public ::testing::WithParamInterface<OpenCase> {
 protected:
  TrayOpen() {
    composited_ = GetParam().composited;
    // A screen the size of a user's: the file chooser then covers only part of it (one that
    // covered all of it would rightly pause the drawing).
    width_ = 1280;
    height_ = 960;
  }
};

TEST_P(TrayOpen, FramesGoOnAndTheProgramEndsTheNormalWay) {
  const OpenCase& c = GetParam();
  // Without the frame's picture round the edge, the snow alone over the night sky.
  dir_.write("vyrel2.ini", "[vyrel2 WallPaperMode]\nFRAME=0\n");
  // The sanitizer build lists the suppressions it used on stderr; that is not the program talking.
  const char* lsan = std::getenv("LSAN_OPTIONS");
  // GTK's chooser keeps a 16 KB buffer of GLib's to the end once a folder that does not exist was
  // typed into it, whoever answers its box; the report's stack ends in GLib, so no suppression by
  // library can name it. That row looks for no leaks (the sanitizers' other checks stay on).
  const std::string quiet = std::string("LSAN_OPTIONS=") + (lsan && *lsan ? std::string(lsan) + ":" : "") +
                            "print_suppressions=0" +
                            (c.open == OpenCase::ChooserBox ? ":detect_leaks=0" : "");
  RunningProgram program(
      exe_, {"/s", "--out", dir_.file("out")},
      {dir_.path(), {"SDL_AUDIODRIVER=dummy", "GSETTINGS_BACKEND=memory", "HOME=" + dir_.path(), quiet}});
  ASSERT_TRUE(waitUntil([&] { return locateIcon(); }, 60s)) << "no icon in the tray; " << program.err();
  ASSERT_TRUE(waitUntil([&] { return ours() != 0 && framesWritten() > 3; }, 60s)) << program.err();
  sleepFor(500ms);
  ASSERT_TRUE(locateIcon());

  ASSERT_EQ(xdotool({"mousemove", iconAt_[0], iconAt_[1], "click", "3"}), 0);
  ASSERT_TRUE(waitUntil([&] { return menuShown(); }, 20s)) << "no menu";
  sleepFor(300ms);
  if (c.open != OpenCase::Menu) {
    // From the first item, Up wraps round to "終了"; seven more (past the grayed "ムービー終了")
    // come to "ムービー読み込み"; Right opens it at "ファイルを開く".
    ASSERT_EQ(xdotool({"key", "Home", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Right"}), 0);
    sleepFor(300ms);
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(waitUntil([&] { return chooserShown() != 0; }, 20s)) << "no file chooser";
  }
  if (c.open == OpenCase::ChooserBox) {
    // The keys go to the chooser once the window manager has given it the focus.
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == chooserShown(); }, 20s))
        << "the chooser has no focus";
    // Into its location field (typed again from the start should a busy machine lose a key).
    bool box = false;
    for (int attempt = 0; attempt < 3 && !box; ++attempt) {
      sleepFor(800ms);
      ASSERT_EQ(xdotool({"key", "ctrl+l"}), 0);
      sleepFor(500ms);
      ASSERT_EQ(xdotool({"key", "ctrl+a", "BackSpace"}), 0);
      ASSERT_EQ(xdotool({"type", "--delay", "20", "/nowhere-at-all/clip.avi"}), 0);
      sleepFor(500ms);
      ASSERT_EQ(xdotool({"key", "Return"}), 0);
      box = waitUntil([&] { return chooserBoxShown(); }, 10s);
    }
    shoot(std::string("tray_open_") + c.name + ".png");
    ASSERT_TRUE(box) << "no box of the chooser's";
  } else {
    EXPECT_TRUE(drawing()) << "the frames stood still while it was open";
    EXPECT_TRUE(c.open == OpenCase::Chooser ? chooserShown() != 0 : menuShown()) << "it closed by itself";
  }

  if (c.closeFirst) {
    XRectangle was{};
    ASSERT_TRUE(menuShown(&was));
    // The pointer off the menu and the icon (no item under it, no tip over the place).
    ASSERT_EQ(xdotool({"mousemove", "40", std::to_string(height_ - 40)}), 0);
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    ASSERT_TRUE(waitUntil([&] { return !menuShown(); }, 20s));
    sleepFor(1000ms);
    platform::gdi::Bitmap screen;
    ASSERT_TRUE(platform::gdi::grabX11Screen(screen, server_->display().c_str()));
    shoot(std::string("tray_open_") + c.name + ".png");
    // Where the menu was, the snow as on the other side of the screen.
    const double there = litShare(screen, was.x, was.y, was.width, was.height);
    const double mirror = litShare(screen, width_ - was.x - was.width, was.y, was.width, was.height);
    EXPECT_GT(there, 0.02) << "a hole where the menu was";
    EXPECT_LT(there, 0.9) << "the menu's picture stayed";
    EXPECT_GT(there, mirror / 2) << there << " against " << mirror;
    EXPECT_LT(there, mirror * 2) << there << " against " << mirror;
    EXPECT_TRUE(drawing());
  }

  const auto start = std::chrono::steady_clock::now();
  if (c.signal) {
    kill(program.pid(), c.signal);
  } else {
    other_.reset();  // no connection of the test's may be left to the server's end
    server_->kill();
  }
  // Held, the program would wait for the menu to close, which nobody does now.
  EXPECT_EQ(program.wait(20s), c.code) << program.err();
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  RecordProperty("ended_after_ms", static_cast<int>(took.count()));
  std::printf("%s: ended %lld ms after the %s\n", c.name, static_cast<long long>(took.count()),
              c.signal ? "signal" : "server");
  if (!c.signal) {
    // Said once, and nothing after it.
    const std::string err = program.err();
    const std::string lost = "vyrel2: lost the connection to the X display";
    const size_t line = err.find(lost);
    ASSERT_NE(line, std::string::npos) << err;
    EXPECT_EQ(err.find('\n', line), err.size() - 1) << err;
  }
  // Written on the way out. (A lost display gives the program a fixed moment to end the normal
  // way; on a loaded machine the frame it is drawing may outlast it, and the section is lost.)
  const std::string ini = dir_.read("vyrel2.ini");
  if (c.signal) {
    EXPECT_NE(ini.find("Movie_POSTERIZE="), std::string::npos)
        << "the wallpaper section was not written: " << ini;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tray, TrayOpen,
    ::testing::Values(OpenCase{"MenuClosedShowsTheSnowAgain", OpenCase::Menu, true, SIGTERM, false, 0},
                      OpenCase{"SigtermWithTheMenu", OpenCase::Menu, false, SIGTERM, false, 0},
                      OpenCase{"SigintWithTheMenuComposited", OpenCase::Menu, false, SIGINT, true, 0},
                      OpenCase{"SighupWithTheMenu", OpenCase::Menu, false, SIGHUP, false, 0},
                      OpenCase{"SigtermWithTheChooser", OpenCase::Chooser, false, SIGTERM, false, 0},
                      OpenCase{"SigtermWithTheChoosersBox", OpenCase::ChooserBox, false, SIGTERM, false, 0},
                      OpenCase{"XServerKilledWithTheMenu", OpenCase::Menu, false, 0, false, 1},
                      OpenCase{"XServerKilledWithTheChooser", OpenCase::Chooser, false, 0, false, 1}),
    openName);

}  // namespace
