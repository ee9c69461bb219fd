// Where the frame decoration can show. Its two pictures are stretched over the whole view,
// and most of their texels are the colour key, which the device leaves undrawn; yet every
// pixel of the view still costs a texture lookup and a test. Drawing each picture only
// inside a few rectangles that hold every pixel whose texel may be other than key gives
// the same pixels for a fraction of the work.
//
// The rectangles are conservative: a pixel is left out only when every texel the point
// sampler of the key test could pick for it, with a quarter of a pixel to spare on each
// side, is key. They are disjoint (a blended picture must not be drawn twice over a pixel),
// inside the view, and in bands of kBandHeight rows: finer bands fit closer but cost a
// draw each.
//
// Limits: quads parallel to the screen whose texture runs along the screen's axes (the
// decoration's); anything else gets no rectangles, and is drawn whole.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "gfx/d3d/zu_4d.h"
#include "platform/gpu/device.h"

namespace platform::surface {
class Surface;
}

namespace scene {

constexpr int kBandHeight = 16;
// Runs of visible pixels this close together in a band are drawn as one rectangle.
constexpr int kJoinGap = 16;

// Which texels of a picture are drawn, and which of those are opaque.
struct TexelMask {
  enum : uint8_t { kDrawn = 1, kOpaque = 2 };  // colour bits other than the key's; full alpha
  int width = 0, height = 0;
  std::vector<uint8_t> texels;  // row-major, top row first
  bool allDrawn = false;        // no key, or a format the key test does not apply to
};

// The mask of a texture surface under its colour key. Compressed surfaces and surfaces
// without a key draw every texel; a surface that cannot be read gives no mask.
std::optional<TexelMask> texelMask(platform::surface::Surface& texture);

// How a quad parallel to the screen lies: its edges in screen pixels (pixel centres on
// integer coordinates, y down) and the texture coordinates along them.
struct QuadMapping {
  double left = 0, top = 0, right = 0, bottom = 0;
  double uLeft = 0, uRight = 1, vTop = 0, vBottom = 1;
};

// The mapping of four D3DVERTEX corners through `transform` (world x view x projection)
// into `viewport` (left, top, right, bottom); none when the quad is not parallel to the
// screen, not along its axes, or behind the eye.
std::optional<QuadMapping> mapQuad(const zu4D::D3DVERTEX corners[4], const zu4D::D3DMATRIX& transform,
                                   const int32_t viewport[4]);

// Whether every triangle of `indices` (into the four corners) survives the cull mode
// (gpu::CullMode) seen on the screen through `transform`: clockwise triangles are the front
// of CULL_CCW, counter-clockwise ones of CULL_CW.
bool survivesCulling(const zu4D::D3DVERTEX corners[4], const uint16_t* indices, uint32_t count,
                     const zu4D::D3DMATRIX& transform, uint32_t cullMode);

// How much of a pixel the quad's edges are tested against: its centre, or with
// multisampling the whole pixel, whose samples lie all over it (the texel is still picked
// once, at the centre).
enum class Coverage { Centre, WholePixel };

// The rectangles of `view` that hold every pixel where the quad may draw a texel of `mask`
// that is drawn (see above); empty when it draws nowhere.
std::vector<platform::gpu::ClipRect> visibleRects(const TexelMask& mask, const QuadMapping& quad,
                                                  const platform::gpu::ClipRect& view,
                                                  Coverage coverage = Coverage::Centre);

// The other way round, for an opaque picture drawn over everything before it: the smallest
// rectangle of `view` holding every pixel the quad may leave as it is, that is every pixel
// except those where each texel the point sampler could pick is drawn (and opaque, with
// `opaqueOnly`). Draws before the picture need nothing outside it. Width 0 when the quad
// surely covers the whole view.
platform::gpu::ClipRect uncoveredBounds(const TexelMask& mask, const QuadMapping& quad,
                                        const platform::gpu::ClipRect& view, bool opaqueOnly,
                                        Coverage coverage = Coverage::Centre);

}  // namespace scene
