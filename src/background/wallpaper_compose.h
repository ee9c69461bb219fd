// The wallpaper picture, composed the way the desktop draws its own background: the
// wallpaper picture centred, tiled, stretched, fitted or filled over the 8 x 8 desktop pattern or the
// plain desktop colour. The description is read afresh by every call, from the
// desktop's settings (platform/desktop_settings.h) and the key WALLPAPER of
// "vyrel2.ini", which replaces the desktop's wallpaper and always stretches.
//
// Wallpaper files are read by platform::gdi::loadImageFile, so PNG and JPEG wallpapers
// load as well as bitmaps; a GNOME background XML (platform/desktop/gnome_background.h)
// stands for the picture it shows at the moment of composition. Set pattern bits take the screen context's
// text colour, which is black as on a fresh screen context.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/desktop/desktop_files.h"
#include "platform/gdi/gdi.h"

// "WallpaperStyle" values the composition knows.
constexpr int32_t kStyleStretch = 1;
constexpr int32_t kStyleFit = 6;    // GNOME's "scaled": inside the screen, bars beside
constexpr int32_t kStyleFill = 10;  // GNOME's "zoom": over the whole screen, cut evenly

struct WallpaperDescription {
  std::string wallpaperPath = "(なし)";  // "(なし)": none
  int32_t tile = 0;                      // 1 tiles; other values count as 0
  int32_t style = 0;                     // 1 stretches, 6 fits, 10 fills; others centre
  std::string pattern = "(なし)";        // eight numbers, or "(なし)"
  platform::gdi::COLORREF desktopColor = 0;
  std::string ownWallpaper = "*";  // WALLPAPER; starting with '*': the desktop's own
  // No desktop settings at all: the root window's picture (feh, nitrogen and the like set it,
  // already composed for the screen) stands in for the wallpaper, stretched; black without one.
  bool rootPicture = false;
  // The desktop draws a picture per monitor (its own settings, not spanning them all):
  // composeWallpaper() composes each monitor's in its place (monitor_compose.h).
  bool perMonitor = false;
};

// Reads the description: "Desktop" / "colors" of the desktop's profile and WALLPAPER
// of the program's INI file at `iniPath`; rootPicture when the profile has no source. `monitor`:
// the monitor whose picture is wanted; null: the primary one.
WallpaperDescription readWallpaperDescription(const std::string& iniPath,
                                              const platform::desktop::MonitorChoice* monitor = nullptr);

// The eight rows of a "Pattern" text ("%u" eight times; each row its low 8 bits;
// rows the text does not give are 0).
std::array<uint8_t, 8> parsePattern(const std::string& text);
// A "Background" text ("%u %u %u", low 8 bits each, missing components 0) as a colour.
platform::gdi::COLORREF parseDesktopColor(const std::string& text);

// The 8 x 8 tile: bit (7 - x) of row y set draws textColor, else the desktop colour;
// a pattern of "(なし)" is all desktop colour.
void buildPatternTile(platform::gdi::DC& tile, const WallpaperDescription& d,
                      platform::gdi::COLORREF textColor);

// Builds the wallpaper picture into desktopCapture (memory context, bitmap, previous
// bitmap, width, height). The size kept in desktopCapture is the screen's (the
// capture's); in stretch style it becomes the wallpaper's own. A wallpaper that does not
// load leaves no picture and sets settings.captureDesktop to 0. Always 1.
int composeWallpaper();
// The same with a description given (tests).
int composeWallpaper(const WallpaperDescription& d);
