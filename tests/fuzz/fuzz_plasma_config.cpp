// Arbitrary bytes as Plasma's desktop applets file (KConfig) and as a file manager's command
// line: reading must not crash, what comes out is a profile the composition can read, and a
// profile name is one folder's name.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "desktop_profile_check.h"
#include "platform/desktop/desktop_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int screen = in.ConsumeIntegralInRange(-1, 3);
  const std::string activity = in.ConsumeRandomLengthString(16);
  const std::string text = in.ConsumeRemainingBytesAsString();
  fuzzcheck::checkProfile(platform::desktop::profileFromPlasma(text, screen, activity));
  (void)platform::desktop::kconfigValue(text, "main", "currentActivity");
  for (const char* program : {"pcmanfm", "pcmanfm-qt"}) {
    const auto profile = platform::desktop::profileFromCommandLine(text, program);
    if (profile) CHECK(!profile->empty() && profile->find('/') == std::string::npos && *profile != "..");
  }
  return 0;
}
