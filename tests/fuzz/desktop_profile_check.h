// What every profile text made from a desktop's own settings must hold, for the fuzz targets
// of those settings' parsers: a well-formed INI text whose keys take only the values the
// composition knows.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/profile/ini.h"

namespace fuzzcheck {

inline void check(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "invariant at line %d broken\n", line);
  std::abort();
}
#define CHECK(x) fuzzcheck::check((x), __LINE__)

inline void checkProfile(const std::optional<std::string>& profile) {
  if (!profile) return;
  const auto doc = platform::profile::IniDocument::parse(*profile);
  if (auto bg = doc.value("colors", "Background")) {
    unsigned r = 999, g = 999, b = 999;
    CHECK(std::sscanf(std::string(*bg).c_str(), "%u %u %u", &r, &g, &b) == 3);
    CHECK(r <= 255 && g <= 255 && b <= 255);
  }
  const auto wallpaper = doc.value("Desktop", "Wallpaper");
  if (wallpaper) {
    CHECK(!wallpaper->empty());
    CHECK(wallpaper->find('\0') == std::string_view::npos);
    const auto tile = doc.value("Desktop", "TileWallpaper");
    const auto style = doc.value("Desktop", "WallpaperStyle");
    CHECK(tile && (*tile == "0" || *tile == "1"));
    CHECK(style && (*style == "0" || *style == "1" || *style == "6" || *style == "10"));
    if (const auto span = doc.value("Desktop", "SpanMonitors")) CHECK(*span == "1");
  } else {
    CHECK(!doc.value("Desktop", "TileWallpaper") && !doc.value("Desktop", "WallpaperStyle"));
    CHECK(!doc.value("Desktop", "SpanMonitors"));
  }
}

}  // namespace fuzzcheck
