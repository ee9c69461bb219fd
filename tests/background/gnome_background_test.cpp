// GNOME background descriptions (the XML that Debian's stock wallpaper setting names) and
// the placements GNOME calls "scaled" and "zoom".
#include "platform/desktop/gnome_background.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>

#include "background/background_fixture.h"
#include "background/desktop_capture.h"
#include "background/wallpaper_compose.h"
#include "config/settings.h"

namespace {

namespace desk = platform::desktop;
using backgroundtest::ConfigDirTest;

// The shape of desktop-base's file: one picture offered in several sizes.
const char kSizes[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<background>
  <static>
    <file>
      <size width="1280" height="720">/p/720.png</size>
      <size width="1920" height="1080">/p/1080.png</size>
      <size width="1024" height="768">/p/768.png</size>
      <size width="3840" height="2160">/p/2160.png</size>
    </file>
  </static>
</background>
)";

// A slideshow: 100 s of a, a 10 s transition to b, 50 s of b, then again from the start.
const char kSlideshow[] = R"(<background>
  <starttime><year>2020</year><month>1</month><day>2</day><hour>3</hour><minute>4</minute><second>5</second></starttime>
  <static><duration>100.0</duration><file>/s/a.png</file></static>
  <transition type="overlay"><duration>10.0</duration><from>/s/a.png</from><to>/s/b.png</to></transition>
  <static><duration>50</duration><file>/s/b.png</file></static>
</background>
)";

// The start time written in kSlideshow, read as local time, so the comparison below does not
// depend on the machine's time zone.
int64_t slideshowStart() {
  std::tm t{};
  // tm counts years from 1900 and months from 0, so 120 and 0 are January 2020.
  t.tm_year = 120;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  // Leaves it to mktime to find out whether summer time applies on that date.
  t.tm_isdst = -1;
  return int64_t(std::mktime(&t));
}

TEST(GnomeBackground, ThePictureShowingForTheDisplayAndTheMoment) {
  struct Case {
    const char* name;
    const char* xml;
    int width, height;
    // Seconds after the description's start time, or after time 0 when it has none. Negative is
    // before the start.
    int64_t sinceStart;
    const char* picture;
  };
  // One cycle of kSlideshow is 160 s: a until 100, the transition until 110, b until 160. At 104
  // the transition is not yet half over and still counts as a; at 106 it counts as b. 160 * 1000 +
  // 20 is 20 s into a later cycle. Time before the start is not wrapped: -5000 would wrap to 120,
  // which is b, yet a is expected. For 1366 x 768, the 1280 x 720 picture is off by 86 and 48, the
  // 1024 x 768 one by 342 in width.
  const Case cases[] = {
      {"exact size", kSizes, 1920, 1080, 0, "/p/1080.png"},
      {"nearest size", kSizes, 1366, 768, 0, "/p/720.png"},
      {"4:3 display", kSizes, 1024, 768, 0, "/p/768.png"},
      {"larger than all", kSizes, 5120, 2880, 0, "/p/2160.png"},
      {"slideshow start", kSlideshow, 800, 600, 0, "/s/a.png"},
      {"before the start", kSlideshow, 800, 600, -5000, "/s/a.png"},
      {"end of the first", kSlideshow, 800, 600, 99, "/s/a.png"},
      {"transition, first half", kSlideshow, 800, 600, 104, "/s/a.png"},
      {"transition, second half", kSlideshow, 800, 600, 106, "/s/b.png"},
      {"second static", kSlideshow, 800, 600, 140, "/s/b.png"},
      {"next cycle", kSlideshow, 800, 600, 160 * 1000 + 20, "/s/a.png"},
      {"one plain static", "<background><static><file>/x.jpg</file></static></background>", 10, 10, 0,
       "/x.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto xml = desk::parseBackgroundXml(c.xml, &error);
    ASSERT_TRUE(xml) << error;
    const int64_t now = (xml->hasStart ? xml->start : 0) + c.sinceStart;
    EXPECT_EQ(desk::pictureAt(*xml, c.width, c.height, now), c.picture);
  }
  const auto slideshow = desk::parseBackgroundXml(kSlideshow, nullptr);
  ASSERT_TRUE(slideshow);
  EXPECT_TRUE(slideshow->hasStart);
  EXPECT_EQ(slideshow->start, slideshowStart());
  // The transition counts as a slide of its own, between the two static ones.
  EXPECT_EQ(slideshow->slides.size(), 3u);
}

TEST(GnomeBackground, TextThatIsNoBackgroundDescription) {
  const char* const bad[] = {
      "",
      "<background><static><file>/x.png</file></static>",  // not closed
      "<background></background>",                         // no picture
      "<background><static><file>/x.png</static></file></background>",
      "\x89PNG\r\n\x1a\n",
  };
  // Each text must give both no result and a message. An empty error would leave the caller with
  // nothing to report.
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(desk::parseBackgroundXml(text, &error));
    EXPECT_FALSE(error.empty());
  }
}

// Numbers beyond their range are no number: a size that is none and a start time that is none,
// never an overflow (the sanitizer build halts on one).
TEST(GnomeBackground, NumbersOutOfRangeCountAsNone) {
  // The first size is wrong only in its width, but its height is expected to be 0 as well: a size
  // counts as a whole or not at all. The second width does not fit in 64 bits either.
  const std::string sized = R"(<background><static><file>
      <size width="-2147483648" height="2147483647">/p/odd.png</size>
      <size width="99999999999999999999" height="1080">/p/huge.png</size>
      <size width="1920" height="1080">/p/1080.png</size>
    </file></static></background>)";
  const auto xml = desk::parseBackgroundXml(sized, nullptr);
  ASSERT_TRUE(xml);
  ASSERT_EQ(xml->slides.size(), 1u);
  ASSERT_EQ(xml->slides[0].pictures.size(), 3u);
  EXPECT_EQ(xml->slides[0].pictures[0].width, 0);
  EXPECT_EQ(xml->slides[0].pictures[0].height, 0);
  EXPECT_EQ(xml->slides[0].pictures[1].width, 0);
  EXPECT_EQ(desk::pictureAt(*xml, 1920, 1080, 0), "/p/odd.png");  // no size: distance 0, first wins
  // The smallest int as a display width: subtracting it from a picture's width would overflow if
  // done in int.
  EXPECT_EQ(desk::pictureAt(*xml, -2147483647 - 1, 2147483647, 0), "/p/odd.png");

  // One bad field is enough to drop the whole start time, but the slides must stay usable. "12abc"
  // checks that digits followed by letters are not read as 12.
  for (const char* field :
       {"<year>-2147483648</year>", "<year>2147483647</year>", "<month>-2147483648</month>",
        "<second>99999999999</second>", "<day>12abc</day>"}) {
    SCOPED_TRACE(field);
    const std::string text = std::string("<background><starttime>") + field +
                             "</starttime><static><duration>5</duration><file>/a.png</file></static>"
                             "<static><duration>5</duration><file>/b.png</file></static></background>";
    const auto bad = desk::parseBackgroundXml(text, nullptr);
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->hasStart);
    // The two slides make a cycle of 10 s. The largest int64_t ends in 7, so counted from 0 it
    // falls 7 s into a cycle, on b. The smallest lies before any start and gives the first slide.
    EXPECT_EQ(desk::pictureAt(*bad, 10, 10, std::numeric_limits<int64_t>::min()), "/a.png");
    EXPECT_EQ(desk::pictureAt(*bad, 10, 10, std::numeric_limits<int64_t>::max()), "/b.png");
  }
}

// Composes on a 400 x 300 screen from a desktop.ini written by each test. The screen's size is set
// in desktopCapture beforehand, and the result is read back from its bitmap.
class GnomeBackgroundCompose : public ConfigDirTest {
 protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    desktopCapture.width = 400;
    desktopCapture.height = 300;
  }
  // Needs a composed bitmap, so tests assert that there is one before calling it.
  uint32_t at(int x, int y) const { return desktopCapture.bitmap->pixel(x, y); }
  // The return value is 1 even when the picture can't be used, so it does not tell success.
  // Callers look at desktopCapture.bitmap and settings.captureDesktop for that.
  void compose(const std::string& desktopIni) {
    writeDesktopIni(desktopIni);
    EXPECT_EQ(composeWallpaper(), 1);
  }
};

TEST_F(GnomeBackgroundCompose, TheDescribedPictureIsComposed) {
  writePicture("small.png", 40, 30, [](int, int) { return 0x0000FFu; });
  writePicture("large.png", 400, 300, [](int, int) { return 0x00FF00u; });
  // The small picture is named relative to the XML file and the large one by its full path, so the
  // two compositions below cover both kinds of name.
  dir.write("bg.xml", R"(<background><static><file>
      <size width="40" height="30">small.png</size>
      <size width="400" height="300">)" +
                          dir.file("large.png") + R"(</size>
    </file></static></background>)");
  compose("[Desktop]\nWallpaper=" + dir.file("bg.xml") + "\n");
  ASSERT_TRUE(desktopCapture.bitmap);
  EXPECT_EQ(at(0, 0), 0x00FF00u);
  EXPECT_EQ(settings.captureDesktop, 1);

  // Relative names are the XML file's neighbours.
  desktopCapture.width = 40;
  // With the screen now 40 x 30, the same file has to yield the small picture.
  desktopCapture.height = 30;
  compose("[Desktop]\nWallpaper=" + dir.file("bg.xml") + "\n");
  ASSERT_TRUE(desktopCapture.bitmap);
  EXPECT_EQ(at(20, 15), 0x0000FFu);
}

TEST_F(GnomeBackgroundCompose, AnUnusableDescriptionIsNoPictureAndSaysSo) {
  struct Case {
    const char* name;
    std::string xml;
  };
  // The first text fails in the parser. The second is a valid description and fails only when its
  // picture is opened, yet both must end the same way.
  const Case cases[] = {
      {"malformed", "<background><static>"},
      {"missing picture inside", "<background><static><file>/nonexistent/p.png</file></static></background>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("bad.xml", c.xml);
    // Set to 1 first, so that the 0 expected below can only come from composing.
    settings.captureDesktop = 1;
    testing::internal::CaptureStderr();
    compose("[Desktop]\nWallpaper=" + dir.file("bad.xml") + "\n");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings.captureDesktop, 0);
    EXPECT_FALSE(desktopCapture.bitmap);
    EXPECT_NE(err.find("bad.xml"), std::string::npos) << err;
    // One line in all, naming the file: a failure must not be reported once by the parser and
    // again by its caller.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST_F(GnomeBackgroundCompose, ScaledFitsInsideAndZoomFillsTheScreen) {
  // A 200 x 50 picture (4:1) on a 400 x 300 screen (4:3), red left half and blue right.
  const std::string wide =
      writePicture("wide.png", 200, 50, [](int x, int) { return x < 100 ? 0xFF0000u : 0x0000FFu; });
  struct Case {
    int style;
    int x, y;
    uint32_t expected;
  };
  // Fit takes the smaller of 400/200 = 2 and 300/50 = 6, Fill the larger. At 6 the picture is 1200
  // x 300, of which the middle 400 columns show. Its colours meet at column 100, which lands at x
  // = 200, so x = 100 is red and x = 300 blue.
  const Case cases[] = {
      // Fit: 400 x 100 in the middle (y 100..199), bars in the desktop colour.
      {kStyleFit, 10, 150, 0xFF0000u},
      {kStyleFit, 390, 150, 0x0000FFu},
      {kStyleFit, 200, 50, 0x008080u},
      {kStyleFit, 200, 250, 0x008080u},
      // Fill: the middle 67 x 50 of the picture over the whole screen, cut at the sides.
      {kStyleFill, 10, 10, 0xFF0000u},
      {kStyleFill, 390, 290, 0x0000FFu},
      {kStyleFill, 100, 150, 0xFF0000u},
      {kStyleFill, 300, 150, 0x0000FFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    SCOPED_TRACE(c.x);
    compose("[Desktop]\nWallpaper=" + wide + "\nWallpaperStyle=" + std::to_string(c.style) +
            "\n[colors]\nBackground=0 128 128\n");
    ASSERT_TRUE(desktopCapture.bitmap);
    // Placing the picture must leave the screen's size alone, whatever the picture's own.
    EXPECT_EQ(desktopCapture.width, 400);
    EXPECT_EQ(desktopCapture.height, 300);
    EXPECT_EQ(at(c.x, c.y), c.expected);
    // Drops this round's bitmap, so the next case can't pass on pixels left from this one.
    releaseDesktopCapture();
  }
  // A tall picture fits with bars at the sides.
  const std::string tall = writePicture("tall.png", 50, 200, [](int, int) { return 0x00FF00u; });
  // The scale is the smaller of 400/50 = 8 and 300/200 = 1.5, so here the height decides, where
  // the width did for the wide picture.
  compose("[Desktop]\nWallpaper=" + tall + "\nWallpaperStyle=6\n[colors]\nBackground=0 128 128\n");
  ASSERT_TRUE(desktopCapture.bitmap);
  EXPECT_EQ(at(200, 150), 0x00FF00u);  // 75 x 300 in the middle: x 162..236
  EXPECT_EQ(at(150, 150), 0x008080u);
  EXPECT_EQ(at(250, 150), 0x008080u);
}

}  // namespace
