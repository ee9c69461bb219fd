// sway's background lines read from its configuration (files in memory): the output's own line
// over "*", includes with globs and relative paths, variables, blocks, the modes and colours,
// and configurations that set nothing or include themselves.
#include "platform/desktop/sway_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using platform::desktop::profileFromSwayConfig;
using platform::desktop::SwayFiles;

// Builds the file access the parser is handed, so the cases touch no disk. Home is fixed at
// /home/u, which is what ~/two.png is expected to expand to.
SwayFiles filesOf(const std::map<std::string, std::string>& files) {
  SwayFiles f;
  f.home = "/home/u";
  // Both lambdas capture the map by value, since they outlive this call and the caller's map may
  // be a temporary.
  f.read = [files](const std::string& path) -> std::optional<std::string> {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  // '*' at the end of a pattern only, as the configurations here use it.
  f.glob = [files](const std::string& pattern) {
    std::vector<std::string> out;
    const size_t star = pattern.find('*');
    for (const auto& [path, text] : files)
      if (star == std::string::npos ? path == pattern : path.compare(0, star, pattern, 0, star) == 0)
        out.push_back(path);
    // Included files are read in this order and a later background line replaces an earlier one,
    // so the order has to be fixed.
    std::sort(out.begin(), out.end());
    return out;
  };
  return f;
}

// One row: a small file system, the output asked about, and what its profile has to contain.
struct Case {
  const char* name;
  std::map<std::string, std::string> files;  // the main one is /etc/sway/config
  const char* output;
  // Lines the profile holds; empty: no profile at all.
  std::vector<std::string> lines;
};

// Lets GoogleTest show the row's name in messages in place of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SwayBackground : public ::testing::TestWithParam<Case> {};

TEST_P(SwayBackground, ReadsWhatSwayShows) {
  const Case& c = GetParam();
  // The parser starts at one fixed path, so a row whose map lacks /etc/sway/config tests a
  // configuration that cannot be read.
  const auto profile = profileFromSwayConfig("/etc/sway/config", c.output, filesOf(c.files));
  // The dereference in the message runs only when the check fails, that is, when there is a
  // profile to print.
  if (c.lines.empty()) {
    EXPECT_FALSE(profile) << *profile;
    return;
  }
  ASSERT_TRUE(profile);
  // A substring search per line: rows can leave out what they do not care about, but they cannot
  // say that a line must be absent.
  for (const std::string& line : c.lines)
    EXPECT_NE(profile->find(line), std::string::npos) << line << " in\n" << *profile;
}

INSTANTIATE_TEST_SUITE_P(
    Configs, SwayBackground,
    ::testing::Values(
        // Debian's own configuration: a picture filling every output, from an included folder.
        Case{"DebiansDefault",
             {{"/etc/sway/config", "# comment\ninclude /etc/sway/config.d/*\n"},
              {"/etc/sway/config.d/50-bg.conf",
               "output * bg /usr/share/backgrounds/sway/Sway_Wallpaper_Blue_1920x1080.png fill\n"}},
             "HEADLESS-1",
             {"Wallpaper=/usr/share/backgrounds/sway/Sway_Wallpaper_Blue_1920x1080.png", "WallpaperStyle=10",
              "TileWallpaper=0"}},
        Case{"TheOutputsOwnLineWinsOverTheStar",
             {{"/etc/sway/config",
               "output DP-2 background ~/two.png center\noutput * bg /pics/all.jpg stretch\n"}},
             "DP-2",
             {"Wallpaper=/home/u/two.png", "WallpaperStyle=0"}},
        Case{"AnotherOutputTakesTheStar",
             {{"/etc/sway/config", "output DP-2 bg ~/two.png center\noutput * bg /pics/all.jpg stretch\n"}},
             "HDMI-A-1",
             {"Wallpaper=/pics/all.jpg", "WallpaperStyle=1"}},
        Case{"TheLastLineWins",
             {{"/etc/sway/config", "output * bg /a.png fill\noutput * bg /b.png tile\n"}},
             "",
             {"Wallpaper=/b.png", "TileWallpaper=1"}},
        Case{"VariablesQuotesAndARelativeInclude",
             {{"/etc/sway/config", "set $pics /home/u/Pictures\ninclude conf.d/*\n"},
              {"/etc/sway/conf.d/bg", "output * bg \"$pics/my snow.png\" fit #102030\n"}},
             "X",
             {"Wallpaper=/home/u/Pictures/my snow.png", "WallpaperStyle=6", "Background=16 32 48"}},
        Case{"ABlockAndAContinuedLine",
             {{"/etc/sway/config",
               "output HEADLESS-1 {\n  resolution 640x480\n  bg \\\n    /w.png fill\n}\n"}},
             "HEADLESS-1",
             {"Wallpaper=/w.png", "WallpaperStyle=10"}},
        Case{"ASolidColour",
             {{"/etc/sway/config", "output * bg #2050A0 solid_color\n"}},
             "HEADLESS-1",
             {"Background=32 80 160"}},
        Case{"APictureRelativeToItsFile",
             {{"/etc/sway/config", "output * bg snow.png stretch\n"}},
             "",
             {"Wallpaper=/etc/sway/snow.png"}},
        Case{"NothingSet", {{"/etc/sway/config", "output * resolution 1920x1080\nbar {\n}\n"}}, "DP-1", {}},
        Case{"NoFile", {}, "DP-1", {}},
        Case{"FilesIncludingEachOtherAreReadOnce",
             {{"/etc/sway/config", "include /etc/sway/d/*\n"},
              {"/etc/sway/d/a", "include /etc/sway/d/*\noutput * bg /a.png fill\n"},
              {"/etc/sway/d/b", "include /etc/sway/config\noutput * bg /b.png center\n"}},
             "",
             // a includes b in place (b's line first), then sets its own.
             {"Wallpaper=/a.png", "WallpaperStyle=10"}},
        Case{"IncludingItselfEnds",
             {{"/etc/sway/config", "include /etc/sway/config\noutput * bg /x.png fill\n"}},
             "",
             {"Wallpaper=/x.png"}},
        // Variables made of variables double with each line: no word grows past a path's length,
        // and the picture named afterwards is still read.
        Case{"VariablesThatDoubleStayBounded",
             {{"/etc/sway/config",
               "set $v0 /x.png\nset $v1 $v0$v0\nset $v2 $v1$v1\nset $v3 $v2$v2\nset $v4 $v3$v3\nset $v5 "
               "$v4$v4\nset $v6 $v5$v5\nset $v7 $v6$v6\nset $v8 $v7$v7\nset $v9 $v8$v8\nset $v10 $v9$v9\nset "
               "$v11 $v10$v10\nset $v12 $v11$v11\nset $v13 $v12$v12\nset $v14 $v13$v13\nset $v15 "
               "$v14$v14\nset $v16 $v15$v15\nset $v17 $v16$v16\nset $v18 $v17$v17\nset $v19 $v18$v18\nset "
               "$v20 $v19$v19\nset $v21 $v20$v20\nset $v22 $v21$v21\nset $v23 $v22$v22\nset $v24 "
               "$v23$v23\nset $v25 $v24$v24\nset $v26 $v25$v25\nset $v27 $v26$v26\nset $v28 $v27$v27\nset "
               "$v29 $v28$v28\nset $v30 $v29$v29\nset $v31 $v30$v30\nset $v32 $v31$v31\nset $v33 "
               "$v32$v32\nset $v34 $v33$v33\nset $v35 $v34$v34\nset $v36 $v35$v35\nset $v37 $v36$v36\nset "
               "$v38 $v37$v37\nset $v39 $v38$v38\nset $v40 $v39$v39\noutput * bg $v40 fill\noutput * bg "
               "/y.png fill\n"}},
             "",
             {"Wallpaper=/y.png"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Stands apart from the table because it checks that something is missing, which the table's rows
// cannot express.
TEST(SwayBackgroundSolid, AColourOnlyHasNoPicture) {
  const auto profile =
      profileFromSwayConfig("/c", "", filesOf({{"/c", "output * bg #2050A0 solid_color\n"}}));
  ASSERT_TRUE(profile);
  // The text searched for is also the end of "TileWallpaper=", so this rules out a tiling line as
  // well as a picture line. A style line would not match.
  EXPECT_EQ(profile->find("Wallpaper="), std::string::npos) << *profile;
}

}  // namespace
