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

std::string installCopy(const TempDir& dir, const std::string& ini) {
  std::string path = dir.file("vyrel2.scr");
  std::filesystem::copy_file(VYREL2_EXE, path);
  dir.write("vyrel2.ini", "[Vyrel2]\n" + ini);
  return path;
}

struct ForcedRun {
  const char* ini;
  bool fallsBack;
};

TEST(ForcedDisplayRun, OffscreenRunsEndWithTheirFrames) {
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
    EXPECT_TRUE(std::filesystem::exists(dir.file("out/frame-00002.png")));
    EXPECT_EQ(p.err.find("cannot give the forced mode") != std::string::npos, r.fallsBack) << p.err;
    // The file keeps what the user wrote.
    EXPECT_EQ(dir.read("vyrel2.ini"), std::string("[Vyrel2]\n") + r.ini);
  }
}

// Pixels of the last frame of a short run that differ from the same run without snow.
int snowPixels(const std::string& ini) {
  auto lastFrame = [](const std::string& ini) {
    TempDir dir;
    const std::string exe = installCopy(dir, ini);
    ProgramResult p = runProgramFile(exe,
                                     {"/s", "--offscreen", "160x90", "--frames", "12", "--frame-ms", "100",
                                      "--out", dir.file("out"), "--seed", "1"},
                                     dir.path(), {"DISPLAY="}, 120);
    EXPECT_EQ(p.exitCode, 0) << ini << p.err;
    platform::gdi::Bitmap frame;
    platform::gdi::loadImageFile(dir.file("out/frame-00011.png"), frame);
    return frame;
  };
  const platform::gdi::Bitmap none = lastFrame("SNOWNUM=0\n"), snow = lastFrame(ini);
  if (none.empty() || snow.empty()) return -1;
  int differ = 0;
  for (int y = 0; y < none.height(); ++y)
    for (int x = 0; x < none.width(); ++x) differ += none.pixel(x, y) != snow.pixel(x, y);
  return differ;
}

TEST(FlakeCeiling, CountsBeyondTheDeviceDrawTheMostItHolds) {
  for (const char* count : {"14", "800000", "2097152", "2147483647", "9999999999"}) {
    TempDir dir;
    const std::string exe = installCopy(dir, std::string("SNOWNUM=") + count + "\n");
    ProgramResult p = runProgramFile(exe, {"/s", "--print-settings"}, dir.path(), {"DISPLAY="});
    EXPECT_EQ(p.exitCode, 0) << p.err;
    EXPECT_NE(p.out.find("\nSNOWNUM=14\n"), std::string::npos) << count;
    EXPECT_NE(p.out.find("\nflakesPerObject=2730\n"), std::string::npos) << count;
  }
  // Once a hundred failed vertex buffers and an abort, once no snow at all.
  for (const char* count : {"800000", "2097152"})
    EXPECT_GT(snowPixels(std::string("SNOWNUM=") + count + "\n"), 1000) << count;
}

}  // namespace
