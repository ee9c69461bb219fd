// xscreensaver's "-window": the saver in a normal window of its own under a real window manager,
// as xscreensaver's hacks run there: not full screen, not on top, sizable (the picture fills any
// size given), not ended by the mouse, ended by Escape with exit code 0.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image_file.h"
#include "run_program.h"
#include "temp_dir.h"
#include "x11_desktop.h"
#include "xvfb.h"
// Last: Xlib's macros clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string nameOf(Display* d, Window w) {
  char* name = nullptr;
  std::string out;
  if (XFetchName(d, w, &name) && name) out = name;
  if (name) XFree(name);
  return out;
}

Window findClient(Display* d) {
  for (Window w : clientStacking(d))
    if (nameOf(d, w) == "vyrel2") return w;
  return 0;
}

std::vector<std::string> netStates(Display* d, Window w) {
  std::vector<std::string> out;
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                         &n, &after, &data) == Success &&
      data) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < n; ++i)
      if (char* s = XGetAtomName(d, atoms[i])) {
        out.push_back(s);
        XFree(s);
      }
  }
  if (data) XFree(data);
  return out;
}

struct Area {
  int x, y, w, h;
};

struct Look {
  double picture = 0;  // share of the dimmed desktop's blue or snow
  int snow = 0;
};

// What the area (in root coordinates) shows: the saver's picture is the desktop's blue at half
// brightness with snow over it; the desktop itself (the window not drawn) is twice as bright.
Look look(const platform::gdi::Bitmap& shot, const Area& a) {
  int hits = 0, all = 0;
  Look l;
  for (int y = a.y; y < a.y + a.h; y += 3)
    for (int x = a.x; x < a.x + a.w; x += 3) {
      const uint32_t px = shot.pixel(x, y);
      const int r = int(px >> 16) & 255, g = int(px >> 8) & 255, b = int(px) & 255;
      ++all;
      const bool snow = r > 150 && g > 150 && b > 150;
      if (snow) ++l.snow;
      if (snow || (b > 60 && b < 140 && b > r + 30)) ++hits;
    }
  l.picture = all ? double(hits) / all : 0;
  return l;
}

TEST(SaverInAWindow, TheOptionRunsTheSaver) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"-window"}, "/s"},  // alone: the saver, not the settings dialog
      {{"--window", "/s"}, "/s"},
      {{"-window", "/c"}, "/c"},  // another mode given stays that mode
  };
  for (const auto& [args, commandLine] : cases) {
    std::string error;
    const auto o = parseLaunchOptions(args, "", error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->window);
    EXPECT_EQ(o->commandLine, commandLine);
  }
}

TEST(SaverInAWindow, ANormalSizableWindowEndedByEscape) {
  Xvfb server(900, 700);
  ASSERT_TRUE(server.ok());
  WindowManager wm;
  ASSERT_TRUE(wm.ok());
  // The captured desktop shows through: a plain blue, dimmed to half, in colour.
  ASSERT_EQ(std::system("xsetroot -solid '#2050c0'"), 0);
  TempDir dir;
  std::filesystem::copy_file(VYREL2_EXE, dir.file("vyrel2.scr"));
  dir.write("vyrel2.ini", "[Vyrel2]\nSNOWNUM=3\nFRAME=0\nDESKTOPBRIGHTNESS=5\nBLACKANDWHITE=0\nSHADE=0\n");
  RunningProgram program(dir.file("vyrel2.scr"), {"-window"}, {dir.path(), {}, nullptr});

  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  Window w = 0;
  ASSERT_TRUE(waitUntil([&] { return (w = findClient(d)) != 0; }, 20s)) << program.err();

  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(d, w, &a));
  EXPECT_EQ(a.width, 640);
  EXPECT_EQ(a.height, 480);
  for (const std::string& s : netStates(d, w)) {
    EXPECT_NE(s, "_NET_WM_STATE_FULLSCREEN");
    EXPECT_NE(s, "_NET_WM_STATE_ABOVE");
  }
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(d, w, &hints, &supplied));
  EXPECT_FALSE((hints.flags & PMaxSize) && hints.max_width == hints.min_width) << "a window of one size only";

  // The user makes it larger: the picture fills the new size, also where the first one ended.
  XResizeWindow(d, w, 860, 620);
  XSync(d, False);
  ASSERT_TRUE(
      waitUntil([&] { return XGetWindowAttributes(d, w, &a) && a.width == 860 && a.height == 620; }, 10s));
  int x = 0, y = 0;
  Window child = 0;
  platform::gdi::Bitmap shot;
  Look beyond, inside;
  waitUntil(
      [&] {
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        if (!platform::gdi::grabX11Screen(shot, server.display().c_str())) return false;
        beyond = look(shot, {x + 660, y + 500, 190, 110});
        inside = look(shot, {x + 10, y + 10, 600, 440});
        return beyond.picture > 0.9 && beyond.snow > 3 && inside.picture > 0.9 && inside.snow > 20;
      },
      20s);
  platform::gdi::writePng(::testing::TempDir() + "window_run.png", shot);
  EXPECT_GT(beyond.picture, 0.9) << "the frames do not fill the larger window";
  EXPECT_GT(beyond.snow, 3) << "no snow where the first size ended";
  EXPECT_GT(inside.picture, 0.9);
  EXPECT_GT(inside.snow, 20) << "no snow";

  // The mouse over it does not end it.
  for (int i = 0; i < 6; ++i) {
    XWarpPointer(d, 0, w, 0, 0, 0, 0, 100 + 60 * i, 100 + 40 * i);
    XSync(d, False);
    sleepFor(50ms);
  }
  sleepFor(500ms);
  EXPECT_TRUE(program.running()) << "the mouse ended it";

  const std::string key =
      "xdotool windowactivate --sync " + std::to_string(w) + " key Escape >/dev/null 2>&1";
  EXPECT_EQ(std::system(key.c_str()), 0);
  EXPECT_EQ(program.wait(20s), 0) << program.err();
  XCloseDisplay(d);
}

}  // namespace
