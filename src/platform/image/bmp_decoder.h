// Our own BMP reader and a small 24-bit BMP writer.
//
// Reads files ("BM" + file header) and packed DIBs (info header, palette, pixels:
// the form bitmap resources take) from memory. Supports 1, 4, 8, 16, 24 and 32 bits
// per pixel; BI_RGB, BI_BITFIELDS / BI_ALPHABITFIELDS (16 and 32 bits), BI_RLE8 and
// BI_RLE4; bottom-up and top-down rows; BITMAPCOREHEADER (OS/2 1.x) and
// BITMAPINFOHEADER with the V2 to V5 extensions. Not supported: BI_JPEG, BI_PNG,
// the OS/2 2.x header, top-down RLE (as Windows).
//
// Every size and offset is checked against the data before anything is allocated;
// a bad file gives an error code, never a partial bitmap. Pixels RLE skips stay
// black, indices beyond the palette read as black, alpha is dropped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace platform::gdi {

enum class BmpError {
  None,
  TooShort,          // shorter than its headers
  BadSignature,      // no "BM"
  BadHeaderSize,     // an info header size we do not know
  BadPlanes,         // planes != 1
  BadBitCount,       // bits per pixel not 1, 4, 8, 16, 24, 32
  BadCompression,    // unknown compression, or one that does not fit the bit count
  BadBitfields,      // masks that are zero, overlapping, not contiguous or wider than the pixel
  BadSize,           // width or height zero or negative beyond range
  TooLarge,          // over the size limits
  BadOffset,         // pixel data offset outside the file or inside the headers
  PaletteTruncated,  // palette runs past the end of the data
  PixelsTruncated,   // fewer pixel bytes than the size needs, or RLE data ending early
  BadRle,            // RLE data that is inconsistent (an absolute run past the data)
  OutOfMemory,
};

const char* describe(BmpError e);

struct BmpLimits {
  int maxDimension = 32768;              // width and height each
  int64_t maxPixels = int64_t(1) << 26;  // width x height
};

// A BMP file in memory.
BmpError decodeBmp(std::span<const uint8_t> data, Bitmap& out, const BmpLimits& limits = {});
// A packed DIB: info header, optional masks and palette, then the pixels.
BmpError decodeDib(std::span<const uint8_t> data, Bitmap& out, const BmpLimits& limits = {});

// A 24-bit bottom-up BI_RGB file of the pixels (any drawable format).
std::vector<uint8_t> encodeBmp24(const PixelBuffer& pixels);
std::vector<uint8_t> encodeBmp24(const Bitmap& bitmap);
bool writeBmp24(const std::string& path, const Bitmap& bitmap);

}  // namespace platform::gdi
