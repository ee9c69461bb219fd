// The live wallpaper as a user of each desktop sees it: the program itself on a private X
// server, after the desktop's own programs set a picture of a colour of its own, draws that
// picture under the snow. One row per desktop; each writes its frames, and the last one is read.
// The project's headers come before X11's, whose None would clash with their names.
// clang-format off
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "background/session_bus.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image_file.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/x11_desktop.h"
#include "support/xvfb.h"
// clang-format on

namespace {

using namespace std::chrono_literals;

struct Setting {
  const TempDir& dir;
  const std::vector<std::string>& env;
  const std::string& picture;
  DesktopProcess& program;  // a desktop program that runs while the wallpaper does
};

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool quiet(const std::string& exe, const std::vector<std::string>& args,
           const std::vector<std::string>& env) {
  return runProgramFile(exe, args, "", env, 30).exitCode == 0;
}

struct Row {
  const char* name;
  const char* desktop;  // XDG_CURRENT_DESKTOP; "" unset
  const char* needs;    // the program the row runs
  std::function<bool(const Setting&)> set;
};

const Row kRows[] = {
    {"Xfce", "XFCE", "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd",
     [](const Setting& s) {
       if (!s.program.start({"/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"}, s.env)) return false;
       const std::string base = "/backdrop/screen0/monitorscreen/workspace0/";
       return quiet("/usr/bin/xfconf-query",
                    {"-c", "xfce4-desktop", "-p", base + "last-image", "-n", "-t", "string", "-s", s.picture},
                    s.env) &&
              quiet("/usr/bin/xfconf-query",
                    {"-c", "xfce4-desktop", "-p", base + "image-style", "-n", "-t", "int", "-s", "3"}, s.env);
     }},
    {"LXDE", "LXDE", "/usr/bin/pcmanfm",
     [](const Setting& s) {
       if (!s.program.start({"/usr/bin/pcmanfm", "--desktop", "--profile", "LXDE"}, s.env)) return false;
       const std::string saved = s.dir.file("pcmanfm/LXDE/desktop-items-0.conf");
       if (!waitUntil([&] { return !readText(saved).empty(); }, 20s)) return false;
       if (!quiet("/usr/bin/pcmanfm",
                  {"--profile", "LXDE", "--set-wallpaper=" + s.picture, "--wallpaper-mode=stretch"}, s.env))
         return false;
       return waitUntil([&] { return readText(saved).find("wallpaper=" + s.picture) != std::string::npos; },
                        10s);
     }},
    {"Openbox_feh", "", "/usr/bin/feh",
     [](const Setting& s) {
       return quiet("/usr/bin/feh", {"--no-fehbg", "--bg-fill", s.picture}, s.env);
     }},
    {"Plasma", "KDE", "",
     [](const Setting& s) {
       s.dir.write(
           "plasma-org.kde.plasma.desktop-appletsrc",
           "[Containments][1]\nlastScreen=0\nplugin=org.kde.plasma.folder\nwallpaperplugin=org.kde.image\n\n"
           "[Containments][1][Wallpaper][org.kde.image][General]\nFillMode=0\nImage=file://" +
               s.picture + "\n");
       return true;
     }},
};

class DesktopPictureProgram : public ::testing::TestWithParam<Row> {};

TEST_P(DesktopPictureProgram, ThePictureTheDesktopShowsIsUnderTheSnow) {
  const Row& row = GetParam();
  if (row.needs[0] && access(row.needs, X_OK) != 0) GTEST_SKIP() << row.needs << " missing";
  TempDir dir;
  Xvfb x(320, 240);
  ASSERT_TRUE(x.ok());
  WindowManager wm;
  ASSERT_TRUE(wm.ok());
  backgroundtest::SessionBus bus;
  ASSERT_TRUE(bus.ok());
  std::vector<std::string> env{
      "HOME=" + dir.path(),
      "XDG_CONFIG_HOME=" + dir.path(),
      "XDG_CONFIG_DIRS=" + dir.file("none"),
      "XDG_CURRENT_DESKTOP=" + std::string(row.desktop),
      std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS"),
      "NO_AT_BRIDGE=1",
      "GIO_USE_VFS=local",
      "GIO_USE_VOLUME_MONITOR=unix",
      "GSETTINGS_BACKEND=memory"};
  // A picture of the desktop's own: magenta, with a yellow top band to tell stretching apart.
  platform::gdi::Bitmap picture(32, 24);
  for (int y = 0; y < 24; ++y)
    for (int px = 0; px < 32; ++px) picture.setPixel(px, y, y < 6 ? 0xFFFF00u : 0xFF00FFu);
  const std::string path = dir.file("my desktop.png");
  ASSERT_TRUE(platform::gdi::writePng(path, picture));
  DesktopProcess program;
  ASSERT_TRUE(row.set(Setting{dir, env, path, program})) << "the desktop's own setting failed";

  // The live wallpaper, started as its name starts it, in a folder of its own.
  const std::string exe = dir.file("vyrel2.exe");
  std::filesystem::copy_file(VYREL2_EXE, exe);
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  const ProgramResult r = runProgramFile(
      exe, {"/s", "--frames", "90", "--out", dir.file("out"), "--seed", "3"}, dir.path(), env, 120);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string frame = dir.file("out/frame-00089.png");
  platform::gdi::Bitmap shown;
  ASSERT_TRUE(platform::gdi::loadImageFile(frame, shown)) << frame;
  // Keep the frame for a look (VYREL2_KEEP_FRAMES=dir).
  if (const char* keep = std::getenv("VYREL2_KEEP_FRAMES"))
    std::filesystem::copy_file(frame, std::string(keep) + "/" + row.name + ".png",
                               std::filesystem::copy_options::overwrite_existing);
  // Snow lies over much of it and the frame decoration around it; in between the picture shows:
  // magenta below, yellow along the top (a quarter of the screen, as stretched), nothing else.
  auto share = [&](int top, int bottom, bool (*hue)(int, int, int)) {
    int n = 0, of = 0;
    for (int y = top * shown.height() / 240; y < bottom * shown.height() / 240; ++y)
      for (int px = shown.width() / 16; px < shown.width() * 15 / 16; ++px, ++of) {
        const uint32_t c = shown.pixel(px, y);
        n += hue(int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255));
      }
    return double(n) / of;
  };
  const auto magenta = [](int r, int g, int b) { return r - g > 60 && b - g > 60; };
  const auto yellow = [](int r, int g, int b) { return r - b > 60 && g - b > 60; };
  EXPECT_GT(share(100, 200, magenta), 0.3) << frame;
  EXPECT_GT(share(20, 45, yellow), 0.3) << frame;
  EXPECT_EQ(share(100, 200, yellow), 0.0) << frame;
  EXPECT_EQ(share(20, 45, magenta), 0.0) << frame;
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopPictureProgram, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
