// The 3D device's GL side: the state record mirrored into GL state and the shader's
// uniforms, sent only when they change, and the draws.
//
// Two caches sit between the record and GL: dirty flags say which groups the record
// changed, and the last values sent say whether GL already has them, so toggling a
// state back and forth between two draws sends nothing. Context state (bindings,
// enables, blend, viewport) is taken as unknown again whenever another module used GL
// (gpu::stateEpoch); uniform values live in the program objects and survive that.
//
// The states that choose the pipeline's path pick one of a few programs built for them
// (shader::Variant); each program keeps the uniform values it was last sent.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/gpu/context.h"
#include "platform/gpu/device_state.h"
#include "platform/gpu/gl.h"
#include "platform/gpu/gl_shader.h"
#include "platform/surface/surface.h"

namespace platform::gpu {
namespace {

constexpr GLuint kUnknown = 0xFFFFFFFFu;
constexpr size_t kInitialIndexBytes = 64 * 1024;
constexpr int kAntialiasSamples = 4;
constexpr float kNever = std::numeric_limits<float>::quiet_NaN();

GLenum blendFactor(uint32_t f) {
  switch (f) {
    case BLEND_ZERO:
      return GL_ZERO;
    case BLEND_ONE:
      return GL_ONE;
    case BLEND_SRCCOLOR:
      return GL_SRC_COLOR;
    case BLEND_INVSRCCOLOR:
      return GL_ONE_MINUS_SRC_COLOR;
    case BLEND_SRCALPHA:
      return GL_SRC_ALPHA;
    case BLEND_INVSRCALPHA:
      return GL_ONE_MINUS_SRC_ALPHA;
    // The back buffers have no alpha channel, so their alpha reads as one.
    case BLEND_DESTALPHA:
      return GL_ONE;
    case BLEND_INVDESTALPHA:
      return GL_ZERO;
    case BLEND_DESTCOLOR:
      return GL_DST_COLOR;
    case BLEND_INVDESTCOLOR:
      return GL_ONE_MINUS_DST_COLOR;
    case BLEND_SRCALPHASAT:
      return GL_ZERO;  // min(source alpha, 1 - destination alpha) with alpha one
    default:
      return GL_ONE;
  }
}

GLenum primitive(uint32_t type) {
  switch (type) {
    case PT_POINTLIST:
      return GL_POINTS;
    case PT_LINELIST:
      return GL_LINES;
    case PT_LINESTRIP:
      return GL_LINE_STRIP;
    case PT_TRIANGLELIST:
      return GL_TRIANGLES;
    case PT_TRIANGLESTRIP:
      return GL_TRIANGLE_STRIP;
    case PT_TRIANGLEFAN:
      return GL_TRIANGLE_FAN;
    default:
      return kUnknown;
  }
}

GLint wrapMode(uint32_t a) {
  switch (a) {
    case TADDRESS_MIRROR:
      return GL_MIRRORED_REPEAT;
    case TADDRESS_CLAMP:
      return GL_CLAMP_TO_EDGE;
    case TADDRESS_BORDER:
      return GL_CLAMP_TO_BORDER;
    default:
      return GL_REPEAT;
  }
}

struct TexFormat {
  GLint internal;
  GLenum format, type;
  bool opaque;
};

// Uploads of system-memory textures (video surfaces bring their own texture).
bool texFormat(PixelFormat f, TexFormat* out) {
  switch (f) {
    case PixelFormat::R5G6B5:
      *out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true};
      return true;
    case PixelFormat::X1R5G5B5:
      *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true};
      return true;
    case PixelFormat::A1R5G5B5:
      *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false};
      return true;
    case PixelFormat::A4R4G4B4:
      *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false};
      return true;
    case PixelFormat::R8G8B8:
      *out = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, true};
      return true;
    case PixelFormat::X8R8G8B8:
      *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, true};
      return true;
    case PixelFormat::A8R8G8B8:
      *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false};
      return true;
    default:
      return false;
  }
}

Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] =
          a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

void colorOf(uint32_t argb, float out[4]) {
  out[0] = float((argb >> 16) & 255) / 255.0f;
  out[1] = float((argb >> 8) & 255) / 255.0f;
  out[2] = float(argb & 255) / 255.0f;
  out[3] = float(argb >> 24) / 255.0f;
}

bool contextValid(uint32_t generationOfNames) { return generationOfNames == generation() && active(); }

// The device whose state GL holds; another one drawing in between makes a cache stale.
unsigned lastDevice = 0;

}  // namespace

struct Device::Impl {
  detail::StateRecord s{};
  uint32_t dirty = detail::kDirtyAll;
  DeviceStats* stats = nullptr;

  // A program of one pipeline shape, and the uniforms as last sent to it.
  struct Program {
    shader::Variant variant;
    GLuint id = 0;
    shader::Locations loc;
    // NaN equals nothing, so the first draw sends every uniform.
    float transform[16] = {kNever}, viewport[4] = {kNever}, material[16] = {kNever}, ambient[4] = {kNever},
          factor[4] = {kNever}, keyMax[3] = {kNever};
    int key[3] = {-1, -1, -1}, alphaRef = -1;
  };

  // GL objects, valid for `generation` only.
  uint32_t generation = 0;
  std::vector<Program> programs;  // a handful: one per pipeline shape drawn so far
  GLuint sampler = 0, keySampler = 0, indexBuffer = 0, scratch = 0;
  unsigned indexStream = 0;  // tells this device's index buffer from an earlier one of the same name
  size_t indexCapacity = 0, indexOffset = 0;
  bool scratchStale = true;
  bool textureStale = true;  // stage 0 was set since the texture was last resolved
  GLuint resolved = 0;
  int resolvedBits = 0;
  int resolvedKey[3] = {0, 0, 0};
  float resolvedKeyMax[3] = {1, 1, 1};
  int scratchWidth = 0, scratchHeight = 0;
  PixelFormat scratchFormat = PixelFormat::Unknown;

  // Context state as last sent, valid while gpu::stateEpoch() == epoch.
  uint32_t epoch = 0;
  bool contextKnown = false;
  GLuint fbo = kUnknown, vao = kUnknown, texture = kUnknown;
  bool samplerBound = false;
  // Unit 1: the stage's texture once more, through a point sampler, for the colour key.
  GLuint keyTexture = kUnknown;
  bool keySamplerBound = false;
  int blendOn = -1, cull = -1, dither = -1;
  GLenum src = kUnknown, dst = kUnknown, polygon = kUnknown;
  int vp[4] = {-1, -1, -1, -1};
  int sc[4] = {-1, -1, -1, -1};  // the scissor box as last sent

  // The clip list (empty: none), in render-target pixels, top-down.
  std::vector<ClipRect> clips;

  // The program bound, valid while the context is known, and the last one chosen.
  int bound = -1, chosen = 0;
  // What the record asks of the shader, worked out when its groups are dirty.
  shader::Variant want;
  float wantTransform[16] = {}, wantViewport[4] = {}, wantAmbient[4] = {}, wantFactor[4] = {};
  int wantAlphaRef = 0;
  uint32_t unsent = detail::kDirtyAll;  // uniform groups the chosen program may lack

  // Sampler parameters as last sent (they live in the sampler object).
  GLint minFilter = -1, magFilter = -1, wrapS = -1, wrapT = -1, keyWrap = -1;
  uint32_t border = 0;
  bool borderSent = false;

  void call() { ++stats->glStateCalls; }

  bool ensureObjects(std::string* error);
  void forgetContext();
  void applyContextBasics();
  Result prepare(surface::Surface& target, VertexBuffer& vb);
  int programFor(const shader::Variant& v, std::string* error);
  void sendUniforms(Program& p, int textureBits, const int k[3], const float km[3]);
  void bindKeyTexture(GLuint tex, bool clamp);
  void scissor(const int r[4]);
  void scissorToViewport(surface::Surface& target);
  template <class Draw>
  void drawClipped(surface::Surface& target, Draw draw);
  GLuint resolveTexture(int* formatBits, int keyOut[3], float keyMaxOut[3]);
  bool syncVertexBuffer(VertexBuffer& vb);
  void applyGroups(surface::Surface& target);
};

bool Device::Impl::ensureObjects(std::string* error) {
  if (!active()) return false;
  if (generation == gpu::generation() && !programs.empty()) return true;
  // A new context: the names of the old one are gone with it.
  DeviceStats* keep = stats;
  detail::StateRecord record = s;
  *this = Impl{};
  s = record;
  stats = keep;
  generation = gpu::generation();
  // The plain pipeline is built at once, so a context that cannot run it fails here.
  if (programFor(shader::Variant{}, error) < 0) return false;
  glGenSamplers(1, &sampler);
  glGenSamplers(1, &keySampler);
  glSamplerParameteri(keySampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(keySampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glGenBuffers(1, &indexBuffer);
  static unsigned streams = 0;
  indexStream = ++streams;
  return true;
}

// The index of the program of `v`, built on first use; -1 when it cannot be built.
int Device::Impl::programFor(const shader::Variant& v, std::string* error) {
  for (size_t i = 0; i < programs.size(); ++i)
    if (programs[i].variant == v) return int(i);
  Program p;
  p.variant = v;
  p.id = shader::build(v, &p.loc, error);
  if (!p.id) return -1;
  glUseProgram(p.id);
  glUniform1i(p.loc.sampler, 0);
  if (p.loc.keySampler >= 0) glUniform1i(p.loc.keySampler, 1);
  programs.push_back(p);
  bound = int(programs.size()) - 1;
  lastDevice = 0;  // the program binding changed under whichever device drew last
  return bound;
}

void Device::Impl::forgetContext() {
  contextKnown = false;
  bound = -1;
  fbo = vao = texture = kUnknown;
  samplerBound = false;
  keyTexture = kUnknown;
  keySamplerBound = false;
  blendOn = cull = dither = -1;
  src = dst = polygon = kUnknown;
  std::fill(std::begin(vp), std::end(vp), -1);
  std::fill(std::begin(sc), std::end(sc), -1);
}

// The state nothing in the record changes, sent once per context use.
void Device::Impl::applyContextBasics() {
  glActiveTexture(GL_TEXTURE0);
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);  // flat shading takes the first vertex
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  glEnable(GL_SCISSOR_TEST);
  glEnable(GL_MULTISAMPLE);
  glBlendEquation(GL_FUNC_ADD);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glCullFace(GL_BACK);
  glPointSize(1.0f);
  glLineWidth(1.0f);
  stats->glStateCalls += 12;
  ++stats->fullReapplies;
  contextKnown = true;
}

// The texture stage 0 samples, with the format bits it implies (and its key); 0 for none.
GLuint Device::Impl::resolveTexture(int* formatBits, int keyOut[3], float keyMaxOut[3]) {
  surface::Surface* t = s.texture[0];
  *formatBits = 0;
  if (!t || t->isLocked() || t->isLost() || t->isBackBuffer()) return 0;
  GLuint name = 0;
  if (t->memory() == surface::Memory::VideoMemory) {
    name = t->texture();
  } else {
    TexFormat f;
    if (!texFormat(t->format(), &f)) return 0;
    if (!scratch) glGenTextures(1, &scratch);
    if (scratchStale) {
      PixelBuffer pb;
      if (t->lock(nullptr, surface::LockReadOnly, &pb) != surface::Result::Ok) return 0;
      glBindTexture(GL_TEXTURE_2D, scratch);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, f.opaque ? GL_ONE : GL_ALPHA);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, pb.pitch / bytesPerPixel(pb.format));
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
      if (scratchWidth != pb.width || scratchHeight != pb.height || scratchFormat != pb.format) {
        glTexImage2D(GL_TEXTURE_2D, 0, f.internal, pb.width, pb.height, 0, f.format, f.type, pb.bits);
        scratchWidth = pb.width;
        scratchHeight = pb.height;
        scratchFormat = pb.format;
      } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pb.width, pb.height, f.format, f.type, pb.bits);
      }
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      t->unlock();
      texture = kUnknown;  // bound on whatever unit was active
      ++stats->bufferUploads;
      scratchStale = false;
    }
    name = scratch;
  }
  if (!name) return 0;
  *formatBits = shader::kHasTexture;
  if (s.rs[RENDERSTATE_COLORKEYENABLE] && t->colorKey() && !t->isCompressed()) {
    *formatBits |= shader::kKeyed;
    if (s.tss[0][TSS_ADDRESSU] == TADDRESS_CLAMP || s.tss[0][TSS_ADDRESSU] == TADDRESS_BORDER)
      *formatBits |= shader::kKeyClamp;
    splitChannels(t->format(), *t->colorKey(), keyOut, keyMaxOut);
  }
  return name;
}

// GL buffer and vertex array of `vb`, created and refreshed as needed.
bool Device::Impl::syncVertexBuffer(VertexBuffer& vb) {
  if (vb.glGeneration_ != generation || !vb.vao_) {
    vb.glGeneration_ = gpu::generation();
    vb.buffer_ = vb.vao_ = vb.elementBuffer_ = 0;
    glGenBuffers(1, &vb.buffer_);
    glGenVertexArrays(1, &vb.vao_);
    glBindVertexArray(vb.vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vb.buffer_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vb.stride_) * vb.count_, vb.data_.get(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);  // recorded in the vertex array
    vb.elementBuffer_ = indexStream;
    const GLsizei stride = GLsizei(vb.stride_);
    uintptr_t offset = 0;
    const uint32_t fvf = vb.fvf_;
    const bool rhw = (fvf & FVF_POSITION_MASK) == FVF_XYZRHW;
    glEnableVertexAttribArray(shader::kPosition);
    glVertexAttribPointer(shader::kPosition, rhw ? 4 : 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offset));
    offset += rhw ? 16 : 12;
    if (fvf & FVF_NORMAL) offset += 12;
    if (fvf & FVF_RESERVED1) offset += 4;
    if (fvf & FVF_DIFFUSE) {
      glEnableVertexAttribArray(shader::kDiffuse);
      glVertexAttribPointer(shader::kDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                            reinterpret_cast<void*>(offset));
      offset += 4;
    }
    if (fvf & FVF_SPECULAR) {
      glEnableVertexAttribArray(shader::kSpecular);
      glVertexAttribPointer(shader::kSpecular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                            reinterpret_cast<void*>(offset));
      offset += 4;
    }
    if ((fvf & FVF_TEXCOUNT_MASK) != 0) {
      static constexpr GLint kFloats[4] = {2, 3, 4, 1};
      glEnableVertexAttribArray(shader::kTexCoord);
      glVertexAttribPointer(shader::kTexCoord, kFloats[(fvf >> 16) & 3], GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<void*>(offset));
    }
    vao = vb.vao_;
    vb.dirty_ = false;
    ++stats->bufferUploads;
    return true;
  }
  if (vb.dirty_) {
    glBindBuffer(GL_ARRAY_BUFFER, vb.buffer_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vb.stride_) * vb.count_, vb.data_.get(), GL_STATIC_DRAW);
    vb.dirty_ = false;
    ++stats->bufferUploads;
    call();
  }
  return true;
}

void Device::Impl::applyGroups(surface::Surface& target) {
  using namespace detail;
  const uint32_t d = dirty;
  dirty = 0;
  unsent |= d;
  if (d & kDirtyTransform) {
    const Matrix wvp = multiply(multiply(s.world, s.view), s.projection);
    std::memcpy(wantTransform, &wvp.m[0][0], sizeof wantTransform);
  }
  if (d & kDirtyViewport) {
    const Viewport& v = s.viewport;
    const int r[4] = {int(v.x), int(target.height()) - int(v.y) - int(v.height), int(v.width), int(v.height)};
    if (!std::equal(r, r + 4, vp)) {
      glViewport(r[0], r[1], r[2], r[3]);
      std::copy(r, r + 4, vp);
      call();
    }
    const float u[4] = {float(v.x), float(v.y), 1.0f / float(v.width), 1.0f / float(v.height)};
    std::copy(u, u + 4, wantViewport);
  }
  if (d & kDirtyAmbient) colorOf(s.rs[RENDERSTATE_AMBIENT], wantAmbient);
  if (d & kDirtyFactor) colorOf(s.rs[RENDERSTATE_TEXTUREFACTOR], wantFactor);
  if (d & kDirtySources) {
    int* v = want.sources;
    std::fill(v, v + 4, 0);
    if (s.rs[RENDERSTATE_COLORVERTEX]) {
      v[0] = int(s.rs[RENDERSTATE_DIFFUSEMATERIALSOURCE]);
      v[1] = int(s.rs[RENDERSTATE_AMBIENTMATERIALSOURCE]);
      v[2] = int(s.rs[RENDERSTATE_SPECULARMATERIALSOURCE]);
      v[3] = int(s.rs[RENDERSTATE_EMISSIVEMATERIALSOURCE]);
    }
  }
  if (d & kDirtyRaster) {
    int r = 0;
    if (s.rs[RENDERSTATE_LIGHTING]) r |= shader::kLighting;
    if (s.rs[RENDERSTATE_SPECULARENABLE]) r |= shader::kSpecularAdd;
    if (s.rs[RENDERSTATE_SHADEMODE] == SHADE_FLAT) r |= shader::kFlat;
    if (s.rs[RENDERSTATE_ALPHATESTENABLE])
      r |= shader::kAlphaTest | int(s.rs[RENDERSTATE_ALPHAFUNC] & 15) << 8;
    want.raster = r;
    wantAlphaRef = int(s.rs[RENDERSTATE_ALPHAREF] & 255);
  }
  if (d & kDirtyStage) {
    const uint32_t* t = s.tss[0];
    want.colorStage[0] = int(t[TSS_COLOROP]);
    want.colorStage[1] = int(t[TSS_COLORARG1]);
    want.colorStage[2] = int(t[TSS_COLORARG2]);
    want.alphaStage[0] = int(t[TSS_ALPHAOP]);
    want.alphaStage[1] = int(t[TSS_ALPHAARG1]);
    want.alphaStage[2] = int(t[TSS_ALPHAARG2]);
  }
  if (d & kDirtySampler) {
    const uint32_t* t = s.tss[0];
    const GLint mag = t[TSS_MAGFILTER] == TFG_POINT ? GL_NEAREST : GL_LINEAR;
    const GLint min = t[TSS_MINFILTER] == TFN_POINT ? GL_NEAREST : GL_LINEAR;
    const GLint ws = wrapMode(t[TSS_ADDRESSU]), wt = wrapMode(t[TSS_ADDRESSV]);
    if (mag != magFilter) glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magFilter = mag), call();
    if (min != minFilter) glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter = min), call();
    if (ws != wrapS) glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrapS = ws), call();
    if (wt != wrapT) glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrapT = wt), call();
    if (!borderSent || border != t[TSS_BORDERCOLOR]) {
      float b[4];
      colorOf(t[TSS_BORDERCOLOR], b);
      glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, b);
      border = t[TSS_BORDERCOLOR];
      borderSent = true;
      call();
    }
  }
  if (d & kDirtyBlend) {
    const int on = s.rs[RENDERSTATE_ALPHABLENDENABLE] ? 1 : 0;
    if (on != blendOn) {
      on ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
      blendOn = on;
      call();
    }
    if (on) {
      GLenum sf = blendFactor(s.rs[RENDERSTATE_SRCBLEND]), df = blendFactor(s.rs[RENDERSTATE_DESTBLEND]);
      if (s.rs[RENDERSTATE_SRCBLEND] == BLEND_BOTHSRCALPHA) sf = GL_SRC_ALPHA, df = GL_ONE_MINUS_SRC_ALPHA;
      if (s.rs[RENDERSTATE_SRCBLEND] == BLEND_BOTHINVSRCALPHA) sf = GL_ONE_MINUS_SRC_ALPHA, df = GL_SRC_ALPHA;
      if (sf != src || df != dst) {
        glBlendFunc(sf, df);
        src = sf;
        dst = df;
        call();
      }
    }
  }
  if (d & kDirtyFill) {
    const uint32_t f = s.rs[RENDERSTATE_FILLMODE];
    const GLenum mode = f == FILL_POINT ? GL_POINT : f == FILL_WIREFRAME ? GL_LINE : GL_FILL;
    if (mode != polygon) {
      glPolygonMode(GL_FRONT_AND_BACK, mode);
      polygon = mode;
      call();
    }
  }
  if (d & kDirtyCull) {
    // Seen on the screen, which is GL's window orientation: CULL_CCW drops counter-clockwise
    // triangles, so clockwise ones are the front.
    const uint32_t m = s.rs[RENDERSTATE_CULLMODE];
    const int c = m == CULL_CW ? 1 : m == CULL_CCW ? 2 : 0;
    if (c != cull) {
      if (c == 0) {
        glDisable(GL_CULL_FACE);
        call();
      } else {
        if (cull <= 0) glEnable(GL_CULL_FACE), call();
        glFrontFace(c == 1 ? GL_CCW : GL_CW);
        call();
      }
      cull = c;
    }
  }
  if (d & kDirtyDither) {
    const int on = s.rs[RENDERSTATE_DITHERENABLE] ? 1 : 0;
    if (on != dither) {
      on ? glEnable(GL_DITHER) : glDisable(GL_DITHER);
      dither = on;
      call();
    }
  }
}

Result Device::Impl::prepare(surface::Surface& target, VertexBuffer& vb) {
  using namespace detail;
  // 2D copies kept back in the back buffer come first (their GL work moves the epoch).
  surface::flushQueuedCopies();
  // Asking EGL whether the context is current costs a system call, so that is asked
  // only when something else used GL (or made a context) since the last draw.
  const bool stale = !contextKnown || epoch != stateEpoch() || generation != gpu::generation() ||
                     kind() == Kind::NoContext || lastDevice != indexStream;
  if (stale) {
    if (!ensureObjects(nullptr)) return Result::NotInitialized;
    if (target.isLost()) return Result::SurfaceLost;
  }
  if (target.isLocked() || vb.locked_) return Result::SurfaceBusy;

  // Work that may use GL behind the cache comes first: the epoch test below then sees it.
  const int samples = s.rs[RENDERSTATE_ANTIALIAS] && info().maxSamples >= 2
                          ? std::min(kAntialiasSamples, info().maxSamples)
                          : 0;
  if (target.sampleCount() != samples && !(samples == 0 && target.sampleCount() <= 1))
    target.setSampleCount(samples);
  // Surface::texture() uploads pending changes but asks EGL about the context, so it runs
  // when the texture was set again (the scene sets it whenever it becomes current) or GL
  // was used elsewhere.
  if (textureStale || stale || (dirty & kDirtyTexture)) {
    resolved = resolveTexture(&resolvedBits, resolvedKey, resolvedKeyMax);
    textureStale = false;
  }
  const GLuint tex = resolved;
  const int textureBits = resolvedBits;
  const int* k = resolvedKey;
  const float* km = resolvedKeyMax;

  if (!contextKnown || epoch != stateEpoch() || lastDevice != indexStream) {
    forgetContext();
    applyContextBasics();
    dirty |= kDirtyViewport | kDirtyBlend | kDirtyFill | kDirtyCull | kDirtyDither;
    lastDevice = indexStream;
  }
  if (vb.glGeneration_ != generation || !vb.vao_ || vb.dirty_) syncVertexBuffer(vb);

  // The back buffer's framebuffer changes only with GL work that moves the epoch.
  if (fbo == kUnknown) {
    fbo = target.framebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    call();
  }
  if (!samplerBound) {
    glBindSampler(0, sampler);
    samplerBound = true;
    call();
  }
  if (vb.vao_ != vao) {
    glBindVertexArray(vb.vao_);
    vao = vb.vao_;
    call();
  }
  if (tex != texture) {
    glBindTexture(GL_TEXTURE_2D, tex);
    texture = tex;
    call();
  }
  if (dirty) applyGroups(target);

  shader::Variant v = want;
  v.format = textureBits;
  if (vb.fvf_ & FVF_DIFFUSE) v.format |= shader::kHasDiffuse;
  if (vb.fvf_ & FVF_SPECULAR) v.format |= shader::kHasSpecular;
  if ((vb.fvf_ & FVF_POSITION_MASK) == FVF_XYZRHW) v.format |= shader::kPretransformed;
  v = shader::normalised(v);
  if (!(programs[size_t(chosen)].variant == v)) {
    const int p = programFor(v, nullptr);
    if (p < 0) return Result::Generic;
    chosen = p;
    unsent = kDirtyAll;
  }
  Program& program = programs[size_t(chosen)];
  if (bound != chosen) {
    glUseProgram(program.id);
    bound = chosen;
    call();
  }
  if (textureBits & shader::kKeyed) bindKeyTexture(tex, textureBits & shader::kKeyClamp);
  sendUniforms(program, textureBits, k, km);
  epoch = stateEpoch();
  return Result::Ok;
}

// The keyed texture on unit 1 with the point sampler wrapping as the key test reads it:
// clamped for the clamp and border modes, repeated otherwise (along both axes, as the
// stage's U mode says).
void Device::Impl::bindKeyTexture(GLuint tex, bool clamp) {
  const GLint wrap = clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  if (wrap != keyWrap) {
    glSamplerParameteri(keySampler, GL_TEXTURE_WRAP_S, wrap);
    glSamplerParameteri(keySampler, GL_TEXTURE_WRAP_T, wrap);
    keyWrap = wrap;
    stats->glStateCalls += 2;
  }
  if (!keySamplerBound) {
    glBindSampler(1, keySampler);
    keySamplerBound = true;
    call();
  }
  if (tex != keyTexture) {
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, tex);
    glActiveTexture(GL_TEXTURE0);
    keyTexture = tex;
    stats->glStateCalls += 3;
  }
}

// The uniforms of `p` that differ from what the record asks.
void Device::Impl::sendUniforms(Program& p, int textureBits, const int k[3], const float km[3]) {
  using namespace detail;
  const uint32_t d = unsent;
  unsent = 0;
  auto send4 = [&](int location, const float* want, float* sent, int count) {
    if (std::equal(want, want + 4 * count, sent)) return;
    if (location >= 0) glUniform4fv(location, count, want), call();
    std::copy(want, want + 4 * count, sent);
  };
  if ((d & kDirtyTransform) && !std::equal(wantTransform, wantTransform + 16, p.transform)) {
    // Row-major rows as GL columns: the shader's M * v is the row vector v x M.
    if (p.loc.transform >= 0) glUniformMatrix4fv(p.loc.transform, 1, GL_FALSE, wantTransform), call();
    std::copy(wantTransform, wantTransform + 16, p.transform);
  }
  if (d & kDirtyViewport) send4(p.loc.viewport, wantViewport, p.viewport, 1);
  // diffuse, ambient, specular, emissive: 16 floats
  if (d & kDirtyMaterial) send4(p.loc.material, &s.material.diffuse.r, p.material, 4);
  if (d & kDirtyAmbient) send4(p.loc.ambient, wantAmbient, p.ambient, 1);
  if (d & kDirtyFactor) send4(p.loc.factor, wantFactor, p.factor, 1);
  if ((d & kDirtyRaster) && wantAlphaRef != p.alphaRef) {
    if (p.loc.alphaRef >= 0) glUniform1i(p.loc.alphaRef, wantAlphaRef), call();
    p.alphaRef = wantAlphaRef;
  }
  // The key follows the texture, which is resolved at every draw that may have changed it.
  if (textureBits & shader::kKeyed) {
    if (!std::equal(k, k + 3, p.key)) {
      glUniform3iv(p.loc.key, 1, k);
      std::copy(k, k + 3, p.key);
      call();
    }
    if (!std::equal(km, km + 3, p.keyMax)) {
      glUniform3fv(p.loc.keyMax, 1, km);
      std::copy(km, km + 3, p.keyMax);
      call();
    }
  }
}

// The scissor box in GL's window coordinates, sent when it changes.
void Device::Impl::scissor(const int r[4]) {
  if (std::equal(r, r + 4, sc)) return;
  glScissor(r[0], r[1], r[2], r[3]);
  std::copy(r, r + 4, sc);
  call();
}

void Device::Impl::scissorToViewport(surface::Surface& target) {
  const Viewport& v = s.viewport;
  const int r[4] = {int(v.x), int(target.height()) - int(v.y) - int(v.height), int(v.width), int(v.height)};
  scissor(r);
}

// `draw` once with the viewport as the scissor, or once per clip rectangle that meets it.
template <class Draw>
void Device::Impl::drawClipped(surface::Surface& target, Draw draw) {
  if (clips.empty()) {
    scissorToViewport(target);
    draw();
    ++stats->draws;
    return;
  }
  const Viewport& v = s.viewport;
  const int vl = int(v.x), vt = int(v.y), vr = vl + int(v.width), vb = vt + int(v.height);
  for (const ClipRect& c : clips) {
    const int l = std::max(vl, c.x), t = std::max(vt, c.y);
    const int r = int(std::min<int64_t>(vr, int64_t(c.x) + c.width)),
              b = int(std::min<int64_t>(vb, int64_t(c.y) + c.height));
    if (l >= r || t >= b) continue;
    const int box[4] = {l, int(target.height()) - b, r - l, b - t};
    scissor(box);
    draw();
    ++stats->draws;
  }
}

// --- Device ---

std::unique_ptr<Device> Device::create(surface::Surface& backBuffer, std::string* error) {
  if (!active()) {
    if (error) *error = "no GL context";
    return nullptr;
  }
  if (!backBuffer.isBackBuffer() || backBuffer.isLost()) {
    if (error) *error = "the render target is not a usable back buffer";
    return nullptr;
  }
  std::unique_ptr<Device> d(new Device());
  d->desc_ = describeDevice();
  d->target_ = &backBuffer;
  d->impl_ = std::make_unique<Impl>();
  d->impl_->stats = &d->stats_;
  detail::setDefaults(d->impl_->s, uint32_t(backBuffer.width()), uint32_t(backBuffer.height()));
  if (!d->impl_->ensureObjects(error)) return nullptr;
  d->resetStats();
  return d;
}

Device::~Device() {
  if (impl_ && contextValid(impl_->generation)) {
    for (const Impl::Program& p : impl_->programs) glDeleteProgram(p.id);
    if (impl_->sampler) glDeleteSamplers(1, &impl_->sampler);
    if (impl_->keySampler) glDeleteSamplers(1, &impl_->keySampler);
    if (impl_->indexBuffer) glDeleteBuffers(1, &impl_->indexBuffer);
    if (impl_->scratch) glDeleteTextures(1, &impl_->scratch);
    touchState();
  }
}

VertexBuffer::~VertexBuffer() {
  if (contextValid(glGeneration_)) {
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (buffer_) glDeleteBuffers(1, &buffer_);
    touchState();  // a device may have had this vertex array bound
  }
}

Result Device::BeginScene() {
  if (inScene_) return Result::SceneInScene;
  if (!impl_->ensureObjects(nullptr)) return Result::NotInitialized;
  if (target_->isLost()) return Result::SurfaceLost;
  inScene_ = true;
  return Result::Ok;
}

Result Device::EndScene() {
  if (!inScene_) return Result::SceneNotInScene;
  inScene_ = false;
  if (!contextValid(impl_->generation)) return Result::NotInitialized;
  // Other modules sample with texelFetch or their own filters; leave unit 0 plain.
  if (impl_->samplerBound) {
    glBindSampler(0, 0);
    impl_->samplerBound = false;
    impl_->call();
  }
  if (impl_->keySamplerBound) {
    glBindSampler(1, 0);
    impl_->keySamplerBound = false;
    impl_->call();
  }
  glFlush();
  return Result::Ok;
}

Result Device::Clear(uint32_t color) {
  surface::flushQueuedCopies();
  if (!impl_->ensureObjects(nullptr)) return Result::NotInitialized;
  if (target_->isLost()) return Result::SurfaceLost;
  if (target_->isLocked()) return Result::SurfaceBusy;
  Impl& m = *impl_;
  if (!m.contextKnown || m.epoch != stateEpoch() || lastDevice != m.indexStream) {
    m.forgetContext();
    m.applyContextBasics();
    m.dirty |= detail::kDirtyViewport | detail::kDirtyBlend | detail::kDirtyFill | detail::kDirtyCull |
               detail::kDirtyDither;
    lastDevice = m.indexStream;
  }
  const GLuint f = target_->framebuffer();
  if (f != m.fbo) {
    glBindFramebuffer(GL_FRAMEBUFFER, f);
    m.fbo = f;
    m.call();
  }
  // Only the viewport (the scissor) matters here; the other groups wait for the next
  // draw, which must still see them dirty (the texture's key bits among them).
  const uint32_t later = m.dirty & ~detail::kDirtyViewport;
  m.dirty = detail::kDirtyViewport;
  m.applyGroups(*target_);
  m.dirty = later;
  m.scissorToViewport(*target_);
  float c[4];
  colorOf(color, c);
  glClearColor(c[0], c[1], c[2], 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  m.epoch = stateEpoch();
  return Result::Ok;
}

Result Device::SetRenderState(RenderStateType state, uint32_t value) {
  if (state >= kRenderStateCount) return Result::InvalidParams;
  uint32_t& slot = impl_->s.rs[state];
  if (slot != value) {
    slot = value;
    impl_->dirty |= detail::dirtyOfRenderState(state);
  }
  return Result::Ok;
}

Result Device::GetRenderState(RenderStateType state, uint32_t* value) const {
  if (state >= kRenderStateCount || !value) return Result::InvalidParams;
  *value = impl_->s.rs[state];
  return Result::Ok;
}

Result Device::SetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t value) {
  if (stage >= kTextureStageCount || type >= kTextureStageStateCount) return Result::InvalidParams;
  uint32_t* t = impl_->s.tss[stage];
  uint32_t changed = 0;
  auto set = [&](uint32_t which, uint32_t v) {
    if (t[which] != v) {
      t[which] = v;
      changed |= detail::dirtyOfStageState(which);
    }
  };
  set(type, value);
  if (type == TSS_ADDRESS) {
    set(TSS_ADDRESSU, value);
    set(TSS_ADDRESSV, value);
  }
  if (stage == 0) impl_->dirty |= changed;
  return Result::Ok;
}

Result Device::GetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t* value) const {
  if (stage >= kTextureStageCount || type >= kTextureStageStateCount || !value) return Result::InvalidParams;
  *value = impl_->s.tss[stage][type];
  return Result::Ok;
}

Result Device::SetTransform(TransformStateType which, const Matrix& m) {
  Matrix* slot = which == TRANSFORMSTATE_WORLD        ? &impl_->s.world
                 : which == TRANSFORMSTATE_VIEW       ? &impl_->s.view
                 : which == TRANSFORMSTATE_PROJECTION ? &impl_->s.projection
                                                      : nullptr;
  if (!slot) return Result::InvalidParams;
  if (std::memcmp(slot, &m, sizeof m) != 0) {
    *slot = m;
    impl_->dirty |= detail::kDirtyTransform;
  }
  return Result::Ok;
}

Result Device::GetTransform(TransformStateType which, Matrix* m) const {
  if (!m) return Result::InvalidParams;
  switch (which) {
    case TRANSFORMSTATE_WORLD:
      *m = impl_->s.world;
      return Result::Ok;
    case TRANSFORMSTATE_VIEW:
      *m = impl_->s.view;
      return Result::Ok;
    case TRANSFORMSTATE_PROJECTION:
      *m = impl_->s.projection;
      return Result::Ok;
  }
  return Result::InvalidParams;
}

Result Device::SetViewport(const Viewport& vp) {
  if (vp.width == 0 || vp.height == 0 || uint64_t(vp.x) + vp.width > uint64_t(target_->width()) ||
      uint64_t(vp.y) + vp.height > uint64_t(target_->height()))
    return Result::InvalidParams;
  Viewport& v = impl_->s.viewport;
  if (std::memcmp(&v, &vp, sizeof vp) != 0) {
    v = vp;
    impl_->dirty |= detail::kDirtyViewport;
  }
  return Result::Ok;
}

Result Device::GetViewport(Viewport* vp) const {
  if (!vp) return Result::InvalidParams;
  *vp = impl_->s.viewport;
  return Result::Ok;
}

Result Device::SetMaterial(const Material& m) {
  if (std::memcmp(&impl_->s.material, &m, sizeof m) != 0) {
    impl_->s.material = m;
    impl_->dirty |= detail::kDirtyMaterial;
  }
  return Result::Ok;
}

Result Device::GetMaterial(Material* m) const {
  if (!m) return Result::InvalidParams;
  *m = impl_->s.material;
  return Result::Ok;
}

Result Device::SetTexture(uint32_t stage, surface::Surface* texture) {
  if (stage >= kTextureStageCount) return Result::InvalidParams;
  impl_->s.texture[stage] = texture;
  // A system-memory image may have changed behind the device: take it again.
  if (stage == 0) impl_->scratchStale = impl_->textureStale = true;
  return Result::Ok;
}

Result Device::SetClipList(const ClipRect* rects, uint32_t count) {
  if (count && !rects) return Result::InvalidParams;
  for (uint32_t i = 0; i < count; ++i)
    if (rects[i].width < 0 || rects[i].height < 0) return Result::InvalidParams;
  impl_->clips.assign(rects, rects + count);
  return Result::Ok;
}

surface::Surface* Device::GetTexture(uint32_t stage) const {
  return stage < kTextureStageCount ? impl_->s.texture[stage] : nullptr;
}

Result Device::CreateVertexBuffer(uint32_t fvf, uint32_t numVertices, uint32_t caps,
                                  std::unique_ptr<VertexBuffer>* out) {
  if (!out) return Result::InvalidParams;
  out->reset();
  const uint32_t stride = vertexStride(fvf);
  if (!stride || numVertices == 0 || numVertices > (1u << 24)) return Result::InvalidParams;
  std::unique_ptr<VertexBuffer> vb(new VertexBuffer());
  vb->fvf_ = fvf;
  vb->count_ = numVertices;
  vb->stride_ = stride;
  vb->caps_ = caps;
  vb->data_.reset(new (std::nothrow) uint8_t[size_t(stride) * numVertices]());
  if (!vb->data_) return Result::OutOfMemory;
  *out = std::move(vb);
  return Result::Ok;
}

Result Device::DrawPrimitiveVB(PrimitiveType type, VertexBuffer& vb, uint32_t startVertex,
                               uint32_t numVertices, uint32_t) {
  if (!inScene_) return Result::SceneNotInScene;
  const GLenum mode = primitive(type);
  if (mode == kUnknown || uint64_t(startVertex) + numVertices > vb.count_) return Result::InvalidParams;
  if (numVertices == 0) return Result::Ok;
  const Result r = impl_->prepare(*target_, vb);
  if (r != Result::Ok) return r;
  impl_->drawClipped(*target_, [&] { glDrawArrays(mode, GLint(startVertex), GLsizei(numVertices)); });
  return Result::Ok;
}

Result Device::DrawIndexedPrimitiveVB(PrimitiveType type, VertexBuffer& vb, uint32_t startVertex,
                                      uint32_t numVertices, const uint16_t* indices, uint32_t indexCount,
                                      uint32_t) {
  if (!inScene_) return Result::SceneNotInScene;
  const GLenum mode = primitive(type);
  if (mode == kUnknown || !indices || uint64_t(startVertex) + numVertices > vb.count_)
    return Result::InvalidParams;
  if (indexCount == 0) return Result::Ok;
  uint16_t largest = 0;
  for (uint32_t i = 0; i < indexCount; ++i) largest = std::max(largest, indices[i]);
  if (largest >= numVertices) return Result::InvalidParams;
  Impl& m = *impl_;
  const Result r = m.prepare(*target_, vb);
  if (r != Result::Ok) return r;

  // The indices stream through one growing buffer: unsynchronised writes behind the
  // draws already queued, a fresh store when it wraps.
  if (vb.elementBuffer_ != m.indexStream) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.indexBuffer);  // recorded in the vertex array
    vb.elementBuffer_ = m.indexStream;
    m.call();
  }
  const size_t bytes = size_t(indexCount) * 2;
  if (m.indexOffset + bytes > m.indexCapacity) {
    // Grow only for a larger draw; otherwise a fresh store of the same size.
    if (bytes > m.indexCapacity) m.indexCapacity = std::max({m.indexCapacity * 2, kInitialIndexBytes, bytes});
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.indexCapacity), nullptr, GL_STREAM_DRAW);
    m.indexOffset = 0;
  }
  void* dst = glMapBufferRange(GL_ELEMENT_ARRAY_BUFFER, GLintptr(m.indexOffset), GLsizeiptr(bytes),
                               GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
  if (!dst) return Result::Generic;
  std::memcpy(dst, indices, bytes);
  glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
  ++stats_.bufferUploads;
  m.drawClipped(*target_, [&] {
    glDrawElementsBaseVertex(mode, GLsizei(indexCount), GL_UNSIGNED_SHORT,
                             reinterpret_cast<void*>(m.indexOffset), GLint(startVertex));
  });
  m.indexOffset = (m.indexOffset + bytes + 3) & ~size_t(3);
  return Result::Ok;
}

}  // namespace platform::gpu
