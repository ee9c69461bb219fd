// Bitmaps, device contexts and their drawing state: pixels, pens and lines, fills,
// and the screen's context.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/gdi/gdi.h"
#include "platform/gdi/pixels.h"

namespace platform::gdi {

// ---- Bitmap ----

Bitmap::Bitmap(int width, int height, int bitDepth) : bitDepth_(bitDepth) {
  // A size that is not positive both ways allocates nothing and leaves pixels_ empty. The product
  // is taken in size_t, as 65536 x 65536 would overflow an int.
  if (width > 0 && height > 0) {
    pixels_.assign(size_t(width) * size_t(height), 0);
    width_ = width;
    height_ = height;
  }
}

// dc_ is left out: two bitmaps naming one context would break the one-to-one link that
// selectObject and both destructors rely on.
Bitmap::Bitmap(const Bitmap& other)
    : palette(other.palette),
      width_(other.width_),
      height_(other.height_),
      bitDepth_(other.bitDepth_),
      pixels_(other.pixels_) {}

// This object's own dc_ is kept, so a selected bitmap stays selected and its context draws on the
// new pixels from the next target() call on. A view taken earlier may point at freed memory.
Bitmap& Bitmap::operator=(const Bitmap& other) {
  if (this != &other) {
    palette = other.palette;
    width_ = other.width_;
    height_ = other.height_;
    bitDepth_ = other.bitDepth_;
    pixels_ = other.pixels_;
  }
  return *this;
}

// A selection belongs to the object, not to its pixels: moving never moves it.
Bitmap::Bitmap(Bitmap&& other) noexcept
    : palette(std::move(other.palette)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      bitDepth_(other.bitDepth_),
      pixels_(std::move(other.pixels_)) {
  other.pixels_.clear();
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
  if (this != &other) {
    palette = std::move(other.palette);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    bitDepth_ = other.bitDepth_;
    pixels_ = std::move(other.pixels_);
    // Move assignment leaves the source vector in an unspecified state; clearing it matches the
    // zeroed size.
    other.pixels_.clear();
  }
  return *this;
}

Bitmap::~Bitmap() {
  if (dc_ != nullptr) {
    // Deleting a selected bitmap leaves its context with the stock bitmap.
    DC* dc = dc_;
    dc_ = nullptr;
    // Only a memory context has a stock bitmap to return to; for others target() falls back to
    // outside_.
    dc->bitmap_ = dc->memory_ ? &dc->stock_ : nullptr;
    if (dc->bitmap_ != nullptr) dc->bitmap_->dc_ = dc;
  }
}

// The view borrows pixels_ and is writable even from a const bitmap. The pitch is in bytes: a
// width of 100 gives 400, whatever bitDepth_ says.
PixelBuffer Bitmap::view() const {
  return PixelBuffer{const_cast<uint32_t*>(pixels_.data()), width_, height_, width_ * 4,
                     PixelFormat::X8R8G8B8};
}

// ---- DC ----

DC::~DC() {
  // This runs before the members are destroyed, so stock_ and owned_ find no context to write back
  // to in their own destructors. A caller's bitmap may outlive the context.
  if (bitmap_ != nullptr) bitmap_->dc_ = nullptr;
}

Bitmap* DC::selectObject(Bitmap* bitmap) {
  if (!memory_ || bitmap == nullptr) return nullptr;
  // Must come before the dc_ test, which would refuse a bitmap already selected here.
  if (bitmap == bitmap_) return bitmap;
  if (bitmap->dc_ != nullptr) return nullptr;  // a bitmap lives in one context at a time
  Bitmap* previous = bitmap_;
  if (previous != nullptr) previous->dc_ = nullptr;
  bitmap->dc_ = this;
  bitmap_ = bitmap;
  return previous;
}

Pen DC::selectObject(const Pen& pen) { return std::exchange(pen_, pen); }

PixelBuffer DC::target() const { return bitmap_ != nullptr ? bitmap_->view() : outside_; }

int DC::bitsPerPixel() const { return pixelFormatInfo(target().format).bitsPerPixel; }

// The mask drops the top byte, so 0xFF102030 is kept as 0x102030.
COLORREF DC::setTextColor(COLORREF c) { return std::exchange(textColor_, c & 0xFFFFFF); }
COLORREF DC::setBkColor(COLORREF c) { return std::exchange(bkColor_, c & 0xFFFFFF); }
COLORREF DC::setBrushColor(COLORREF c) { return std::exchange(brushColor_, c & 0xFFFFFF); }

int DC::setBkMode(int mode) {
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return std::exchange(bkMode_, mode);
}

int DC::setStretchBltMode(int mode) {
  // The range test relies on the stretch modes being numbered consecutively.
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return std::exchange(stretchMode_, mode);
}

COLORREF DC::setPixel(int x, int y, COLORREF c) {
  PixelBuffer t = target();
  if (x < 0 || y < 0 || x >= t.width || y >= t.height) return CLR_INVALID;
  uint32_t native = nativeFromColor(t.format, c);
  detail::storeNative(t, x, y, native);
  // Converted back from what was stored, so the result can differ from c where the format has
  // fewer bits.
  return colorFromNative(t.format, native);
}

bool DC::setPixelV(int x, int y, COLORREF c) { return setPixel(x, y, c) != CLR_INVALID; }

COLORREF DC::getPixel(int x, int y) const {
  PixelBuffer t = target();
  if (x < 0 || y < 0 || x >= t.width || y >= t.height) return CLR_INVALID;
  return colorFromNative(t.format, detail::loadNative(t, x, y));
}

bool DC::moveTo(int x, int y, Point* previous) {
  if (previous != nullptr) *previous = position_;
  position_ = {x, y};
  return true;
}

void DC::plot(int x, int y, uint32_t native) {
  PixelBuffer t = target();
  if (x < 0 || y < 0 || x >= t.width || y >= t.height) return;
  detail::storeNative(t, x, y, native);
}

// A wide pen draws a round dot of its width around every point of the line.
void DC::stamp(int x, int y, uint32_t native) {
  int w = pen_.width;
  int lo = -(w / 2);
  // Offsets run from lo to lo + w - 1 and c is their middle. Width 4 gives offsets -2 to 1, c =
  // -0.5 and r2 = 4: a corner lies at 2.25 + 2.25 = 4.5 and is left out, so 12 of 16 pixels are
  // drawn.
  double c = lo + (w - 1) / 2.0, r2 = w * w / 4.0;
  for (int dy = lo; dy < lo + w; ++dy)
    for (int dx = lo; dx < lo + w; ++dx)
      if ((dx - c) * (dx - c) + (dy - c) * (dy - c) <= r2) plot(x + dx, y + dy, native);
}

bool DC::lineTo(int x, int y) {
  Point from = position_;
  // The position moves even when the pen draws nothing.
  position_ = {x, y};
  if (pen_.style == PS_NULL) return true;
  uint32_t native = nativeFromColor(target().format, pen_.color);
  bool wide = pen_.width > 1;
  // Bresenham; a one-pixel line leaves its last point out, as GDI does.
  int dx = std::abs(x - from.x), dy = -std::abs(y - from.y);
  int sx = from.x < x ? 1 : -1, sy = from.y < y ? 1 : -1;
  // dy is negative, so err balances both axes. From (0,0) to (3,1) it starts at 2 and a thin pen
  // plots (0,0), (1,0) and (2,1).
  int err = dx + dy, px = from.x, py = from.y;
  for (;;) {
    bool last = px == x && py == y;
    if (last && !wide) break;
    if (wide)
      stamp(px, py, native);
    else
      plot(px, py, native);
    if (last) break;
    // Taken once, before err changes, so both tests see the same error and one step can go
    // diagonally.
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      px += sx;
    }
    if (e2 <= dx) {
      err += dx;
      py += sy;
    }
  }
  return true;
}

bool DC::fillRect(const Rect& r, COLORREF c) {
  PixelBuffer t = target();
  // Right and bottom are exclusive. Left -5 and right 10 on a target 8 wide fill columns 0 to 7;
  // an empty result still counts as success.
  int x0 = std::max(r.left, 0), y0 = std::max(r.top, 0);
  int x1 = std::min(r.right, t.width), y1 = std::min(r.bottom, t.height);
  if (x0 >= x1 || y0 >= y1) return true;
  uint32_t native = nativeFromColor(t.format, c);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) detail::storeNative(t, x, y, native);
  return true;
}

// ---- creation ----

std::unique_ptr<DC> createCompatibleDC(const DC*) {
  std::unique_ptr<DC> dc(new DC());
  dc->memory_ = true;
  dc->stock_ = Bitmap(1, 1, 1);
  dc->stock_.setPixel(0, 0, 0xFFFFFF);
  dc->bitmap_ = &dc->stock_;
  // The link must run both ways, and bitmap_ points into the DC itself, so the object has to stay
  // at its address.
  dc->stock_.dc_ = dc.get();
  return dc;
}

std::unique_ptr<DC> createDC(const PixelBuffer& pixels) {
  // A negative pitch (rows stored bottom-up) is accepted; only its magnitude must cover a row.
  if (!isDrawableFormat(pixels.format) || pixels.bits == nullptr || pixels.width <= 0 || pixels.height <= 0 ||
      std::abs(pixels.pitch) < pixels.width * bytesPerPixel(pixels.format))
    return nullptr;
  std::unique_ptr<DC> dc(new DC());
  // Only the view is stored: the caller's pixels must outlive the context.
  dc->outside_ = pixels;
  return dc;
}

std::unique_ptr<Bitmap> createCompatibleBitmap(const DC*, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  try {
    return std::make_unique<Bitmap>(width, height);
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
}

namespace {
ScreenGrabber& screenGrabber() {
  // Built on first use, so a grabber can be set even during static initialisation.
  static ScreenGrabber grabber;
  return grabber;
}
ScreenGrabber& rootPictureGrabber() {
  static ScreenGrabber grabber;
  return grabber;
}
}  // namespace

void setScreenGrabber(ScreenGrabber grabber) { screenGrabber() = std::move(grabber); }
void setRootPictureGrabber(ScreenGrabber grabber) { rootPictureGrabber() = std::move(grabber); }
bool getRootPicture(Bitmap& out) {
  ScreenGrabber& grab = rootPictureGrabber();
  // A grabber that reports success but leaves the bitmap empty counts as a failure.
  return grab && grab(out) && !out.empty();
}
bool hasScreenGrabber() { return bool(screenGrabber()); }

std::unique_ptr<DC> getDC() {
  ScreenGrabber& grab = screenGrabber();
  if (!grab) return nullptr;
  auto snapshot = std::make_unique<Bitmap>();
  if (!grab(*snapshot) || snapshot->empty()) return nullptr;
  std::unique_ptr<DC> dc(new DC());
  // The context owns this snapshot, so drawing changes the copy and not the screen. memory_ is not
  // set here, so selectObject refuses to swap the bitmap.
  dc->owned_ = std::move(snapshot);
  dc->bitmap_ = dc->owned_.get();
  dc->bitmap_->dc_ = dc.get();
  return dc;
}

}  // namespace platform::gdi
