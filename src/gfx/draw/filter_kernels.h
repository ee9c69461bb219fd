// The background's pixel filters on locked pixels: blend, brightness,
// black-and-white (monochrome) and shade, for the 16-bit (5-6-5, 5-5-5 through
// ScreenPixelFormat) and 32-bit (four bytes per pixel) layouts, plus the tables
// they share and the clipping frame of blend, brightness and monochrome.
//
// Blend and brightness come in a plain floating-point form and a fast
// fixed-point form (15-bit weights, SSE2 on x86-64); the two may differ by 1 in
// a channel. The fast form is what the library uses: the processor check that
// chooses it is always true here. Monochrome and shade have one result each;
// their kernels are simply written for speed.
//
// Limits: 24-bit three-byte pixels are not handled (our back buffer is 16 or 32
// bits). Factors are clamped to 0..1, the range the settings produce. Every
// kernel cuts its area to the buffers it is given, so no pixel outside them is
// read or written. Zero source pixels that a form skips leave the target as it
// was (blend also reads the target), so the target must hold defined pixels: a
// new work surface reads as black. Source and target must not overlap.
#pragma once

#include <cstdint>

#include "gfx/draw/pixel_layout.h"
#include "platform/surface/pixel_format.h"

namespace zuDraw {

struct FilterTables {
  // The monochrome lookup: grey = redWeights[r] + greenWeights[g] + blueWeights[b].
  uint8_t redWeights[256] = {};
  uint8_t greenWeights[256] = {};
  uint8_t blueWeights[256] = {};
  int32_t tablesBuilt = 0;
  int32_t mmxCheckDone = 0;
  int32_t mmxAvailable = 0;  // chooses the fast forms
};

// The process-wide tables.
extern FilterTables filterTables;

// The processor check for the fast forms, run once. x86-64 always has SSE2 (and
// MMX), and elsewhere the fast form runs as portable code with the same figures,
// so the answer is always yes.
void RunMmxCheck(FilterTables& tables);
// Weights trunc(i x 0.30), trunc(i x 0.59), trunc(i x 0.11), the built flag,
// and the processor check when it has not run.
void InitFilterTables(FilterTables& tables);
// zuDraw::InitFilterTables: the same on the process-wide tables.
void InitFilterTables();
// What the black-and-white background needs: prepares the tables when they are
// not built (so the filter will not overwrite them later), then fills the
// weights with trunc(v x 0.23 x b), trunc(v x 0.45 x b), trunc(v x 0.32 x b),
// products in double precision; b is DESKTOPBRIGHTNESS x 0.1.
void FillMonochromeWeights(FilterTables& tables, double b);

// Blend, brightness and monochrome on 32-bit displays prepare the tables when
// they are not built; on 16-bit displays blend and brightness only run the
// processor check when it has not run. Both do nothing when already done.
void EnsureFilterTables(FilterTables& tables);
void EnsureMmxCheck(FilterTables& tables);

// Where the source rectangle's pixels go: target (dx + x, dy + y) from source
// (sx + x, sy + y) for 0 <= x < w, 0 <= y < h.
struct FilterFrame {
  int dx = 0, dy = 0;
  int sx = 0, sy = 0;
  int w = 0, h = 0;
  // Nothing is left after clipping: the operation returns 1 without locking.
  bool Empty() const { return w < 0 || h < 0; }
};

// The common frame of blend, brightness and monochrome: the source rectangle
// (sx, sy, sx2, sy2) put at (dx, dy), cut on the right and bottom by the clip
// rectangle, then on the left and top (moving the source by the same amount).
// A frame of width or height 0 is not Empty(): the surfaces are still locked.
FilterFrame ClipFilterFrame(int dx, int dy, int sx, int sy, int sx2, int sy2, int clipLeft, int clipTop,
                            int clipRight, int clipBottom);

// Cuts a frame further so every pixel it names lies inside both the source and
// the target; the kernels do this themselves. The result has w, h >= 0.
FilterFrame FitFrameToBuffers(const FilterFrame& frame, const platform::PixelBuffer& source,
                              const platform::PixelBuffer& target);

// The layout a filter works on: 32-bit for displays of 24 bits or more, else 16.
enum class FilterLayout { Bits16, Bits32 };
FilterLayout FilterLayoutFor(int colorBits);

enum class FilterForm { Plain, Fast };
// Fast when the processor check found the instructions it needs.
FilterForm FilterFormFor(const FilterTables& tables);

// The kernels. They return false, touching nothing, when a buffer has no pixels
// or a pitch too small for its width in the layout; true otherwise.
//
// Blend: target = source x f + target x (1 - f) per channel.
bool BlendPixels(const platform::PixelBuffer& source, const platform::PixelBuffer& target,
                 const FilterFrame& frame, float f, FilterLayout layout, FilterForm form,
                 const ScreenPixelFormat& format);
// Brightness: target = source x f per channel.
bool BrightnessPixels(const platform::PixelBuffer& source, const platform::PixelBuffer& target,
                      const FilterFrame& frame, float f, FilterLayout layout, FilterForm form,
                      const ScreenPixelFormat& format);
// Monochrome: every colour channel of the target becomes the weighted grey of
// the source pixel; zero source pixels are skipped. A grey beyond the channel
// (only possible with weights whose maxima add up past 255, or 31 in the 16-bit
// layout) is held at the channel's top instead of spilling into the next one.
bool MonochromePixels(const platform::PixelBuffer& source, const platform::PixelBuffer& target,
                      const FilterFrame& frame, FilterLayout layout, const ScreenPixelFormat& format,
                      const PixelSplitTable& split, const FilterTables& tables);
// Shade, in place: every pixel inside the area's border becomes the rounded-down
// mean of its four neighbours as they stand when it is reached (left and upper
// ones already shaded). The border and areas under 3 x 3 stay as they are; an
// area reaching outside the buffer is cut to it first.
bool ShadePixels32(const platform::PixelBuffer& target, int left, int top, int width, int height,
                   const ScreenPixelFormat& format);
bool ShadePixels16(const platform::PixelBuffer& target, int left, int top, int width, int height,
                   const ScreenPixelFormat& format, const PixelSplitTable& split);

// The fixed-point weight of a factor: trunc(32767 x f), f clamped to 0..1.
int FixedWeight(float f);

// Pieces of the kernels shared by their two source files; frames are already
// cut to the buffers. `source`/`target` point at the frame's first pixel.
namespace filter_detail {
void Blend32Fast(const uint8_t* source, int sourcePitch, uint8_t* target, int targetPitch, int w, int h,
                 int F, int G);
void Brightness32Fast(const uint8_t* source, int sourcePitch, uint8_t* target, int targetPitch, int w, int h,
                      int F);
// Grey by byte: byteWeights[0] for byte 0, [1] for byte 1, [2] for byte 2.
void Monochrome32(const uint8_t* source, int sourcePitch, uint8_t* target, int targetPitch, int w, int h,
                  const uint8_t* const byteWeights[3]);
// Shade of an area (at least 3 x 3) whose channels are bytes 0, 1 and 2.
void Shade32Bytes(uint8_t* area, int pitch, int w, int h);
}  // namespace filter_detail

}  // namespace zuDraw
