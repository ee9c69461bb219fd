// GL side of the surface module: textures of video surfaces, the back buffer's
// framebuffer, read-back and write-back, the copy shader that draws 2D copies into the
// back buffer, colour fills, DXT compression by the driver, and presenting.
//
// Orientation: textures of video surfaces hold the image's top row first (texel row 0 =
// top, so v = 0 is the top as the 3D device expects); the back buffer is in GL's own
// orientation (row 0 at the bottom), so read-backs flip and copies map y accordingly.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/gpu/gl.h"
#include "platform/surface/internal.h"
#include "platform/surface/pixels.h"

namespace platform::surface {
namespace {

// How one pixel format is handed to GL. The compressed formats leave `format` and `type` at 0,
// because their blocks go up through the glCompressedTex calls, which take only the internal
// format.
struct GlFormat {
  GLint internal;
  GLenum format, type;
  bool opaque;  // alpha reads as one
};

// The packed _REV types with GL_BGRA read each pixel as one native word with blue in the lowest
// bits, so in A1R5G5B5 bit 15 is alpha and bits 0 to 4 are blue. That is the layout of the CPU
// copy, so uploads and read-backs need no conversion.
GlFormat glFormat(PixelFormat f) {
  switch (f) {
    case PixelFormat::R5G6B5:
      return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true};
    case PixelFormat::X1R5G5B5:
      // Same storage as A1R5G5B5, so the unused top bit lands in the texture's alpha; only
      // `opaque` keeps it from being sampled as transparency.
      return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true};
    case PixelFormat::A1R5G5B5:
      return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false};
    case PixelFormat::A4R4G4B4:
      return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false};
    case PixelFormat::R8G8B8:
      return {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, true};
    case PixelFormat::X8R8G8B8:
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, true};
    case PixelFormat::A8R8G8B8:
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false};
    case PixelFormat::DXT1:
      return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, false};
    // DXT2 and DXT3 have the same block layout and differ only in whether colour is premultiplied
    // by alpha, which GL does not need to know. The same holds for DXT4 and DXT5 below.
    case PixelFormat::DXT2:
    case PixelFormat::DXT3:
      return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, false};
    case PixelFormat::DXT4:
    case PixelFormat::DXT5:
      return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, false};
    default:
      return {0, 0, 0, false};
  }
}

// Sizes Shared::scratch, which is indexed by the enum value itself. DXT5 has to stay the highest
// value: a format numbered above it would index past the array.
constexpr int kFormatCount = int(PixelFormat::DXT5) + 1;

// Needs no vertex buffer: vertex IDs 0 to 3 give the corners (0,0), (1,0), (0,1) and (1,1), which
// is the order a four-vertex triangle strip wants.
const char* kVertexShader = R"(#version 330 core
uniform vec4 uQuad;  // left, bottom, right, top in clip space
void main() {
  vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  gl_Position = vec4(mix(uQuad.xy, uQuad.zw, c), 0.0, 1.0);
}
)";

// Integer texel mapping, so stretches and colour keys come out exactly as on the CPU.
const char* kFragmentShader = R"(#version 330 core
uniform sampler2D uTex;
uniform ivec4 uDst;  // left, top, width, height of the mapping, top-down
uniform ivec4 uSrc;  // the same in the texture (row 0 = image top)
uniform int uTargetHeight;
uniform int uFlipHeight;  // > 0: the texture is bottom row first, this many rows
uniform bool uKeyOn;
uniform ivec3 uKey;
uniform vec3 uMax;
out vec4 oColor;
void main() {
  int x = int(gl_FragCoord.x) - uDst.x;
  int y = (uTargetHeight - 1 - int(gl_FragCoord.y)) - uDst.y;
  int sx = uSrc.x + ((2 * x + 1) * uSrc.z) / (2 * uDst.z);
  int sy = uSrc.y + ((2 * y + 1) * uSrc.w) / (2 * uDst.w);
  if (uFlipHeight > 0) sy = uFlipHeight - 1 - sy;
  vec4 t = texelFetch(uTex, ivec2(sx, sy), 0);
  if (uKeyOn && ivec3(round(t.rgb * uMax)) == uKey) discard;
  oColor = vec4(t.rgb, 1.0);
}
)";

// Queued unscaled copies: one instance per copy, its destination rectangle (top-down) and
// the source's top-left texel; every pixel takes the texel at the same offset.
const char* kQueueVertexShader = R"(#version 330 core
layout(location = 0) in ivec4 aDst;  // left, top, right, bottom, top-down
layout(location = 1) in ivec2 aSrc;  // left, top in the texture (row 0 = image top)
uniform vec2 uTarget;                // width, height
flat out ivec2 vShift;
void main() {
  ivec2 c = ivec2(gl_VertexID & 1, gl_VertexID >> 1);
  vec2 p = vec2(mix(aDst.xy, aDst.zw, c));
  gl_Position = vec4(p.x / uTarget.x * 2.0 - 1.0, 1.0 - p.y / uTarget.y * 2.0, 0.0, 1.0);
  vShift = aSrc - aDst.xy;
}
)";

// Works in whole texels, so nothing is filtered. With a copy from source column 10 to target
// column 100, vShift.x is -90 and the pixel in column 103 takes texel 13.
const char* kQueueFragmentShader = R"(#version 330 core
uniform sampler2D uTex;
uniform int uTargetHeight;
flat in ivec2 vShift;
out vec4 oColor;
void main() {
  ivec2 d = ivec2(int(gl_FragCoord.x), uTargetHeight - 1 - int(gl_FragCoord.y));
  oColor = vec4(texelFetch(uTex, d + vShift, 0).rgb, 1.0);
}
)";

// Sent to the GPU as it lies in memory, one record per instance. A change to the fields must be
// matched by the attribute pointers in makeQueueObjects and the inputs of the queue's vertex
// shader.
struct QueuedCopy {
  GLint dst[4];  // left, top, right, bottom in the target
  GLint src[2];  // left, top in the source
};

// Unscaled copies waiting to be drawn together. The surface pointers own nothing and mean
// something only while `copies` is not empty, so a surface that goes away must pass through
// dropFor first.
struct Queue {
  Surface* target = nullptr;
  Surface* source = nullptr;
  std::vector<QueuedCopy> copies;
  // Draw calls made so far: one for a whole queue with the instanced program, one per copy without
  // it.
  uint64_t draws = 0;
};

Queue& queue() {
  static Queue q;
  return q;
}

// A reusable upload texture. Width and height are the allocated size, which only grows, and not
// the size of the last upload; texels beyond that upload are left over from earlier ones.
struct Scratch {
  GLuint texture = 0;
  int width = 0, height = 0;
};

// Shared GL objects, made once per context.
struct Shared {
  // The context the names below belong to; sharedObjects rebuilds everything when it differs from
  // the current one.
  uint32_t generation = 0;
  GLuint program = 0, vao = 0;
  GLint uQuad = -1, uTex = -1, uDst = -1, uSrc = -1, uTargetHeight = -1, uFlipHeight = -1, uKeyOn = -1,
        uKey = -1, uMax = -1;
  std::array<Scratch, kFormatCount> scratch{};  // uploads of system-memory sources, by format
  // Set when the copy program could not be built, so that later calls give up at once and do not
  // compile again until the context changes.
  bool broken = false;
  // The queued copies' program, its vertex array and instance buffer (0: copied one by one).
  GLuint queueProgram = 0, queueVao = 0, queueBuffer = 0;
  GLint uQueueTex = -1, uQueueTarget = -1, uQueueTargetHeight = -1;
};

// The bare storage, possibly still holding names of an earlier context. Drawing code goes through
// sharedObjects, which checks that first.
Shared& shared() {
  static Shared s;
  return s;
}

// Returns 0 when compilation fails, with the shader object already deleted, so the caller has
// nothing to clean up.
GLuint compile(GLenum kind, const char* text) {
  GLuint sh = glCreateShader(kind);
  glShaderSource(sh, 1, &text, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}

// Returns 0 if either shader or the link fails. Both shaders are compiled before the test, so one
// may exist without the other and each is released on its own.
GLuint linkProgram(const char* vertex, const char* fragment) {
  GLuint vs = compile(GL_VERTEX_SHADER, vertex);
  GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
  GLuint program = 0;
  if (vs && fs) {
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      glDeleteProgram(program);
      program = 0;
    }
  }
  // Deleting a shader that is attached to a program only marks it; GL keeps it until the program
  // goes too.
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  return program;
}

// The instanced program of the queued copies, with its attributes.
void makeQueueObjects(Shared& s) {
  s.queueProgram = linkProgram(kQueueVertexShader, kQueueFragmentShader);
  // Not an error for the module: `broken` stays false, the ordinary copy program remains in use,
  // and flushQueue draws its copies one at a time.
  if (!s.queueProgram) return;
  s.uQueueTex = glGetUniformLocation(s.queueProgram, "uTex");
  s.uQueueTarget = glGetUniformLocation(s.queueProgram, "uTarget");
  s.uQueueTargetHeight = glGetUniformLocation(s.queueProgram, "uTargetHeight");
  glGenVertexArrays(1, &s.queueVao);
  glGenBuffers(1, &s.queueBuffer);
  glBindVertexArray(s.queueVao);
  glBindBuffer(GL_ARRAY_BUFFER, s.queueBuffer);
  glEnableVertexAttribArray(0);
  glVertexAttribIPointer(0, 4, GL_INT, sizeof(QueuedCopy), nullptr);
  // Advances once per instance, so all four corners of a quad see the same copy.
  glVertexAttribDivisor(0, 1);
  glEnableVertexAttribArray(1);
  glVertexAttribIPointer(1, 2, GL_INT, sizeof(QueuedCopy),
                         reinterpret_cast<void*>(offsetof(QueuedCopy, src)));
  glVertexAttribDivisor(1, 1);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  gpu::touchState();
}

// The way to the shared objects for everything that draws. Returns null without a current context
// or when the copy program could not be built; a missing queue program does not count as failure,
// so callers must test queueProgram themselves.
Shared* sharedObjects() {
  Shared& s = shared();
  if (!gpu::active()) return nullptr;
  if (s.generation != gpu::generation()) {
    s = Shared{};  // the names of an earlier context died with it
    s.generation = gpu::generation();
    s.program = linkProgram(kVertexShader, kFragmentShader);
    s.broken = s.program == 0;
    if (!s.broken) {
      glGenVertexArrays(1, &s.vao);
      s.uQuad = glGetUniformLocation(s.program, "uQuad");
      s.uTex = glGetUniformLocation(s.program, "uTex");
      s.uDst = glGetUniformLocation(s.program, "uDst");
      s.uSrc = glGetUniformLocation(s.program, "uSrc");
      s.uTargetHeight = glGetUniformLocation(s.program, "uTargetHeight");
      s.uFlipHeight = glGetUniformLocation(s.program, "uFlipHeight");
      s.uKeyOn = glGetUniformLocation(s.program, "uKeyOn");
      s.uKey = glGetUniformLocation(s.program, "uKey");
      s.uMax = glGetUniformLocation(s.program, "uMax");
      makeQueueObjects(s);
    }
  }
  return s.broken ? nullptr : &s;
}

// Row layout of a CPU copy: 4-byte aligned rows of `width` pixels.
void setUnpack(int rowPixels) {
  // Rows are taken to start every rowPixels * bytes per pixel, rounded up to 4: five 16-bit pixels
  // fill 10 bytes and the next row starts at 12. A surface's pitch has to agree with this or the
  // image comes out slanted. The skips are reset because this state belongs to the context and
  // outlasts each call.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPixels);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
}

// The read-back counterpart of setUnpack. The alignment must be set each time, since compressInto
// leaves it at 1.
void setPack(int rowPixels) {
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, rowPixels);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
}

// Leaves the texture bound, and callers rely on that when they allocate its storage right after.
void setupTexture(GLuint tex, const GlFormat& f) {
  glBindTexture(GL_TEXTURE_2D, tex);
  // Only level 0 is ever filled, so this keeps the texture complete even if a mipmapping filter is
  // set on it later.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Affects sampling only. Reading pixels back from a framebuffer still returns the stored alpha,
  // which is why flipRows can clear the X byte.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, f.opaque ? GL_ONE : GL_ALPHA);
}

// Flips rows [0, rows) of a rectangle in place; 32-bit rows of the back buffer lose the
// alpha GL kept there, so the X byte reads as 0 like every other X8R8G8B8 surface.
void flipRows(uint8_t* first, int pitch, int rows, size_t rowBytes, uint8_t* scratch, bool clearX) {
  // Swaps from both ends inwards, so an odd count leaves the middle row alone: of five rows, 0 and
  // 4 then 1 and 3 change places. `scratch` must hold rowBytes.
  for (int i = 0, j = rows - 1; i < j; ++i, --j) {
    uint8_t* a = first + size_t(i) * pitch;
    uint8_t* b = first + size_t(j) * pitch;
    std::memcpy(scratch, a, rowBytes);
    std::memcpy(a, b, rowBytes);
    std::memcpy(b, scratch, rowBytes);
  }
  if (clearX) {
    for (int i = 0; i < rows; ++i) {
      uint8_t* row = first + size_t(i) * pitch;
      // Byte 3 of each pixel is X: the little-endian word 0xFF102030 lies in memory as 30 20 10
      // FF. This pass covers every row, including the middle one the swaps skip.
      for (size_t x = 3; x < rowBytes; x += 4) row[x] = 0;
    }
  }
}

// The 2D draws own the pipeline for their duration; everything they change is listed here.
void begin2D(Surface& bb, const Rect& clip) {
  // Binds the target for both reading and drawing, so a caller that wants another read framebuffer
  // must bind it afterwards.
  glBindFramebuffer(GL_FRAMEBUFFER, bb.framebuffer());
  glViewport(0, 0, bb.width(), bb.height());
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_SCISSOR_TEST);
  // GL counts scissor rows from the bottom. With a buffer 480 rows high, a clip from row 10 to row
  // 30 starts at y = 450 and is 20 high. The scissor stays enabled afterwards, so later blits and
  // full clears have to turn it off.
  glScissor(clip.left, bb.height() - clip.bottom, clip.width(), clip.height());
  gpu::touchState();
}

// Draws `mapped` of texture `tex` into `d` of the back buffer (its current draw
// framebuffer), limited to `clip`; texels matching `key` (channels of `keyFormat`) are skipped.
void drawTexture(const Shared& sh, Surface& bb, GLuint tex, const Rect& mapped, const Rect& d,
                 const Rect& clip, std::optional<uint32_t> key, PixelFormat keyFormat, int flipHeight) {
  // The quad covers `clip`, while the texel mapping is worked out from `d`; clipping a stretched
  // copy therefore does not shift the texels it picks. `clip` must lie inside `d`, since pixels
  // outside it would map to texels outside `mapped`.
  begin2D(bb, clip);
  glUseProgram(sh.program);
  glBindVertexArray(sh.vao);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, tex);
  const float w = float(bb.width()), h = float(bb.height());
  // Pixel edges to clip space, with y turned over: in a 640 by 480 buffer, left = 160 becomes -0.5
  // and top = 0 becomes 1.
  glUniform4f(sh.uQuad, clip.left / w * 2 - 1, (h - clip.bottom) / h * 2 - 1, clip.right / w * 2 - 1,
              (h - clip.top) / h * 2 - 1);
  glUniform1i(sh.uTex, 0);
  // The shader samples at pixel centres with integer division. Shrinking 4 texels to 2 pixels
  // picks texels 1 and 3, from (1*4)/4 and (3*4)/4; widening 2 texels to 4 pixels picks 0, 0, 1,
  // 1.
  glUniform4i(sh.uDst, d.left, d.top, d.width(), d.height());
  glUniform4i(sh.uSrc, mapped.left, mapped.top, mapped.width(), mapped.height());
  glUniform1i(sh.uTargetHeight, bb.height());
  glUniform1i(sh.uFlipHeight, flipHeight);
  GLint keyChannels[3] = {0, 0, 0};
  GLfloat max[3] = {255, 255, 255};
  // The key is compared per channel as integers. The shader multiplies each sampled channel by its
  // maximum and rounds, which recovers the stored value, so a match is exact and needs no
  // tolerance.
  if (key) splitChannels(keyFormat, *key, keyChannels, max);
  glUniform1i(sh.uKeyOn, key ? 1 : 0);
  glUniform3i(sh.uKey, keyChannels[0], keyChannels[1], keyChannels[2]);
  glUniform3f(sh.uMax, max[0], max[1], max[2]);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Brings rectangle r (top-down) of a multisampled back buffer into its single-sample texture.
void resolve(Surface& bb, const Rect& r, GLuint msaa, GLuint single) {
  // Top-down rows to GL rows: the lower edge of the rectangle becomes the smaller y. Source and
  // target use the same coordinates because both are bottom row first, and GL demands equal sizes
  // when it resolves samples.
  const int y0 = bb.height() - r.bottom, y1 = bb.height() - r.top;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, msaa);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, single);
  // A blit obeys the scissor, and begin2D leaves one set that would cut this one short.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBlitFramebuffer(r.left, y0, r.right, y1, r.left, y0, r.right, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gpu::touchState();
}

}  // namespace

// GL names mean nothing outside their context, and a new context may hand out the same numbers for
// other objects. So names of an older generation may be neither used nor deleted.
bool Access::glValid(const Surface& s) { return s.glGeneration_ == gpu::generation() && gpu::active(); }

bool Access::createBackBufferObjects(Surface& s) {
  if (!gpu::active()) return false;
  GlFormat f = glFormat(s.format_);
  // Recorded before anything is created, so that releaseGl, which deletes only objects of the
  // current generation, cleans up properly if the framebuffer turns out incomplete.
  s.glGeneration_ = gpu::generation();
  glGenTextures(1, &s.texture_);
  setupTexture(s.texture_, f);
  glTexImage2D(GL_TEXTURE_2D, 0, f.internal, s.width_, s.height_, 0, f.format, f.type, nullptr);
  glGenFramebuffers(1, &s.framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.texture_, 0);
  gpu::touchState();
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    releaseGl(s);
    return false;
  }
  // glClear obeys both scissor and colour mask, so they are reset to let the clear reach every
  // pixel. The new texture has undefined contents until then.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  return true;
}

// Objects of the current context are deleted; those of an earlier one are merely forgotten. The
// fields are reset either way, so a second call does nothing more and the surface can be given new
// objects.
void Access::releaseGl(Surface& s) {
  if (glValid(s)) {
    if (s.framebuffer_) glDeleteFramebuffers(1, &s.framebuffer_);
    if (s.msaaFramebuffer_) glDeleteFramebuffers(1, &s.msaaFramebuffer_);
    if (s.msaaRenderbuffer_) glDeleteRenderbuffers(1, &s.msaaRenderbuffer_);
    if (s.texture_) glDeleteTextures(1, &s.texture_);
    gpu::touchState();
  }
  s.framebuffer_ = 0;
  s.texture_ = 0;
  s.msaaFramebuffer_ = 0;
  s.msaaRenderbuffer_ = 0;
  s.samples_ = 0;
  s.glGeneration_ = 0;
  s.frameFence_.clear();
}

// Returns the surface's texture holding its current pixels, or 0 without a context. It is created
// at first use or after a context change, and later calls upload only what has been marked dirty.
// The image is restored from the CPU copy, so that copy must be complete.
unsigned Access::ensureTexture(Surface& s) {
  if (!gpu::active()) return 0;
  GlFormat f = glFormat(s.format_);
  if (!glValid(s) || !s.texture_) {
    s.texture_ = 0;
    s.glGeneration_ = gpu::generation();
    glGenTextures(1, &s.texture_);
    setupTexture(s.texture_, f);
    if (s.isCompressed()) {
      glCompressedTexImage2D(GL_TEXTURE_2D, 0, GLenum(f.internal), s.width_, s.height_, 0, GLsizei(s.size_),
                             s.pixels_.get());
      // The creating call has already sent all the blocks, so the upload below is skipped.
      s.dirty_ = false;
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, f.internal, s.width_, s.height_, 0, f.format, f.type, nullptr);
      // Only storage exists so far. Marking all rows dirty lets the upload below fill it, whatever
      // range was marked before.
      s.dirty_ = true;
      s.dirtyTop_ = 0;
      s.dirtyBottom_ = s.height_;
    }
    gpu::touchState();
  }
  if (s.dirty_) {
    glBindTexture(GL_TEXTURE_2D, s.texture_);
    if (s.isCompressed()) {
      // Compressed surfaces go up whole; the dirty rows are not consulted, as blocks span four
      // rows each.
      glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, s.width_, s.height_, GLenum(f.internal),
                                GLsizei(s.size_), s.pixels_.get());
    } else {
      setUnpack(s.width_);
      // Image rows and texel rows agree here, so nothing is flipped: dirty rows 10 to 14 send four
      // rows, starting 10 pitches into the CPU copy.
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, s.dirtyTop_, s.width_, s.dirtyBottom_ - s.dirtyTop_, f.format,
                      f.type, s.pixels_.get() + size_t(s.dirtyTop_) * s.pitch_);
    }
    s.dirty_ = false;
    gpu::touchState();
  }
  return s.texture_;
}

// When the GL objects are gone this returns silently and the CPU copy keeps what it had.
void Access::readRect(Surface& s, const Rect& r) {
  if (!glValid(s)) return;
  GlFormat f = glFormat(s.format_);
  const int bpp = bytesPerPixel(s.format_);
  uint8_t* first = s.pixels_.get() + size_t(r.top) * s.pitch_ + size_t(r.left) * bpp;
  // GL cannot read pixels straight from a multisampled framebuffer, so the rectangle is first
  // resolved into the texture behind framebuffer_.
  if (s.samples_ > 1) resolve(s, r, s.msaaFramebuffer_, s.framebuffer_);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, s.framebuffer_);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  setPack(s.width_);
  // GL delivers the bottom row first into the slot of the rectangle's top row, and flipRows then
  // puts the rows in order. The row length is the surface's full width, so pixels beside the
  // rectangle stay untouched.
  glReadPixels(r.left, s.height_ - r.bottom, r.width(), r.height(), f.format, f.type, first);
  flipRows(first, s.pitch_, r.height(), size_t(r.width()) * bpp, s.rowScratch_.get(),
           s.format_ == PixelFormat::X8R8G8B8);
  gpu::touchState();
}

void Access::writeRect(Surface& s, const Rect& r) {
  if (!glValid(s)) return;
  GlFormat f = glFormat(s.format_);
  const int bpp = bytesPerPixel(s.format_);
  uint8_t* first = s.pixels_.get() + size_t(r.top) * s.pitch_ + size_t(r.left) * bpp;
  // Turns the CPU rows over in place to save a second buffer. They stay upside down afterwards and
  // must be read back with readRect before the CPU uses them again.
  flipRows(first, s.pitch_, r.height(), size_t(r.width()) * bpp, s.rowScratch_.get(), false);
  glBindTexture(GL_TEXTURE_2D, s.texture_);
  setUnpack(s.width_);
  glTexSubImage2D(GL_TEXTURE_2D, 0, r.left, s.height_ - r.bottom, r.width(), r.height(), f.format, f.type,
                  first);
  gpu::touchState();
  // The texture is bottom row first here, so the draw passes the height as flipHeight: with 480
  // rows, image row 10 is fetched from texel row 469.
  if (s.samples_ > 1) {
    // The pixels are drawn on into the multisampled buffer, which is where they live now.
    if (Shared* sh = sharedObjects())
      drawTexture(*sh, s, s.texture_, r, r, r, std::nullopt, s.format_, s.height_);
  }
}

// Draws rectangle `s` of the source, stretched to `d`, within `clip`. It fails without touching
// the target when the shared objects or the source texture are not to be had.
Result Access::gpuCopy(Surface& dst, Surface& src, const Rect& s, const Rect& d, const Rect& clip,
                       std::optional<uint32_t> key) {
  Shared* sh = sharedObjects();
  if (!sh) return Result::Failed;
  Rect mapped = s;  // the source rectangle as it sits in the texture sampled
  GLuint tex = 0;
  if (src.memory_ == Memory::VideoMemory) {
    tex = ensureTexture(src);
  } else {
    // System memory has no texture of its own: its rectangle goes through a scratch one.
    GlFormat f = glFormat(src.format_);
    Scratch& sc = sh->scratch[size_t(src.format_)];
    if (!sc.texture) {
      glGenTextures(1, &sc.texture);
      setupTexture(sc.texture, f);
    }
    glBindTexture(GL_TEXTURE_2D, sc.texture);
    // Each side grows on its own, so a 64 by 16 upload followed by a 16 by 64 one leaves a 64 by
    // 64 texture. Reallocating loses the old contents, which no longer matter.
    if (sc.width < s.width() || sc.height < s.height()) {
      sc.width = std::max(sc.width, s.width());
      sc.height = std::max(sc.height, s.height());
      glTexImage2D(GL_TEXTURE_2D, 0, f.internal, sc.width, sc.height, 0, f.format, f.type, nullptr);
    }
    // The row length is that of the whole surface, although only s.width() pixels of each row are
    // sent; it steps from one row of the rectangle to the next.
    setUnpack(src.width_);
    glTexSubImage2D(
        GL_TEXTURE_2D, 0, 0, 0, s.width(), s.height(), f.format, f.type,
        src.pixels_.get() + size_t(s.top) * src.pitch_ + size_t(s.left) * bytesPerPixel(src.format_));
    tex = sc.texture;
    // The rectangle was uploaded to the scratch texture's corner, so sampling must start at 0, 0
    // and no longer at its place in the source.
    mapped = {0, 0, s.width(), s.height()};
  }
  if (!tex) return Result::Failed;

  // A colour key on a compressed source is ignored. The flip height is 0 because both kinds of
  // source texture hold the top row first.
  drawTexture(*sh, dst, tex, mapped, d, clip, key && !src.isCompressed() ? key : std::nullopt, src.format_,
              0);
  return Result::Ok;
}

void Access::queueGpu(Surface& target, Surface& src, const Rect& s, const Rect& d) {
  Queue& q = queue();
  // A change of target or source draws what is waiting first, which keeps copies to the same
  // target in the order they were made.
  if (!q.copies.empty() && (q.target != &target || q.source != &src)) flushQueue();
  q.target = &target;
  q.source = &src;
  // Only the source's top-left corner is kept; the size comes from the destination, so a stretched
  // copy cannot be queued.
  q.copies.push_back({{d.left, d.top, d.right, d.bottom}, {s.left, s.top}});
}

// The queue stores rectangles, not pixels. Were the source changed before the draw, the waiting
// copies would show the new pixels instead of those present when they were queued.
void Access::flushFor(const Surface& s) {
  const Queue& q = queue();
  if (!q.copies.empty() && (q.target == &s || q.source == &s)) flushQueue();
}

void Access::flushForRead(const Surface& s) {
  const Queue& q = queue();
  if (!q.copies.empty() && q.target == &s) flushQueue();
}

void Access::dropFor(const Surface& s) {
  Queue& q = queue();
  if (q.copies.empty()) return;
  if (q.target == &s) {
    q.copies.clear();  // nothing left to draw into
  } else if (q.source == &s) {
    // The target outlives this source and still needs the copies, so they are drawn while the
    // source's pixels exist.
    flushQueue();
  }
}

void Access::flushQueue() {
  Queue& q = queue();
  if (q.copies.empty()) return;
  Surface& bb = *q.target;
  Surface& src = *q.source;
  // Taken out first: whatever the draw below asks of the surfaces finds the queue empty.
  std::vector<QueuedCopy> copies;
  copies.swap(q.copies);
  // If the target's GL objects are out of date or either surface is lost, `sh` is null, nothing is
  // drawn, and the copies are discarded.
  Shared* sh = glValid(bb) && !bb.lost_ && !src.lost_ ? sharedObjects() : nullptr;
  const GLuint tex = sh ? ensureTexture(src) : 0;
  if (sh && tex && sh->queueProgram) {
    const Rect all{0, 0, bb.width_, bb.height_};
    // The scissor spans the whole target, since queued copies have already been clipped to it.
    begin2D(bb, all);
    glUseProgram(sh->queueProgram);
    glBindVertexArray(sh->queueVao);
    glBindBuffer(GL_ARRAY_BUFFER, sh->queueBuffer);
    // Replaces the buffer's storage at every flush, so the driver can hand out fresh memory and
    // need not wait for an earlier draw that still reads the old.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(copies.size() * sizeof(QueuedCopy)), copies.data(),
                 GL_STREAM_DRAW);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glUniform1i(sh->uQueueTex, 0);
    glUniform2f(sh->uQueueTarget, float(bb.width_), float(bb.height_));
    glUniform1i(sh->uQueueTargetHeight, bb.height_);
    // GL draws instances in order, so where copies overlap the later one wins, just as if they had
    // been made one by one.
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(copies.size()));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    ++q.draws;
  } else if (sh && tex) {
    // Without the instanced program: the copies one by one, the same pixels.
    for (const QueuedCopy& c : copies) {
      const Rect d{c.dst[0], c.dst[1], c.dst[2], c.dst[3]};
      const Rect from{c.src[0], c.src[1], c.src[0] + d.width(), c.src[1] + d.height()};
      drawTexture(*sh, bb, tex, from, d, d, std::nullopt, src.format_, 0);
      ++q.draws;
    }
  }
  // A lost surface loses the copies, as it loses its pixels. The storage is kept for the next frame.
  copies.clear();
  // Hands the emptied vector back for its capacity, but only if nothing was queued in the
  // meantime, which the swap would otherwise throw away.
  if (q.copies.empty()) q.copies.swap(copies);
}

// Fills through glClear, which ignores the viewport but obeys the scissor; begin2D sets that to
// `r`, so only the rectangle changes.
Result Access::gpuFill(Surface& dst, const Rect& r, uint32_t value) {
  if (!glValid(dst)) return Result::Lost;
  uint32_t c = pixels::toArgb(dst.format_, value);
  begin2D(dst, r);
  // Channels become fractions of 255: a red byte of 128 gives about 0.502. Alpha is written as one
  // whatever the fill value holds.
  glClearColor(((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  return Result::Ok;
}

// The driver does the compressing: a 32-bit image is uploaded into a texture with a compressed
// internal format, and the resulting blocks are read back into the CPU copy.
Result Access::compressInto(Surface& dst, const PixelBuffer& argb) {
  if (!gpu::active()) return Result::Failed;
  GlFormat f = glFormat(dst.format_);
  if (!glValid(dst) || !dst.texture_) {
    dst.texture_ = 0;
    dst.glGeneration_ = gpu::generation();
    glGenTextures(1, &dst.texture_);
    setupTexture(dst.texture_, f);
  }
  glBindTexture(GL_TEXTURE_2D, dst.texture_);
  // The pitch is in bytes and GL wants pixels: 1024 bytes are 256 pixels of 4 bytes. The pitch
  // must therefore be a multiple of 4.
  setUnpack(argb.pitch / 4);
  glTexImage2D(GL_TEXTURE_2D, 0, f.internal, dst.width_, dst.height_, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
               argb.bits);
  gpu::touchState();
  GLint compressed = 0, size = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
  // glGetCompressedTexImage writes the full image without being told the room available, so the
  // size must match first. A 64 by 64 DXT1 surface, for instance, is 16 by 16 blocks of 8 bytes,
  // 2048 in all.
  if (!compressed || size_t(size) != dst.size_) return Result::Failed;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetCompressedTexImage(GL_TEXTURE_2D, 0, dst.pixels_.get());
  // Texture and CPU copy now hold the same blocks, so the next ensureTexture has nothing to
  // upload.
  dst.dirty_ = false;
  return Result::Ok;
}

Result Access::setSamples(Surface& bb, int samples) {
  const int available = gpu::info().maxSamples;
  if (samples > 1 && available < 2) return Result::Unsupported;
  // 0 stands for no multisampling, so a request for 1 gives 0, and a request for 8 where 4 is the
  // limit gives 4. An already active count returns at once, without a round trip of the pixels.
  const int n = samples > 1 ? std::min(samples, available) : 0;
  if (n == bb.samples_) return Result::Ok;
  const Rect all{0, 0, bb.width_, bb.height_};
  if (bb.samples_ > 1) {
    // Off (or another count): the pixels go back to the single-sample texture first.
    resolve(bb, all, bb.msaaFramebuffer_, bb.framebuffer_);
    glDeleteFramebuffers(1, &bb.msaaFramebuffer_);
    glDeleteRenderbuffers(1, &bb.msaaRenderbuffer_);
    bb.msaaFramebuffer_ = bb.msaaRenderbuffer_ = 0;
    bb.samples_ = 0;
  }
  if (n == 0) return Result::Ok;
  Shared* sh = sharedObjects();
  if (!sh) return Result::Failed;
  glGenRenderbuffers(1, &bb.msaaRenderbuffer_);
  glBindRenderbuffer(GL_RENDERBUFFER, bb.msaaRenderbuffer_);
  // The same internal format as the texture, because GL resolves samples only between matching
  // formats.
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, n, GLenum(glFormat(bb.format_).internal), bb.width_,
                                   bb.height_);
  glGenFramebuffers(1, &bb.msaaFramebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, bb.msaaFramebuffer_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, bb.msaaRenderbuffer_);
  gpu::touchState();
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    // The surface stays usable: samples_ is still 0 and the texture holds the image, as any
    // earlier samples were resolved into it above.
    glDeleteFramebuffers(1, &bb.msaaFramebuffer_);
    glDeleteRenderbuffers(1, &bb.msaaRenderbuffer_);
    bb.msaaFramebuffer_ = bb.msaaRenderbuffer_ = 0;
    return Result::Failed;
  }
  bb.samples_ = n;
  // Carries the present image into the new buffer, which starts out undefined. The texture is
  // bottom row first, hence the height as the last argument.
  drawTexture(*sh, bb, bb.texture_, all, all, all, std::nullopt, bb.format_, bb.height_);
  return Result::Ok;
}

// With a window, shows rectangle `src` of the back buffer at `dst` in window coordinates and swaps
// each surface. With any other kind of context only the fence is inserted. A failed present
// returns before the fence.
Result Access::presentGl(Surface& bb, const Rect& src, const Rect& dst) {
  if (gpu::kind() == gpu::Kind::Window) {
    int ww = 0, wh = 0;
    if (!gpu::windowSize(&ww, &wh)) return Result::Failed;
    // An empty destination still clears and swaps, so the window turns black rather than keeping
    // its last frame.
    const bool drawn = dst.width() > 0 && dst.height() > 0;
    // Done once ahead of the loop, since all the surfaces read the same resolved pixels.
    if (drawn && bb.samples_ > 1) resolve(bb, src, bb.msaaFramebuffer_, bb.framebuffer_);
    // Each surface shows its part of the window (an X11 window has one showing all of it;
    // a Wayland window one per output).
    bool ok = true;
    const int surfaces = gpu::surfaceCount();
    for (int i = 0; i < surfaces; ++i) {
      gpu::SurfacePlace p;
      if (!gpu::selectSurface(i, &p)) {
        // One failing surface does not hold up the others; the failure is reported once all have
        // had their turn.
        ok = false;
        continue;
      }
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glDisable(GL_SCISSOR_TEST);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      // Clears the whole surface, so whatever `dst` leaves uncovered comes out black.
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      if (drawn) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, bb.framebuffer_);
        const bool scaled = dst.width() != src.width() || dst.height() != src.height();
        // Window coordinates become the surface's own, with y turned over. On a surface at 0, 0
        // that is 1080 high, rows 40 to 1000 become y 80 to 1040; on one at x = 1920, a left edge
        // of 1800 becomes -120, and GL drops the part outside.
        glBlitFramebuffer(src.left, bb.height_ - src.bottom, src.right, bb.height_ - src.top, dst.left - p.x,
                          p.height - (dst.bottom - p.y), dst.right - p.x, p.height - (dst.top - p.y),
                          GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
      }
      gpu::touchState();
      if (!gpu::swapBuffers()) ok = false;
    }
    if (!ok) return Result::Failed;
  }
  bb.frameFence_.insert();
  return Result::Ok;
}

void flushQueuedCopies() { Access::flushQueue(); }

// A running total that flushing does not reset, so a caller compares two readings to learn how
// many draws lay between them.
uint64_t queuedCopyDraws() { return queue().draws; }

}  // namespace platform::surface
