/*
 * Runs the blend, brightness, monochrome and shade kernels on small in-memory pictures and checks
 * the clipping that chooses their pixels. A test fills Image objects, hands their views to a
 * kernel with a frame and a pixel format, and compares the target with worked figures or with a
 * slow calculation written out here. Blend and brightness come in a plain form and a fixed-point
 * fast form, which may differ by one step per channel. Monochrome depends on weight tables that
 * must be filled beforehand, while the 16-bit monochrome and shade kernels also need a split table
 * for their format.
 */
#include "gfx/draw/filter_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

using platform::PixelBuffer;
using platform::PixelFormat;
using zuDraw::FilterForm;
using zuDraw::FilterFrame;
using zuDraw::FilterLayout;
using zuDraw::FilterTables;
using zuDraw::MakeScreenPixelFormat;
using zuDraw::PixelSplitTable;
using zuDraw::ScreenPixelFormat;

// A picture with a row pitch wider than its pixels, so row arithmetic shows.
template <typename Pixel>
struct Image {
  // `stride` counts pixels, not bytes, and must stay declared before `pixels`, whose size is
  // computed from it. A 4-pixel row has stride 7, which makes a pitch of 28 bytes at 32 bits.
  int width, height, stride;
  std::vector<Pixel> pixels;
  Image(int w, int h, Pixel fill = 0)
      : width(w), height(h), stride(w + 3), pixels(size_t(stride) * h, fill) {}
  Pixel& at(int x, int y) { return pixels[size_t(y) * stride + x]; }
  // The view points into the vector without owning it, so the Image must outlive the view.
  // Two-byte pixels are labelled R5G6B5 even when a test treats them as 5-5-5; the
  // ScreenPixelFormat passed beside the view carries the real layout.
  PixelBuffer view() {
    return {pixels.data(), width, height, int(stride * sizeof(Pixel)),
            sizeof(Pixel) == 4 ? PixelFormat::X8R8G8B8 : PixelFormat::R5G6B5};
  }
};
using Image32 = Image<uint32_t>;
using Image16 = Image<uint16_t>;

// `v` must be at most 255, or it spills into the next channel. Byte 3 stays zero, so comparing
// with a grey also checks that the fourth byte is clear.
uint32_t grey32(uint32_t v) { return v | v << 8 | v << 16; }
uint32_t byteOf(uint32_t p, int i) { return (p >> (8 * i)) & 0xFF; }

const ScreenPixelFormat kXrgb = MakeScreenPixelFormat(PixelFormat::X8R8G8B8);
// The masks are given in the order red, green, blue, so this format has red in the lowest byte,
// the reverse of kXrgb.
const ScreenPixelFormat kXbgr = MakeScreenPixelFormat(0xFF, 0xFF00, 0xFF0000);
const ScreenPixelFormat k565 = MakeScreenPixelFormat(PixelFormat::R5G6B5);
const ScreenPixelFormat k555 = MakeScreenPixelFormat(PixelFormat::X1R5G5B5);

// The tables are built on first use and kept for the whole run. A greenMax of 63 selects the 5-6-5
// table and anything else shares the other slot, which keeps whatever format filled it first; pass
// k565 or k555 and nothing else.
const PixelSplitTable& split(const ScreenPixelFormat& f) {
  static std::unique_ptr<PixelSplitTable> t565, t555;
  auto& t = f.greenMax == 63 ? t565 : t555;
  if (!t) {
    t = std::make_unique<PixelSplitTable>();
    zuDraw::FillPixelSplitTable(*t, f);
  }
  return *t;
}

FilterFrame whole(int w, int h) { return {0, 0, 0, 0, w, h}; }

// Unsigned arithmetic wraps, so a given seed repeats the same pictures on every run. The shift
// drops the weak low bits and leaves 24 random ones; callers that want a random fourth byte add a
// second draw shifted by 24.
uint32_t nextRandom(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

// ---- one pixel, 32-bit ---------------------------------------------------------

uint32_t blendOne(uint32_t source, uint32_t target, float f, FilterForm form) {
  // `f` weighs the source and 1 - f the target. The target picture is both input and output, so
  // the answer is read back from it.
  Image32 s(1, 1, source), t(1, 1, target);
  EXPECT_TRUE(zuDraw::BlendPixels(s.view(), t.view(), whole(1, 1), f, FilterLayout::Bits32, form, kXrgb));
  return t.at(0, 0);
}

uint32_t brightOne(uint32_t source, uint32_t target, float f, FilterForm form) {
  // The old target value matters because a zero source pixel leaves it in place; for other pixels
  // it has no part in the result.
  Image32 s(1, 1, source), t(1, 1, target);
  EXPECT_TRUE(
      zuDraw::BrightnessPixels(s.view(), t.view(), whole(1, 1), f, FilterLayout::Bits32, form, kXrgb));
  return t.at(0, 0);
}

struct BlendCase {
  float f;
  uint32_t source, target, plain, fast;
};

TEST(Blend, ChannelFiguresOfBothForms) {
  // 0.7f lies slightly below 0.7, so the plain form's 200 x 0.7 + 100 x 0.3 falls just short of
  // 170 and is cut to 169. The fast form computes 401 x 22936 / 65536 = 140 and 201 x 9830 / 65536
  // = 30, together 170.
  const BlendCase cases[] = {
      {0.5f, 200, 100, 150, 150},  // WALLPAPERBLEND 5
      {0.7f, 200, 100, 169, 170},  // WALLPAPERBLEND 3
      {1.0f, 200, 100, 200, 200},  // the source
      {0.0f, 200, 100, 100, 100},  // the target
      {1.0f, 255, 0, 255, 255},   {0.0f, 0, 255, 255, 255},
  };
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "f=" << c.f << " c=" << c.source << " t=" << c.target);
    EXPECT_EQ(blendOne(grey32(c.source), grey32(c.target), c.f, FilterForm::Plain), grey32(c.plain));
    EXPECT_EQ(blendOne(grey32(c.source), grey32(c.target), c.f, FilterForm::Fast), grey32(c.fast));
  }
}

TEST(Blend, FourthByteCopiedByPlainClearedByFast) {
  // Source and target carry different fourth bytes, so the plain result shows that 0xAB came from
  // the source and was neither blended nor left over from the target.
  EXPECT_EQ(blendOne(0xAB000000 | grey32(200), 0xCD000000 | grey32(100), 0.5f, FilterForm::Plain),
            0xAB000000 | grey32(150));
  EXPECT_EQ(blendOne(0xAB000000 | grey32(200), 0xCD000000 | grey32(100), 0.5f, FilterForm::Fast),
            grey32(150));
}

TEST(Blend, ZeroPixelsAreComputed) {
  for (FilterForm form : {FilterForm::Plain, FilterForm::Fast}) {
    // Black over 100 must give 50. Blending has no skip for zero pixels, unlike brightness, which
    // would leave 100 here.
    EXPECT_EQ(blendOne(0, grey32(100), 0.5f, form), grey32(50));
  }
}

struct BrightCase {
  float f;
  uint32_t source, result;
};

TEST(Brightness, ChannelFiguresAgreeInBothForms) {
  // Halves are cut, not rounded: 255 x 0.5 = 127.5 gives 127. The fast form gets there by 511 x
  // 16383 / 65536 = 127, and a channel of 1 by 3 x 16383 / 65536 = 0.
  const BrightCase cases[] = {{0.5f, 255, 127}, {0.5f, 1, 0},   {1.0f, 255, 255}, {1.0f, 1, 1},
                              {1.0f, 128, 128}, {0.0f, 255, 0}, {0.5f, 200, 100}};
  for (const BrightCase& c : cases)
    for (FilterForm form : {FilterForm::Plain, FilterForm::Fast}) {
      SCOPED_TRACE(testing::Message()
                   << "f=" << c.f << " c=" << c.source << " fast=" << (form == FilterForm::Fast));
      // The fourth byte is masked off here because the two forms treat it differently; the next
      // test covers it.
      EXPECT_EQ(brightOne(grey32(c.source), 0x123456, c.f, form) & 0xFFFFFF, grey32(c.result));
    }
}

TEST(Brightness, ZeroPixelsSkippedAndFourthByte) {
  for (FilterForm form : {FilterForm::Plain, FilterForm::Fast}) {
    EXPECT_EQ(brightOne(0, 0x00123456, 0.5f, form), 0x00123456u);  // target kept
  }
  // Not a zero pixel: only its colour bytes are zero.
  EXPECT_EQ(brightOne(0xFF000000, 0x00123456, 0.5f, FilterForm::Plain), 0xFF000000u);
  EXPECT_EQ(brightOne(0xFF000000, 0x00123456, 0.5f, FilterForm::Fast), 0u);
  EXPECT_EQ(brightOne(0x7F000000 | grey32(255), 0, 0.5f, FilterForm::Plain), 0x7F000000 | grey32(127));
  EXPECT_EQ(brightOne(0x7F000000 | grey32(255), 0, 0.5f, FilterForm::Fast), grey32(127));
}

TEST(Brightness, FactorOneLeavesAPictureUnchanged) {
  Image32 s(37, 11), t(37, 11);
  uint32_t seed = 5;
  // Byte 3 is masked out so that one comparison serves both forms. The fast weight for 1.0 is
  // 32767, not 32768, and the odd factor 2c + 1 makes up for it: 511 x 32767 / 65536 still comes
  // to 255.
  for (uint32_t& p : s.pixels) p = nextRandom(seed) & 0xFFFFFF;
  for (FilterForm form : {FilterForm::Plain, FilterForm::Fast}) {
    ASSERT_TRUE(
        zuDraw::BrightnessPixels(s.view(), t.view(), whole(37, 11), 1.0f, FilterLayout::Bits32, form, kXrgb));
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 37; ++x) ASSERT_EQ(t.at(x, y), s.at(x, y)) << x << "," << y;
  }
}

// Every channel pair at every setting: the forms differ by at most 1, and only
// where the fixed-point rounding shows (never at 0 or 1).
TEST(BlendAndBrightness, PlainAndFastDifferByAtMostOne) {
  Image32 s(256, 256), t(256, 256);
  for (int step = 0; step <= 10; ++step) {
    // Each factor is computed afresh from the integer step, so rounding does not build up and the
    // last step gives exactly 0.
    const float f = float(1.0 - 0.1 * step);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        // x is the source level and y the target level, so one 256 x 256 picture holds each
        // possible pair once.
        s.at(x, y) = grey32(uint32_t(x));
        t.at(x, y) = grey32(uint32_t(y));
      }
    Image32 plain = t, fast = t;
    zuDraw::BlendPixels(s.view(), plain.view(), whole(256, 256), f, FilterLayout::Bits32, FilterForm::Plain,
                        kXrgb);
    zuDraw::BlendPixels(s.view(), fast.view(), whole(256, 256), f, FilterLayout::Bits32, FilterForm::Fast,
                        kXrgb);
    int most = 0, differing = 0;
    for (size_t i = 0; i < plain.pixels.size(); ++i) {
      // The pixels are grey and their three channels agree, so comparing byte 0 is enough.
      const int d = std::abs(int(byteOf(plain.pixels[i], 0)) - int(byteOf(fast.pixels[i], 0)));
      most = std::max(most, d);
      differing += d != 0;
    }
    SCOPED_TRACE(testing::Message() << "f=" << f);
    EXPECT_LE(most, 1);
    // At factors 1 and 0 both forms must return one input exactly.
    if (step == 0 || step == 10) {
      EXPECT_EQ(differing, 0);
    }
    // Step 3 is the factor 0.7, where a difference is required: 200 over 100 gives 169 and 170.
    // That proves two separate calculations are being compared and not one form run twice.
    if (step == 3) {
      EXPECT_GT(differing, 0);
    }

    // Both targets begin at zero, so the skipped pixels of the column x = 0 agree as well.
    Image32 bp(256, 256), bf(256, 256);
    zuDraw::BrightnessPixels(s.view(), bp.view(), whole(256, 256), f, FilterLayout::Bits32, FilterForm::Plain,
                             kXrgb);
    zuDraw::BrightnessPixels(s.view(), bf.view(), whole(256, 256), f, FilterLayout::Bits32, FilterForm::Fast,
                             kXrgb);
    most = 0;
    for (size_t i = 0; i < bp.pixels.size(); ++i)
      most = std::max(most, std::abs(int(byteOf(bp.pixels[i], 0)) - int(byteOf(bf.pixels[i], 0))));
    EXPECT_LE(most, 1);
  }
}

// The fast forms' figures from their definition, for every pixel of pictures
// whose widths leave every remainder after the four-pixel steps.
TEST(BlendAndBrightness, FastFormsMatchTheFixedPointDefinition) {
  for (int w : {1, 2, 3, 4, 5, 7, 13}) {
    Image32 s(w, 5), t(w, 5);
    uint32_t seed = uint32_t(w);
    // About a third of the source pixels become zero, which mixes skipped and computed pixels
    // within one four-pixel step of the brightness kernel.
    for (uint32_t& p : s.pixels)
      p = nextRandom(seed) % 3 == 0 ? 0 : nextRandom(seed) | nextRandom(seed) << 24;
    for (uint32_t& p : t.pixels) p = nextRandom(seed) | nextRandom(seed) << 24;
    const float f = 0.7f;
    // The two weights are truncated separately and need not add up to the full 32767: here they
    // are 22936 and 9830, together 32766. G must therefore come from its own call and not from
    // 32767 - F.
    const int F = zuDraw::FixedWeight(f), G = zuDraw::FixedWeight(1.0f - f);
    Image32 blended = t, bright = t;
    zuDraw::BlendPixels(s.view(), blended.view(), whole(w, 5), f, FilterLayout::Bits32, FilterForm::Fast,
                        kXrgb);
    zuDraw::BrightnessPixels(s.view(), bright.view(), whole(w, 5), f, FilterLayout::Bits32, FilterForm::Fast,
                             kXrgb);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t eb = 0, er = 0;
        for (int c = 0; c < 3; ++c) {
          const int64_t sc = byteOf(s.at(x, y), c), tc = byteOf(t.at(x, y), c);
          // Both products are cut to whole numbers before they are added; adding first could give
          // one more. The sum is then held at 255.
          eb |= uint32_t(std::min<int64_t>(255, (2 * sc + 1) * F / 65536 + (2 * tc + 1) * G / 65536))
                << (8 * c);
          er |= uint32_t(std::min<int64_t>(255, (2 * sc + 1) * F / 65536)) << (8 * c);
        }
        // Only brightness keeps the target under a zero source pixel. The blended expectation `eb`
        // stands as computed.
        if (s.at(x, y) == 0) er = t.at(x, y);
        ASSERT_EQ(blended.at(x, y), eb) << "w=" << w << " " << x << "," << y;
        ASSERT_EQ(bright.at(x, y), er) << "w=" << w << " " << x << "," << y;
      }
  }
}

TEST(FixedWeight, FifteenBitWeights) {
  // A weight is the factor times 32767 with the fraction dropped: 0.7 gives 22936.9 and so 22936,
  // and 0.5 gives 16383.5 and so 16383.
  EXPECT_EQ(zuDraw::FixedWeight(0.7f), 22936);
  EXPECT_EQ(zuDraw::FixedWeight(1.0f - 0.7f), 9830);
  EXPECT_EQ(zuDraw::FixedWeight(0.5f), 16383);
  EXPECT_EQ(zuDraw::FixedWeight(1.0f), 32767);
  EXPECT_EQ(zuDraw::FixedWeight(0.0f), 0);
  // Out of range (the settings never give these): held to 0..1.
  EXPECT_EQ(zuDraw::FixedWeight(2.0f), 32767);
  EXPECT_EQ(zuDraw::FixedWeight(-1.0f), 0);
  // Converting a NaN to an integer is undefined in C++, so it has to be caught beforehand; it
  // counts as 0.
  EXPECT_EQ(zuDraw::FixedWeight(std::numeric_limits<float>::quiet_NaN()), 0);
}

// ---- 16-bit blend and brightness -----------------------------------------------

uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) { return uint16_t(r << 11 | g << 5 | b); }
// The arguments are not masked, so each must fit its field: at most 31 here, while green in the
// 5-6-5 helper may go up to 63.
uint16_t rgb555(uint32_t r, uint32_t g, uint32_t b) { return uint16_t(r << 10 | g << 5 | b); }

// The format is held by pointer to one of the constants above, so the same loop can run 5-6-5 and
// 5-5-5 cases.
struct Blend16Case {
  const char* what;
  const ScreenPixelFormat* format;
  float f;
  FilterForm form;
  uint16_t source, target, result;
};

TEST(Blend16, NativeChannelValues) {
  // Channels are blended at their native 5 or 6 bits without widening to 8, which makes a one-step
  // difference between the forms larger on screen than at 32 bits.
  const Blend16Case cases[] = {
      // 565, f 0.5: (20, 40, 20) over (10, 20, 10) gives (15, 30, 15) both ways.
      {"565 half plain", &k565, 0.5f, FilterForm::Plain, rgb565(20, 40, 20), rgb565(10, 20, 10),
       rgb565(15, 30, 15)},
      {"565 half fast", &k565, 0.5f, FilterForm::Fast, rgb565(20, 40, 20), rgb565(10, 20, 10),
       rgb565(15, 30, 15)},
      // f 0.7, red 31 over 0: trunc(21.7) = 21 plain; 63 x 22936 >> 16 = 22 fast.
      {"565 0.7 plain", &k565, 0.7f, FilterForm::Plain, rgb565(31, 63, 0), 0, rgb565(21, 44, 0)},
      {"565 0.7 fast", &k565, 0.7f, FilterForm::Fast, rgb565(31, 63, 0), 0, rgb565(22, 44, 0)},
      {"555 one", &k555, 1.0f, FilterForm::Fast, rgb555(31, 17, 3), rgb555(1, 2, 3), rgb555(31, 17, 3)},
      {"555 zero", &k555, 0.0f, FilterForm::Plain, rgb555(31, 17, 3), rgb555(1, 2, 3), rgb555(1, 2, 3)},
      // The unused top bit of 5-5-5 does not survive.
      {"555 top bit", &k555, 1.0f, FilterForm::Plain, uint16_t(0x8000 | rgb555(4, 5, 6)), 0, rgb555(4, 5, 6)},
  };
  for (const Blend16Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image16 s(1, 1, c.source), t(1, 1, c.target);
    ASSERT_TRUE(
        zuDraw::BlendPixels(s.view(), t.view(), whole(1, 1), c.f, FilterLayout::Bits16, c.form, *c.format));
    EXPECT_EQ(t.at(0, 0), c.result);
  }
}

TEST(Brightness16, FiguresAndZeroPixels) {
  // The two zero-pixel cases share one target: the fast form must leave 0x1234 and the plain form
  // must overwrite it. At 32 bits, by contrast, both brightness forms skip zero pixels.
  struct Case {
    FilterForm form;
    float f;
    uint16_t source, target, result;
  } cases[] = {
      {FilterForm::Plain, 0.5f, rgb565(31, 63, 1), 0, rgb565(15, 31, 0)},
      {FilterForm::Fast, 0.5f, rgb565(31, 63, 1), 0, rgb565(15, 31, 0)},
      {FilterForm::Fast, 1.0f, rgb565(31, 63, 1), 0, rgb565(31, 63, 1)},
      // f 0.7 on 63: trunc(44.1) = 44 plain; 127 x 22936 >> 16 = 44 fast; 31: 21 and 22.
      {FilterForm::Plain, 0.7f, rgb565(31, 63, 0), 0, rgb565(21, 44, 0)},
      {FilterForm::Fast, 0.7f, rgb565(31, 63, 0), 0, rgb565(22, 44, 0)},
      // Only the fast 16-bit form skips zero pixels; the plain one writes black.
      {FilterForm::Fast, 0.5f, 0, 0x1234, 0x1234},
      {FilterForm::Plain, 0.5f, 0, 0x1234, 0},
  };
  for (const Case& c : cases) {
    Image16 s(1, 1, c.source), t(1, 1, c.target);
    ASSERT_TRUE(
        zuDraw::BrightnessPixels(s.view(), t.view(), whole(1, 1), c.f, FilterLayout::Bits16, c.form, k565));
    EXPECT_EQ(t.at(0, 0), c.result) << "f=" << c.f << " fast=" << (c.form == FilterForm::Fast);
  }
}

// ---- monochrome --------------------------------------------------------------

TEST(FilterTables, DefaultWeightsAndFlags) {
  FilterTables t;
  zuDraw::InitFilterTables(t);
  // The three weights are cut separately, so full white adds up to 76 + 150 + 28 = 254 and not
  // 255; the 32-bit monochrome test relies on that sum.
  EXPECT_EQ(t.redWeights[255], 76);     // trunc(76.5)
  EXPECT_EQ(t.greenWeights[255], 150);  // trunc(150.45)
  EXPECT_EQ(t.blueWeights[255], 28);    // trunc(28.05)
  EXPECT_EQ(t.redWeights[10], 3);
  EXPECT_EQ(t.tablesBuilt, 1);
  EXPECT_EQ(t.mmxCheckDone, 1);
  EXPECT_EQ(t.mmxAvailable, 1);
  EXPECT_EQ(zuDraw::FilterFormFor(t), FilterForm::Fast);
  // Tables on which no check has been run select the plain form, so the fast form is used only
  // after the check has set its flag.
  EXPECT_EQ(zuDraw::FilterFormFor(FilterTables{}), FilterForm::Plain);
}

TEST(FilterTables, BackgroundWeightsAreNotOverwrittenLater) {
  FilterTables t;
  // Filling the weights by hand also sets tablesBuilt. That flag is what keeps EnsureFilterTables
  // from putting the default weights over them.
  zuDraw::FillMonochromeWeights(t, 5 * 0.1);
  EXPECT_EQ(t.redWeights[255], 29);
  EXPECT_EQ(t.greenWeights[255], 57);
  EXPECT_EQ(t.blueWeights[255], 40);
  EXPECT_EQ(t.tablesBuilt, 1);
  zuDraw::EnsureFilterTables(t);  // what the filter does first
  EXPECT_EQ(t.redWeights[255], 29);
  // An explicit fill always replaces the weights; tablesBuilt holds back the Ensure call alone.
  // The doubled factor gives 58, 114 and 81.
  zuDraw::FillMonochromeWeights(t, 10 * 0.1);
  EXPECT_EQ(t.redWeights[255] + t.greenWeights[255] + t.blueWeights[255], 58 + 114 + 81);
}

TEST(FilterTables, ChecksRunOnlyWhenNotDone) {
  FilterTables t;
  // The processor check and the weight tables have separate flags, so asking for the first must
  // not build the second.
  zuDraw::EnsureMmxCheck(t);
  EXPECT_EQ(t.mmxCheckDone, 1);
  EXPECT_EQ(t.tablesBuilt, 0);  // the 16-bit blend and brightness build no weights
  // 99 is a marker that no real weight at index 1 would equal. Finding it afterwards shows that
  // the Ensure call trusted tablesBuilt and did not refill the table.
  t.redWeights[1] = 99;
  t.tablesBuilt = 1;
  zuDraw::EnsureFilterTables(t);
  EXPECT_EQ(t.redWeights[1], 99);
}

uint32_t mono32(uint32_t source, uint32_t target, double b, const ScreenPixelFormat& f) {
  // The weights are made anew for each call, so one brightness cannot carry over into the next
  // figure. The split table is passed because the signature asks for it; the pixels here are
  // 32-bit.
  FilterTables t;
  zuDraw::FillMonochromeWeights(t, b);
  Image32 s(1, 1, source), d(1, 1, target);
  EXPECT_TRUE(
      zuDraw::MonochromePixels(s.view(), d.view(), whole(1, 1), FilterLayout::Bits32, f, split(k565), t));
  return d.at(0, 0);
}

TEST(Monochrome, ThirtyTwoBitFigures) {
  EXPECT_EQ(mono32(0xFFFFFF, 0, 0.5, kXrgb), grey32(126));  // 29 + 57 + 40
  EXPECT_EQ(mono32(0xFFFFFF, 0, 1.0, kXrgb), grey32(253));
  // The byte order follows the red mask: byte 2 is red only when it says so.
  EXPECT_EQ(mono32(0xFF0000, 0, 0.5, kXrgb), grey32(29));
  // The same word is pure blue in this format, so it takes the blue weight 40 and not the red
  // weight 29.
  EXPECT_EQ(mono32(0xFF0000, 0, 0.5, kXbgr), grey32(40));
  EXPECT_EQ(mono32(0x0000FF, 0, 0.5, kXbgr), grey32(29));
  // Zero pixels skipped; the fourth byte copied.
  EXPECT_EQ(mono32(0, 0x00ABCDEF, 0.5, kXrgb), 0x00ABCDEFu);
  EXPECT_EQ(mono32(0xC0FFFFFF, 0, 0.5, kXrgb), 0xC0000000 | grey32(126));
  // A zero pixel means the whole word, as with brightness: this one is black with a fourth byte,
  // so it is computed and the old target disappears.
  EXPECT_EQ(mono32(0xC0000000, 0x123456, 0.5, kXrgb), 0xC0000000u);
}

TEST(Monochrome, DefaultWeightsAndOverfullWeights) {
  FilterTables t;
  zuDraw::InitFilterTables(t);
  Image32 s(3, 1, 0xFFFFFF), d(3, 1);
  zuDraw::MonochromePixels(s.view(), d.view(), whole(3, 1), FilterLayout::Bits32, kXrgb, split(k565), t);
  EXPECT_EQ(d.at(2, 0), grey32(254));
  // Weights that could pass 255 are held at 255 instead of spilling.
  for (int i = 0; i < 256; ++i) t.redWeights[i] = t.greenWeights[i] = t.blueWeights[i] = uint8_t(i);
  zuDraw::MonochromePixels(s.view(), d.view(), whole(3, 1), FilterLayout::Bits32, kXrgb, split(k565), t);
  EXPECT_EQ(d.at(0, 0), grey32(255));
  // A small sum through the same weights, 10 + 11 + 12 = 33, shows that the limit leaves ordinary
  // results alone.
  s.at(1, 0) = 0x000A0B0C;
  zuDraw::MonochromePixels(s.view(), d.view(), whole(3, 1), FilterLayout::Bits32, kXrgb, split(k565), t);
  EXPECT_EQ(d.at(1, 0), grey32(10 + 11 + 12));
}

// Random pictures with zero pixels in every position of the vector steps,
// against the lookup written out, in both byte orders, with weights that are
// truncated products and with weights that are not.
TEST(Monochrome, MatchesTheLookupOnRandomPictures) {
  FilterTables products, scattered;
  zuDraw::FillMonochromeWeights(products, 0.7);
  uint32_t seed = 99;
  for (int i = 0; i < 256; ++i) {
    // Each weight is at most 85, so three of them reach 255 at most. The expected sum below
    // therefore needs no limit of its own.
    scattered.redWeights[i] = uint8_t(nextRandom(seed) % 86);
    scattered.greenWeights[i] = uint8_t(nextRandom(seed) % 86);
    scattered.blueWeights[i] = uint8_t(nextRandom(seed) % 86);
  }
  for (const FilterTables* t : {&products, &scattered})
    for (const ScreenPixelFormat* f : {&kXrgb, &kXbgr})
      for (int w : {1, 2, 3, 4, 6, 11, 19}) {
        Image32 s(w, 4), d(w, 4);
        for (uint32_t& p : s.pixels)
          p = nextRandom(seed) % 4 == 0 ? 0 : nextRandom(seed) | nextRandom(seed) << 24;
        for (uint32_t& p : d.pixels) p = nextRandom(seed);
        // The target's old content is kept because zero source pixels must leave it as it was.
        Image32 before = d;
        ASSERT_TRUE(zuDraw::MonochromePixels(s.view(), d.view(), whole(w, 4), FilterLayout::Bits32, *f,
                                             split(k565), *t));
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < w; ++x) {
            const uint32_t p = s.at(x, y);
            // redShift 16 means that red is in byte 2 and blue in byte 0; the other format swaps
            // them. Green is byte 1 in both.
            const uint32_t r = f->redShift == 16 ? byteOf(p, 2) : byteOf(p, 0);
            const uint32_t b = f->redShift == 16 ? byteOf(p, 0) : byteOf(p, 2);
            const uint32_t g = t->redWeights[r] + t->greenWeights[byteOf(p, 1)] + t->blueWeights[b];
            const uint32_t expected = p == 0 ? before.at(x, y) : (grey32(g) | (p & 0xFF000000));
            ASSERT_EQ(d.at(x, y), expected) << "w=" << w << " " << x << "," << y;
          }
      }
}

// Every setting's weights, and the default ones, over every channel value.
TEST(Monochrome, EveryChannelValueAtEverySetting) {
  // Each row holds a single channel: blue in row 0, green in row 1, red in row 2. Because a
  // channel of 0 has weight 0, a row reads back one weight table by itself.
  Image32 s(256, 3), d(256, 3);
  for (int x = 0; x < 256; ++x) {
    s.at(x, 0) = uint32_t(x);
    s.at(x, 1) = uint32_t(x) << 8;
    s.at(x, 2) = uint32_t(x) << 16;
  }
  for (int setting = 0; setting <= 11; ++setting) {
    FilterTables t;
    // Settings 0 to 10 stand for the factors 0.0 to 1.0; 11 is an extra round for the default
    // weights.
    if (setting == 11)
      zuDraw::InitFilterTables(t);
    else
      zuDraw::FillMonochromeWeights(t, setting * 0.1);
    ASSERT_TRUE(zuDraw::MonochromePixels(s.view(), d.view(), whole(256, 3), FilterLayout::Bits32, kXrgb,
                                         split(k565), t));
    // Column 0 is left out because its pixels are zero and the kernel skips them.
    for (int x = 1; x < 256; ++x) {
      ASSERT_EQ(d.at(x, 0), grey32(t.blueWeights[x])) << setting << " " << x;
      ASSERT_EQ(d.at(x, 1), grey32(t.greenWeights[x])) << setting << " " << x;
      ASSERT_EQ(d.at(x, 2), grey32(t.redWeights[x])) << setting << " " << x;
    }
  }
}

TEST(Monochrome, SixteenBitWhiteAtHalfBrightness) {
  FilterTables t;
  zuDraw::FillMonochromeWeights(t, 0.5);
  // 31 splits to weights 3 + 6 + 4 = 13, placed in the top five bits of each channel.
  Image16 s(2, 1, 0xFFFF), d(2, 1, 0x1111);
  s.at(1, 0) = 0;
  ASSERT_TRUE(
      zuDraw::MonochromePixels(s.view(), d.view(), whole(2, 1), FilterLayout::Bits16, k565, split(k565), t));
  // Green has six bits in this format, but the five-bit result goes into its upper five (shift 6),
  // leaving the lowest green bit clear.
  EXPECT_EQ(d.at(0, 0), 13 << 11 | 13 << 6 | 13);
  EXPECT_EQ(d.at(1, 0), 0x1111);  // zero source pixel skipped

  // White in 5-5-5 is 0x7FFF, and the split table must match the format: with the 5-6-5 table the
  // channels would be taken from the wrong bits.
  Image16 s5(1, 1, 0x7FFF), d5(1, 1);
  ASSERT_TRUE(zuDraw::MonochromePixels(s5.view(), d5.view(), whole(1, 1), FilterLayout::Bits16, k555,
                                       split(k555), t));
  EXPECT_EQ(d5.at(0, 0), 13 << 10 | 13 << 5 | 13);
}

// ---- shade ---------------------------------------------------------------------

// The shade written the slow way: a running pass, four neighbours as they stand.
void referenceShade32(Image32& im, int left, int top, int w, int h, const ScreenPixelFormat& f) {
  // The loops below write into the picture they read. When a pixel is reached, its left and upper
  // neighbours are already shaded while the right and lower ones are still original, so the order,
  // left to right and top to bottom, is part of the result. The outermost rows and columns of the
  // area are read but not written.
  const uint32_t shift[3] = {f.redShift, f.greenShift, f.blueShift};
  const uint32_t max[3] = {f.redMax, f.greenMax, f.blueMax};
  const uint32_t shift5[3] = {f.red5Shift, f.green5Shift, f.blue5Shift};
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      const uint32_t n[4] = {im.at(left + x - 1, top + y), im.at(left + x + 1, top + y),
                             im.at(left + x, top + y - 1), im.at(left + x, top + y + 1)};
      uint32_t out = 0;
      for (int c = 0; c < 3; ++c) {
        uint32_t sum = 0;
        for (uint32_t p : n) sum += (p >> shift[c]) & max[c];
        // The average is cut to a whole number and placed at the format's 5-bit shift. `out`
        // starts from 0, so bits outside the three channels, such as byte 3, come out clear.
        out |= (sum / 4) << shift5[c];
      }
      im.at(left + x, top + y) = out;
    }
}

void referenceShade16(Image16& im, int w, int h, const ScreenPixelFormat& f) {
  // The 16-bit pass takes its channels from the split table, where white counts as 31 in each of
  // them, green included. Otherwise it follows the same running order as the 32-bit one.
  const PixelSplitTable& t = split(f);
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      const zuDraw::PixelSplit n[4] = {t[im.at(x - 1, y)], t[im.at(x + 1, y)], t[im.at(x, y - 1)],
                                       t[im.at(x, y + 1)]};
      uint32_t r = 0, g = 0, b = 0;
      for (const auto& e : n) r += e.red, g += e.green, b += e.blue;
      im.at(x, y) = uint16_t((r / 4) << f.red5Shift | (g / 4) << f.green5Shift | (b / 4) << f.blue5Shift);
    }
}

TEST(Shade, WhiteLeftColumnLeavesAFadingTrail) {
  const int w = 6, h = 9;
  Image32 im(w, h, 0xFF000000);  // byte 3 set everywhere: the shade clears it
  for (int y = 0; y < h; ++y) im.at(0, y) = 0xFFFFFFFF;
  ASSERT_TRUE(zuDraw::ShadePixels32(im.view(), 0, 0, w, h, kXrgb));
  // Each figure is (255 + the shaded pixel above) / 4, the other two neighbours being black: 255 /
  // 4 = 63, 318 / 4 = 79, 334 / 4 = 83, 338 / 4 = 84. From there 339 / 4 stays at 84.
  const uint32_t column[] = {63, 79, 83, 84, 84, 84, 84};
  for (int y = 1; y < h - 1; ++y) EXPECT_EQ(im.at(1, y), grey32(column[y - 1])) << "row " << y;
  // The left neighbour was shaded to 63 just before, so 63 / 4 = 15. Reading the unshaded picture
  // would give 0 here, and there would be no trail.
  EXPECT_EQ(im.at(2, 1), grey32(15));
  // The border stays.
  for (int x = 0; x < w; ++x) {
    EXPECT_EQ(im.at(x, 0), x == 0 ? 0xFFFFFFFF : 0xFF000000) << x;
    EXPECT_EQ(im.at(x, h - 1), x == 0 ? 0xFFFFFFFF : 0xFF000000) << x;
  }
  for (int y = 0; y < h; ++y) EXPECT_EQ(im.at(w - 1, y), 0xFF000000u) << y;
}

TEST(Shade, SixteenBitWhiteLeftColumn) {
  Image16 im(5, 5);
  for (int y = 0; y < 5; ++y) im.at(0, y) = 0xFFFF;
  ASSERT_TRUE(zuDraw::ShadePixels16(im.view(), 0, 0, 5, 5, k565, split(k565)));
  // 31 / 4 = 7, then (31 + 7) / 4 = 9, placed at the 5-bit shifts.
  EXPECT_EQ(im.at(1, 1), 7 << 11 | 7 << 6 | 7);
  EXPECT_EQ(im.at(1, 2), 9 << 11 | 9 << 6 | 9);
  // One step further right, the new value 7 is divided again: 7 / 4 = 1.
  EXPECT_EQ(im.at(2, 1), 1 << 11 | 1 << 6 | 1);
}

struct ShadeCase {
  const char* what;
  const ScreenPixelFormat* format;
  int width, height;
};

// Random pictures of sizes that leave every remainder of the vector steps,
// against the slow running pass, for every layout.
TEST(Shade, MatchesTheRunningPassOnRandomPictures) {
  // Three channels of ten bits fill the lower 30 bits, so code that assumed channels to be whole
  // bytes would fail on this format.
  const ScreenPixelFormat oddMasks = MakeScreenPixelFormat(0x3FF00000, 0x000FFC00, 0x000003FF);
  const ShadeCase cases[] = {{"xrgb 3x3", &kXrgb, 3, 3},
                             {"xrgb 4x5", &kXrgb, 4, 5},
                             {"xrgb 9x4", &kXrgb, 9, 4},
                             {"xrgb 70x6", &kXrgb, 70, 6},
                             {"xrgb 37x23", &kXrgb, 37, 23},
                             {"xbgr 17x6", &kXbgr, 17, 6},
                             {"10-bit channels 13x7", &oddMasks, 13, 7},
                             {"565 21x9", &k565, 21, 9},
                             {"555 8x8", &k555, 8, 8}};
  for (const ShadeCase& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t seed = uint32_t(c.width * 131 + c.height);
    // A greenMax of 255 or 1023 marks the 32-bit formats in the table above; 63 and 31 go to the
    // 16-bit kernel.
    if (c.format->greenMax == 255 || c.format->greenMax == 1023) {
      Image32 im(c.width, c.height);
      for (uint32_t& p : im.pixels) p = nextRandom(seed) | nextRandom(seed) << 24;
      Image32 expected = im;
      referenceShade32(expected, 0, 0, c.width, c.height, *c.format);
      ASSERT_TRUE(zuDraw::ShadePixels32(im.view(), 0, 0, c.width, c.height, *c.format));
      // Whole vectors are compared, including the three spare pixels after each row, so a vector
      // step that writes past the row's end is caught too.
      EXPECT_EQ(im.pixels, expected.pixels);
    } else {
      Image16 im(c.width, c.height);
      for (uint16_t& p : im.pixels) p = uint16_t(nextRandom(seed));
      Image16 expected = im;
      referenceShade16(expected, c.width, c.height, *c.format);
      ASSERT_TRUE(zuDraw::ShadePixels16(im.view(), 0, 0, c.width, c.height, *c.format, split(*c.format)));
      EXPECT_EQ(im.pixels, expected.pixels);
    }
  }
}

TEST(Shade, AreaPlacementSmallAreasAndCutting) {
  Image32 im(12, 10);
  uint32_t seed = 3;
  for (uint32_t& p : im.pixels) p = nextRandom(seed);
  const Image32 original = im;

  // Under three pixels wide or high: unchanged.
  ASSERT_TRUE(zuDraw::ShadePixels32(im.view(), 0, 0, 2, 10, kXrgb));
  ASSERT_TRUE(zuDraw::ShadePixels32(im.view(), 0, 0, 12, 2, kXrgb));
  ASSERT_TRUE(zuDraw::ShadePixels32(im.view(), 0, 0, -5, 10, kXrgb));
  EXPECT_EQ(im.pixels, original.pixels);

  // An inner area: only its inside changes.
  Image32 expected = im;
  // The rim of the area is left alone as well, so with a 6 x 5 area at (3, 2) the pixels that
  // change are columns 4 to 7 and rows 3 to 5.
  referenceShade32(expected, 3, 2, 6, 5, kXrgb);
  ASSERT_TRUE(zuDraw::ShadePixels32(im.view(), 3, 2, 6, 5, kXrgb));
  EXPECT_EQ(im.pixels, expected.pixels);

  // An area reaching outside the picture is cut to it.
  im = original;
  expected = original;
  referenceShade32(expected, 0, 0, 12, 10, kXrgb);
  // The cut area is the full 12 x 10 picture, so it is the picture's own edge that now serves as
  // the unchanged border.
  ASSERT_TRUE(zuDraw::ShadePixels32(im.view(), -4, -4, 100, 100, kXrgb));
  EXPECT_EQ(im.pixels, expected.pixels);
}

// ---- the common frame ----------------------------------------------------------

struct ClipCase {
  const char* what;
  // dx, dy is where the source corner lands; sx, sy to sx2, sy2 is the source rectangle with its
  // end excluded, so the uncut width is sx2 - sx.
  int dx, dy, sx, sy, sx2, sy2;
  FilterFrame expected;
  bool empty;
};

// Cutting on the left or top moves the source start by the same amount as the target: dx 0 becomes
// 10, so sx goes from 5 to 15 and the width from 50 to 40. Cutting on the right or bottom only
// shortens: 100 + 50 passes 110, which leaves 10.
TEST(ClipFilterFrame, CutsAgainstTheClipRectangle) {
  // Clip rectangle (10, 20) - (110, 220).
  const ClipCase cases[] = {
      {"inside", 10, 20, 0, 0, 50, 40, {10, 20, 0, 0, 50, 40}, false},
      {"left of the clip", 0, 30, 5, 0, 55, 10, {10, 30, 15, 0, 40, 10}, false},
      {"above the clip", 20, 5, 0, 7, 10, 47, {20, 20, 0, 22, 10, 25}, false},
      {"past the right and bottom", 100, 200, 0, 0, 50, 50, {100, 200, 0, 0, 10, 20}, false},
      {"ends at the clip edge", 110, 20, 0, 0, 30, 10, {110, 20, 0, 0, 0, 10}, false},
      {"wholly right", 150, 20, 0, 0, 30, 10, {150, 20, 0, 0, -40, 10}, true},
      {"wholly below", 10, 300, 0, 0, 30, 10, {10, 300, 0, 0, 30, -80}, true},
      {"wholly left", -50, 20, 0, 0, 30, 10, {10, 20, 60, 0, -30, 10}, true},
      {"wholly above", 10, -50, 0, 0, 30, 10, {10, 20, 0, 70, 30, -60}, true},
      {"inverted source", 10, 20, 30, 0, 20, 10, {10, 20, 30, 0, -10, 10}, true},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.what);
    const FilterFrame f = zuDraw::ClipFilterFrame(c.dx, c.dy, c.sx, c.sy, c.sx2, c.sy2, 10, 20, 110, 220);
    EXPECT_EQ(f.dx, c.expected.dx);
    EXPECT_EQ(f.dy, c.expected.dy);
    EXPECT_EQ(f.sx, c.expected.sx);
    EXPECT_EQ(f.sy, c.expected.sy);
    EXPECT_EQ(f.w, c.expected.w);
    EXPECT_EQ(f.h, c.expected.h);
    // A size of exactly 0 does not count as empty, as the case at the clip edge shows; a negative
    // width or height does. Kernels can therefore be handed frames without any pixels.
    EXPECT_EQ(f.Empty(), c.empty);
  }
}

TEST(ClipFilterFrame, ExtremeArgumentsDoNotOverflow) {
  // Moving the left edge from the smallest int to 0 needs a distance that an int cannot hold, and
  // signed overflow is undefined. The exact frame is left open: it must be empty or no wider than
  // the clip.
  const FilterFrame f = zuDraw::ClipFilterFrame(std::numeric_limits<int>::min(), 0, 0, 0,
                                                std::numeric_limits<int>::max(), 10, 0, 0, 100, 100);
  EXPECT_TRUE(f.Empty() || f.w <= 100);
}

TEST(Frames, KernelsWriteOnlyTheClippedArea) {
  // The source's (0, 0) - (8, 4) put at (-3, -1) with the clip at (0, 0) - (6, 6):
  // target (0, 0) - (5, 3) comes from source (3, 1) onwards.
  Image32 s(8, 4), t(6, 6, 0x111111);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) s.at(x, y) = grey32(uint32_t(10 * y + x + 1));
  const FilterFrame f = zuDraw::ClipFilterFrame(-3, -1, 0, 0, 8, 4, 0, 0, 6, 6);
  ASSERT_FALSE(f.Empty());
  ASSERT_TRUE(
      zuDraw::BrightnessPixels(s.view(), t.view(), f, 1.0f, FilterLayout::Bits32, FilterForm::Fast, kXrgb));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      // Factor 1 copies the source, so the shift by (3, 1) can be read directly from the pixels.
      // Column 5 and rows 3 to 5 lie inside the clip but outside the moved source and must keep
      // their filling.
      const uint32_t expected = (x < 5 && y < 3) ? s.at(x + 3, y + 1) : 0x111111u;
      EXPECT_EQ(t.at(x, y), expected) << x << "," << y;
    }
}

TEST(Frames, SourceRectangleBeyondTheSourceIsCut) {
  Image32 s(4, 4, grey32(200)), t(10, 10, 0x010101);
  // Source (-2, -2) - (8, 8) at (3, 3): only the source's own 4 x 4 pixels are read.
  const FilterFrame f = zuDraw::ClipFilterFrame(3, 3, -2, -2, 8, 8, 0, 0, 10, 10);
  // Clipping knows only the target rectangle, so f still starts at source -2 and is 7 wide (3 + 10
  // cut at 10). Fitting moves both corners by 2, to 0 and 5, and then shortens the remaining 5
  // pixels to the source's 4.
  const FilterFrame fit = zuDraw::FitFrameToBuffers(f, s.view(), t.view());
  EXPECT_EQ(fit.dx, 5);
  EXPECT_EQ(fit.dy, 5);
  EXPECT_EQ(fit.sx, 0);
  EXPECT_EQ(fit.sy, 0);
  EXPECT_EQ(fit.w, 4);
  EXPECT_EQ(fit.h, 4);
  // The frame is passed before fitting, so the kernel has to do that step itself; otherwise it
  // would read in front of the source's first row.
  ASSERT_TRUE(
      zuDraw::BlendPixels(s.view(), t.view(), f, 1.0f, FilterLayout::Bits32, FilterForm::Plain, kXrgb));
  int changed = 0;
  // Counts the pixels that now carry the source's grey: 4 x 4 = 16. Spare pixels beyond the rows
  // are counted as well, so a stray write there would spoil the sum.
  for (uint32_t p : t.pixels) changed += p == grey32(200);
  EXPECT_EQ(changed, 16);
  EXPECT_EQ(t.at(5, 5), grey32(200));
  EXPECT_EQ(t.at(8, 8), grey32(200));
}

TEST(Frames, UnusableBuffersAreRefused) {
  Image32 s(4, 4), t(4, 4);
  PixelBuffer none = s.view();
  none.bits = nullptr;
  PixelBuffer narrow = t.view();
  // Four 32-bit pixels need 16 bytes. With a shorter pitch the rows would overlap, and the last
  // one would reach past the memory the view describes.
  narrow.pitch = 8;  // less than four 32-bit pixels
  const FilterTables tables;
  EXPECT_FALSE(
      zuDraw::BlendPixels(none, t.view(), whole(4, 4), 0.5f, FilterLayout::Bits32, FilterForm::Fast, kXrgb));
  EXPECT_FALSE(zuDraw::BrightnessPixels(s.view(), narrow, whole(4, 4), 0.5f, FilterLayout::Bits32,
                                        FilterForm::Fast, kXrgb));
  EXPECT_FALSE(zuDraw::MonochromePixels(s.view(), narrow, whole(4, 4), FilterLayout::Bits32, kXrgb,
                                        split(k565), tables));
  EXPECT_FALSE(zuDraw::ShadePixels32(narrow, 0, 0, 4, 4, kXrgb));
  EXPECT_FALSE(zuDraw::ShadePixels16(none, 0, 0, 4, 4, k565, split(k565)));
  // The same pitch is wide enough for four 16-bit pixels.
  Image16 s16(4, 4), t16(4, 4);
  PixelBuffer t16view = t16.view();
  t16view.pitch = 8;
  EXPECT_TRUE(zuDraw::BlendPixels(s16.view(), t16view, whole(4, 4), 0.5f, FilterLayout::Bits16,
                                  FilterForm::Fast, k565));
}

TEST(FilterLayout, ChosenByDisplayDepth) {
  EXPECT_EQ(zuDraw::FilterLayoutFor(16), FilterLayout::Bits16);
  EXPECT_EQ(zuDraw::FilterLayoutFor(15), FilterLayout::Bits16);
  // Depth 24 goes with the four-byte layout, as the kernels have no packed three-byte form; depth
  // 15 shares the two-byte layout with 16.
  EXPECT_EQ(zuDraw::FilterLayoutFor(24), FilterLayout::Bits32);
  EXPECT_EQ(zuDraw::FilterLayoutFor(32), FilterLayout::Bits32);
}

}  // namespace
