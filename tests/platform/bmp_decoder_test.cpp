#include "platform/image/bmp_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using platform::PixelBuffer;
using platform::PixelFormat;
using platform::gdi::Bitmap;
using platform::gdi::BmpError;
using platform::gdi::BmpLimits;
using platform::gdi::decodeBmp;
using platform::gdi::decodeDib;

using Bytes = std::vector<uint8_t>;

void put16(Bytes& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
void put32(Bytes& v, size_t at, uint32_t x) {
  put16(v, at, x & 0xFFFF);
  put16(v, at + 2, x >> 16);
}

// A hand-built BMP: header of the given size, optional masks after a 40-byte
// header, palette (0x00RRGGBB), then the pixel bytes exactly as given.
struct BmpLayout {
  uint32_t headerSize = 40;
  int32_t width = 1, height = 1;
  uint16_t bpp = 24;
  uint32_t compression = 0;
  std::vector<uint32_t> palette;
  std::vector<uint32_t> masks;  // after a 40-byte header, or inside a larger one
  uint32_t clrUsed = 0;
  Bytes pixels;
};

Bytes buildDib(const BmpLayout& s) {
  Bytes v(s.headerSize, 0);
  put32(v, 0, s.headerSize);
  if (s.headerSize == 12) {
    put16(v, 4, uint32_t(s.width));
    put16(v, 6, uint32_t(s.height));
    put16(v, 8, 1);
    put16(v, 10, s.bpp);
  } else {
    put32(v, 4, uint32_t(s.width));
    put32(v, 8, uint32_t(s.height));
    put16(v, 12, 1);
    put16(v, 14, s.bpp);
    put32(v, 16, s.compression);
    put32(v, 32, s.clrUsed);
    if (s.headerSize >= 52)
      for (size_t i = 0; i < s.masks.size(); ++i) put32(v, 40 + 4 * i, s.masks[i]);
  }
  if (s.headerSize == 40)
    for (uint32_t m : s.masks) {
      v.resize(v.size() + 4);
      put32(v, v.size() - 4, m);
    }
  for (uint32_t c : s.palette) {
    v.push_back(uint8_t(c));
    v.push_back(uint8_t(c >> 8));
    v.push_back(uint8_t(c >> 16));
    if (s.headerSize != 12) v.push_back(0);
  }
  v.insert(v.end(), s.pixels.begin(), s.pixels.end());
  return v;
}

Bytes buildBmp(const BmpLayout& s) {
  Bytes dib = buildDib(s);
  Bytes v(14 + dib.size(), 0);
  v[0] = 'B';
  v[1] = 'M';
  put32(v, 2, uint32_t(v.size()));
  put32(v, 10, uint32_t(v.size() - s.pixels.size()));
  std::copy(dib.begin(), dib.end(), v.begin() + 14);
  return v;
}

std::vector<uint32_t> pixelsOf(const Bitmap& b) { return b.pixels(); }

struct DecodeCase {
  std::string name;
  BmpLayout layout;
  int width, height;
  std::vector<uint32_t> expected;  // top-down 0x00RRGGBB
};

std::vector<DecodeCase> decodeCases() {
  std::vector<DecodeCase> cases;
  // 1 bit, 3 x 2, bottom-up: file row 0 is the bottom row.
  cases.push_back({"bpp1",
                   {40, 3, 2, 1, 0, {0x102030, 0xA0B0C0}, {}, 0, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}},
                   3,
                   2,
                   {0x102030, 0xA0B0C0, 0x102030, 0xA0B0C0, 0x102030, 0xA0B0C0}});
  // 4 bit with a 3-entry palette (clrUsed); index 5 is past the palette and reads black.
  cases.push_back({"bpp4",
                   {40, 3, 1, 4, 0, {0x111111, 0x222222, 0x333333}, {}, 3, {0x21, 0x50, 0, 0}},
                   3,
                   1,
                   {0x333333, 0x222222, 0x000000}});
  cases.push_back({"bpp8_topdown",
                   {40, 2, -2, 8, 0, {0xFF0000, 0x00FF00, 0x0000FF}, {}, 3, {0, 1, 0, 0, 2, 0, 0, 0}},
                   2,
                   2,
                   {0xFF0000, 0x00FF00, 0x0000FF, 0xFF0000}});
  // The core header has no colour count: always 256 three-byte entries.
  std::vector<uint32_t> corePalette(256, 0x808080);
  corePalette[0] = 0x123456;
  corePalette[1] = 0x654321;
  cases.push_back(
      {"bpp8_core_header", {12, 2, 1, 8, 0, corePalette, {}, 0, {1, 0, 0, 0}}, 2, 1, {0x654321, 0x123456}});
  // 16 bit BI_RGB is 5-5-5.
  cases.push_back({"bpp16_555",
                   {40, 3, 1, 16, 0, {}, {}, 0, {0x00, 0x7C, 0xE0, 0x03, 0x21, 0x04, 0, 0}},
                   3,
                   1,
                   {0xFF0000, 0x00FF00, 0x080808}});
  cases.push_back(
      {"bpp16_565_bitfields",
       {40, 4, 1, 16, 3, {}, {0xF800, 0x07E0, 0x001F}, 0, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x41, 0x08}},
       4,
       1,
       {0xFF0000, 0x00FF00, 0x0000FF, 0x080808}});
  cases.push_back({"bpp16_565_v5_header",
                   {124, 2, 1, 16, 3, {}, {0xF800, 0x07E0, 0x001F}, 0, {0x00, 0xF8, 0x1F, 0x00}},
                   2,
                   1,
                   {0xFF0000, 0x0000FF}});
  // 24 bit, 3 x 2: rows padded to 12 bytes, bottom-up.
  cases.push_back({"bpp24_bottomup",
                   {40, 3, 2, 24, 0, {}, {}, 0, {1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0,
                                                 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0}},
                   3,
                   2,
                   {0x0C0B0A, 0x0F0E0D, 0x121110, 0x030201, 0x060504, 0x090807}});
  cases.push_back({"bpp24_topdown_v4_header",
                   {108, 1, -2, 24, 0, {}, {}, 0, {1, 2, 3, 0, 4, 5, 6, 0}},
                   1,
                   2,
                   {0x030201, 0x060504}});
  // 32 bit BI_RGB ignores the top byte.
  cases.push_back({"bpp32_rgb",
                   {40, 2, 1, 32, 0, {}, {}, 0, {1, 2, 3, 0xFF, 4, 5, 6, 0x80}},
                   2,
                   1,
                   {0x030201, 0x060504}});
  // 32 bit with masks in R-G-B byte order instead of B-G-R.
  cases.push_back({"bpp32_bitfields",
                   {40, 1, 1, 32, 3, {}, {0x0000FF, 0x00FF00, 0xFF0000}, 0, {1, 2, 3, 0}},
                   1,
                   1,
                   {0x010203}});
  // RLE8: a run, an absolute run, end of line; a delta over one pixel, a run, end of bitmap.
  cases.push_back({"rle8",
                   {40,
                    4,
                    2,
                    8,
                    1,
                    {0x000000, 0x111111, 0x222222, 0x333333},
                    {},
                    4,
                    {2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 0, 2, 3, 0, 1}},
                   4,
                   2,
                   {0x000000, 0x333333, 0x333333, 0x000000,     // top row: delta skipped x = 0
                    0x111111, 0x111111, 0x222222, 0x333333}});  // bottom row, first in the file
  // RLE4: 3 pixels alternating 1,2; an absolute run of 3 nibbles (padded); end of bitmap.
  cases.push_back(
      {"rle4",
       {40, 6, 1, 4, 2, {0x000000, 0x111111, 0x222222, 0x333333}, {}, 4, {3, 0x12, 0, 3, 0x32, 0x10, 0, 1}},
       6,
       1,
       {0x111111, 0x222222, 0x111111, 0x333333, 0x222222, 0x111111}});
  return cases;
}

class BmpDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(BmpDecode, FileAndPackedDibGiveTheKnownPixels) {
  const DecodeCase& c = GetParam();
  Bitmap file, dib;
  ASSERT_EQ(decodeBmp(buildBmp(c.layout), file), BmpError::None);
  EXPECT_EQ(file.width(), c.width);
  EXPECT_EQ(file.height(), c.height);
  EXPECT_EQ(file.bitDepth(), c.layout.bpp);
  EXPECT_EQ(pixelsOf(file), c.expected);
  if (c.layout.bpp <= 8) {
    EXPECT_EQ(file.palette, c.layout.palette);
  }
  ASSERT_EQ(decodeDib(buildDib(c.layout), dib), BmpError::None);
  EXPECT_EQ(pixelsOf(dib), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, BmpDecode, ::testing::ValuesIn(decodeCases()),
                         [](const auto& info) { return info.param.name; });

TEST(BmpDecode, PixelOffsetInsideThePaletteShortensIt) {
  // The header promises 256 colours but the pixels start after two of them.
  BmpLayout s{40, 2, 1, 8, 0, {0x0000FF, 0x00FF00}, {}, 0, {1, 7, 0, 0}};
  Bitmap b;
  ASSERT_EQ(decodeBmp(buildBmp(s), b), BmpError::None);
  EXPECT_EQ(pixelsOf(b), (std::vector<uint32_t>{0x00FF00, 0x000000}));
  EXPECT_EQ(b.palette.size(), 2u);
}

struct RefusalCase {
  std::string name;
  std::function<void(Bytes&)> damage;
  BmpError expected;
};

// A valid 24-bit 2 x 2 file (header 14 + 40, pixels at 54, 16 bytes).
BmpLayout base24() { return {40, 2, 2, 24, 0, {}, {}, 0, Bytes(16, 0x55)}; }
// A valid 8-bit 2 x 1 file with 256 colours (pixels at 54 + 1024).
BmpLayout base8() {
  BmpLayout s{40, 2, 1, 8, 0, std::vector<uint32_t>(256, 0x808080), {}, 0, {0, 1, 0, 0}};
  return s;
}

std::vector<RefusalCase> refusalCases() {
  auto set32 = [](size_t at, uint32_t v) { return [=](Bytes& b) { put32(b, at, v); }; };
  auto set16 = [](size_t at, uint32_t v) { return [=](Bytes& b) { put16(b, at, v); }; };
  auto cut = [](size_t n) { return [=](Bytes& b) { b.resize(n); }; };
  return {
      {"truncated_header", cut(30), BmpError::TooShort},
      {"truncated_file_header", cut(10), BmpError::TooShort},
      {"signature", [](Bytes& b) { b[1] = 'N'; }, BmpError::BadSignature},
      {"header_size", set32(14, 41), BmpError::BadHeaderSize},
      {"planes", set16(26, 2), BmpError::BadPlanes},
      {"bpp7", set16(28, 7), BmpError::BadBitCount},
      {"bpp0", set16(28, 0), BmpError::BadBitCount},
      {"width0", set32(18, 0), BmpError::BadSize},
      {"width_negative", set32(18, uint32_t(-2)), BmpError::BadSize},
      {"height0", set32(22, 0), BmpError::BadSize},
      {"height_int_min", set32(22, 0x80000000u), BmpError::BadSize},
      {"width_huge", set32(18, 40000), BmpError::TooLarge},
      {"height_huge_topdown", set32(22, uint32_t(-40000)), BmpError::TooLarge},
      {"area_huge", [](Bytes& b) { put32(b, 18, 30000), put32(b, 22, 30000); }, BmpError::TooLarge},
      {"offset_past_end", set32(10, 5000), BmpError::BadOffset},
      {"offset_inside_header", set32(10, 40), BmpError::BadOffset},
      {"pixels_truncated", cut(54 + 12), BmpError::PixelsTruncated},
      {"compression_jpeg", set32(30, 4), BmpError::BadCompression},
      {"rle8_on_24_bits", set32(30, 1), BmpError::BadCompression},
      {"bitfields_on_24_bits", set32(30, 3), BmpError::BadCompression},
  };
}

class BmpRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(BmpRefusal, DamagedFileIsRefused) {
  Bytes file = buildBmp(base24());
  Bitmap b;
  ASSERT_EQ(decodeBmp(file, b), BmpError::None);
  GetParam().damage(file);
  Bitmap out;
  EXPECT_EQ(decodeBmp(file, out), GetParam().expected);
  EXPECT_TRUE(out.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, BmpRefusal, ::testing::ValuesIn(refusalCases()),
                         [](const auto& info) { return info.param.name; });

TEST(BmpRefusal, PaletteAndMasksAndRunLengthData) {
  Bitmap b;
  // The file ends inside the palette.
  Bytes pal = buildBmp(base8());
  pal.resize(54 + 400);
  EXPECT_EQ(decodeBmp(pal, b), BmpError::PaletteTruncated);
  // A packed DIB without its palette.
  Bytes dib = buildDib(base8());
  dib.resize(40 + 64);
  EXPECT_EQ(decodeDib(dib, b), BmpError::PaletteTruncated);

  auto fields = [](std::vector<uint32_t> m, uint16_t bpp = 16) {
    return buildBmp({40, 1, 1, bpp, 3, {}, m, 0, {0, 0, 0, 0}});
  };
  EXPECT_EQ(decodeBmp(fields({0xF800, 0x0FE0, 0x001F}), b), BmpError::BadBitfields);  // overlap
  EXPECT_EQ(decodeBmp(fields({0xF100, 0x07E0, 0x001F}), b), BmpError::BadBitfields);  // not contiguous
  EXPECT_EQ(decodeBmp(fields({0, 0, 0}), b), BmpError::BadBitfields);
  EXPECT_EQ(decodeBmp(fields({0x1F0000, 0x07E0, 0x001F}), b), BmpError::BadBitfields);  // wider than 16 bits

  std::vector<uint32_t> grey = {0, 0x111111};
  // Rows missing and no end of bitmap.
  EXPECT_EQ(decodeBmp(buildBmp({40, 2, 2, 8, 1, grey, {}, 2, {2, 1, 0, 0}}), b), BmpError::PixelsTruncated);
  // An absolute run of 5 with only 2 bytes left.
  EXPECT_EQ(decodeBmp(buildBmp({40, 8, 1, 8, 1, grey, {}, 2, {0, 5, 1, 1}}), b), BmpError::BadRle);
  // Run-length rows cannot be top-down.
  EXPECT_EQ(decodeBmp(buildBmp({40, 2, -1, 8, 1, grey, {}, 2, {2, 1, 0, 1}}), b), BmpError::BadCompression);
}

TEST(BmpRefusal, LimitsApplyBeforeAllocation) {
  // A run-length picture of 4096 x 4096 is legal in 6 bytes; smaller limits refuse it.
  Bytes big = buildBmp({40, 4096, 4096, 8, 1, {0, 0xFFFFFF}, {}, 2, {0, 1}});
  Bitmap b;
  EXPECT_EQ(decodeBmp(big, b, BmpLimits{32768, 1 << 20}), BmpError::TooLarge);
  EXPECT_EQ(decodeBmp(big, b, BmpLimits{2048, 1 << 26}), BmpError::TooLarge);
  ASSERT_EQ(decodeBmp(big, b), BmpError::None);
  EXPECT_EQ(b.pixel(4095, 4095), 0u);
}

TEST(BmpWriter, RoundTripsThroughTheDecoder) {
  Bitmap src(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      src.setPixel(x, y, uint32_t(x * 50) << 16 | uint32_t(y * 100) << 8 | uint32_t(x + y));
  Bitmap back;
  ASSERT_EQ(decodeBmp(platform::gdi::encodeBmp24(src), back), BmpError::None);
  EXPECT_EQ(back.pixels(), src.pixels());
  EXPECT_EQ(back.bitDepth(), 24);

  // From 5-6-5 pixels: the decoded colours are the expanded channels.
  uint16_t px[2] = {0xF800, 0x001F};
  PixelBuffer view{px, 2, 1, 4, PixelFormat::R5G6B5};
  ASSERT_EQ(decodeBmp(platform::gdi::encodeBmp24(view), back), BmpError::None);
  EXPECT_EQ(back.pixels(), (std::vector<uint32_t>{0xFF0000, 0x0000FF}));
}

}  // namespace
