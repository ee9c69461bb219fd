// One whole saver frame against raw GL on the headless context (Mesa llvmpipe here):
//  saver_frame: saverFrame at the default settings (snow, 125 flakes per object, the desktop
//               picture as background), offscreen on the virtual clock as an offscreen run
//               has it, throttles and limiter off; against the same frame drawn the plainest
//               way: the background as one textured full-screen quad, then every draw the
//               scene made in a recorded frame (same vertex arrays, indices, textures,
//               world x view x projection, blend, filter, alpha test and colour key, the
//               lit colour worked out once per draw) with two hand-written shaders (keyed
//               and not), a fence and a flush. Both sides finish the GPU work inside the
//               timed loop (glFinish); one iteration is four frames. How many pixels of
//               the two frames differ is printed: they should be the same picture.
//  decoration: processor time of all threads (the renderer's workers too) per saver frame,
//               GPU work finished, with the frame decoration on over the same frames with it
//               off (FRAME=1 / FRAME=0). The two alternate frame by frame, so that a change of
//               the machine's load falls on both; medians of 12 frames each.
//  frame_driver_cpu: the frame driver's own processor work per frame (pacing, fade,
//               animation advance, drawn-object band, bookkeeping) with no display, so
//               every drawing call returns at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/frame_driver.h"
#include "app/frame_state.h"
#include "app/initialise.h"
#include "background/background_build.h"
#include "background/desktop_capture.h"
#include "bench_summary.h"
#include "config/app_state.h"
#include "config/settings.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "platform/gpu/context.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gl.h"
#include "platform/os/os.h"
#include "platform/win/win.h"
#include "program_start.h"
#include "scene/scene.h"
#include "scene/scene_device.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// A frame takes about half a second on llvmpipe: several per iteration steady the figure.
constexpr int kFramesPerIteration = 4;

namespace gpu = platform::gpu;

// ---- Recording the scene's draws -----------------------------------------------------------

// The device's states at a draw, as the plain side needs them.
struct DrawState {
  bool supported = true;  // the plain side draws only what the default scene uses
  bool blend = false;
  GLenum src = GL_ONE, dst = GL_ZERO;
  bool alphaTest = false;
  float alphaRef = 0;  // passes at alpha >= this
  GLint minFilter = GL_NEAREST, magFilter = GL_NEAREST, wrap = GL_REPEAT;
  bool cull = false;
  GLenum frontFace = GL_CCW;
  float colour[4] = {1, 1, 1, 1};
  bool keyed = false;
  float key[3] = {0, 0, 0}, keyMax[3] = {1, 1, 1};
  platform::surface::Surface* texture = nullptr;
  gpu::Matrix world{}, view{}, projection{};
};

struct RecordedDraw {
  gpu::VertexBuffer* vb = nullptr;
  uint32_t start = 0, count = 0;
  std::vector<uint16_t> indices;
  DrawState state;
  std::vector<gpu::ClipRect> clips;  // the clip list the draw was limited to (empty: none)
};

GLenum glBlend(uint32_t f, bool* ok) {
  switch (f) {
    case gpu::BLEND_ZERO:
      return GL_ZERO;
    case gpu::BLEND_ONE:
      return GL_ONE;
    case gpu::BLEND_SRCCOLOR:
      return GL_SRC_COLOR;
    case gpu::BLEND_INVSRCCOLOR:
      return GL_ONE_MINUS_SRC_COLOR;
    case gpu::BLEND_SRCALPHA:
      return GL_SRC_ALPHA;
    case gpu::BLEND_INVSRCALPHA:
      return GL_ONE_MINUS_SRC_ALPHA;
    default:
      *ok = false;
      return GL_ONE;
  }
}

// What the device holds now, read back through its getters.
DrawState currentState(const gpu::VertexBuffer& vb) {
  const gpu::Device& d = *zu4D::Cache().device;
  auto rs = [&](gpu::RenderStateType t) {
    uint32_t v = 0;
    d.GetRenderState(t, &v);
    return v;
  };
  auto tss = [&](gpu::TextureStageStateType t) {
    uint32_t v = 0;
    d.GetTextureStageState(0, t, &v);
    return v;
  };
  DrawState st;
  bool& ok = st.supported;
  d.GetTransform(gpu::TRANSFORMSTATE_WORLD, &st.world);
  d.GetTransform(gpu::TRANSFORMSTATE_VIEW, &st.view);
  d.GetTransform(gpu::TRANSFORMSTATE_PROJECTION, &st.projection);
  st.blend = rs(gpu::RENDERSTATE_ALPHABLENDENABLE) != 0;
  st.src = glBlend(rs(gpu::RENDERSTATE_SRCBLEND), &ok);
  st.dst = glBlend(rs(gpu::RENDERSTATE_DESTBLEND), &ok);
  st.alphaTest = rs(gpu::RENDERSTATE_ALPHATESTENABLE) != 0;
  if (st.alphaTest) {
    ok = ok && rs(gpu::RENDERSTATE_ALPHAFUNC) == gpu::CMP_GREATEREQUAL;
    st.alphaRef = (float(rs(gpu::RENDERSTATE_ALPHAREF) & 255) - 0.5f) / 255.0f;
  }
  st.minFilter = tss(gpu::TSS_MINFILTER) == gpu::TFN_POINT ? GL_NEAREST : GL_LINEAR;
  st.magFilter = tss(gpu::TSS_MAGFILTER) == gpu::TFG_POINT ? GL_NEAREST : GL_LINEAR;
  ok = ok && tss(gpu::TSS_ADDRESSU) == tss(gpu::TSS_ADDRESSV);
  st.wrap = tss(gpu::TSS_ADDRESSU) == gpu::TADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  ok = ok && (tss(gpu::TSS_ADDRESSU) == gpu::TADDRESS_CLAMP || tss(gpu::TSS_ADDRESSU) == gpu::TADDRESS_WRAP);
  const uint32_t cull = rs(gpu::RENDERSTATE_CULLMODE);
  st.cull = cull != gpu::CULL_NONE;
  st.frontFace = cull == gpu::CULL_CW ? GL_CCW : GL_CW;
  ok = ok && rs(gpu::RENDERSTATE_FILLMODE) == gpu::FILL_SOLID;
  // Texture times the colour, in both colour and alpha.
  ok = ok && tss(gpu::TSS_COLOROP) == gpu::TOP_MODULATE && tss(gpu::TSS_COLORARG1) == gpu::TA_TEXTURE &&
       (tss(gpu::TSS_COLORARG2) == gpu::TA_DIFFUSE || tss(gpu::TSS_COLORARG2) == gpu::TA_CURRENT) &&
       tss(gpu::TSS_ALPHAOP) == gpu::TOP_MODULATE && tss(gpu::TSS_ALPHAARG1) == gpu::TA_TEXTURE &&
       (tss(gpu::TSS_ALPHAARG2) == gpu::TA_DIFFUSE || tss(gpu::TSS_ALPHAARG2) == gpu::TA_CURRENT);
  ok = ok && !(vb.fvf() & (gpu::FVF_DIFFUSE | gpu::FVF_SPECULAR)) && !rs(gpu::RENDERSTATE_SPECULARENABLE);
  if (rs(gpu::RENDERSTATE_LIGHTING)) {
    // Lighting without lights: emissive plus ambient times the ambient level.
    gpu::Material m{};
    d.GetMaterial(&m);
    const uint32_t a = rs(gpu::RENDERSTATE_AMBIENT);
    const float level[3] = {float((a >> 16) & 255) / 255, float((a >> 8) & 255) / 255, float(a & 255) / 255};
    const float emi[3] = {m.emissive.r, m.emissive.g, m.emissive.b};
    const float amb[3] = {m.ambient.r, m.ambient.g, m.ambient.b};
    for (int i = 0; i < 3; ++i) st.colour[i] = std::clamp(emi[i] + amb[i] * level[i], 0.0f, 1.0f);
    st.colour[3] = std::clamp(m.diffuse.a, 0.0f, 1.0f);
  }
  platform::surface::Surface* t = d.GetTexture(0);
  ok = ok && t;
  st.texture = t;
  if (t && rs(gpu::RENDERSTATE_COLORKEYENABLE) && t->colorKey() && !t->isCompressed()) {
    st.keyed = true;
    const platform::PixelFormatInfo info = platform::pixelFormatInfo(t->format());
    const uint32_t masks[3] = {info.redMask, info.greenMask, info.blueMask};
    for (int i = 0; i < 3; ++i) {
      uint32_t m = masks[i];
      int shift = 0;
      for (; m && !(m & 1); m >>= 1) ++shift;
      st.key[i] = float((*t->colorKey() >> shift) & m);
      st.keyMax[i] = float(m);
    }
  }
  return st;
}

class Recorder final : public scene::SceneDevice {
 public:
  explicit Recorder(scene::SceneDevice& real) : real_(real) {}
  std::vector<RecordedDraw> draws;
  int beginScene() override { return real_.beginScene(); }
  void endScene() override { real_.endScene(); }
  void setRenderState(uint32_t s, uint32_t v) override { real_.setRenderState(s, v); }
  void setStageState(uint32_t t, uint32_t v) override { real_.setStageState(t, v); }
  uint32_t renderState(uint32_t s) override { return real_.renderState(s); }
  uint32_t stageState(uint32_t t) override { return real_.stageState(t); }
  void setTransform(uint32_t which, const zu4D::D3DMATRIX& m) override { real_.setTransform(which, m); }
  zu4D::D3DMATRIX getTransform(uint32_t which) override { return real_.getTransform(which); }
  void setTexture(int t) override { real_.setTexture(t); }
  void setMaterial(const zu4D::D3DMATERIAL7& m) override { real_.setMaterial(m); }
  void drawPrimitiveVB(zu4D::VertexBuffer* vb, uint32_t start, uint32_t count) override {
    draws.push_back({vb, start, count, {}, currentState(*vb), clips_});
    real_.drawPrimitiveVB(vb, start, count);
  }
  void drawIndexedPrimitiveVB(zu4D::VertexBuffer* vb, uint32_t start, uint32_t n, const uint16_t* idx,
                              uint32_t count) override {
    draws.push_back({vb, start, count, std::vector<uint16_t>(idx, idx + count), currentState(*vb), clips_});
    real_.drawIndexedPrimitiveVB(vb, start, n, idx, count);
  }
  void setClipList(const gpu::ClipRect* rects, uint32_t count) override {
    clips_.assign(rects, rects + count);
    real_.setClipList(rects, count);
  }

 private:
  scene::SceneDevice& real_;
  std::vector<gpu::ClipRect> clips_;
};

// ---- The program, set up as an offscreen run does -------------------------------------------

bool programReady = false;
std::vector<RecordedDraw> recorded;
std::vector<uint32_t> recordedFrame;  // the back buffer after the recorded frame

std::vector<uint32_t> readFramebuffer(GLuint fbo);

void defaultsThrottlesOff() {
  settings.FPSLIMITER = 0;
  settings.CPUUSE = 10;
  settings.GPUUSE = 10;
  settings.SHOWFPS = 0;
}

bool setUpProgram() {
  if (programReady) return true;
  if (!startProgramHeadless(kWidth, kHeight)) return false;
  // Past the warm-up and the fade-in: every slot drawn, the scene at full strength.
  for (int i = 0; i < 70; ++i) {
    runIdlePass();
    platform::os::advanceClock(30);
  }
  scene::SceneDevice& real = scene::sceneDevice();
  Recorder rec(real);
  scene::setSceneDevice(&rec);
  saverFrame();
  scene::setSceneDevice(nullptr);
  recorded = std::move(rec.draws);
  recordedFrame = readFramebuffer(zuDraw::BackBuffer()->framebuffer());
  programReady = true;
  benchNote("saver_frame_size", std::to_string(kWidth) + "x" + std::to_string(kHeight) + " on " +
                                    gpu::info().renderer + ", " + std::to_string(recorded.size()) +
                                    " scene draws");
  return true;
}

// ---- The plainest GL ------------------------------------------------------------------------

GLuint compile(GLenum kind, const char* text) {
  GLuint sh = glCreateShader(kind);
  glShaderSource(sh, 1, &text, nullptr);
  glCompileShader(sh);
  return sh;
}

GLuint link(const char* vs, const char* fs) {
  GLuint p = glCreateProgram();
  GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  glDeleteShader(v);
  glDeleteShader(f);
  return p;
}

zu4D::D3DMATRIX product(const zu4D::D3DMATRIX& a, const zu4D::D3DMATRIX& b) {
  zu4D::D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

struct RawFrame {
  // Program 0 draws plain texels, program 1 drops those of the colour key first.
  struct Program {
    GLuint id = 0;
    GLint mvp = -1, colour = -1, ref = -1, key = -1, keyMax = -1;
  };
  GLuint quadProgram = 0, emptyVao = 0, fbo = 0, colour = 0;
  Program programs[2];
  struct Batch {
    GLuint vao = 0, vbo = 0, ebo = 0;
    GLsizei count = 0;
    GLint first = 0;
    bool indexed = false;
    GLuint texture = 0, sampler = 0, keySampler = 0;
    float mvp[16];
    DrawState state;
    std::vector<gpu::ClipRect> clips;
  };
  std::vector<Batch> batches;
  std::vector<GLuint> samplers;
  GLuint background = 0;
  bool supported = true;

  GLuint samplerOf(GLint min, GLint mag, GLint wrap) {
    GLuint sm = 0;
    glGenSamplers(1, &sm);
    glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, min);
    glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, mag);
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, wrap);
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, wrap);
    samplers.push_back(sm);
    return sm;
  }

  void init() {
    quadProgram = link(R"(#version 330 core
void main() {
  vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  gl_Position = vec4(c * 2.0 - 1.0, 0.0, 1.0);
})",
                       R"(#version 330 core
uniform sampler2D uTex;
out vec4 oColor;
// The picture's rows run top down; GL's run bottom up.
void main() { oColor = texelFetch(uTex, ivec2(gl_FragCoord.x, textureSize(uTex, 0).y - 1 - int(gl_FragCoord.y)), 0); })");
    const char* vertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
uniform mat4 uMvp;
out vec2 vUv;
void main() { vUv = aUv; gl_Position = uMvp * vec4(aPos, 1.0); })";
    const char* fragments[2] = {R"(#version 330 core
uniform sampler2D uTex;
uniform vec4 uColour;
uniform float uRef;
in vec2 vUv;
out vec4 oColor;
void main() {
  vec4 c = texture(uTex, vUv) * uColour;
  if (c.a < uRef) discard;
  oColor = c;
})",
                                R"(#version 330 core
uniform sampler2D uTex;
uniform sampler2D uKeyTex;
uniform vec4 uColour;
uniform float uRef;
uniform vec3 uKey;
uniform vec3 uKeyMax;
in vec2 vUv;
out vec4 oColor;
void main() {
  if (round(texture(uKeyTex, vUv).rgb * uKeyMax) == uKey) discard;
  vec4 c = texture(uTex, vUv) * uColour;
  if (c.a < uRef) discard;
  oColor = c;
})"};
    for (int i = 0; i < 2; ++i) {
      Program& pr = programs[i];
      pr.id = link(vertex, fragments[i]);
      pr.mvp = glGetUniformLocation(pr.id, "uMvp");
      pr.colour = glGetUniformLocation(pr.id, "uColour");
      pr.ref = glGetUniformLocation(pr.id, "uRef");
      pr.key = glGetUniformLocation(pr.id, "uKey");
      pr.keyMax = glGetUniformLocation(pr.id, "uKeyMax");
      glUseProgram(pr.id);
      glUniform1i(glGetUniformLocation(pr.id, "uTex"), 0);
      glUniform1i(glGetUniformLocation(pr.id, "uKeyTex"), 1);
    }
    glGenVertexArrays(1, &emptyVao);
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    background = zuDraw::ObjectSurface(backgroundSurface)->texture();
    for (const RecordedDraw& d : recorded) {
      Batch b;
      b.state = d.state;
      supported = supported && d.state.supported;
      void* data = nullptr;
      uint32_t size = 0;
      d.vb->Lock(platform::surface::LockReadOnly, &data, &size);
      const uint32_t fvf = d.vb->fvf(), stride = d.vb->stride();
      uint32_t uvOffset = 12;
      if (fvf & gpu::FVF_NORMAL) uvOffset += 12;
      if (fvf & gpu::FVF_RESERVED1) uvOffset += 4;
      glGenVertexArrays(1, &b.vao);
      glBindVertexArray(b.vao);
      glGenBuffers(1, &b.vbo);
      glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
      glBufferData(GL_ARRAY_BUFFER, size, data, GL_STATIC_DRAW);
      d.vb->Unlock();
      glEnableVertexAttribArray(0);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), nullptr);
      glEnableVertexAttribArray(1);
      glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, GLsizei(stride),
                            reinterpret_cast<void*>(uintptr_t(uvOffset)));
      b.clips = d.clips;
      b.indexed = !d.indices.empty();
      if (b.indexed) {
        glGenBuffers(1, &b.ebo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ebo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(d.indices.size() * 2), d.indices.data(),
                     GL_STATIC_DRAW);
      }
      b.count = GLsizei(d.count);
      b.first = GLint(d.start);
      b.texture = d.state.texture ? d.state.texture->texture() : 0;
      b.sampler = samplerOf(d.state.minFilter, d.state.magFilter, d.state.wrap);
      b.keySampler = samplerOf(GL_NEAREST, GL_NEAREST, d.state.wrap);
      // Pixel centres as the device places them: a little less than half a pixel on.
      zu4D::D3DMATRIX offset = zu4D::Identity();
      offset.m[3][0] = (1.0f - 1.0f / 32.0f) / float(kWidth);
      offset.m[3][1] = -(1.0f - 1.0f / 32.0f) / float(kHeight);
      zu4D::D3DMATRIX w, v, pj;
      std::memcpy(w.m, d.state.world.m, sizeof w.m);
      std::memcpy(v.m, d.state.view.m, sizeof v.m);
      std::memcpy(pj.m, d.state.projection.m, sizeof pj.m);
      const zu4D::D3DMATRIX mvp = product(product(product(w, v), pj), offset);
      std::memcpy(b.mvp, mvp.m, sizeof b.mvp);  // row vectors: GL reads it transposed, as needed
      batches.push_back(b);
    }
    glBindVertexArray(0);
  }

  void frame() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glUseProgram(quadProgram);
    glBindVertexArray(emptyVao);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, background);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    int program = -1;
    for (const Batch& b : batches) {
      const DrawState& st = b.state;
      const int want = st.keyed ? 1 : 0;
      const Program& pr = programs[want];
      if (want != program) glUseProgram(pr.id), program = want;
      st.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
      glBlendFunc(st.src, st.dst);
      st.cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
      glFrontFace(st.frontFace);
      glBindVertexArray(b.vao);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, b.texture);
      glBindSampler(0, b.sampler);
      if (st.keyed) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, b.texture);
        glBindSampler(1, b.keySampler);
        glUniform3fv(pr.key, 1, st.key);
        glUniform3fv(pr.keyMax, 1, st.keyMax);
      }
      glUniformMatrix4fv(pr.mvp, 1, GL_FALSE, b.mvp);
      glUniform4fv(pr.colour, 1, st.colour);
      glUniform1f(pr.ref, st.alphaTest ? st.alphaRef : -1.0f);
      const auto draw = [&] {
        if (b.indexed)
          glDrawElementsBaseVertex(GL_TRIANGLES, b.count, GL_UNSIGNED_SHORT, nullptr, b.first);
        else
          glDrawArrays(GL_TRIANGLES, b.first, b.count);
      };
      if (b.clips.empty()) {
        draw();
        continue;
      }
      // A clip list draws once per rectangle, through the scissor.
      glEnable(GL_SCISSOR_TEST);
      for (const gpu::ClipRect& r : b.clips) {
        glScissor(r.x, kHeight - r.y - r.height, r.width, r.height);
        draw();
      }
      glDisable(GL_SCISSOR_TEST);
    }
    glBindSampler(0, 0);
    glBindSampler(1, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    glDeleteSync(fence);
    gpu::touchState();  // our GL use changed state behind the 3D device's back
  }
};

// Of every 16th pixel, the percentage whose channels differ by more than `tolerance` in sum.
int differentPercent(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance) {
  int differ = 0, counted = 0;
  for (size_t i = 0; i < a.size(); i += 16, ++counted) {
    int diff = 0;
    for (int shift : {0, 8, 16}) diff += std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255));
    differ += diff > tolerance;
  }
  return counted ? differ * 100 / counted : 0;
}

std::vector<uint32_t> readFramebuffer(GLuint fbo) {
  std::vector<uint32_t> px(size_t(kWidth) * kHeight);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gpu::touchState();
  return px;
}

void BM_SaverFrameBaseline(benchmark::State& state) {
  if (!setUpProgram()) {
    state.SkipWithError("the program could not be set up offscreen");
    return;
  }
  static RawFrame raw;
  static bool ready = false;
  if (!ready) {
    raw.init();
    ready = true;
    // How much of the frame each side draws over the background, and whether they draw
    // the same picture.
    const std::vector<uint32_t>& ours = recordedFrame;
    zuDraw::Clear();
    zuDraw::PutObject(0, 0, backgroundSurface, 0, 0, kWidth, kHeight);
    const std::vector<uint32_t> back = readFramebuffer(zuDraw::BackBuffer()->framebuffer());
    raw.frame();
    const std::vector<uint32_t> plain = readFramebuffer(raw.fbo);
    if (!raw.supported) {
      state.SkipWithError("the scene used a state the plain side does not draw");
      return;
    }
    benchNote("saver_frame_pixels", "pixels drawn over the background: ours " +
                                        std::to_string(differentPercent(ours, back, 24)) + "%, baseline " +
                                        std::to_string(differentPercent(plain, back, 24)) +
                                        "%; pixels where the two frames differ at all: " +
                                        std::to_string(differentPercent(ours, plain, 0)) + "%");
  }
  for (auto _ : state)
    for (int i = 0; i < kFramesPerIteration; ++i) {
      raw.frame();
      glFinish();
    }
}
BENCHMARK(BM_SaverFrameBaseline)->Name("saver_frame/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();

// Milliseconds of `work` (GPU finished), the best of three.
template <typename Work>
double bestOfThree(Work work) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    glFinish();
    best = std::min(best,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void BM_SaverFrame(benchmark::State& state) {
  if (!setUpProgram()) {
    state.SkipWithError("the program could not be set up offscreen");
    return;
  }
  defaultsThrottlesOff();
  gpu::touchState();
  static bool split = false;
  if (!split) {
    split = true;
    // Where a frame's time goes: the scene's draws, and the frame around them.
    const double sceneMs = bestOfThree([] { renderScene(sceneInputs()); });
    const double restMs = bestOfThree([] {
      zuDraw::PutObject(0, 0, backgroundSurface, 0, 0, kWidth, kHeight);
      zuDraw::Present();
    });
    benchNote("saver_frame_split", "of one frame: scene draws " + std::to_string(sceneMs) +
                                       " ms, background and present " + std::to_string(restMs) + " ms");
  }
  for (auto _ : state)
    for (int i = 0; i < kFramesPerIteration; ++i) {
      runIdlePass();
      glFinish();
    }
}
BENCHMARK(BM_SaverFrame)->Name("saver_frame/ours")->Unit(benchmark::kMillisecond)->UseRealTime();

// Processor time of this process's threads so far, in milliseconds.
double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_Decoration(benchmark::State& state) {
  if (!setUpProgram()) {
    state.SkipWithError("the program could not be set up offscreen");
    return;
  }
  defaultsThrottlesOff();
  gpu::touchState();
  std::vector<double> on, off;
  for (auto _ : state)
    for (int pair = 0; pair < 12; ++pair)
      for (int frame : {1, 0}) {
        settings.FRAME = frame;
        const double t0 = processCpuMs();
        runIdlePass();
        glFinish();
        (frame ? on : off).push_back(processCpuMs() - t0);
      }
  settings.FRAME = 1;
  const double withFrame = median(on), without = median(off);
  char text[200];
  std::snprintf(text, sizeof text,
                "ratio=%.2f (processor time per %dx%d frame: FRAME=1 %.1f ms, FRAME=0 %.1f ms; goal <= 1.15)",
                without > 0 ? withFrame / without : 0.0, kWidth, kHeight, withFrame, without);
  benchNote("decoration", text);
}
BENCHMARK(BM_Decoration)->Name("decoration")->Iterations(1)->Unit(benchmark::kMillisecond);

// Processor time of the frame driver alone: no display, so drawing costs nothing.
void BM_FrameDriverCpu(benchmark::State& state) {
  // The display goes last: everything above needed it.
  if (programReady) {
    zuDraw::Release();
    zu4D::Release();
    programReady = false;
  }
  defaultsThrottlesOff();
  const std::clock_t c0 = std::clock();
  int64_t frames = 0;
  for (auto _ : state) {
    saverFrame();
    ++frames;
  }
  const double us = double(std::clock() - c0) * 1e6 / CLOCKS_PER_SEC / double(frames ? frames : 1);
  benchNote("frame_driver_cpu", "processor time outside GL per frame: " + std::to_string(us) + " us");
}
BENCHMARK(BM_FrameDriverCpu)->Name("frame_driver_cpu")->Unit(benchmark::kMicrosecond);

}  // namespace
