/*
 * Checks how channel masks turn into maxima and shifts, and how those split a 16-bit pixel into
 * five-bit red, green and blue. The parameterized cases cover the mask arithmetic, including
 * missing masks, and a further test reaches it through PixelFormat. The table tests then feed such
 * a format to FillPixelSplitTable and compare all 65536 entries with shifts worked out by hand.
 * The last test runs both steps through FillPixelLayout, where the colour depth decides whether
 * the table is written.
 */
#include "gfx/draw/pixel_layout.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using platform::PixelFormat;
using zuDraw::MakeScreenPixelFormat;
using zuDraw::PixelSplitTable;
using zuDraw::ScreenPixelFormat;

// Arrays run red, green, blue. A maximum is the mask moved down by its shift: 0x07E0 >> 5 = 63. In
// the listed layouts shifts5 differs from shifts only for six-bit green, where one more step drops
// the lowest bit.
struct FormatCase {
  const char* name;
  uint32_t red, green, blue;
  uint32_t maxima[3];
  uint16_t shifts[3];
  uint16_t shifts5[3];
};

class ScreenPixelFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(ScreenPixelFormatTest, MaximaAndShifts) {
  const FormatCase& c = GetParam();
  const ScreenPixelFormat f = MakeScreenPixelFormat(c.red, c.green, c.blue);
  EXPECT_EQ(f.redMask, c.red);
  EXPECT_EQ(f.greenMask, c.green);
  EXPECT_EQ(f.blueMask, c.blue);
  EXPECT_EQ(f.redMax, c.maxima[0]);
  EXPECT_EQ(f.greenMax, c.maxima[1]);
  EXPECT_EQ(f.blueMax, c.maxima[2]);
  EXPECT_EQ(f.redShift, c.shifts[0]);
  EXPECT_EQ(f.greenShift, c.shifts[1]);
  EXPECT_EQ(f.blueShift, c.shifts[2]);
  EXPECT_EQ(f.red5Shift, c.shifts5[0]);
  EXPECT_EQ(f.green5Shift, c.shifts5[1]);
  EXPECT_EQ(f.blue5Shift, c.shifts5[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ScreenPixelFormatTest,
    testing::Values(FormatCase{"rgb565", 0xF800, 0x07E0, 0x001F, {31, 63, 31}, {11, 5, 0}, {11, 6, 0}},
                    FormatCase{"rgb555", 0x7C00, 0x03E0, 0x001F, {31, 31, 31}, {10, 5, 0}, {10, 5, 0}},
                    FormatCase{"xrgb8888", 0xFF0000, 0xFF00, 0xFF, {255, 255, 255}, {16, 8, 0}, {16, 8, 0}},
                    FormatCase{"xbgr8888", 0xFF, 0xFF00, 0xFF0000, {255, 255, 255}, {0, 8, 16}, {0, 8, 16}},
                    FormatCase{"bgr565", 0x001F, 0x07E0, 0xF800, {31, 63, 31}, {0, 5, 11}, {0, 6, 11}},
                    FormatCase{"no masks", 0, 0, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}),
    [](const testing::TestParamInfo<FormatCase>& i) {
      // gtest accepts only letters, digits and underscores here, so "no masks" becomes "no_masks".
      // Names must remain distinct after the replacement.
      std::string n = i.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(ScreenPixelFormat, FromSharedFormats) {
  const ScreenPixelFormat f = MakeScreenPixelFormat(PixelFormat::R5G6B5);
  EXPECT_EQ(f.greenMax, 63u);
  EXPECT_EQ(f.green5Shift, 6);
  const ScreenPixelFormat g = MakeScreenPixelFormat(PixelFormat::X8R8G8B8);
  EXPECT_EQ(g.redMask, 0xFF0000u);
  EXPECT_EQ(g.redShift, 16);
}

TEST(PixelSplitTable, Rgb565FillsEveryEntry) {
  auto table = std::make_unique<PixelSplitTable>();
  zuDraw::FillPixelSplitTable(*table, MakeScreenPixelFormat(PixelFormat::R5G6B5));
  // The counter is wider than a pixel because a 16-bit one would wrap to 0 and never reach 65536.
  for (uint32_t p = 0; p < 65536; ++p) {
    const auto& e = (*table)[p];
    ASSERT_EQ(e.red, p >> 11) << p;
    ASSERT_EQ(e.green, ((p >> 5) & 63) >> 1) << p;
    ASSERT_EQ(e.blue, p & 31) << p;
  }
  EXPECT_EQ((*table)[0xFFFF].green, 31);
}

TEST(PixelSplitTable, Rgb555FillsThirtyTwoCubedAndLeavesTheRestZero) {
  auto table = std::make_unique<PixelSplitTable>();
  // Leftovers from an earlier fill must not survive.
  for (auto& e : table->entries) e = {9, 9, 9};
  zuDraw::FillPixelSplitTable(*table, MakeScreenPixelFormat(PixelFormat::X1R5G5B5));
  int filled = 0;
  for (uint32_t p = 0; p < 65536; ++p) {
    const auto& e = (*table)[p];
    // Masks cover 15 bits, so pixels from 32768 up have the unused top bit set and must read as
    // zero.
    if (p < 32768) {
      ASSERT_EQ(e.red, (p >> 10) & 31) << p;
      ASSERT_EQ(e.green, (p >> 5) & 31) << p;
      ASSERT_EQ(e.blue, p & 31) << p;
      ++filled;
    } else {
      ASSERT_TRUE(e.red == 0 && e.green == 0 && e.blue == 0) << p;
    }
  }
  EXPECT_EQ(filled, 32 * 32 * 32);
}

TEST(PixelLayout, SplitTableOnlyForSixteenBitDisplays) {
  auto table = std::make_unique<PixelSplitTable>();
  // White would split into 31, 31, 31, so this marker shows whether the fill ran: it survives the
  // 32-bit call and is replaced by the 16-bit one.
  table->entries[0xFFFF] = {1, 2, 3};
  ScreenPixelFormat f;
  zuDraw::FillPixelLayout(f, *table, 0xFF0000, 0xFF00, 0xFF, 32);
  EXPECT_EQ(f.redShift, 16);
  EXPECT_EQ((*table)[0xFFFF].red, 1);  // untouched
  zuDraw::FillPixelLayout(f, *table, 0xF800, 0x07E0, 0x001F, 16);
  EXPECT_EQ(f.green5Shift, 6);
  EXPECT_EQ((*table)[0xFFFF].red, 31);
  EXPECT_EQ((*table)[0xFFFF].green, 31);
}

}  // namespace
