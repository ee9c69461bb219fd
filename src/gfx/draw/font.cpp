// The bitmap font: one strip of 128 cells of 6 x 12 pixels ("TEXT"), a string drawn by
// copying one whole cell per byte with the clipped copy. No line breaks or character set
// conversion: bytes of 128 and above draw nothing but still advance.
#include <cstdarg>
#include <cstdio>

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
    if (c < 128) {
      PutObject(x + kCellWidth * i, y, fontObject, 0, kCellHeight * c, kCellWidth,
                kCellHeight * c + kCellHeight);
    }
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
