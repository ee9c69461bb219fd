// The live wallpaper in a user's session, beyond its window and its menu: `--stop` under any
// name of the program ends it as the menu's "終了" does, and says so when none runs; the session
// bus killed and started again leaves it running, and its StatusNotifierItem comes back to the
// new bus's watcher; a start beside a real tray, and one with a home it cannot write, print
// nothing on stderr.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/session_bus.h"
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
    if (!haveCommand("trayer") || !haveCommand("dbus-daemon"))
      GTEST_SKIP() << "trayer or dbus-daemon missing";
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    server_ = std::make_unique<Xvfb>(640, 480);
    ASSERT_TRUE(server_->ok());
    wm_ = std::make_unique<WindowManager>();
    ASSERT_TRUE(wm_->ok());
    dpy_ = XOpenDisplay(nullptr);
    ASSERT_NE(dpy_, nullptr);
    if (withTray_) {
      ASSERT_TRUE(tray_.start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                               "--height", "32", "--SetDockType", "true"}));
    }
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

  bool withTray_ = true;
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

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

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

// ---- The session bus ---------------------------------------------------------------------------

// A desktop without an XEmbed tray whose panel hosts StatusNotifierItems (the test's watcher).
class WallpaperBus : public WallpaperSession {
 protected:
  WallpaperBus() { withTray_ = false; }
};

TEST_F(WallpaperBus, RunsOnWhenTheBusGoesAndItsItemComesBackWithTheNextOne) {
  const std::string socket = dir_.file("bus");
  const std::string address = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + socket;
  auto session = std::make_unique<SessionBus>(socket);
  ASSERT_TRUE(session->ok());
  auto watcher = std::make_unique<Watcher>(session->address());
  ASSERT_TRUE(watcher->ok());
  watcher->up();
  startWallpaper({address});
  ASSERT_TRUE(waitUntil([&] { return watcher->registrations == 1; }, 60s)) << program_->err();
  ASSERT_TRUE(waitUntil([&] { return wallpaperShows(); }, 60s)) << program_->err();

  watcher.reset();
  session->stop();
  sleepFor(2000ms);  // what is to be seen here is nothing happening
  ASSERT_TRUE(program_->running()) << "it ended with the bus: " << program_->err();

  session = std::make_unique<SessionBus>(socket);
  ASSERT_TRUE(session->ok());
  watcher = std::make_unique<Watcher>(session->address());
  watcher->up();
  EXPECT_TRUE(waitUntil([&] { return watcher->registrations == 1; }, 30s)) << "no item on the new bus";
  EXPECT_EQ(watcher->tooltip(watcher->lastItem()), "vyrel2");

  ProgramResult stop = runProgramFile(exe_, {"--stop"}, dir_.path(), {quietSanitizer()}, 60);
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_EQ(program_->wait(5s), 0);
  EXPECT_EQ(program_->err(), "");
}

// ---- Nothing on stderr ---------------------------------------------------------------------------

// An icon docked in the tray: a window with _XEMBED_INFO below the root.
bool iconDocked(::Display* d, Window w) {
  const Atom info = XInternAtom(d, "_XEMBED_INFO", False);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return false;
  bool found = false;
  for (unsigned i = 0; i < n && !found; ++i) {
    int count = 0;
    Atom* props = XListProperties(d, children[i], &count);
    for (int p = 0; p < count; ++p) found = found || props[p] == info;
    if (props) XFree(props);
    found = found || iconDocked(d, children[i]);
  }
  if (children) XFree(children);
  return found;
}

// GTK's status icon docked in a real XEmbed tray, the menu's picture and the wallpaper drawn: not
// a line from the libraries beneath.
TEST_F(WallpaperSession, AStartBesideARealTrayPrintsNothing) {
  startWallpaper({"GSETTINGS_BACKEND=memory"});
  ASSERT_TRUE(waitUntil([&] { return iconDocked(dpy_, DefaultRootWindow(dpy_)); }, 60s)) << program_->err();
  ASSERT_TRUE(waitUntil([&] { return wallpaperShows(); }, 60s)) << program_->err();
  sleepFor(1500ms);  // the frames go on a while
  ProgramResult stop = runProgramFile(exe_, {"--stop"}, dir_.path(), {quietSanitizer()}, 60);
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_EQ(program_->wait(5s), 0);
  EXPECT_EQ(program_->err(), "");
}

uid_t gRunAsUid = 0;
gid_t gRunAsGid = 0;
void runAsUser() {
  if (gRunAsUid == 0) return;
  if (setgid(gRunAsGid) != 0 || setuid(gRunAsUid) != 0) _exit(126);
}

// A home the user cannot write and no runtime directory: dconf then has nowhere for its cache
// and complained at each of the GNOME background keys the wallpaper reads.
TEST_F(WallpaperSession, AHomeItCannotWritePrintsNothing) {
  const std::string home = dir_.file("home");
  std::filesystem::create_directory(home);
  if (geteuid() == 0) {
    // Root writes anywhere: the program runs as an ordinary user, the home stays root's.
    const passwd* pw = getpwnam("nobody");
    if (!pw) GTEST_SKIP() << "no unprivileged user to run as";
    gRunAsUid = pw->pw_uid;
    gRunAsGid = pw->pw_gid;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      if (e.path() != home) lchown(e.path().c_str(), gRunAsUid, gRunAsGid);
    chown(dir_.path().c_str(), gRunAsUid, gRunAsGid);
  } else {
    std::filesystem::permissions(home,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  program_ = std::make_unique<RunningProgram>(
      exe_, std::vector<std::string>{"/s"},
      RunningProgram::Options{
          dir_.path(),
          {"SDL_AUDIODRIVER=dummy", quietSanitizer(), "HOME=" + home, "XDG_RUNTIME_DIR=", "XDG_CACHE_HOME=",
           "XDG_CONFIG_HOME=", "GSETTINGS_BACKEND=", "XDG_CURRENT_DESKTOP=GNOME"},
          runAsUser});
  ASSERT_TRUE(waitUntil([&] { return iconDocked(dpy_, DefaultRootWindow(dpy_)); }, 60s)) << program_->err();
  ASSERT_TRUE(waitUntil([&] { return wallpaperShows(); }, 60s)) << program_->err();
  sleepFor(1500ms);
  // Its lock lives in its own user's directory: a signal ends it here.
  kill(program_->pid(), SIGTERM);
  EXPECT_EQ(program_->wait(10s), 0);
  EXPECT_EQ(program_->err(), "");
  EXPECT_NE(dir_.read("vyrel2.ini").find("Movie_Time="), std::string::npos) << "the section was not written";
}

}  // namespace
