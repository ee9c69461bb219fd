// The program rendering without a display, as scripts/run and CI use it.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_program.h"
#include "temp_dir.h"

namespace {

std::string installCopy(const TempDir& dir) {
  std::string path = dir.file("vyrel2.scr");
  std::filesystem::copy_file(VYREL2_EXE, path);
  return path;
}

int countFiles(const std::string& dir) {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

TEST(Offscreen, WritesTheFramesAndEndsThroughTheNormalClose) {
  TempDir dir;
  std::string exe = installCopy(dir);
  ProgramResult r = runProgramFile(
      exe, {"/s", "--offscreen", "160x120", "--frames", "6", "--out", dir.file("a"), "--seed", "7"},
      dir.path(), {"DISPLAY="});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(countFiles(dir.file("a")), 6);
  EXPECT_TRUE(std::filesystem::exists(dir.file("a/frame-00005.png")));
}

TEST(Offscreen, TheSameSeedGivesTheSameFrames) {
  TempDir dir;
  std::string exe = installCopy(dir);
  // Snow on black (no desktop picture) makes every flake count.
  dir.write("vyrel2.ini", "[Vyrel2]\nDESKTOPBRIGHTNESS=0\nSNOWNUM=3\n");
  for (const char* out : {"a", "b"}) {
    ProgramResult r = runProgramFile(
        exe, {"/s", "--offscreen", "120x90", "--frames", "30", "--out", dir.file(out), "--seed", "11"},
        dir.path(), {"DISPLAY="}, 140);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  EXPECT_EQ(dir.read("a/frame-00029.png"), dir.read("b/frame-00029.png"));
  EXPECT_NE(dir.read("a/frame-00029.png"), dir.read("a/frame-00000.png"));  // the snow moved
}

// No driver for EGL: the display cannot be made, so no frame will ever come. The run
// reports the errors, ends by itself and fails.
TEST(Offscreen, WithoutAGlContextEndsAndFails) {
  TempDir dir;
  std::string exe = installCopy(dir);
  ProgramResult r =
      runProgramFile(exe, {"/s", "--offscreen", "64x48", "--frames", "3", "--out", dir.file("a")}, dir.path(),
                     {"DISPLAY=", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json"}, 60);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("nothing to render"), std::string::npos) << r.err;
  EXPECT_EQ(countFiles(dir.file("a")), 0);
}

// A frame that cannot be written (a directory stands where its file goes): the run ends
// at its limit and says the frames are missing instead of succeeding.
TEST(Offscreen, UnwritableFramesFailTheRun) {
  TempDir dir;
  std::string exe = installCopy(dir);
  std::filesystem::create_directories(dir.file("a/frame-00000.png"));
  ProgramResult r =
      runProgramFile(exe, {"/s", "--offscreen", "64x48", "--frames", "2", "--out", dir.file("a")}, dir.path(),
                     {"DISPLAY="}, 60);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // The file that failed, and why.
  EXPECT_NE(r.err.find("a/frame-00000.png: Is a directory"), std::string::npos) << r.err;
}

TEST(Offscreen, RecordsAVideo) {
  TempDir dir;
  std::string exe = installCopy(dir);
  ProgramResult r =
      runProgramFile(exe, {"/s", "--offscreen", "160x120", "--frames", "10", "--record", dir.file("v.mp4")},
                     dir.path(), {"DISPLAY="});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string video = dir.read("v.mp4");
  ASSERT_GT(video.size(), 100u);
  EXPECT_EQ(video.substr(4, 4), "ftyp");
}

TEST(Offscreen, AnUnreadableDesktopPictureIsNamed) {
  TempDir dir;
  std::string exe = installCopy(dir);
  ProgramResult r = runProgramFile(
      exe, {"/s", "--offscreen", "160x120", "--desktop", dir.file("missing.png")}, dir.path(), {"DISPLAY="});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("missing.png"), std::string::npos) << r.err;
}

}  // namespace
