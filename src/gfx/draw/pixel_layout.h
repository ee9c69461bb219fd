// The back buffer's pixel layout as the pixel filters read it: channel masks,
// maxima, shifts and "5-bit" shifts (ScreenPixelFormat), and the table that
// splits a 16-bit pixel into three 5-bit channel values (PixelSplitTable).
//
// Both are filled once when the display is created, from the back buffer's
// masks and the display depth. The split table is filled only for 16-bit
// displays; on other depths it is left as it was (all zero at start-up).
#pragma once

#include <cstdint>

#include "platform/surface/pixel_format.h"

namespace zuDraw {

struct ScreenPixelFormat {
  uint32_t redMask = 0, greenMask = 0, blueMask = 0;
  // Each mask shifted right until its lowest bit is 1 (31, 63 or 255 in practice).
  uint32_t redMax = 0, greenMax = 0, blueMax = 0;
  // The channel's lowest bit position.
  uint16_t redShift = 0, greenShift = 0, blueShift = 0;
  // Where a 5-bit value goes so that it fills the channel's top five bits:
  // the shift plus 1 for a 6-bit channel, else the shift itself.
  uint16_t red5Shift = 0, green5Shift = 0, blue5Shift = 0;
};

// One 16-bit pixel split into 5-bit channel values (a 6-bit channel halved).
struct PixelSplit {
  uint8_t red = 0, green = 0, blue = 0;
};

struct PixelSplitTable {
  PixelSplit entries[65536];
  const PixelSplit& operator[](uint32_t pixel) const { return entries[pixel & 0xFFFF]; }
};

// The maxima and shifts of the given masks; a mask of 0 gives max 0 and shift 0.
ScreenPixelFormat MakeScreenPixelFormat(uint32_t redMask, uint32_t greenMask, uint32_t blueMask);
// The same for one of the shared formats (R5G6B5, X1R5G5B5, X8R8G8B8, ...).
ScreenPixelFormat MakeScreenPixelFormat(platform::PixelFormat format);

// Clears the table, then for every red level r, green level g and blue level b
// (64 levels for a channel whose max is 63, else 32) stores (r, g, b), each
// halved when its channel has 64 levels, at (r << red shift) + (g << green
// shift) + b. Blue is taken as the lowest field; entries that no combination
// reaches stay 0, and combinations beyond 16 bits are left out.
void FillPixelSplitTable(PixelSplitTable& table, const ScreenPixelFormat& format);

// What display creation does once it knows the back buffer's masks and the
// display depth: fills `format`, and `table` only when colorBits is 16.
void FillPixelLayout(ScreenPixelFormat& format, PixelSplitTable& table, uint32_t redMask, uint32_t greenMask,
                     uint32_t blueMask, int colorBits);

// The process-wide instances the display fills and the filters read.
extern ScreenPixelFormat screenPixelFormat;
extern PixelSplitTable pixelSplitTable;

}  // namespace zuDraw
