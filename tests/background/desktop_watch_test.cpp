// The live wallpaper hears of a new desktop picture however the desktop sets it: xfconf-query
// on the running xfconfd, pcmanfm's --set-wallpaper, feh's root window picture, Plasma's file
// written, and on Xfce a switch of workspace. The watch's message arrives at a window of ours.
// The project's headers come before X11's, whose None would clash with their names.
// clang-format off
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "background/session_bus.h"
#include "platform/desktop/desktop_settings.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image_file.h"
#include "platform/win/win.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/x11_desktop.h"
#include "support/xvfb.h"
// clang-format on

namespace {

using namespace std::chrono_literals;
namespace win = platform::win;

// Number handed to watchDesktopSettings for its messages. told() looks for it alone and drops
// whatever else it takes from the queue.
constexpr uint32_t kChanged = win::WM_USER + 7;

// GIO's local file system for this process from its start: with gvfs's daemon file system its
// first file monitor would open the session bus, which ends the process when a test's private
// bus goes.
const bool kLocalVfs = setenv("GIO_USE_VFS", "local", 1) == 0;

// One way of changing the picture on one desktop. The test runs before, starts the watch, and only
// then runs change, so what before does can't pass for the user's change.
struct Row {
  // Also the test's name suffix, so it must be unique and hold only what gtest allows there. The
  // test body compares it with "XfconfQuery" to pick an extra wait.
  const char* name;
  // Value for XDG_CURRENT_DESKTOP. When empty, the variable is unset in this process, while the
  // programs it starts get it empty.
  const char* desktop;
  // Path that must be executable, or the row is skipped. Empty means the row needs no program.
  const char* needs;
  // Starts what runs before the watch (false: failed).
  std::function<bool(const std::vector<std::string>& env, DesktopProcess& program, const TempDir& dir)>
      before;
  // The user's change of picture (false: failed).
  std::function<bool(const std::vector<std::string>& env, const TempDir& dir, const std::string& picture)>
      change;
};

bool run(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env) {
  return runProgramFile(exe, args, "", env, 30).exitCode == 0;
}

// A missing file reads as an empty string, so the waits below can poll a file that its program has
// not written yet.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const char kXfconfd[] = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";

const Row kRows[] = {
    {"XfconfQuery", "XFCE", kXfconfd,
     [](const std::vector<std::string>& env, DesktopProcess& p, const TempDir&) {
       // Returns once the daemon is launched, which is before it owns its bus name; the test body
       // waits for that name.
       return p.start({kXfconfd}, env);
     },
     [](const std::vector<std::string>& env, const TempDir&, const std::string& picture) {
       // The property does not exist in the fresh configuration directory, so -n has to create it
       // and -t has to give its type.
       return run("/usr/bin/xfconf-query",
                  {"-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitorscreen/workspace0/last-image", "-n",
                   "-t", "string", "-s", picture},
                  env);
     }},
    {"XfceWorkspaceSwitch", "XFCE", "/usr/bin/xdotool",
     [](const std::vector<std::string>&, DesktopProcess&, const TempDir&) { return true; },
     [](const std::vector<std::string>& env, const TempDir&, const std::string&) {
       // Workspaces count from 0, so this goes to the second one. The picture is left unused and
       // the row starts no xfconfd: word has to come from the switch itself.
       return run("/usr/bin/xdotool", {"set_desktop", "1"}, env);
     }},
    {"PcmanfmSetWallpaper", "LXDE", "/usr/bin/pcmanfm",
     [](const std::vector<std::string>& env, DesktopProcess& p, const TempDir& dir) {
       // The directory is new, so any text in this file comes from the pcmanfm just started. It
       // shows the desktop is up and can take the --set-wallpaper that follows.
       return p.start({"/usr/bin/pcmanfm", "--desktop"}, env) &&
              waitUntil([&] { return !readText(dir.file("pcmanfm/default/desktop-items-0.conf")).empty(); },
                        20s);
     },
     [](const std::vector<std::string>& env, const TempDir&, const std::string& picture) {
       return run("/usr/bin/pcmanfm", {"--set-wallpaper=" + picture, "--wallpaper-mode=fit"}, env);
     }},
    // The running desktop's own profile, and a monitor's file beside the first one's.
    {"PcmanfmProfileSecondMonitor", "LXDE", "/usr/bin/pcmanfm",
     [](const std::vector<std::string>& env, DesktopProcess& p, const TempDir& dir) {
       // The profile's name is part of the path, so a watch that looked only at pcmanfm/default
       // would miss this row's change.
       return p.start({"/usr/bin/pcmanfm", "--desktop", "--profile", "mine"}, env) &&
              waitUntil([&] { return !readText(dir.file("pcmanfm/mine/desktop-items-0.conf")).empty(); },
                        20s);
     },
     [](const std::vector<std::string>&, const TempDir& dir, const std::string& picture) {
       // Creates a file that was not there and leaves desktop-items-0.conf alone, so watching only
       // the first monitor's existing file would not be enough.
       dir.write("pcmanfm/mine/desktop-items-1.conf", "[*]\nwallpaper_mode=fit\nwallpaper=" + picture + "\n");
       return true;
     }},
    {"FehBgFill", "", "/usr/bin/feh",
     [](const std::vector<std::string>&, DesktopProcess&, const TempDir&) { return true; },
     [](const std::vector<std::string>& env, const TempDir&, const std::string& picture) {
       // --no-fehbg keeps feh from writing its script in the home directory, which leaves the root
       // window as the place where the change shows.
       return run("/usr/bin/feh", {"--no-fehbg", "--bg-fill", picture}, env);
     }},
    {"PlasmaFile", "KDE", "",
     [](const std::vector<std::string>&, DesktopProcess&, const TempDir&) { return true; },
     [](const std::vector<std::string>&, const TempDir& dir, const std::string& picture) {
       // The file does not exist when the watch starts, so its creation has to be noticed, not
       // just a later edit.
       dir.write("plasma-org.kde.plasma.desktop-appletsrc",
                 "[Containments][1]\nlastScreen=0\nwallpaperplugin=org.kde.image\n\n"
                 "[Containments][1][Wallpaper][org.kde.image][General]\nImage=file://" +
                     picture + "\n");
       return true;
     }},
};

class DesktopWatch : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_CONFIG_HOME", "HOME"}) {
      const char* v = std::getenv(name);
      saved_.push_back({name, v ? v : "", v != nullptr});
    }
  }
  // Runs after the test body's locals are gone, also when an ASSERT left the body early. The watch
  // is given up before the environment is put back, because it has a thread of its own and setenv
  // must not run beside another thread's getenv.
  void TearDown() override {
    platform::desktop::watchDesktopSettings(0, 0);
    for (const Saved& s : saved_) {
      if (s.had)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
  }

 private:
  struct Saved {
    // Points at the literals in SetUp, which outlive the fixture. The value is copied instead,
    // since a later setenv may invalidate what getenv returned.
    const char* name;
    std::string value;
    // Tells a variable that was unset from one that was set but empty; TearDown unsets the first
    // and restores the second.
    bool had;
  };
  std::vector<Saved> saved_;
};

TEST_P(DesktopWatch, ANewPictureIsTold) {
  const Row& row = GetParam();
  if (row.needs[0] && access(row.needs, X_OK) != 0) GTEST_SKIP() << row.needs << " missing";
  TempDir dir;
  Xvfb x(320, 240);
  ASSERT_TRUE(x.ok());
  WindowManager wm;
  ASSERT_TRUE(wm.ok());
  backgroundtest::SessionBus bus;
  ASSERT_TRUE(bus.ok());
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  setenv("HOME", dir.path().c_str(), 1);
  if (row.desktop[0])
    setenv("XDG_CURRENT_DESKTOP", row.desktop, 1);
  else
    unsetenv("XDG_CURRENT_DESKTOP");
  // Built after the bus is up: without a bus address getenv would give null, which must not be
  // added to a std::string.
  const std::vector<std::string> env{
      "HOME=" + dir.path(),
      "XDG_CONFIG_HOME=" + dir.path(),
      "XDG_CONFIG_DIRS=" + dir.file("none"),
      "XDG_CURRENT_DESKTOP=" + std::string(row.desktop),
      std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS"),
      "NO_AT_BRIDGE=1",
      "GIO_USE_VFS=local",
      "GIO_USE_VOLUME_MONITOR=unix",
      "GSETTINGS_BACKEND=memory"};
  // Declared after the directory, display and bus, so it is destroyed before them and its program
  // does not outlive what it uses.
  DesktopProcess program;
  ASSERT_TRUE(row.before(env, program, dir));
  if (std::string(row.name) == "XfconfQuery") {
    ASSERT_TRUE(waitUntil([&] { return bus.hasOwner("org.xfce.Xfconf"); }, 10s));
  }
  // A real PNG, because the desktops' programs may load it. Its pixels are not checked here, only
  // that the change is told.
  platform::gdi::Bitmap red(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int px = 0; px < 8; ++px) red.setPixel(px, y, 0xC00000u);
  const std::string picture = dir.file("new.png");
  ASSERT_TRUE(platform::gdi::writePng(picture, red));

  win::useHeadlessBackend(320, 240);
  win::WndClass wc;
  wc.className = "WatchTarget";
  wc.proc = win::defWindowProc;
  win::registerClass(wc);
  const win::Hwnd target = win::createWindow("WatchTarget", "watch", 0, 0, 0, 1, 1);
  ASSERT_NE(target, 0u);
  platform::desktop::watchDesktopSettings(target, kChanged);
  // Empties the window's queue and says whether kChanged was in it. Several messages for one
  // change count once, and none is left over for the next call.
  auto told = [&] {
    win::Msg m;
    bool seen = false;
    while (win::peekMessage(&m, target, 0, 0, win::PM_REMOVE)) seen |= m.message == kChanged;
    return seen;
  };
  // The watch has taken its place (on a thread of its own) once a change of desktop.ini is told.
  const std::string ini = dir.file("vyrel2/desktop.ini");
  bool there = false;
  ASSERT_TRUE(waitUntil(
      [&] {
        // Rounds 1, 3, 5 write the file and rounds 2, 4, 6 remove it, so every round is a fresh
        // change. A single write could fall before the watch is ready and never be told.
        if ((there = !there))
          dir.write("vyrel2/desktop.ini", "");
        else
          std::remove(ini.c_str());
        sleepFor(300ms);
        return told();
      },
      20s))
      << "the watch did not start";
  // The file must be gone whichever round ended the loop, since desktop.ini takes precedence over
  // the desktop's own picture. If it is already gone, the call does nothing.
  std::remove(ini.c_str());
  // Late messages about desktop.ini get time to arrive and are then thrown away by told().
  // Otherwise the last wait could succeed without the new picture having been noticed.
  sleepFor(400ms);
  told();

  ASSERT_TRUE(row.change(env, dir, picture));
  EXPECT_TRUE(waitUntil(told, 10s)) << "no word of the new picture";
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopWatch, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
