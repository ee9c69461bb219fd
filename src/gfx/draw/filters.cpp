// zuDraw's background filters: the surfaces of the table entries locked, the common
// clipping frame, the kernels of filter_kernels.h, the surfaces unlocked.
#include "gfx/draw/draw_state.h"
#include "gfx/draw/filter_kernels.h"
#include "gfx/draw/zu_draw.h"

namespace zuDraw {

using platform::surface::Rect;
using platform::surface::Result;
using platform::surface::Surface;

namespace {

int drawingTargetIndex = -1;

// A locked surface, unlocked when this goes.
class Locked {
 public:
  Locked(Surface* surface, bool readOnly) {
    if (!surface) return;
    // surface_ is set only after the lock succeeds, so the destructor never unlocks a surface this
    // object did not lock.
    if (detail::lockWhole(surface, &pixels_, readOnly ? uint32_t(platform::surface::LockReadOnly) : 0u) !=
        Result::Ok)
      return;
    surface_ = surface;
  }
  ~Locked() {
    if (surface_) surface_->unlock();
  }
  // A copy would hold the same surface and unlock it a second time.
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  bool ok() const { return surface_ != nullptr; }
  const platform::PixelBuffer& pixels() const { return pixels_; }

 private:
  Surface* surface_ = nullptr;
  platform::PixelBuffer pixels_;
};

// Compares only the bytes per pixel, 4 or 2, not the channel masks; a null surface never fits.
bool fitsLayout(const Surface* s, FilterLayout layout) {
  return s && platform::bytesPerPixel(s->format()) == (layout == FilterLayout::Bits32 ? 4 : 2);
}

enum class Op { Blend, Brightness, Monochrome };

int runFrameFilter(Op op, int x, int y, float f, int index, int left, int top, int right, int bottom) {
  // The layout follows the display depth, not the surfaces, which is why both are checked against
  // it further down.
  const FilterLayout layout = FilterLayoutFor(GetColorBits());
  // This has to run before FilterFormFor reads filterTables below. Monochrome hands the tables
  // themselves to its kernel in either layout, so it takes the full fill even at 16 bits.
  if (op == Op::Monochrome || layout == FilterLayout::Bits32)
    EnsureFilterTables(filterTables);
  else
    EnsureMmxCheck(filterTables);

  const Rect& clip = detail::display().clip;
  const FilterFrame frame =
      ClipFilterFrame(x, y, left, top, right, bottom, clip.left, clip.top, clip.right, clip.bottom);
  // Tested before any lock: a fully clipped call returns 1 even when the entry has no surface.
  if (frame.Empty()) return 1;

  Surface* source = ObjectSurface(index);
  Surface* target = DrawingTarget();
  // The source comes first, so a source that is the target itself fails to lock twice.
  Locked src(source, true);
  if (!src.ok()) return 0;
  Locked dst(target, false);
  if (!dst.ok()) return 0;
  // Leaving here still unlocks both surfaces, the target first, through the destructors of dst and
  // src.
  if (!fitsLayout(source, layout) || !fitsLayout(target, layout)) return 0;

  const FilterForm form = FilterFormFor(filterTables);
  switch (op) {
    case Op::Blend:
      BlendPixels(src.pixels(), dst.pixels(), frame, f, layout, form, screenPixelFormat);
      break;
    case Op::Brightness:
      BrightnessPixels(src.pixels(), dst.pixels(), frame, f, layout, form, screenPixelFormat);
      break;
    case Op::Monochrome:
      MonochromePixels(src.pixels(), dst.pixels(), frame, layout, screenPixelFormat, pixelSplitTable,
                       filterTables);
      break;
  }
  return 1;
}

// The caller picks the layout, not the display depth, so Shade on a 16-bit target returns 0. The
// area goes to the kernel as given, without the clip rectangle that runFrameFilter applies.
int runShade(FilterLayout layout, int x, int y, int width, int height) {
  Surface* target = DrawingTarget();
  Locked dst(target, false);
  if (!dst.ok()) return 0;
  if (!fitsLayout(target, layout)) return 0;
  if (layout == FilterLayout::Bits32)
    ShadePixels32(dst.pixels(), x, y, width, height, screenPixelFormat);
  else
    ShadePixels16(dst.pixels(), x, y, width, height, screenPixelFormat, pixelSplitTable);
  return 1;
}

}  // namespace

// Any index outside the table becomes -1, so 24 selects the back buffer just as -1 does, and
// DrawingTarget needs to test only the sign.
void SetDrawingTarget(int index) { drawingTargetIndex = index < 0 || index >= kObjectCount ? -1 : index; }

Surface* DrawingTarget() {
  if (drawingTargetIndex < 0) return BackBuffer();
  return ObjectSurface(drawingTargetIndex);
}

int Blend(int x, int y, float f, int index, int left, int top, int right, int bottom) {
  return runFrameFilter(Op::Blend, x, y, f, index, left, top, right, bottom);
}

int Brightness(int x, int y, float f, int index, int left, int top, int right, int bottom) {
  return runFrameFilter(Op::Brightness, x, y, f, index, left, top, right, bottom);
}

int Monochrome(int x, int y, int index, int left, int top, int right, int bottom) {
  return runFrameFilter(Op::Monochrome, x, y, 0.0f, index, left, top, right, bottom);
}

int Shade(int x, int y, int width, int height) { return runShade(FilterLayout::Bits32, x, y, width, height); }

int Shade16(int x, int y, int width, int height) {
  return runShade(FilterLayout::Bits16, x, y, width, height);
}

void CopyToObject(int index, int left, int top, int right, int bottom) {
  Surface* target = DrawingTarget();
  Surface* to = ObjectSurface(index);
  // Copying a surface onto itself is skipped, as when `index` names the current drawing target.
  if (!target || !to || to == target) return;
  const Rect r{left, top, right, bottom};
  // After a loss the surfaces are restored but the copy is not repeated, so the entry does not
  // receive this picture.
  if (to->bltFast(0, 0, *target, &r, false) == Result::Lost) Restore();
}

}  // namespace zuDraw
