// The start-up copy of the screen: from a real X server's root window, from a picture
// file, from the built-in sample; and what happens when none can be had.
#include "background/desktop_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "background/background_fixture.h"
#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "platform/win/win.h"
#include "support/xvfb.h"

namespace {

// The screen grabber and desktopCapture are shared by the whole process, so each test must hand
// them back. TearDown does that before the ConfigDir destructor releases the capture once more and
// zeroes its size.
class CaptureTest : public backgroundtest::ConfigDirTest {
 protected:
  void TearDown() override {
    // A grabber set by one test would otherwise supply the picture for the next.
    platform::gdi::setScreenGrabber(nullptr);
    releaseDesktopCapture();
  }
  // Reads through the bitmap without a check, so call it only after captureDesktopScreen() has
  // returned 1.
  static uint32_t at(int x, int y) { return desktopCapture.bitmap->pixel(x, y); }
};

// The desktop source is chosen once, then the root window is recoloured twice. The second colour
// proves that each capture copies the screen afresh.
TEST_F(CaptureTest, TheRootWindowsColourBeforeAnyWindowOfOurs) {
  Xvfb server(320, 200, 24);
  ASSERT_TRUE(server.ok());
  struct Case {
    const char* color;
    uint32_t xrgb;
  };
  const Case cases[] = {{"#336699", 0x336699}, {"#ff8000", 0xFF8000}};
  ASSERT_TRUE(platform::startX11());
  std::string error;
  ASSERT_TRUE(setupDesktopSource("", error)) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.color);
    // The single quotes keep the shell from reading # as the start of a comment, which would leave
    // -solid without its colour.
    ASSERT_EQ(std::system((std::string("xsetroot -solid '") + c.color + "'").c_str()), 0);
    ASSERT_EQ(captureDesktopScreen(), 1);
    EXPECT_EQ(desktopCapture.width, 320);
    EXPECT_EQ(desktopCapture.height, 200);
    EXPECT_FALSE(desktopCapture.screenContext);  // given back after the copy
    // The four corners and the middle: a copy that is shifted or one pixel short misses at least
    // one of them, as 319 and 199 are the last column and row.
    for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {160, 100}, {0, 199}, {319, 199}})
      EXPECT_EQ(at(x, y), c.xrgb) << x << "," << y;
    releaseDesktopCapture();
  }
  // Close our connection before the server goes.
  platform::win::useHeadlessBackend(320, 200);
}

// The 32 x 16 picture must be doubled to cover 64 x 32. Pixel (63, 31) lies outside the picture's
// own size, and one flat colour keeps the result independent of how the scaling filters.
TEST_F(CaptureTest, APictureStandsInForTheScreenAtTheScreensSize) {
  platform::startHeadless(64, 32);
  const std::string path = writePicture("desk.png", 32, 16, [](int, int) { return 0x204060u; });
  std::string error;
  ASSERT_TRUE(setupDesktopSource(path, error)) << error;
  ASSERT_EQ(captureDesktopScreen(), 1);
  EXPECT_EQ(desktopCapture.width, 64);
  EXPECT_EQ(desktopCapture.height, 32);
  EXPECT_EQ(at(0, 0), 0x204060u);
  EXPECT_EQ(at(63, 31), 0x204060u);
  EXPECT_EQ(desktopCapture.bitmap->selectedInto(), desktopCapture.memoryContext.get());
}

TEST_F(CaptureTest, TheSampleDesktopOffscreen) {
  platform::startHeadless(192, 108);
  std::string error;
  ASSERT_TRUE(setupDesktopSource("", error)) << error;
  ASSERT_EQ(captureDesktopScreen(), 1);
  EXPECT_EQ(desktopCapture.width, 192);
  EXPECT_EQ(desktopCapture.height, 108);
  platform::gdi::Bitmap sample;
  ASSERT_TRUE(loadSampleDesktop(sample));
  EXPECT_EQ(sample.width(), 1920);
  EXPECT_EQ(sample.height(), 1080);
  uint32_t distinct = 0, first = at(0, 0);
  // Each comparison adds 0 or 1, so this counts the pixels of row 50 that differ from the top left
  // one. A blank copy would give 0.
  for (int x = 0; x < 192; ++x) distinct += at(x, 50) != first;
  EXPECT_GT(distinct, 0u);
}

// The grabber goes in after startHeadless and before setupDesktopSource. An empty path must then
// leave it in place instead of bringing in the sample.
TEST_F(CaptureTest, AScreenWithPixelsOfItsOwnKeepsThem) {
  platform::startHeadless(40, 30);
  platform::gdi::setScreenGrabber([](platform::gdi::Bitmap& out) {
    platform::gdi::Bitmap bm(40, 30);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) bm.setPixel(x, y, 0x112233);
    out = std::move(bm);
    return true;
  });
  std::string error;
  ASSERT_TRUE(setupDesktopSource("", error)) << error;
  ASSERT_EQ(captureDesktopScreen(), 1);
  EXPECT_EQ(at(0, 0), 0x112233u);
  EXPECT_EQ(at(39, 29), 0x112233u);
}

TEST_F(CaptureTest, AnUnreadablePictureIsReportedByName) {
  const std::string cases[] = {dir.file("missing.png"), dir.file("vyrel2")};  // missing; a directory
  dir.write("vyrel2/not-a-picture", "text");
  for (const std::string& path : {cases[0], cases[1], dir.file("vyrel2/not-a-picture")}) {
    std::string error;
    EXPECT_FALSE(setupDesktopSource(path, error));
    // The message has to hold the full path and stay on one line.
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// Having no grabber and having one that returns false are separate ways to fail; both must give 0.
TEST_F(CaptureTest, NoScreenNoCapture) {
  platform::gdi::setScreenGrabber(nullptr);
  EXPECT_EQ(captureDesktopScreen(), 0);
  EXPECT_FALSE(desktopCapture.memoryContext);
  platform::gdi::setScreenGrabber([](platform::gdi::Bitmap&) { return false; });
  EXPECT_EQ(captureDesktopScreen(), 0);
}

}  // namespace
