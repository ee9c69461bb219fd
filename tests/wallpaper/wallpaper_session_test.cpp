// The live wallpaper in a user's session, beyond its window and its menu: `--stop` under any
// name of the program ends it as the menu's "終了" does, and says so when none runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/x11_desktop.h"
#include "support/xvfb.h"
// clang-format off
// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace {

using namespace std::chrono_literals;

bool haveCommand(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The sanitizer build lists the suppressions it used on stderr; that is not the program talking.
std::string quietSanitizer() {
  const char* lsan = std::getenv("LSAN_OPTIONS");
  return std::string("LSAN_OPTIONS=") + (lsan && *lsan ? std::string(lsan) + ":" : "") +
         "print_suppressions=0";
}

// A display with openbox and a real tray (trayer), and the wallpaper's program file with its
// settings in a fresh directory.
class WallpaperSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveCommand("trayer")) GTEST_SKIP() << "trayer missing";
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    server_ = std::make_unique<Xvfb>(640, 480);
    ASSERT_TRUE(server_->ok());
    wm_ = std::make_unique<WindowManager>();
    ASSERT_TRUE(wm_->ok());
    dpy_ = XOpenDisplay(nullptr);
    ASSERT_NE(dpy_, nullptr);
    ASSERT_TRUE(tray_.start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                             "--height", "32", "--SetDockType", "true"}));
    exe_ = dir_.file("vyrel2.exe");
    std::filesystem::copy_file(VYREL2_EXE, exe_);
    std::filesystem::permissions(exe_, std::filesystem::perms::owner_all);
    dir_.write("vyrel2.ini", "[vyrel2 WallPaperMode]\nCPUUSE=7\n");
  }
  void TearDown() override {
    program_.reset();
    tray_.stop();
    if (dpy_) XCloseDisplay(dpy_);
    wm_.reset();
    server_.reset();
  }
  void startWallpaper(const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = {"SDL_AUDIODRIVER=dummy", quietSanitizer()};
    all.insert(all.end(), env.begin(), env.end());
    program_ = std::make_unique<RunningProgram>(exe_, std::vector<std::string>{"/s"},
                                                RunningProgram::Options{dir_.path(), all});
  }
  // The wallpaper's render window (class "DEFAULT") is on the screen; or exists at all.
  bool wallpaperShows() { return hasOurs(visibleStacking(dpy_)); }
  bool wallpaperWindowMade() { return hasOurs(rootChildren(dpy_)); }
  bool hasOurs(const std::vector<Window>& windows) {
    for (Window w : windows) {
      XClassHint hint{};
      if (!XGetClassHint(dpy_, w, &hint)) continue;
      const bool match = hint.res_class && std::string(hint.res_class) == "DEFAULT";
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      if (match) return true;
    }
    return false;
  }
  // The program under another name beside the wallpaper's file: a link or a copy.
  std::string programNamed(const std::string& name, bool link) {
    const std::string path = dir_.file(name);
    if (!std::filesystem::exists(path)) {
      if (link)
        std::filesystem::create_symlink(exe_, path);
      else
        std::filesystem::copy_file(exe_, path);
    }
    return path;
  }

  std::unique_ptr<Xvfb> server_;
  std::unique_ptr<WindowManager> wm_;
  ::Display* dpy_ = nullptr;
  DesktopProcess tray_;
  TempDir dir_;
  std::string exe_;
  std::unique_ptr<RunningProgram> program_;
};

// ---- --stop -------------------------------------------------------------------------------------

struct StopCase {
  const char* name;
  const char* program;  // the name --stop is given under
  bool link;
};

class StopByName : public WallpaperSession, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopByName, EndsTheRunningWallpaperAsItsMenuDoesAndSaysWhenNoneRuns) {
  const StopCase& c = GetParam();
  const std::string stopper = c.program == std::string("vyrel2.exe") ? exe_ : programNamed(c.program, c.link);
  const std::string none = "vyrel2: no live wallpaper is running on the display " + server_->display() + "\n";

  // None yet: 1 and one line.
  ProgramResult idle = runProgramFile(stopper, {"--stop"}, dir_.path(), {quietSanitizer()}, 60);
  EXPECT_EQ(idle.exitCode, 1);
  EXPECT_EQ(idle.err, none);

  startWallpaper();
  ASSERT_TRUE(waitUntil([&] { return wallpaperShows(); }, 60s)) << program_->err();
  ProgramResult stop = runProgramFile(stopper, {"--stop"}, dir_.path(), {quietSanitizer()}, 60);
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_EQ(stop.err, "");
  // Ended by then, as "終了" ends it: 0, the wallpaper section written.
  EXPECT_EQ(program_->wait(5s), 0) << program_->err();
  const std::string ini = dir_.read("vyrel2.ini");
  EXPECT_NE(ini.find("CPUUSE=7"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Movie_Time="), std::string::npos) << ini;

  ProgramResult again = runProgramFile(stopper, {"--stop"}, dir_.path(), {quietSanitizer()}, 60);
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err, none);
}

INSTANTIATE_TEST_SUITE_P(Names, StopByName,
                         ::testing::Values(StopCase{"InstalledLink", "vyrel2-wallpaper", true},
                                           StopCase{"TheSaversName", "vyrel2.scr", false},
                                           StopCase{"TheWallpapersOwnName", "vyrel2.exe", false}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           return std::string(info.param.name);
                         });

// A wallpaper still starting (its flake field in the build) takes the request as well.
TEST_F(WallpaperSession, StopsAWallpaperThatIsStillStarting) {
  dir_.write("vyrel2.ini", "[vyrel2 WallPaperMode]\nCPUUSE=7\nSNOWNUM=12\n");
  startWallpaper();
  ASSERT_TRUE(waitUntil([&] { return wallpaperWindowMade(); }, 60s)) << program_->err();
  const bool starting = !wallpaperShows();
  ProgramResult stop = runProgramFile(exe_, {"--stop"}, dir_.path(), {quietSanitizer()}, 60);
  EXPECT_TRUE(starting) << "it had started already";
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_EQ(program_->wait(5s), 0) << program_->err();
}

}  // namespace
