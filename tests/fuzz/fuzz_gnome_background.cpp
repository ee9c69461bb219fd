// Arbitrary text as a GNOME background description, resolved for display sizes and moments
// taken from the input: parsing and choosing never overflow (UBSan halts on it) or crash, and the
// picture chosen is one the description names.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/desktop/gnome_background.h"

namespace {

void check(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "invariant at line %d broken\n", line);
  std::abort();
}
#define CHECK(x) check((x), __LINE__)

bool named(const platform::desktop::BackgroundXml& xml, const std::string& path) {
  for (const auto& slide : xml.slides) {
    for (const auto& p : slide.pictures)
      if (p.path == path) return true;
    for (const auto& p : slide.toPictures)
      if (p.path == path) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int width = in.ConsumeIntegral<int>();
  const int height = in.ConsumeIntegral<int>();
  const int64_t now = in.ConsumeIntegral<int64_t>();
  const std::string text = in.ConsumeRemainingBytesAsString();
  std::string error;
  const auto xml = platform::desktop::parseBackgroundXml(text, &error);
  if (!xml) {
    CHECK(!error.empty());
    return 0;
  }
  CHECK(!xml->slides.empty());
  for (const auto& slide : xml->slides) {
    CHECK(slide.duration >= 0);
    for (const auto& p : slide.pictures) CHECK(p.width >= 0 && p.height >= 0);
  }
  const std::string picture = platform::desktop::pictureAt(*xml, width, height, now);
  CHECK(picture.empty() || named(*xml, picture));
  return 0;
}
