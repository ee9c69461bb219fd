/*
 * Translates between the native pixel values of a surface and 0x00RRGGBB words, one pixel or one
 * row span at a time. The 565, 555 and 8-bit-per-channel layouts have direct code, while other
 * formats go through their channel masks. Loading and storing move raw values by pixel size, and
 * the span functions join that access with the conversion. Nothing here checks coordinates, so
 * callers must clip first and pass formats that isDrawableFormat accepts.
 */
#include "platform/gdi/pixels.h"

#include <bit>
#include <cstring>

#include "platform/gdi/gdi.h"

namespace platform::gdi::detail {
namespace {

// One channel of a mask format: shift of its lowest bit and its width.
struct Channel {
  // Both are 0 for a channel the format lacks.
  int shift, bits;
};

// Mask 0x07E0 gives shift 5 and width 6. Counting the set bits yields the width only if they are
// contiguous.
Channel channelOf(uint32_t mask) {
  // Counting the trailing zeros of 0 would give 32, an undefined shift for a 32-bit value.
  if (mask == 0) return {0, 0};
  return {std::countr_zero(mask), std::popcount(mask)};
}

}  // namespace

// v must fit in `bits` bits. With 5 bits, 18 is appended to itself as 594, 10 bits long, and
// dropping the lowest 2 leaves 148. A single set bit grows to 255.
uint32_t expandChannel(uint32_t v, int bits) {
  if (bits <= 0) return 0;
  if (bits >= 8) return v >> (bits - 8);
  uint32_t out = 0;
  int have = 0;
  while (have < 8) {  // replicate the channel's bits downwards
    out = (out << bits) | v;
    have += bits;
  }
  return out >> (have - 8);
}

namespace {

uint32_t genericToNative(PixelFormat f, uint32_t xrgb) {
  PixelFormatInfo info = pixelFormatInfo(f);
  uint32_t out = 0;
  const uint32_t masks[3] = {info.redMask, info.greenMask, info.blueMask};
  const uint32_t values[3] = {(xrgb >> 16) & 0xFF, (xrgb >> 8) & 0xFF, xrgb & 0xFF};
  for (int i = 0; i < 3; ++i) {
    Channel c = channelOf(masks[i]);
    if (c.bits == 0) continue;
    // Narrow channels keep their top bits, wider ones are filled with zeros below. With 4-bit
    // channels at 0xF00, 0xF0 and 0xF, 0x336699 becomes 0x369.
    uint32_t v = c.bits >= 8 ? values[i] << (c.bits - 8) : values[i] >> (8 - c.bits);
    out |= (v << c.shift) & masks[i];
  }
  return out;
}

uint32_t genericToXrgb(PixelFormat f, uint32_t native) {
  PixelFormatInfo info = pixelFormatInfo(f);
  const uint32_t masks[3] = {info.redMask, info.greenMask, info.blueMask};
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    Channel c = channelOf(masks[i]);
    // The masks are in red, green, blue order, so each pass pushes the earlier channels up by 8
    // bits. A missing channel still takes its place, as 0.
    out = (out << 8) | expandChannel((native & masks[i]) >> c.shift, c.bits);
  }
  return out;
}

// Repeats the top bits in the low ones, so 31 and 63 both reach 255; the result must equal what
// expandChannel gives.
inline uint32_t from565(uint32_t p) {
  uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
  return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}
// Each shift brings a channel's top bits under its mask: 0xFF8040 becomes 0xF800 | 0x0400 | 0x0008
// = 0xFC08.
inline uint32_t to565(uint32_t c) { return ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F); }
inline uint32_t from555(uint32_t p) {
  uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
  return ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
}
// Bit 15 stays clear, so A1R5G5B5 pixels get alpha 0.
inline uint32_t to555(uint32_t c) { return ((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F); }

}  // namespace

uint32_t xrgbToNative(PixelFormat f, uint32_t xrgb) {
  switch (f) {
    case PixelFormat::X8R8G8B8:
    case PixelFormat::A8R8G8B8:
    case PixelFormat::R8G8B8:
      // Clears the top byte, which is alpha or unused in the 32-bit formats and absent in the
      // 24-bit one.
      return xrgb & 0xFFFFFF;
    case PixelFormat::R5G6B5:
      return to565(xrgb);
    case PixelFormat::X1R5G5B5:
    case PixelFormat::A1R5G5B5:
      return to555(xrgb);
    default:
      return genericToNative(f, xrgb);
  }
}

uint32_t nativeToXrgb(PixelFormat f, uint32_t native) {
  switch (f) {
    case PixelFormat::X8R8G8B8:
    case PixelFormat::A8R8G8B8:
    case PixelFormat::R8G8B8:
      return native & 0xFFFFFF;
    case PixelFormat::R5G6B5:
      return from565(native);
    case PixelFormat::X1R5G5B5:
    case PixelFormat::A1R5G5B5:
      return from555(native);
    default:
      return genericToXrgb(f, native);
  }
}

uint32_t loadNative(const PixelBuffer& b, int x, int y) {
  const uint8_t* p = pixelAddress(b, x, y);
  switch (bytesPerPixel(b.format)) {
    case 2: {
      uint16_t v;
      // Copied bytewise because a caller's pitch or start address need not be aligned for the
      // type.
      std::memcpy(&v, p, 2);
      return v;
    }
    case 3:
      return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    case 4: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default:
      return 0;
  }
}

void storeNative(const PixelBuffer& b, int x, int y, uint32_t native) {
  uint8_t* p = pixelAddress(b, x, y);
  switch (bytesPerPixel(b.format)) {
    case 2: {
      uint16_t v = uint16_t(native);
      std::memcpy(p, &v, 2);
      break;
    }
    case 3:
      // Blue goes first in memory, matching the order loadNative reads.
      p[0] = uint8_t(native);
      p[1] = uint8_t(native >> 8);
      p[2] = uint8_t(native >> 16);
      break;
    case 4:
      std::memcpy(p, &native, 4);
      break;
    default:
      break;
  }
}

// All n pixels must lie within the row, and out needs room for n words.
void readSpan(const PixelBuffer& b, int x, int y, int n, uint32_t* out) {
  const uint8_t* p = pixelAddress(b, x, y);
  switch (b.format) {
    case PixelFormat::X8R8G8B8:
    case PixelFormat::A8R8G8B8:
      std::memcpy(out, p, size_t(n) * 4);
      // Strips alpha or unused bits, so callers get plain 0x00RRGGBB.
      for (int i = 0; i < n; ++i) out[i] &= 0xFFFFFF;
      return;
    case PixelFormat::R5G6B5:
      for (int i = 0; i < n; ++i, p += 2) out[i] = from565(uint32_t(p[0]) | uint32_t(p[1]) << 8);
      return;
    case PixelFormat::X1R5G5B5:
    case PixelFormat::A1R5G5B5:
      for (int i = 0; i < n; ++i, p += 2) out[i] = from555(uint32_t(p[0]) | uint32_t(p[1]) << 8);
      return;
    default:
      for (int i = 0; i < n; ++i) out[i] = nativeToXrgb(b.format, loadNative(b, x + i, y));
      return;
  }
}

void writeSpan(const PixelBuffer& b, int x, int y, int n, const uint32_t* in) {
  uint8_t* p = pixelAddress(b, x, y);
  switch (b.format) {
    case PixelFormat::X8R8G8B8:
    case PixelFormat::A8R8G8B8:
      for (int i = 0; i < n; ++i, p += 4) {
        // Masks a copy, leaving the caller's input unchanged.
        uint32_t v = in[i] & 0xFFFFFF;
        std::memcpy(p, &v, 4);
      }
      return;
    case PixelFormat::R5G6B5:
      for (int i = 0; i < n; ++i, p += 2) {
        uint16_t v = uint16_t(to565(in[i]));
        std::memcpy(p, &v, 2);
      }
      return;
    case PixelFormat::X1R5G5B5:
    case PixelFormat::A1R5G5B5:
      for (int i = 0; i < n; ++i, p += 2) {
        uint16_t v = uint16_t(to555(in[i]));
        std::memcpy(p, &v, 2);
      }
      return;
    default:
      // The remaining formats, 24-bit included, go pixel by pixel.
      for (int i = 0; i < n; ++i) storeNative(b, x + i, y, xrgbToNative(b.format, in[i]));
      return;
  }
}

}  // namespace platform::gdi::detail

namespace platform::gdi {

bool isDrawableFormat(PixelFormat f) {
  PixelFormatInfo info = pixelFormatInfo(f);
  // These depths are the 2, 3 and 4 byte sizes that loadNative and storeNative handle; any other
  // size would read as 0 and ignore writes.
  return info.fourCC == 0 && (info.bitsPerPixel == 16 || info.bitsPerPixel == 24 || info.bitsPerPixel == 32);
}

// Red and blue swap places before the format conversion: COLORREF 0x0000FF, pure red, becomes
// 0xFF0000 and then 0xF800 in R5G6B5.
uint32_t nativeFromColor(PixelFormat f, COLORREF c) { return detail::xrgbToNative(f, xrgbFromColor(c)); }
COLORREF colorFromNative(PixelFormat f, uint32_t native) {
  return colorFromXrgb(detail::nativeToXrgb(f, native));
}

}  // namespace platform::gdi
