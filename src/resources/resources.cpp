/*
 * Looks up embedded resources by a linear scan of the generated table, comparing names through
 * fold(). String ids take the same path: loadString() turns the id into decimal text and searches
 * for it as a name of type String.
 */
#include "resources/resources.h"

#include <charconv>

namespace resources {

// Defined by the file the build generates from the manifest.
namespace embedded {
extern const Resource kResources[];
extern const std::size_t kResourceCount;
}  // namespace embedded

namespace {

char fold(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c == '/') return '\\';
  return c;
}

}  // namespace

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::span<const Resource> allResources() { return {embedded::kResources, embedded::kResourceCount}; }

const Resource* findResource(std::string_view name, ResourceType type) {
  for (const Resource& r : allResources()) {
    if (r.type == type && sameName(r.name, name)) return &r;
  }
  return nullptr;
}

std::string_view loadString(unsigned id) {
  // Room for a 32-bit id, whose longest decimal form is 4294967295; to_chars writes no terminator,
  // so the length is taken from end.
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, id);
  if (ec != std::errc()) return {};
  const Resource* r =
      findResource(std::string_view(digits, static_cast<std::size_t>(end - digits)), ResourceType::String);
  return r ? r->text() : std::string_view();
}

}  // namespace resources
