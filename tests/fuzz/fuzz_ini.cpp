// Arbitrary bytes as an INI document: parsing, lookups and an in-memory write must not crash,
// the bytes (a UTF-8 byte-order mark included) must come back unchanged, and a write must be read back as
// written while leaving every other lookup as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/profile/ini.h"

using platform::profile::IniDocument;

namespace {

void check(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "invariant at line %d broken\n", line);
  std::abort();
}
#define CHECK(x) check((x), __LINE__)

std::optional<std::string> lookup(const IniDocument& doc, const std::string& section,
                                  const std::string& key) {
  const auto v = doc.value(section, key);
  if (!v) return std::nullopt;
  // The 32-bit reading is the 64-bit one cut to the int range.
  const int64_t wide = platform::profile::parseInt64(*v);
  const int narrow = platform::profile::parseInt(*v);
  CHECK(narrow == (wide < INT_MIN ? INT_MIN : wide > INT_MAX ? INT_MAX : wide));
  return std::string(*v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string section = in.ConsumeRandomLengthString(32);
  const std::string key = in.ConsumeRandomLengthString(32);
  const std::string value = in.ConsumeRandomLengthString(64);
  const std::string otherSection = in.ConsumeRandomLengthString(32);
  const std::string otherKey = in.ConsumeRandomLengthString(32);
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  IniDocument doc = IniDocument::parse(bytes);
  CHECK(doc.serialize() == bytes);
  const std::optional<std::string> otherBefore = lookup(doc, otherSection, otherKey);
  (void)lookup(doc, section, key);

  const bool storable =
      IniDocument::validSection(section) && IniDocument::validKey(key) && IniDocument::validValue(value);
  const bool ok = doc.set(section, key, value);
  CHECK(ok == storable);
  if (!ok) {
    CHECK(doc.serialize() == bytes);
    return 0;
  }

  const std::string written = doc.serialize();
  const IniDocument reread = IniDocument::parse(written);
  CHECK(reread.serialize() == written);
  const std::string expected(platform::profile::stripQuotes(platform::profile::trimBlanks(value)));
  CHECK(lookup(reread, section, key) == expected);
  const bool sameName = platform::profile::equalsNoCase(section, otherSection) &&
                        platform::profile::equalsNoCase(key, otherKey);
  if (!sameName) CHECK(lookup(reread, otherSection, otherKey) == otherBefore);

  // Writing the same value again changes nothing.
  IniDocument again = reread;
  CHECK(again.set(section, key, value));
  CHECK(again.serialize() == written);
  return 0;
}
