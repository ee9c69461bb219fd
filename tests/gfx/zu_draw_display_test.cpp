/*
 * Opens displays through zuDraw::Screen and checks what the drawing calls leave in the back buffer
 * or in an object's surface. A typical test creates an object, paints it with a known picture,
 * draws it, then reads the frame with screen() or the object with pixelsOf() and compares pixels.
 * Size, depth and preview settings are made before Screen, which applies them when it opens the
 * display. The library's state is global, so loops that try several depths release display and
 * sound after each round, and tests that change StretchFlag put it back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "gfx/draw/pixel_layout.h"
#include "gfx/draw/zu_draw.h"
#include "platform/gpu/context.h"
#include "zu_draw_fixture.h"

namespace {

using platform::PixelFormat;
using zudrawtest::DisplayTest;

// Red grows with x and green with y, so a picture that is off by one pixel never matches. The
// constant blue keeps each pixel different from cleared black: pattern(0, 0) is 0x101040. The
// channels stay apart for x and y up to 14; at 15 they carry into the next one.
uint32_t pattern(int x, int y) { return uint32_t(0x100000 * (x + 1) + 0x1000 * (y + 1) + 0x40); }

TEST_F(DisplayTest, CreatesBackBufferInternalObjectsAndState) {
  ASSERT_EQ(zuDraw::Screen(64, 48), 1);
  ASSERT_NE(zuDraw::BackBuffer(), nullptr);
  EXPECT_EQ(zuDraw::BackBuffer()->format(), PixelFormat::X8R8G8B8);
  EXPECT_EQ(zuDraw::GetColorBits(), 32);
  EXPECT_EQ(zuDraw::FirstColorBits(), 32);
  EXPECT_EQ(zuDraw::StretchFlag(), 1);
  EXPECT_EQ(zuDraw::HardwareFlag(), 1);
  EXPECT_LE(std::strlen(zuDraw::AdapterDescription()), 127u);
  // A renderer name longer than 127 characters is expected to be cut, not refused.
  EXPECT_EQ(std::string(zuDraw::AdapterDescription()), platform::gpu::info().renderer.substr(0, 127));
  const char* names[4] = {"内部用１", "内部用２", "内部用３", "内部用４"};
  // Screen itself fills entries 0 to 3 with surfaces of the display's size. That is why the other
  // tests expect a created object to have a number of at least 4.
  for (int i = 0; i < 4; ++i) {
    const zuDraw::DrawObject& e = zuDraw::Object(i);
    ASSERT_NE(e.surface, nullptr);
    EXPECT_STREQ(e.name, names[i]);
    EXPECT_EQ(e.surface->memory(), platform::surface::Memory::SystemMemory);
    EXPECT_EQ(e.surface->colorKey(), 0u);
    EXPECT_EQ(e.width, 64);
    EXPECT_EQ(e.height, 48);
  }
  for (int i = 4; i < 24; ++i) EXPECT_EQ(zuDraw::Object(i).name[0], 0);
  EXPECT_EQ(zuDraw::screenPixelFormat.redMask, 0xFF0000u);
  EXPECT_EQ(zuDraw::screenPixelFormat.greenMax, 255u);
}

TEST_F(DisplayTest, WidthMinusOneTakesTheDefaultSize) {
  zuDraw::SetDefaultSize(40, 30);
  // With a width of -1 the height argument is ignored as well: the 0 passed here becomes 30.
  ASSERT_EQ(zuDraw::Screen(-1, 0), 1);
  EXPECT_EQ(zuDraw::Width(), 40);
  EXPECT_EQ(zuDraw::BackBuffer()->height(), 30);
}

TEST_F(DisplayTest, SixteenBitFullScreenDisplay) {
  zuDraw::SetFullScreen(1);
  // The two zeros mean that there is no second or third depth to fall back to.
  zuDraw::SetColorBits(16, 0, 0);
  ASSERT_EQ(zuDraw::Screen(32, 32), 1);
  EXPECT_EQ(zuDraw::BackBuffer()->format(), PixelFormat::R5G6B5);
  EXPECT_EQ(zuDraw::GetColorBits(), 16);
  EXPECT_EQ(zuDraw::Object(0).surface->format(), PixelFormat::R5G6B5);
  EXPECT_EQ(zuDraw::screenPixelFormat.greenMax, 63u);
  // Green starts at bit 5 and has six bits. Shifting by 6 also drops its lowest bit and leaves
  // five: (42 << 5) >> 6 is 21.
  EXPECT_EQ(zuDraw::screenPixelFormat.green5Shift, 6);
  // A 5-6-5 pixel splits into 5-bit channels, green halved.
  const zuDraw::PixelSplit& s = zuDraw::pixelSplitTable[(21u << 11) | (42u << 5) | 7u];
  EXPECT_EQ(s.red, 21);
  EXPECT_EQ(s.green, 21);
  EXPECT_EQ(s.blue, 7);
  // A loaded object gets the display's format and black as its key.
  int k = zuDraw::CreateObject(8, 8, 2);
  ASSERT_GE(k, 4);
  EXPECT_EQ(zuDraw::Object(k).surface->format(), PixelFormat::R5G6B5);
  EXPECT_EQ(zuDraw::Object(k).surface->colorKey(), 0u);
}

// inUse is what FirstColorBits reports afterwards, also when Screen failed: the last depth that
// was tried. For 8, 24, 0 the 8 is refused, 24 moves up and is refused too, and the 0 ends the
// search, so 24 remains.
struct DepthCase {
  int first, second, third;
  int result, inUse;
};

TEST_F(DisplayTest, FullScreenDepthFallsBackThroughTheChoices) {
  const DepthCase cases[] = {
      {24, 32, 0, 1, 32},  // 24 bits is not offered; the second choice is taken
      {24, 15, 16, 1, 16},
      {24, 0, 0, 0, 24},  // no further choice: fails without a message
      {8, 24, 0, 0, 24},
  };
  for (const DepthCase& c : cases) {
    zuDraw::SetFullScreen(1);
    // Set again in each round, because falling back replaces the first choice: after 24, 32, 0 it
    // reads 32.
    zuDraw::SetColorBits(c.first, c.second, c.third);
    testing::internal::CaptureStderr();
    EXPECT_EQ(zuDraw::Screen(16, 16), c.result) << c.first << "," << c.second << "," << c.third;
    // A refused depth is reported through the return value alone, so the error heading must not
    // appear.
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("エラー発生"), std::string::npos);
    EXPECT_EQ(zuDraw::FirstColorBits(), c.inUse);
    zuDraw::Release();
    // Screen opens the sound device too, so releasing only the display would carry sound over into
    // the next round.
    zuSystem::ReleaseSound();
  }
}

// At namespace scope, so that the hooks below can count without capturing anything.
int resetInputCalls = 0, initStreamCalls = 0, init3DCalls = 0;

TEST_F(DisplayTest, InputResetAndMovieInitRunWithoutSound) {
  resetInputCalls = initStreamCalls = init3DCalls = 0;
  zuDraw::Hooks hooks;
  // Returns 1 on its first call, so the 0 from Screen below cannot come from this hook.
  hooks.init3D = [] { return ++init3DCalls; };
  hooks.resetInput = [] { ++resetInputCalls; };
  hooks.initStream = [] { return ++initStreamCalls; };
  zuDraw::SetHooks(hooks);
  // SDL takes the audio driver's name from the environment, so an unknown name makes opening the
  // sound device fail.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_EQ(zuDraw::Screen(16, 16), 0);  // no sound device: the result says so
  // The environment belongs to the whole process, so later tests need a driver that works without
  // hardware.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // A result of 0 does not mean that there is no display: here it was created and the hooks ran.
  EXPECT_TRUE(zuDraw::DisplayExists());
  EXPECT_EQ(init3DCalls, 1);
  EXPECT_EQ(resetInputCalls, 1);
  EXPECT_EQ(initStreamCalls, 1);
  // The display works all the same.
  EXPECT_EQ(zuDraw::Clear(), platform::surface::Result::Ok);
}

// Right and bottom are exclusive: a source of 2, 3 to 6, 7 draws 4 x 4 pixels.
struct ClipCase {
  const char* what;
  int x, y;
  int left, top, right, bottom;        // source rectangle asked for
  int drawnX, drawnY, drawnW, drawnH;  // what lands in the back buffer (0 wide: nothing)
  // At (-3, -2) three columns and two rows fall outside. Screen pixel (0, 0) therefore shows
  // source pixel (3, 2), and 5 x 6 of the 8 x 8 pixels remain.
  int srcX, srcY;                      // the source pixel at the drawn rectangle's corner
};

// SetClip is not called, so the clip rectangle is the whole 32 x 24 screen.
TEST_F(DisplayTest, PutObjectClipsToTheClipRectangle) {
  ASSERT_EQ(zuDraw::Screen(32, 24), 1);
  const int k = zuDraw::CreateObject(8, 8, 2);
  ASSERT_GE(k, 4);
  paint(zuDraw::ObjectSurface(k), pattern);
  const ClipCase cases[] = {
      {"inside", 4, 5, 0, 0, 8, 8, 4, 5, 8, 8, 0, 0},
      {"part of the source", 1, 1, 2, 3, 6, 7, 1, 1, 4, 4, 2, 3},
      {"cut on the left and top", -3, -2, 0, 0, 8, 8, 0, 0, 5, 6, 3, 2},
      {"cut on the right and bottom", 28, 20, 0, 0, 8, 8, 28, 20, 4, 4, 0, 0},
      {"wholly right", 33, 0, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0},
      {"wholly below", 0, 30, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0},
      {"wholly left", -9, 0, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0},
  };
  for (const ClipCase& c : cases) {
    zuDraw::Clear();
    zuDraw::PutObject(c.x, c.y, k, c.left, c.top, c.right, c.bottom);
    const auto px = screen();
    // Visits the whole screen and not just the drawn part, so a stray pixel outside the clipped
    // rectangle fails as well.
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) {
        const bool inside =
            x >= c.drawnX && x < c.drawnX + c.drawnW && y >= c.drawnY && y < c.drawnY + c.drawnH;
        const uint32_t want = inside ? pattern(c.srcX + x - c.drawnX, c.srcY + y - c.drawnY) : 0;
        ASSERT_EQ(at(px, x, y), want) << c.what << " at " << x << "," << y;
      }
  }
}

TEST_F(DisplayTest, VideoAndSystemSourcesCopyAlike) {
  // Video surfaces of the display's format take the plain blit, system ones the copy shader.
  for (int bits : {16, 32}) {
    zuDraw::SetFullScreen(1);
    zuDraw::SetColorBits(bits, 0, 0);
    ASSERT_EQ(zuDraw::Screen(24, 20), 1);
    // The last argument chooses the memory: 2 gives a video surface and 1 a system one, as the
    // next two lines confirm.
    const int video = zuDraw::CreateObject(9, 7, 2), system = zuDraw::CreateObject(9, 7, 1);
    ASSERT_EQ(zuDraw::ObjectSurface(video)->memory(), platform::surface::Memory::VideoMemory);
    ASSERT_EQ(zuDraw::ObjectSurface(system)->memory(), platform::surface::Memory::SystemMemory);
    const auto colours = [](int x, int y) -> uint32_t {
      return uint32_t(x * 0x1C0000 + y * 0x2400 + (x ^ y) * 0x18);
    };
    paint(zuDraw::ObjectSurface(video), colours);
    paint(zuDraw::ObjectSurface(system), colours);
    // Wholly inside, cut at the left and top, and cut at the right and bottom: the 8 x 6 source at
    // (19, 16) would reach (27, 22) on a 24 x 20 screen.
    const int places[3][2] = {{3, 2}, {-4, -3}, {19, 16}};
    for (const auto& at : places) {
      zuDraw::Clear();
      zuDraw::PutObject(at[0], at[1], video, 1, 1, 9, 7);
      const auto a = screen();
      zuDraw::Clear();
      zuDraw::PutObject(at[0], at[1], system, 1, 1, 9, 7);
      const auto b = screen();
      // The two frames are compared with each other and not with the painted colours, which 16
      // bits cannot hold exactly.
      EXPECT_EQ(a, b) << bits << " bits at " << at[0] << "," << at[1];
    }
    zuDraw::Release();
    zuSystem::ReleaseSound();
  }
}

TEST_F(DisplayTest, SetClipBoundsPutObject) {
  ASSERT_EQ(zuDraw::Screen(32, 24), 1);
  const int k = zuDraw::CreateObject(8, 8, 2);
  paint(zuDraw::ObjectSurface(k), pattern);
  zuDraw::Clear();
  // Right and bottom are exclusive, so columns 10 to 13 and rows 10 to 12 stay visible.
  zuDraw::SetClip(10, 10, 14, 13);
  zuDraw::PutObject(8, 8, k, 0, 0, 8, 8);
  const auto px = screen();
  // The object sits at (8, 8), so screen pixel (10, 10) shows its pixel (2, 2). Clipping must
  // advance the source too, not just shift the picture into the rectangle.
  EXPECT_EQ(at(px, 10, 10), pattern(2, 2));
  EXPECT_EQ(at(px, 13, 12), pattern(5, 4));
  EXPECT_EQ(at(px, 9, 10), 0u);
  EXPECT_EQ(at(px, 14, 10), 0u);
  EXPECT_EQ(at(px, 10, 13), 0u);
}

TEST_F(DisplayTest, ClearsFillWithBlack) {
  ASSERT_EQ(zuDraw::Screen(16, 16), 1);
  const int k = zuDraw::CreateObject(6, 6, 1);
  paint(zuDraw::ObjectSurface(k), pattern);
  zuDraw::PutObject(0, 0, k, 0, 0, 6, 6);
  // Clears columns 1 and 2 and rows 1 to 3, since the right and bottom edges are exclusive. The
  // checks sit on both sides of those edges.
  EXPECT_EQ(zuDraw::ClearRect(1, 1, 3, 4), platform::surface::Result::Ok);
  auto px = screen();
  EXPECT_EQ(at(px, 0, 0), pattern(0, 0));
  EXPECT_EQ(at(px, 1, 1), 0u);
  EXPECT_EQ(at(px, 2, 3), 0u);
  EXPECT_EQ(at(px, 3, 3), pattern(3, 3));
  EXPECT_EQ(at(px, 2, 4), pattern(2, 4));
  EXPECT_EQ(zuDraw::Clear(), platform::surface::Result::Ok);
  for (uint32_t p : screen()) ASSERT_EQ(p, 0u);
  EXPECT_EQ(zuDraw::ClearObject(k), platform::surface::Result::Ok);
  for (uint32_t p : pixelsOf(zuDraw::ObjectSurface(k))) ASSERT_EQ(p, 0u);
  EXPECT_NE(zuDraw::ClearObject(20), platform::surface::Result::Ok);  // an entry without a surface
}

TEST_F(DisplayTest, StretchObjectGdiPathHalftone) {
  ASSERT_EQ(zuDraw::Screen(16, 16), 1);
  const int k = zuDraw::CreateObject(4, 4, 2);
  // 2 x 2 blocks of one colour each; a block of alternating greys in the last one.
  paint(zuDraw::ObjectSurface(k), [](int x, int y) -> uint32_t {
    if (x < 2 && y < 2) return 0xFF0000;
    if (x >= 2 && y < 2) return 0x00FF00;
    if (x < 2) return 0x0000FF;
    return (x + y) % 2 ? 0xC8C8C8 : 0x646464;
  });
  // StretchFlag returns a reference to the library's own flag; 0 selects the GDI path and 1 the
  // blit. It is restored before the first check, so a failing one cannot leave it changed.
  int& stretch = zuDraw::StretchFlag();
  const int saved = stretch;
  stretch = 0;
  zuDraw::Clear();
  zuDraw::StretchObject(3, 2, k, 0, 0, 4, 4, 2, 2);  // shrink: each block averaged
  zuDraw::StretchObject(8, 8, k, 0, 0, 4, 4, 4, 4);  // 1:1: copied exactly
  stretch = saved;
  const auto px = screen();
  EXPECT_EQ(at(px, 3, 2), 0xFF0000u);
  EXPECT_EQ(at(px, 4, 2), 0x00FF00u);
  EXPECT_EQ(at(px, 3, 3), 0x0000FFu);
  // The mean of two greys of 200 and two of 100 is 150, or 0x96. Picking a single source pixel
  // would give one of the two greys instead.
  EXPECT_EQ(at(px, 4, 3), 0x969696u);
  EXPECT_EQ(at(px, 5, 2), 0u);
  // Screen pixel (11, 11) is source pixel (3, 3), whose even sum gives the darker grey; its left
  // neighbour has an odd sum and the lighter one.
  EXPECT_EQ(at(px, 11, 11), 0x646464u);
  EXPECT_EQ(at(px, 10, 11), 0xC8C8C8u);
  EXPECT_EQ(at(px, 8, 8), 0xFF0000u);
}

// Screen leaves the stretch flag at 1, so this takes the blit path.
TEST_F(DisplayTest, StretchObjectBltPathScales) {
  ASSERT_EQ(zuDraw::Screen(16, 16), 1);
  const int k = zuDraw::CreateObject(2, 2, 2);
  paint(zuDraw::ObjectSurface(k), pattern);
  zuDraw::Clear();
  zuDraw::StretchObject(4, 4, k, 0, 0, 2, 2, 4, 4);
  const auto px = screen();
  EXPECT_EQ(at(px, 4, 4), pattern(0, 0));
  EXPECT_EQ(at(px, 5, 5), pattern(0, 0));
  // Each source pixel becomes a 2 x 2 block with no blending: (6 - 4) / 2 is 1 and (5 - 4) / 2 is
  // 0.
  EXPECT_EQ(at(px, 6, 5), pattern(1, 0));
  EXPECT_EQ(at(px, 7, 7), pattern(1, 1));
  EXPECT_EQ(at(px, 8, 8), 0u);
}

TEST_F(DisplayTest, GrabScreenBothPaths) {
  ASSERT_EQ(zuDraw::Screen(16, 16), 1);
  const int src = zuDraw::CreateObject(16, 16, 1);
  paint(zuDraw::ObjectSurface(src), pattern);
  zuDraw::PutObject(0, 0, src, 0, 0, 16, 16);
  for (int flag : {1, 0}) {
    const int k = zuDraw::CreateObject(8, 8, 1);
    // The object must start out black, because the check of px[0] below shows that nothing was
    // written outside the target.
    zuDraw::ClearObject(k);
    int& stretch = zuDraw::StretchFlag();
    const int saved = stretch;
    stretch = flag;
    zuDraw::GrabScreen(2, 1, k, 4, 4, 8, 8, 4, 4);  // 1:1 so both paths agree exactly
    stretch = saved;
    const auto px = pixelsOf(zuDraw::ObjectSurface(k));
    // The grab puts screen pixel (4, 4) at (2, 1) in the object. Rows are 8 pixels long, so that
    // is index 1 * 8 + 2; the last pixel, (7, 7), lands at (5, 4).
    EXPECT_EQ(px[1 * 8 + 2], pattern(4, 4)) << "stretch flag " << flag;
    EXPECT_EQ(px[4 * 8 + 5], pattern(7, 7)) << "stretch flag " << flag;
    EXPECT_EQ(px[0], 0u) << "stretch flag " << flag;
    zuDraw::ReleaseObject(k);
  }
}

TEST_F(DisplayTest, LineDrawsWithAPenOnTheBackBuffer) {
  ASSERT_EQ(zuDraw::Screen(16, 16), 1);
  zuDraw::Clear();
  zuDraw::Line(2, 5, 10, 5, platform::gdi::rgb(255, 0, 0), 1);
  const auto px = screen();
  EXPECT_EQ(at(px, 2, 5), 0xFF0000u);
  EXPECT_EQ(at(px, 9, 5), 0xFF0000u);
  EXPECT_EQ(at(px, 10, 5), 0u);  // the end point is not drawn
  EXPECT_EQ(at(px, 5, 4), 0u);
}

// Line touches only the pixels near the line, yet must draw exactly what a pen over the
// whole frame draws, keep what was there around it, and clip at the edges.
TEST_F(DisplayTest, LineMatchesAPenOverTheWholeFrame) {
  constexpr int kW = 24, kH = 16;
  ASSERT_EQ(zuDraw::Screen(kW, kH), 1);
  // The reference picture below is drawn in X8R8G8B8, so an exact match needs a 32-bit display.
  zuDraw::SetColorBits(32, 0, 0);
  ASSERT_EQ(zuDraw::Screen(kW, kH), 1);
  // On a 24 x 16 frame red reaches 230 and green 225, so neither overflows its byte and each
  // position has its own colour.
  const auto background = [](int x, int y) -> uint32_t {
    return uint32_t(x * 10) << 16 | uint32_t(y * 15) << 8 | 0x40;
  };
  const int k = zuDraw::CreateObject(kW, kH, 1);
  paint(zuDraw::ObjectSurface(k), background);
  struct Case {
    int x1, y1, x2, y2, pen;
  } cases[] = {
      {2, 5, 10, 5, 1},     // along a row
      {3, 1, 17, 13, 1},    // diagonal
      {-6, 3, 6, 9, 1},     // from outside on the left
      {20, 2, 30, 14, 3},   // wide pen over the right edge
      {5, -4, 5, 4, 5},     // wide pen from above the top
      {40, 40, 50, 60, 1},  // wholly outside
      {12, 8, 12, 8, 1},    // no length
      {0, 15, 23, 15, 2},   // along the bottom row
  };
  for (const Case& c : cases) {
    // Repaints the whole frame, or the line of the previous case would still be there.
    zuDraw::PutObject(0, 0, k, 0, 0, kW, kH);
    zuDraw::Line(c.x1, c.y1, c.x2, c.y2, platform::gdi::rgb(255, 255, 255), c.pen);
    std::vector<uint32_t> want(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) want[size_t(y) * kW + x] = background(x, y);
    // Wraps the vector's memory without copying it, so the context draws straight into want, which
    // must outlive it.
    platform::PixelBuffer pb{want.data(), kW, kH, kW * 4, platform::PixelFormat::X8R8G8B8};
    auto dc = platform::gdi::createDC(pb);
    dc->selectObject(platform::gdi::Pen{platform::gdi::PS_SOLID, c.pen, platform::gdi::rgb(255, 255, 255)});
    dc->moveTo(c.x1, c.y1);
    dc->lineTo(c.x2, c.y2);
    // The context is finished before the pixels are touched.
    dc.reset();
    // Drops the unused top byte, because screen() reports only the 24 colour bits.
    for (uint32_t& p : want) p &= 0xFFFFFF;
    EXPECT_EQ(screen(), want) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2 << " pen " << c.pen;
  }
  zuDraw::ReleaseObject(k);
}

TEST_F(DisplayTest, ScreenDcDrawsIntoTheBackBufferUntilReleased) {
  ASSERT_EQ(zuDraw::Screen(16, 16), 1);
  zuDraw::Clear();
  platform::gdi::DC* dc = zuDraw::GetScreenDC();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(zuDraw::GetScreenDC(), dc);  // one context, kept
  dc->setPixelV(3, 4, platform::gdi::rgb(0, 0, 255));
  zuDraw::ReleaseScreenDC();
  // The back buffer must be unlocked again by now, since screen() reads it next.
  EXPECT_FALSE(zuDraw::BackBuffer()->isLocked());
  EXPECT_EQ(at(screen(), 3, 4), 0x0000FFu);
}

TEST_F(DisplayTest, PreviewScalesThroughTheBuffer) {
  zuDraw::SetPreview(1, 8, 6);
  // The origin must not shift the picture: the scaled frame is still expected at (0, 0) of the
  // back buffer.
  zuDraw::SetWindowOrigin(100, 50);
  ASSERT_EQ(zuDraw::Screen(16, 12), 1);
  const int k = zuDraw::CreateObject(16, 12, 1);
  paint(zuDraw::ObjectSurface(k),
        [](int x, int y) -> uint32_t { return x < 8 && y < 6 ? 0x00FF00 : 0xFF0000; });
  zuDraw::PutObject(0, 0, k, 0, 0, 16, 12);
  // Present does the scaling, so the back buffer is read after it. Before this call it holds the
  // full-size frame.
  zuDraw::Present();
  const auto px = screen();
  // The whole frame, halved, now sits in the top-left 8 x 6.
  EXPECT_EQ(at(px, 0, 0), 0x00FF00u);
  // The green quarter of 8 x 6 shrinks to 4 x 3, so (3, 2) is its last pixel and (4, 3) the first
  // one of the red quarter.
  EXPECT_EQ(at(px, 3, 2), 0x00FF00u);
  EXPECT_EQ(at(px, 4, 3), 0xFF0000u);
  EXPECT_EQ(at(px, 7, 5), 0xFF0000u);
}

TEST_F(DisplayTest, OperationsWithoutADisplayDoNothing) {
  EXPECT_FALSE(zuDraw::DisplayExists());
  EXPECT_NE(zuDraw::Clear(), platform::surface::Result::Ok);
  // The calls without a result only have to return without touching a surface that does not exist.
  zuDraw::PutObject(0, 0, 4, 0, 0, 4, 4);
  zuDraw::Present();
  zuDraw::Restore();
  zuDraw::Line(0, 0, 4, 4, 0, 1);
  EXPECT_EQ(zuDraw::GetScreenDC(), nullptr);
  // CreateObject, unlike the calls above, reports the failure, so its message is captured and
  // checked along with the 0 it returns.
  testing::internal::CaptureStderr();
  EXPECT_EQ(zuDraw::CreateObject(4, 4, 2), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("zuDraw::CreateObject : スプライトを作成できません"),
            std::string::npos);
}

}  // namespace
