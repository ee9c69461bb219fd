// One whole saver frame against raw GL on the headless context (Mesa llvmpipe here):
//  saver_frame: saverFrame at the default settings (snow, 125 flakes per object, the desktop
//               picture as background), offscreen on the virtual clock as an offscreen run
//               has it, throttles and limiter off; against the same frame drawn the plainest
//               way: the background as one textured full-screen quad, then every draw the
//               scene made in a recorded frame (same vertex arrays, indices, textures and
//               world x view x projection) with one shader and one blend state, a fence and
//               a flush. Both sides finish the GPU work inside the timed loop (glFinish);
//               one iteration is four frames.
//  frame_driver_cpu: the frame driver's own processor work per frame (pacing, fade,
//               animation advance, drawn-object band, bookkeeping) with no display, so
//               every drawing call returns at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/frame_driver.h"
#include "app/frame_state.h"
#include "app/initialise.h"
#include "app/settings.h"
#include "background/background_build.h"
#include "background/desktop_capture.h"
#include "bench_summary.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "platform/gl.h"
#include "platform/gpu.h"
#include "platform/gpu_device.h"
#include "platform/os.h"
#include "platform/win.h"
#include "scene/scene.h"
#include "scene/scene_device.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// A frame takes about half a second on llvmpipe: several per iteration steady the figure.
constexpr int kFramesPerIteration = 4;

namespace gpu = platform::gpu;

// ---- Recording the scene's draws -----------------------------------------------------------

struct RecordedDraw {
  gpu::VertexBuffer* vb = nullptr;
  uint32_t start = 0, count = 0;
  std::vector<uint16_t> indices;
  zu4D::D3DMATRIX world{}, view{};
  int texture = -1;
};

class Recorder final : public scene::SceneDevice {
 public:
  explicit Recorder(scene::SceneDevice& real) : real_(real) {}
  std::vector<RecordedDraw> draws;
  int beginScene() override { return real_.beginScene(); }
  void endScene() override { real_.endScene(); }
  void setRenderState(uint32_t s, uint32_t v) override { real_.setRenderState(s, v); }
  void setStageState(uint32_t t, uint32_t v) override { real_.setStageState(t, v); }
  void setTransform(uint32_t which, const zu4D::D3DMATRIX& m) override {
    (which == scene::TS_WORLD ? world_ : view_) = m;
    real_.setTransform(which, m);
  }
  zu4D::D3DMATRIX getTransform(uint32_t which) override { return real_.getTransform(which); }
  void setTexture(int t) override {
    texture_ = t;
    real_.setTexture(t);
  }
  void setMaterial(const zu4D::D3DMATERIAL7& m) override { real_.setMaterial(m); }
  void drawPrimitiveVB(zu4D::VertexBuffer* vb, uint32_t start, uint32_t count) override {
    draws.push_back({vb, start, count, {}, world_, view_, texture_});
    real_.drawPrimitiveVB(vb, start, count);
  }
  void drawIndexedPrimitiveVB(zu4D::VertexBuffer* vb, uint32_t start, uint32_t n, const uint16_t* idx,
                              uint32_t count) override {
    draws.push_back({vb, start, count, std::vector<uint16_t>(idx, idx + count), world_, view_, texture_});
    real_.drawIndexedPrimitiveVB(vb, start, n, idx, count);
  }

 private:
  scene::SceneDevice& real_;
  zu4D::D3DMATRIX world_ = zu4D::Identity(), view_ = zu4D::Identity();
  int texture_ = -1;
};

// ---- The program, set up as an offscreen run does -------------------------------------------

bool programReady = false;
std::vector<RecordedDraw> recorded;

void defaultsThrottlesOff() {
  settings.FPSLIMITER = 0;
  settings.CPUUSE = 10;
  settings.GPUUSE = 10;
  settings.SHOWFPS = 0;
}

bool setUpProgram() {
  if (programReady) return true;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  platform::os::enableVirtualClock(0);
  platform::win::useHeadlessBackend(kWidth, kHeight);
  resetSettings();
  settings.flakesPerObject = flakesPerObjectFor(settings.SNOWNUM);
  defaultsThrottlesOff();
  resetAppState();
  appState.windowFlags = 7;
  std::string error;
  if (!setupDesktopSource(true, "", error) || !captureDesktopScreen()) return false;
  zuDraw::Hooks hooks;
  zu4D::FillHooks(hooks);
  zuDraw::SetHooks(hooks);
  zuDraw::SetFullScreen(0);
  zuDraw::SetDesktopFullScreen(1);
  initialise();
  if (appState.runState != 1 || !zuDraw::BackBuffer() || zuDraw::Width() != kWidth) return false;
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
  glFinish();
  programReady = true;
  benchNote("saver_frame", std::to_string(kWidth) + "x" + std::to_string(kHeight) + " on " +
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
  GLuint quadProgram = 0, sceneProgram = 0, emptyVao = 0, fbo = 0, colour = 0;
  GLint mvpLoc = -1;
  struct Batch {
    GLuint vao = 0, vbo = 0, ebo = 0;
    GLsizei count = 0;
    GLint first = 0;
    bool indexed = false;
    GLuint texture = 0;
    float mvp[16];
  };
  std::vector<Batch> batches;
  GLuint background = 0;

  void init() {
    quadProgram = link(R"(#version 330 core
void main() {
  vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  gl_Position = vec4(c * 2.0 - 1.0, 0.0, 1.0);
})",
                       R"(#version 330 core
uniform sampler2D uTex;
out vec4 oColor;
void main() { oColor = texelFetch(uTex, ivec2(gl_FragCoord.xy), 0); })");
    sceneProgram = link(R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
uniform mat4 uMvp;
out vec2 vUv;
void main() { vUv = aUv; gl_Position = uMvp * vec4(aPos, 1.0); })",
                        R"(#version 330 core
uniform sampler2D uTex;
in vec2 vUv;
out vec4 oColor;
void main() { oColor = texture(uTex, vUv) * vec4(0.9, 0.9, 0.9, 1.0); })");
    mvpLoc = glGetUniformLocation(sceneProgram, "uMvp");
    glGenVertexArrays(1, &emptyVao);
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    background = zuDraw::ObjectSurface(backgroundSurface)->texture();
    const zu4D::D3DMATRIX projection = zu4D::Cache().projection;
    for (const RecordedDraw& d : recorded) {
      Batch b;
      void* data = nullptr;
      uint32_t size = 0;
      d.vb->Lock(platform::surface::LockReadOnly, &data, &size);
      const uint32_t fvf = d.vb->fvf(), stride = d.vb->stride();
      uint32_t uvOffset = 12;
      if (fvf & gpu::FVF_NORMAL) uvOffset += 12;
      if (fvf & gpu::FVF_RESERVED1) uvOffset += 4;
      if (fvf & gpu::FVF_DIFFUSE) uvOffset += 4;
      if (fvf & gpu::FVF_SPECULAR) uvOffset += 4;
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
      b.indexed = !d.indices.empty();
      if (b.indexed) {
        glGenBuffers(1, &b.ebo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ebo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(d.indices.size() * 2), d.indices.data(),
                     GL_STATIC_DRAW);
      }
      b.count = GLsizei(d.count);
      b.first = GLint(d.start);
      b.texture = d.texture >= 0 && zuDraw::ObjectSurface(d.texture)
                      ? zuDraw::ObjectSurface(d.texture)->texture()
                      : 0;
      const zu4D::D3DMATRIX mvp = product(product(d.world, d.view), projection);
      std::memcpy(b.mvp, mvp.m, sizeof b.mvp);  // row vectors: GL reads it transposed, as needed
      batches.push_back(b);
    }
    glBindVertexArray(0);
  }

  void frame() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_BLEND);
    glUseProgram(quadProgram);
    glBindVertexArray(emptyVao);
    glBindTexture(GL_TEXTURE_2D, background);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(sceneProgram);
    for (const Batch& b : batches) {
      glBindVertexArray(b.vao);
      glBindTexture(GL_TEXTURE_2D, b.texture);
      glUniformMatrix4fv(mvpLoc, 1, GL_FALSE, b.mvp);
      if (b.indexed)
        glDrawElements(GL_TRIANGLES, b.count, GL_UNSIGNED_SHORT, nullptr);
      else
        glDrawArrays(GL_TRIANGLES, b.first, b.count);
    }
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    glDeleteSync(fence);
    gpu::touchState();  // our GL use changed state behind the 3D device's back
  }
};

// Pixels (of every 16th) that differ from the background by more than a little: the two
// sides should cover about the same area.
int coveredPercent(const std::vector<uint32_t>& frame, const std::vector<uint32_t>& back) {
  int covered = 0, counted = 0;
  for (size_t i = 0; i < frame.size(); i += 16, ++counted) {
    int diff = 0;
    for (int shift : {0, 8, 16})
      diff += std::abs(int((frame[i] >> shift) & 255) - int((back[i] >> shift) & 255));
    covered += diff > 24;
  }
  return counted ? covered * 100 / counted : 0;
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
    // How much of the frame each side draws over the background.
    runIdlePass();
    glFinish();
    const std::vector<uint32_t> ours = readFramebuffer(zuDraw::BackBuffer()->framebuffer());
    zuDraw::Clear();
    zuDraw::PutObject(0, 0, backgroundSurface, 0, 0, kWidth, kHeight);
    const std::vector<uint32_t> back = readFramebuffer(zuDraw::BackBuffer()->framebuffer());
    raw.frame();
    const std::vector<uint32_t> plain = readFramebuffer(raw.fbo);
    benchNote("saver_frame", "pixels drawn over the background: ours " +
                                 std::to_string(coveredPercent(ours, back)) + "%, baseline " +
                                 std::to_string(coveredPercent(plain, back)) + "%");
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
    const double sceneMs = bestOfThree([] { renderScene(); });
    const double restMs = bestOfThree([] {
      zuDraw::PutObject(0, 0, backgroundSurface, 0, 0, kWidth, kHeight);
      zuDraw::Present();
    });
    benchNote("saver_frame", "of one frame: scene draws " + std::to_string(sceneMs) +
                                 " ms, background and present " + std::to_string(restMs) + " ms");
  }
  for (auto _ : state)
    for (int i = 0; i < kFramesPerIteration; ++i) {
      runIdlePass();
      glFinish();
    }
}
BENCHMARK(BM_SaverFrame)->Name("saver_frame/ours")->Unit(benchmark::kMillisecond)->UseRealTime();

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
