// The program's built-in resources: bitmaps (BMP file images), the icon and the
// sample desktop picture (PNG file images) and the string table, embedded into the
// executable at build time from src/resources/manifest.txt.
//
// Names compare without regard to ASCII case, and '\' and '/' count as the same
// character, so "Frame\Frame1\Frame.bmp" and "frame/frame1/frame.bmp" name one
// resource. Lookups never allocate; the bytes live as long as the program.
// A file of the same name beside the program is preferred over a resource by the
// loaders that use this table; that choice is theirs, not this module's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace resources {

enum class ResourceType : std::uint8_t {
  Bitmap,  // a BMP file image
  Icon,    // a PNG file image with alpha
  Image,   // any other picture file image (PNG)
  String,  // text of the string table, named by its decimal id
};

struct Resource {
  std::string_view name;
  ResourceType type;
  const std::uint8_t* begin;
  const std::uint8_t* end;

  std::span<const std::uint8_t> bytes() const { return {begin, end}; }
  std::string_view text() const {
    return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
  }
};

// The resource of that name and type, or null.
const Resource* findResource(std::string_view name, ResourceType type);

// Every resource, in the order of the manifest.
std::span<const Resource> allResources();

// String id of the string table ("vyrel2 (2.0)" for 1), empty when there is none.
std::string_view loadString(unsigned id);

// True when a and b name the same resource.
bool sameName(std::string_view a, std::string_view b);

}  // namespace resources
