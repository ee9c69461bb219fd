// The saver on a real X display (a private Xvfb): it shows over the captured screen,
// draws its snow, and ends on a key with exit code 0; a second instance only raises the
// first; the preview draws inside a window of another program.
#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/image/image_file.h"
#include "run_program.h"
#include "temp_dir.h"
#include "xvfb.h"
// Last: Xlib's macros (None, Bool, ...) clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string installCopy(const TempDir& dir, const std::string& ini) {
  std::string path = dir.file("vyrel2.scr");
  std::filesystem::copy_file(VYREL2_EXE, path);
  dir.write("vyrel2.ini", ini);
  return path;
}

// The top-level window titled "vyrel2", 0 when none is mapped.
Window findSaver(Display* d) {
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes a;
    if (XFetchName(d, children[i], &name) && name && std::string(name) == "vyrel2" &&
        XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
      found = children[i];
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

Window waitForSaver(Display* d, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (Window w = findSaver(d)) return w;
    std::this_thread::sleep_for(50ms);
  }
  return 0;
}

int run(const std::string& command) { return std::system(command.c_str()); }

class X11SaverShows : public ::testing::TestWithParam<const char*> {};

// Also with a forced depth the screen cannot give: the desktop's own mode, not a black screen.
INSTANTIATE_TEST_SUITE_P(Settings, X11SaverShows, ::testing::Values("", "FORCECOLORBIT=1\nCOLORBIT=8\n"));

TEST_P(X11SaverShows, SnowOverTheCapturedScreenAndEndsOnAKey) {
  Xvfb server(320, 240);
  ASSERT_TRUE(server.ok());
  ASSERT_EQ(run("xsetroot -solid '#2050a0'"), 0);
  TempDir dir;
  std::string exe = installCopy(
      dir, std::string("[Vyrel2]\nDESKTOPBRIGHTNESS=10\nBLACKANDWHITE=0\nSHADE=0\nFRAME=0\n") + GetParam());
  pid_t pid = startProgram(exe, {"/s"}, dir.path());

  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  Window w = waitForSaver(d, 20s);
  ASSERT_NE(w, 0u) << "the saver's window did not show";
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  EXPECT_EQ(a.width, 320);
  EXPECT_EQ(a.height, 240);
  // The captured screen shows through (blue), and once the snow has faded in it lightens
  // some of it; a loaded machine may take a while to get there.
  platform::gdi::Bitmap shot;
  int blue = 0, light = 0;
  auto end = std::chrono::steady_clock::now() + 40s;
  while (std::chrono::steady_clock::now() < end) {
    ASSERT_TRUE(platform::gdi::grabX11Screen(shot, server.display().c_str()));
    blue = light = 0;
    for (int y = 0; y < shot.height(); y += 4)
      for (int x = 0; x < shot.width(); x += 4) {
        uint32_t p = shot.pixel(x, y);
        int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
        if (b > r + 40) ++blue;
        if (r > 0x60 && g > 0x90) ++light;
      }
    if (blue > 100 && light > 20) break;
    std::this_thread::sleep_for(250ms);
  }
  platform::gdi::writePng(::testing::TempDir() + "x11_saver.png", shot);
  EXPECT_GT(blue, 100);
  EXPECT_GT(light, 20);

  ASSERT_EQ(run("xdotool key Escape"), 0);
  EXPECT_EQ(waitExit(pid, 20s), 0);
  XCloseDisplay(d);
}

TEST(X11Saver, ASecondInstanceEndsAtOnceAndTheFirstKeepsRunning) {
  Xvfb server(320, 240);
  ASSERT_TRUE(server.ok());
  TempDir dir;
  std::string exe = installCopy(dir, "[Vyrel2]\nSNOWNUM=1\n");
  pid_t first = startProgram(exe, {"/s"}, dir.path());
  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  ASSERT_NE(waitForSaver(d, 20s), 0u);

  ProgramResult second = runProgramFile(exe, {"/s"}, dir.path(), {}, 20);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  int status = 0;
  EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the first instance ended";
  EXPECT_NE(findSaver(d), 0u);
  // Ending on a key is the first test's; here the first instance just goes.
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  XCloseDisplay(d);
}

TEST(X11Saver, PreviewDrawsInsideAnotherProgramsWindowAndEndsWithIt) {
  Xvfb server(320, 240);
  ASSERT_TRUE(server.ok());
  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  Window host = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 160, 120, 0, 0, 0x00FF00);
  XMapWindow(d, host);
  XSync(d, False);
  TempDir dir;
  std::string exe = installCopy(dir, "[Vyrel2]\nSNOWNUM=2\n");
  pid_t pid = startProgram(exe, {"-window-id", std::to_string(host)}, dir.path());

  // Our child shows inside the host at its size.
  Window child = 0;
  for (int i = 0; i < 400 && !child; ++i) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, host, &root, &parent, &children, &n) && n > 0) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[0], &a) && a.map_state == IsViewable) child = children[0];
    }
    if (children) XFree(children);
    if (!child) std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(child, 0u) << "no preview window inside the host";
  XWindowAttributes a;
  XGetWindowAttributes(d, child, &a);
  EXPECT_EQ(a.width, 160);
  EXPECT_EQ(a.height, 120);
  // Snow shows inside the host before the host goes (a slow build may take a while).
  bool drawing = false;
  for (auto end = std::chrono::steady_clock::now() + 60s;
       !drawing && std::chrono::steady_clock::now() < end;) {
    platform::gdi::Bitmap shot;
    ASSERT_TRUE(platform::gdi::grabX11Screen(shot, server.display().c_str()));
    for (int y = 12; y < 128 && !drawing; y += 2)
      for (int x = 12; x < 168 && !drawing; x += 2) {
        uint32_t p = shot.pixel(x, y);
        drawing = ((p >> 16) & 255) > 0x60 && (p & 255) > 0x60;  // white-ish, unlike the green host
      }
    if (!drawing) std::this_thread::sleep_for(250ms);
  }
  EXPECT_TRUE(drawing) << "no snow in the preview";
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the preview ended on its own";

  XDestroyWindow(d, host);
  XSync(d, False);
  EXPECT_EQ(waitExit(pid, 20s), 0);
  XCloseDisplay(d);
}

}  // namespace
