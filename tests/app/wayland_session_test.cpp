// The program in a Wayland session, as GNOME, KDE and sway users start it: a real sway on its
// headless backend, whose Xwayland gives the X display, with both WAYLAND_DISPLAY and DISPLAY
// set. Made to use X11, the saver and the settings dialog run on Xwayland (GTK on its X11
// backend; its Wayland one made the dialog crash); the live wallpaper says in one line that it
// cannot be the desktop background there and ends with 1. sway refuses to run as root, so as root sway and
// the program run as "nobody", with a home and a runtime directory of the test's own.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;

bool onPath(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

uid_t gUid = 0;
gid_t gGid = 0;
void becomeUser() {
  if (gUid == 0) return;
  if (setgid(gGid) != 0 || setuid(gUid) != 0) _exit(126);
}

constexpr const char* kNoWallpaper =
    "vyrel2: the live wallpaper cannot be the desktop background of this Wayland session (it needs an X11 "
    "desktop session)\n";

class WaylandSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPath("sway") || !onPath("Xwayland")) GTEST_SKIP() << "sway or Xwayland missing";
    if (geteuid() == 0) {
      const passwd* pw = getpwnam("nobody");
      if (!pw) GTEST_SKIP() << "no unprivileged user to run sway as";
      gUid = pw->pw_uid;
      gGid = pw->pw_gid;
      runAs_ = "runuser -u nobody -- ";
    }
    chmod(dir_.path().c_str(), 0755);
    home_ = dir_.file("home");
    runtime_ = dir_.file("run");
    std::filesystem::create_directories(home_ + "/.config/vyrel2");
    std::filesystem::create_directories(runtime_);
    chmod(runtime_.c_str(), 0700);
    dir_.write("home/.config/vyrel2/vyrel2.ini", "[Vyrel2]\nSNOWNUM=3\nFRAME=0\n");
    // The X display sway's Xwayland takes, written down by a program sway starts.
    dir_.write("home/sway.conf",
               "xwayland enable\noutput HEADLESS-1 resolution 640x480\n"
               "exec sh -c 'echo \"$DISPLAY\" > \"$HOME/display.tmp\" && mv \"$HOME/display.tmp\" "
               "\"$HOME/display\"'\n");
    exe_ = home_ + "/vyrel2.scr";
    std::filesystem::copy_file(VYREL2_EXE, exe_);
    std::filesystem::create_symlink(exe_, home_ + "/vyrel2-wallpaper");
    if (gUid)
      for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path()))
        lchown(e.path().c_str(), gUid, gGid);
    if (gUid) lchown(dir_.path().c_str(), gUid, gGid);

    sway_ = fork();
    if (sway_ == 0) {
      becomeUser();
      const std::string log = dir_.file("sway.log");
      std::freopen(log.c_str(), "w", stdout);
      std::freopen(log.c_str(), "a", stderr);
      clearenv();
      setenv("PATH", "/usr/bin:/bin", 1);
      setenv("HOME", home_.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
      setenv("WLR_BACKENDS", "headless", 1);
      setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
      setenv("WLR_RENDERER", "pixman", 1);
      execlp("sway", "sway", "-c", (home_ + "/sway.conf").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 300 && display_.empty(); ++i) {
      std::this_thread::sleep_for(50ms);
      std::ifstream f(home_ + "/display");
      std::getline(f, display_);
    }
    for (int i = 0; i < 100 && wayland_.empty(); ++i) {
      for (const auto& e : std::filesystem::directory_iterator(runtime_))
        if (e.path().filename().string().rfind("wayland-", 0) == 0 && e.path().extension() != ".lock")
          wayland_ = e.path().filename().string();
      if (wayland_.empty()) std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(display_.empty()) << "sway started no Xwayland: " << dir_.read("sway.log");
    ASSERT_FALSE(wayland_.empty()) << dir_.read("sway.log");
  }
  void TearDown() override {
    if (sway_ > 0) {
      kill(sway_, SIGTERM);
      for (int i = 0; i < 100 && waitpid(sway_, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(20ms);
      kill(sway_, SIGKILL);
      waitpid(sway_, nullptr, 0);
    }
  }
  // The session's environment: both displays, the user's home and runtime directory.
  std::vector<std::string> session() const {
    return {"HOME=" + home_,
            "XDG_RUNTIME_DIR=" + runtime_,
            "DISPLAY=" + display_,
            "WAYLAND_DISPLAY=" + wayland_,
            "XDG_SESSION_TYPE=wayland",
            "SDL_AUDIODRIVER=dummy",
            "XDG_CONFIG_HOME=",
            "DBUS_SESSION_BUS_ADDRESS=",
            "GSETTINGS_BACKEND=memory"};
  }
  // Whether a window of this class shows on Xwayland (asked as the session's user: Xwayland lets
  // in no one else).
  bool shows(const std::string& windowClass) const {
    const std::string c = runAs_ + "env DISPLAY=" + display_ + " xdotool search --onlyvisible --class '^" +
                          windowClass + "$' 2>/dev/null";
    std::string out;
    if (FILE* p = popen(c.c_str(), "r")) {
      char buf[512];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    return !out.empty();
  }

  TempDir dir_;
  std::string home_, runtime_, exe_, runAs_, display_, wayland_;
  pid_t sway_ = -1;
};

struct Case {
  const char* name;
  const char* program;  // in the home: "vyrel2.scr" or "vyrel2-wallpaper"
  std::vector<std::string> args;
  std::vector<std::string> env;  // besides the session's ("NAME=" unsets)
  const char* window;            // runs and shows a window of this class; null: ends at once
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OnWayland : public WaylandSession, public ::testing::WithParamInterface<Case> {};

TEST_P(OnWayland, RunsOnXwaylandOrSaysWhyNot) {
  const Case& c = GetParam();
  std::vector<std::string> env = session();
  env.insert(env.end(), c.env.begin(), c.env.end());
  RunningProgram program(home_ + "/" + c.program, c.args, {home_, env, becomeUser});
  if (!c.window) {
    EXPECT_EQ(program.wait(30s), 1) << program.err();
    EXPECT_EQ(program.err(), kNoWallpaper);
    return;
  }
  bool shown = false;
  for (int i = 0; i < 300 && !(shown = shows(c.window)) && program.running(); ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(shown) << program.err();
  std::this_thread::sleep_for(1500ms);  // it keeps running there
  ASSERT_TRUE(program.running()) << "signal " << program.termSignal() << ": " << program.err();
  kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.wait(20s), 0) << program.err();
  EXPECT_EQ(program.err().find("CRITICAL"), std::string::npos) << program.err();
}

INSTANTIATE_TEST_SUITE_P(
    Sway, OnWayland,
    ::testing::Values(
        // Where the compositor has a layer shell the wallpaper and the saver run on it natively
        // (wayland_saver_test.cpp); made to take Xwayland, they behave as there.
        Case{"TheWallpaperSaysItCannot", "vyrel2-wallpaper", {"--backend", "x11", "/s"}, {}, nullptr},
        // A session known only by its type.
        Case{"TheWallpaperBySessionType", "vyrel2-wallpaper", {"/s"}, {"WAYLAND_DISPLAY="}, nullptr},
        Case{"TheSettingsDialog", "vyrel2.scr", {}, {}, "Vyrel2"},
        Case{"TheSaver", "vyrel2.scr", {"--backend", "x11", "/s"}, {}, "DEFAULT"},
        // The wallpaper's name with no arguments is the settings dialog, which runs.
        Case{"TheWallpapersDialog", "vyrel2-wallpaper", {}, {}, "Vyrel2"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
