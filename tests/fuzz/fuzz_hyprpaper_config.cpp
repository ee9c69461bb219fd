// Arbitrary bytes as hyprpaper's configuration: reading must not crash, and what comes out is a
// profile the composition can read.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "desktop_profile_check.h"
#include "platform/desktop/hyprpaper_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string monitor = in.ConsumeRandomLengthString(16);
  const std::string text = in.ConsumeRemainingBytesAsString();
  fuzzcheck::checkProfile(platform::desktop::profileFromHyprpaper(text, monitor, "/h"));
  return 0;
}
