// Arbitrary bytes as pcmanfm's desktop-items / pcmanfm.conf key files and as pcmanfm-qt's
// settings.conf: reading must not crash, and what comes out is a profile the composition can read.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "desktop_profile_check.h"
#include "platform/desktop/desktop_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int workspace = in.ConsumeIntegralInRange(-1, 40);
  const std::string text = in.ConsumeRemainingBytesAsString();
  for (const char* group : {"*", "desktop"})
    fuzzcheck::checkProfile(platform::desktop::profileFromPcmanfm(text, group, workspace));
  fuzzcheck::checkProfile(platform::desktop::profileFromPcmanfmQt(text));
  return 0;
}
