// Arbitrary bytes as a BMP file, a packed DIB and a picture file of any kind: the
// decoders must refuse or decode without crashing, and what they decode must be
// whole (its size within the limits, one word per pixel). A decoded BMP must come
// back unchanged through the 24-bit writer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "platform/image/bmp_decoder.h"
#include "platform/image/image_file.h"

using namespace platform::gdi;

namespace {

void check(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "invariant at line %d broken\n", line);
  std::abort();
}
#define CHECK(x) check((x), __LINE__)

// Small limits keep each run fast; the checks are the same at any size.
const BmpLimits kLimits{4096, int64_t(1) << 20};

void checkWhole(const Bitmap& b) {
  CHECK(b.width() > 0 && b.height() > 0);
  CHECK(b.width() <= kLimits.maxDimension && b.height() <= kLimits.maxDimension);
  CHECK(int64_t(b.width()) * b.height() <= kLimits.maxPixels);
  CHECK(b.pixels().size() == size_t(b.width()) * size_t(b.height()));
  for (uint32_t p : b.pixels()) CHECK((p >> 24) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  Bitmap file;
  if (decodeBmp(bytes, file, kLimits) == BmpError::None) {
    checkWhole(file);
    Bitmap again;
    CHECK(decodeBmp(encodeBmp24(file), again, kLimits) == BmpError::None);
    CHECK(again.pixels() == file.pixels());
  } else {
    CHECK(file.empty());
  }
  Bitmap dib;
  if (decodeDib(bytes, dib, kLimits) == BmpError::None) checkWhole(dib);
  Bitmap any;
  if (decodeImage(bytes, any, kLimits)) checkWhole(any);
  return 0;
}
