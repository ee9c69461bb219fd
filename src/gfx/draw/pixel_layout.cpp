/*
 * Turns the channel masks of a pixel format into maxima and shifts, and from those builds the
 * table that splits a 16-bit pixel by lookup. Each mask goes through splitMask on its own.
 * FillPixelLayout sets the format first, because the table's indices are computed from its shifts.
 */
#include "gfx/draw/pixel_layout.h"

#include <algorithm>
#include <iterator>

namespace zuDraw {

ScreenPixelFormat screenPixelFormat;
PixelSplitTable pixelSplitTable;

namespace {

// For the mask 0x07E0 this gives max 63, shift 5 and shift5 6. A mask of 0 must skip the loop,
// which would otherwise never end.
void splitMask(uint32_t mask, uint32_t& max, uint16_t& shift, uint16_t& shift5) {
  max = mask;
  shift = 0;
  if (max != 0)
    while ((max & 1) == 0) {
      max >>= 1;
      ++shift;
    }
  shift5 = max == 63 ? uint16_t(shift + 1) : shift;
}

}  // namespace

ScreenPixelFormat MakeScreenPixelFormat(uint32_t redMask, uint32_t greenMask, uint32_t blueMask) {
  ScreenPixelFormat f;
  f.redMask = redMask;
  f.greenMask = greenMask;
  f.blueMask = blueMask;
  splitMask(redMask, f.redMax, f.redShift, f.red5Shift);
  splitMask(greenMask, f.greenMax, f.greenShift, f.green5Shift);
  splitMask(blueMask, f.blueMax, f.blueShift, f.blue5Shift);
  return f;
}

ScreenPixelFormat MakeScreenPixelFormat(platform::PixelFormat format) {
  const platform::PixelFormatInfo info = platform::pixelFormatInfo(format);
  return MakeScreenPixelFormat(info.redMask, info.greenMask, info.blueMask);
}

void FillPixelSplitTable(PixelSplitTable& table, const ScreenPixelFormat& format) {
  std::fill(std::begin(table.entries), std::end(table.entries), PixelSplit{});
  const uint32_t redLevels = format.redMax == 63 ? 64 : 32;
  const uint32_t greenLevels = format.greenMax == 63 ? 64 : 32;
  const uint32_t blueLevels = format.blueMax == 63 ? 64 : 32;
  for (uint32_t r = 0; r < redLevels; ++r)
    for (uint32_t g = 0; g < greenLevels; ++g)
      for (uint32_t b = 0; b < blueLevels; ++b) {
        // Summed in 64 bits so that high shifts cannot wrap back into the table. With shifts 11
        // and 5, levels 31, 63 and 31 give 63488 + 2016 + 31 = 65535, the last entry, which stores
        // 31, 31, 31.
        const uint64_t index = (uint64_t(r) << format.redShift) + (uint64_t(g) << format.greenShift) + b;
        if (index > 0xFFFF) continue;
        PixelSplit& e = table.entries[index];
        e.red = uint8_t(redLevels == 64 ? r / 2 : r);
        e.green = uint8_t(greenLevels == 64 ? g / 2 : g);
        e.blue = uint8_t(blueLevels == 64 ? b / 2 : b);
      }
}

void FillPixelLayout(ScreenPixelFormat& format, PixelSplitTable& table, uint32_t redMask, uint32_t greenMask,
                     uint32_t blueMask, int colorBits) {
  format = MakeScreenPixelFormat(redMask, greenMask, blueMask);
  if (colorBits == 16) FillPixelSplitTable(table, format);
}

}  // namespace zuDraw
