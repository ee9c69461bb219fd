// The display modes the screen offers and the desktop's current mode.
//
// Modes come from RandR: every mode of every connected output of the screen, each offered at
// 16 and at 32 bits per pixel (the two back-buffer formats), sorted by width, height and bits,
// without duplicates, at most kMaxModes. Without RandR (or with no connected output) the
// screen's own size stands for the one mode. Nothing here switches modes: a chosen mode is a
// render size that is scaled to the screen.
//
// Each call opens a connection of its own to the display (nullptr: $DISPLAY), so it works
// whichever window backend is in use.
#pragma once

#include <cstddef>
#include <vector>

namespace platform::display_modes {

struct DisplayMode {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  bool operator==(const DisplayMode&) const = default;
};

constexpr size_t kMaxModes = 128;

// Empty when the display cannot be opened.
std::vector<DisplayMode> enumerate(const char* displayName = nullptr);

// The root window's size and the bits per pixel of the screen's default depth as the
// server stores it (depth 24 is 32 bits per pixel, depth 16 is 16). False without a display.
bool desktopMode(DisplayMode* mode, const char* displayName = nullptr);

}  // namespace platform::display_modes
