/*
 * Turns BMP files and packed DIBs held in memory into bitmaps of 0x00RRGGBB words, and writes
 * pixels back as 24-bit files. decodeBmp strips the file header and decodeDib has none to strip;
 * both end in decodeInfo, which checks the header, size, compression, masks, palette and pixel
 * length before it creates the bitmap. Plain rows are unpacked there, while run-length data goes
 * through decodeRle with the same colour table. The picture grows in a local bitmap that is moved
 * to the caller's only at the very end, so an error leaves the caller's bitmap as it was. For
 * writing, encodeBmp24 builds the whole file in memory and writeBmp24 stores it.
 */
#include "platform/image/bmp_decoder.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/gdi/pixels.h"

namespace platform::gdi {
namespace {

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;
// Stands for "no offset given". A real offset must never take this value, which decodeBmp ensures.
constexpr size_t kNoOffset = std::numeric_limits<size_t>::max();

// Little-endian reads without a bounds check: the caller must have made sure that the bytes exist.
uint16_t u16(std::span<const uint8_t> d, size_t o) { return uint16_t(d[o] | d[o + 1] << 8); }
uint32_t u32(std::span<const uint8_t> d, size_t o) {
  // Each byte is widened before the shift, because a byte of 0x80 or more shifted by 24 would not
  // fit a signed int.
  return uint32_t(d[o]) | uint32_t(d[o + 1]) << 8 | uint32_t(d[o + 2]) << 16 | uint32_t(d[o + 3]) << 24;
}

// One colour channel of a masked pixel: where it starts and how many bits it has, worked out once
// per picture so that get() stays cheap per pixel.
struct MaskChannel {
  uint32_t mask = 0;
  int shift = 0, bits = 0;
  uint32_t get(uint32_t p) const { return detail::expandChannel((p & mask) >> shift, bits); }
};

// Splits a mask into shift and width and refuses one with gaps. 0x7C00 gives shift 10 and 5 bits;
// shifted down it is 0x1F, and adding 1 gives 0x20, a single bit. A mask of 5 gives 6, which has
// two bits, and fails. A zero mask is accepted here as a channel that is absent.
bool makeChannel(uint32_t mask, MaskChannel& c) {
  c = {mask, 0, 0};
  if (mask == 0) return true;
  c.shift = std::countr_zero(mask);
  c.bits = std::popcount(mask);
  return std::popcount((mask >> c.shift) + 1) == 1;  // contiguous
}

struct Masks {
  MaskChannel r, g, b;
  uint32_t get(uint32_t p) const { return r.get(p) << 16 | g.get(p) << 8 | b.get(p); }
};

// At least one mask must be set, none may overlap, and a 16-bit pixel cannot use bits above
// 0xFFFF. Single channels may be zero.
BmpError makeMasks(uint32_t rm, uint32_t gm, uint32_t bm, int bpp, Masks& m) {
  uint32_t limit = bpp == 16 ? 0xFFFFu : 0xFFFFFFFFu;
  if ((rm | gm | bm) == 0 || (rm | gm | bm) > limit || (rm & gm) || (rm & bm) || (gm & bm))
    return BmpError::BadBitfields;
  if (!makeChannel(rm, m.r) || !makeChannel(gm, m.g) || !makeChannel(bm, m.b)) return BmpError::BadBitfields;
  return BmpError::None;
}

// Run-length data: (count, index) pairs and escapes; rows bottom-up.
BmpError decodeRle(std::span<const uint8_t> d, bool four, const uint32_t* lut, Bitmap& out) {
  const int w = out.width(), h = out.height();
  // Deltas may carry the position far outside the picture, so it is kept in 64 bits and compared
  // before it is narrowed to int.
  long long x = 0, y = 0;
  size_t pos = 0;
  auto put = [&](uint32_t index) {
    // File row 0 is the bottom row, hence the flip. A position outside the picture is skipped but
    // still counted.
    if (x < w && y < h) out.setPixel(int(x), int(h - 1 - y), lut[index]);
    ++x;
  };
  for (;;) {
    // Once all rows are passed the picture is complete, even if the end-of-bitmap code never
    // comes. Each turn of the loop uses up at least two bytes, so it ends on any input.
    if (y >= h) return BmpError::None;
    if (pos + 2 > d.size()) return BmpError::PixelsTruncated;
    uint8_t a = d[pos], b = d[pos + 1];
    pos += 2;
    if (a > 0) {
      // With 4 bits the two halves of b alternate: a = 5 and b = 0x12 gives 1, 2, 1, 2, 1. A run
      // stops at the right edge and does not wrap to the next row.
      for (int i = 0; i < a && x < w; ++i) put(four ? ((i & 1) ? b & 15 : b >> 4) : b);
      continue;
    }
    switch (b) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of bitmap
        return BmpError::None;
      case 2:  // delta
        if (pos + 2 > d.size()) return BmpError::PixelsTruncated;
        // A delta moves right and up in the picture and paints nothing on its way.
        x += d[pos];
        y += d[pos + 1];
        pos += 2;
        break;
      default: {  // absolute run, padded to a 16-bit boundary
        // b is at least 3 here. Five 4-bit pixels take 3 bytes, padded to 4; five 8-bit pixels
        // take 5, padded to 6.
        size_t bytes = four ? (size_t(b) + 1) / 2 : size_t(b);
        bytes += bytes & 1;
        if (pos + bytes > d.size()) return BmpError::BadRle;
        for (int i = 0; i < b && x < w; ++i) {
          uint8_t v = d[pos + (four ? size_t(i) / 2 : size_t(i))];
          put(four ? ((i & 1) ? v & 15 : v >> 4) : v);
        }
        // The whole padded run is passed over even when the right edge cut the drawing short;
        // otherwise leftover pixels would be read as codes.
        pos += bytes;
        break;
      }
    }
  }
}

// data: from the info header on; pixelOffset: where the pixels start in data
// (kNoOffset: right after the palette).
BmpError decodeInfo(std::span<const uint8_t> d, size_t pixelOffset, Bitmap& out, const BmpLimits& limits) {
  // Only the size field is read at first; it decides which layout the rest has and how many bytes
  // must be present.
  if (d.size() < 4) return BmpError::TooShort;
  const uint32_t hs = u32(d, 0);
  const bool core = hs == 12;
  if (!core && hs != 40 && hs != 52 && hs != 56 && hs != 108 && hs != 124) return BmpError::BadHeaderSize;
  if (d.size() < hs) return BmpError::TooShort;

  int64_t width, height;
  int planes, bpp;
  uint32_t compression = BI_RGB, sizeImage = 0, clrUsed = 0;
  // The core header holds unsigned 16-bit sizes and no compression field, so the defaults above
  // stand and its rows are bottom-up.
  if (core) {
    width = u16(d, 4);
    height = u16(d, 6);
    planes = u16(d, 8);
    bpp = u16(d, 10);
  } else {
    width = int32_t(u32(d, 4));
    height = int32_t(u32(d, 8));
    planes = u16(d, 12);
    bpp = u16(d, 14);
    compression = u32(d, 16);
    sizeImage = u32(d, 20);
    clrUsed = u32(d, 32);
  }
  if (planes != 1) return BmpError::BadPlanes;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && (core || bpp != 32))
    return BmpError::BadBitCount;
  const bool topDown = height < 0;
  if (width <= 0 || height == 0 || height == std::numeric_limits<int32_t>::min()) return BmpError::BadSize;
  if (topDown) height = -height;
  // Both sides are checked before the product, so the multiplication only sees values that fit an
  // int and cannot overflow 64 bits.
  if (width > limits.maxDimension || height > limits.maxDimension || width * height > limits.maxPixels)
    return BmpError::TooLarge;

  const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
  const bool fields = compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
  // Run-length data goes with its own bit count only, masks with 16 or 32 bits only.
  if (!(compression == BI_RGB || (compression == BI_RLE8 && bpp == 8) ||
        (compression == BI_RLE4 && bpp == 4) || (fields && (bpp == 16 || bpp == 32))) ||
      (rle && topDown))
    return BmpError::BadCompression;

  // Masks: inside the V2+ headers, else right after a 40-byte header.
  size_t pos = hs;
  Masks masks;
  if (fields) {
    uint32_t m[3];
    if (hs >= 52) {
      for (int i = 0; i < 3; ++i) m[i] = u32(d, 40 + 4 * size_t(i));
    } else {
      size_t n = compression == BI_ALPHABITFIELDS ? 16 : 12;
      if (d.size() < pos + n) return BmpError::TooShort;
      for (int i = 0; i < 3; ++i) m[i] = u32(d, pos + 4 * size_t(i));
      pos += n;
    }
    if (BmpError e = makeMasks(m[0], m[1], m[2], bpp, masks); e != BmpError::None) return e;
  } else if (bpp == 16) {
    // Without masks of its own, a 16-bit pixel has 5 bits per channel with the top bit unused.
    // These constants satisfy makeMasks, so its result is not looked at.
    makeMasks(0x7C00, 0x03E0, 0x001F, 16, masks);
  } else {
    makeMasks(0xFF0000, 0x00FF00, 0x0000FF, 32, masks);
  }

  // Palette: clrUsed entries (all 2^bpp when 0); the pixels may start inside it.
  const size_t entry = core ? 3 : 4;
  uint64_t count = bpp <= 8 ? (clrUsed != 0 ? clrUsed : 1u << bpp) : clrUsed;
  const size_t palStart = pos;
  if (pixelOffset != kNoOffset) {
    // If the palette runs past the data too, that is reported in preference to the offset.
    if (pixelOffset > d.size() && palStart + count * entry > d.size()) return BmpError::PaletteTruncated;
    if (pixelOffset < palStart || pixelOffset > d.size()) return BmpError::BadOffset;
    // Only entries that end before the pixels count. With a 40-byte header and pixels at 296, (296
    // - 40) / 4 leaves 64 entries instead of 256.
    count = std::min<uint64_t>(count, (pixelOffset - palStart) / entry);
  }
  if (palStart + count * entry > d.size()) return BmpError::PaletteTruncated;
  if (pixelOffset == kNoOffset) pixelOffset = palStart + size_t(count) * entry;

  // It has 256 entries whatever the palette size, so an index byte from the file can never read
  // outside it.
  uint32_t lut[256] = {};
  std::vector<uint32_t> palette;
  if (bpp <= 8) {
    // clrUsed may exceed 256. The surplus is not stored, though it still counts towards where the
    // pixels of a packed DIB begin.
    size_t used = size_t(std::min<uint64_t>(count, 256));
    palette.resize(used);
    for (size_t i = 0; i < used; ++i) {
      const uint8_t* p = d.data() + palStart + i * entry;
      lut[i] = palette[i] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
  }

  const std::span<const uint8_t> pixels = d.subspan(pixelOffset);
  // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, 271 / 32 is 8, so 32 bytes.
  const uint64_t stride = (uint64_t(width) * uint64_t(bpp) + 31) / 32 * 4;
  if (!rle) {
    // The last row may lack its padding: two such rows need 32 + 30 = 62 bytes. Run-length data
    // has no length known beforehand, so decodeRle checks as it reads.
    uint64_t need = stride * uint64_t(height - 1) + (uint64_t(width) * uint64_t(bpp) + 7) / 8;
    if (pixels.size() < need) return BmpError::PixelsTruncated;
  }

  Bitmap bm;
  try {
    bm = Bitmap(int(width), int(height), bpp);
  } catch (const std::bad_alloc&) {
    return BmpError::OutOfMemory;
  } catch (const std::length_error&) {
    return BmpError::OutOfMemory;
  }
  bm.palette = std::move(palette);

  if (rle) {
    std::span<const uint8_t> data = pixels;
    // The header's size only ever shortens the data; zero or a size beyond the end is ignored.
    if (sizeImage != 0 && sizeImage < data.size()) data = data.first(sizeImage);
    if (BmpError e = decodeRle(data, compression == BI_RLE4, lut, bm); e != BmpError::None) return e;
  } else {
    const int w = int(width);
    for (int r = 0; r < int(height); ++r) {
      const uint8_t* src = pixels.data() + stride * uint64_t(r);
      uint32_t* dst = bm.row(topDown ? r : int(height) - 1 - r);
      switch (bpp) {
        case 1:
          // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
          for (int x = 0; x < w; ++x) dst[x] = lut[(src[x >> 3] >> (7 - (x & 7))) & 1];
          break;
        case 4:
          // The left pixel of each pair is in the high half of the byte.
          for (int x = 0; x < w; ++x) dst[x] = lut[(x & 1) ? src[x >> 1] & 15 : src[x >> 1] >> 4];
          break;
        case 8:
          for (int x = 0; x < w; ++x) dst[x] = lut[src[x]];
          break;
        case 16:
          for (int x = 0; x < w; ++x) dst[x] = masks.get(uint32_t(src[2 * x] | src[2 * x + 1] << 8));
          break;
        case 24:
          for (int x = 0; x < w; ++x)
            dst[x] = uint32_t(src[3 * x + 2]) << 16 | uint32_t(src[3 * x + 1]) << 8 | src[3 * x];
          break;
        case 32:
          for (int x = 0; x < w; ++x) {
            uint32_t p;
            // The source may not be aligned for a 32-bit read, which is why the bytes are copied.
            std::memcpy(&p, src + 4 * x, 4);
            dst[x] = masks.get(p);
          }
          break;
      }
    }
  }
  out = std::move(bm);
  return BmpError::None;
}

// Writes the low 16 bits, low byte first; put32 builds on it so that both share one byte order.
void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

}  // namespace

// The texts are literals, so the pointer stays valid for good. The line after the switch serves
// only values outside the enum.
const char* describe(BmpError e) {
  switch (e) {
    case BmpError::None:
      return "no error";
    case BmpError::TooShort:
      return "file shorter than its headers";
    case BmpError::BadSignature:
      return "not a BMP file";
    case BmpError::BadHeaderSize:
      return "unknown bitmap header";
    case BmpError::BadPlanes:
      return "planes is not 1";
    case BmpError::BadBitCount:
      return "unsupported bits per pixel";
    case BmpError::BadCompression:
      return "unsupported compression";
    case BmpError::BadBitfields:
      return "invalid colour masks";
    case BmpError::BadSize:
      return "invalid width or height";
    case BmpError::TooLarge:
      return "picture too large";
    case BmpError::BadOffset:
      return "pixel data offset outside the file";
    case BmpError::PaletteTruncated:
      return "palette runs past the end of the file";
    case BmpError::PixelsTruncated:
      return "pixel data truncated";
    case BmpError::BadRle:
      return "corrupt run-length data";
    case BmpError::OutOfMemory:
      return "out of memory";
  }
  return "unknown error";
}

BmpError decodeBmp(std::span<const uint8_t> data, Bitmap& out, const BmpLimits& limits) {
  if (data.size() < 2 || data[0] != 'B' || data[1] != 'M')
    return data.size() < 2 ? BmpError::TooShort : BmpError::BadSignature;
  // 14 bytes of file header plus the 4-byte size field that decodeInfo reads first.
  if (data.size() < 18) return BmpError::TooShort;
  uint32_t offBits = u32(data, 10);
  // The offset counts from the start of the file, while decodeInfo counts from the info header: 54
  // becomes 40. Without this check 13 would wrap round to exactly kNoOffset, and smaller values to
  // huge offsets.
  if (offBits < 14) return BmpError::BadOffset;
  return decodeInfo(data.subspan(14), size_t(offBits) - 14, out, limits);
}

BmpError decodeDib(std::span<const uint8_t> data, Bitmap& out, const BmpLimits& limits) {
  return decodeInfo(data, kNoOffset, out, limits);
}

// An empty vector means the pixels cannot be encoded: a format that is not drawable, no bits, or
// an empty size.
std::vector<uint8_t> encodeBmp24(const PixelBuffer& px) {
  std::vector<uint8_t> v;
  if (!isDrawableFormat(px.format) || px.bits == nullptr || px.width <= 0 || px.height <= 0) return v;
  // Five pixels take 15 bytes, rounded up to 16.
  const uint32_t stride = (uint32_t(px.width) * 3 + 3) & ~3u;
  const uint32_t image = stride * uint32_t(px.height);
  v.reserve(54 + image);
  v.push_back('B');
  v.push_back('M');
  put32(v, 54 + image);
  put32(v, 0);
  // The pixels follow the 14-byte file header and the 40-byte info header directly, as there is no
  // palette.
  put32(v, 54);
  put32(v, 40);
  put32(v, uint32_t(px.width));
  // A positive height declares bottom-up rows, so the loop below must start at the last row.
  put32(v, uint32_t(px.height));
  put16(v, 1);
  put16(v, 24);
  put32(v, BI_RGB);
  put32(v, image);
  put32(v, 2835);  // 72 dpi
  put32(v, 2835);
  put32(v, 0);
  put32(v, 0);
  std::vector<uint32_t> row(size_t(px.width));
  for (int y = px.height - 1; y >= 0; --y) {
    detail::readSpan(px, 0, y, px.width, row.data());
    for (uint32_t p : row) {
      v.push_back(uint8_t(p));
      v.push_back(uint8_t(p >> 8));
      v.push_back(uint8_t(p >> 16));
    }
    // Fills the row up to the stride with zeros; for five pixels that is one byte.
    v.resize(v.size() + (stride - uint32_t(px.width) * 3), 0);
  }
  return v;
}

std::vector<uint8_t> encodeBmp24(const Bitmap& bitmap) { return encodeBmp24(bitmap.view()); }

bool writeBmp24(const std::string& path, const Bitmap& bitmap) {
  std::vector<uint8_t> bytes = encodeBmp24(bitmap);
  // Checked before the file is opened, so a bitmap that cannot be encoded does not truncate an
  // existing file.
  if (bytes.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close comes first in the expression so that it happens even after a short write; its own
  // result counts because buffered bytes may fail only then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace platform::gdi
