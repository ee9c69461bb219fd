// Pixel formats shared by the gdi, surface and gpu modules.
//
// Formats are described the DirectDraw way: bits per pixel and the four channel
// masks. 16-bit formats are stored as little-endian uint16, 32-bit ones as uint32
// (0xAARRGGBB), 24-bit ones as B, G, R bytes. Nothing here allocates.
#pragma once

#include <cstdint>

namespace platform {

enum class PixelFormat : uint8_t {
  Unknown,
  R5G6B5,
  X1R5G5B5,
  A1R5G5B5,
  A4R4G4B4,
  R8G8B8,  // 24-bit, bitmaps only
  X8R8G8B8,
  A8R8G8B8,
  DXT1,  // FourCC formats: textures only
  DXT2,
  DXT3,
  DXT4,
  DXT5,
};

struct PixelFormatInfo {
  int bitsPerPixel;
  uint32_t redMask, greenMask, blueMask, alphaMask;
  uint32_t fourCC;  // non-zero for compressed formats
};

constexpr uint32_t makeFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

constexpr PixelFormatInfo pixelFormatInfo(PixelFormat f) {
  switch (f) {
    case PixelFormat::R5G6B5:
      return {16, 0xF800, 0x07E0, 0x001F, 0, 0};
    case PixelFormat::X1R5G5B5:
      return {16, 0x7C00, 0x03E0, 0x001F, 0, 0};
    case PixelFormat::A1R5G5B5:
      return {16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0};
    case PixelFormat::A4R4G4B4:
      return {16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0};
    case PixelFormat::R8G8B8:
      return {24, 0xFF0000, 0x00FF00, 0x0000FF, 0, 0};
    case PixelFormat::X8R8G8B8:
      return {32, 0xFF0000, 0x00FF00, 0x0000FF, 0, 0};
    case PixelFormat::A8R8G8B8:
      return {32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000, 0};
    case PixelFormat::DXT1:
      return {0, 0, 0, 0, 0, makeFourCC('D', 'X', 'T', '1')};
    case PixelFormat::DXT2:
      return {0, 0, 0, 0, 0, makeFourCC('D', 'X', 'T', '2')};
    case PixelFormat::DXT3:
      return {0, 0, 0, 0, 0, makeFourCC('D', 'X', 'T', '3')};
    case PixelFormat::DXT4:
      return {0, 0, 0, 0, 0, makeFourCC('D', 'X', 'T', '4')};
    case PixelFormat::DXT5:
      return {0, 0, 0, 0, 0, makeFourCC('D', 'X', 'T', '5')};
    case PixelFormat::Unknown:
      break;
  }
  return {0, 0, 0, 0, 0, 0};
}

constexpr int bytesPerPixel(PixelFormat f) { return pixelFormatInfo(f).bitsPerPixel / 8; }

// The red, green and blue values of a native pixel value of format f, each shifted down to
// bit 0, and each channel's largest value (31 for five bits): what the colour-key tests of
// the GL shaders compare texels with.
constexpr void splitChannels(PixelFormat f, uint32_t native, int out[3], float max[3]) {
  const PixelFormatInfo info = pixelFormatInfo(f);
  const uint32_t masks[3] = {info.redMask, info.greenMask, info.blueMask};
  for (int i = 0; i < 3; ++i) {
    uint32_t m = masks[i];
    int shift = 0;
    while (m && !(m & 1)) {
      m >>= 1;
      ++shift;
    }
    out[i] = int((native >> shift) & m);
    max[i] = float(m);
  }
}

// A view of pixels owned elsewhere (a bitmap, a locked surface).
struct PixelBuffer {
  void* bits = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;  // bytes per row
  PixelFormat format = PixelFormat::Unknown;
};

}  // namespace platform
