/*
 * Checks the settings by sending them through a real vyrel2.ini in a temporary directory. Most
 * tests write the file's text, read it into the global settings object, and look at its fields;
 * the writing tests change fields, write, reset and read again, so that what comes back can only
 * have come from the file. Because the object is global, it is reset before each fixture test and
 * between rounds, and wallpaperMode has to be set after a reset and before reading, as it decides
 * whether the wallpaper section counts. Further tests cover derived values, files that must stay
 * untouched, command line values and the choice of directory.
 */
#include "config/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "temp_dir.h"

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings and their directory are global, so what an earlier test left behind has to go
    // first.
    resetSettings();
    setSettingsDirectory(dir.path());
  }
  // Replaces the whole file, so a test's text is all the reader finds.
  void ini(const std::string& text) { dir.write("vyrel2.ini", text); }
  TempDir dir;
};

struct ClampCase {
  const char* line;
  // Returns double so that whole and fractional fields fit in one table.
  std::function<double(const Settings&)> field;
  double expected;
};

// A value out of range does not always move to the nearest bound: CPUUSE=11 becomes 10, but
// DESKTOPBRIGHTNESS=11 becomes 5 and WALLPAPERBLEND=11 becomes 0. Numbers are read up to the first
// character that does not fit, so 7x is 7 and x7 is 0. DESKTOPBRIGHTNESS=0 is valid and switches
// captureDesktop off.
TEST_F(SettingsTest, ValuesAreClampedAsRead) {
  const ClampCase cases[] = {
      {"SNOWNUM=-3", [](const Settings& s) { return s.SNOWNUM; }, 0},
      {"SNOWSIZE=0", [](const Settings& s) { return s.SNOWSIZE; }, 1},
      {"DESKTOPBRIGHTNESS=11", [](const Settings& s) { return s.DESKTOPBRIGHTNESS; }, 5},
      {"DESKTOPBRIGHTNESS=-1", [](const Settings& s) { return s.DESKTOPBRIGHTNESS; }, 5},
      {"DESKTOPBRIGHTNESS=0", [](const Settings& s) { return s.captureDesktop; }, 0},
      {"WALLPAPERBLEND=11", [](const Settings& s) { return s.WALLPAPERBLEND; }, 0},
      {"CPUUSE=11", [](const Settings& s) { return s.CPUUSE; }, 10},
      {"CPUUSE=0", [](const Settings& s) { return s.CPUUSE; }, 0},
      {"GPUUSE=-1", [](const Settings& s) { return s.GPUUSE; }, 10},
      {"FPSLIMITFRAME=-1", [](const Settings& s) { return s.FPSLIMITFRAME; }, 10000},
      {"FPSLIMITFRAME=10001", [](const Settings& s) { return s.FPSLIMITFRAME; }, 10000},
      {"FPSLIMITFRAME=0", [](const Settings& s) { return s.FPSLIMITFRAME; }, 0},
      {"PRIORITYCLASS=3", [](const Settings& s) { return s.PRIORITYCLASS; }, 0},
      {"PRIORITYCLASS=2", [](const Settings& s) { return s.PRIORITYCLASS; }, 2},
      {"MOVESPEED=99", [](const Settings& s) { return s.MOVESPEED; }, 99},
      {"SHOWFPS_X=1.5", [](const Settings& s) { return s.SHOWFPS_X; }, 0},
      {"SHOWFPS_X=abc", [](const Settings& s) { return s.SHOWFPS_X; }, 0},
      {"SHOWFPS_X=nan", [](const Settings& s) { return s.SHOWFPS_X; }, 0},
      {"SHOWFPS_Y=0.25", [](const Settings& s) { return s.SHOWFPS_Y; }, 0.25},
      {"SHOWFPS_Y=\"0.5\"", [](const Settings& s) { return s.SHOWFPS_Y; }, 0.5},
      {"SNOWNUM=7x", [](const Settings& s) { return s.SNOWNUM; }, 7},
      {"SNOWNUM=x7", [](const Settings& s) { return s.SNOWNUM; }, 0},
  };
  for (const ClampCase& c : cases) {
    // Without this a value from the row before could pass for this row's result.
    resetSettings();
    ini(std::string("[Vyrel2]\n") + c.line + "\n");
    readSettings("vyrel2.ini");
    EXPECT_DOUBLE_EQ(c.field(settings), c.expected) << c.line;
  }
}

// The count is the cube of the number, capped at 2730: 13 gives 2197, while 14 would give 2744.
// The large inputs watch for overflow: 1290 cubed still fits a signed 32-bit integer and 1291
// cubed does not, and 2097152 is 2^21, whose cube 2^63 is one too many for a signed 64-bit
// integer. Negative numbers give 0.
TEST(SettingsDerived, FlakesPerObjectAndDrawMask) {
  const std::pair<int, int> flakes[] = {{0, 0},         {1, 1},          {5, 125},           {13, 2197},
                                        {14, 2730},     {40, 2730},      {1290, 2730},       {1291, 2730},
                                        {800000, 2730}, {2097152, 2730}, {2147483647, 2730}, {-3, 0}};
  for (auto [num, expected] : flakes) EXPECT_EQ(flakesPerObjectFor(num), expected) << num;
  // Only 0, 1 and 2 have masks of their own; 3, 4 and a negative value all give 0.
  const std::pair<int, int> masks[] = {{0, 128}, {1, 3}, {2, 1}, {3, 0}, {4, 0}, {-1, 0}};
  for (auto [per4, expected] : masks) EXPECT_EQ(drawMaskFor(per4), expected) << per4;
}

TEST_F(SettingsTest, WallpaperModeOverridesAndReadsItsSection) {
  // The main section sets values that this mode overrides, such as FORCESIZE=1, and others that it
  // passes on, such as CPUUSE=4. The second section mixes valid values with ones out of range.
  ini("[Vyrel2]\nDESKTOPBRIGHTNESS=0\nFORCESIZE=1\nSHADE=1\nCPUUSE=4\nFRAME=0\nWAITVB=1\n"
      "[vyrel2 WallPaperMode]\nPRIORITYCLASS=3\nDRAWNUM_PER4=2\nSLOWMOTION=3\nMovie_POSTERIZE=5\n"
      "Movie_SEPIA=101\nMovie_EDGE=50\nMovie_FileName=\"C:\\movies\\snow.avi\"\n");
  // Has to be set before reading, since the reader looks at it to decide whether the second
  // section applies.
  settings.wallpaperMode = 1;
  readSettings("vyrel2.ini");
  const Settings& s = settings;
  EXPECT_EQ(s.captureDesktop, 1);
  EXPECT_EQ(s.DESKTOPBRIGHTNESS, 10);
  EXPECT_EQ(s.WALLPAPERBLEND, 10);
  EXPECT_EQ(s.FORCESIZE, 0);
  EXPECT_EQ(s.SHADE, 0);
  EXPECT_EQ(s.BLACKANDWHITE, 0);
  EXPECT_EQ(s.CPUUSE, 4);  // the main section's value is the default
  EXPECT_EQ(s.WAITVB, 1);
  EXPECT_EQ(s.FRAME, 1);  // the wallpaper section's own default
  // 3 is accepted here, although the main section turns the same value into 0.
  EXPECT_EQ(s.PRIORITYCLASS, 3);
  EXPECT_EQ(s.DRAWNUM_PER4, 2);
  // Derived from DRAWNUM_PER4=2, so it has to be worked out after the wallpaper section is read.
  EXPECT_EQ(s.drawMask, 1);
  // This and the next two values were out of range in the file and are replaced; Movie_EDGE=50 is
  // kept.
  EXPECT_EQ(s.SLOWMOTION, 0);
  EXPECT_EQ(s.Movie_POSTERIZE, 10);
  EXPECT_EQ(s.Movie_SEPIA, 0);
  EXPECT_EQ(s.Movie_EDGE, 50);
  // The quotes are taken off and the backslashes stay as they are in the file.
  EXPECT_EQ(s.movieFile, "C:\\movies\\snow.avi");
}

TEST_F(SettingsTest, WallpaperSectionIgnoredOutsideWallpaperMode) {
  ini("[vyrel2 WallPaperMode]\nDRAWNUM_PER4=0\nMovie_FileName=\"a.avi\"\n");
  readSettings("vyrel2.ini");
  // The mask for the default 4. Had the section's DRAWNUM_PER4=0 been read, it would be 128.
  EXPECT_EQ(settings.drawMask, 0);
  EXPECT_EQ(settings.DRAWNUM_PER4, 4);
  EXPECT_TRUE(settings.movieFile.empty());
}

TEST_F(SettingsTest, RecentMovieLines) {
  // The lines are out of order and mix both kinds of line ending: the number in the key chooses
  // the entry, and no carriage return may end up in a name.
  ini("[vyrel2 WallPaperMode]\r\n"
      "Movie_RecentFileName 03=\"C:\\a.avi\"\r\n"
      "Movie_RecentFileName 08=\"C:\\eight.avi\"\n"
      "Movie_RecentFileName 00=\"/home/u/first.mp4\"\n"
      "Movie_RecentFileName 01=\"short\"");  // last line without its newline
  settings.wallpaperMode = 1;
  readSettings("vyrel2.ini");
  EXPECT_EQ(settings.recentMovies[3], "C:\\a.avi");
  EXPECT_EQ(settings.recentMovies[0], "/home/u/first.mp4");
  EXPECT_EQ(settings.recentMovies[1], "short");
  // Number 08 must not land in any of these entries.
  for (int i : {2, 4, 5, 6, 7}) EXPECT_TRUE(settings.recentMovies[i].empty()) << i;
}

// Movie names of any length a path can have are read and written back whole; one longer than
// any path is refused with a line and leaves its entry empty.
TEST_F(SettingsTest, LongMovieNamesAreKeptWhole) {
  // 259 and 260 lie on both sides of a 260-byte buffer's limit, and 4095 is the longest name
  // accepted.
  for (const size_t length : {size_t(259), size_t(260), size_t(300), size_t(2100), size_t(4095)}) {
    SCOPED_TRACE(length);
    std::string name(length, 'm');
    name.front() = '/';
    // Overwrites the last four characters, so the name keeps its exact length.
    name.replace(length - 4, 4, ".mp4");
    ASSERT_EQ(name.size(), length);
    resetSettings();
    settings.wallpaperMode = 1;
    settings.movieFile = name;
    settings.recentMovies[0] = name;
    settings.recentMovies[1] = "/short.mp4";
    writeWallpaperSettings();
    // Clears the names just written, so the checks below see only what was read from the file.
    resetSettings();
    settings.wallpaperMode = 1;
    readSettings("vyrel2.ini");
    EXPECT_EQ(settings.movieFile, name);
    EXPECT_EQ(settings.recentMovies[0], name);
    EXPECT_EQ(settings.recentMovies[1], "/short.mp4");
  }
  // 4101 bytes, just above the limit of 4095.
  std::string tooLong(4101, 'm');
  tooLong.front() = '/';
  ini("[vyrel2 WallPaperMode]\nMovie_FileName=\"" + tooLong + "\"\nMovie_RecentFileName 00=\"" + tooLong +
      "\"\nMovie_RecentFileName 01=\"/b.mp4\"\n");
  resetSettings();
  settings.wallpaperMode = 1;
  testing::internal::CaptureStderr();
  readSettings("vyrel2.ini");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(settings.movieFile.empty());
  EXPECT_TRUE(settings.recentMovies[0].empty());
  // A refused name does not end the list: the entry after it is still read.
  EXPECT_EQ(settings.recentMovies[1], "/b.mp4");
  EXPECT_EQ(
      err,
      "vyrel2: [vyrel2 WallPaperMode] Movie_FileName is longer than 4095 bytes, the longest file name; it is "
      "not used\n"
      "vyrel2: Movie_RecentFileName 00 is longer than 4095 bytes, the longest file name; it is not used\n");
}

TEST_F(SettingsTest, MovieTimeRoundTrip) {
  ini("[vyrel2 WallPaperMode]\nMovie_Time=12.5\n");
  settings.wallpaperMode = 1;
  readSettings("vyrel2.ini");
  // The field holds the file's value times 10,000,000: 12.5 becomes 125,000,000.
  EXPECT_EQ(settings.movieStartTime, int64_t(125000000));
  writeWallpaperSettings();
  // Written with six decimals, whatever the file had before.
  EXPECT_NE(dir.read("vyrel2.ini").find("Movie_Time=12.500000"), std::string::npos);

  resetSettings();
  // Text that is no number gives 0, the start of the movie.
  ini("[vyrel2 WallPaperMode]\nMovie_Time=later\n");
  settings.wallpaperMode = 1;
  readSettings("vyrel2.ini");
  EXPECT_EQ(settings.movieStartTime, 0);
}

// A value the file cannot hold on one line keeps its old value; the rest of the section (the
// movie's time, the filters, the recent list) is written all the same, and one line says so.
TEST_F(SettingsTest, AMovieNameWithALineBreakLeavesOnlyItsOwnKey) {
  ini("[vyrel2 WallPaperMode]\nMovie_FileName=\"/old.mp4\"\nMovie_Time=1.0\n");
  settings.wallpaperMode = 1;
  readSettings("vyrel2.ini");
  // Written as it is, the part after the break would become a line of its own in the file.
  settings.movieFile = "/two\nlines.mp4";
  // 425,000,000 / 10,000,000 = 42.5, the value expected in the file below.
  settings.movieStartTime = 425000000;
  settings.Movie_SEPIA = 100;
  settings.recentMovies[0] = "/recent.mp4";
  testing::internal::CaptureStderr();
  writeWallpaperSettings();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Movie_FileName"), std::string::npos) << err;
  // One line break in the output means one message, however many keys were written.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  const std::string text = dir.read("vyrel2.ini");
  EXPECT_NE(text.find("Movie_FileName=\"/old.mp4\""), std::string::npos) << text;
  EXPECT_NE(text.find("Movie_Time=42.500000"), std::string::npos) << text;
  EXPECT_NE(text.find("Movie_SEPIA=100"), std::string::npos) << text;
  EXPECT_NE(text.find("/recent.mp4"), std::string::npos) << text;
  // Neither half of the refused name may reach the file.
  EXPECT_EQ(text.find("lines.mp4"), std::string::npos) << text;
}

TEST_F(SettingsTest, DisplayModesReadUntilFirstGapAndWrittenLowerCase) {
  // RES02 is missing, so RES03 is never reached.
  ini("[vyrel2 res]\nRES00=1024x768,32bit\nRES01=800x600,16bit\nRES03=640x480,16bit\n");
  readSettings("vyrel2.ini");
  // The index of the last mode, not their number: 1 means entries 0 and 1.
  ASSERT_EQ(settings.displayModes.last, 1);
  EXPECT_EQ(settings.displayModes.entries[0].width, 1024);
  EXPECT_EQ(settings.displayModes.entries[0].height, 768);
  EXPECT_EQ(settings.displayModes.entries[0].bitsPerPixel, 32);
  EXPECT_EQ(settings.displayModes.entries[1].bitsPerPixel, 16);

  // Starting from an empty file, every key found afterwards was put there by the writer.
  dir.write("vyrel2.ini", "");
  writeSettings("vyrel2.ini");
  std::string text = dir.read("vyrel2.ini");
  EXPECT_NE(text.find("res00=1024x768,32bit"), std::string::npos);
  EXPECT_NE(text.find("res01=800x600,16bit"), std::string::npos);
  EXPECT_EQ(text.find("res02"), std::string::npos);
}

TEST_F(SettingsTest, WriteThenReadGivesTheSameValues) {
  // A comment and an unknown key are there to show that writing changes the file in place and does
  // not rebuild it.
  ini("; kept\n[Vyrel2]\nUNKNOWN=7\nSNOWNUM=2\n");
  readSettings("vyrel2.ini");
  settings.SNOWNUM = 9;
  settings.SAKURA = 1;
  // A quarter is exact in binary, so it is written as 0.25 without stray digits.
  settings.SHOWFPS_X = 0.25f;
  settings.FPSLIMITFRAME = 60;
  settings.WIDTH = 1280;
  writeSettings("vyrel2.ini");
  std::string text = dir.read("vyrel2.ini");
  EXPECT_NE(text.find("; kept"), std::string::npos);
  EXPECT_NE(text.find("UNKNOWN=7"), std::string::npos);
  EXPECT_NE(text.find("SHOWFPS_X=0.25"), std::string::npos);

  // Needed so that the values below come from the file and not from the assignments above.
  resetSettings();
  readSettings("vyrel2.ini");
  EXPECT_EQ(settings.SNOWNUM, 9);
  EXPECT_EQ(settings.SAKURA, 1);
  EXPECT_FLOAT_EQ(settings.SHOWFPS_X, 0.25f);
  EXPECT_EQ(settings.FPSLIMITFRAME, 60);
  EXPECT_EQ(settings.WIDTH, 1280);
}

TEST_F(SettingsTest, WallpaperWriterRoundTripsTheMovieList) {
  settings.wallpaperMode = 1;
  settings.movieFile = "C:\\m\\snow.avi";
  settings.recentMovies[0] = "C:\\m\\snow.avi";
  settings.recentMovies[1] = "/home/u/rain.mp4";
  // A star ends the list: neither it nor the entry after it comes back.
  settings.recentMovies[2] = "*";
  settings.recentMovies[3] = "not written";
  settings.DRAWNUM_PER4 = 1;
  writeWallpaperSettings();

  resetSettings();
  settings.wallpaperMode = 1;
  readSettings("vyrel2.ini");
  EXPECT_EQ(settings.movieFile, "C:\\m\\snow.avi");
  EXPECT_EQ(settings.recentMovies[0], "C:\\m\\snow.avi");
  EXPECT_EQ(settings.recentMovies[1], "/home/u/rain.mp4");
  EXPECT_TRUE(settings.recentMovies[2].empty());
  EXPECT_TRUE(settings.recentMovies[3].empty());
  // DRAWNUM_PER4=1 came back from the file and gives mask 3.
  EXPECT_EQ(settings.drawMask, 3);
}

// Files the settings cannot be taken from or written into: the reader keeps the defaults and
// says why; the writers leave the file byte for byte and report the path and the reason.
TEST_F(SettingsTest, FilesThatAreNotWrittenInto) {
  // The setting stands at the front and the padding takes the file just past 1 MB, so a reader
  // that took only the first part would show 9 instead of the default.
  const std::string big = "[Vyrel2]\nSNOWNUM=9\n" + std::string(1 << 20, ';');
  // An empty reason marks the read-only file, which is read normally and refuses only the writing.
  const struct {
    const char* name;
    std::string bytes;
    int mode;
    const char* reason;  // "" : read and written
  } cases[] = {
      {"UTF-16", std::string("\xFF\xFE[\0V\0]\0\n\0", 10), 0644, "UTF-16"},
      {"too large", big, 0644, "larger than 1 MB"},
      {"read-only", "[Vyrel2]\nSNOWNUM=9\n", 0444, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetSettings();
    ini(c.bytes);
    ::chmod(dir.file("vyrel2.ini").c_str(), mode_t(c.mode));
    testing::internal::CaptureStderr();
    readSettings("vyrel2.ini");
    const std::string said = testing::internal::GetCapturedStderr();
    if (*c.reason) {
      EXPECT_EQ(settings.SNOWNUM, 5);  // the defaults
      EXPECT_NE(said.find(dir.file("vyrel2.ini") + ": "), std::string::npos) << said;
      EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    } else {
      EXPECT_EQ(settings.SNOWNUM, 9);
      EXPECT_EQ(said, "");
    }
    // Differs from the file's 9, so a write that went through would change the bytes compared
    // below.
    settings.SNOWNUM = 3;
    std::string error;
    EXPECT_EQ(writeSettings("vyrel2.ini", &error), 0);
    // rfind from position 0 tests that the message starts with the path.
    EXPECT_EQ(error.rfind(dir.file("vyrel2.ini") + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(*c.reason ? c.reason : "read-only"), std::string::npos) << error;
    // A refused write must not shorten or rewrite any part of the file.
    EXPECT_EQ(dir.read("vyrel2.ini"), c.bytes);
    // Without a place for the error the reason goes to stderr.
    testing::internal::CaptureStderr();
    // The wallpaper writer uses the same file, so it has to refuse for the same reason.
    EXPECT_EQ(writeWallpaperSettings(), 0);
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("the settings were not saved: " + error.substr(0, 20)),
        std::string::npos);
    EXPECT_EQ(dir.read("vyrel2.ini"), c.bytes);
    ::chmod(dir.file("vyrel2.ini").c_str(), 0644);
  }
}

TEST_F(SettingsTest, AByteOrderMarkIsReadPastAndKept) {
  // The three leading bytes are the UTF-8 mark. Taken as part of the first line, they would hide
  // the [Vyrel2] header, the reader would miss SNOWNUM, and the writer would add a second section.
  ini("\xEF\xBB\xBF[Vyrel2]\r\nSNOWNUM=9\r\n[vyrel2 WallPaperMode]\r\nMovie_RecentFileName "
      "00=\"/m/a.mp4\"\r\n");
  settings.wallpaperMode = 1;
  readSettings("vyrel2.ini");
  EXPECT_EQ(settings.SNOWNUM, 9);
  EXPECT_EQ(settings.recentMovies[0], "/m/a.mp4");
  settings.SNOWNUM = 4;
  ASSERT_EQ(writeSettings("vyrel2.ini"), 1);
  const std::string text = dir.read("vyrel2.ini");
  // The mark, the header and the Windows line endings all stay; only the number changes.
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF[Vyrel2]\r\nSNOWNUM=4\r\n", 0), 0u) << text;
  // The first header begins at byte 3, after the mark, so a search from 4 can only find a second
  // one.
  EXPECT_EQ(text.find("[Vyrel2]", 4), std::string::npos) << "a second main section: " << text;
}

TEST_F(SettingsTest, CommandLineValuesAreNeverWrittenBack) {
  // SNOWNUM is in the main section and CPUUSE only in the wallpaper section; SAKURA and SHOWFPS_X
  // are in neither. The command line overrides all four.
  ini("[Vyrel2]\nSNOWNUM=4\n[vyrel2 WallPaperMode]\nCPUUSE=6\n");
  // Names from the command line match in any case: snownum sets SNOWNUM.
  readStartupSettings("vyrel2.ini",
                      {{"snownum", "9"}, {"SAKURA", "1"}, {"CPUUSE", "3"}, {"SHOWFPS_X", "0.5"}});
  EXPECT_EQ(settings.SNOWNUM, 9);
  EXPECT_EQ(settings.SAKURA, 1);
  EXPECT_EQ(settings.CPUUSE, 3);
  EXPECT_FLOAT_EQ(settings.SHOWFPS_X, 0.5f);
  // 9 cubed: derived values follow the command line's number, not the file's 4.
  EXPECT_EQ(settings.flakesPerObject, 729);
  // Changed after the start and not given on the command line, so this one has to be saved.
  settings.SNOWSIZE = 7;
  ASSERT_EQ(writeSettings("vyrel2.ini"), 1);
  ASSERT_EQ(writeWallpaperSettings(), 1);
  resetSettings();
  // Read again without command line values and in wallpaper mode, so that CPUUSE shows what its
  // section still holds.
  settings.wallpaperMode = 1;
  readStartupSettings("vyrel2.ini");
  EXPECT_EQ(settings.SNOWNUM, 4);  // as the file had it
  EXPECT_EQ(settings.SAKURA, 0);   // as the file had it: not there
  EXPECT_EQ(settings.CPUUSE, 6);
  EXPECT_FLOAT_EQ(settings.SHOWFPS_X, 0.0f);
  EXPECT_EQ(settings.SNOWSIZE, 7);  // the rest is written
  const std::string text = dir.read("vyrel2.ini");
  // A key the file never had is not added, not even with its default value.
  EXPECT_EQ(text.find("SAKURA="), std::string::npos) << text;
  EXPECT_EQ(text.find("SHOWFPS_X="), std::string::npos) << text;
}

TEST_F(SettingsTest, AWriteWithoutADirectorySaysWhy) {
  // An ordinary file stands where a folder is needed, so creating the directory fails whatever
  // rights the user has.
  dir.write("file", "x");
  setSettingsDirectory(dir.file("file") + "/sub");
  std::string error;
  EXPECT_EQ(writeSettings("vyrel2.ini", &error), 0);
  EXPECT_NE(error.find("cannot create the directory " + dir.file("file") + "/sub/"), std::string::npos)
      << error;
}

TEST(SettingsDirectory, FallsBackToConfigHomeWhenProgramDirCannotBeWritten) {
  // The program's own directory is chosen when it can be written; otherwise vyrel2/ under the
  // configuration home is. Both results end in a slash.
  TempDir writable;
  EXPECT_EQ(decideSettingsDirectory(writable.path() + "/", "/cfg"), writable.path() + "/");
  EXPECT_EQ(decideSettingsDirectory(writable.path() + "/missing/", "/cfg"), "/cfg/vyrel2/");
  writable.write("file", "x");
  // This path leads through an ordinary file, so no directory can exist there.
  EXPECT_EQ(decideSettingsDirectory(writable.file("file") + "/", "/cfg"), "/cfg/vyrel2/");
  // An installed program never writes beside itself, even where it could.
  writable.write("bin/.keep", "");
  // The folder exists and can be written, so it is its name, bin, that decides.
  EXPECT_EQ(decideSettingsDirectory(writable.file("bin") + "/", "/cfg"), "/cfg/vyrel2/");
}

TEST(SettingsPaths, BackslashesOpenAsSlashes) {
  EXPECT_EQ(nativePath("Frame\\Frame1\\Frame.bmp"), "Frame/Frame1/Frame.bmp");
  // Given without a closing slash; the path built from it still has one before the file name.
  setSettingsDirectory("/x/y");
  EXPECT_EQ(settingsPath("vyrel2.ini"), "/x/y/vyrel2.ini");
}

}  // namespace
