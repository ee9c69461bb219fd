// The live wallpaper as a user runs it: vyrel2.exe on a display without a window manager,
// under openbox, and under openbox with a compositing manager, with a stand-in desktop icon
// window of another program, opaque or see-through. Read back from the window manager's
// stacking list (or the root's children), the stand-in's clicks, the frames the program writes
// and the INI file it leaves.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/real_desktop.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_media.h"
#include "support/x11_desktop.h"
#include "support/xvfb.h"

namespace {

using namespace std::chrono_literals;

enum class Icon { Absent, Opaque, SeeThrough };

struct Desktop {
  const char* name;
  bool manager, compositor;
  Icon icon;
  int showIcon;
  int ourPlace;  // where our window stands relative to the icon window: -1 below, +1 above
};

std::string nameOf(const ::testing::TestParamInfo<Desktop>& info) { return info.param.name; }

// A display with the desktop asked for, another program's windows on it, and the wallpaper's
// program file and settings in a fresh directory.
class WallpaperDesktop : public ::testing::Test {
 protected:
  void start(const Desktop& d) {
    desktop_ = d;
    // The program's windows come and go between two requests of the test's (its start makes
    // and drops windows): a window gone is an answer, not the end of the test process.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    server_ = std::make_unique<Xvfb>(320, 240);
    ASSERT_TRUE(server_->ok());
    if (d.manager) {
      wm_ = std::make_unique<WindowManager>();
      ASSERT_TRUE(wm_->ok());
    }
    if (d.compositor) {
      cm_ = std::make_unique<Compositor>();
      ASSERT_TRUE(cm_->ok());
    }
    other_ = std::make_unique<OtherProgram>();
    ASSERT_TRUE(other_->ok());
    if (d.icon != Icon::Absent)
      icon_ = other_->makeWindow("DESKTOP", 0, 0, 320, 240, 0xC04030, d.icon == Icon::SeeThrough);
    editor_ = other_->makeWindow("NORMAL", 200, 20, 100, 80, kEditorGrey);
    // The wallpaper is the program under a name that starts it.
    exe_ = dir_.file("vyrel2.exe");
    std::filesystem::copy_file(VYREL2_EXE, exe_);
    std::filesystem::permissions(exe_, std::filesystem::perms::owner_all);
    dir_.write("vyrel2.ini", "[vyrel2 WallPaperMode]\nSHOWICON=" + std::to_string(d.showIcon) + "\n");
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitExit(pid_, 5s);
    }
    other_.reset();
    cm_.reset();
    wm_.reset();
    server_.reset();
  }
  ::Display* dpy() const { return other_->display(); }

  // The stacking as the display has it, bottom first.
  std::vector<Window> stacking() { return visibleStacking(dpy()); }
  // Our render window: class "DEFAULT", title "vyrel2", shown.
  Window ours() {
    for (Window w : stacking()) {
      XClassHint hint{};
      if (!XGetClassHint(dpy(), w, &hint)) continue;
      const bool match = hint.res_class && std::string(hint.res_class) == "DEFAULT";
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      XWindowAttributes a;
      if (match && XGetWindowAttributes(dpy(), w, &a) && a.map_state == IsViewable) return w;
    }
    return 0;
  }
  long indexOf(Window w) {
    const std::vector<Window> order = stacking();
    auto it = std::find(order.begin(), order.end(), w);
    return it == order.end() ? -1 : it - order.begin();
  }
  int framesWritten() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("out"))) n += e.is_regular_file();
    return n;
  }
  // The window's _NET_WM_WINDOW_TYPE suffix ("DESKTOP", "NORMAL"), empty without one.
  std::string typeOf(Window w) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(dpy(), w, XInternAtom(dpy(), "_NET_WM_WINDOW_TYPE", False), 0, 1, False, XA_ATOM,
                           &type, &format, &n, &after, &data) == Success &&
        data) {
      if (n == 1)
        if (char* name = XGetAtomName(dpy(), *reinterpret_cast<Atom*>(data))) {
          out = std::string(name).substr(std::string("_NET_WM_WINDOW_TYPE_").size());
          XFree(name);
        }
      XFree(data);
    }
    return out;
  }
  bool focused(Window w) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy(), &focus, &revert);
    return focus == w;
  }
  // In front: a normal window above the other program's, holding the focus, its pixels on
  // top (the picture it draws is not the editor's grey).
  bool inFront(Window w) {
    other_->pump();  // the other program paints what shows again
    return typeOf(w) == "NORMAL" && indexOf(w) > indexOf(editor_) && focused(w) &&
           screenPixel(dpy(), 250, 60) != kEditorGrey;
  }
  // Back in the desktop: below the other program's window, which shows again.
  bool embedded(Window w) {
    other_->pump();
    return typeOf(w) == "DESKTOP" && indexOf(w) >= 0 && indexOf(w) < indexOf(editor_) &&
           screenPixel(dpy(), 250, 60) == kEditorGrey;
  }
  // The program started again, as a user does who forgot it runs.
  void startAgain() {
    const ProgramResult second = runProgramFile(exe_, {"/s"}, dir_.path(), {}, 60);
    EXPECT_EQ(second.exitCode, 0) << second.err;
  }
  static void xdotool(const std::vector<std::string>& args) {
    ASSERT_EQ(runProgramFile("/usr/bin/xdotool", args).exitCode, 0);
  }

  static constexpr unsigned long kEditorGrey = 0xD0D0D0;

  Desktop desktop_{};
  std::unique_ptr<Xvfb> server_;
  std::unique_ptr<WindowManager> wm_;
  std::unique_ptr<Compositor> cm_;
  std::unique_ptr<OtherProgram> other_;
  TempDir dir_;
  std::string exe_;
  Window icon_ = 0, editor_ = 0;
  pid_t pid_ = -1;
};

class LiveWallpaper : public WallpaperDesktop, public ::testing::WithParamInterface<Desktop> {
 protected:
  void SetUp() override { start(GetParam()); }
};

TEST_P(LiveWallpaper, TakesItsPlaceLetsClicksThroughPausesWhenCoveredAndKeepsItsSettings) {
  const Desktop& d = desktop_;
  std::filesystem::create_directory(dir_.file("out"));
  pid_ = startProgram(exe_, {"/s", "--out", dir_.file("out")}, dir_.path());
  ASSERT_GT(pid_, 0);
  Window w = 0;
  ASSERT_TRUE(waitUntil([&] { return (w = ours()) != 0; }, 60s)) << "the wallpaper's window never showed";

  // Its place: around the icon window, else at the bottom; below every normal window.
  if (d.icon == Icon::Absent) {
    EXPECT_TRUE(waitUntil([&] { return indexOf(w) == 0; }, 20s));
  } else {
    EXPECT_TRUE(waitUntil([&] { return indexOf(w) == indexOf(icon_) + d.ourPlace; }, 20s))
        << "ours at " << indexOf(w) << ", the icon window at " << indexOf(icon_);
    // A click on the desktop reaches the icon window, from the moment our window shows.
    other_->takeClicks(icon_);
    ASSERT_EQ(runProgramFile("/usr/bin/xdotool", {"mousemove", "40", "200", "click", "1"}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return other_->takeClicks(icon_) > 0; }, 20s));
  }
  EXPECT_LT(indexOf(w), indexOf(editor_));

  // A maximised window stops the drawing; restored, it goes on.
  ASSERT_TRUE(waitUntil([&] { return framesWritten() > 5; }, 60s));
  // Without a window manager nothing moves the focus: the other program takes it.
  if (!d.manager) XSetInputFocus(dpy(), editor_, RevertToParent, CurrentTime);
  other_->setState(editor_, d.manager ? "MAXIMIZED" : "FULLSCREEN", true);
  // The count comes to rest (a second without a new frame), and stays there.
  int paused = framesWritten();
  auto still = std::chrono::steady_clock::now();
  EXPECT_TRUE(waitUntil(
      [&] {
        if (const int n = framesWritten(); n != paused) {
          paused = n;
          still = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - still > 1s;
      },
      30s))
      << "still drawing under a maximised window";
  sleepFor(1500ms);  // what is to be seen here is nothing happening
  EXPECT_LE(framesWritten(), paused + 1) << "drawing again under a maximised window";
  other_->setState(editor_, d.manager ? "MAXIMIZED" : "FULLSCREEN", false);
  EXPECT_TRUE(waitUntil([&] { return framesWritten() > paused + 3; }, 20s)) << "drawing did not resume";

  // Closed as a session closes it: the wallpaper section is written, the exit is clean.
  askToClose(dpy(), w);
  EXPECT_EQ(waitExit(pid_, 30s), 0);
  pid_ = -1;
  EXPECT_NE(dir_.read("vyrel2.ini").find("Movie_Time="), std::string::npos);
}

TEST_P(LiveWallpaper, ASecondStartBringsItToTheFrontWhereKeysClicksAndEscapeReachIt) {
  writeSolidBmp(dir_.file("desk.bmp"), 32, 24, 0x2060C0);
  pid_ = startProgram(exe_, {"/s", "--desktop", dir_.file("desk.bmp")}, dir_.path());
  ASSERT_GT(pid_, 0);
  Window w = 0;
  ASSERT_TRUE(waitUntil([&] { return (w = ours()) != 0; }, 60s)) << "the wallpaper's window never showed";
  ASSERT_TRUE(waitUntil([&] { return embedded(w); }, 20s));

  // A second start: ours in front, the second one gone with 0.
  startAgain();
  EXPECT_TRUE(waitUntil([&] { return inFront(w); }, 20s))
      << "type " << typeOf(w) << ", ours at " << indexOf(w) << ", the editor at " << indexOf(editor_);
  // A key puts it back at once.
  xdotool({"key", "a"});
  EXPECT_TRUE(waitUntil([&] { return embedded(w); }, 20s)) << "a key did not embed it";

  // Again; a left click lets it sink through the windows back into the desktop.
  startAgain();
  ASSERT_TRUE(waitUntil([&] { return inFront(w); }, 20s));
  xdotool({"mousemove", "40", "200", "click", "1"});
  EXPECT_TRUE(waitUntil([&] { return embedded(w); }, 20s)) << "a click did not embed it";
  // Embedded anew, it lets clicks through to the desktop again.
  if (icon_) {
    other_->takeClicks(icon_);
    xdotool({"mousemove", "40", "200", "click", "1"});
    EXPECT_TRUE(waitUntil([&] { return other_->takeClicks(icon_) > 0; }, 20s));
  }

  // Escape in front ends the program, which keeps its settings.
  startAgain();
  ASSERT_TRUE(waitUntil([&] { return inFront(w); }, 20s));
  xdotool({"key", "Escape"});
  EXPECT_EQ(waitExit(pid_, 30s), 0);
  pid_ = -1;
  EXPECT_NE(dir_.read("vyrel2.ini").find("Movie_Time="), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, LiveWallpaper,
    ::testing::Values(Desktop{"NoManagerOpaqueIcons", false, false, Icon::Opaque, 1, +1},
                      Desktop{"OpenboxOpaqueIcons", true, false, Icon::Opaque, 1, +1},
                      Desktop{"OpenboxNoIconWindow", true, false, Icon::Absent, 1, 0},
                      Desktop{"CompositedSeeThroughIcons", true, true, Icon::SeeThrough, 1, -1},
                      Desktop{"CompositedIconsHidden", true, true, Icon::SeeThrough, 0, +1}),
    nameOf);

// ---- The session ends ------------------------------------------------------------------------

struct SessionEnd {
  const char* name;
  int signal;  // 0: the X server is killed instead
  int code;
};

std::string endName(const ::testing::TestParamInfo<SessionEnd>& info) { return info.param.name; }

class WallpaperSessionEnd : public WallpaperDesktop, public ::testing::WithParamInterface<SessionEnd> {
 protected:
  void SetUp() override { start(Desktop{"OpenboxOpaqueIcons", true, false, Icon::Opaque, 1, +1}); }
};

// The wallpaper's section is written on the way out, with the movie's position of the moment.
TEST_P(WallpaperSessionEnd, WritesTheWallpaperSectionOnTheWayOut) {
  const SessionEnd& c = GetParam();
  const std::string movie = testmedia::path("long.mp4");  // 60 s
  ASSERT_FALSE(movie.empty());
  dir_.write("vyrel2.ini",
             "[vyrel2 WallPaperMode]\nMovie_FileName=\"" + movie + "\"\nMovie_Time=12.5\nMovie_SEPIA=0\n");
  // The sanitizer build lists the suppressions it used on stderr; that is not the program talking.
  const char* lsan = std::getenv("LSAN_OPTIONS");
  const std::string quiet =
      std::string("LSAN_OPTIONS=") + (lsan && *lsan ? std::string(lsan) + ":" : "") + "print_suppressions=0";
  RunningProgram program(exe_, {"/s"}, {dir_.path(), {"SDL_AUDIODRIVER=dummy", quiet}});
  Window w = 0;
  ASSERT_TRUE(waitUntil([&] { return (w = ours()) != 0; }, 60s)) << program.err();
  ASSERT_TRUE(waitUntil([&] { return indexOf(w) == indexOf(icon_) + 1; }, 20s));
  sleepFor(1500ms);  // the movie plays on a while

  if (c.signal) {
    kill(program.pid(), c.signal);
  } else {
    other_.reset();  // no connection of the test's may be left to the server's end
    server_->kill();
  }
  EXPECT_EQ(program.wait(30s), c.code) << program.err();
  if (!c.signal) {
    // Said once, and nothing after it.
    const std::string err = program.err();
    const std::string lost = "vyrel2: lost the connection to the X display";
    const size_t line = err.find(lost);
    ASSERT_NE(line, std::string::npos) << err;
    EXPECT_EQ(err.find('\n', line), err.size() - 1) << err;
  }
  // Written: the whole section, the movie where it was (past where it started, within it).
  const std::string ini = dir_.read("vyrel2.ini");
  EXPECT_NE(ini.find("Movie_POSTERIZE="), std::string::npos) << ini;
  const size_t at = ini.find("Movie_Time=");
  ASSERT_NE(at, std::string::npos) << ini;
  const double seconds = std::atof(ini.c_str() + at + std::string("Movie_Time=").size());
  EXPECT_GT(seconds, 12.5) << ini;
  EXPECT_LT(seconds, 60.0) << ini;
}

INSTANTIATE_TEST_SUITE_P(Ends, WallpaperSessionEnd,
                         ::testing::Values(SessionEnd{"SIGTERM", SIGTERM, 0}, SessionEnd{"SIGINT", SIGINT, 0},
                                           SessionEnd{"SIGHUP", SIGHUP, 0},
                                           SessionEnd{"XServerKilled", 0, 1}),
                         endName);

}  // namespace
