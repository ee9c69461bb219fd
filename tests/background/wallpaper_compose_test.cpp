// The wallpaper picture composed from desktop.ini and the program's WALLPAPER key.
#include "background/wallpaper_compose.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "background/background_fixture.h"
#include "background/desktop_capture.h"
#include "config/settings.h"

namespace {

using backgroundtest::ConfigDirTest;

// Pixels read back as 0xRRGGBB, so red 0, green 128 and blue 128 give 0x008080.
constexpr uint32_t kTeal = 0x008080;  // "0 128 128"

// Wallpaper pixel (x, y): every pixel its own, none the desktop colour.
uint32_t paper(int x, int y) { return 0x800000u | uint32_t(x) << 8 | uint32_t(y); }

// Every test writes its ini files, composes, and then looks at the global desktopCapture. Its
// width and height are input and output at once: the screen's size before composing, the composed
// picture's size after it.
class ComposeTest : public ConfigDirTest {
 protected:
  void SetUp() override {
    // The override replaces the base's SetUp, so that has to be called by name.
    ConfigDirTest::SetUp();
    desktopCapture.width = 1024;
    desktopCapture.height = 768;
    // 100 x 50 divides neither screen side evenly, so tiles are cut at the right and bottom edges.
    wallpaper = writePicture("paper.png", 100, 50, paper);
  }
  // Needs a composed bitmap; a wallpaper that does not load leaves none.
  uint32_t at(int x, int y) const { return desktopCapture.bitmap->pixel(x, y); }
  // The return value is 1 even when the wallpaper cannot be loaded, as the tests for missing files
  // also go through here. Such a failure shows in settings.captureDesktop and in the empty bitmap.
  void compose(const std::string& desktopIni) {
    writeDesktopIni(desktopIni);
    EXPECT_EQ(composeWallpaper(), 1);
  }
  std::string wallpaper;
};

TEST_F(ComposeTest, NoWallpaperNoPatternIsTheFlatDesktopColour) {
  compose("[Desktop]\nWallpaper=(なし)\nPattern=(なし)\n[colors]\nBackground=0 128 128\n");
  ASSERT_TRUE(desktopCapture.bitmap);
  EXPECT_EQ(desktopCapture.width, 1024);
  EXPECT_EQ(desktopCapture.height, 768);
  // A sample is enough for a flat colour. The steps end at x = 1014 and y = 763, so the last
  // corner is checked separately. ASSERT stops at the first wrong pixel instead of printing
  // thousands.
  for (int y = 0; y < 768; y += 7)
    for (int x = 0; x < 1024; x += 13) ASSERT_EQ(at(x, y), kTeal) << x << "," << y;
  EXPECT_EQ(at(1023, 767), kTeal);
  EXPECT_EQ(settings.captureDesktop, 1);
}

TEST_F(ComposeTest, CheckerboardPatternStartsSetAtTheLeft) {
  // The highest bit is the leftmost pixel: 170 is 10101010 and sets the even columns, 85 is
  // 01010101 and sets the odd ones. Rows and columns repeat every 8 pixels.
  compose("[Desktop]\nPattern=170 85 170 85 170 85 170 85\n[colors]\nBackground=0 128 128\n");
  // Set bits take the text colour (black), clear ones the desktop colour.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) ASSERT_EQ(at(x, y), (x + y) % 2 == 0 ? 0u : kTeal) << x << "," << y;
  // 1023 and 767 both leave 7 when divided by 8; row 7 is 85, whose lowest bit is set, so the
  // corner is black.
  EXPECT_EQ(at(1023, 767), 0u);
}

TEST_F(ComposeTest, ShortPatternsAndColoursFillWithZero) {
  // "0x" reads as 0, because the digits end at the x, so row 1 looks just like the rows that are
  // missing.
  compose("[Desktop]\nPattern=255 0x\n[colors]\nBackground=300 -1\n");
  const uint32_t colour = 44u << 16 | 255u << 8;  // 300 and 0xFFFFFFFF by their low 8 bits, blue missing
  for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, 0), 0u);      // row 0: 255
  for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, 1), colour);  // row 1: 0
  EXPECT_EQ(at(3, 5), colour);                              // rows 2..7 are missing: 0
}

TEST_F(ComposeTest, PlacementByTileAndStyle) {
  struct Case {
    const char* keys;
    bool tiled;
  };
  const Case cases[] = {
      {"TileWallpaper=0\nWallpaperStyle=0\n", false},
      {"WallpaperStyle=2\n", false},  // 2 counts as 0: centred
      {"TileWallpaper=5\n", false},   // neither 0 nor 1: centred
      {"TileWallpaper=1\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // The keys end in a line break, so [colors] starts a line of its own whichever row is used.
    compose("[Desktop]\nWallpaper=" + wallpaper + "\n" + c.keys + "[colors]\nBackground=0 128 128\n");
    ASSERT_TRUE(desktopCapture.bitmap);
    EXPECT_EQ(desktopCapture.width, 1024);
    EXPECT_EQ(desktopCapture.height, 768);
    if (c.tiled) {
      // 11 columns (the last cut at 1024) and 16 rows; no desktop colour anywhere.
      EXPECT_EQ(at(0, 0), paper(0, 0));
      // 1000 is a multiple of 100 and 750 a multiple of 50, so a new tile starts here.
      EXPECT_EQ(at(1000, 750), paper(0, 0));
      // 1023 - 1000 = 23 and 767 - 750 = 17: the cut tile in the corner still shows its own top
      // left part.
      EXPECT_EQ(at(1023, 767), paper(23, 17));
      EXPECT_EQ(at(199, 49), paper(99, 49));
      EXPECT_EQ(at(200, 50), paper(0, 0));
    } else {
      // 1024 / 2 - 100 / 2 = 462, 768 / 2 - 50 / 2 = 359.
      EXPECT_EQ(at(462, 359), paper(0, 0));
      // The last picture pixel is 462 + 99 = 561, 359 + 49 = 408. The four checks after it sit one
      // pixel outside each edge, so a shift by one in any direction fails.
      EXPECT_EQ(at(561, 408), paper(99, 49));
      EXPECT_EQ(at(461, 359), kTeal);
      EXPECT_EQ(at(462, 358), kTeal);
      EXPECT_EQ(at(562, 408), kTeal);
      EXPECT_EQ(at(561, 409), kTeal);
      EXPECT_EQ(at(0, 0), kTeal);
    }
    releaseDesktopCapture();
  }
}

// Style 1 goes before TileWallpaper=1: the result is the bare 100 x 50 picture, neither tiled nor
// scaled up to the screen.
TEST_F(ComposeTest, StretchStyleKeepsTheWallpapersOwnSize) {
  compose("[Desktop]\nWallpaper=" + wallpaper + "\nWallpaperStyle=1\nTileWallpaper=1\n");
  ASSERT_TRUE(desktopCapture.bitmap);
  EXPECT_EQ(desktopCapture.width, 100);
  EXPECT_EQ(desktopCapture.height, 50);
  EXPECT_EQ(at(99, 49), paper(99, 49));
  // The bitmap has to be selected into the memory context, since that context is what a later copy
  // would draw from.
  EXPECT_EQ(desktopCapture.bitmap->selectedInto(), desktopCapture.memoryContext.get());
}

TEST_F(ComposeTest, LargerThanTheScreenIsCutOnAllSides) {
  // Set before composing, as this is the screen size the picture is centred in.
  desktopCapture.width = 60;
  desktopCapture.height = 30;
  compose("[Desktop]\nWallpaper=" + wallpaper + "\n");
  // 30 - 50 = -20 and 15 - 25 = -10: the picture's middle shows.
  EXPECT_EQ(at(0, 0), paper(20, 10));
  // The same offset at the other corner: 59 + 20 = 79 and 29 + 10 = 39.
  EXPECT_EQ(at(59, 29), paper(79, 39));
}

TEST_F(ComposeTest, OwnWallpaperStretchesWhateverTheDesktopSays) {
  // Another size and another colour than the desktop's picture, so the checks can tell which of
  // the two was used.
  const std::string other = writePicture("other.png", 40, 20, [](int, int) { return 0x00FF00u; });
  writeProgramIni("[Vyrel2]\nWALLPAPER=" + other + "\n");
  // Tiling the desktop's picture would give 1024 x 768; 40 x 20 shows that neither its name nor
  // its placement counted.
  compose("[Desktop]\nWallpaper=" + wallpaper + "\nTileWallpaper=1\n");
  EXPECT_EQ(desktopCapture.width, 40);
  EXPECT_EQ(desktopCapture.height, 20);
  EXPECT_EQ(at(5, 5), 0x00FF00u);
}

// Only the leading star matters: the text after it names no file, yet the desktop's picture
// appears centred as usual.
TEST_F(ComposeTest, OwnWallpaperStartingWithStarKeepsTheDesktops) {
  writeProgramIni("[Vyrel2]\nWALLPAPER=*whatever\n");
  compose("[Desktop]\nWallpaper=" + wallpaper + "\n");
  EXPECT_EQ(desktopCapture.width, 1024);
  EXPECT_EQ(at(462, 359), paper(0, 0));
}

TEST_F(ComposeTest, WallpaperThatDoesNotLoadSwitchesTheBackgroundOff) {
  struct Case {
    const char* name;
    std::string programIni, desktopIni;
  };
  // An empty WALLPAPER key still counts as an own wallpaper and fails, while a missing key, as in
  // the last row, leaves the choice to desktop.ini. The ini file itself serves as a file that
  // exists but is no picture.
  const Case cases[] = {
      {"own wallpaper missing", "[Vyrel2]\nWALLPAPER=" + dir.file("missing.bmp") + "\n", ""},
      {"own wallpaper empty", "[Vyrel2]\nWALLPAPER=\n", ""},
      {"own wallpaper not a picture", "[Vyrel2]\nWALLPAPER=" + dir.file("vyrel2.ini") + "\n", ""},
      {"desktop wallpaper missing", "", "[Desktop]\nWallpaper=/nonexistent/paper.bmp\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The round before switched this off, so it has to be on again for the check to mean anything.
    settings.captureDesktop = 1;
    writeProgramIni(c.programIni);
    compose(c.desktopIni);
    EXPECT_EQ(settings.captureDesktop, 0);
    EXPECT_FALSE(desktopCapture.memoryContext);
    EXPECT_FALSE(desktopCapture.bitmap);
  }
}

// Wallpaper names of any length a path can have are read whole, from desktop.ini and from
// WALLPAPER: a 282-byte name shows its picture, not the file its first 259 bytes happen to name.
// A name longer than any path is refused with a line, never cut.
TEST_F(ComposeTest, LongWallpaperNamesAreReadWhole) {
  const std::string green = writePicture("green.png", 40, 20, [](int, int) { return 0x00FF00u; });
  // Each round adds 41 characters. The length comes from many short folders because Linux file
  // systems commonly limit a single name to 255 bytes.
  std::string deep = "d";
  while (dir.file(deep).size() < 300) deep += "/" + std::string(40, 'x');
  std::filesystem::create_directories(dir.file(deep));
  const std::string longName = dir.file(deep) + "/paper.png";
  ASSERT_GT(longName.size(), 282u);
  std::filesystem::copy_file(wallpaper, longName);
  // What a 260-byte buffer would keep: 259 bytes and the closing zero.
  const std::string prefix = longName.substr(0, 259);
  std::filesystem::create_directories(std::filesystem::path(prefix).parent_path());
  std::filesystem::copy_file(green, prefix);  // what a cut name would show
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own ? "WALLPAPER" : "desktop.ini");
    settings.captureDesktop = 1;
    writeProgramIni(own ? "[Vyrel2]\nWALLPAPER=" + longName + "\n" : "");
    // Style 1 keeps the picture's own size, so width tells the two files apart: 100 for the right
    // one, 40 for the green one.
    compose("[Desktop]\nWallpaper=" + longName + "\nWallpaperStyle=1\n");
    ASSERT_TRUE(desktopCapture.bitmap);
    EXPECT_EQ(desktopCapture.width, 100);
    EXPECT_EQ(at(7, 3), paper(7, 3));
  }
  // 1 + 4200 + 4 = 4205 bytes, above the 4095 allowed.
  const std::string tooLong = "/" + std::string(4200, 'y') + ".png";
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own ? "WALLPAPER too long" : "desktop.ini too long");
    settings.captureDesktop = 1;
    writeProgramIni(own ? "[Vyrel2]\nWALLPAPER=" + tooLong + "\n" : "");
    testing::internal::CaptureStderr();
    compose("[Desktop]\nWallpaper=" + tooLong + "\n");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings.captureDesktop, 0);
    EXPECT_FALSE(desktopCapture.bitmap);
    // The whole output is compared, so one line is expected in both rounds. With WALLPAPER set,
    // the desktop's equally long name is not reported too.
    EXPECT_EQ(
        err,
        "vyrel2: the wallpaper's name is longer than 4095 bytes, the longest file name; it is not used\n");
  }
}

TEST_F(ComposeTest, BackslashesInAPathAreSeparators) {
  std::string path = wallpaper;
  for (char& ch : path)
    if (ch == '/') ch = '\\';
  // With style 1 a picture that loads changes the width from 1024 to 100, so the width alone shows
  // that the file was found.
  compose("[Desktop]\nWallpaper=" + path + "\nWallpaperStyle=1\n");
  EXPECT_EQ(desktopCapture.width, 100);
}

TEST_F(ComposeTest, BrokenDesktopIniFallsBackToDefaults) {
  static const char broken[] = "\x01\xff[Desk\ntop]]\n=\n[colors\nBackground\n\0\0";
  // The length is given because the text holds zero bytes, at which a plain conversion would stop;
  // the 1 taken off is the literal's own closing zero.
  compose(std::string(broken, sizeof broken - 1));
  ASSERT_TRUE(desktopCapture.bitmap);
  EXPECT_EQ(at(500, 500), 0u);  // no colour given: black
  EXPECT_EQ(settings.captureDesktop, 1);
}

TEST(PatternText, RowsAndColours) {
  struct Case {
    const char* text;
    std::array<uint8_t, 8> rows;
  };
  // Numbers keep their low 8 bits, so 256 becomes 0 and both 511 and -1 become 255. Missing rows
  // are 0 and a ninth number is ignored.
  const Case cases[] = {
      {"170 85 170 85 170 85 170 85", {170, 85, 170, 85, 170, 85, 170, 85}},
      {"1 2 3", {1, 2, 3, 0, 0, 0, 0, 0}},
      {"256 511 -1 1 2 3 4 5 6", {0, 255, 255, 1, 2, 3, 4, 5}},
      {"", {}},
      {"(なし)", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parsePattern(c.text), c.rows) << c.text;
  EXPECT_EQ(parseDesktopColor("1 2 3"), platform::gdi::rgb(1, 2, 3));
  // Blanks and tabs both separate numbers, and a fourth one is ignored.
  EXPECT_EQ(parseDesktopColor("  10\t20 30 40"), platform::gdi::rgb(10, 20, 30));
  EXPECT_EQ(parseDesktopColor("7"), platform::gdi::rgb(7, 0, 0));
  EXPECT_EQ(parseDesktopColor(""), 0u);
}

}  // namespace
