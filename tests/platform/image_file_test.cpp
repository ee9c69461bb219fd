#include "platform/image/image_file.h"

#include <gtest/gtest.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/image/picture_header.h"
#include "support/temp_dir.h"

namespace {

using platform::PixelBuffer;
using platform::PixelFormat;
using namespace platform::gdi;

using Bytes = std::vector<uint8_t>;

// Copies by range, so zero bytes inside binary data survive.
std::string toString(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string fixture(const std::string& name) {
  return std::string(VYREL2_SOURCE_DIR) + "/tests/platform/data/" + name;
}

// A file that cannot be opened gives an empty result, so callers must check the size.
Bytes readFile(const std::string& path) {
  Bytes bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    // ch is an int so that the byte 0xFF stays distinct from EOF.
    for (int ch; (ch = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(ch));
    std::fclose(f);
  }
  return bytes;
}

// The same seed gives the same pixels on every run. The mask keeps the top byte zero, as in pixels
// loaded from a 24-bit picture, so whole pixel vectors can be compared.
Bitmap noise(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  Bitmap b(w, h);
  for (uint32_t& p : b.pixels()) p = rng() & 0xFFFFFF;
  return b;
}

// The CRC-32 that PNG uses: it starts from all ones, takes the low bit first and is inverted at
// the end.
uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// Overwrites four existing bytes, high byte first; the buffer must already reach at + 4. For 40000
// it stores 00 00 9C 40.
void put32be(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

void append32be(Bytes& b, uint32_t v) {
  b.resize(b.size() + 4);
  put32be(b, b.size() - 4, v);
}

// The length field counts the data alone, while the checksum covers type and data. That is why
// start is taken after the length is appended. It is an index because the inserts may move the
// buffer.
void appendChunk(Bytes& png, const char* type, const Bytes& data) {
  append32be(png, uint32_t(data.size()));
  size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  append32be(png, crc32(png.data() + start, png.size() - start));
}

// A PNG written by hand (one stored deflate block), for the formats our writer does not make.
Bytes handMadePng(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType, const Bytes& filteredRows) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  append32be(ihdr, w);
  append32be(ihdr, h);
  // The three zeros are the compression method, the filter method and no interlacing.
  ihdr.insert(ihdr.end(), {depth, colorType, 0, 0, 0});
  appendChunk(png, "IHDR", ihdr);
  // A zlib header, then a final stored block with its length and the complement of that length,
  // both low byte first. Seven bytes of rows give 07 00 F8 FF. The 16-bit length limits the rows
  // to 65535 bytes, and each row must begin with its filter byte.
  Bytes z = {0x78,
             0x01,
             0x01,
             uint8_t(filteredRows.size()),
             uint8_t(filteredRows.size() >> 8),
             uint8_t(~filteredRows.size()),
             uint8_t(~filteredRows.size() >> 8)};
  z.insert(z.end(), filteredRows.begin(), filteredRows.end());
  // Adler-32 over the uncompressed rows, which closes the zlib stream. The bytes 00 11 EE take a
  // to 256 and b to 275, stored as 01 13 01 00.
  uint32_t a = 1, b = 0;
  for (uint8_t c : filteredRows) a = (a + c) % 65521, b = (b + a) % 65521;
  append32be(z, b << 16 | a);
  appendChunk(png, "IDAT", z);
  appendChunk(png, "IEND", {});
  return png;
}

TEST(ImageFile, PngRoundTripIsLossless) {
  TempDir dir;
  // At 13 pixels a row takes 39 bytes, not a multiple of four, so a mix-up of padded and packed
  // rows would show.
  Bitmap src = noise(13, 7, 1);
  for (int level : {0, 1, 6}) {
    ASSERT_TRUE(writePng(dir.file("a.png"), src, PngOptions{level, false}));
    Bitmap back;
    ImageResult r = loadImageFile(dir.file("a.png"), back);
    ASSERT_TRUE(r) << r.message;
    EXPECT_EQ(back.width(), 13);
    EXPECT_EQ(back.height(), 7);
    EXPECT_EQ(back.bitDepth(), 24);
    EXPECT_EQ(back.pixels(), src.pixels()) << "level " << level;
  }
}

TEST(ImageFile, PngFromOtherFormatsAndWithAlpha) {
  // 5-6-5 pixels are written as their expanded colours.
  uint16_t px565[2] = {0xF800, 0x07FF};
  Bytes png;
  // The fourth field is the pitch in bytes: two pixels of two bytes make 4.
  ASSERT_TRUE(encodePng(PixelBuffer{px565, 2, 1, 4, PixelFormat::R5G6B5}, png));
  Bitmap back;
  ASSERT_TRUE(decodeImage(png, back));
  EXPECT_EQ(back.pixels(), (std::vector<uint32_t>{0xFF0000, 0x00FFFF}));

  // RGBA: transparent pixels are composed over black when read.
  uint32_t argb[3] = {0xFF102030, 0x80FF0000, 0x00FFFFFF};
  // Over black, a channel becomes value * alpha / 255: 0xFF at alpha 0x80 gives 0x80, and alpha 0
  // gives black whatever the colour.
  ASSERT_TRUE(encodePng(PixelBuffer{argb, 3, 1, 12, PixelFormat::A8R8G8B8}, png, PngOptions{1, true}));
  ASSERT_TRUE(decodeImage(png, back));
  EXPECT_EQ(back.bitDepth(), 32);
  EXPECT_EQ(back.pixels(), (std::vector<uint32_t>{0x102030, 0x800000, 0x000000}));
  // Without the option the alpha byte is dropped.
  ASSERT_TRUE(encodePng(PixelBuffer{argb, 3, 1, 12, PixelFormat::A8R8G8B8}, png));
  ASSERT_TRUE(decodeImage(png, back));
  EXPECT_EQ(back.pixels(), (std::vector<uint32_t>{0x102030, 0xFF0000, 0xFFFFFF}));

  // A pitch wider than the row is honoured.
  uint32_t padded[2 * 3] = {1, 2, 0xDEAD, 3, 4, 0xBEEF};
  // The pitch of 12 bytes spans three pixels of which two belong to the row, so 0xDEAD and 0xBEEF
  // must not appear in the output.
  ASSERT_TRUE(encodePng(PixelBuffer{padded, 2, 2, 12, PixelFormat::X8R8G8B8}, png));
  ASSERT_TRUE(decodeImage(png, back));
  EXPECT_EQ(back.pixels(), (std::vector<uint32_t>{1, 2, 3, 4}));

  EXPECT_FALSE(encodePng(PixelBuffer{nullptr, 2, 2, 8, PixelFormat::X8R8G8B8}, png));
  EXPECT_FALSE(writePng("/nonexistent-dir/x.png", Bitmap(1, 1)));
}

// The rows start with filter byte 0. The 16-bit samples repeat their byte, so 0x8080 reduces to
// exactly 0x80 without a rounding question. A grey sample such as 0x11 must spread to all three
// channels.
TEST(ImageFile, PngOfSixteenBitsAndGreyLevels) {
  Bitmap b;
  // 16 bits per channel without gamma information: sRGB values, reduced to 8 bits.
  ImageResult r = decodeImage(handMadePng(1, 1, 16, 2, {0, 0x80, 0x80, 0x40, 0x40, 0xFF, 0xFF}), b);
  ASSERT_TRUE(r) << r.message;
  EXPECT_EQ(b.pixels(), (std::vector<uint32_t>{0x8040FF}));
  r = decodeImage(handMadePng(2, 1, 8, 0, {0, 0x11, 0xEE}), b);
  ASSERT_TRUE(r) << r.message;
  EXPECT_EQ(b.pixels(), (std::vector<uint32_t>{0x111111, 0xEEEEEE}));
}

TEST(ImageFile, JpegFixtureDecodes) {
  Bitmap b;
  ImageResult r = loadImageFile(fixture("two_halves.jpg"), b);
  ASSERT_TRUE(r) << r.message;
  ASSERT_EQ(b.width(), 16);
  ASSERT_EQ(b.height(), 8);
  EXPECT_EQ(b.bitDepth(), 24);
  // Left half (220, 40, 30), right half (20, 60, 230), lossy.
  auto near = [](uint32_t p, int r, int g, int bl) {
    return std::abs(int(p >> 16) - r) <= 16 && std::abs(int((p >> 8) & 0xFF) - g) <= 16 &&
           std::abs(int(p & 0xFF) - bl) <= 16 && (p >> 24) == 0;
  };
  // The samples lie well away from the seam between columns 7 and 8, where lossy coding may mix
  // the two colours.
  EXPECT_TRUE(near(b.pixel(2, 4), 220, 40, 30)) << std::hex << b.pixel(2, 4);
  EXPECT_TRUE(near(b.pixel(13, 4), 20, 60, 230)) << std::hex << b.pixel(13, 4);
}

// A 32 x 16 JPEG of four flat quadrants (red, green / blue, white), 4:4:4 at quality 100,
// with an EXIF orientation when `orientation` is not 0.
Bytes quadrantJpeg(int orientation, bool bigEndian = false) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error handler must be in place before jpeg_create_compress, which can already report
  // errors through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer and sets mem and size; the caller has to free it.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = 32;
  c.image_height = 16;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  // The default settings would halve the colour resolution. Factors of 1 keep colour at full
  // resolution, so neighbouring quadrants do not bleed into each other.
  for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  if (orientation) {
    // "Exif\0\0", a TIFF header and one directory of one entry: Orientation (0x0112), SHORT, 1.
    Bytes e = {'E', 'x', 'i', 'f', 0, 0};
    // The directory starts at offset 8, right after the header. A SHORT sits at the front of its
    // four-byte value field in both byte orders: the orientation is the field's first byte here
    // and its second in the big-endian form. The last four zeros say that no further directory
    // follows.
    const Bytes le = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation),
                      0,   0,   0,  0, 0, 0, 0};
    const Bytes be = {'M',  'M',  0, 42, 0, 0, 0, 8, 0, 1,
                      0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, uint8_t(orientation),
                      0,    0,    0, 0,  0, 0};
    const Bytes& t = bigEndian ? be : le;
    e.insert(e.end(), t.begin(), t.end());
    // Markers must be written after jpeg_start_compress and before the first scanline.
    jpeg_write_marker(&c, JPEG_APP0 + 1, e.data(), unsigned(e.size()));
  }
  std::vector<uint8_t> row(32 * 3);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      // The quadrants are 16 x 8 pixels, so each 8 x 8 coding block holds one flat colour and
      // survives compression almost unchanged.
      const uint32_t rgb = y < 8 ? (x < 16 ? 0xFF0000 : 0x00FF00) : (x < 16 ? 0x0000FF : 0xFFFFFF);
      row[size_t(x) * 3] = uint8_t(rgb >> 16);
      row[size_t(x) * 3 + 1] = uint8_t(rgb >> 8);
      row[size_t(x) * 3 + 2] = uint8_t(rgb);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  // The size is final only after jpeg_finish_compress, and the bytes must be copied before the
  // buffer is freed.
  Bytes out(mem, mem + size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

// 'R', 'G', 'B' or 'W' for a pixel near one of the quadrant colours.
char quadrantColour(uint32_t p) {
  const int r = int(p >> 16) & 0xFF, g = int(p >> 8) & 0xFF, b = int(p) & 0xFF;
  // Values from 60 to 200 count as neither high nor low, so a blended pixel gives '?' and fails
  // the comparison instead of passing as a neighbour.
  auto hi = [](int v) { return v > 200; };
  auto lo = [](int v) { return v < 60; };
  if (hi(r) && hi(g) && hi(b)) return 'W';
  if (hi(r) && lo(g) && lo(b)) return 'R';
  if (lo(r) && hi(g) && lo(b)) return 'G';
  if (lo(r) && lo(g) && hi(b)) return 'B';
  return '?';
}

// Turns the stored RGBW picture by each orientation and reads the four corners. With 6, a quarter
// turn clockwise, the stored bottom left B comes to the top left and R to the top right, giving
// BRWG, and 32 x 16 becomes 16 x 32. Case 0 has no EXIF segment at all.
TEST(ImageFile, JpegIsTurnedUprightByItsExifOrientation) {
  struct Case {
    int orientation;
    int width, height;
    const char* corners;  // top left, top right, bottom left, bottom right as shown
  };
  const Case cases[] = {
      {0, 32, 16, "RGBW"}, {1, 32, 16, "RGBW"}, {2, 32, 16, "GRWB"}, {3, 32, 16, "WBGR"},
      {4, 32, 16, "BWRG"}, {5, 16, 32, "RBGW"}, {6, 16, 32, "BRWG"}, {7, 16, 32, "WGBR"},
      {8, 16, 32, "GWRB"}, {9, 32, 16, "RGBW"},  // not an orientation: as stored
  };
  for (bool bigEndian : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.orientation);
      SCOPED_TRACE(bigEndian);
      Bitmap b;
      ImageResult r = decodeImage(quadrantJpeg(c.orientation, bigEndian), b);
      ASSERT_TRUE(r) << r.message;
      // The sizes are asserted first because the corner coordinates below are computed from them.
      ASSERT_EQ(b.width(), c.width);
      ASSERT_EQ(b.height(), c.height);
      const std::string corners = {quadrantColour(b.pixel(2, 2)), quadrantColour(b.pixel(c.width - 3, 2)),
                                   quadrantColour(b.pixel(2, c.height - 3)),
                                   quadrantColour(b.pixel(c.width - 3, c.height - 3))};
      EXPECT_EQ(corners, c.corners);
    }
  }
}

TEST(ImageFile, DamagedExifIsNoOrientation) {
  // Orientation 6 swaps the sides, so the width alone tells whether it was applied: 16 if so, 32
  // if ignored.
  Bytes jpeg = quadrantJpeg(6);
  // Point the first directory past the segment's end, then cut the TIFF magic.
  const auto at = std::search(jpeg.begin(), jpeg.end(), std::begin("Exif"), std::begin("Exif") + 4);
  ASSERT_NE(at, jpeg.end());
  // Skips "Exif" and its two zero bytes, to reach the TIFF header from which its offsets are
  // counted.
  const size_t tiff = size_t(at - jpeg.begin()) + 6;
  Bytes farIfd = jpeg;
  // The low bytes of the little-endian directory offset: it becomes 0xFFF0, or 65520, far beyond
  // the 26 bytes of TIFF data.
  farIfd[tiff + 4] = 0xF0;
  farIfd[tiff + 5] = 0xFF;
  Bytes noMagic = jpeg;
  noMagic[tiff + 2] = 0;
  for (const Bytes& bad : {farIfd, noMagic}) {
    Bitmap b;
    ImageResult r = decodeImage(bad, b);
    ASSERT_TRUE(r) << r.message;
    EXPECT_EQ(b.width(), 32);  // as stored
  }
}

TEST(ImageFile, FormatComesFromTheContentNotTheName) {
  TempDir dir;
  Bitmap src = noise(4, 3, 2);
  Bytes png;
  ASSERT_TRUE(encodePng(src.view(), png));
  // The names are swapped on purpose: PNG data under .bmp and BMP data under .png must both load
  // with their exact pixels.
  dir.write("picture.bmp", toString(png));
  dir.write("picture.png", toString(encodeBmp24(src)));
  dir.write("picture.txt", "just some text");
  Bitmap a, b, c;
  ASSERT_TRUE(loadImageFile(dir.file("picture.bmp"), a));
  ASSERT_TRUE(loadImageFile(dir.file("picture.png"), b));
  EXPECT_EQ(a.pixels(), src.pixels());
  EXPECT_EQ(b.pixels(), src.pixels());
  EXPECT_EQ(loadImageFile(dir.file("picture.txt"), c).error, ImageError::UnknownFormat);
  EXPECT_EQ(loadImageFile(dir.file("missing.png"), c).error, ImageError::CannotOpen);
  EXPECT_EQ(detectImageFormat(png), ImageFormat::Png);
}

TEST(ImageFile, OtherFormatsComeThroughThePictureLibrary) {
  TempDir dir;
  // A 2 x 1 binary PNM.
  dir.write("pic.wallpaper", std::string("P6\n2 1\n255\n") + std::string("\x10\x20\x30\xF0\xE0\xD0", 6));
  Bitmap b;
  ImageResult r = loadImageFile(dir.file("pic.wallpaper"), b);
  ASSERT_TRUE(r) << r.message;
  EXPECT_EQ(b.pixels(), (std::vector<uint32_t>{0x102030, 0xF0E0D0}));
  // The 64 bytes are far too few for such a picture, yet the answer is TooLarge, so the size limit
  // is applied before missing data is noticed.
  dir.write("huge.pnm", "P6\n40000 2\n255\n" + std::string(64, '\0'));
  EXPECT_EQ(loadImageFile(dir.file("huge.pnm"), b).error, ImageError::TooLarge);
  EXPECT_EQ(b.pixels(), (std::vector<uint32_t>{0x102030, 0xF0E0D0}));  // untouched
}

TEST(ImageFile, WebpAndSvgWallpapersLoad) {
  // The picture library's loaders for the formats desktops ship wallpapers in
  // (webp-pixbuf-loader, librsvg2-common).
  TempDir dir;
  dir.write("flat.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2">)"
                        R"(<rect width="4" height="2" fill="#20f010"/></svg>)");
  struct Case {
    std::string path;
    uint32_t colour;
  };
  // There is no skip, so the test needs both loaders installed. The colours have different red and
  // blue values, so swapped channels would fail.
  for (const Case& c : {Case{fixture("flat.webp"), 0x1020F0u}, Case{dir.file("flat.svg"), 0x20F010u}}) {
    SCOPED_TRACE(c.path);
    Bitmap b;
    ImageResult r = loadImageFile(c.path, b);
    ASSERT_TRUE(r) << r.message;
    ASSERT_EQ(b.width(), 4);
    ASSERT_EQ(b.height(), 2);
    EXPECT_EQ(b.pixel(3, 1), c.colour);
  }
}

TEST(ImageFile, DamagedAndHugeFilesAreRefused) {
  Bitmap out;
  Bytes png;
  ASSERT_TRUE(encodePng(noise(8, 8, 3).view(), png));

  // Half the file still holds the signature and IHDR, so it is recognised as PNG and fails only in
  // its data.
  Bytes cut(png.begin(), png.begin() + long(png.size() / 2));
  EXPECT_EQ(decodeImage(cut, out).error, ImageError::Corrupt);

  // IHDR claims 40000 x 8 (with a valid checksum): refused before decoding.
  Bytes wide = png;
  // Width is at offset 16, after the 8-byte signature and the chunk's length and type. The
  // checksum at 29 covers the 17 bytes from 12 on: type plus 13 bytes of data. It must be renewed,
  // or the file would be damaged in a second way.
  put32be(wide, 16, 40000);
  put32be(wide, 29, crc32(wide.data() + 12, 17));
  ImageResult r = decodeImage(wide, out);
  EXPECT_EQ(r.error, ImageError::TooLarge) << r.message;
  // Within the limits the same file is merely corrupt.
  EXPECT_EQ(decodeImage(wide, out, BmpLimits{65536, int64_t(1) << 30}).error, ImageError::Corrupt);

  Bytes j = readFile(fixture("two_halves.jpg"));
  ASSERT_GT(j.size(), 100u);
  // The frame header (SOF0 / SOF2) holds height and width after the precision byte.
  size_t sof = 0;
  // The search starts behind the two-byte start marker, so sof == 0 can mean "not found". The
  // bound keeps the header fields edited below inside the buffer.
  for (size_t i = 2; i + 9 < j.size(); ++i)
    if (j[i] == 0xFF && (j[i + 1] == 0xC0 || j[i + 1] == 0xC2)) {
      sof = i;
      break;
    }
  ASSERT_NE(sof, 0u);
  Bytes tall = j;
  tall[sof + 5] = 0xFF;  // height 65280
  tall[sof + 6] = 0x00;
  EXPECT_EQ(decodeImage(tall, out).error, ImageError::TooLarge);
  // Keeps the frame marker and its length but cuts before precision and size.
  Bytes broken(j.begin(), j.begin() + long(sof + 4));
  EXPECT_EQ(decodeImage(broken, out).error, ImageError::Corrupt);

  Bytes bmp = encodeBmp24(noise(2, 2, 4));
  // A 24-bit row of two pixels is 6 bytes padded to 8, so this removes one whole row.
  bmp.resize(bmp.size() - 8);
  r = decodeImage(bmp, out);
  EXPECT_EQ(r.error, ImageError::Corrupt);
  EXPECT_NE(r.message.find("truncated"), std::string::npos) << r.message;
  // All the failed decodes above shared this bitmap, so none of them may have left a partial
  // picture in it.
  EXPECT_TRUE(out.empty());
}

// A bad picture of the user's is refused with a message of ours; nothing of the picture
// library's own reaches stderr (a zero-byte file once made GdkPixbuf print a CRITICAL).
TEST(ImageFile, BadPicturesAreRefusedWithoutTheLibrarysOwnWords) {
  struct Case {
    const char* name;
    // Entries with zero bytes pass an explicit length, since a plain literal would end at the
    // first zero. Data with a known signature that breaks off is Corrupt, as is an empty file
    // under any name; data that matches no format is UnknownFormat, even when it is called .jpg.
    std::string bytes;
    ImageError error;
  } cases[] = {
      {"empty.png", "", ImageError::Corrupt},
      {"empty", "", ImageError::Corrupt},
      {"cut.gif", std::string("GIF89a\x10\x00\x10\x00\x80\x00\x00", 13), ImageError::Corrupt},
      {"cut.webp", std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), ImageError::Corrupt},
      {"cut.tif", std::string("II*\x00\x08\x00\x00\x00\x01\x00", 10), ImageError::Corrupt},
      {"cut.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\"", ImageError::Corrupt},
      {"text.jpg", "hello\n", ImageError::UnknownFormat},
      {"zeros.ico", std::string(64, '\0'), ImageError::UnknownFormat},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write(c.name, c.bytes);
    Bitmap b;
    // Captures at the level of the file descriptor, so output from C libraries is caught too.
    // Nothing between start and end of the capture may leave the test early, which is why the
    // checks come after it.
    testing::internal::CaptureStderr();
    const ImageResult r = loadImageFile(dir.file(c.name), b);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error, c.error) << r.message;
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(err, "");
  }
}

// ---- Picture bombs: a few bytes declaring gigabytes ----

void le16(std::string& s, unsigned v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void le32(std::string& s, uint32_t v) {
  le16(s, v & 0xFFFF);
  le16(s, v >> 16);
}
void be32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}

// A GIF with a logical screen of w x h and one 1 x 1 image per entry of `colours` (palette
// index 0 black, 1 white), each at (0, 0).
std::string gif(unsigned w, unsigned h, std::vector<int> colours) {
  std::string s = "GIF89a";
  le16(s, w);
  le16(s, h);
  s += std::string("\x80\x00\x00", 3);
  s += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
  for (int c : colours) {
    s += "\x2C";
    le16(s, 0);
    le16(s, 0);
    le16(s, 1);
    le16(s, 1);
    s += std::string("\x00\x02\x02", 3);  // no local table, LZW size 2, a 2-byte block
    s += c ? "\x4C\x01" : "\x44\x01";     // clear, the index, end
    s += std::string("\x00", 1);
  }
  return s + "\x3B";
}

std::string tiff(uint32_t w, uint32_t h) {
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  const Entry entries[] = {{256, 4, w},   {257, 4, h}, {258, 3, 8}, {259, 3, 32773}, {262, 3, 1},
                           {273, 4, 200}, {277, 3, 1}, {278, 4, h}, {279, 4, 4}};
  std::string s("II*\0", 4);
  le32(s, 8);
  le16(s, 9);
  for (const Entry& e : entries) {
    le16(s, e.tag);
    le16(s, e.type);
    le32(s, 1);
    le32(s, e.value);
  }
  le32(s, 0);
  s.resize(200, '\0');
  return s + std::string("\x81\x00\x81\x00", 4);
}

std::string tga(unsigned w, unsigned h) {
  std::string s("\x00\x00\x0A", 3);  // run-length true colour
  s += std::string(9, '\0');
  le16(s, w);
  le16(s, h);
  s += std::string("\x18\x20", 2);
  return s + std::string("\xFF\x00\x00\x00", 4);
}

std::string riff(const std::string& chunks) {
  std::string s = "RIFF";
  le32(s, uint32_t(chunks.size() + 4));
  return s + "WEBP" + chunks;
}
std::string chunk(const char* type, const std::string& payload) {
  std::string s = type;
  le32(s, uint32_t(payload.size()));
  return s + payload + (payload.size() % 2 ? std::string(1, '\0') : "");
}
std::string vp8x(unsigned w, unsigned h, bool animated) {
  std::string p(1, animated ? '\x02' : '\0');
  p += std::string(3, '\0');
  le32(p, (w - 1));
  p.pop_back();
  le32(p, (h - 1));
  p.pop_back();
  return chunk("VP8X", p);
}

std::string box(const char* type, const std::string& body) {
  std::string s;
  be32(s, uint32_t(body.size() + 8));
  return s + type + body;
}
// A HEIF/AVIF whose one image property declares w x h.
std::string heif(uint32_t w, uint32_t h) {
  std::string ispe(4, '\0');
  be32(ispe, w);
  be32(ispe, h);
  const std::string meta = std::string(4, '\0') + box("iprp", box("ipco", box("ispe", ispe)));
  return box("ftyp", std::string("avif\0\0\0\0avifmif1", 16)) + box("meta", meta);
}

long maxRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Every format the picture library reads for us declares its size, and a file declaring more
// than the limits is refused from that before a pixel of it is decoded: the process's peak
// memory hardly moves (decoding any of these would take gigabytes).
TEST(ImageFile, PictureBombsAreRefusedFromTheirDeclaredSize) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string animated = vp8x(2000, 2000, true);
  for (int i = 0; i < 40; ++i) animated += chunk("ANMF", std::string(16, '\0'));
  const Bytes avif = readFile(fixture("gray_9000x8000.avif"));
  ASSERT_FALSE(avif.empty());
  const Case cases[] = {
      {"GIF screen 65535 x 65535, one 1 x 1 frame", gif(65535, 65535, {0})},
      {"GIF screen 32768 x 32768", gif(32768, 32768, {0})},
      {"TIFF 20000 x 20000", tiff(20000, 20000)},
      {"TGA 65535 x 65535", tga(65535, 65535)},
      {"PNM 60000 x 60000", "P6\n60000 60000\n255\n" + std::string(12, '\0')},
      {"SVG 60000 x 60000",
       R"(<svg xmlns="http://www.w3.org/2000/svg" width="60000" height="60000"><rect width="9" height="9"/></svg>)"},
      {"WebP canvas 16383 x 16383",
       riff(vp8x(16383, 16383, false) + chunk("VP8L", std::string("\x2F\xFE\xFF\xFF\x0F", 5)))},
      {"WebP 40 frames of 2000 x 2000", riff(animated)},
      {"AVIF declaring 60000 x 60000", heif(60000, 60000)},
      {"AVIF of 9000 x 8000 in 628 bytes", toString(avif)},
  };
  TempDir dir;
  const long before = maxRssKb();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("bomb", c.bytes);
    Bitmap b;
    const ImageResult r = loadImageFile(dir.file("bomb"), b);
    EXPECT_EQ(r.error, ImageError::TooLarge) << r.message;
    EXPECT_TRUE(b.empty());
  }
  const long grownKb = maxRssKb() - before;
  std::printf("[ figure   ] peak memory grew by %ld KB over %zu picture bombs\n", grownKb, std::size(cases));
  EXPECT_LT(grownKb, 64 * 1024);
}

// Real files of the kinds our own header reader sizes (made by ffmpeg's AV1 and GIF encoders)
// load at their size.
TEST(ImageFile, AvifAndAnimatedGifWallpapersLoad) {
  for (const char* name : {"flat_16x8.avif", "flat_16x8_3frames.gif"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = readFile(fixture(name));
    const PictureHeader h = readPictureHeader(bytes);
    EXPECT_TRUE(h.sized);
    EXPECT_EQ(h.width, 16u);
    EXPECT_EQ(h.height, 8u);
    Bitmap b;
    const ImageResult r = loadImageFile(fixture(name), b);
    ASSERT_TRUE(r) << r.message;
    EXPECT_EQ(b.width(), 16);
    EXPECT_EQ(b.height(), 8);
    const uint32_t p = b.pixel(15, 7);  // 0x1020F0 within the encoders' rounding (GIF: a fixed palette)
    EXPECT_NEAR(int(p >> 16), 0x10, 40);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 0x20, 40);
    EXPECT_NEAR(int(p & 0xFF), 0xF0, 40);
  }
}

// Only a GIF's first image is shown, so only that one is decoded: a long animation costs no more
// than its first frame.
TEST(ImageFile, AGifShowsItsFirstFrameOnly) {
  TempDir dir;
  dir.write("white_then_black.gif", gif(1, 1, {1, 0, 0}));
  Bitmap b;
  const ImageResult r = loadImageFile(dir.file("white_then_black.gif"), b);
  ASSERT_TRUE(r) << r.message;
  ASSERT_EQ(b.width(), 1);
  EXPECT_EQ(b.pixel(0, 0), 0xFFFFFFu);
  const Bytes many = [] {
    std::string s = gif(64, 64, std::vector<int>(5000, 0));
    return Bytes(s.begin(), s.end());
  }();
  const PictureHeader h = readPictureHeader(many);
  EXPECT_EQ(h.kind, PictureKind::Gif);
  EXPECT_EQ(h.frames, 5000u);
  EXPECT_EQ(h.width, 64u);
}

}  // namespace
