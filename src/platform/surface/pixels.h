// CPU pixel work of the surface module: native values to and from 0xAARRGGBB, and the
// copy and fill kernels of the system-memory paths. Channels are widened and narrowed by
// rounding to the nearest level, which is what the GPU does, so both paths agree.
// No DXT here: callers handle compressed surfaces.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/surface/pixel_format.h"
#include "platform/surface/surface.h"

namespace platform::surface::pixels {

inline uint32_t loadRaw(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 2:
      return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    case 3:
      return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    case 4:
      return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    default:
      return 0;
  }
}

inline void storeRaw(uint8_t* p, int bytes, uint32_t v) {
  p[0] = uint8_t(v);
  if (bytes > 1) p[1] = uint8_t(v >> 8);
  if (bytes > 2) p[2] = uint8_t(v >> 16);
  if (bytes > 3) p[3] = uint8_t(v >> 24);
}

// The colour bits of a native value (alpha and unused bits cleared).
constexpr uint32_t colorMask(PixelFormat f) {
  PixelFormatInfo i = pixelFormatInfo(f);
  return i.redMask | i.greenMask | i.blueMask;
}

// Native value -> 0xAARRGGBB; formats without alpha give alpha 255.
uint32_t toArgb(PixelFormat f, uint32_t raw);
// 0xAARRGGBB -> native value; unused bits (the X of X1R5G5B5, X8R8G8B8) are 0.
uint32_t fromArgb(PixelFormat f, uint32_t argb);

// Destination pixel d of [dstStart, dstStart + dstLen) maps to this source pixel.
inline int mapCoord(int d, int dstStart, int dstLen, int srcStart, int srcLen) {
  return srcStart + int((int64_t(2 * (d - dstStart) + 1) * srcLen) / (int64_t(2) * dstLen));
}

struct CopyJob {
  PixelBuffer src;  // the whole source image
  PixelBuffer dst;  // the whole destination image
  Rect srcRect;     // the mapping: srcRect is shown in dstRect
  Rect dstRect;
  Rect clip;                    // the part of dstRect that is written; inside dst
  std::optional<uint32_t> key;  // native source value to skip
};

// src and dst must not overlap.
void copy(const CopyJob& job);
void fill(const PixelBuffer& dst, const Rect& rect, uint32_t value);

}  // namespace platform::surface::pixels
