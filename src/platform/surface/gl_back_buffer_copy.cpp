#include "platform/surface/gl_back_buffer_copy.h"

#include <algorithm>

#include "platform/gpu/context.h"
#include "platform/gpu/gl.h"

namespace platform::backbuffer {
namespace {

// One read framebuffer per context; the source texture is attached for each copy.
GLuint readFramebuffer() {
  static uint32_t generation = 0;
  static GLuint fbo = 0;
  if (generation != gpu::generation()) {
    generation = gpu::generation();
    fbo = 0;
    glGenFramebuffers(1, &fbo);
  }
  return fbo;
}

}  // namespace

CopyResult copyUnscaled(surface::Surface& bb, surface::Surface& src, const surface::Rect& s, int x, int y) {
  if (!gpu::active() || !bb.isBackBuffer() || bb.sampleCount() > 1) return CopyResult::NotHandled;
  if (src.isBackBuffer() || src.memory() != surface::Memory::VideoMemory || src.format() != bb.format() ||
      src.isCompressed())
    return CopyResult::NotHandled;
  if (bb.isLost() || src.isLost() || bb.isLocked() || src.isLocked()) return CopyResult::NotHandled;
  if (s.left < 0 || s.top < 0 || s.right > src.width() || s.bottom > src.height() || s.left >= s.right ||
      s.top >= s.bottom)
    return CopyResult::NotHandled;

  // Clip the destination to the back buffer and move the source with it.
  const int dl = std::max(x, 0), dt = std::max(y, 0);
  const int dr = std::min(x + s.width(), bb.width()), db = std::min(y + s.height(), bb.height());
  if (dl >= dr || dt >= db) return CopyResult::Done;
  const int sl = s.left + (dl - x), st = s.top + (dt - y);

  const GLuint texture = src.texture();  // uploads pending CPU changes
  const GLuint target = bb.framebuffer();
  if (!texture || !target) return CopyResult::NotHandled;
  const GLuint fbo = readFramebuffer();
  if (!fbo) return CopyResult::NotHandled;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
  glDisable(GL_SCISSOR_TEST);
  gpu::touchState();
  // The texture holds the top row first, the back buffer the bottom row: the blit flips.
  const int h = bb.height();
  glBlitFramebuffer(sl, st, sl + (dr - dl), st + (db - dt), dl, h - dt, dr, h - db, GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  return CopyResult::Done;
}

}  // namespace platform::backbuffer
