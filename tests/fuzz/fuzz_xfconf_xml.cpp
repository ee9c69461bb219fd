// Arbitrary bytes as xfconfd's channel file: parsing and the picture of any monitor and
// workspace must not crash, and what comes out is a profile the composition can read.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "desktop_profile_check.h"
#include "platform/desktop/desktop_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  platform::desktop::MonitorChoice where;
  where.name = in.ConsumeRandomLengthString(16);
  where.index = in.ConsumeIntegralInRange(-1, 4);
  where.workspace = in.ConsumeIntegralInRange(-1, 8);
  const std::string xml = in.ConsumeRemainingBytesAsString();
  const auto properties = platform::desktop::parseXfconfXml(xml);
  if (!properties) return 0;
  for (const auto& [name, value] : *properties) {
    CHECK(!name.empty() && name[0] == '/');
    CHECK(value.isArray || value.items.empty());
  }
  fuzzcheck::checkProfile(platform::desktop::profileFromXfconf(*properties, where));
  return 0;
}
