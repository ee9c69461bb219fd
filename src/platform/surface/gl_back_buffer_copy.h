// The plain full-speed copy of a video surface into the back buffer: an unscaled, unkeyed
// copy between surfaces of one format is a framebuffer blit, which on a software renderer
// costs about half of the general copy shader (that one maps every pixel with integer
// arithmetic and tests the colour key). Every other case is left to Surface::bltFast.
//
// The pixels are the same as Surface::bltFast's. The blit leaves the alpha byte of a 32-bit
// back buffer as the source holds it; the back buffer's X byte is not part of its pixels.
#pragma once

#include "platform/surface/surface.h"

namespace platform::backbuffer {

enum class CopyResult { Done, NotHandled };

// Copies srcRect of `src` to (x, y) of `backBuffer`, clipped to the back buffer. NotHandled
// (nothing done) unless: a current GL context, a single-sampled back buffer, a video-memory
// source of the back buffer's format, neither surface lost or locked, and srcRect inside
// the source.
CopyResult copyUnscaled(surface::Surface& backBuffer, surface::Surface& src, const surface::Rect& srcRect,
                        int x, int y);

}  // namespace platform::backbuffer
