/*
 * Exercises the software GDI layer from single pixels up to scaled blits, lines and fills,
 * checking exact pixel values. Most tests follow one path: fill a bitmap, select it into a memory
 * context, draw through that context, then read the bitmap back directly. Two colour layouts meet
 * here: contexts take COLORREF values with red in the low byte, while bitmaps store 0x00RRGGBB, so
 * rgb() and colorFromXrgb() appear wherever the two are compared. Source and destination pixels
 * usually differ in value, which lets a failure show where a wrong pixel came from. The screen
 * grabber is shared global state, so its test clears it before and after use.
 */
#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "xvfb.h"

namespace {

using platform::PixelBuffer;
using platform::PixelFormat;
using namespace platform::gdi;

// ---- pixel formats ----

struct FormatCase {
  std::string name;
  PixelFormat format;
  // The colour handed to setPixel, which may be finer than the format can hold.
  COLORREF written;
  // The bits expected in memory. For 5-6-5, rgb(255, 128, 7) gives 31 << 11 | 32 << 5 | 0 =
  // 0xFC00.
  uint32_t native;
  // The stored bits widened to 8 bits per channel by repeating the high bits: a 6-bit green of 32
  // becomes 32 << 2 | 32 >> 4 = 130, not the 128 that was written.
  COLORREF readBack;
};

class GdiFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(GdiFormat, SetPixelStoresTheNativeValueAndGetPixelExpandsIt) {
  const FormatCase& c = GetParam();
  // Four bytes per pixel is enough for the widest format in the table. The narrower ones use the
  // same 12-byte pitch and leave the rest of each row as padding.
  std::vector<uint8_t> mem(3 * 2 * 4, 0xAB);
  PixelBuffer buf{mem.data(), 3, 2, 12, c.format};
  auto dc = createDC(buf);
  ASSERT_NE(dc, nullptr);
  // setPixel returns the colour as stored, not as requested, so it has to agree with the getPixel
  // that follows.
  EXPECT_EQ(dc->setPixel(1, 1, c.written), c.readBack);
  EXPECT_EQ(dc->getPixel(1, 1), c.readBack);
  uint32_t native = 0;
  // Pixel (1, 1) starts one pitch plus one pixel into the memory. Copying just the pixel's own
  // bytes into a zeroed integer gives the native value on a little-endian machine, and also works
  // for 3-byte pixels.
  std::memcpy(&native, mem.data() + 12 + bytesPerPixel(c.format), size_t(bytesPerPixel(c.format)));
  EXPECT_EQ(native, c.native);
  // Writing back what was read keeps the native value (the colour-key match relies on it).
  EXPECT_TRUE(dc->setPixelV(1, 1, dc->getPixel(1, 1)));
  std::memcpy(&native, mem.data() + 12 + bytesPerPixel(c.format), size_t(bytesPerPixel(c.format)));
  EXPECT_EQ(native, c.native);
  EXPECT_EQ(mem[0], 0xAB);  // neighbours untouched
  // Coordinates outside the buffer are reported through the return value: x = 3 is one past the
  // last column, and negative values are refused as well.
  EXPECT_EQ(dc->getPixel(3, 0), CLR_INVALID);
  EXPECT_EQ(dc->getPixel(0, -1), CLR_INVALID);
  EXPECT_FALSE(dc->setPixelV(-1, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Table, GdiFormat,
    ::testing::Values(
        FormatCase{"r5g6b5", PixelFormat::R5G6B5, rgb(255, 128, 7), 0xFC00, rgb(255, 130, 0)},
        FormatCase{"x1r5g5b5", PixelFormat::X1R5G5B5, rgb(255, 128, 7), 0x7E00, rgb(255, 132, 0)},
        FormatCase{"a4r4g4b4", PixelFormat::A4R4G4B4, rgb(255, 128, 7), 0x0F80, rgb(255, 136, 0)},
        FormatCase{"r8g8b8", PixelFormat::R8G8B8, rgb(1, 2, 3), 0x010203, rgb(1, 2, 3)},
        FormatCase{"x8r8g8b8", PixelFormat::X8R8G8B8, rgb(255, 128, 7), 0x00FF8007, rgb(255, 128, 7)},
        FormatCase{"a8r8g8b8", PixelFormat::A8R8G8B8, rgb(9, 8, 7), 0x00090807, rgb(9, 8, 7)}),
    [](const auto& info) { return info.param.name; });

TEST(GdiFormat, EverySixteenBitValueSurvivesReadAndWrite) {
  for (PixelFormat f : {PixelFormat::R5G6B5, PixelFormat::X1R5G5B5}) {
    // X1R5G5B5 stops at 0x8000 because its top bit carries no colour. A value with that bit set
    // could not come back from a COLORREF.
    uint32_t limit = f == PixelFormat::R5G6B5 ? 0x10000 : 0x8000;
    for (uint32_t v = 0; v < limit; ++v) ASSERT_EQ(nativeFromColor(f, colorFromNative(f, v)), v);
  }
  EXPECT_EQ(colorFromNative(PixelFormat::R5G6B5, 0xFFFF), rgb(255, 255, 255));
  EXPECT_EQ(nativeFromColor(PixelFormat::R5G6B5, rgb(0, 0, 0)), 0u);
  // A context needs real memory and a format with individually addressable pixels; null pixels and
  // block-compressed DXT1 both yield no context.
  EXPECT_EQ(createDC(PixelBuffer{nullptr, 1, 1, 4, PixelFormat::X8R8G8B8}), nullptr);
  uint32_t px = 0;
  EXPECT_EQ(createDC(PixelBuffer{&px, 1, 1, 4, PixelFormat::DXT1}), nullptr);
}

// ---- contexts and selection ----

TEST(GdiDC, SelectionFollowsTheWindowsRules) {
  auto dc = createCompatibleDC();
  auto other = createCompatibleDC(dc.get());
  auto bm = createCompatibleBitmap(dc.get(), 4, 3);
  ASSERT_NE(bm, nullptr);
  EXPECT_EQ(dc->width(), 1);  // the stock bitmap
  // selectObject returns the bitmap that was selected before. Keep that pointer: selecting it
  // again, as done below, is how a bitmap is released from a living context.
  Bitmap* stock = dc->selectObject(bm.get());
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(dc->width(), 4);
  EXPECT_EQ(dc->height(), 3);
  EXPECT_EQ(bm->selectedInto(), dc.get());
  // A bitmap can be selected into one context at a time. The refused call returns null, and the
  // same call succeeds further down once dc has let go of the bitmap.
  EXPECT_EQ(other->selectObject(bm.get()), nullptr);  // already selected elsewhere
  EXPECT_EQ(dc->selectObject(stock), bm.get());
  EXPECT_EQ(bm->selectedInto(), nullptr);
  EXPECT_NE(other->selectObject(bm.get()), nullptr);
  other.reset();  // deleting the context frees the bitmap
  EXPECT_EQ(bm->selectedInto(), nullptr);
  ASSERT_NE(dc->selectObject(bm.get()), nullptr);
  bm.reset();  // deleting the bitmap leaves the context drawing into the stock bitmap
  EXPECT_EQ(dc->width(), 1);
  // A zero dimension yields null instead of an empty bitmap.
  EXPECT_EQ(createCompatibleBitmap(dc.get(), 0, 5), nullptr);
}

TEST(GdiDC, StateSettersReturnThePreviousValue) {
  auto dc = createCompatibleDC();
  // The first call to each setter also pins the default of a new context: BLACKONWHITE stretching,
  // black text, white opaque background and a black pen.
  EXPECT_EQ(dc->setStretchBltMode(HALFTONE), BLACKONWHITE);
  // An unknown mode returns 0 and must leave the current mode alone, which the next line confirms.
  EXPECT_EQ(dc->setStretchBltMode(99), 0);
  EXPECT_EQ(dc->getStretchBltMode(), HALFTONE);
  EXPECT_EQ(dc->setTextColor(rgb(1, 2, 3)), 0u);
  EXPECT_EQ(dc->getTextColor(), rgb(1, 2, 3));
  EXPECT_EQ(dc->setBkColor(0), rgb(255, 255, 255));
  EXPECT_EQ(dc->setBkMode(TRANSPARENT), OPAQUE);
  Pen blue{PS_SOLID, 1, rgb(0, 0, 255)};
  Pen old = dc->selectObject(blue);
  EXPECT_EQ(old.color, 0u);
  EXPECT_EQ(dc->pen().color, blue.color);
}

TEST(GdiDC, ScreenContextIsASnapshotFromTheGrabber) {
  // The grabber outlives a single test, so start from a known state; with none installed there is
  // no screen context.
  setScreenGrabber(nullptr);
  EXPECT_EQ(getDC(), nullptr);
  setScreenGrabber([](Bitmap& out) {
    out = Bitmap(3, 2);
    out.setPixel(2, 1, 0x123456);
    return true;
  });
  auto screen = getDC();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->width(), 3);
  EXPECT_EQ(screen->getPixel(2, 1), colorFromXrgb(0x123456));
  Bitmap bm(3, 2);
  EXPECT_EQ(screen->selectObject(&bm), nullptr);  // not a memory context
  auto mem = createCompatibleDC(screen.get());
  mem->selectObject(&bm);
  // Reading from the screen context still works even though nothing can be selected into it, so a
  // memory context is the way to get its pixels into a bitmap.
  EXPECT_TRUE(bitBlt(*mem, 0, 0, 3, 2, screen.get(), 0, 0, SRCCOPY));
  EXPECT_EQ(bm.pixel(2, 1), 0x123456u);
  // A grabber that reports failure must produce no context, not one with empty or stale pixels.
  setScreenGrabber([](Bitmap&) { return false; });
  EXPECT_EQ(getDC(), nullptr);
  setScreenGrabber(nullptr);
}

TEST(GdiDC, X11GrabReadsTheRootWindow) {
  for (auto [w, h, depth] : {std::tuple{64, 48, 24}, std::tuple{40, 30, 16}}) {
    Xvfb server(w, h, depth);
    ASSERT_TRUE(server.ok()) << depth;
    // xsetroot is given no display argument, so it paints whichever server DISPLAY names. White is
    // useful at both depths because full 5- and 6-bit channels expand to exactly 255.
    ASSERT_EQ(std::system("xsetroot -solid white"), 0);
    Bitmap shot;
    ASSERT_TRUE(grabX11Screen(shot, server.display().c_str())) << depth;
    EXPECT_EQ(shot.width(), w);
    EXPECT_EQ(shot.height(), h);
    for (uint32_t p : shot.pixels()) ASSERT_EQ(p, 0xFFFFFFu) << depth;
  }
  Bitmap none;
  EXPECT_FALSE(grabX11Screen(none, ":12345"));
  EXPECT_TRUE(none.empty());
}

// ---- BitBlt ----

// A memory context with its own bitmap, pixels (x, y) = base + 16 * y + x.
struct Canvas {
  // Declared before dc, so it is constructed before the context that selects it and destroyed
  // after it.
  Bitmap bitmap;
  std::unique_ptr<DC> dc;
  Canvas(int w, int h, uint32_t base) : bitmap(w, h), dc(createCompatibleDC()) {
    // Values stay unique while the width is at most 16; a wider canvas would repeat values between
    // rows.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bitmap.setPixel(x, y, base + uint32_t(16 * y + x));
    dc->selectObject(&bitmap);
  }
};

struct BlitCase {
  std::string name;
  int x, y, w, h, sx, sy;
  // The number of destination pixels that should change. For source_partly_outside, x + 1 < 3
  // leaves two columns and y - 1 >= 0 leaves three rows, giving 6.
  int copied;
};

class GdiBitBlt : public ::testing::TestWithParam<BlitCase> {};

TEST_P(GdiBitBlt, CopiesOnlyWhereBothSourceAndDestinationExist) {
  const BlitCase& c = GetParam();
  Canvas dst(5, 4, 0x100000), src(3, 3, 0x200000);
  // Success is expected even when clipping leaves nothing to copy, as in the "outside" case.
  ASSERT_TRUE(bitBlt(*dst.dc, c.x, c.y, c.w, c.h, src.dc.get(), c.sx, c.sy, SRCCOPY));
  // Normalised rectangle: a negative size extends to the left / top.
  int x0 = c.w < 0 ? c.x + c.w : c.x, sx0 = c.w < 0 ? c.sx + c.w : c.sx, w = std::abs(c.w);
  int y0 = c.h < 0 ? c.y + c.h : c.y, sy0 = c.h < 0 ? c.sy + c.h : c.sy, h = std::abs(c.h);
  int copied = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      // Maps the destination pixel back to its source pixel. In negative_size, x = 4 with w = -2
      // starts at x0 = 2 and sx0 = 1, so columns 2 and 3 read source columns 1 and 2 without
      // mirroring.
      int u = x - x0 + sx0, v = y - y0 + sy0;
      bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h && u >= 0 && u < 3 && v >= 0 && v < 3;
      uint32_t expected = inside ? 0x200000 + uint32_t(16 * v + u) : 0x100000 + uint32_t(16 * y + x);
      copied += inside;
      ASSERT_EQ(dst.bitmap.pixel(x, y), expected) << "at " << x << "," << y;
    }
  // Checks the loop's own clipping against the hand-counted table, so an error in the
  // expected-value formula cannot pass unnoticed.
  EXPECT_EQ(copied, c.copied);
}

INSTANTIATE_TEST_SUITE_P(Table, GdiBitBlt,
                         ::testing::Values(BlitCase{"inside", 1, 1, 2, 2, 0, 0, 4},
                                           BlitCase{"past_right_and_bottom", 3, 2, 3, 3, 0, 0, 4},
                                           BlitCase{"left_and_top_of_destination", -1, -2, 3, 3, 0, 0, 2},
                                           BlitCase{"source_partly_outside", 0, 0, 4, 4, 1, -1, 6},
                                           BlitCase{"negative_size", 4, 3, -2, -2, 3, 3, 4},
                                           BlitCase{"outside", 5, 0, 2, 2, 0, 0, 0}),
                         [](const auto& info) { return info.param.name; });

TEST(GdiBitBlt, RasterOperations) {
  struct Case {
    uint32_t rop;
    uint32_t expected;
  };
  // In each byte, s and d contain all four pairings of a source bit with a destination bit (F0
  // against 3C, 0F against C3), so a wrong truth table shows up. The complements below are masked
  // to 24 bits because ~ also sets the unused top byte.
  const uint32_t s = 0x00F0F00F, d = 0x003C3CC3, brush = 0x00123456;
  const Case cases[] = {
      {SRCCOPY, s},
      {SRCPAINT, s | d},
      {SRCAND, s & d},
      {SRCINVERT, s ^ d},
      {NOTSRCCOPY, ~s & 0xFFFFFF},
      {SRCERASE, s & ~d & 0xFFFFFF},
      {MERGEPAINT, (~s | d) & 0xFFFFFF},
      {PATCOPY, brush},
      {PATINVERT, brush ^ d},
      {DSTINVERT, ~d & 0xFFFFFF},
      {BLACKNESS, 0},
      {WHITENESS, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    Bitmap sb(1, 1), db(1, 1);
    sb.setPixel(0, 0, s);
    db.setPixel(0, 0, d);
    auto sdc = createCompatibleDC(), ddc = createCompatibleDC();
    sdc->selectObject(&sb);
    ddc->selectObject(&db);
    ddc->setBrushColor(colorFromXrgb(brush));
    EXPECT_TRUE(bitBlt(*ddc, 0, 0, 1, 1, sdc.get(), 0, 0, c.rop));
    EXPECT_EQ(db.pixel(0, 0), c.expected) << std::hex << c.rop;
  }
  // Operations that need a source fail without one; the others do not.
  auto dc = createCompatibleDC();
  EXPECT_FALSE(bitBlt(*dc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
  EXPECT_TRUE(bitBlt(*dc, 0, 0, 1, 1, nullptr, 0, 0, BLACKNESS));
}

TEST(GdiBitBlt, OverlappingCopyInsideOneBitmap) {
  Canvas c(4, 4, 0);
  Bitmap before = c.bitmap;
  // Moving down and right needs the source read before it is overwritten. A plain forward copy
  // would put 0 at (1, 1) and then carry it on to (2, 2), where 17 belongs.
  ASSERT_TRUE(bitBlt(*c.dc, 1, 1, 3, 3, c.dc.get(), 0, 0, SRCCOPY));
  for (int y = 1; y < 4; ++y)
    for (int x = 1; x < 4; ++x) EXPECT_EQ(c.bitmap.pixel(x, y), before.pixel(x - 1, y - 1));
  // The opposite direction needs the opposite copying order. It also undoes the first move, so the
  // top-left 3 x 3 block must equal the original again.
  ASSERT_TRUE(bitBlt(*c.dc, 0, 0, 3, 3, c.dc.get(), 1, 1, SRCCOPY));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(c.bitmap.pixel(x, y), before.pixel(x, y));
}

TEST(GdiBitBlt, ConvertsBetweenFormats) {
  // 32-bit bitmap -> 16-bit outside pixels -> back: 5-6-5 quantisation.
  Bitmap bm(2, 1);
  bm.setPixel(0, 0, 0xFF8007);
  bm.setPixel(1, 0, 0x0A0B0C);
  auto mem = createCompatibleDC();
  mem->selectObject(&bm);
  uint16_t px[2] = {};
  auto surf = createDC(PixelBuffer{px, 2, 1, 4, PixelFormat::R5G6B5});
  ASSERT_TRUE(bitBlt(*surf, 0, 0, 2, 1, mem.get(), 0, 0, SRCCOPY));
  EXPECT_EQ(px[0], 0xFC00);
  // Each channel is truncated, not rounded: 1 << 11 | 2 << 5 | 1 = 0x0841.
  EXPECT_EQ(px[1], (0x0A >> 3) << 11 | (0x0B >> 2) << 5 | (0x0C >> 3));
  ASSERT_TRUE(bitBlt(*mem, 0, 0, 2, 1, surf.get(), 0, 0, SRCCOPY));
  EXPECT_EQ(bm.pixel(0, 0), 0xFF8200u);
}

// ---- StretchBlt ----

std::unique_ptr<DC> dcFor(Bitmap& b) {
  auto dc = createCompatibleDC();
  // The context refers to the caller's bitmap, so drawing shows up there directly; the bitmap has
  // to stay alive while it is being drawn into.
  dc->selectObject(&b);
  return dc;
}

Bitmap row(std::vector<uint32_t> px) {
  Bitmap b(int(px.size()), 1);
  // Replaces the whole pixel store, which fits because the bitmap was sized to the same number of
  // pixels.
  b.pixels() = px;
  return b;
}

// Expects v in 0 to 255; a larger value would spill into the next channel.
uint32_t grey(uint32_t v) { return v << 16 | v << 8 | v; }

TEST(GdiStretchBlt, HalftoneShrinkAveragesTheCoveredArea) {
  Bitmap src(2, 2);
  src.pixels() = {0x0A141E, 0x323C46, 0x5A646E, 0x828C96};
  Bitmap dst(1, 1);
  auto s = dcFor(src), d = dcFor(dst);
  d->setStretchBltMode(HALFTONE);
  ASSERT_TRUE(stretchBlt(*d, 0, 0, 1, 1, s.get(), 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(dst.pixel(0, 0), 0x46505Au);  // (70, 80, 90)

  // 3 -> 2: each destination pixel covers one and a half source pixels.
  Bitmap three = row({grey(0), grey(90), grey(255)}), two(2, 1);
  auto s3 = dcFor(three), d2 = dcFor(two);
  d2->setStretchBltMode(HALFTONE);
  ASSERT_TRUE(stretchBlt(*d2, 0, 0, 2, 1, s3.get(), 0, 0, 3, 1, SRCCOPY));
  // The middle pixel is shared half and half: (0 + 90 / 2) / 1.5 = 30 and (90 / 2 + 255) / 1.5 =
  // 200.
  EXPECT_EQ(two.pixels(), (std::vector<uint32_t>{grey(30), grey(200)}));
}

TEST(GdiStretchBlt, HalftoneShrinksTallColumnsAndWidensThem) {
  // Five source rows per destination row: more than the filter keeps at once.
  Bitmap column(1, 10);
  for (int y = 0; y < 10; ++y) column.setPixel(0, y, grey(uint32_t(10 * y)));
  Bitmap two(3, 2);
  auto c = dcFor(column), t = dcFor(two);
  t->setStretchBltMode(HALFTONE);
  ASSERT_TRUE(stretchBlt(*t, 0, 0, 3, 2, c.get(), 0, 0, 1, 10, SRCCOPY));
  // Rows 0 to 4 average to 20 and rows 5 to 9 to 70. The single source column is repeated across
  // the three destination columns.
  EXPECT_EQ(two.pixels(),
            (std::vector<uint32_t>{grey(20), grey(20), grey(20), grey(70), grey(70), grey(70)}));
}

TEST(GdiStretchBlt, AFlatPictureStaysFlatAtAnyScale) {
  // Weights that do not sum to one, or taps lost at the edges, show as other colours.
  std::mt19937 rng(11);
  // The fixed seed makes a failing size repeatable. Positions from -5 to 14 and sizes up to 40 on
  // a 30 x 30 target cover clipping at each edge, and pixels outside the rectangle must keep their
  // initial 0.
  for (int i = 0; i < 200; ++i) {
    int sw = 1 + int(rng() % 40), sh = 1 + int(rng() % 40), dw = 1 + int(rng() % 40),
        dh = 1 + int(rng() % 40);
    int mode = int(rng() % 4) + 1;
    Bitmap src(sw, sh);
    const uint32_t c = rng() & 0xFFFFFF;
    std::fill(src.pixels().begin(), src.pixels().end(), c);
    Bitmap dst(30, 30);
    auto s = dcFor(src), d = dcFor(dst);
    d->setStretchBltMode(mode);
    int x = int(rng() % 20) - 5, y = int(rng() % 20) - 5;
    ASSERT_TRUE(stretchBlt(*d, x, y, dw, dh, s.get(), 0, 0, sw, sh, SRCCOPY));
    for (int py = 0; py < 30; ++py)
      for (int px = 0; px < 30; ++px) {
        bool inside = px >= x && px < x + dw && py >= y && py < y + dh;
        ASSERT_EQ(dst.pixel(px, py), inside ? c : 0u)
            << sw << "x" << sh << " -> " << dw << "x" << dh << " mode " << mode << " at " << px << "," << py;
      }
  }
}

TEST(GdiStretchBlt, HalftoneEnlargesBilinearly) {
  Bitmap src = row({grey(0), grey(200)}), dst(4, 1);
  auto s = dcFor(src), d = dcFor(dst);
  d->setStretchBltMode(HALFTONE);
  ASSERT_TRUE(stretchBlt(*d, 0, 0, 4, 1, s.get(), 0, 0, 2, 1, SRCCOPY));
  // Destination centres fall at source positions -0.25, 0.25, 0.75 and 1.25. The outer two are
  // held at the edge pixels, and the inner two blend to 50 and 150.
  EXPECT_EQ(dst.pixels(), (std::vector<uint32_t>{grey(0), grey(50), grey(150), grey(200)}));
}

TEST(GdiStretchBlt, HalftoneAtOneToOneIsAnExactCopy) {
  std::mt19937 rng(7);
  Bitmap src(7, 5);
  for (uint32_t& p : src.pixels()) p = rng() & 0xFFFFFF;
  Bitmap same(7, 5);
  auto s = dcFor(src), d = dcFor(same);
  d->setStretchBltMode(HALFTONE);
  ASSERT_TRUE(stretchBlt(*d, 0, 0, 7, 5, s.get(), 0, 0, 7, 5, SRCCOPY));
  EXPECT_EQ(same.pixels(), src.pixels());
  // Only the vertical axis is scaled: each column keeps its own pixels' colours.
  Bitmap column(1, 4);
  column.pixels() = {grey(10), grey(20), grey(30), grey(40)};
  Bitmap out(1, 2);
  auto c = dcFor(column), o = dcFor(out);
  o->setStretchBltMode(HALFTONE);
  ASSERT_TRUE(stretchBlt(*o, 0, 0, 1, 2, c.get(), 0, 0, 1, 4, SRCCOPY));
  EXPECT_EQ(out.pixels(), (std::vector<uint32_t>{grey(15), grey(35)}));
}

TEST(GdiStretchBlt, PickingModes) {
  Bitmap four = row({0xF0F0F0, 0x0F0F0F, 0xFF0000, 0x00FF00});
  auto s = dcFor(four);
  struct Case {
    int mode;
    std::vector<uint32_t> expected;
  };
  // Shrinking by two, COLORONCOLOR keeps the first pixel of each pair, BLACKONWHITE ANDs the pair
  // and WHITEONBLACK ORs it: F0F0F0 with 0F0F0F gives 0 or FFFFFF.
  for (const Case& c : {Case{COLORONCOLOR, {0xF0F0F0, 0xFF0000}}, Case{BLACKONWHITE, {0x000000, 0x000000}},
                        Case{WHITEONBLACK, {0xFFFFFF, 0xFFFF00}}}) {
    Bitmap two(2, 1);
    auto d = dcFor(two);
    d->setStretchBltMode(c.mode);
    ASSERT_TRUE(stretchBlt(*d, 0, 0, 2, 1, s.get(), 0, 0, 4, 1, SRCCOPY));
    EXPECT_EQ(two.pixels(), c.expected) << "mode " << c.mode;
  }
  Bitmap two = row({1, 2}), wide(5, 1);
  auto s2 = dcFor(two), d5 = dcFor(wide);
  d5->setStretchBltMode(COLORONCOLOR);
  ASSERT_TRUE(stretchBlt(*d5, 0, 0, 5, 1, s2.get(), 0, 0, 2, 1, SRCCOPY));
  // The source index is x * 2 / 5 rounded down, so the first source pixel covers three columns and
  // the second two.
  EXPECT_EQ(wide.pixels(), (std::vector<uint32_t>{1, 1, 1, 2, 2}));
  // A negative destination width mirrors.
  ASSERT_TRUE(stretchBlt(*d5, 5, 0, -5, 1, s2.get(), 0, 0, 2, 1, SRCCOPY));
  // Starting at 5 with width -5 covers the same columns 0 to 4, but the signs of source and
  // destination now differ, so the order is reversed.
  EXPECT_EQ(wide.pixels(), (std::vector<uint32_t>{2, 2, 1, 1, 1}));
}

TEST(GdiStretchBlt, ClippingDoesNotChangeThePixelsThatRemain) {
  std::mt19937 rng(3);
  Bitmap src(9, 7);
  for (uint32_t& p : src.pixels()) p = rng() & 0xFFFFFF;
  auto s = dcFor(src);
  for (int mode : {COLORONCOLOR, HALFTONE, BLACKONWHITE}) {
    Bitmap full(5, 6), part(3, 3);
    auto f = dcFor(full), p = dcFor(part);
    f->setStretchBltMode(mode);
    p->setStretchBltMode(mode);
    ASSERT_TRUE(stretchBlt(*f, 0, 0, 5, 6, s.get(), 0, 0, 9, 7, SRCCOPY));
    // The same scaling shifted by (-2, -1). The sampling must follow from the full 5 x 6
    // rectangle, not from the visible part, or the filter weights would change at the clipped
    // edge.
    ASSERT_TRUE(stretchBlt(*p, -2, -1, 5, 6, s.get(), 0, 0, 9, 7, SRCCOPY));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(part.pixel(x, y), full.pixel(x + 2, y + 1)) << mode;
  }
  // Destination pixels whose source lies outside the source bitmap stay as they were.
  Bitmap dst(4, 1);
  dst.pixels() = {7, 7, 7, 7};
  Bitmap one = row({5, 6});
  auto o = dcFor(one), d = dcFor(dst);
  ASSERT_TRUE(stretchBlt(*d, 0, 0, 4, 1, o.get(), -1, 0, 2, 1, SRCCOPY));
  // Each source pixel covers two columns. The first two map to source x = -1, which does not
  // exist, and the last two to x = 0.
  EXPECT_EQ(dst.pixels(), (std::vector<uint32_t>{7, 7, 5, 5}));
}

TEST(GdiStretchBlt, HalftoneIntoSixteenBitsQuantises) {
  Bitmap src(2, 2);
  src.pixels() = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x000000};
  auto s = dcFor(src);
  uint16_t px = 0;
  auto d = createDC(PixelBuffer{&px, 1, 1, 2, PixelFormat::R5G6B5});
  d->setStretchBltMode(HALFTONE);
  ASSERT_TRUE(stretchBlt(*d, 0, 0, 1, 1, s.get(), 0, 0, 2, 2, SRCCOPY));
  // 191 in each channel: 23 of 31, 47 of 63.
  EXPECT_EQ(px, 23 << 11 | 47 << 5 | 23);
}

// ---- lines and fills ----

std::vector<std::string> picture(const Bitmap& b) {
  std::vector<std::string> rows;
  for (int y = 0; y < b.height(); ++y) {
    std::string r;
    // Any nonzero pixel counts as drawn, so black drawing is invisible here and the tests need
    // coloured pens and brushes.
    for (int x = 0; x < b.width(); ++x) r += b.pixel(x, y) ? '#' : '.';
    rows.push_back(r);
  }
  return rows;
}

TEST(GdiLines, EndPointIsExcluded) {
  struct Case {
    Point from, to;
    std::vector<std::string> expected;
  };
  // The shallow line from (0, 3) to (6, 1) rises one row per three columns; rounding y = 3 - x / 3
  // puts columns 0 and 1 on row 3, 2 to 4 on row 2 and 5 on row 1. A line of zero length draws
  // nothing.
  const Case cases[] = {
      {{1, 1}, {5, 1}, {"......", ".####.", "......", "......"}},
      {{0, 0}, {3, 3}, {"#.....", ".#....", "..#...", "......"}},
      {{5, 3}, {5, 0}, {"......", ".....#", ".....#", ".....#"}},
      {{0, 3}, {6, 1}, {"......", ".....#", "..###.", "##...."}},
      {{2, 2}, {2, 2}, {"......", "......", "......", "......"}},
  };
  for (const Case& c : cases) {
    Bitmap b(6, 4);
    auto dc = dcFor(b);
    dc->selectObject(Pen{PS_SOLID, 1, rgb(0, 0, 255)});
    dc->moveTo(c.from.x, c.from.y);
    ASSERT_TRUE(dc->lineTo(c.to.x, c.to.y));
    EXPECT_EQ(picture(b), c.expected) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
    // The position moves to the end point although that pixel is not drawn, so a following lineTo
    // starts there and fills it in.
    EXPECT_EQ(dc->currentPosition().x, c.to.x);
    EXPECT_EQ(dc->currentPosition().y, c.to.y);
  }
}

TEST(GdiLines, PenColourWidthAndNullPen) {
  Bitmap b(7, 5);
  auto dc = dcFor(b);
  dc->selectObject(Pen{PS_SOLID, 1, rgb(0, 0, 255)});
  dc->moveTo(-3, 0);
  dc->lineTo(3, 0);  // clipped at the left
  EXPECT_EQ(b.pixel(0, 0), 0x0000FFu);
  EXPECT_EQ(b.pixel(3, 0), 0u);
  // A wide pen covers its width around every point, the end point included.
  Bitmap w(7, 5);
  auto wdc = dcFor(w);
  wdc->selectObject(Pen{PS_SOLID, 3, rgb(255, 0, 0)});
  wdc->moveTo(1, 2);
  wdc->lineTo(5, 2);
  // Width 3 reaches one pixel past each centre: rows 1 to 3, and columns 0 to 6 for a line from x
  // = 1 to x = 5.
  EXPECT_EQ(picture(w), (std::vector<std::string>{".......", "#######", "#######", "#######", "......."}));
  EXPECT_EQ(w.pixel(3, 2), 0xFF0000u);
  Bitmap n(3, 3);
  auto ndc = dcFor(n);
  // The null pen has a visible colour on purpose: the style alone must suppress the drawing.
  ndc->selectObject(Pen{PS_NULL, 1, rgb(255, 255, 255)});
  ndc->moveTo(0, 1);
  ndc->lineTo(3, 1);
  EXPECT_EQ(picture(n), (std::vector<std::string>{"...", "...", "..."}));
}

TEST(GdiFill, FillRectExcludesRightAndBottomAndClips) {
  Bitmap b(4, 3);
  auto dc = dcFor(b);
  ASSERT_TRUE(dc->fillRect({1, 1, 3, 2}, rgb(1, 2, 3)));
  EXPECT_EQ(picture(b), (std::vector<std::string>{"....", ".##.", "...."}));
  EXPECT_EQ(b.pixel(1, 1), 0x010203u);
  ASSERT_TRUE(dc->fillRect({-5, 2, 100, 100}, rgb(9, 9, 9)));
  EXPECT_EQ(picture(b)[2], "####");
  // Right is less than left here. Such a rectangle is not swapped into order as bitBlt does with
  // negative sizes; it succeeds and paints nothing.
  ASSERT_TRUE(dc->fillRect({3, 0, 1, 1}, rgb(9, 9, 9)));  // empty
  EXPECT_EQ(picture(b)[0], "....");
}

}  // namespace
