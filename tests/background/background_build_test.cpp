// The background build on a headless display: a known desktop picture through the
// capture, the wallpaper and the filters into backgroundSurface and the back buffer.
#include "background/background_build.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "background/background_fixture.h"
#include "background/desktop_capture.h"
#include "config/settings.h"
#include "gfx/draw/filter_kernels.h"
#include "gfx/draw/zu_draw.h"
#include "gfx/zu_draw_fixture.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image_file.h"
#include "platform/platform.h"
#include "platform/win/win.h"

namespace {

// A small, non-square screen keeps the expected pictures cheap to compute. With W and H unequal, a
// mix-up of width and height changes the result.
constexpr int W = 32, H = 16;

// Packs 0x00RRGGBB. The factors suit 32 x 16, where red reaches 31 * 8 = 248, green 15 * 16 + 5 =
// 245 and blue stays between 107 and 240, so no channel spills into its neighbour. The % 5 term
// makes blue uneven between neighbouring pixels, which gives the shade filter something to change.
uint32_t desktopPixel(int x, int y) {
  return uint32_t(x * 8) << 16 | uint32_t(y * 16 + 5) << 8 | uint32_t(200 - x * 3 + (x * y) % 5 * 10);
}
uint32_t channel(uint32_t p, int shift) { return (p >> shift) & 0xFF; }
// f must return at most 255, because its results are shifted into place without a mask. The top
// byte of the result is zero.
uint32_t perChannel(uint32_t p, uint32_t (*f)(uint32_t)) {
  return f(channel(p, 16)) << 16 | f(channel(p, 8)) << 8 | f(channel(p, 0));
}

// ConfigDir's constructor has already reset the settings when SetUp runs, so the values set there
// hold until a test changes them. Its destructor releases the capture after TearDown.
class BuildTest : public zudrawtest::DisplayTest, public backgroundtest::ConfigDir {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    platform::win::useHeadlessBackend(W, H);
    platform::gdi::setScreenGrabber([](platform::gdi::Bitmap& out) {
      platform::gdi::Bitmap bm(W, H);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) bm.setPixel(x, y, desktopPixel(x, y));
      out = std::move(bm);
      return true;
    });
    // Neutral values: no wallpaper mixed in, no filter, and brightness 10, which stands for a
    // factor of 1.0. Each test then changes only what it is about.
    settings.WALLPAPERBLEND = 0;
    settings.BLACKANDWHITE = 0;
    settings.SHADE = 0;
    settings.DESKTOPBRIGHTNESS = 10;
  }
  void TearDown() override {
    // The grabber is global to the platform layer, so it is removed here to keep this picture out
    // of later tests.
    platform::gdi::setScreenGrabber(nullptr);
    DisplayTest::TearDown();
  }
  // Opens the display, captures and builds; the finished background's pixels.
  std::vector<uint32_t> build(int bits = 32) {
    // The mode and colour depth are set before Screen opens the display, and the capture is taken
    // before buildBackground, which uses it up. A test that builds twice calls zuDraw::Release in
    // between.
    zuDraw::SetFullScreen(1);
    zuDraw::SetColorBits(bits, 0, 0);
    EXPECT_EQ(zuDraw::Screen(W, H), 1);
    EXPECT_EQ(captureDesktopScreen(), 1);
    // Set to 1 beforehand so that the check after the build shows the caller's flag is still in
    // force.
    zuDraw::StretchFlag() = 1;
    buildBackground();
    EXPECT_EQ(zuDraw::StretchFlag(), 1);
    EXPECT_NE(backgroundSurface, 0);
    EXPECT_EQ(zuDraw::DrawingTarget(), zuDraw::BackBuffer());
    EXPECT_FALSE(desktopCapture.memoryContext);  // the capture is consumed
    return pixelsOf(zuDraw::ObjectSurface(backgroundSurface));
  }
  static std::vector<uint32_t> expected(uint32_t (*f)(int, int)) {
    std::vector<uint32_t> px(size_t(W) * H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) px[size_t(y) * W + x] = f(x, y);
    return px;
  }
  // Only the work surfaces' entries are given back: backgroundSurface stays.
  static int usedEntries() {
    // Counts the occupied entries from kFirstLoadedObject up. A result of 1 after a build means
    // that backgroundSurface alone is left, and a higher one that a work surface was kept.
    int n = 0;
    for (int i = zuDraw::kFirstLoadedObject; i < zuDraw::kObjectCount; ++i)
      n += zuDraw::ObjectSurface(i) != nullptr;
    return n;
  }
};

TEST_F(BuildTest, FullBrightnessWithoutFiltersIsTheDesktop) {
  const std::vector<uint32_t> px = build();
  EXPECT_EQ(px, expected(desktopPixel));
  EXPECT_EQ(screen(), px);  // copied to the back buffer once
  EXPECT_EQ(usedEntries(), 1);
}

TEST_F(BuildTest, HalfBrightnessHalvesEveryChannel) {
  settings.DESKTOPBRIGHTNESS = 5;
  const std::vector<uint32_t> px = build();
  const auto half = [](int x, int y) {
    return perChannel(desktopPixel(x, y), [](uint32_t c) {
      // Fixed-point halving: with a weight of 16384, 248 gives (497 * 16384) >> 16 = 124, and 0
      // gives 0.
      return std::min<uint32_t>(255, ((2 * c + 1) * uint32_t(zuDraw::FixedWeight(0.5f))) >> 16);
    });
  };
  EXPECT_EQ(px, expected(half));
  // The shift has no mask, so this checks the unused top byte as well as red, which is 0 at x = 0.
  EXPECT_EQ(px[0] >> 16, 0u);
  EXPECT_EQ(channel(px[31], 16), 124u);  // 248 halved
}

TEST_F(BuildTest, BlackAndWhiteIsTheWeightedGrey) {
  // Brightness 5 checks that dimming and grey work together, since the factor goes into each
  // weight.
  for (int brightness : {10, 5}) {
    SCOPED_TRACE(brightness);
    settings.DESKTOPBRIGHTNESS = brightness;
    settings.BLACKANDWHITE = 1;
    const std::vector<uint32_t> px = build();
    const double b = brightness * 0.1;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const uint32_t p = desktopPixel(x, y);
        // Each product is cut to a whole number before the sum. Pixel (1, 0) is 8, 5, 197 and
        // gives 1 + 2 + 63 = 66 at full brightness; cutting only the total of 67.13 would give 67.
        const uint32_t grey = uint32_t(channel(p, 16) * 0.23 * b) + uint32_t(channel(p, 8) * 0.45 * b) +
                              uint32_t(channel(p, 0) * 0.32 * b);
        ASSERT_EQ(px[size_t(y) * W + x], grey << 16 | grey << 8 | grey) << x << "," << y;
      }
    zuDraw::Release();
  }
}

TEST_F(BuildTest, ShadeSoftensTheFinishedPicture) {
  settings.SHADE = 1;
  const std::vector<uint32_t> px = build();
  std::vector<uint32_t> want = expected(desktopPixel);
  // The view points into want's own storage, so ShadePixels32 changes want in place. The pitch is
  // in bytes, four to a pixel.
  const platform::PixelBuffer view{want.data(), W, H, W * 4, platform::PixelFormat::X8R8G8B8};
  zuDraw::ShadePixels32(view, 0, 0, W, H, zuDraw::MakeScreenPixelFormat(platform::PixelFormat::X8R8G8B8));
  EXPECT_EQ(px, want);
  // Guards against a shade that does nothing, which would pass the comparison above.
  EXPECT_NE(px, expected(desktopPixel));
}

TEST_F(BuildTest, SixteenBitDisplayUsesTheSixteenBitShade) {
  settings.SHADE = 1;
  // The unshaded reference comes from the same 16-bit path, so the loss of colour depth is in both
  // pictures and only the shade can make them differ. The pixels are held in a vector and outlast
  // the Release.
  const std::vector<uint32_t> flat = [&] {
    settings.SHADE = 0;
    auto p = build(16);
    zuDraw::Release();
    settings.SHADE = 1;
    return p;
  }();
  const std::vector<uint32_t> shaded = build(16);
  EXPECT_NE(shaded, flat);
  EXPECT_EQ(shaded[0], flat[0]);  // the border stays
}

TEST_F(BuildTest, WallpaperBlend) {
  // No picture is named, so the wallpaper is the plain background colour, black here.
  writeDesktopIni("[Desktop]\nWallpaper=(なし)\n[colors]\nBackground=0 0 0\n");
  struct Case {
    int blend;
    uint32_t (*pixel)(int, int);
  };
  // The blend runs in tenths: 10 is the wallpaper alone, 5 an equal mix. In the mix each side is
  // shifted down before the addition, so their fractions are lost separately.
  const Case cases[] = {
      {10, [](int, int) { return 0u; }},  // the wallpaper picture replaces the desktop
      {5,
       [](int x, int y) {
         // Desktop and black wallpaper at 0.5 each.
         return perChannel(desktopPixel(x, y), [](uint32_t c) {
           const uint32_t F = uint32_t(zuDraw::FixedWeight(0.5f));
           return std::min<uint32_t>(255, (((2 * c + 1) * F) >> 16) + ((1 * F) >> 16));
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blend);
    settings.WALLPAPERBLEND = c.blend;
    EXPECT_EQ(build(), expected(c.pixel));
    // A wallpaper that could be made leaves the capture switched on, unlike one that fails to
    // load.
    EXPECT_EQ(settings.captureDesktop, 1);
    zuDraw::Release();
  }
}

TEST_F(BuildTest, ARepaintAfterAStretchedPictureCentresOnTheScreen) {
  // The live wallpaper's repaint after the desktop's picture changed: a stretched picture of
  // its own size first, then a small one centred, which must sit in the middle of the screen.
  writePicture("wide.png", 8, 4, [](int, int) { return 0x00FF00u; });
  writePicture("small.png", 2, 2, [](int, int) { return 0xFF0000u; });
  writeDesktopIni("[Desktop]\nWallpaper=" + dir.file("wide.png") +
                  "\nWallpaperStyle=1\n[colors]\nBackground=0 0 255\n");
  settings.WALLPAPERBLEND = 10;
  // The 8 x 4 picture is enlarged four times each way and covers the whole screen, so no blue
  // shows.
  EXPECT_EQ(build(), std::vector<uint32_t>(size_t(W) * H, 0x00FF00u));
  writeDesktopIni("[Desktop]\nWallpaper=" + dir.file("small.png") + "\n[colors]\nBackground=0 0 255\n");
  // Repaints on the display that build left open, with no Release between, so anything left over
  // from the stretched picture would show up here.
  paintDesktopWallpaper();
  const std::vector<uint32_t> px = pixelsOf(zuDraw::ObjectSurface(backgroundSurface));
  // 2 x 2 at (15, 7) of 32 x 16, the desktop colour around it.
  EXPECT_EQ(px[size_t(8) * W + 16], 0xFF0000u);
  // This point tells the two sizes apart: a 2 x 2 picture still enlarged four times would cover 12
  // to 19 by 4 to 11 and turn it red.
  EXPECT_EQ(px[size_t(4) * W + 13], 0x0000FFu);
  EXPECT_EQ(px[0], 0x0000FFu);
}

TEST_F(BuildTest, AWallpaperThatDoesNotLoadTurnsTheBackgroundOff) {
  // The named file is never written, so loading it must fail. The checks inside build still apply:
  // a background surface exists and the back buffer is the drawing target again.
  writeProgramIni("[Vyrel2]\nWALLPAPER=" + dir.file("none.bmp") + "\n");
  settings.WALLPAPERBLEND = 5;
  build();
  EXPECT_EQ(settings.captureDesktop, 0);
  EXPECT_EQ(usedEntries(), 1);
}

TEST_F(BuildTest, WithoutTheCaptureOnlyAnEmptyBackgroundIsMade) {
  settings.captureDesktop = 0;
  // The display is opened by hand because build insists on a successful capture.
  zuDraw::SetFullScreen(1);
  zuDraw::SetColorBits(32, 0, 0);
  ASSERT_EQ(zuDraw::Screen(W, H), 1);
  buildBackground();
  ASSERT_NE(backgroundSurface, 0);
  EXPECT_EQ(pixelsOf(zuDraw::ObjectSurface(backgroundSurface)), std::vector<uint32_t>(size_t(W) * H, 0u));
  EXPECT_EQ(usedEntries(), 1);
}

// The sample desktop through every filter setting at a small display size. With
// VYREL2_PICTURE_DIR set, the results are written there as PNG files to look at.
TEST_F(BuildTest, SampleDesktopAtEachSetting) {
  constexpr int SW = 480, SH = 270;
  platform::startHeadless(SW, SH);
  std::string error;
  ASSERT_TRUE(setupDesktopSource("", error)) << error;
  struct Setting {
    const char* name;
    int brightness, blackAndWhite, shade;
  };
  // The checks after the loop use these rows by index, so their order matters.
  const Setting settingsTable[] = {
      {"identity", 10, 0, 0}, {"halved", 5, 0, 0}, {"grey", 10, 1, 0}, {"shade", 10, 0, 1}};
  std::vector<std::vector<uint32_t>> results;
  for (const Setting& s : settingsTable) {
    settings.DESKTOPBRIGHTNESS = s.brightness;
    settings.BLACKANDWHITE = s.blackAndWhite;
    settings.SHADE = s.shade;
    zuDraw::SetFullScreen(1);
    zuDraw::SetColorBits(32, 0, 0);
    ASSERT_EQ(zuDraw::Screen(SW, SH), 1);
    ASSERT_EQ(captureDesktopScreen(), 1);
    EXPECT_EQ(desktopCapture.width, SW);
    buildBackground();
    // The pixels are copied out before Release ends this pass.
    results.push_back(pixelsOf(zuDraw::ObjectSurface(backgroundSurface)));
    if (const char* out = std::getenv("VYREL2_PICTURE_DIR")) {
      const platform::PixelBuffer view{results.back().data(), SW, SH, SW * 4,
                                       platform::PixelFormat::X8R8G8B8};
      EXPECT_TRUE(platform::gdi::writePng(std::string(out) + "/background-" + s.name + ".png", view));
    }
    zuDraw::Release();
  }
  const auto mean = [](const std::vector<uint32_t>& px, int shift) {
    double sum = 0;
    for (uint32_t p : px) sum += channel(p, shift);
    return sum / double(px.size());
  };
  const double identity = mean(results[0], 8);
  EXPECT_GT(identity, 20.0);  // a picture, not black
  // Halving drops fractions, at most half a level per pixel, so the mean may fall slightly below
  // the exact half.
  EXPECT_NEAR(mean(results[1], 8), identity / 2, 1.0);
  for (uint32_t p : results[2])
    ASSERT_TRUE(channel(p, 16) == channel(p, 8) && channel(p, 8) == channel(p, 0));
  EXPECT_NE(results[3], results[0]);
  // Softening evens out neighbouring pixels but should leave the overall brightness nearly the
  // same.
  EXPECT_NEAR(mean(results[3], 8), identity, 3.0);
}

}  // namespace
