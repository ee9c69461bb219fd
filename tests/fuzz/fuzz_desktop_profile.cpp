// Arbitrary bytes as the desktop's wallpaper profile (desktop.ini) and as the desktop
// environment's raw values: reading, the pattern and colour texts and the 8 x 8 tile
// must not crash, and the tile holds only the two colours it may hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "background/wallpaper_compose.h"
#include "platform/desktop/desktop_settings.h"
#include "platform/gdi/gdi.h"
#include "platform/os/os.h"
#include "platform/profile/ini.h"

namespace {

void check(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "invariant at line %d broken\n", line);
  std::abort();
}
#define CHECK(x) check((x), __LINE__)

const std::string& iniPath() {
  static const std::string path = [] {
    char dir[] = "/tmp/fuzz_desktop_profile.XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    setenv("XDG_CONFIG_HOME", dir, 1);
    const std::string sub = std::string(dir) + "/vyrel2";
    if (std::system(("mkdir -p '" + sub + "'").c_str()) != 0) std::abort();
    return platform::desktop::desktopIniPath();
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string picture = in.ConsumeRandomLengthString(64);
  const std::string options = in.ConsumeRandomLengthString(16);
  const std::string color = in.ConsumeRandomLengthString(24);
  const std::string ini = in.ConsumeRemainingBytesAsString();

  // The desktop environment's values as a profile.
  const std::string profile = platform::desktop::profileFromValues(picture, options, color);
  const auto doc = platform::profile::IniDocument::parse(profile);
  if (auto bg = doc.value("colors", "Background")) {
    unsigned r = 999, g = 999, b = 999;
    CHECK(std::sscanf(std::string(*bg).c_str(), "%u %u %u", &r, &g, &b) == 3);
    CHECK(r <= 255 && g <= 255 && b <= 255);
  }
  CHECK(platform::desktop::pathFromUri(picture).find('\0') == std::string::npos);

  // desktop.ini read the way the wallpaper composition reads it.
  std::FILE* f = std::fopen(iniPath().c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(ini.data(), 1, ini.size(), f);
  std::fclose(f);
  WallpaperDescription d = readWallpaperDescription("/nonexistent/vyrel2.ini");
  CHECK(d.wallpaperPath.size() <= platform::os::kMaxPathBytes + 1);
  CHECK(d.pattern.size() <= 63);
  CHECK(d.tile == 0 || d.tile == 1);
  CHECK(d.style == 0 || d.style == 1 || d.style == 6 || d.style == 10);
  CHECK(d.ownWallpaper == "*");

  const platform::gdi::COLORREF text = platform::gdi::rgb(1, 2, 3);
  auto dc = platform::gdi::createCompatibleDC(nullptr);
  auto tile = platform::gdi::createCompatibleBitmap(dc.get(), 8, 8);
  dc->selectObject(tile.get());
  buildPatternTile(*dc, d, text);
  const auto rows = parsePattern(d.pattern);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const platform::gdi::COLORREF c = dc->getPixel(x, y);
      const bool set = d.pattern != "(なし)" && ((rows[size_t(y)] >> (7 - x)) & 1);
      CHECK(c == (set ? text : d.desktopColor));
    }
  return 0;
}
