// zuDraw's background filters on real surfaces of a headless display: the table entries
// are locked, the clip rectangle cuts the frame, the drawing target is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/draw/filter_kernels.h"
#include "gfx/draw/zu_draw.h"
#include "gfx/zu_draw_fixture.h"

namespace {

using platform::surface::Surface;

// A test calls open first; until then source and target are 0, the value open treats as a failed
// creation. The filters read the entry passed to them and write to whatever SetDrawingTarget
// chose, which open makes target.
class FiltersTest : public zudrawtest::DisplayTest {
 protected:
  void TearDown() override {
    // Index -1 selects the back buffer again, so the entry chosen by open does not stay the
    // drawing target after the test.
    zuDraw::SetDrawingTarget(-1);
    DisplayTest::TearDown();
  }
  // A display of the given depth and two 16 x 16 system-memory entries.
  void open(int bits) {
    // Mode and depth are set before Screen. The depth check after it keeps a case from testing its
    // numbers against another pixel layout.
    zuDraw::SetFullScreen(1);
    zuDraw::SetColorBits(bits, 0, 0);
    ASSERT_EQ(zuDraw::Screen(16, 16), 1);
    ASSERT_EQ(zuDraw::GetColorBits(), bits);
    source = zuDraw::CreateObject(16, 16, 1);
    target = zuDraw::CreateObject(16, 16, 1);
    ASSERT_NE(source, 0);
    ASSERT_NE(target, 0);
    zuDraw::SetDrawingTarget(target);
  }
  // Native pixel values through a lock: f(x, y).
  template <class F>
  static void fill(int index, F f) {
    Surface* s = zuDraw::ObjectSurface(index);
    platform::PixelBuffer pb;
    ASSERT_EQ(s->lock(nullptr, 0, &pb), platform::surface::Result::Ok);
    for (int y = 0; y < pb.height; ++y)
      for (int x = 0; x < pb.width; ++x) {
        // The pitch counts bytes and may exceed width times pixel size, so the row is located in
        // bytes before the cast.
        auto* row = static_cast<uint8_t*>(pb.bits) + y * pb.pitch;
        if (platform::bytesPerPixel(pb.format) == 4)
          reinterpret_cast<uint32_t*>(row)[x] = uint32_t(f(x, y));
        else
          reinterpret_cast<uint16_t*>(row)[x] = uint16_t(f(x, y));
      }
    ASSERT_EQ(s->unlock(), platform::surface::Result::Ok);
  }
  static uint32_t native(int index, int x, int y) {
    Surface* s = zuDraw::ObjectSurface(index);
    platform::PixelBuffer pb;
    EXPECT_EQ(s->lock(nullptr, platform::surface::LockReadOnly, &pb), platform::surface::Result::Ok);
    const auto* row = static_cast<const uint8_t*>(pb.bits) + y * pb.pitch;
    // The top byte of a 32-bit pixel holds no colour and is masked off, so comparisons do not
    // depend on it.
    const uint32_t v = platform::bytesPerPixel(pb.format) == 4
                           ? reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF
                           : reinterpret_cast<const uint16_t*>(row)[x];
    s->unlock();
    return v;
  }
  int source = 0, target = 0;
};

uint32_t grey32(uint32_t v) { return v | v << 8 | v << 16; }
// Nothing is masked: r and b must stay within 31 and g within 63, or their bits run into the next
// channel.
uint32_t pack565(uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; }

TEST_F(FiltersTest, BlendMixesTheSourceIntoTheTarget) {
  struct Case {
    int bits;
    uint32_t desktop, wallpaper, expected;
  };
  // At factor 0.5 each channel is averaged on its own scale: (200 + 100) / 2 = 150, and six-bit
  // green (40 + 20) / 2 = 30.
  const Case cases[] = {
      {32, grey32(200), grey32(100), grey32(150)},
      {16, pack565(20, 40, 20), pack565(10, 20, 10), pack565(15, 30, 15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    open(c.bits);
    fill(source, [&](int, int) { return c.desktop; });
    fill(target, [&](int, int) { return c.wallpaper; });
    EXPECT_EQ(zuDraw::Blend(0, 0, 0.5f, source, 0, 0, 16, 16), 1);
    EXPECT_EQ(native(target, 0, 0), c.expected);
    EXPECT_EQ(native(target, 15, 15), c.expected);
    // The next case opens a display of another depth, so this one is released first.
    zuDraw::Release();
  }
}

TEST_F(FiltersTest, BrightnessHalvesAndSkipsBlackSourcePixels) {
  open(32);
  // Column 1 scales from 1 to 0.5, truncated to 0, and is still written; the skip depends on the
  // source pixel, not on the result. Column 2 gives 127.5, cut to 127.
  fill(source, [](int x, int) { return x == 0 ? 0u : x == 1 ? grey32(1) : grey32(255); });
  fill(target, [](int, int) { return 0x123456u; });
  EXPECT_EQ(zuDraw::Brightness(0, 0, 0.5f, source, 0, 0, 16, 16), 1);
  EXPECT_EQ(native(target, 0, 3), 0x123456u);  // skipped: the target stays
  EXPECT_EQ(native(target, 1, 3), 0u);
  EXPECT_EQ(native(target, 2, 3), grey32(127));
}

TEST_F(FiltersTest, MonochromeWithTheBackgroundWeights) {
  struct Case {
    int bits;
    uint32_t white, expected;
  };
  // The 16-bit result is 13 in five-bit steps for all channels; shifting by 6 stores it in six-bit
  // green as 26.
  const Case cases[] = {{32, grey32(255), grey32(126)}, {16, 0xFFFF, 13u << 11 | 13u << 6 | 13u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    open(c.bits);
    // Monochrome takes no factor itself; its weights come from the shared filterTables, which must
    // be filled before the call.
    zuDraw::FillMonochromeWeights(zuDraw::filterTables, 0.5);
    fill(source, [&](int, int) { return c.white; });
    EXPECT_EQ(zuDraw::Monochrome(0, 0, source, 0, 0, 16, 16), 1);
    EXPECT_EQ(native(target, 7, 7), c.expected);
    zuDraw::Release();
  }
}

TEST_F(FiltersTest, ShadeSoftensTheDrawingTargetInItsOwnLayout) {
  open(32);
  fill(target, [](int x, int) { return x == 0 ? grey32(255) : 0u; });
  EXPECT_EQ(zuDraw::Shade16(0, 0, 16, 16), 0);  // a 32-bit target is not touched by the 16-bit form
  EXPECT_EQ(native(target, 1, 1), 0u);
  EXPECT_EQ(zuDraw::Shade(0, 0, 16, 16), 1);
  // Indexed by y. The numbers fit a quarter of left plus above, rounded down, with the pixel above
  // already rewritten: 255 / 4 = 63, (255 + 63) / 4 = 79, (255 + 79) / 4 = 83. Reading from an
  // unchanged copy would give 63 in all four rows.
  const uint32_t column[] = {0, 63, 79, 83, 84};
  for (int y = 1; y < 5; ++y) EXPECT_EQ(native(target, 1, y), grey32(column[y])) << y;
  EXPECT_EQ(native(target, 2, 1), grey32(15));
  EXPECT_EQ(native(target, 1, 0), 0u);  // the border stays
}

// Source pixel (x, y) names itself, so a moved source rectangle shows.
uint32_t marker(int x, int y) { return uint32_t(x * 10 + 5) << 16 | uint32_t(y * 10 + 5) << 8 | 7; }

TEST_F(FiltersTest, ClippingCutsTheFrameAndMovesTheSource) {
  open(32);
  fill(source, marker);
  struct Case {
    int dx, dy, left, top, right, bottom;
    int firstX, firstY;    // first target pixel written
    int sourceX, sourceY;  // the source pixel it comes from
    int lastX, lastY;      // last target pixel written
  };
  // Right and bottom are exclusive. In the first case, raising the left edge from 2 to 4 and the
  // top from 3 to 4 moves the source start to (2, 1); the frame ends before 2 + 8 = 10 and 3 + 8 =
  // 11.
  const Case cases[] = {
      {2, 3, 0, 0, 8, 8, 4, 4, 2, 1, 9, 10},       // left of and above the clip rectangle
      {10, 12, 0, 0, 8, 8, 10, 12, 0, 0, 13, 13},  // cut on the right and bottom
      {5, 6, 3, 2, 7, 6, 5, 6, 3, 2, 8, 9},        // inside, a moved source rectangle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx * 100 + c.dy);
    fill(target, [](int, int) { return 0x010101u; });
    zuDraw::SetClip(4, 4, 14, 14);
    // Factor 1.0 makes this a plain copy, and no marker is black because its blue is 7, so no
    // pixel is skipped.
    EXPECT_EQ(zuDraw::Brightness(c.dx, c.dy, 1.0f, source, c.left, c.top, c.right, c.bottom), 1);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const bool inside = x >= c.firstX && x <= c.lastX && y >= c.firstY && y <= c.lastY;
        const uint32_t want = inside ? marker(c.sourceX + x - c.firstX, c.sourceY + y - c.firstY) : 0x010101u;
        ASSERT_EQ(native(target, x, y), want) << x << "," << y;
      }
  }
}

TEST_F(FiltersTest, WhollyOutsideReturnsOneWithoutLocking) {
  open(32);
  zuDraw::SetClip(0, 0, 16, 16);
  platform::PixelBuffer pb;
  Surface* t = zuDraw::ObjectSurface(target);
  ASSERT_EQ(t->lock(nullptr, 0, &pb), platform::surface::Result::Ok);  // any lock would now fail
  // These frames lie right of, above left of and below the clip rectangle. Returning 1 while the
  // target is locked shows that an empty frame counts as success before any lock is tried.
  EXPECT_EQ(zuDraw::Blend(20, 0, 0.5f, source, 0, 0, 8, 8), 1);
  EXPECT_EQ(zuDraw::Brightness(-20, -20, 0.5f, source, 0, 0, 8, 8), 1);
  EXPECT_EQ(zuDraw::Monochrome(0, 30, source, 0, 0, 8, 8), 1);
  EXPECT_EQ(zuDraw::Blend(0, 0, 0.5f, source, 0, 0, 8, 8), 0);  // inside: the locked target fails
  EXPECT_EQ(zuDraw::Shade(0, 0, 16, 16), 0);
  t->unlock();
}

TEST_F(FiltersTest, MissingSurfacesFail) {
  open(32);
  EXPECT_EQ(zuDraw::Brightness(0, 0, 0.5f, 23, 0, 0, 8, 8), 0);  // an empty entry
  EXPECT_EQ(zuDraw::Blend(0, 0, 0.5f, target, 0, 0, 8, 8), 0);   // the target itself as source
  // Releasing the current drawing target leaves none at all, not the back buffer; filters return 0
  // until SetDrawingTarget picks another.
  zuDraw::ReleaseObject(target);
  EXPECT_EQ(zuDraw::DrawingTarget(), nullptr);
  EXPECT_EQ(zuDraw::Brightness(0, 0, 0.5f, source, 0, 0, 8, 8), 0);
  EXPECT_EQ(zuDraw::Shade(0, 0, 16, 16), 0);
  zuDraw::SetDrawingTarget(-1);
  EXPECT_EQ(zuDraw::DrawingTarget(), zuDraw::BackBuffer());
}

TEST_F(FiltersTest, CopyToObjectTakesARectangleOfTheDrawingTarget) {
  open(32);
  fill(target, marker);
  fill(source, [](int, int) { return 0u; });
  // Columns 2 to 5 and rows 3 to 7 land at the origin of source. Pixels just past that 4 x 5 area
  // keep their zero.
  zuDraw::CopyToObject(source, 2, 3, 6, 8);
  EXPECT_EQ(native(source, 0, 0), marker(2, 3));
  EXPECT_EQ(native(source, 3, 4), marker(5, 7));
  EXPECT_EQ(native(source, 4, 0), 0u);
  EXPECT_EQ(native(source, 0, 5), 0u);
}

}  // namespace
