// CPU images with the GDI semantics the program relies on: bitmaps, memory device
// contexts, BitBlt with ternary raster operations, StretchBlt (COLORONCOLOR,
// BLACKONWHITE, WHITEONBLACK, HALFTONE), SetPixelV/GetPixel, solid pens with
// MoveTo/LineTo, FillRect, text and background colour state, the screen's context.
//
// Limits and choices:
// - A Bitmap always stores 0x00RRGGBB words, top-down; it remembers the bit depth
//   and palette of the file it came from. Compatible bitmaps are always colour.
// - A device context draws into a selected Bitmap, or into outside pixels given as
//   a PixelBuffer (16-bit 565/555/1555/4444, 24-bit and 32-bit formats), which is
//   how a locked surface gets its device context.
// - Colours are COLORREF 0x00BBGGRR. Writing to a 16-bit target truncates each
//   channel; reading expands it by bit replication (31 -> 255), so a written and
//   re-read native value never changes. Alpha and unused bits are written as 0.
// - No mapping modes, regions or text output. Coordinates are pixels of the target.
// - HALFTONE: shrinking averages the covered source area (box filter with
//   fractional coverage), enlarging interpolates bilinearly between pixel centres,
//   an axis at 1:1 is copied exactly. Raster operations other than SRCCOPY are
//   applied after the filter.
// - BitBlt and StretchBlt leave destination pixels alone whose source lies outside
//   the source's pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/surface/pixel_format.h"

namespace platform::gdi {

using COLORREF = uint32_t;  // 0x00BBGGRR

constexpr COLORREF rgb(uint8_t r, uint8_t g, uint8_t b) {
  return COLORREF(r) | COLORREF(g) << 8 | COLORREF(b) << 16;
}
constexpr uint8_t getRValue(COLORREF c) { return uint8_t(c); }
constexpr uint8_t getGValue(COLORREF c) { return uint8_t(c >> 8); }
constexpr uint8_t getBValue(COLORREF c) { return uint8_t(c >> 16); }
// 0x00RRGGBB (the bitmap's word) <-> COLORREF.
constexpr COLORREF colorFromXrgb(uint32_t p) { return rgb(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)); }
constexpr uint32_t xrgbFromColor(COLORREF c) {
  return uint32_t(getRValue(c)) << 16 | uint32_t(getGValue(c)) << 8 | getBValue(c);
}

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Raster operations (ternary codes as the SDK publishes them).
enum RasterOp : uint32_t {
  SRCCOPY = 0x00CC0020,
  SRCPAINT = 0x00EE0086,
  SRCAND = 0x008800C6,
  SRCINVERT = 0x00660046,
  SRCERASE = 0x00440328,
  NOTSRCCOPY = 0x00330008,
  NOTSRCERASE = 0x001100A6,
  MERGECOPY = 0x00C000CA,
  MERGEPAINT = 0x00BB0226,
  PATCOPY = 0x00F00021,
  PATPAINT = 0x00FB0A09,
  PATINVERT = 0x005A0049,
  DSTINVERT = 0x00550009,
  BLACKNESS = 0x00000042,
  WHITENESS = 0x00FF0062,
};

// Stretch modes.
enum StretchMode : int {
  BLACKONWHITE = 1,
  WHITEONBLACK = 2,
  COLORONCOLOR = 3,
  HALFTONE = 4,
};

// Pen styles; the dashed ones draw solid.
enum PenStyle : int {
  PS_SOLID = 0,
  PS_DASH = 1,
  PS_DOT = 2,
  PS_DASHDOT = 3,
  PS_DASHDOTDOT = 4,
  PS_NULL = 5,
  PS_INSIDEFRAME = 6,
};

enum BkMode : int { TRANSPARENT = 1, OPAQUE = 2 };

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct Point {
  int x = 0, y = 0;
};

struct Pen {
  int style = PS_SOLID;
  int width = 1;  // 0 and 1 both draw one pixel wide
  COLORREF color = 0;
};

class DC;

// A GDI bitmap: top-down 0x00RRGGBB words. Selecting it into a device context
// ties the two together; destroying either one unties them.
class Bitmap {
 public:
  Bitmap() = default;
  // Black pixels. Throws std::bad_alloc when the memory is not there.
  Bitmap(int width, int height, int bitDepth = 32);
  Bitmap(const Bitmap& other);
  Bitmap& operator=(const Bitmap& other);
  Bitmap(Bitmap&& other) noexcept;
  Bitmap& operator=(Bitmap&& other) noexcept;
  ~Bitmap();

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  // The depth of the source (1, 4, 8, 16, 24, 32); 32 for bitmaps made here.
  int bitDepth() const { return bitDepth_; }
  void setBitDepth(int bits) { bitDepth_ = bits; }

  uint32_t* row(int y) { return pixels_.data() + size_t(y) * size_t(width_); }
  const uint32_t* row(int y) const { return pixels_.data() + size_t(y) * size_t(width_); }
  uint32_t pixel(int x, int y) const { return row(y)[x]; }
  void setPixel(int x, int y, uint32_t xrgb) { row(y)[x] = xrgb; }
  std::vector<uint32_t>& pixels() { return pixels_; }
  const std::vector<uint32_t>& pixels() const { return pixels_; }

  // The palette of a palettised source, 0x00RRGGBB; empty otherwise.
  std::vector<uint32_t> palette;

  // The pixels as an X8R8G8B8 buffer (valid until the bitmap is resized or moved).
  PixelBuffer view() const;
  // The device context this bitmap is selected into, or null.
  DC* selectedInto() const { return dc_; }

 private:
  friend class DC;
  friend std::unique_ptr<DC> createCompatibleDC(const DC*);
  friend std::unique_ptr<DC> getDC();
  int width_ = 0, height_ = 0, bitDepth_ = 32;
  std::vector<uint32_t> pixels_;
  DC* dc_ = nullptr;
};

// A device context. Memory contexts draw into their selected bitmap (a 1 x 1
// stock bitmap until one is selected); others draw into outside pixels.
class DC {
 public:
  DC(const DC&) = delete;
  DC& operator=(const DC&) = delete;
  ~DC();

  // SelectObject for bitmaps: returns the bitmap selected before (the stock one
  // the first time), or null when this is not a memory context, the bitmap is
  // null or empty, or it is selected into another context.
  Bitmap* selectObject(Bitmap* bitmap);
  // SelectObject for pens: returns the pen selected before.
  Pen selectObject(const Pen& pen);
  Bitmap* selectedBitmap() const { return bitmap_; }
  const Pen& pen() const { return pen_; }

  bool isMemoryDC() const { return memory_; }
  int width() const { return target().width; }
  int height() const { return target().height; }
  int bitsPerPixel() const;  // GetDeviceCaps BITSPIXEL
  // The pixels drawn into (a view; the format of the selected bitmap or outside pixels).
  PixelBuffer target() const;

  COLORREF setTextColor(COLORREF c);  // returns the previous colour
  COLORREF getTextColor() const { return textColor_; }
  COLORREF setBkColor(COLORREF c);
  COLORREF getBkColor() const { return bkColor_; }
  int setBkMode(int mode);  // returns the previous mode, 0 for an unknown one
  int getBkMode() const { return bkMode_; }
  // The solid brush the PAT raster operations use (a memory context starts white).
  COLORREF setBrushColor(COLORREF c);
  COLORREF getBrushColor() const { return brushColor_; }
  // Returns the previous mode, or 0 for an unknown mode (left unchanged).
  int setStretchBltMode(int mode);
  int getStretchBltMode() const { return stretchMode_; }

  // SetPixel: returns the colour actually stored, or CLR_INVALID outside.
  COLORREF setPixel(int x, int y, COLORREF c);
  bool setPixelV(int x, int y, COLORREF c);
  COLORREF getPixel(int x, int y) const;  // CLR_INVALID outside

  bool moveTo(int x, int y, Point* previous = nullptr);
  // Draws from the current position to (x, y) with the pen, excluding (x, y),
  // which becomes the current position.
  bool lineTo(int x, int y);
  Point currentPosition() const { return position_; }

  // The rectangle's right and bottom edges are excluded.
  bool fillRect(const Rect& r, COLORREF c);

 private:
  friend std::unique_ptr<DC> createCompatibleDC(const DC*);
  friend std::unique_ptr<DC> createDC(const PixelBuffer&);
  friend std::unique_ptr<DC> getDC();
  friend class Bitmap;
  DC() = default;
  void plot(int x, int y, uint32_t native);
  void stamp(int x, int y, uint32_t native);

  bool memory_ = false;
  Bitmap stock_;                   // memory contexts: what is selected at first
  std::unique_ptr<Bitmap> owned_;  // the screen context's snapshot
  Bitmap* bitmap_ = nullptr;       // selected bitmap (memory and screen contexts)
  PixelBuffer outside_;            // pixels owned elsewhere
  Pen pen_;
  Point position_;
  COLORREF textColor_ = 0x000000;
  COLORREF bkColor_ = 0xFFFFFF;
  COLORREF brushColor_ = 0xFFFFFF;
  int bkMode_ = OPAQUE;
  int stretchMode_ = BLACKONWHITE;
};

// CreateCompatibleDC: a memory context (the argument only says "like this one").
std::unique_ptr<DC> createCompatibleDC(const DC* like = nullptr);
// A context drawing into outside pixels, e.g. a locked surface. The pixels must
// outlive the context. Null for formats it cannot draw into (FourCC, Unknown).
std::unique_ptr<DC> createDC(const PixelBuffer& pixels);
// CreateCompatibleBitmap: a black colour bitmap; null for sizes <= 0 or no memory.
std::unique_ptr<Bitmap> createCompatibleBitmap(const DC* like, int width, int height);

// BitBlt / StretchBlt. Negative widths or heights mirror, as in GDI. False when a
// context is missing or the raster operation needs a source and there is none.
bool bitBlt(DC& dst, int x, int y, int width, int height, const DC* src, int srcX, int srcY, uint32_t rop);
bool stretchBlt(DC& dst, int x, int y, int width, int height, const DC* src, int srcX, int srcY, int srcWidth,
                int srcHeight, uint32_t rop);

// Whether a PixelBuffer can be drawn into by a device context.
bool isDrawableFormat(PixelFormat f);
// Native pixel value of a COLORREF in format f (the conversion SetPixel does),
// and back (GetPixel's).
uint32_t nativeFromColor(PixelFormat f, COLORREF c);
COLORREF colorFromNative(PixelFormat f, uint32_t native);

// The screen's device context (GetDC of no window): a snapshot of the desktop
// taken when it is asked for, by the grabber the backend set. Without a grabber,
// or when it fails, null.
using ScreenGrabber = std::function<bool(Bitmap& out)>;
void setScreenGrabber(ScreenGrabber grabber);  // an empty one: none
// Whether a grabber is set: a headless screen has no pixels of its own.
bool hasScreenGrabber();
std::unique_ptr<DC> getDC();
// A grabber for an X display (null: $DISPLAY): the root window's pixels, read over
// a connection of its own.
bool grabX11Screen(Bitmap& out, const char* displayName = nullptr);
// The desktop as xscreensaver kept it before it blanked the screen: the pixmap its window
// `window` names in the _SCREENSAVER_SCREENSHOT property (how xscreensaver's own hacks
// find the desktop). False when the window has none (an older daemon, or none kept).
bool grabXscreensaverScreenshot(Bitmap& out, uint64_t window, const char* displayName = nullptr);
// The picture a program set as the root window's background (feh, nitrogen, xwallpaper, hsetroot,
// Esetroot and most desktops): the pixmap _XROOTPMAP_ID names, else ESETROOT_PMAP_ID. False when
// neither names a readable pixmap of the screen's depth (a stale id is no error).
bool grabRootPixmap(Bitmap& out, const char* displayName = nullptr);
// The root window's picture through the grabber the backend set (X11: grabRootPixmap; headless:
// none). False without a grabber or a picture.
void setRootPictureGrabber(ScreenGrabber grabber);
bool getRootPicture(Bitmap& out);

}  // namespace platform::gdi
