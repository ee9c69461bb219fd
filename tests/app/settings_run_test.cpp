// INI values that once hung, crashed or blanked the saver, run as a user would start it: a flake
// count beyond what the device holds, and a forced display mode the screen cannot give (which
// falls back to the desktop's own; on a real display: x11_saver_test).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/gdi/gdi.h"
#include "platform/image/image_file.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Sets up one run: the program under its saver name with an INI beside it. The section header is
// added here, so callers pass only the key lines. copy_file throws if the target exists, so a
// TempDir takes one call.
std::string installCopy(const TempDir& dir, const std::string& ini) {
  std::string path = dir.file("vyrel2.scr");
  std::filesystem::copy_file(VYREL2_EXE, path);
  dir.write("vyrel2.ini", "[Vyrel2]\n" + ini);
  return path;
}

// fallsBack is compared with the error output both ways: a missing fallback message fails the row,
// and so does one that appears for a mode the screen can give.
struct ForcedRun {
  const char* ini;
  bool fallsBack;
};

TEST(ForcedDisplayRun, OffscreenRunsEndWithTheirFrames) {
  // The offscreen screen is 160x90, so forcing just that size at 32 bits is granted, as is 16 bits
  // with no size forced. 640x480, zero and the largest 32-bit int are sizes it does not have.
  const ForcedRun runs[] = {
      {"FORCECOLORBIT=1\n", true},
      {"FORCECOLORBIT=1\nCOLORBIT=1\n", true},
      {"FORCESIZE=1\nWIDTH=640\nHEIGHT=480\nCOLORBIT=8\nFORCECOLORBIT=1\n", true},
      {"FORCESIZE=1\nWIDTH=0\nHEIGHT=0\n", true},
      {"FORCESIZE=1\nWIDTH=2147483647\nHEIGHT=2147483647\n", true},
      {"FORCECOLORBIT=1\nCOLORBIT=16\n", false},
      {"FORCESIZE=1\nWIDTH=160\nHEIGHT=90\nFORCECOLORBIT=1\nCOLORBIT=32\n", false},
  };
  for (const ForcedRun& r : runs) {
    SCOPED_TRACE(r.ini);
    TempDir dir;
    const std::string exe = installCopy(dir, r.ini);
    const auto start = std::chrono::steady_clock::now();
    ProgramResult p = runProgramFile(
        exe, {"/s", "--offscreen", "160x90", "--frames", "3", "--out", dir.file("out"), "--seed", "1"},
        dir.path(), {"DISPLAY="}, 60);
    EXPECT_EQ(p.exitCode, 0) << p.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    // Frames are numbered from 0, so a run of three ends with frame-00002; its presence shows that
    // the run did not stop early.
    EXPECT_TRUE(std::filesystem::exists(dir.file("out/frame-00002.png")));
    EXPECT_EQ(p.err.find("cannot give the forced mode") != std::string::npos, r.fallsBack) << p.err;
    // The file keeps what the user wrote.
    EXPECT_EQ(dir.read("vyrel2.ini"), std::string("[Vyrel2]\n") + r.ini);
  }
}

// Pixels of the last frame of a short run that differ from the same run without snow.
int snowPixels(const std::string& ini) {
  // Both runs share size, frame time and seed, so the INI line is the one thing that can make
  // their pixels differ. The twelfth frame, number 11, is the one compared.
  auto lastFrame = [](const std::string& ini) {
    TempDir dir;
    const std::string exe = installCopy(dir, ini);
    ProgramResult p = runProgramFile(exe,
                                     {"/s", "--offscreen", "160x90", "--frames", "12", "--frame-ms", "100",
                                      "--out", dir.file("out"), "--seed", "1"},
                                     dir.path(), {"DISPLAY="}, 120);
    // An ASSERT cannot be used in a lambda that returns a value, so a failed run carries on to the
    // load below.
    EXPECT_EQ(p.exitCode, 0) << ini << p.err;
    platform::gdi::Bitmap frame;
    platform::gdi::loadImageFile(dir.file("out/frame-00011.png"), frame);
    return frame;
  };
  const platform::gdi::Bitmap none = lastFrame("SNOWNUM=0\n"), snow = lastFrame(ini);
  // With either picture empty there is nothing to compare; -1 lies below the caller's threshold,
  // so the failure shows there too instead of passing as a count.
  if (none.empty() || snow.empty()) return -1;
  int differ = 0;
  for (int y = 0; y < none.height(); ++y)
    for (int x = 0; x < none.width(); ++x) differ += none.pixel(x, y) != snow.pixel(x, y);
  return differ;
}

TEST(FlakeCeiling, CountsBeyondTheDeviceDrawTheMostItHolds) {
  // 14 is the ceiling itself and must come through unchanged. The others lie above it, up to
  // 2147483647, the largest 32-bit int, and 9999999999, which does not fit in 32 bits at all.
  for (const char* count : {"14", "800000", "2097152", "2147483647", "9999999999"}) {
    TempDir dir;
    const std::string exe = installCopy(dir, std::string("SNOWNUM=") + count + "\n");
    ProgramResult p = runProgramFile(exe, {"/s", "--print-settings"}, dir.path(), {"DISPLAY="});
    EXPECT_EQ(p.exitCode, 0) << p.err;
    // The newlines on both sides pin the whole line, so SNOWNUM=140 would not pass for SNOWNUM=14.
    EXPECT_NE(p.out.find("\nSNOWNUM=14\n"), std::string::npos) << count;
    EXPECT_NE(p.out.find("\nflakesPerObject=2730\n"), std::string::npos) << count;
  }
  // Once a hundred failed vertex buffers and an abort, once no snow at all.
  for (const char* count : {"800000", "2097152"})
    EXPECT_GT(snowPixels(std::string("SNOWNUM=") + count + "\n"), 1000) << count;
}

struct SetRun {
  std::vector<std::string> args;
  std::vector<const char*> lines;  // in the printed settings
};

// Out of range does not always mean the nearest limit: SNOWNUM=99 becomes 14 and -3 becomes 0, but
// SHOWFPS_X=1.5 becomes 0 and FPSLIMITFRAME=-1 becomes 10000. The lower-case snownum row shows
// that the case of a key does not matter.
TEST(SetOption, ValuesForThisRunClampedAsTheFileIs) {
  const SetRun runs[] = {
      {{"--set", "SNOWNUM=3"}, {"\nSNOWNUM=3\n", "\nflakesPerObject=27\n"}},
      {{"--set", "SNOWNUM=99"}, {"\nSNOWNUM=14\n", "\nflakesPerObject=2730\n"}},
      {{"--set", "SNOWNUM=9999999999"}, {"\nSNOWNUM=14\n"}},
      {{"--set", "snownum=-3"}, {"\nSNOWNUM=0\n", "\nflakesPerObject=0\n"}},
      {{"--set", "DESKTOPBRIGHTNESS=11"}, {"\nDESKTOPBRIGHTNESS=5\n"}},
      {{"--set", "DESKTOPBRIGHTNESS=0"}, {"\nDESKTOPBRIGHTNESS=0\n", "\ncaptureDesktop=0\n"}},
      {{"--set", "FPSLIMITFRAME=-1"}, {"\nFPSLIMITFRAME=10000\n"}},
      {{"--set", "SHOWFPS_X=1.5", "--set", "SHOWFPS_Y=0.5"}, {"\nSHOWFPS_X=0\n", "\nSHOWFPS_Y=0.5\n"}},
      {{"--set", "SAKURA=1", "--set", "SAKURA=0"}, {"\nSAKURA=0\n"}},  // the last one counts
      {{"--set", "CONFETTI=1"}, {"\nCONFETTI=1\n"}},
      {{"--set", "FRAME=0"}, {"\nFRAME=0\nCONFETTI=0\n"}},
      // Over the file's own value; in wallpaper mode the mode's rules still apply.
      {{"--set", "MOVESPEED=2"}, {"\nMOVESPEED=2\n"}},
      {{"--wallpaper", "--set", "DESKTOPBRIGHTNESS=3", "--set", "GPUUSE=4"},
       {"\nDESKTOPBRIGHTNESS=10\n", "\nGPUUSE=4\n", "runMode=wallpaper\n"}},
  };
  for (const SetRun& r : runs) {
    SCOPED_TRACE(r.args.back());
    TempDir dir;
    const std::string ini = "[Vyrel2]\nMOVESPEED=7\nSNOWNUM=4\n";
    // installCopy writes the header itself, so the nine characters of "[Vyrel2]" and its newline
    // are cut off here. The file then equals ini exactly, which the last check of the loop relies
    // on. Its values, 7 and 4, differ from the ones expected for those keys, so an ignored --set
    // shows.
    const std::string exe = installCopy(dir, ini.substr(9));
    std::vector<std::string> args = r.args;
    args.insert(args.end(), {"/s", "--print-settings"});
    ProgramResult p = runProgramFile(exe, args, dir.path(), {"DISPLAY="});
    ASSERT_EQ(p.exitCode, 0) << p.err;
    for (const char* line : r.lines) EXPECT_NE(p.out.find(line), std::string::npos) << line << p.out;
    // --set holds for one run, so the file must come out byte for byte as it went in.
    EXPECT_EQ(dir.read("vyrel2.ini"), ini);
  }
}

TEST(SetOption, UnknownKeysAndBadValuesEndTheStart) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--set", "SNOWFALL=3"}, "SNOWFALL"},
      {{"--set", "SNOWNUM=lots"}, "SNOWNUM"},
  };
  // The arguments hold no /s: a bad --set has to end the start with code 2 whatever else was
  // asked.
  for (const auto& [args, name] : cases) {
    TempDir dir;
    const std::string exe = installCopy(dir, "");
    ProgramResult p = runProgramFile(exe, args, dir.path(), {"DISPLAY="});
    EXPECT_EQ(p.exitCode, 2);
    EXPECT_NE(p.err.find(name), std::string::npos) << p.err;
    // The first newline must also be the last character, which makes the output one line. With no
    // output both sides would be npos and agree, so it is the name check above that catches
    // silence.
    EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << "one line: " << p.err;
  }
}

TEST(SetOption, AnOffscreenRunDrawsWithIt) {
  // The same run without snow and with it: --set reaches the scene.
  TempDir dir;
  // One installed copy serves both runs. The file says no snow, so flakes in the second run can
  // come only from --set, and each run writes to its own directory.
  const std::string exe = installCopy(dir, "SNOWNUM=0\n");
  auto run = [&](std::vector<std::string> extra, const std::string& out) {
    std::vector<std::string> args = {"/s",  "--offscreen", "160x90",      "--frames", "12", "--frame-ms",
                                     "100", "--out",       dir.file(out), "--seed",   "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    ProgramResult p = runProgramFile(exe, args, dir.path(), {"DISPLAY="});
    EXPECT_EQ(p.exitCode, 0) << p.err;
    platform::gdi::Bitmap frame;
    platform::gdi::loadImageFile(dir.file(out + "/frame-00011.png"), frame);
    return frame;
  };
  const platform::gdi::Bitmap none = run({}, "none"), snow = run({"--set", "SNOWNUM=5"}, "snow");
  ASSERT_FALSE(none.empty());
  ASSERT_FALSE(snow.empty());
  int differ = 0;
  for (int y = 0; y < none.height(); ++y)
    for (int x = 0; x < none.width(); ++x) differ += none.pixel(x, y) != snow.pixel(x, y);
  // 50 of the 14400 pixels are enough: the point is that flakes are drawn, not how many.
  EXPECT_GT(differ, 50);
}

}  // namespace
