// Arbitrary bytes as a picture file of any kind, through every loader a picture file can reach
// (our BMP decoder, libpng, libjpeg, and GdkPixbuf's loaders behind the header check). Run with a
// memory limit (tests/fuzz/fuzz_picture.options): a file that makes any loader allocate far
// beyond the limits' worth of pixels is a crash here, as are a header reader that reads out of
// bounds and a decoded picture that is not whole.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "platform/image/image_file.h"
#include "platform/image/picture_header.h"

using namespace platform::gdi;

namespace {

void check(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "invariant at line %d broken\n", line);
  std::abort();
}
#define CHECK(x) check((x), __LINE__)

// 1 Mi pixels of 4 bytes: whatever a loader takes beyond a few times that is a bomb it let through.
const BmpLimits kLimits{4096, int64_t(1) << 20};

}  // namespace

// libheif loses the AV1 decoder's buffer of some damaged files (it decodes AVIF through libdav1d
// for GdkPixbuf's HEIF loader); neither is called by us, so a leak of ours still shows.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdav1d.so\nleak:libheif.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const PictureHeader h = readPictureHeader(bytes);
  CHECK(h.firstFrameEnd <= size);
  CHECK(h.frames >= 1);
  CHECK(h.kind != PictureKind::Unknown || !h.sized);
  Bitmap out;
  const ImageResult r = decodePicture(bytes, out, kLimits);
  if (r) {
    CHECK(out.width() > 0 && out.height() > 0);
    CHECK(out.width() <= kLimits.maxDimension && out.height() <= kLimits.maxDimension);
    CHECK(int64_t(out.width()) * out.height() <= kLimits.maxPixels);
    CHECK(out.pixels().size() == size_t(out.width()) * size_t(out.height()));
  } else {
    CHECK(out.empty());
    CHECK(!r.message.empty());
  }
  return 0;
}
