// The 3D device against raw GL on the headless context (Mesa llvmpipe here):
//  draw_call: one frame of the scene's draw pattern, 400 draws (100 objects, 4 tiles
//             each) with a world transform per draw, a texture and material switch per
//             object and a blend change per depth band of ten objects, through the device
//             (SetTransform, SetTexture, SetMaterial, SetRenderState, DrawPrimitiveVB),
//             against the same GL work issued directly (glUniformMatrix4fv, glBindTexture,
//             glUniform4fv, glBlendFunc, glDrawArrays) with the same shader program.
// The tiles are tiny, so the figure is the processor's cost per call; both sides finish
// the frame inside the timed loop (glFinish).
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_summary.h"
#include "platform/gpu/context.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gl.h"
#include "platform/gpu/gl_shader.h"
#include "platform/surface/surface.h"
#include "scene_shape.h"

namespace {

namespace gpu = platform::gpu;
using platform::PixelBuffer;
using platform::PixelFormat;
using platform::surface::Memory;
using platform::surface::Surface;

constexpr int kSize = 256;
constexpr int kObjects = 100;
constexpr int kTiles = 4;
constexpr int kTextures = 10;
constexpr int kQuadsPerObject = 8;
// Each quad is two separate triangles of six vertices, so 8 quads make 48.
constexpr int kVertices = kQuadsPerObject * 6;

// Both sides copy this struct byte for byte into their vertex buffers, so the order and size of
// its fields matter: eight floats, 32 bytes, with tu at byte 24, the offset the baseline gives to
// GL.
struct Vertex {  // D3DVERTEX
  float x, y, z, nx, ny, nz, tu, tv;
};

// Tiny quads scattered over the view, one set per object.
std::vector<Vertex> objectVertices(int o) {
  std::vector<Vertex> v;
  for (int q = 0; q < kQuadsPerObject; ++q) {
    // For o = 1, q = 2 the steps are 13 % 9 = 4 and 7 % 10 = 7, giving x = -0.02 and y = 0.5. The
    // largest steps, 8 and 9, give 0.86 and 0.9, so the quads stay inside -1..1 even after
    // tileWorld's offsets.
    const float x = -0.9f + 0.22f * float((o * 7 + q * 3) % 9), y = -0.9f + 0.2f * float((o * 5 + q) % 10);
    const float s = 0.01f;
    const Vertex tl{x, y + s, 0.5f, 0, 0, -1, 0, 0}, tr{x + s, y + s, 0.5f, 0, 0, -1, 1, 0},
        bl{x, y, 0.5f, 0, 0, -1, 0, 1}, br{x + s, y, 0.5f, 0, 0, -1, 1, 1};
    // Both triangles run clockwise with y up, so face culling treats the two halves of a quad
    // alike.
    for (const Vertex& e : {tl, tr, bl, tr, br, bl}) v.push_back(e);
  }
  return v;
}

struct Scene {
  std::unique_ptr<Surface> backBuffer;
  std::vector<std::unique_ptr<Surface>> textures;
  std::array<std::array<float, 4>, kObjects> emissive{};
};

// Built on the first successful call and shared by both benchmarks, so they draw with the same
// textures and colours. Null means there is no GL context, and a later call tries again; the back
// buffer can be missing even when the scene is not, so callers test it separately.
Scene* scene() {
  static std::unique_ptr<Scene> s;
  if (s) return s.get();
  if (!gpu::active() && !gpu::createHeadless()) return nullptr;
  s = std::make_unique<Scene>();
  s->backBuffer = Surface::createBackBuffer(kSize, kSize, 32);
  for (int i = 0; i < kTextures; ++i) {
    auto t = Surface::create(32, 32, PixelFormat::A8R8G8B8, Memory::VideoMemory);
    PixelBuffer pb;
    t->lock(nullptr, 0, &pb);
    // The pitch is in bytes, hence the division by 4 to step in pixels. Alpha 0xE0 is 224, exactly
    // the alpha reference both benchmarks set, so a lower value here would fall below it. Red
    // reaches at most 9 * 20 + 31 = 211 and blue 31 << 3 = 248, so neither spills into a
    // neighbouring channel.
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        static_cast<uint32_t*>(pb.bits)[y * pb.pitch / 4 + x] =
            0xE0000000u | uint32_t(i * 20 + x) << 16 | y << 3;
    t->unlock();
    t->texture();  // uploaded before timing
    s->textures.push_back(std::move(t));
  }
  for (int o = 0; o < kObjects; ++o) s->emissive[o] = {0.3f + 0.005f * o, 0.3f, 0.4f, 0};
  benchNote("draw_call_frame", std::to_string(kObjects * kTiles) + " draws of " + std::to_string(kVertices) +
                                   " vertices on " + gpu::info().renderer);
  return s.get();
}

gpu::Matrix tileWorld(int o, int t) {
  gpu::Matrix m = gpu::identityMatrix();
  m.m[3][0] = 0.01f * float(t % 2) - 0.002f * float(o % 3);
  m.m[3][1] = 0.01f * float(t / 2);
  return m;
}

// Buffers and fixed states are set up before the loop, so the timing covers only what changes from
// draw to draw.
void draw_call_ours(benchmark::State& state) {
  Scene* s = scene();
  if (!s || !s->backBuffer) {
    state.SkipWithError("no GL context");
    return;
  }
  auto device = gpu::Device::create(*s->backBuffer);
  std::vector<std::unique_ptr<gpu::VertexBuffer>> vbs(kObjects);
  for (int o = 0; o < kObjects; ++o) {
    device->CreateVertexBuffer(gpu::FVF_VERTEX, kVertices, gpu::VBCAPS_WRITEONLY, &vbs[o]);
    void* p = nullptr;
    vbs[o]->Lock(0, &p);
    const auto v = objectVertices(o);
    std::memcpy(p, v.data(), v.size() * sizeof(Vertex));
    vbs[o]->Unlock();
  }
  // The scene's states.
  device->SetRenderState(gpu::RENDERSTATE_AMBIENT, 0xFF7F7F7F);
  device->SetRenderState(gpu::RENDERSTATE_ALPHABLENDENABLE, 1);
  device->SetRenderState(gpu::RENDERSTATE_DESTBLEND, gpu::BLEND_INVSRCCOLOR);
  device->SetRenderState(gpu::RENDERSTATE_ALPHATESTENABLE, 1);
  device->SetRenderState(gpu::RENDERSTATE_ALPHAREF, 224);
  device->SetRenderState(gpu::RENDERSTATE_ALPHAFUNC, gpu::CMP_GREATEREQUAL);
  device->SetTextureStageState(0, gpu::TSS_ALPHAOP, gpu::TOP_MODULATE);
  device->SetTextureStageState(0, gpu::TSS_ALPHAARG2, gpu::TA_DIFFUSE);
  device->SetTextureStageState(0, gpu::TSS_MAGFILTER, gpu::TFG_LINEAR);
  device->SetTextureStageState(0, gpu::TSS_MINFILTER, gpu::TFN_LINEAR);
  gpu::Material material{};
  material.diffuse = {1, 1, 1, 1};
  material.ambient = {0.5f, 0.5f, 0.5f, 0};
  for (auto _ : state) {
    device->BeginScene();
    for (int o = 0; o < kObjects; ++o) {
      // Set for every object although the value changes only every tenth: objects 0 to 9 use
      // SRCALPHA, 10 to 19 ONE. The baseline issues its blend call only at the change.
      device->SetRenderState(gpu::RENDERSTATE_SRCBLEND, (o / 10) % 2 ? gpu::BLEND_ONE : gpu::BLEND_SRCALPHA);
      for (int t = 0; t < kTiles; ++t) {
        device->SetTransform(gpu::TRANSFORMSTATE_WORLD, tileWorld(o, t));
        // Texture and material belong to the object, so its first tile sets them and the other
        // three reuse them.
        if (t == 0) {
          device->SetTexture(0, s->textures[o % kTextures].get());
          const auto& e = s->emissive[o];
          material.emissive = {e[0], e[1], e[2], e[3]};
          device->SetMaterial(material);
        }
        device->DrawPrimitiveVB(gpu::PT_TRIANGLELIST, *vbs[o], 0, kVertices);
      }
    }
    device->EndScene();
    glFinish();
  }
  // The max keeps the divisor at 1 or more if no iteration ran.
  state.counters["glStateCalls/frame"] =
      double(device->stats().glStateCalls) / double(std::max<int64_t>(1, state.iterations()));
  // The buffers go before the device that created them.
  vbs.clear();
  device.reset();
}

void draw_call_baseline(benchmark::State& state) {
  Scene* s = scene();
  if (!s || !s->backBuffer) {
    state.SkipWithError("no GL context");
    return;
  }
  // The device's own shader, so both sides give the GPU the same work; its uniforms set
  // once to the scene's states, as the device leaves them.
  gpu::shader::Locations loc;
  const GLuint program = gpu::shader::build(sceneShape(false), &loc, nullptr);
  glUseProgram(program);
  const float viewport[4] = {0, 0, 1.0f / kSize, 1.0f / kSize};
  // 127 is the 0x7F in each channel of the ambient colour the device side sets.
  const float ambient[4] = {127 / 255.f, 127 / 255.f, 127 / 255.f, 1};
  // Four vec4s in one array: the first two repeat the device side's diffuse and ambient, and the
  // last, from index 12, takes each object's emissive colour inside the loop.
  float material[16] = {1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  glUniform4fv(loc.viewport, 1, viewport);
  glUniform4fv(loc.ambient, 1, ambient);
  glUniform1i(loc.alphaRef, 224);
  glUniform1i(loc.sampler, 0);
  const GLint uTransform = loc.transform, uMaterial = loc.material;
  std::vector<GLuint> vaos(kObjects), buffers(kObjects);
  glGenVertexArrays(kObjects, vaos.data());
  glGenBuffers(kObjects, buffers.data());
  for (int o = 0; o < kObjects; ++o) {
    // The vertex array remembers the buffer and attribute layout set while it is bound, so the
    // loop needs a single bind per object. Only position and texture coordinates are supplied;
    // byte 24 skips the six floats of position and normal.
    glBindVertexArray(vaos[o]);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[o]);
    const auto v = objectVertices(o);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(Vertex)), v.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(24));
  }
  // While bound to unit 0, the sampler overrides the filters stored in the textures, so the shared
  // textures need no change.
  GLuint sampler = 0;
  glGenSamplers(1, &sampler);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Looked up ahead of the loop, so the timed part handles plain GL names only.
  std::vector<GLuint> names;
  for (auto& t : s->textures) names.push_back(t->texture());
  // State set from here on holds for the whole loop, which changes only blend function, vertex
  // array, texture and uniforms.
  glBindFramebuffer(GL_FRAMEBUFFER, s->backBuffer->framebuffer());
  glViewport(0, 0, kSize, kSize);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, kSize, kSize);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CW);
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  glEnable(GL_BLEND);
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE0);
  glBindSampler(0, sampler);
  for (auto _ : state) {
    for (int o = 0; o < kObjects; ++o) {
      // What the device does per object and tile, written out by hand.
      if (o % 10 == 0) glBlendFunc((o / 10) % 2 ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR);
      glBindVertexArray(vaos[o]);
      for (int t = 0; t < kTiles; ++t) {
        const gpu::Matrix m = tileWorld(o, t);
        glUniformMatrix4fv(uTransform, 1, GL_FALSE, &m.m[0][0]);
        if (t == 0) {
          glBindTexture(GL_TEXTURE_2D, names[o % kTextures]);
          // 16 bytes are the four floats of one colour; the rest of the array stays as set up.
          std::memcpy(material + 12, s->emissive[o].data(), 16);
          glUniform4fv(uMaterial, 4, material);
        }
        glDrawArrays(GL_TRIANGLES, 0, kVertices);
      }
    }
    glFlush();
    glFinish();
  }
  glBindSampler(0, 0);
  glDeleteSamplers(1, &sampler);
  glDeleteBuffers(kObjects, buffers.data());
  glDeleteVertexArrays(kObjects, vaos.data());
  glDeleteProgram(program);
  // The raw calls changed GL state behind the device's back, so it must not go on relying on what
  // it last set.
  gpu::touchState();
}

}  // namespace

// Wall-clock time is used because llvmpipe rasterises on worker threads, whose work the calling
// thread's processor time would miss.
BENCHMARK(draw_call_ours)->Name("draw_call/ours")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(draw_call_baseline)->Name("draw_call/baseline")->UseRealTime()->Unit(benchmark::kMicrosecond);
