/*
 * Checks how launch arguments turn into a run mode, options and a first window size, using tables
 * of inputs with expected results. The arguments pass through two stages: parseLaunchOptions takes
 * out the long options and leaves a short command line such as "/p 26", and decideRunMode reads a
 * command line of that form together with the program's path. The tests exercise the two stages
 * separately, so the strings expected from the first match the forms fed to the second by
 * convention only. The geometry and reset tests work on the global appState, which outlives a
 * test, so each resets it before checking.
 */
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/startup.h"
#include "config/app_state.h"
#include "config/settings.h"

namespace {

// One launch and its expected outcome. The mode is the text runModeName gives; the handle is
// compared in the first test only.
struct ModeCase {
  const char* commandLine;
  const char* program;
  const char* mode;
  uint64_t handle;
};

// The program's name matters only once /s or an unknown switch has ruled out config and preview:
// an empty command line gives config even for an .exe. The wallpaper rows all have ".ex" or ".EX"
// in the file name, at any place, which is why "x.ex.scr" matches and ".Exe" does not. A /p number
// ends at the first character that is not a digit, so "12ab" gives 12. The 17-digit hex value is
// 2^64, one more than uint64_t holds, and gives 0.
TEST(RunMode, CommandLineAndProgramName) {
  const ModeCase cases[] = {
      {"", "/opt/v/vyrel2.scr", "config", 0},
      {"", "/opt/v/vyrel2.exe", "config", 0},
      {"/c", "/opt/v/vyrel2.scr", "config", 0},
      {"/C", "/opt/v/vyrel2.scr", "config", 0},
      {"/c:1234", "/opt/v/vyrel2.scr", "config", 0},
      {"/s", "/opt/v/vyrel2.scr", "saver", 0},
      {"/S", "/opt/v/vyrel2.scr", "saver", 0},
      {"/x", "/opt/v/vyrel2.scr", "saver", 0},
      {"/s", "/opt/v/vyrel2.exe", "wallpaper", 0},
      {"/s", "/opt/v/vyrel2.EXE", "wallpaper", 0},
      {"/s", "/opt/v/vyrel2.Exe", "saver", 0},  // the test is case-sensitive
      {"/s", "/opt/v/vyrel2.ex_", "wallpaper", 0},
      {"/s", "/opt/v/x.ex.scr", "wallpaper", 0},
      {"/s", "/opt/v/x.EX.scr", "wallpaper", 0},
      {"/s", "/opt/v/x.ex", "wallpaper", 0},
      {"/s", "/opt/v.ex/vyrel2.scr", "saver", 0},  // only the file name counts
      {"/s", "/opt/v/vyrel2", "saver", 0},
      {"/p 1234", "/opt/v/vyrel2.scr", "preview", 1234},
      {"/P 77", "/opt/v/vyrel2.exe", "preview", 77},
      {"/p", "/opt/v/vyrel2.scr", "preview", 0},
      // X names its windows in hex: /p takes that form too.
      {"/p 0x3a00007", "/opt/v/vyrel2.scr", "preview", 0x3a00007},
      {"/p 0XaBc", "/opt/v/vyrel2.scr", "preview", 0xabc},
      {"/p 0x", "/opt/v/vyrel2.scr", "preview", 0},
      {"/p 12ab", "/opt/v/vyrel2.scr", "preview", 12},
      {"/p 0x10000000000000000", "/opt/v/vyrel2.scr", "preview", 0},  // too large: no window
      {"/p 0", "/opt/v/vyrel2.scr", "preview", 0},
  };
  for (const ModeCase& c : cases) {
    RunModeFlags m = decideRunMode(c.commandLine, c.program);
    EXPECT_STREQ(runModeName(m), c.mode) << "'" << c.commandLine << "' " << c.program;
    // Checked for every mode, so a launch that is not a preview must leave the handle at 0.
    EXPECT_EQ(m.previewHandle, c.handle) << c.commandLine;
  }
}

// The ending "-wallpaper" works like ".ex", but it needs something before it and must end the file
// name: a bare "-wallpaper" and a directory called "vyrel2-wallpaper.d" both stay savers. Without
// /s the link still opens the config mode.
TEST(RunMode, TheInstalledWallpaperLinkRunsTheWallpaper) {
  const ModeCase cases[] = {
      {"/s", "/usr/bin/vyrel2-wallpaper", "wallpaper", 0},
      {"", "/usr/bin/vyrel2-wallpaper", "config", 0},
      {"/s", "/usr/bin/-wallpaper", "saver", 0},
      {"/s", "/usr/bin/vyrel2-wallpaper.d/x", "saver", 0},
  };
  for (const ModeCase& c : cases)
    EXPECT_STREQ(runModeName(decideRunMode(c.commandLine, c.program)), c.mode) << c.program;
}

struct OptionCase {
  std::vector<std::string> args;
  const char* xscreensaverWindow;
  const char* commandLine;
};

// Window numbers come out in decimal whatever form they came in: 0x1a becomes "/p 26" and 0x400007
// becomes "/p 4194311". A root request without a window from xscreensaver falls back to "/s".
TEST(LaunchOptions, LongOptionsAreRemovedAndXscreensaverFormsRewritten) {
  const OptionCase cases[] = {
      {{}, "", ""},
      {{"/s"}, "", "/s"},
      {{"--seed", "3", "/s", "--frames", "10"}, "", "/s"},
      {{"-window-id", "0x1a"}, "", "/p 26"},
      {{"--window-id", "42"}, "", "/p 42"},
      {{"--window-id=42"}, "", "/p 42"},
      {{"-root"}, "0x400007", "/p 4194311"},
      {{"-root"}, "", "/s"},
      {{"/p", "99"}, "", "/p 99"},
      {{"/c:123"}, "", "/c:123"},
  };
  for (const OptionCase& c : cases) {
    std::string error;
    auto o = parseLaunchOptions(c.args, c.xscreensaverWindow, error);
    // Ends the test on a refusal, because the next line dereferences the result.
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->commandLine, c.commandLine);
  }
}

TEST(LaunchOptions, XscreensaversHackOptions) {
  struct Case {
    std::vector<std::string> args;
    const char* xscreensaverWindow;
    const char* commandLine;
    // Nonzero only when the window drawn in is the one xscreensaver named. With 0x1a given and 0x5
    // named it stays 0, though the run still counts as a hack; with 0x1a in both places it is
    // 0x1a.
    uint64_t window;
    // Three states: empty when neither option was given, which differs from an explicit false.
    // "-fps" followed by "-no-fps" gives false.
    std::optional<bool> fps;
    bool hack;  // runs as xscreensaver's hack, beside any other instance
  };
  const Case cases[] = {
      {{"--root"}, "0x400007", "/p 4194311", 0x400007, std::nullopt, true},  // xscreensaver 6's form
      {{"--root"}, "", "/s", 0, std::nullopt, false},
      {{"-root", "-fps"}, "12", "/p 12", 12, true, true},
      {{"--fps", "/s"}, "", "/s", 0, true, false},
      {{"-fps", "-no-fps"}, "", "", 0, false, false},
      {{"-install", "-visual", "0x21", "--root", "-mono"}, "7", "/p 7", 7, std::nullopt, true},
      {{"--visual=default", "-noinstall", "-delay", "20000", "/s"}, "", "/s", 0, std::nullopt, false},
      {{"-window-id", "0x1a"}, "0x5", "/p 26", 0, std::nullopt, true},  // a given window is not
                                                                        // xscreensaver's
      // The preview of xscreensaver's settings app: its own window twice over.
      {{"--root", "-count", "11", "--window-id", "0x1a"}, "0x1a", "/p 26", 0x1a, std::nullopt, true},
      // The saver's own preview keeps the single-instance rule.
      {{"/p", "26"}, "0x1a", "/p 26", 0, std::nullopt, false},
  };
  for (const Case& c : cases) {
    std::string error;
    auto o = parseLaunchOptions(c.args, c.xscreensaverWindow, error);
    ASSERT_TRUE(o) << error;
    // The first argument labels the row in a failure, so every row needs at least one.
    EXPECT_EQ(o->commandLine, c.commandLine) << c.args[0];
    EXPECT_EQ(o->xscreensaverWindow, c.window) << c.args[0];
    EXPECT_EQ(o->showFps, c.fps) << c.args[0];
    EXPECT_EQ(o->xscreensaverHack, c.hack) << c.args[0];
  }
  // "-visual" is otherwise dropped together with its value; as the last argument it has none, and
  // the parse fails.
  std::string error;
  EXPECT_FALSE(parseLaunchOptions({"-visual"}, "", error));
  EXPECT_NE(error.find("-visual"), std::string::npos);
}

TEST(LaunchOptions, OffscreenValues) {
  std::string error;
  auto o =
      parseLaunchOptions({"--offscreen", "320x200", "--frames", "5", "--frame-ms", "33", "--out", "d",
                          "--record", "v.mp4", "--desktop", "pic.png", "--seed", "7", "--print-settings"},
                         "", error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->offscreen);
  EXPECT_EQ(o->offscreenWidth, 320);
  EXPECT_EQ(o->offscreenHeight, 200);
  EXPECT_EQ(o->frames, 5);
  EXPECT_EQ(o->frameMs, 33u);
  EXPECT_EQ(o->outDir, "d");
  EXPECT_EQ(o->recordFile, "v.mp4");
  EXPECT_EQ(o->desktopImage, "pic.png");
  // The seed is optional, so its presence is settled before it is read.
  ASSERT_TRUE(o->seed);
  EXPECT_EQ(*o->seed, 7u);
  EXPECT_TRUE(o->printSettings);
  EXPECT_FALSE(o->stop);
  o = parseLaunchOptions({"--stop"}, "", error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->stop);
}

// Refused are a size without a height or with a zero side, a negative or non-numeric count, a seed
// beyond 32 bits (99999999999 against 4294967295), window 0 and an empty path.
TEST(LaunchOptions, BadOptionsNameThemselves) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--offscreen", "320"}, "--offscreen"},
      {{"--offscreen", "0x200"}, "--offscreen"},
      {{"--offscreen"}, "--offscreen"},
      {{"--frames", "-1"}, "--frames"},
      {{"--frames", "ten"}, "--frames"},
      {{"--seed", "99999999999"}, "--seed"},
      {{"-window-id", "zz"}, "-window-id"},
      {{"--window-id", "0"}, "--window-id"},
      {{"--out", ""}, "--out"},
  };
  for (const auto& [args, name] : cases) {
    std::string error;
    EXPECT_FALSE(parseLaunchOptions(args, "", error)) << name;
    EXPECT_NE(error.find(name), std::string::npos) << error;
  }
}

// Overrides are kept as text, in the order given and with the key's own spelling: "SNOWNUM" and
// "snownum" stay two entries, and "+60" keeps its sign. Size is not judged here, so 99999999999
// passes.
TEST(LaunchOptions, SetTakesMainSectionKeysWithNumbers) {
  std::string error;
  auto o =
      parseLaunchOptions({"--set", "SNOWNUM=99", "--set=snownum=-3", "--set", "SHOWFPS_X=0.25", "/s", "--set",
                          "CONFETTI=1", "--set", "FPSLIMITFRAME=+60", "--set", "WIDTH=99999999999"},
                         "", error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->commandLine, "/s");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"SNOWNUM", "99"}, {"snownum", "-3"},        {"SHOWFPS_X", "0.25"},
      {"CONFETTI", "1"}, {"FPSLIMITFRAME", "+60"}, {"WIDTH", "99999999999"}};
  // Must hold before the loop, which indexes both lists by the same i.
  ASSERT_EQ(o->settingOverrides.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(o->settingOverrides[i].key, expected[i].first);
    EXPECT_EQ(o->settingOverrides[i].value, expected[i].second);
  }
}

// A whole-number key takes nothing but an optional sign and digits, so a space, a trailing letter
// or "2.5" is refused. SHOWFPS_X takes fractions but must be finite: 1e400 exceeds the largest
// double, about 1.8e308.
TEST(LaunchOptions, SetRefusesUnknownKeysAndBadValues) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--set", "NOSUCHKEY=1"}, "unknown setting NOSUCHKEY"},
      {{"--set", "SHOWICON=0"}, "unknown setting SHOWICON"},  // the wallpaper section's
      {{"--set", "Movie_FileName=a.avi"}, "unknown setting Movie_FileName"},
      {{"--set", "RES00=640x480,16bit"}, "unknown setting RES00"},
      {{"--set", "SNOWNUM=abc"}, "bad value for SNOWNUM: 'abc'"},
      {{"--set", "SNOWNUM=3x"}, "bad value for SNOWNUM"},
      {{"--set", "SNOWNUM= 3"}, "bad value for SNOWNUM"},
      {{"--set", "SNOWNUM="}, "bad value for SNOWNUM"},
      {{"--set", "SNOWNUM=-"}, "bad value for SNOWNUM"},
      {{"--set", "SNOWNUM=2.5"}, "bad value for SNOWNUM"},
      {{"--set", "SHOWFPS_X=left"}, "bad value for SHOWFPS_X"},
      {{"--set", "SHOWFPS_X=nan"}, "bad value for SHOWFPS_X"},
      {{"--set", "SHOWFPS_X=1e400"}, "bad value for SHOWFPS_X"},
      {{"--set", "SNOWNUM"}, "KEY=VALUE"},
      {{"--set", "=3"}, "KEY=VALUE"},
      {{"--set"}, "--set needs a value"},
  };
  for (const auto& [args, message] : cases) {
    std::string error;
    EXPECT_FALSE(parseLaunchOptions(args, "", error)) << args.back();
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
}

// The first four values are inputs, the other five the expected results.
struct GeometryCase {
  int config, forceSize, forceColorBit, bpp;
  int exclusive, desktop, flags, width, height;
};

// Config mode gets a 1 x 1 window, a 32-bit desktop is covered at its own size, and an 8-bit one
// switches to exclusive 640 x 480. Forcing the size or colour depth gives exclusive mode with
// flags and size 0.
TEST(WindowGeometry, PerModeAndForcedDisplay) {
  const GeometryCase cases[] = {
      {1, 0, 0, 32, 0, 0, 7, 1, 1}, {0, 0, 0, 32, 0, 1, 7, 1920, 1080}, {0, 0, 0, 8, 1, 0, 7, 640, 480},
      {0, 1, 0, 32, 1, 0, 0, 0, 0}, {0, 0, 1, 32, 1, 0, 0, 0, 0},
  };
  for (const GeometryCase& c : cases) {
    // decideWindowGeometry writes its decision into appState, so without this a row would start
    // from the previous row's results.
    resetAppState();
    Settings s;
    s.FORCESIZE = c.forceSize;
    s.FORCECOLORBIT = c.forceColorBit;
    appState.configMode = c.config;
    WindowGeometry g = decideWindowGeometry(s, appState, {1920, 1080, c.bpp});
    EXPECT_EQ(appState.exclusiveFullScreen, c.exclusive);
    EXPECT_EQ(appState.desktopFullScreen, c.desktop);
    EXPECT_EQ(appState.windowFlags, c.flags);
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
  }
}

// The four fields set first each get a value other than their start value, so a reset that skipped
// one would show. Two of them start at 1, so clearing everything to zero would not do.
TEST(AppStateReset, StartValues) {
  appState.mainWindow = 5;
  appState.cursorShown = 0;
  appState.exclusiveFullScreen = 0;
  appState.closeState = 2;
  resetAppState();
  EXPECT_EQ(appState.mainWindow, 0u);
  EXPECT_EQ(appState.cursorShown, 1);
  EXPECT_EQ(appState.exclusiveFullScreen, 1);
  EXPECT_EQ(appState.closeState, 0);
  EXPECT_EQ(appState.windowFlags, 0);
}

}  // namespace
