/*
 * Converts single pixels between their native layout and 0xAARRGGBB, and copies and fills
 * rectangles in system memory. A copy walks the clip rectangle row by row, maps each target pixel
 * back to a source pixel, tests it against the key if there is one and goes through toArgb and
 * fromArgb when the formats differ. Rows that need none of this are moved whole. No state is kept
 * between calls, and callers must pass rectangles that lie inside their images, since only empty
 * ones are caught here.
 */
#include "platform/surface/pixels.h"

#include <cstring>

namespace platform::surface::pixels {
namespace {

// Adding half the divisor rounds to nearest, so a level survives the round trip: 16 of 31 widens
// to (4080 + 15) / 31 = 132, which narrows to (4092 + 127) / 255 = 16.
constexpr uint32_t widen(uint32_t v, uint32_t max) { return (v * 255 + max / 2) / max; }
constexpr uint32_t narrow(uint32_t c, uint32_t max) { return (c * max + 127) / 255; }

}  // namespace

uint32_t toArgb(PixelFormat f, uint32_t v) {
  switch (f) {
    case PixelFormat::R5G6B5:
      return 0xFF000000u | widen((v >> 11) & 31, 31) << 16 | widen((v >> 5) & 63, 63) << 8 |
             widen(v & 31, 31);
    case PixelFormat::X1R5G5B5:
    case PixelFormat::A1R5G5B5: {
      uint32_t a = (f == PixelFormat::X1R5G5B5 || (v & 0x8000)) ? 0xFF000000u : 0;
      return a | widen((v >> 10) & 31, 31) << 16 | widen((v >> 5) & 31, 31) << 8 | widen(v & 31, 31);
    }
    case PixelFormat::A4R4G4B4:
      // 255 / 15 is exactly 17, so the product equals what widen would give.
      return ((v >> 12) & 15) * 17 << 24 | ((v >> 8) & 15) * 17 << 16 | ((v >> 4) & 15) * 17 << 8 |
             (v & 15) * 17;
    case PixelFormat::R8G8B8:
    case PixelFormat::X8R8G8B8:
      return 0xFF000000u | (v & 0xFFFFFF);
    case PixelFormat::A8R8G8B8:
      return v;
    default:
      return 0;
  }
}

uint32_t fromArgb(PixelFormat f, uint32_t c) {
  uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
  switch (f) {
    case PixelFormat::R5G6B5:
      return narrow(r, 31) << 11 | narrow(g, 63) << 5 | narrow(b, 31);
    case PixelFormat::X1R5G5B5:
      return narrow(r, 31) << 10 | narrow(g, 31) << 5 | narrow(b, 31);
    case PixelFormat::A1R5G5B5:
      // Only one alpha bit is left, so 128 and above become opaque.
      return (a >= 128 ? 0x8000u : 0) | narrow(r, 31) << 10 | narrow(g, 31) << 5 | narrow(b, 31);
    case PixelFormat::A4R4G4B4:
      return narrow(a, 15) << 12 | narrow(r, 15) << 8 | narrow(g, 15) << 4 | narrow(b, 15);
    case PixelFormat::R8G8B8:
    case PixelFormat::X8R8G8B8:
      return c & 0xFFFFFF;
    case PixelFormat::A8R8G8B8:
      return c;
    default:
      return 0;
  }
}

void copy(const CopyJob& job) {
  const int sb = bytesPerPixel(job.src.format);
  const int db = bytesPerPixel(job.dst.format);
  if (sb == 0 || db == 0 || job.clip.width() <= 0 || job.clip.height() <= 0) return;
  const bool sameFormat = job.src.format == job.dst.format;
  const bool unscaled =
      job.srcRect.width() == job.dstRect.width() && job.srcRect.height() == job.dstRect.height();
  const uint32_t mask = colorMask(job.src.format);
  // Key and pixel are both masked, so alpha has no say in a match: in A1R5G5B5 a key of 0x7C00
  // also skips 0xFC00.
  const uint32_t key = job.key ? (*job.key & mask) : 0;
  const auto* srcBits = static_cast<const uint8_t*>(job.src.bits);
  auto* dstBits = static_cast<uint8_t*>(job.dst.bits);

  for (int y = job.clip.top; y < job.clip.bottom; ++y) {
    // Pixel centres are mapped: 2 source rows shown in 4 target rows are taken in the order 0, 0,
    // 1, 1.
    int sy = mapCoord(y, job.dstRect.top, job.dstRect.height(), job.srcRect.top, job.srcRect.height());
    const uint8_t* srow = srcBits + size_t(sy) * job.src.pitch;
    uint8_t* drow = dstBits + size_t(y) * job.dst.pitch;
    if (sameFormat && unscaled && !job.key) {
      int sx = job.srcRect.left + (job.clip.left - job.dstRect.left);
      std::memcpy(drow + size_t(job.clip.left) * db, srow + size_t(sx) * sb, size_t(job.clip.width()) * db);
      continue;
    }
    for (int x = job.clip.left; x < job.clip.right; ++x) {
      int sx = unscaled ? job.srcRect.left + (x - job.dstRect.left)
                        : mapCoord(x, job.dstRect.left, job.dstRect.width(), job.srcRect.left,
                                   job.srcRect.width());
      uint32_t v = loadRaw(srow + size_t(sx) * sb, sb);
      if (job.key && (v & mask) == key) continue;
      if (!sameFormat) v = fromArgb(job.dst.format, toArgb(job.src.format, v));
      storeRaw(drow + size_t(x) * db, db, v);
    }
  }
}

void fill(const PixelBuffer& dst, const Rect& rect, uint32_t value) {
  const int db = bytesPerPixel(dst.format);
  if (db == 0 || rect.width() <= 0 || rect.height() <= 0) return;
  auto* bits = static_cast<uint8_t*>(dst.bits);
  uint8_t* first = bits + size_t(rect.top) * dst.pitch + size_t(rect.left) * db;
  // The first row is built pixel by pixel, then serves as the pattern for the rows below.
  for (int x = 0; x < rect.width(); ++x) storeRaw(first + size_t(x) * db, db, value);
  for (int y = rect.top + 1; y < rect.bottom; ++y) {
    std::memcpy(bits + size_t(y) * dst.pitch + size_t(rect.left) * db, first, size_t(rect.width()) * db);
  }
}

}  // namespace platform::surface::pixels
