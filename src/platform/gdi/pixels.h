// Pixel conversions of the gdi module: native pixels of a PixelBuffer <-> 0x00RRGGBB.
// Writing truncates channels, reading replicates bits; alpha and unused bits are 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/surface/pixel_format.h"

namespace platform::gdi::detail {

// A channel value of `bits` bits widened to 8 bits by replication (more bits: the top 8).
uint32_t expandChannel(uint32_t v, int bits);

uint32_t xrgbToNative(PixelFormat f, uint32_t xrgb);
uint32_t nativeToXrgb(PixelFormat f, uint32_t native);

inline uint8_t* pixelAddress(const PixelBuffer& b, int x, int y) {
  return static_cast<uint8_t*>(b.bits) + ptrdiff_t(y) * b.pitch + ptrdiff_t(x) * bytesPerPixel(b.format);
}

uint32_t loadNative(const PixelBuffer& b, int x, int y);
void storeNative(const PixelBuffer& b, int x, int y, uint32_t native);

// n pixels of row y from column x, converted to / from 0x00RRGGBB.
void readSpan(const PixelBuffer& b, int x, int y, int n, uint32_t* out);
void writeSpan(const PixelBuffer& b, int x, int y, int n, const uint32_t* in);

}  // namespace platform::gdi::detail
