// zuDraw against raw GL on the headless context (Mesa llvmpipe here):
//  put_background: a full-display PutObject of a video surface into the back buffer,
//                  against one textured full-screen quad drawn into a framebuffer;
//  present:        a frame's clear and zuDraw::Present offscreen (no frame sink), against a
//                  raw clear, fence and flush.
// Both sides finish the GPU work inside the timed loop (glFinish).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_summary.h"
#include "gfx/draw/zu_draw.h"
#include "gfx/system/zu_system.h"
#include "platform/gpu/context.h"
#include "platform/gpu/gl.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Only success is remembered, so each benchmark that runs after a failure tries again. The GL
// context has to exist before zuDraw sets up its screen, and the back buffer is the proof that it
// did.
bool openDisplay() {
  static bool open = false;
  if (open) return true;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (!platform::gpu::active() && !platform::gpu::createHeadless()) return false;
  zuDraw::SetFullScreen(0);
  zuDraw::Screen(kWidth, kHeight);
  open = zuDraw::BackBuffer() != nullptr;
  if (open)
    benchNote("draw_size", std::to_string(kWidth) + "x" + std::to_string(kHeight) + " on " +
                               platform::gpu::info().renderer);
  return open;
}

// Creates and fills the picture once; zero stands for not yet created.
int background() {
  static int k = 0;
  if (k) return k;
  k = zuDraw::CreateObject(kWidth, kHeight, 2);
  platform::PixelBuffer pb;
  zuDraw::ObjectSurface(k)->lock(nullptr, 0, &pb);
  for (int y = 0; y < kHeight; ++y) {
    // Rows are found by byte pitch, which may be larger than the width times 4.
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pb.bits) + size_t(y) * pb.pitch);
    for (int x = 0; x < kWidth; ++x) row[x] = uint32_t(x * 0x10101 + y * 0x100);
  }
  zuDraw::ObjectSurface(k)->unlock();
  return k;
}

GLuint compile(GLenum kind, const char* text) {
  GLuint sh = glCreateShader(kind);
  glShaderSource(sh, 1, &text, nullptr);
  glCompileShader(sh);
  return sh;
}

// The plainest full-screen textured quad: one texture, one framebuffer, one draw.
struct RawQuad {
  GLuint program = 0, vao = 0, texture = 0, target = 0, fbo = 0;
  void init() {
    // Needs no vertex buffer: IDs 0 to 3 give the corners (0,0), (1,0), (0,1) and (1,1), which
    // scale to -1..1. ID 2, for example, lands at (-1, 1). Drawn as a strip, the four cover the
    // whole viewport.
    const char* vs = R"(#version 330 core
void main() {
  vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  gl_Position = vec4(c * 2.0 - 1.0, 0.0, 1.0);
})";
    // Fetches the texel at the fragment's own position without filtering, so the texture must be
    // at least as large as the viewport.
    const char* fs = R"(#version 330 core
uniform sampler2D uTex;
out vec4 oColor;
void main() { oColor = texelFetch(uTex, ivec2(gl_FragCoord.xy), 0); })";
    program = glCreateProgram();
    GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
    glAttachShader(program, v);
    glAttachShader(program, f);
    glLinkProgram(program);
    // A shader attached to a program is only marked for deletion, and goes when the program does.
    glDeleteShader(v);
    glDeleteShader(f);
    // The core profile refuses to draw without a bound vertex array, even when the shader reads no
    // attributes.
    glGenVertexArrays(1, &vao);
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0x336699);
    for (GLuint* t : {&texture, &target}) {
      glGenTextures(1, t);
      glBindTexture(GL_TEXTURE_2D, *t);
      // The default minifying filter expects mipmaps; with only level 0 uploaded, the texture
      // would be incomplete.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                   pixels.data());
    }
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  }
  // Sets everything the raw loops depend on, so one call before timing is enough as long as
  // nothing else touches GL in between.
  void begin() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, kWidth, kHeight);
    // Whatever an earlier benchmark left on: a culled quad would draw nothing.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(program);
    glBindVertexArray(vao);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    platform::gpu::touchState();
  }
};

// The first call creates GL objects, so openDisplay must have succeeded before it.
RawQuad& rawQuad() {
  static RawQuad q;
  if (!q.program) q.init();
  return q;
}

void put_background_ours(benchmark::State& state) {
  if (!openDisplay()) return state.SkipWithError("no GL context");
  const int k = background();
  zuDraw::PutObject(0, 0, k, 0, 0, kWidth, kHeight);  // the first use uploads the texture
  // Waits for the upload and first draw, so neither leaks into the first timed iteration.
  glFinish();
  for (auto _ : state) {
    zuDraw::PutObject(0, 0, k, 0, 0, kWidth, kHeight);
    glFinish();
  }
}

void put_background_baseline(benchmark::State& state) {
  if (!openDisplay()) return state.SkipWithError("no GL context");
  RawQuad& q = rawQuad();
  q.begin();
  for (auto _ : state) {
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glFinish();
  }
}

void present_ours(benchmark::State& state) {
  if (!openDisplay()) return state.SkipWithError("no GL context");
  zuDraw::SetFrameSink(nullptr);
  for (auto _ : state) {
    zuDraw::Clear();
    zuDraw::Present();
    glFinish();
  }
}

void present_baseline(benchmark::State& state) {
  if (!openDisplay()) return state.SkipWithError("no GL context");
  RawQuad& q = rawQuad();
  // The quad itself is not drawn here; begin() supplies a target of the same size and switches off
  // the scissor test, which would otherwise limit glClear.
  q.begin();
  glClearColor(0, 0, 0, 1);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    glFinish();
    // Nothing waits on the fence, as glFinish already does; deleting it keeps sync objects from
    // piling up over the iterations.
    glDeleteSync(fence);
  }
}

}  // namespace

// The names before the slash must match, and so must the units, for --summary to print a
// meaningful ratio.
BENCHMARK(put_background_ours)->Name("put_background/ours")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(put_background_baseline)
    ->Name("put_background/baseline")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(present_ours)->Name("present/ours")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(present_baseline)->Name("present/baseline")->UseRealTime()->Unit(benchmark::kMicrosecond);
