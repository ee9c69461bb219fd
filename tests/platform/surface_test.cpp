/*
 * Checks pixel surfaces by writing known values, running fills, copies, locks or loss and restore
 * on them, and reading the pixels back. Writes mostly go in through paint or colorFill and come
 * out through snapshot or get; paint, snapshot and get each take and release a lock, so the
 * surface must be unlocked when they are called. Expected pixels are either literals or the result
 * of a second path, such as the CPU blit next to the GPU one, or single copies next to queued
 * ones. The first tests need no graphics context, while those built on the GL fixture use its
 * context, and some replace or destroy it midway.
 */
#include "platform/surface/surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/surface/pixels.h"
#include "support/gl_test_fixture.h"

namespace gpu = platform::gpu;
namespace pixels = platform::surface::pixels;
using platform::bytesPerPixel;
using platform::PixelBuffer;
using platform::PixelFormat;
using platform::surface::LockDoNotWait;
using platform::surface::LockReadOnly;
using platform::surface::Memory;
using platform::surface::Rect;
using platform::surface::Result;
using platform::surface::Surface;

namespace {

// Uncompressed formats only: paint and snapshot step through memory by bytes per pixel, which has
// no meaning for formats stored as blocks.
constexpr PixelFormat kFormats[] = {PixelFormat::R5G6B5,   PixelFormat::X1R5G5B5, PixelFormat::A1R5G5B5,
                                    PixelFormat::A4R4G4B4, PixelFormat::R8G8B8,   PixelFormat::X8R8G8B8,
                                    PixelFormat::A8R8G8B8};

// Locks a rectangle of one pixel, so the returned pointer is already at (x, y) and no pitch
// arithmetic is needed. The surface must not be locked by the caller, since a second lock answers
// Busy.
uint32_t get(Surface& s, int x, int y) {
  Rect r{x, y, x + 1, y + 1};
  PixelBuffer b;
  EXPECT_EQ(s.lock(&r, LockReadOnly, &b), Result::Ok);
  uint32_t v = pixels::loadRaw(static_cast<uint8_t*>(b.bits), bytesPerPixel(s.format()));
  s.unlock();
  return v;
}

// Writes value(x, y) into every pixel through a lock.
template <typename F>
void paint(Surface& s, F value) {
  PixelBuffer b;
  // A failing ASSERT returns from paint alone. The failure is recorded, but the calling test
  // carries on with whatever pixels the surface had before.
  ASSERT_EQ(s.lock(nullptr, 0, &b), Result::Ok);
  const int bpp = bytesPerPixel(s.format());
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      // Rows are stepped by pitch, not by width times bpp, because they may be padded: a row of
      // three 16-bit pixels has 6 bytes of data but a pitch of 8.
      pixels::storeRaw(static_cast<uint8_t*>(b.bits) + y * b.pitch + x * bpp, bpp, value(x, y));
    }
  }
  ASSERT_EQ(s.unlock(), Result::Ok);
}

// Returns the raw pixels without padding, top row first, so pixel (x, y) is at index y * width +
// x. The literal vectors in the tests rely on this order.
std::vector<uint32_t> snapshot(Surface& s) {
  std::vector<uint32_t> v;
  PixelBuffer b;
  EXPECT_EQ(s.lock(nullptr, LockReadOnly, &b), Result::Ok);
  const int bpp = bytesPerPixel(s.format());
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x)
      v.push_back(pixels::loadRaw(static_cast<uint8_t*>(b.bits) + y * b.pitch + x * bpp, bpp));
  }
  s.unlock();
  return v;
}

// A value that exercises every bit of the format.
uint32_t pattern(PixelFormat f, int x, int y) {
  // A fixed hash of the coordinates, so a test can call it again to get the expected value instead
  // of storing it. The unsigned products wrap by design of the type. At (0, 0) just the constant
  // is left, 0x5A5A5A5A, which a 16-bit format cuts to 0x5A5A.
  uint32_t v = uint32_t(x * 2654435761u) ^ uint32_t(y * 40503u + 0x5A5A5A5A) ^ uint32_t(x * y * 977);
  int bits = platform::pixelFormatInfo(f).bitsPerPixel;
  // 32 bits is a case of its own because shifting a 32-bit 1 by 32 is undefined. For 16 bits the
  // mask is 0xFFFF.
  return bits == 32 ? v : v & ((1u << bits) - 1);
}

// --- CPU pixel conversions ---

TEST(SurfacePixels, ChannelsForTheColourKeyTest) {
  // Channels are listed as red, green, blue, in the format's own levels. 0xF81F is 11111 000000
  // 11111 in binary, hence 31, 0, 31. In 0xF1A3 the top digit F is alpha and is left out, which
  // gives 1, 10, 3. An unknown format gives zeros even when all bits are set.
  struct Case {
    PixelFormat f;
    uint32_t native;
    int value[3];
    float max[3];
  } cases[] = {
      {PixelFormat::R5G6B5, 0xF81F, {31, 0, 31}, {31, 63, 31}},
      {PixelFormat::X1R5G5B5, 0x83E0, {0, 31, 0}, {31, 31, 31}},  // the top bit is no channel
      {PixelFormat::A4R4G4B4, 0xF1A3, {1, 10, 3}, {15, 15, 15}},
      {PixelFormat::X8R8G8B8, 0xFF123456, {0x12, 0x34, 0x56}, {255, 255, 255}},
      {PixelFormat::Unknown, 0xFFFFFFFF, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    int value[3];
    float max[3];
    platform::splitChannels(c.f, c.native, value, max);
    // The maxima are small whole numbers, which a float holds exactly, so comparing them with
    // EXPECT_EQ is sound.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(value[i], c.value[i]) << int(c.f) << " channel " << i;
      EXPECT_EQ(max[i], c.max[i]) << int(c.f) << " channel " << i;
    }
  }
}

TEST(SurfacePixels, ConversionsUseTheNearestLevel) {
  // The entry 0x18E3 tells rounding from bit repetition. Its levels are 3, 7, 3: 3 * 255 / 31 is
  // 24.7 and becomes 25 (0x19), while repeating the bits would give 0x18. Green is 7 * 255 / 63 =
  // 28.3, so 28 (0x1C). Formats without alpha come out opaque.
  struct Case {
    PixelFormat f;
    uint32_t raw, argb;
  } cases[] = {
      {PixelFormat::R5G6B5, 0xF800, 0xFFFF0000},       {PixelFormat::R5G6B5, 0x07E0, 0xFF00FF00},
      {PixelFormat::R5G6B5, 0x0821, 0xFF080408},       {PixelFormat::R5G6B5, 0x18E3, 0xFF191C19},
      {PixelFormat::X1R5G5B5, 0x7C00, 0xFFFF0000},     {PixelFormat::A1R5G5B5, 0x801F, 0xFF0000FF},
      {PixelFormat::A1R5G5B5, 0x001F, 0x000000FF},     {PixelFormat::A4R4G4B4, 0x8F10, 0x88FF1100},
      {PixelFormat::X8R8G8B8, 0x00123456, 0xFF123456}, {PixelFormat::A8R8G8B8, 0x80123456, 0x80123456},
      {PixelFormat::R8G8B8, 0x123456, 0xFF123456},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pixels::toArgb(c.f, c.raw), c.argb) << int(c.f) << " " << std::hex << c.raw;
  }
  EXPECT_EQ(pixels::fromArgb(PixelFormat::R5G6B5, 0xFF838383), 0x8410u);  // 131 -> 16 of 31, 32 of 63
  EXPECT_EQ(pixels::fromArgb(PixelFormat::X8R8G8B8, 0xFF123456), 0x00123456u);
  // Alpha 0x7F is 127 of 255, just below one half, so the nearest level of a one-bit alpha is 0
  // and the top bit stays clear.
  EXPECT_EQ(pixels::fromArgb(PixelFormat::A1R5G5B5, 0x7FFFFFFF), 0x7FFFu);
}

TEST(SurfacePixels, SixteenBitValuesSurviveTheWayThroughArgb) {
  // Each bit of these formats belongs to a channel, so every raw value must come back. X1R5G5B5
  // could not pass: two values that differ in the unused top bit stand for the same colour. ASSERT
  // ends the test at the first mismatch instead of reporting thousands.
  for (PixelFormat f : {PixelFormat::R5G6B5, PixelFormat::A1R5G5B5, PixelFormat::A4R4G4B4}) {
    for (uint32_t v = 0; v < 0x10000; ++v) ASSERT_EQ(pixels::fromArgb(f, pixels::toArgb(f, v)), v) << int(f);
  }
}

// --- system memory ---

TEST(SurfaceCpu, CreateRejectsBadSizesAndFormats) {
  EXPECT_FALSE(Surface::create(0, 4, PixelFormat::R5G6B5, Memory::SystemMemory));
  EXPECT_FALSE(Surface::create(4, -1, PixelFormat::R5G6B5, Memory::SystemMemory));
  EXPECT_FALSE(Surface::create(4, 4, PixelFormat::Unknown, Memory::SystemMemory));
  // One oversized side is enough for a refusal, however small the other. Like the cases above, it
  // gives an empty pointer and not an error code.
  EXPECT_FALSE(Surface::create(100000, 4, PixelFormat::X8R8G8B8, Memory::SystemMemory));
  auto s = Surface::create(3, 2, PixelFormat::R5G6B5, Memory::SystemMemory);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->pitch(), 8);                              // rows are 4-byte aligned
  EXPECT_EQ(snapshot(*s), std::vector<uint32_t>(6, 0));  // new surfaces read as black
}

TEST(SurfaceCpu, LockGivesTheRectangleAndChecksState) {
  auto s = Surface::create(8, 4, PixelFormat::X8R8G8B8, Memory::SystemMemory);
  paint(*s, [](int x, int y) { return uint32_t(y * 16 + x); });
  // Right and bottom are exclusive, so this covers x 2 to 4 and y 1 to 2, that is 3 by 2 pixels.
  // The lock points at (2, 1), painted as 1 * 16 + 2 = 0x12, and one pitch further lies (2, 2),
  // which is 0x22.
  Rect r{2, 1, 5, 3};
  PixelBuffer b;
  ASSERT_EQ(s->lock(&r, 0, &b), Result::Ok);
  EXPECT_EQ(b.width, 3);
  EXPECT_EQ(b.height, 2);
  EXPECT_EQ(pixels::loadRaw(static_cast<uint8_t*>(b.bits), 4), 0x12u);
  EXPECT_EQ(pixels::loadRaw(static_cast<uint8_t*>(b.bits) + b.pitch, 4), 0x22u);
  // The lock from above is still held. It blocks a second lock and also the use of the surface as
  // the source of a copy, until the first unlock. The second unlock then has nothing to release
  // and answers Failed.
  EXPECT_EQ(s->lock(nullptr, 0, &b), Result::Busy);
  auto other = Surface::create(8, 4, PixelFormat::X8R8G8B8, Memory::SystemMemory);
  EXPECT_EQ(other->bltFast(0, 0, *s, nullptr, false), Result::Busy);
  EXPECT_EQ(s->unlock(), Result::Ok);
  EXPECT_EQ(s->unlock(), Result::Failed);

  // Lock refuses a rectangle that sticks out, here by one column past the width of 8, where
  // colorFill would clip it. An empty rectangle is refused too.
  Rect outside{6, 0, 9, 1};
  EXPECT_EQ(s->lock(&outside, 0, &b), Result::InvalidRect);
  Rect empty{2, 2, 2, 3};
  EXPECT_EQ(s->lock(&empty, 0, &b), Result::InvalidRect);
}

TEST(SurfaceCpu, ColorFillIsClippedToTheSurface) {
  auto s = Surface::create(4, 3, PixelFormat::R5G6B5, Memory::SystemMemory);
  Rect r{2, 1, 9, 9};
  // The rectangle is cut to x 2 to 3 and y 1 to 2, which are indices 6, 7, 10 and 11 of the
  // snapshot. Of the colour, the low 16 bits remain: 0x1234.
  ASSERT_EQ(s->colorFill(&r, 0x1F1234), Result::Ok);  // bits above the format are dropped
  std::vector<uint32_t> want = {0, 0, 0, 0, 0, 0, 0x1234, 0x1234, 0, 0, 0x1234, 0x1234};
  EXPECT_EQ(snapshot(*s), want);
  // Clipping does not cover a rectangle whose right edge lies left of its left edge; that is an
  // error, not an empty fill.
  Rect bad{3, 1, 2, 2};
  EXPECT_EQ(s->colorFill(&bad, 1), Result::InvalidRect);
}

TEST(SurfaceCpu, BltStretchesByPixelCentres) {
  auto src = Surface::create(2, 2, PixelFormat::X8R8G8B8, Memory::SystemMemory);
  paint(*src, [](int x, int y) { return uint32_t(1 + x + 2 * y); });
  auto dst = Surface::create(4, 4, PixelFormat::X8R8G8B8, Memory::SystemMemory);
  // A destination pixel takes the source pixel under its centre, (x + 0.5) * source width /
  // destination width, rounded down. From 2 to 4, x = 1 gives 0.75 and so column 0, and x = 2
  // gives 1.25 and so column 1. From 4 to 2, x = 0 gives 1 and x = 1 gives 3.
  ASSERT_EQ(dst->blt(nullptr, *src, nullptr), Result::Ok);
  std::vector<uint32_t> want = {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4};
  EXPECT_EQ(snapshot(*dst), want);

  // Shrinking 4 -> 2 takes source pixels 1 and 3.
  auto big = Surface::create(4, 1, PixelFormat::X8R8G8B8, Memory::SystemMemory);
  paint(*big, [](int x, int) { return uint32_t(10 + x); });
  auto small = Surface::create(2, 1, PixelFormat::X8R8G8B8, Memory::SystemMemory);
  ASSERT_EQ(small->blt(nullptr, *big, nullptr), Result::Ok);
  EXPECT_EQ(snapshot(*small), (std::vector<uint32_t>{11, 13}));

  // The source is 2 by 2. A source rectangle beyond it is an error and is not clipped, unlike a
  // destination that sticks out.
  Rect outside{0, 0, 3, 3};
  EXPECT_EQ(dst->blt(nullptr, *src, &outside), Result::InvalidRect);
}

TEST(SurfaceCpu, BltFastWithTheSourceKeySkipsKeyPixels) {
  auto src = Surface::create(3, 1, PixelFormat::A1R5G5B5, Memory::SystemMemory);
  paint(*src, [](int x, int) { return x == 1 ? 0x8000u : 0x7C00u | uint32_t(x); });  // x=1: black, alpha set
  src->setColorKey(0x0000);  // the key compares colour bits only
  auto dst = Surface::create(3, 1, PixelFormat::A1R5G5B5, Memory::SystemMemory);
  dst->colorFill(nullptr, 0x03E0);
  // The key belongs to the source, and the last argument switches it on. Pixel 1 is 0x8000, whose
  // colour bits equal the key 0x0000 although its alpha bit differs, so the green of the
  // destination stays.
  ASSERT_EQ(dst->bltFast(0, 0, *src, nullptr, true), Result::Ok);
  EXPECT_EQ(snapshot(*dst), (std::vector<uint32_t>{0x7C00, 0x03E0, 0x7C02}));
  // The key is still set on the source but has no effect without the flag, so 0x8000 is written
  // with its alpha bit.
  ASSERT_EQ(dst->bltFast(0, 0, *src, nullptr, false), Result::Ok);
  EXPECT_EQ(snapshot(*dst), (std::vector<uint32_t>{0x7C00, 0x8000, 0x7C02}));
}

TEST(SurfaceCpu, BltFastIsClippedToTheDestination) {
  auto src = Surface::create(4, 4, PixelFormat::R5G6B5, Memory::SystemMemory);
  paint(*src, [](int x, int y) { return uint32_t(0x100 + y * 4 + x); });
  auto dst = Surface::create(4, 4, PixelFormat::R5G6B5, Memory::SystemMemory);
  // Clipping on the left must also move the start in the source: destination (0, 3) takes source
  // (2, 0), which is 0x102, and (1, 3) takes (3, 0), which is 0x103. The other source rows fall
  // below the bottom edge.
  ASSERT_EQ(dst->bltFast(-2, 3, *src, nullptr, false), Result::Ok);
  std::vector<uint32_t> want(16, 0);
  want[12] = 0x102;
  want[13] = 0x103;
  EXPECT_EQ(snapshot(*dst), want);
  EXPECT_EQ(dst->bltFast(4, 0, *src, nullptr, false), Result::Ok);  // wholly outside: nothing
  EXPECT_EQ(snapshot(*dst), want);
}

TEST(SurfaceCpu, OverlappingCopyInsideOneSurface) {
  auto s = Surface::create(5, 2, PixelFormat::X8R8G8B8, Memory::SystemMemory);
  paint(*s, [](int x, int y) { return uint32_t(y * 10 + x); });
  Rect r{0, 0, 4, 2};
  // Source columns 0 to 3 land on columns 1 to 4 of the same rows. The result must be as if the
  // source had been read whole beforehand; a plain copy from left to right would read pixels it
  // had just written and spread column 0 over the row.
  ASSERT_EQ(s->bltFast(1, 0, *s, &r, false), Result::Ok);
  EXPECT_EQ(snapshot(*s), (std::vector<uint32_t>{0, 0, 1, 2, 3, 10, 10, 11, 12, 13}));
}

TEST(SurfaceCpu, FormatsAreConvertedOnCopy) {
  auto src = Surface::create(2, 1, PixelFormat::X8R8G8B8, Memory::SystemMemory);
  paint(*src, [](int x, int) { return x ? 0xFFFFFFu : 0x838383u; });
  auto dst = Surface::create(2, 1, PixelFormat::R5G6B5, Memory::SystemMemory);
  // The grey 0x83 must give 0x8410, the value fromArgb gives for it, so the copy and the
  // single-pixel conversion round alike.
  ASSERT_EQ(dst->bltFast(0, 0, *src, nullptr, false), Result::Ok);
  EXPECT_EQ(snapshot(*dst), (std::vector<uint32_t>{0x8410, 0xFFFF}));
}

TEST(SurfaceCpu, LostSurfacesFailUntilRestored) {
  auto a = Surface::create(4, 4, PixelFormat::R5G6B5, Memory::SystemMemory);
  auto b = Surface::create(4, 4, PixelFormat::R5G6B5, Memory::VideoMemory);
  // Loss reaches system memory as well as video memory. Each surface is restored by itself, and a
  // copy needs both its source and its destination intact, which is why restoring the destination
  // alone is not enough below.
  platform::surface::loseAllSurfaces();
  EXPECT_TRUE(a->isLost());
  EXPECT_TRUE(b->isLost());
  PixelBuffer pb;
  EXPECT_EQ(a->lock(nullptr, 0, &pb), Result::Lost);
  EXPECT_EQ(a->colorFill(nullptr, 0), Result::Lost);
  EXPECT_EQ(a->bltFast(0, 0, *b, nullptr, false), Result::Lost);
  EXPECT_EQ(a->restore(), Result::Ok);
  EXPECT_FALSE(a->isLost());
  EXPECT_EQ(a->blt(nullptr, *b, nullptr), Result::Lost);  // the source is still lost
  EXPECT_EQ(b->restore(), Result::Ok);
  EXPECT_EQ(a->blt(nullptr, *b, nullptr), Result::Ok);
  EXPECT_EQ(a->lock(nullptr, 0, &pb), Result::Ok);
  a->unlock();
}

TEST(SurfaceCpu, ScanLineIsUnavailableAndBlankWaitReturns) {
  int line = -1;
  EXPECT_EQ(platform::surface::getScanLine(&line), Result::Unsupported);
  EXPECT_EQ(platform::surface::waitForVerticalBlank(), Result::Ok);
}

// --- GL ---

class SurfaceGl : public testsupport::GlTest {};

TEST_F(SurfaceGl, EveryFormatSurvivesLockAndTheTextureUpload) {
  for (PixelFormat f : kFormats) {
    for (Memory m : {Memory::SystemMemory, Memory::VideoMemory}) {
      SCOPED_TRACE(testing::Message() << "format " << int(f) << " memory " << int(m));
      // An odd width makes the rows of the narrow formats need padding: 5 pixels take 10 bytes at
      // 16 bits and 15 bytes at 24 bits, neither a multiple of 4. An upload that took the rows for
      // tightly packed would shear the picture.
      auto s = Surface::create(5, 3, f, m);
      ASSERT_TRUE(s);
      paint(*s, [f](int x, int y) { return pattern(f, x, y); });
      std::vector<uint32_t> back = snapshot(*s);
      // Turns the index back into coordinates for a width of 5: i % 5 is the column and i / 5 the
      // row.
      for (int i = 0; i < 15; ++i) EXPECT_EQ(back[i], pattern(f, i % 5, i / 5));
      EXPECT_EQ(s->texture() != 0, m == Memory::VideoMemory);

      // Through the GPU into a 32-bit back buffer: the colours the CPU conversion gives.
      auto bb = Surface::createBackBuffer(5, 3, 32);
      ASSERT_TRUE(bb);
      ASSERT_EQ(bb->bltFast(0, 0, *s, nullptr, false), Result::Ok);
      std::vector<uint32_t> shown = snapshot(*bb);
      for (int i = 0; i < 15; ++i) {
        // The back buffer reads back with a zero top byte, so the alpha from toArgb is masked off.
        // Alpha does not affect the copy either: a pixel whose alpha is 0 still shows its full
        // colour, without blending.
        EXPECT_EQ(shown[i], pixels::toArgb(f, pattern(f, i % 5, i / 5)) & 0xFFFFFF) << i;
      }
    }
  }
}

TEST_F(SurfaceGl, SixteenBitBackBufferHoldsExactRgb565Values) {
  auto bb = Surface::createBackBuffer(4, 2, 16);
  ASSERT_TRUE(bb);
  EXPECT_EQ(bb->format(), PixelFormat::R5G6B5);
  EXPECT_TRUE(bb->isBackBuffer());
  EXPECT_EQ(snapshot(*bb), std::vector<uint32_t>(8, 0));  // starts black
  const uint32_t values[] = {0xF800, 0x07E0, 0x001F, 0x1234};
  for (int i = 0; i < 4; ++i) {
    Rect r{i, 0, i + 1, 2};
    ASSERT_EQ(bb->colorFill(&r, values[i]), Result::Ok);
  }
  EXPECT_EQ(snapshot(*bb),
            (std::vector<uint32_t>{0xF800, 0x07E0, 0x001F, 0x1234, 0xF800, 0x07E0, 0x001F, 0x1234}));

  // Written through a lock, read through a lock: the same values, top row first.
  paint(*bb, [](int x, int y) { return uint32_t(y ? 0xABCD - x : 0x0101 * (x + 1)); });
  // OpenGL counts framebuffer rows from the bottom. The two rows differ here, so a flip on the way
  // in or out would show, which the equal rows of the check before could not reveal.
  EXPECT_EQ(snapshot(*bb),
            (std::vector<uint32_t>{0x0101, 0x0202, 0x0303, 0x0404, 0xABCD, 0xABCC, 0xABCB, 0xABCA}));

  std::vector<uint32_t> argb(8);
  // The pitch is in bytes: 4 pixels of 4 bytes make 16. Index 4 of the array is therefore the
  // first pixel of the second row.
  PixelBuffer out{argb.data(), 4, 2, 16, PixelFormat::X8R8G8B8};
  ASSERT_EQ(platform::surface::readBack(*bb, out), Result::Ok);
  EXPECT_EQ(argb[4], pixels::toArgb(PixelFormat::R5G6B5, 0xABCD));
  EXPECT_EQ(argb[0], pixels::toArgb(PixelFormat::R5G6B5, 0x0101));
}

TEST_F(SurfaceGl, BackBufferCopiesMatchTheCpuPath) {
  // Source size, destination size, then destination position in a 12 by 10 back buffer. Clipping
  // must not change the scale: in the third case column 0 of the buffer is column 3 of the
  // stretched picture, so it shows source column 1, as 3.5 * 7 / 13 is 1.88.
  struct Case {
    int sw, sh, dw, dh, dx, dy;
  } cases[] = {
      {2, 2, 4, 4, 0, 0},      // 2x stretch
      {6, 5, 6, 5, 1, 2},      // 1:1
      {7, 5, 13, 11, -3, -2},  // odd stretch, clipped left and top
      {13, 11, 5, 3, 9, 8},    // shrink, clipped right and bottom
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    for (PixelFormat bf : {PixelFormat::R5G6B5, PixelFormat::X8R8G8B8}) {
      auto src = Surface::create(c.sw, c.sh, PixelFormat::R5G6B5, Memory::VideoMemory);
      paint(*src, [](int x, int y) { return pattern(PixelFormat::R5G6B5, x, y); });
      auto bb = Surface::createBackBuffer(12, 10, bf == PixelFormat::R5G6B5 ? 16 : 32);
      auto cpu = Surface::create(12, 10, bf, Memory::SystemMemory);
      ASSERT_TRUE(bb && cpu);
      // Both buffers get the same background, so the comparison also catches pixels written
      // outside the destination rectangle.
      bb->colorFill(nullptr, 0x5555);
      cpu->colorFill(nullptr, 0x5555);
      Rect d{c.dx, c.dy, c.dx + c.dw, c.dy + c.dh};
      ASSERT_EQ(bb->blt(&d, *src, nullptr), Result::Ok);
      ASSERT_EQ(cpu->blt(&d, *src, nullptr), Result::Ok);
      // The match is exact, with no tolerance, so the GPU has to pick the same source pixel and
      // round the colour the same way as the CPU.
      EXPECT_EQ(snapshot(*bb), snapshot(*cpu));
    }
  }
}

// Queued copies (the glyph cells of a text) are one draw, and the pixels of the copies made
// one by one: clipped at every edge, later ones over earlier ones.
TEST_F(SurfaceGl, QueuedCopiesAreOneDrawWithThePixelsOfSingleCopies) {
  // The source holds three cells of 6 by 12, one above the other, so the cells start at rows 0, 12
  // and 24. The overlapping entries make the order of the copies visible.
  struct Copy {
    int x, y;
    Rect from;
  } copies[] = {
      {0, 0, {0, 0, 6, 12}},   {6, 0, {0, 12, 6, 24}},   // side by side
      {3, 4, {0, 24, 6, 36}},                            // over both
      {-2, -5, {0, 0, 6, 12}}, {9, 7, {0, 12, 6, 24}},   // cut at the top left, the bottom right
      {20, 2, {0, 0, 6, 12}},  {-6, 0, {0, 24, 6, 36}},  // wholly outside
  };
  for (int bits : {16, 32}) {
    SCOPED_TRACE(bits);
    const PixelFormat f = bits == 16 ? PixelFormat::R5G6B5 : PixelFormat::X8R8G8B8;
    auto font = Surface::create(6, 36, f, Memory::VideoMemory);
    paint(*font, [f](int x, int y) { return pattern(f, x, y); });
    auto queued = Surface::createBackBuffer(12, 10, bits);
    auto single = Surface::createBackBuffer(12, 10, bits);
    ASSERT_TRUE(font && queued && single);
    queued->colorFill(nullptr, 0x1234);
    single->colorFill(nullptr, 0x1234);
    // The counter is not reset between passes, so the checks compare it with its value from before
    // the copies.
    const uint64_t before = platform::surface::queuedCopyDraws();
    for (const Copy& c : copies) {
      ASSERT_EQ(queued->queueCopy(c.x, c.y, *font, c.from), Result::Ok);
      ASSERT_EQ(single->bltFast(c.x, c.y, *font, &c.from, false), Result::Ok);
    }
    EXPECT_EQ(platform::surface::queuedCopyDraws(), before);  // kept back so far
    // The snapshot locks the back buffer, and that lock is what makes the waiting copies draw.
    // Only after it does the counter rise, by one for all seven copies.
    EXPECT_EQ(snapshot(*queued), snapshot(*single));
    EXPECT_EQ(platform::surface::queuedCopyDraws(), before + 1);
    // Row 37 lies past the source height of 36. The rectangle is checked when the copy is queued,
    // so the caller gets the error at once and not at some later draw.
    EXPECT_EQ(queued->queueCopy(0, 0, *font, {0, 30, 6, 37}), Result::InvalidRect);
  }
}

// Whatever uses the back buffer or the source after queued copies sees them drawn first:
// the result is that of copies made at once.
TEST_F(SurfaceGl, QueuedCopiesAreDrawnBeforeTheNextUse) {
  using Step = void (*)(Surface & bb, std::unique_ptr<Surface> & font, Surface & other);
  // Steps take the source as a reference to its owning pointer, so that one of them can destroy
  // it. The lambdas capture nothing, which is what lets them convert to a plain function pointer.
  struct Case {
    const char* what;
    Step step;
  } cases[] = {
      {"a copy of another surface over them",
       [](Surface& bb, std::unique_ptr<Surface>&, Surface& other) {
         // The 5 by 5 square at (3, 3) lies wholly inside the cell copied to (2, 1), so drawing
         // the two in the wrong order would hide it.
         bb.bltFast(3, 3, other, nullptr, false);
       }},
      {"a fill over them",
       [](Surface& bb, std::unique_ptr<Surface>&, Surface&) {
         const Rect r{4, 4, 7, 6};
         bb.colorFill(&r, 0x00FF00);
       }},
      {"a stretch of the source over them",
       [](Surface& bb, std::unique_ptr<Surface>& font, Surface&) {
         // The whole 6 by 12 source is squeezed into 3 by 3 pixels on top of its own queued copy.
         const Rect r{2, 2, 5, 5};
         bb.blt(&r, *font, nullptr);
       }},
      {"the source painted over", [](Surface&, std::unique_ptr<Surface>& font,
                                     Surface&) { paint(*font, [](int, int) { return 0x0000FFu; }); }},
      {"the source gone", [](Surface&, std::unique_ptr<Surface>& font, Surface&) { font.reset(); }},
      {"the 3D device about to draw",
       [](Surface& bb, std::unique_ptr<Surface>&, Surface&) {
         platform::surface::flushQueuedCopies();
         const Rect r{0, 0, 2, 2};
         bb.colorFill(&r, 0xFF0000);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Entry 0 holds the pixels of the copy made at once, the reference, and entry 1 those of the
    // queued copy. All surfaces are made anew for each pass, because the steps change or destroy
    // them.
    std::vector<uint32_t> results[2];
    for (int queuedFirst = 0; queuedFirst < 2; ++queuedFirst) {
      auto font = Surface::create(6, 12, PixelFormat::X8R8G8B8, Memory::VideoMemory);
      auto other = Surface::create(5, 5, PixelFormat::X8R8G8B8, Memory::VideoMemory);
      auto bb = Surface::createBackBuffer(10, 10, 32);
      ASSERT_TRUE(font && other && bb);
      paint(*font, [](int x, int y) { return pattern(PixelFormat::X8R8G8B8, x, y); });
      other->colorFill(nullptr, 0xFFFF00);
      bb->colorFill(nullptr, 0);
      const Rect cell{0, 0, 6, 12};
      if (queuedFirst)
        ASSERT_EQ(bb->queueCopy(2, 1, *font, cell), Result::Ok);
      else
        ASSERT_EQ(bb->bltFast(2, 1, *font, &cell, false), Result::Ok);
      // After this call font may be empty, so nothing below may use it.
      c.step(*bb, font, *other);
      results[queuedFirst] = snapshot(*bb);
    }
    EXPECT_EQ(results[1], results[0]);
  }
}

// Copies queued into a back buffer that goes away are dropped with it.
TEST_F(SurfaceGl, QueuedCopiesGoWithTheirBackBuffer) {
  auto font = Surface::create(6, 12, PixelFormat::X8R8G8B8, Memory::VideoMemory);
  font->colorFill(nullptr, 0x808080);
  auto bb = Surface::createBackBuffer(8, 8, 32);
  ASSERT_EQ(bb->queueCopy(0, 0, *font, {0, 0, 6, 12}), Result::Ok);
  // Taken after the copy was queued. If the entry outlived its back buffer, the explicit flush
  // below would draw it and raise the counter.
  const uint64_t before = platform::surface::queuedCopyDraws();
  bb.reset();
  platform::surface::flushQueuedCopies();
  EXPECT_EQ(platform::surface::queuedCopyDraws(), before);
  // A system-memory source, or a destination that is no back buffer, copies at once.
  auto cpu = Surface::create(8, 8, PixelFormat::X8R8G8B8, Memory::SystemMemory);
  ASSERT_EQ(cpu->queueCopy(1, 1, *font, {0, 0, 2, 2}), Result::Ok);
  EXPECT_EQ(get(*cpu, 1, 1), 0x808080u);
  EXPECT_EQ(platform::surface::queuedCopyDraws(), before);
}

TEST_F(SurfaceGl, SystemMemorySourcesReachTheBackBuffer) {
  auto src = Surface::create(3, 2, PixelFormat::X8R8G8B8, Memory::SystemMemory);
  paint(*src, [](int x, int y) { return uint32_t(0x102030 * (x + 1) + y); });
  auto bb = Surface::createBackBuffer(8, 8, 32);
  // Source columns 1 and 2 go to columns 4 and 5. Source (1, 0) is 0x102030 * 2 and lands on (4,
  // 5); source (2, 1) is 0x102030 * 3 + 1 and lands on (5, 6). Column 3 lies just outside and
  // stays black.
  Rect part{1, 0, 3, 2};
  ASSERT_EQ(bb->bltFast(4, 5, *src, &part, false), Result::Ok);
  EXPECT_EQ(get(*bb, 4, 5), 0x102030u * 2);
  EXPECT_EQ(get(*bb, 5, 6), 0x102030u * 3 + 1);
  EXPECT_EQ(get(*bb, 3, 5), 0u);
  // A second, larger copy reuses and grows the staging texture.
  auto wide = Surface::create(8, 8, PixelFormat::X8R8G8B8, Memory::SystemMemory);
  wide->colorFill(nullptr, 0x00FF00);
  ASSERT_EQ(bb->bltFast(0, 0, *wide, nullptr, false), Result::Ok);
  EXPECT_EQ(get(*bb, 7, 7), 0x00FF00u);
}

TEST_F(SurfaceGl, BackBufferCopyWithTheSourceKeySkipsKeyTexels) {
  for (PixelFormat f : {PixelFormat::R5G6B5, PixelFormat::A1R5G5B5, PixelFormat::X8R8G8B8}) {
    for (Memory m : {Memory::SystemMemory, Memory::VideoMemory}) {
      SCOPED_TRACE(testing::Message() << "format " << int(f) << " memory " << int(m));
      auto src = Surface::create(4, 1, f, m);
      uint32_t key = pixels::fromArgb(f, 0xFF102040);
      uint32_t other = pixels::fromArgb(f, 0xFFFF8000);
      // Odd columns hold the key and even ones the other colour, so the blue background must show
      // through at columns 1 and 3.
      paint(*src, [&](int x, int) { return x % 2 ? key : other; });
      src->setColorKey(key);
      auto bb = Surface::createBackBuffer(4, 1, 32);
      bb->colorFill(nullptr, 0x0000FF);
      ASSERT_EQ(bb->bltFast(0, 0, *src, nullptr, true), Result::Ok);
      // The expected colour takes the way through the format because narrow channels cannot hold
      // it exactly. In R5G6B5 green 0x80 becomes level 32 of 63, which reads as 0x82, so 0xFF8000
      // shows as 0xFF8200.
      uint32_t o = pixels::toArgb(f, other) & 0xFFFFFF;
      EXPECT_EQ(snapshot(*bb), (std::vector<uint32_t>{o, 0x0000FF, o, 0x0000FF}));
      ASSERT_EQ(bb->blt(nullptr, *src, nullptr, false), Result::Ok);  // without the key: all of it
      EXPECT_EQ(get(*bb, 1, 0), pixels::toArgb(f, key) & 0xFFFFFF);
    }
  }
}

TEST_F(SurfaceGl, VideoSurfaceChangesAreUploadedOnTheNextUse) {
  auto tex = Surface::create(2, 2, PixelFormat::R5G6B5, Memory::VideoMemory);
  tex->colorFill(nullptr, 0xF800);
  auto bb = Surface::createBackBuffer(2, 2, 16);
  ASSERT_EQ(bb->bltFast(0, 0, *tex, nullptr, false), Result::Ok);
  EXPECT_EQ(get(*bb, 1, 1), 0xF800u);
  Rect bottom{0, 1, 2, 2};
  // The first copy has already used the texture. This fill has to mark it as out of date, or the
  // second copy would show the old red in the bottom row too.
  tex->colorFill(&bottom, 0x001F);
  ASSERT_EQ(bb->bltFast(0, 0, *tex, nullptr, false), Result::Ok);
  EXPECT_EQ(get(*bb, 0, 0), 0xF800u);
  EXPECT_EQ(get(*bb, 1, 1), 0x001Fu);
}

TEST_F(SurfaceGl, BackBufferIsReadIntoSystemMemory) {
  auto bb = Surface::createBackBuffer(6, 4, 32);
  Rect r{2, 1, 4, 3};
  bb->colorFill(&r, 0x336699);
  auto grab = Surface::create(2, 2, PixelFormat::X8R8G8B8, Memory::SystemMemory);
  ASSERT_EQ(grab->blt(nullptr, *bb, &r), Result::Ok);
  EXPECT_EQ(snapshot(*grab), std::vector<uint32_t>(4, 0x336699));
  // A back buffer cannot be copied onto itself, whereas a system-memory surface can, even with
  // overlap.
  EXPECT_EQ(bb->blt(nullptr, *bb, &r), Result::Unsupported);

  std::vector<uint32_t> argb(24);
  PixelBuffer out{argb.data(), 6, 4, 24, PixelFormat::A8R8G8B8};
  ASSERT_EQ(platform::surface::readBack(*bb, out), Result::Ok);
  // Index 1 * 6 + 2 is pixel (2, 1), the top left corner of the filled rectangle. The alpha is
  // filled in as opaque.
  EXPECT_EQ(argb[1 * 6 + 2], 0xFF336699u);
  EXPECT_EQ(argb[0], 0xFF000000u);  // opaque black
  // The target must have the size of the back buffer. A width of 5 instead of 6 is refused rather
  // than cropped or scaled.
  PixelBuffer wrong{argb.data(), 5, 4, 20, PixelFormat::A8R8G8B8};
  EXPECT_EQ(platform::surface::readBack(*bb, wrong), Result::InvalidRect);
}

TEST_F(SurfaceGl, NonWaitingProbeOfTheBackBuffer) {
  auto bb = Surface::createBackBuffer(16, 16, 32);
  bb->colorFill(nullptr, 0x808080);
  Rect all{0, 0, 16, 16};
  ASSERT_EQ(platform::surface::present(*bb, all, all), Result::Ok);
  // The frame driver's loop: try without waiting until the GPU is done.
  Rect probe{0, 0, 1, 1};
  PixelBuffer b;
  Result r = Result::StillDrawing;
  // The number of tries is bounded so that a GPU that never finishes fails the test instead of
  // hanging it. A try that answers StillDrawing holds no lock, so one unlock after the loop is
  // enough.
  for (int i = 0; i < 1000000 && r == Result::StillDrawing; ++i) r = bb->lock(&probe, LockDoNotWait, &b);
  ASSERT_EQ(r, Result::Ok);
  EXPECT_EQ(pixels::loadRaw(static_cast<uint8_t*>(b.bits), 4), 0x808080u);
  bb->unlock();
  // Idle: the probe succeeds at once.
  ASSERT_TRUE(bb->frameFence().wait(10'000'000'000ull));
  EXPECT_EQ(bb->lock(&probe, LockDoNotWait, &b), Result::Ok);
  bb->unlock();
}

TEST_F(SurfaceGl, BackBufferIsLostWithItsContext) {
  auto bb = Surface::createBackBuffer(4, 4, 16);
  auto tex = Surface::create(4, 4, PixelFormat::R5G6B5, Memory::VideoMemory);
  tex->colorFill(nullptr, 0x07E0);
  // Makes sure a texture exists in the first context, so that what follows tests replacing it and
  // not creating it for the first time.
  ASSERT_NE(tex->texture(), 0u);
  // Replaces the current context. The back buffer lived in the old one and counts as lost, while
  // the video surface keeps a CPU copy of its pixels and does not.
  ASSERT_TRUE(gpu::createHeadless()) << gpu::lastError();
  EXPECT_TRUE(bb->isLost());
  EXPECT_FALSE(tex->isLost());
  EXPECT_EQ(bb->bltFast(0, 0, *tex, nullptr, false), Result::Lost);
  ASSERT_EQ(bb->restore(), Result::Ok);
  // The texture is made again from the CPU copy in the new context.
  ASSERT_EQ(bb->bltFast(0, 0, *tex, nullptr, false), Result::Ok);
  EXPECT_EQ(get(*bb, 3, 3), 0x07E0u);
}

TEST_F(SurfaceGl, LoseAllSurfacesReachesTheBackBuffer) {
  auto bb = Surface::createBackBuffer(4, 4, 32);
  // Here the context stays alive and only the surfaces are marked lost, so restore works without a
  // new context.
  platform::surface::loseAllSurfaces();
  Rect all{0, 0, 4, 4};
  EXPECT_EQ(platform::surface::present(*bb, all, all), Result::Lost);
  EXPECT_EQ(bb->colorFill(nullptr, 0), Result::Lost);
  EXPECT_EQ(bb->restore(), Result::Ok);
  EXPECT_EQ(platform::surface::present(*bb, all, all), Result::Ok);
}

TEST_F(SurfaceGl, CompressedTextures) {
  if (!gpu::info().s3tc) GTEST_FAIL() << "the renderer offers no S3TC";
  // DXT formats store blocks of 4 by 4 pixels, and 30 is not a multiple of 4.
  EXPECT_FALSE(Surface::create(30, 30, PixelFormat::DXT1, Memory::VideoMemory));
  for (PixelFormat f : {PixelFormat::DXT1, PixelFormat::DXT3, PixelFormat::DXT5}) {
    SCOPED_TRACE(int(f));
    auto dxt = Surface::create(8, 8, f, Memory::SystemMemory);
    ASSERT_TRUE(dxt);
    EXPECT_TRUE(dxt->isCompressed());
    // System memory was asked for, but a compressed surface is placed in video memory regardless.
    EXPECT_EQ(dxt->memory(), Memory::VideoMemory);
    auto src = Surface::create(8, 8, PixelFormat::A8R8G8B8, Memory::SystemMemory);
    // The colour changes at x = 4, on a block edge, so each block has a single colour. Pure red
    // and pure blue are exact in the 5:6:5 end colours of a block, which allows exact checks
    // despite the lossy format.
    paint(*src, [](int x, int) { return x < 4 ? 0xFFFF0000u : 0xFF0000FFu; });
    ASSERT_EQ(dxt->bltFast(0, 0, *src, nullptr, false), Result::Ok);
    PixelBuffer blocks;
    ASSERT_EQ(dxt->lock(nullptr, LockReadOnly, &blocks), Result::Ok);
    // The pitch counts a row of blocks, not of pixels. Eight pixels are two blocks, at 8 bytes
    // each for DXT1 and 16 for DXT3 and DXT5.
    EXPECT_EQ(blocks.pitch, f == PixelFormat::DXT1 ? 16 : 32);
    dxt->unlock();
    auto bb = Surface::createBackBuffer(8, 8, 32);
    ASSERT_EQ(bb->bltFast(0, 0, *dxt, nullptr, false), Result::Ok);
    EXPECT_EQ(get(*bb, 1, 1), 0xFF0000u);
    EXPECT_EQ(get(*bb, 6, 7), 0x0000FFu);
    // Partial writes and CPU reads of blocks do not exist.
    EXPECT_EQ(dxt->bltFast(4, 4, *src, nullptr, false), Result::Unsupported);
    EXPECT_EQ(src->bltFast(0, 0, *dxt, nullptr, false), Result::Unsupported);
    EXPECT_EQ(dxt->colorFill(nullptr, 0), Result::Unsupported);
  }
}

TEST_F(SurfaceGl, BackBufferNeedsAContext) {
  gpu::destroy();
  EXPECT_FALSE(Surface::createBackBuffer(4, 4, 32));
  // The size is a valid one for DXT1, so it is the absence of a context that makes this fail.
  EXPECT_FALSE(Surface::create(8, 8, PixelFormat::DXT1, Memory::VideoMemory));
  // Video surfaces still work on their CPU copy.
  auto v = Surface::create(2, 2, PixelFormat::R5G6B5, Memory::VideoMemory);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->texture(), 0u);
  EXPECT_EQ(v->colorFill(nullptr, 0x1234), Result::Ok);
  EXPECT_EQ(get(*v, 1, 1), 0x1234u);
}

}  // namespace

namespace {

// Adds nothing to the fixture; the type of its own gives these tests a separate suite name to
// filter by.
class SurfaceMsaa : public testsupport::GlTest {};

TEST_F(SurfaceMsaa, MultisamplingKeepsThePixelsAndIsSwitchable) {
  if (gpu::info().maxSamples < 2) GTEST_FAIL() << "the renderer cannot multisample";
  for (int bits : {16, 32}) {
    SCOPED_TRACE(bits);
    auto bb = Surface::createBackBuffer(8, 6, bits);
    const PixelFormat f = bb->format();
    bb->colorFill(nullptr, pixels::fromArgb(f, 0xFF00FF00));
    // Kept to show that multisampling draws into a different framebuffer and that switching it off
    // returns to this one.
    unsigned plain = bb->framebuffer();
    ASSERT_EQ(bb->setSampleCount(64), Result::Ok);  // limited to what the renderer has
    EXPECT_EQ(bb->sampleCount(), std::min(64, gpu::info().maxSamples));
    EXPECT_NE(bb->framebuffer(), plain);
    EXPECT_EQ(get(*bb, 7, 5), pixels::fromArgb(f, 0xFF00FF00));  // carried into the multisampled buffer

    auto src = Surface::create(2, 2, f, Memory::VideoMemory);
    paint(*src, [f](int x, int y) { return pattern(f, x, y); });
    // The 2 by 2 source is doubled to 4 by 4 at (3, 2), so the corner (3, 2) shows source (0, 0)
    // and the opposite corner (6, 5) shows source (1, 1).
    Rect d{3, 2, 7, 6};
    ASSERT_EQ(bb->blt(&d, *src, nullptr), Result::Ok);
    // The pattern also fills the unused top byte of a 32-bit pixel, which the back buffer does not
    // keep, so just the colour bits are compared.
    const uint32_t colour = pixels::colorMask(f);
    EXPECT_EQ(get(*bb, 3, 2), pattern(f, 0, 0) & colour);
    EXPECT_EQ(get(*bb, 6, 5), pattern(f, 1, 1) & colour);

    // Written through a lock into the multisampled buffer, then switched off: kept.
    paint(*bb, [](int x, int y) { return uint32_t(0x0841 * ((x + y) % 4)); });
    // The samples have to be carried back into the plain framebuffer before it takes over, or it
    // would show what it held before multisampling. Pixel (2, 1) was painted 0x0841 * 3, and (4,
    // 4) was painted 0 because 8 % 4 is 0.
    ASSERT_EQ(bb->setSampleCount(0), Result::Ok);
    EXPECT_EQ(bb->framebuffer(), plain);
    EXPECT_EQ(get(*bb, 2, 1), 0x0841u * 3);
    EXPECT_EQ(get(*bb, 4, 4), 0u);
  }
  auto sys = Surface::create(4, 4, PixelFormat::R5G6B5, Memory::SystemMemory);
  EXPECT_EQ(sys->setSampleCount(4), Result::Unsupported);
}

}  // namespace
