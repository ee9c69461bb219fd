// Composing the wallpaper picture from the desktop's wallpaper settings.
#include "background/wallpaper_compose.h"

#include <cstdio>
#include <memory>

#include "background/desktop_capture.h"
#include "config/settings.h"
#include "platform/desktop/desktop_settings.h"
#include "platform/image/image_file.h"
#include "platform/profile/profile.h"
#include "platform/win/win.h"

namespace gdi = platform::gdi;

namespace {

const char kNone[] = "(なし)";

int flagOf(int value) { return value == 1 ? 1 : 0; }

// Fills the whole of `dc` with the tile, 8 x 8 at a time.
void fillWithTile(gdi::DC& dc, const gdi::DC& tile, int width, int height) {
  for (int i = 0; 8 * i < width; ++i)
    for (int j = 0; 8 * j < height; ++j) gdi::bitBlt(dc, 8 * i, 8 * j, 8, 8, &tile, 0, 0, gdi::SRCCOPY);
}

}  // namespace

std::array<uint8_t, 8> parsePattern(const std::string& text) {
  unsigned v[8] = {};
  std::sscanf(text.c_str(), "%u %u %u %u %u %u %u %u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
              &v[7]);
  std::array<uint8_t, 8> rows{};
  for (int i = 0; i < 8; ++i) rows[size_t(i)] = uint8_t(v[i]);
  return rows;
}

gdi::COLORREF parseDesktopColor(const std::string& text) {
  unsigned r = 0, g = 0, b = 0;
  std::sscanf(text.c_str(), "%u %u %u", &r, &g, &b);
  return gdi::rgb(uint8_t(r), uint8_t(g), uint8_t(b));
}

WallpaperDescription readWallpaperDescription(const std::string& iniPath) {
  namespace desk = platform::desktop;
  WallpaperDescription d;
  d.wallpaperPath = desk::getProfileString("Desktop", "Wallpaper", kNone, 260);
  d.tile = flagOf(desk::getProfileInt("Desktop", "TileWallpaper", 0));
  d.style = flagOf(desk::getProfileInt("Desktop", "WallpaperStyle", 0));
  d.pattern = desk::getProfileString("Desktop", "Pattern", kNone, 64);
  d.desktopColor = parseDesktopColor(desk::getProfileString("colors", "Background", "", 2048));
  d.ownWallpaper = platform::profile::getString("Vyrel2", "WALLPAPER", "*", 260, iniPath);
  return d;
}

void buildPatternTile(gdi::DC& tile, const WallpaperDescription& d, gdi::COLORREF textColor) {
  if (d.pattern == kNone) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) tile.setPixelV(x, y, d.desktopColor);
    return;
  }
  const std::array<uint8_t, 8> rows = parsePattern(d.pattern);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      tile.setPixelV(x, y, (rows[size_t(y)] >> (7 - x)) & 1 ? textColor : d.desktopColor);
}

int composeWallpaper() { return composeWallpaper(readWallpaperDescription(settingsPath("vyrel2.ini"))); }

int composeWallpaper(const WallpaperDescription& given) {
  WallpaperDescription d = given;
  d.tile = flagOf(d.tile);
  d.style = flagOf(d.style);
  if (d.ownWallpaper.empty() || d.ownWallpaper[0] != '*') {
    d.wallpaperPath = d.ownWallpaper;
    d.style = 1;
  }

  DesktopCapture& c = desktopCapture;
  releaseDesktopCapture();
  if (c.width <= 0 || c.height <= 0) {
    // No capture to take the size from: the desktop window's.
    platform::win::Rect r;
    if (platform::win::getWindowRect(platform::win::getDesktopWindow(), &r)) {
      c.width = r.right;
      c.height = r.bottom;
    }
  }

  // The screen context only lends its kind and its text colour (black on a fresh one).
  auto screen = gdi::createCompatibleDC(nullptr);
  c.memoryContext = gdi::createCompatibleDC(screen.get());

  auto tileDC = gdi::createCompatibleDC(screen.get());
  auto tileBitmap = gdi::createCompatibleBitmap(screen.get(), 8, 8);
  gdi::Bitmap* tilePrevious = tileDC->selectObject(tileBitmap.get());
  buildPatternTile(*tileDC, d, screen->getTextColor());

  auto makeScreenBitmap = [&]() {
    c.bitmap = gdi::createCompatibleBitmap(screen.get(), c.width, c.height);
    if (c.bitmap) c.previousBitmap = c.memoryContext->selectObject(c.bitmap.get());
    return bool(c.bitmap);
  };

  if (d.wallpaperPath == kNone) {
    if (makeScreenBitmap()) fillWithTile(*c.memoryContext, *tileDC, c.width, c.height);
  } else {
    auto loaded = std::make_unique<gdi::Bitmap>();
    if (!gdi::loadImageFile(nativePath(d.wallpaperPath), *loaded) || loaded->empty()) {
      c.memoryContext.reset();
      settings.captureDesktop = 0;
    } else if (d.style == 1) {
      c.width = loaded->width();
      c.height = loaded->height();
      c.bitmap = std::move(loaded);
      c.previousBitmap = c.memoryContext->selectObject(c.bitmap.get());
    } else {
      const int bw = loaded->width(), bh = loaded->height();
      if (makeScreenBitmap()) {
        auto imageDC = gdi::createCompatibleDC(screen.get());
        gdi::Bitmap* imagePrevious = imageDC->selectObject(loaded.get());
        if (d.tile == 1) {
          for (int i = 0; i * bw < c.width; ++i)
            for (int j = 0; j * bh < c.height; ++j)
              gdi::bitBlt(*c.memoryContext, i * bw, j * bh, bw, bh, imageDC.get(), 0, 0, gdi::SRCCOPY);
        } else {
          fillWithTile(*c.memoryContext, *tileDC, c.width, c.height);
          gdi::bitBlt(*c.memoryContext, c.width / 2 - bw / 2, c.height / 2 - bh / 2, bw, bh, imageDC.get(), 0,
                      0, gdi::SRCCOPY);
        }
        imageDC->selectObject(imagePrevious);
      }
    }
  }
  // A picture that could not be made (no memory) is no picture.
  if (c.memoryContext && !c.bitmap) c.memoryContext.reset();

  tileDC->selectObject(tilePrevious);
  return 1;
}
