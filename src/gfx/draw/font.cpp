// The bitmap font: one strip of 128 cells of 6 x 12 pixels ("TEXT"), a string drawn by
// copying one whole cell per byte with the clipped copy. No line breaks or character set
// conversion: bytes of 128 and above draw nothing but still advance.
#include <cstdarg>
#include <cstdio>

#include "gfx/draw/draw_state.h"
#include "gfx/draw/zu_draw.h"
#include "platform/os/os.h"

namespace zuDraw {
namespace {

constexpr int kCellWidth = 6;
constexpr int kCellHeight = 12;

int fontObject = 0;
char formatBuffer[256];

int ownCounter = 0;
const int ownInterval = 10;
void ownWait() { platform::os::yieldProcessor(1); }

int* yieldCounter = &ownCounter;
const int* yieldInterval = &ownInterval;
void (*yieldWait)() = ownWait;

// PutObject of the whole cell, background included, without colour key; the back buffer
// draws the cells of a text (of every text until something else draws) in one go.
void putCell(platform::surface::Surface* bb, platform::surface::Surface* font, int x, int y, int c) {
  platform::surface::Rect r{0, kCellHeight * c, kCellWidth, kCellHeight * c + kCellHeight};
  if (!bb || !font || !detail::clipCopy(x, y, r)) return;
  if (bb->queueCopy(x, y, *font, r) == platform::surface::Result::Lost) Restore();
}

}  // namespace

void SetGlyphYield(int* counter, const int* interval, void (*wait)()) {
  yieldCounter = counter ? counter : &ownCounter;
  yieldInterval = interval ? interval : &ownInterval;
  yieldWait = wait ? wait : ownWait;
}

int LoadFont() {
  fontObject = LoadObject("TEXT", 2);
  return 1;
}

int FontObject() { return fontObject; }

void Print(int x, int y, const char* text) {
  if (!text) return;
  for (int i = 0; text[i]; ++i) {
    const int c = static_cast<unsigned char>(text[i]);
    // Looked up per cell: a Restore after a lost surface may have replaced both.
    if (c < 128) putCell(BackBuffer(), ObjectSurface(fontObject), x + kCellWidth * i, y, c);
    // Long overlays give the processor away now and then, so the processor-use limit holds.
    if (++*yieldCounter > 2 * *yieldInterval) {
      yieldWait();
      *yieldCounter = 0;
    }
  }
}

void Printf(int x, int y, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(formatBuffer, sizeof formatBuffer, format, args);
  va_end(args);
  Print(x, y, formatBuffer);
}

}  // namespace zuDraw
