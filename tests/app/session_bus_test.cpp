// Without a session bus, nothing the program starts stays behind it. SDL's start (and GTK's)
// asks for the session bus, and where there is none the D-Bus library would launch one on the X
// display (dbus-launch --autolaunch) that outlives the program.
#include <gtest/gtest.h>

#include "run_program.h"
#include "temp_dir.h"
#include "xvfb.h"
// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string firstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Processes named `name` whose environment names the display.
std::vector<pid_t> processesOn(const std::string& display, const std::string& name) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    const pid_t pid = pid_t(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    if (firstLine((dir + "/comm").c_str()) != name) continue;
    std::ifstream env(dir + "/environ", std::ios::binary);
    for (std::string var; std::getline(env, var, '\0');)
      if (var == "DISPLAY=" + display) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

TEST(SessionBus, NoneIsLeftBehindWhereThereWasNone) {
  if (std::system("command -v dbus-launch >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "dbus-launch is not installed";
  std::string machineId = firstLine("/etc/machine-id");
  if (machineId.empty()) machineId = firstLine("/var/lib/dbus/machine-id");
  const passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);

  Xvfb server(160, 120);
  ASSERT_TRUE(server.ok());
  TempDir dir;
  std::filesystem::copy_file(VYREL2_EXE, dir.file("vyrel2.scr"));
  dir.write("vyrel2.ini", "[Vyrel2]\nSNOWNUM=1\nFRAME=0\n");
  std::filesystem::create_directories(dir.file("home"));
  std::filesystem::create_directories(dir.file("run"));
  chmod(dir.file("run").c_str(), 0700);
  // The sound device as the user's machine has it (not SDL's dummy driver).
  const ProgramResult r =
      runProgramFile(dir.file("vyrel2.scr"), {"/s", "--frames", "5"}, dir.path(),
                     {"DBUS_SESSION_BUS_ADDRESS=", "SDL_AUDIODRIVER=", "HOME=" + dir.file("home"),
                      "XDG_RUNTIME_DIR=" + dir.file("run")});
  EXPECT_EQ(r.exitCode, 0) << r.err;

  // A launched bus holds this selection on the display for as long as it runs.
  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  const std::string selection = "_DBUS_SESSION_BUS_SELECTION_" + std::string(pw->pw_name) + "_" + machineId;
  EXPECT_EQ(XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False)), Window(None))
      << "a session bus was launched";
  XCloseDisplay(d);
  EXPECT_TRUE(processesOn(server.display(), "dbus-daemon").empty());
  EXPECT_TRUE(processesOn(server.display(), "dbus-launch").empty());
}

}  // namespace
