// Arbitrary bytes as sway's configuration, split at NUL bytes into the main file and the files
// its includes may name ("/c/0", "/c/1", ...): reading must not crash or loop, and what comes out
// is a profile the composition can read.
#include <fuzzer/FuzzedDataProvider.h>

#include <map>
#include <string>

#include "desktop_profile_check.h"
#include "platform/desktop/sway_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string output = in.ConsumeRandomLengthString(16);
  const std::string text = in.ConsumeRemainingBytesAsString();
  std::map<std::string, std::string> files;
  size_t at = 0;
  for (int n = 0; at <= text.size() && n < 8; ++n) {
    size_t end = text.find('\0', at);
    if (end == std::string::npos) end = text.size();
    files[n == 0 ? std::string("/c/config") : "/c/" + std::to_string(n - 1)] = text.substr(at, end - at);
    at = end + 1;
  }
  platform::desktop::SwayFiles f;
  f.home = "/h";
  f.read = [&](const std::string& path) -> std::optional<std::string> {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  f.glob = [&](const std::string& pattern) {
    std::vector<std::string> out;
    for (const auto& [path, bytes] : files)
      if (path == pattern || pattern == "/c/*") out.push_back(path);
    return out;
  };
  fuzzcheck::checkProfile(platform::desktop::profileFromSwayConfig("/c/config", output, f));
  return 0;
}
