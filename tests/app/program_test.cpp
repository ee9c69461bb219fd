// The program itself, run as a user would start it.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_program.h"
#include "temp_dir.h"

namespace {

// A private copy of the program, so its directory (and so its INI file) is the test's own.
std::string installCopy(const TempDir& dir, const std::string& name) {
  // The copy's name matters as well as its place, since the run mode depends on the file
  // extension.
  std::string path = dir.file(name);
  std::filesystem::copy_file(VYREL2_EXE, path);
  return path;
}

TEST(Program, PrintSettingsWithoutIniGivesDefaultsAndConfigMode) {
  TempDir dir;
  std::string exe = installCopy(dir, "vyrel2.scr");
  ProgramResult r = runProgramFile(exe, {"--print-settings"}, dir.path(), {"DISPLAY="});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Each expected text ends in a newline so that the whole value is compared: "SNOWNUM=5" alone
  // would also match 50.
  for (const char* line :
       {"SNOWNUM=5\n", "FPSLIMITFRAME=30\n", "SHOWFPS_X=0\n", "runMode=config\n", "captureDesktop=1\n",
        "drawMask=0\n", "flakesPerObject=125\n", "wallpaperMode=0\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("vyrel2.ini")));  // reading never creates the file
}

TEST(Program, PrintSettingsFollowsNameIniAndArguments) {
  TempDir dir;
  std::string exe = installCopy(dir, "vyrel2.exe");
  // The INI spreads its keys over two spellings of the main section and the wallpaper section, and
  // all of them must arrive.
  dir.write("vyrel2.ini",
            "[Vyrel2]\nSNOWNUM=14\nDESKTOPBRIGHTNESS=0\n[vyrel2]\nCONFETTI=1\n"
            "[vyrel2 WallPaperMode]\nDRAWNUM_PER4=1\nMovie_Time=12.5\n"
            "Movie_RecentFileName 00=\"/m/a.mp4\"\n");
  ProgramResult r = runProgramFile(exe, {"/s", "--print-settings"}, dir.path(), {"DISPLAY="});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Some values change on the way: a DESKTOPBRIGHTNESS of 0 prints as 10 in this mode,
  // DRAWNUM_PER4=1 becomes drawMask 3, and 12.5 for Movie_Time becomes 125000000, a factor of ten
  // million. The movie name loses its quotes.
  for (const char* line : {"runMode=wallpaper\n", "flakesPerObject=2730\n", "CONFETTI=1\n",
                           "captureDesktop=1\n", "DESKTOPBRIGHTNESS=10\n", "drawMask=3\n",
                           "movieStartTime=125000000\n", "recentMovies[0]=/m/a.mp4\n", "wallpaperMode=1\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;

  // /p wins over the .exe name, which gave the wallpaper with /s.
  r = runProgramFile(exe, {"/p", "123", "--print-settings"}, dir.path(), {"DISPLAY="});
  EXPECT_NE(r.out.find("runMode=preview\n"), std::string::npos);
}

TEST(Program, BadStarts) {
  TempDir dir;
  std::string exe = installCopy(dir, "vyrel2.scr");
  ProgramResult r = runProgramFile(exe, {"--frames", "x"}, dir.path());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--frames"), std::string::npos) << r.err;
  // The first newline must also be the last character. An empty text would pass this too, as npos
  // equals 0 - 1, but the check above has ruled that out.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;

  // A well-formed command line that finds no display exits with 1, not 2, and the message points
  // to --offscreen.
  r = runProgramFile(exe, {"/s"}, dir.path(), {"DISPLAY="});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("--offscreen"), std::string::npos) << r.err;

  r = runProgramFile(exe, {"--version"}, dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "vyrel2 (2.0)\n");
}

}  // namespace
