// The orientation a JPEG's EXIF data gives its picture, read from an APP1 "Exif" segment.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::gdi {

// The EXIF orientation (1..8) of the segment's first image directory: 1 when there is none or
// the data is damaged. A bounded read of the TIFF header and one directory; `p` holds `n`
// bytes from the segment's "Exif\0\0".
int exifOrientation(const uint8_t* p, size_t n);

}  // namespace platform::gdi
