// Arbitrary bytes as a JPEG's EXIF segment: the orientation reader stays inside the segment and
// gives 1..8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/image/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so a read past the segment's end is one past a heap block the sanitizer sees.
  const std::vector<uint8_t> segment(data, data + size);
  const int o = platform::gdi::exifOrientation(segment.data(), segment.size());
  if (o < 1 || o > 8) {
    std::fprintf(stderr, "orientation %d\n", o);
    std::abort();
  }
  return 0;
}
