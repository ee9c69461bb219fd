// Arbitrary bytes as a movie or picture file: the stream must refuse them or open them and
// decode, seek and end without crashing, and what it opens must be whole (a size within the
// surfaces' limits, a length never negative, frame windows that follow one another).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/media/media.h"
#include "platform/os/os.h"

namespace {

void check(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "invariant at line %d broken\n", line);
  std::abort();
}
#define CHECK(x) check((x), __LINE__)

const std::string& inputPath() {
  static const std::string path = "/tmp/vyrel2-fuzz-media-" + std::to_string(getpid());
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Requests complete before they return on the virtual clock: every run decodes the same.
  if (!platform::os::virtualClockEnabled()) platform::os::enableVirtualClock(0);
  FILE* f = std::fopen(inputPath().c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  std::string error;
  auto s = platform::media::Stream::open(inputPath(), false, &error);
  if (!s) {
    CHECK(!error.empty());
    return 0;
  }
  CHECK(s->width() > 0 && s->height() > 0);
  CHECK(s->duration() >= 0);
  // Frame surfaces of large pictures cost more memory than a fuzzing run allows; opening them
  // was the part under test.
  if (int64_t(s->width()) * s->height() > (int64_t(1) << 22) || !s->createFrameSurfaces()) return 0;
  s->run();
  int64_t lastEnd = 0;
  for (int i = 0; i < 16; ++i) {
    const platform::media::Result r = s->requestFrame(true);
    if (r != platform::media::Result::Ok) break;
    int64_t start = 0, end = 0;
    s->sampleTimes(&start, &end);
    if (s->duration() > 0) {
      CHECK(start >= 0 && end >= start);
      CHECK(i == 0 || start >= lastEnd);
    }
    lastEnd = end;
    platform::os::advanceClock(40);
  }
  s->seek(s->duration() / 2);
  s->requestFrame(true);
  s->seek(0);
  s->requestFrame(true);
  return 0;
}
