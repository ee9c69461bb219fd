// hyprpaper's wallpaper lines: the monitor's own over the one for all, the later over the
// earlier, the contain: and tile: modes, ~, comments, and configurations that name nothing.
#include "platform/desktop/hyprpaper_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the table: the configuration's text, the monitor asked about, and the lines the
// resulting profile has to contain.
struct Case {
  const char* name;
  const char* text;
  const char* monitor;
  std::vector<std::string> lines;  // the profile holds them; empty: no profile
};

// GoogleTest finds this by the argument's type and prints the row's name in messages, where it
// would otherwise dump the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Hyprpaper : public ::testing::TestWithParam<Case> {};

TEST_P(Hyprpaper, ReadsWhatHyprpaperShows) {
  const Case& c = GetParam();
  const auto profile = platform::desktop::profileFromHyprpaper(c.text, c.monitor, "/home/u");
  // A row with no expected lines wants an empty optional; the profile is dereferenced only for the
  // failure message, and then it holds a value.
  if (c.lines.empty()) {
    EXPECT_FALSE(profile) << *profile;
    return;
  }
  ASSERT_TRUE(profile);
  // Each line is looked up on its own, so a row lists only what it cares about and the profile's
  // order of lines is not compared.
  for (const std::string& line : c.lines)
    EXPECT_NE(profile->find(line), std::string::npos) << line << "\n" << *profile;
}

// A plain path gives style 10, contain: gives 6, and tile: sets TileWallpaper=1. The row's name
// becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Configs, Hyprpaper,
    ::testing::Values(
        Case{"EveryMonitor",
             "preload = ~/snow.png\nwallpaper = ,~/snow.png\nsplash = false\n",
             "DP-1",
             {"Wallpaper=/home/u/snow.png", "WallpaperStyle=10"}},
        Case{"TheMonitorsOwn",
             "wallpaper = ,/all.png\nwallpaper = DP-2 , /two.png # mine\n",
             "DP-2",
             {"Wallpaper=/two.png"}},
        Case{"AnotherMonitorTakesTheOneForAll",
             "wallpaper = DP-2,/two.png\nwallpaper = ,/all.png\n",
             "HDMI-A-1",
             {"Wallpaper=/all.png"}},
        Case{"ContainAndTile",
             "wallpaper = ,contain:/c.png\nwallpaper = DP-1,tile:/t.png\n",
             "DP-1",
             {"Wallpaper=/t.png", "TileWallpaper=1"}},
        Case{"Contain", "wallpaper = ,contain:/c.png\n", "", {"Wallpaper=/c.png", "WallpaperStyle=6"}},
        Case{"OnlyPreloaded", "preload = /a.png\n# wallpaper = ,/b.png\n", "DP-1", {}},
        Case{"AnotherMonitorOnly", "wallpaper = DP-2,/two.png\n", "DP-1", {}},
        Case{"NoComma", "wallpaper = /a.png\n", "", {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
