// Composing the wallpaper picture from the desktop's wallpaper settings.
#include "background/wallpaper_compose.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include "background/desktop_capture.h"
#include "background/monitor_compose.h"
#include "config/settings.h"
#include "platform/desktop/desktop_settings.h"
#include "platform/desktop/gnome_background.h"
#include "platform/image/image_file.h"
#include "platform/os/os.h"
#include "platform/profile/profile.h"
#include "platform/win/win.h"

namespace gdi = platform::gdi;

namespace {

const char kNone[] = "(なし)";

// One byte more than a path can have: a longer name is seen as such rather than cut.
constexpr size_t kPathBuffer = platform::os::kMaxPathBytes + 2;

int flagOf(int value) { return value == 1 ? 1 : 0; }

// 1 stretches, 6 fits inside and 10 fills (GNOME's "scaled" and "zoom", the values later
// Windows versions gave these placements); everything else centres.
int styleOf(int value) {
  return value == kStyleStretch || value == kStyleFit || value == kStyleFill ? value : 0;
}

// The part of a bw x bh picture that fills a width x height screen, cut evenly from the
// longer sides, as (x, y, w, h) of the picture.
std::array<int, 4> fillSource(int bw, int bh, int width, int height) {
  if (int64_t(bw) * height > int64_t(bh) * width) {
    const int w = int(std::max<int64_t>(1, int64_t(bh) * width / height));
    return {(bw - w) / 2, 0, w, bh};
  }
  const int h = int(std::max<int64_t>(1, int64_t(bw) * height / width));
  return {0, (bh - h) / 2, bw, h};
}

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

WallpaperDescription readWallpaperDescription(const std::string& iniPath,
                                              const platform::desktop::MonitorChoice* monitor) {
  namespace desk = platform::desktop;
  WallpaperDescription d;
  const desk::WallpaperProfile p = desk::WallpaperProfile::read(monitor);
  d.wallpaperPath = p.getString("Desktop", "Wallpaper", kNone, kPathBuffer);
  d.tile = flagOf(p.getInt("Desktop", "TileWallpaper", 0));
  d.style = styleOf(p.getInt("Desktop", "WallpaperStyle", 0));
  d.pattern = p.getString("Desktop", "Pattern", kNone, 64);
  d.desktopColor = parseDesktopColor(p.getString("colors", "Background", "", 2048));
  d.rootPicture = p.source() == desk::SettingsSource::None;
  d.perMonitor = !d.rootPicture && p.source() != desk::SettingsSource::File &&
                 p.getInt("Desktop", "SpanMonitors", 0) != 1;
  d.ownWallpaper = platform::profile::getString("Vyrel2", "WALLPAPER", "*", kPathBuffer, iniPath);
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

int composeWallpaper() {
  const WallpaperDescription d = readWallpaperDescription(settingsPath("vyrel2.ini"));
  if (d.perMonitor && !d.ownWallpaper.empty() && d.ownWallpaper[0] == '*' && composeMonitorByMonitor())
    return 1;
  return composeWallpaper(d);
}

int composeWallpaper(const WallpaperDescription& given) {
  WallpaperDescription d = given;
  d.tile = flagOf(d.tile);
  d.style = styleOf(d.style);
  if (d.ownWallpaper.empty() || d.ownWallpaper[0] != '*') {
    d.wallpaperPath = d.ownWallpaper;
    d.style = kStyleStretch;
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

  auto root = std::make_unique<gdi::Bitmap>();
  if (d.wallpaperPath == kNone && d.rootPicture && gdi::getRootPicture(*root)) {
    // Already the screen's picture: stretched like a wallpaper of the screen's size.
    c.width = root->width();
    c.height = root->height();
    c.bitmap = std::move(root);
    c.previousBitmap = c.memoryContext->selectObject(c.bitmap.get());
  } else if (d.wallpaperPath == kNone) {
    if (makeScreenBitmap()) fillWithTile(*c.memoryContext, *tileDC, c.width, c.height);
  } else {
    auto loaded = std::make_unique<gdi::Bitmap>();
    // A GNOME background description stands for the picture it shows now.
    std::string why;
    const bool tooLong = d.wallpaperPath.size() > platform::os::kMaxPathBytes;
    if (tooLong)
      std::fprintf(
          stderr,
          "vyrel2: the wallpaper's name is longer than %zu bytes, the longest file name; it is not used\n",
          platform::os::kMaxPathBytes);
    const std::string picture =
        tooLong ? std::string()
                : platform::desktop::resolvePicture(nativePath(d.wallpaperPath), c.width, c.height,
                                                    int64_t(std::time(nullptr)), &why);
    gdi::ImageResult read;
    if (!picture.empty()) read = gdi::loadImageFile(picture, *loaded);
    const bool loadedOk = !picture.empty() && read && !loaded->empty();
    if (!picture.empty() &&
        (read.error == gdi::ImageError::NotAFile || read.error == gdi::ImageError::TooLarge)) {
      // Something that is no picture file at all (a directory, a FIFO) is worth a word.
      std::fprintf(stderr, "vyrel2: the wallpaper %s: %s; it is not used\n", picture.c_str(),
                   read.message.c_str());
    } else if (!loadedOk && !tooLong && platform::desktop::isBackgroundXml(nativePath(d.wallpaperPath))) {
      // A plain picture that does not load switches the background off without a word; a
      // description (the desktop's own setting, never the user's direct choice) says why.
      if (picture.empty())
        std::fprintf(stderr, "vyrel2: the desktop background %s cannot be used (%s)\n",
                     d.wallpaperPath.c_str(), why.c_str());
      else
        std::fprintf(stderr, "vyrel2: the desktop background %s names %s, which cannot be read\n",
                     d.wallpaperPath.c_str(), picture.c_str());
    }
    if (!loadedOk) {
      c.memoryContext.reset();
      settings.captureDesktop = 0;
    } else if (d.style == kStyleStretch) {
      c.width = loaded->width();
      c.height = loaded->height();
      c.bitmap = std::move(loaded);
      c.previousBitmap = c.memoryContext->selectObject(c.bitmap.get());
    } else {
      const int bw = loaded->width(), bh = loaded->height();
      if (makeScreenBitmap()) {
        auto imageDC = gdi::createCompatibleDC(screen.get());
        gdi::Bitmap* imagePrevious = imageDC->selectObject(loaded.get());
        if (d.style == kStyleFit || d.style == kStyleFill) {
          fillWithTile(*c.memoryContext, *tileDC, c.width, c.height);
          const int oldMode = c.memoryContext->setStretchBltMode(gdi::HALFTONE);
          if (d.style == kStyleFit) {
            // Inside the screen with the picture's proportions; bars in the desktop colour.
            const bool wider = int64_t(bw) * c.height > int64_t(bh) * c.width;
            const int w = wider ? c.width : int(std::max<int64_t>(1, int64_t(bw) * c.height / bh));
            const int h = wider ? int(std::max<int64_t>(1, int64_t(bh) * c.width / bw)) : c.height;
            gdi::stretchBlt(*c.memoryContext, (c.width - w) / 2, (c.height - h) / 2, w, h, imageDC.get(), 0,
                            0, bw, bh, gdi::SRCCOPY);
          } else {
            const auto src = fillSource(bw, bh, c.width, c.height);
            gdi::stretchBlt(*c.memoryContext, 0, 0, c.width, c.height, imageDC.get(), src[0], src[1], src[2],
                            src[3], gdi::SRCCOPY);
          }
          if (oldMode) c.memoryContext->setStretchBltMode(oldMode);
        } else if (d.tile == 1) {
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
