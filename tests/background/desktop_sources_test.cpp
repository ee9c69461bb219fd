// The desktop picture from the desktop that runs, set the way its users set it, with the real
// programs on a private X server and session bus: xfconfd with xfconf-query (then its XML file
// once it is gone), pcmanfm's desktop with its --set-wallpaper, feh's root window picture;
// Plasma's file. Each case composes the wallpaper and reads its pixels.
// The project's headers come before X11's, whose None would clash with their names.
// clang-format off
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "background/background_fixture.h"
#include "background/desktop_capture.h"
#include "background/session_bus.h"
#include "background/wallpaper_compose.h"
#include "platform/desktop/desktop_settings.h"
#include "platform/gdi/gdi.h"
#include "support/run_program.h"
#include "support/x11_desktop.h"
#include "support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

namespace {

using namespace std::chrono_literals;
namespace desk = platform::desktop;
namespace gdi = platform::gdi;

const char kXfconfd[] = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";

bool haveFile(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

class DesktopSources : public backgroundtest::ConfigDirTest {
 protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    for (const char* name : {"XDG_CURRENT_DESKTOP", "HOME", "XDG_CONFIG_DIRS"}) {
      const char* v = std::getenv(name);
      saved_.push_back({name, v ? v : "", v != nullptr});
    }
    // The test's home is its configuration directory: the desktops' programs write there.
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_CONFIG_DIRS", dir.file("no-system-defaults").c_str(), 1);
    env_ = {"HOME=" + dir.path(),
            "XDG_CONFIG_HOME=" + dir.path(),
            "XDG_CONFIG_DIRS=" + dir.file("none"),
            "NO_AT_BRIDGE=1",
            "GSETTINGS_BACKEND=memory",
            "GIO_USE_VFS=local",
            "GIO_USE_VOLUME_MONITOR=unix"};
    gdi::setRootPictureGrabber([](gdi::Bitmap& out) { return gdi::grabRootPixmap(out); });
  }
  void TearDown() override {
    gdi::setRootPictureGrabber(nullptr);
    for (const Saved& s : saved_) {
      if (s.had)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
    ConfigDirTest::TearDown();
  }
  std::vector<std::string> env(const std::string& desktop) const {
    std::vector<std::string> e = env_;
    e.push_back("XDG_CURRENT_DESKTOP=" + desktop);
    e.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    return e;
  }
  // The composed wallpaper's pixel at (x, y) of a width x height screen; 0xFFFFFFFF without one.
  static uint32_t composedPixel(int x, int y, int width = 320, int height = 240) {
    releaseDesktopCapture();
    desktopCapture.width = width;
    desktopCapture.height = height;
    settings.captureDesktop = 1;
    composeWallpaper();
    if (!desktopCapture.bitmap) return 0xFFFFFFFFu;
    const auto* b = desktopCapture.bitmap.get();
    // A stretched picture keeps its own size; read it where the screen's point falls.
    return b->pixel(x * b->width() / width, y * b->height() / height);
  }
  // A picture of three bands: red on top, green in the middle half, blue at the bottom.
  std::string bands(const std::string& name, int w, int h) {
    return writePicture(name, w, h, [h](int, int y) {
      return y < h / 4 ? 0xFF0000u : y < 3 * h / 4 ? 0x00FF00u : 0x0000FFu;
    });
  }
  static std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::vector<std::string> env_;

 private:
  struct Saved {
    const char* name;
    std::string value;
    bool had;
  };
  std::vector<Saved> saved_;
};

int run(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env) {
  return runProgramFile(exe, args, "", env, 30).exitCode;
}

TEST_F(DesktopSources, XfceFromTheRunningXfconfdAndThenItsFile) {
  if (!haveFile(kXfconfd) || !haveFile("/usr/bin/xfconf-query")) GTEST_SKIP() << "xfconf missing";
  Xvfb x(320, 240);
  ASSERT_TRUE(x.ok());
  backgroundtest::SessionBus bus;
  ASSERT_TRUE(bus.ok());
  setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
  DesktopProcess xfconfd;
  ASSERT_TRUE(xfconfd.start({kXfconfd}, env("XFCE")));
  ASSERT_TRUE(waitUntil([&] { return bus.hasOwner("org.xfce.Xfconf"); }, 10s));

  const std::string picture = bands("xfce paper.png", 40, 40);
  // Xvfb's one output is called "screen": xfdesktop 4.18 keys its settings "monitorscreen".
  const std::string base = "/backdrop/screen0/monitorscreen/workspace0/";
  auto set = [&](const std::string& property, const char* type, const std::string& value) {
    ASSERT_EQ(run("/usr/bin/xfconf-query",
                  {"-c", "xfce4-desktop", "-p", base + property, "-n", "-t", type, "-s", value}, env("XFCE")),
              0);
  };
  set("last-image", "string", picture);
  ASSERT_EQ(
      run("/usr/bin/xfconf-query",
          {"-c", "xfce4-desktop", "-p", base + "rgba1", "-n", "-t", "double", "-s",     "1",  "-t", "double",
           "-s", "0.5",           "-t", "double",       "-s", "0",  "-t",     "double", "-s", "1"},
          env("XFCE")),
      0);
  struct Case {
    int style;
    uint32_t left, top, middle;  // at (10, 120), (160, 50) and (160, 120)
  };
  // A 40 x 40 picture on 320 x 240: centred it is small in the orange, tiled its red top row
  // starts every 40 lines, stretched its red top reaches (160, 50), scaled it leaves orange bars
  // beside it, zoomed (and spanning) it is cut above and below.
  const Case cases[] = {
      {0, 0xFF8000, 0xFF8000, 0xFF8000}, {1, 0xFF8000, 0xFF8000, 0x00FF00}, {2, 0xFF0000, 0x00FF00, 0xFF0000},
      {3, 0x00FF00, 0xFF0000, 0x00FF00}, {4, 0xFF8000, 0xFF0000, 0x00FF00}, {5, 0x00FF00, 0x00FF00, 0x00FF00},
      {6, 0x00FF00, 0x00FF00, 0x00FF00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("image-style " + std::to_string(c.style));
    set("image-style", "int", std::to_string(c.style));
    EXPECT_EQ(desk::currentSource(), desk::SettingsSource::Xfce);
    EXPECT_EQ(composedPixel(10, 120), c.left);
    EXPECT_EQ(composedPixel(160, 50), c.top);
    EXPECT_EQ(composedPixel(160, 120), c.middle);
  }

  // xfconfd gone: what it wrote to its file on the way out.
  set("image-style", "int", "3");
  xfconfd.stop();
  ASSERT_FALSE(bus.hasOwner("org.xfce.Xfconf"));
  const std::string file = dir.file("xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml");
  ASSERT_NE(readText(file).find(picture), std::string::npos) << readText(file);
  EXPECT_EQ(desk::currentSource(), desk::SettingsSource::Xfce);
  EXPECT_EQ(composedPixel(160, 50), 0xFF0000u);
  EXPECT_EQ(composedPixel(10, 120), 0x00FF00u);
  // ... and the bus still free of an xfconfd started by the reading.
  EXPECT_FALSE(bus.hasOwner("org.xfce.Xfconf"));
}

TEST_F(DesktopSources, XfceOnEachWorkspaceWhenSingleWorkspaceModeIsOff) {
  if (!haveFile(kXfconfd) || !haveFile("/usr/bin/xfconf-query")) GTEST_SKIP() << "xfconf missing";
  Xvfb x(320, 240);
  ASSERT_TRUE(x.ok());
  WindowManager wm;  // keeps _NET_CURRENT_DESKTOP
  ASSERT_TRUE(wm.ok());
  backgroundtest::SessionBus bus;
  ASSERT_TRUE(bus.ok());
  setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
  DesktopProcess xfconfd;
  ASSERT_TRUE(xfconfd.start({kXfconfd}, env("XFCE")));
  ASSERT_TRUE(waitUntil([&] { return bus.hasOwner("org.xfce.Xfconf"); }, 10s));
  auto query = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "xfce4-desktop", "-n"});
    EXPECT_EQ(run("/usr/bin/xfconf-query", args, env("XFCE")), 0);
  };
  const std::string red = writePicture("red.png", 8, 8, [](int, int) { return 0xC00000u; });
  const std::string blue = writePicture("blue.png", 8, 8, [](int, int) { return 0x0000C0u; });
  for (int w : {0, 1}) {
    const std::string base = "/backdrop/screen0/monitorscreen/workspace" + std::to_string(w) + "/";
    query({"-p", base + "last-image", "-t", "string", "-s", w == 0 ? blue : red});
    query({"-p", base + "image-style", "-t", "int", "-s", "3"});
  }
  auto switchTo = [&](int n) {
    ASSERT_EQ(run("/usr/bin/xdotool", {"set_desktop", std::to_string(n)}, {}), 0);
    ::Display* dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy);
    ASSERT_TRUE(waitUntil([&] {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_CURRENT_DESKTOP", False), 0, 1,
                         False, XA_CARDINAL, &type, &format, &count, &after, &data);
      const bool there = data && count == 1 && *reinterpret_cast<unsigned long*>(data) == unsigned(n);
      if (data) XFree(data);
      return there;
    }));
    XCloseDisplay(dpy);
  };
  switchTo(1);
  EXPECT_EQ(composedPixel(100, 100), 0x0000C0u)
      << "single-workspace mode (xfdesktop's default) shows workspace 0's";
  query({"-p", "/backdrop/single-workspace-mode", "-t", "bool", "-s", "false"});
  EXPECT_EQ(composedPixel(100, 100), 0xC00000u);
  switchTo(0);
  EXPECT_EQ(composedPixel(100, 100), 0x0000C0u);
}

TEST_F(DesktopSources, PcmanfmWhatItsOwnSetWallpaperSaved) {
  if (!haveFile("/usr/bin/pcmanfm")) GTEST_SKIP() << "pcmanfm missing";
  Xvfb x(320, 240);
  ASSERT_TRUE(x.ok());
  WindowManager wm;
  ASSERT_TRUE(wm.ok());
  backgroundtest::SessionBus bus;
  ASSERT_TRUE(bus.ok());
  setenv("XDG_CURRENT_DESKTOP", "LXDE", 1);
  struct Case {
    const char* profile;  // "" : none given, pcmanfm's "default"
    const char* mode;
    uint32_t left, top;  // at (10, 120) and (160, 50), a 40 x 40 picture on 320 x 240
  };
  const Case cases[] = {
      {"", "fit", 0x000000, 0xFF0000},
      {"LXDE", "crop", 0x00FF00, 0x00FF00},
      {"", "stretch", 0x00FF00, 0xFF0000},
      {"LXDE", "color", 0x000000, 0x000000},
  };
  const std::string picture = bands("lxde paper.png", 40, 40);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + c.mode);
    std::vector<std::string> profile;
    if (c.profile[0]) profile = {"--profile", c.profile};
    std::vector<std::string> args{"/usr/bin/pcmanfm", "--desktop"};
    args.insert(args.end(), profile.begin(), profile.end());
    const std::string saved =
        dir.file(std::string("pcmanfm/") + (c.profile[0] ? c.profile : "default") + "/desktop-items-0.conf");
    // pcmanfm's desktop writes its file when it starts without one: then it is up, and the
    // --set-wallpaper below goes to it.
    std::remove(saved.c_str());
    DesktopProcess pcmanfm;
    ASSERT_TRUE(pcmanfm.start(args, env("LXDE")));
    ASSERT_TRUE(waitUntil([&] { return !readText(saved).empty(); }, 20s))
        << "pcmanfm's desktop did not start";
    std::vector<std::string> set = profile;
    set.push_back("--set-wallpaper=" + picture);
    set.push_back(std::string("--wallpaper-mode=") + c.mode);
    ASSERT_EQ(run("/usr/bin/pcmanfm", set, env("LXDE")), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
          const std::string t = readText(saved);
          return t.find("wallpaper=" + picture) != std::string::npos &&
                 t.find(std::string("wallpaper_mode=") + c.mode + "\n") != std::string::npos;
        },
        10s))
        << readText(saved);
    EXPECT_EQ(desk::currentSource(), desk::SettingsSource::Pcmanfm);
    EXPECT_EQ(composedPixel(10, 120), c.left);
    EXPECT_EQ(composedPixel(160, 50), c.top);
    pcmanfm.stop();
  }
}

TEST_F(DesktopSources, FehsRootPictureOnAPlainWindowManager) {
  if (!haveFile("/usr/bin/feh")) GTEST_SKIP() << "feh missing";
  Xvfb x(320, 240);
  ASSERT_TRUE(x.ok());
  WindowManager wm;
  ASSERT_TRUE(wm.ok());
  unsetenv("XDG_CURRENT_DESKTOP");
  // GNOME's settings, left over from another session and not what this screen shows.
  const std::string gnome = writePicture("gnome.png", 8, 8, [](int, int) { return 0x123456u; });
  GSettings* background = g_settings_new("org.gnome.desktop.background");
  g_settings_set_string(background, "picture-uri", ("file://" + gnome).c_str());
  EXPECT_STREQ(desk::sourceName(desk::currentSource()), "none");
  EXPECT_EQ(composedPixel(160, 120), 0x000000u) << "no picture set anywhere: black";

  const std::string picture = bands("feh paper.png", 40, 40);
  ASSERT_EQ(run("/usr/bin/feh", {"--no-fehbg", "--bg-fill", picture}, env_), 0);
  // feh's fill is a zoom: the middle band over most of the screen, red at the top.
  EXPECT_EQ(composedPixel(160, 120), 0x00FF00u);
  EXPECT_EQ(composedPixel(160, 2), 0xFF0000u);
  EXPECT_EQ(composedPixel(10, 120), 0x00FF00u);

  // desktop.ini still wins.
  writeDesktopIni("[Desktop]\nWallpaper=(なし)\n[colors]\nBackground=0 0 200\n");
  EXPECT_EQ(composedPixel(160, 120), 0x0000C8u);
  std::remove(dir.file("vyrel2/desktop.ini").c_str());

  // A root picture whose pixmap is gone (its program freed it): no picture, no X error.
  ::Display* dpy = XOpenDisplay(nullptr);
  ASSERT_TRUE(dpy);
  const Pixmap gone = XCreatePixmap(dpy, DefaultRootWindow(dpy), 4, 4, unsigned(DefaultDepth(dpy, 0)));
  XFreePixmap(dpy, gone);
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    const unsigned long id = gone;
    XChangeProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, name, False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
  }
  XSync(dpy, False);
  EXPECT_EQ(composedPixel(160, 120), 0x000000u);
  // ... nor one of another depth.
  const Pixmap bit = XCreatePixmap(dpy, DefaultRootWindow(dpy), 320, 240, 1);
  const unsigned long id = bit;
  XChangeProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_XROOTPMAP_ID", False), XA_PIXMAP, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
  XSync(dpy, False);
  EXPECT_EQ(composedPixel(160, 120), 0x000000u);
  XFreePixmap(dpy, bit);
  XCloseDisplay(dpy);
  g_settings_reset(background, "picture-uri");
  g_object_unref(background);
}

TEST_F(DesktopSources, EachMonitorItsOwnPicture) {
  if (!haveFile(kXfconfd) || !haveFile("/usr/bin/xfconf-query")) GTEST_SKIP() << "xfconf missing";
  Xvfb x(640, 240);
  ASSERT_TRUE(x.ok());
  // Two monitors side by side, as RandR tells them: "left" on the server's output, "right" beside.
  ASSERT_EQ(run("/usr/bin/xrandr", {"--setmonitor", "left", "320/0x240/0+0+0", "screen"}, {}), 0);
  ASSERT_EQ(run("/usr/bin/xrandr", {"--setmonitor", "right", "320/0x240/0+320+0", "none"}, {}), 0);
  backgroundtest::SessionBus bus;
  ASSERT_TRUE(bus.ok());
  DesktopProcess xfconfd;
  ASSERT_TRUE(xfconfd.start({kXfconfd}, env("XFCE")));
  ASSERT_TRUE(waitUntil([&] { return bus.hasOwner("org.xfce.Xfconf"); }, 10s));
  auto query = [&](const std::string& monitor, const std::string& property, const char* type,
                   const std::string& value) {
    EXPECT_EQ(
        run("/usr/bin/xfconf-query",
            {"-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitor" + monitor + "/workspace0/" + property,
             "-n", "-t", type, "-s", value},
            env("XFCE")),
        0);
  };
  const std::string picture = bands("two.png", 40, 40);
  const std::string blue = writePicture("blue.png", 20, 20, [](int, int) { return 0x0000C0u; });
  query("left", "last-image", "string", picture);
  query("left", "image-style", "int", "3");
  query("right", "last-image", "string", blue);
  query("right", "image-style", "int", "1");
  setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
  struct Case {
    int x, y;
    uint32_t colour;
  };
  // Left: the bands stretched over 320 x 240; right: the small blue square in its middle, the
  // rest xfdesktop's own colour.
  for (const Case& c : {Case{160, 20, 0xFF0000}, Case{160, 120, 0x00FF00}, Case{160, 220, 0x0000FF},
                        Case{480, 120, 0x0000C0}, Case{330, 10, 0x152233}, Case{630, 230, 0x152233}}) {
    EXPECT_EQ(composedPixel(c.x, c.y, 640, 240), c.colour) << c.x << "," << c.y;
  }
  // A screen the monitors do not make up (an offscreen run's) gets one picture, the first's.
  EXPECT_EQ(composedPixel(150, 20, 320, 120), 0xFF0000u);
  EXPECT_EQ(composedPixel(300, 110, 320, 120), 0x0000FFu);
  // Spanning (the first monitor's style) is one picture over both: zoomed over 640 x 240.
  query("left", "image-style", "int", "6");
  EXPECT_EQ(composedPixel(480, 120, 640, 240), 0x00FF00u);
  EXPECT_EQ(composedPixel(480, 2, 640, 240), 0x00FF00u);  // 40 x 40 zoomed to 640 wide: cut
  // pcmanfm's file per monitor, desktop-items-<N>.conf.
  setenv("XDG_CURRENT_DESKTOP", "LXDE", 1);
  dir.write(
      "pcmanfm/default/desktop-items-0.conf",
      "[*]\nwallpaper_mode=stretch\nwallpaper_common=1\nwallpaper=" + picture + "\ndesktop_bg=#000000\n");
  dir.write("pcmanfm/default/desktop-items-1.conf",
            "[*]\nwallpaper_mode=center\nwallpaper_common=1\nwallpaper=" + blue + "\ndesktop_bg=#102030\n");
  for (const Case& c : {Case{160, 20, 0xFF0000}, Case{480, 120, 0x0000C0}, Case{330, 10, 0x102030}})
    EXPECT_EQ(composedPixel(c.x, c.y, 640, 240), c.colour) << c.x << "," << c.y;
  // GNOME's one picture is placed on each monitor.
  setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  GSettings* background = g_settings_new("org.gnome.desktop.background");
  g_settings_set_string(background, "picture-uri", ("file://" + picture).c_str());
  g_settings_set_string(background, "picture-options", "stretched");
  for (const Case& c : {Case{160, 20, 0xFF0000}, Case{480, 20, 0xFF0000}, Case{480, 220, 0x0000FF}})
    EXPECT_EQ(composedPixel(c.x, c.y, 640, 240), c.colour) << c.x << "," << c.y;
  g_settings_set_string(background, "picture-options", "spanned");
  EXPECT_EQ(composedPixel(160, 120, 640, 240), 0x00FF00u);
  EXPECT_EQ(composedPixel(100, 120, 640, 240), 0x00FF00u);
  g_settings_reset(background, "picture-uri");
  g_settings_reset(background, "picture-options");
  g_object_unref(background);
}

TEST_F(DesktopSources, PlasmaFromItsAppletsFile) {
  setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  const std::string picture = bands("plasma paper.png", 40, 40);
  std::string url = "file://";
  for (char c : picture) url += c == ' ' ? std::string("%20") : std::string(1, c);
  // A wallpaper package with a picture per size: the one nearest the screen is taken.
  const std::string package = dir.file("Next");
  std::filesystem::create_directories(package + "/contents/images");
  writePicture("Next/contents/images/1920x1080.png", 8, 8, [](int, int) { return 0x112233u; });
  writePicture("Next/contents/images/320x240.png", 8, 8, [](int, int) { return 0x445566u; });
  struct Case {
    std::string image;
    const char* fillMode;
    uint32_t left, top;
  };
  const Case cases[] = {
      {url, "2", 0x00FF00, 0x00FF00},  // PreserveAspectCrop
      {url, "1", 0x0000FF, 0xFF0000},  // PreserveAspectFit, bars in Color
      {url, "0", 0x00FF00, 0xFF0000},  // Stretch
      {"file://" + package + "/", "2", 0x445566, 0x445566},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image + " " + c.fillMode);
    dir.write("plasma-org.kde.plasma.desktop-appletsrc",
              "[Containments][1]\nactivityId=a\nformfactor=0\nlastScreen=0\nlocation=0\n"
              "plugin=org.kde.plasma.folder\nwallpaperplugin=org.kde.image\n\n"
              "[Containments][1][Wallpaper][org.kde.image][General]\nColor=0,0,255\nFillMode=" +
                  std::string(c.fillMode) + "\nImage=" + c.image + "\n");
    EXPECT_EQ(desk::currentSource(), desk::SettingsSource::Plasma);
    EXPECT_EQ(composedPixel(10, 120), c.left);
    EXPECT_EQ(composedPixel(160, 50), c.top);
  }
}

}  // namespace
