// The snow scene on the headless context (Mesa llvmpipe here):
//  flake_build: buildFlakeField at the default settings, against writing the same number
//               of vertex bytes with memcpy; the build times at the defaults and for petals
//               at SNOWNUM 13, and the peak resident size after the petal build, as notes.
//  scene_render: renderScene at the defaults at 1920 x 1080 (every slot drawn, fade-in
//               done), against raw GL drawing the same vertex data with the same shader,
//               blend and texture state in the same order (the calls recorded from one
//               renderScene and replayed by hand).
// The scene objects of this file are released again after each benchmark, so that the
// object table is free for the other benchmarks of the process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_summary.h"
#include "config/app_state.h"
#include "config/settings.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "platform/gpu/context.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gl.h"
#include "platform/gpu/gl_shader.h"
#include "scene/scene.h"
#include "scene/scene_device.h"
#include "scene_shape.h"

namespace {

namespace gpu = platform::gpu;

// The size applies only when openScene() has to create the display itself. A back buffer left by
// an earlier benchmark keeps its own size, so later code asks zuDraw::Width() and Height() instead
// of using these constants.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Installed as the build tick hook by openScene() and answers 1 on every call. The benchmarks put
// nullptr back when they finish.
int goOn() { return 1; }

// Creates the display only if the process has none yet, then puts view, viewport and application
// state back on every call, since earlier benchmarks may have moved them. False means there is no
// GL context or no 3D device, and the callers then skip.
bool openScene() {
  if (!zuDraw::BackBuffer()) {
    // SDL reads this variable when its audio starts, so it is set before anything else; the final
    // 1 replaces a value already in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!gpu::active() && !gpu::createHeadless()) return false;
    zuDraw::Hooks hooks;
    zu4D::FillHooks(hooks);
    zuDraw::SetHooks(hooks);
    zuDraw::SetFullScreen(0);
    zuDraw::SetColorBits(32, 0, 0);
    zuDraw::Screen(kWidth, kHeight);
  }
  if (!zu4D::Cache().device) return false;
  // The view of the start over the whole display, whatever ran before.
  zu4D::SetViewport(0, 0, zuDraw::Width(), zuDraw::Height());
  scene::setStartView();
  resetAppState();
  appState.exitOnMouse = appState.exitOnKey = 0;
  setBuildTickHook(goOn);
  return true;
}

// Gives back every object and texture a build made.
void releaseField() {
  // Textures go before the objects are reset: the overlay loop below reads each texture id out of
  // its mesh, and the reset at the end comes after that last read.
  for (int t : {flakeTexture, glintTexture, petalTexture})
    if (t >= zuDraw::kFirstLoadedObject) zuDraw::ReleaseObject(t);
  for (int o : frameOverlay)
    if (o && zu4D::Mesh(o).texture >= zuDraw::kFirstLoadedObject)
      zuDraw::ReleaseObject(zu4D::Mesh(o).texture);
  flakeTexture = glintTexture = petalTexture = 0;
  // Starts at 1 because index 0 means "no object", as the test on o above also assumes.
  for (int i = 1; i < zu4D::kObjectCount; ++i) zu4D::Object::Reset(i);
}

// resetSettings() comes first, as it would undo the values chosen here. flakesPerObject and
// drawMask are derived from other settings and have to be recomputed after those are in place. The
// flake count is the cube of snowNum: 5 gives 125, 13 gives 2197.
void defaults(int snowNum, int sakura) {
  resetSettings();
  settings.SNOWNUM = snowNum;
  settings.SAKURA = sakura;
  settings.flakesPerObject = flakesPerObjectFor(snowNum);
  settings.drawMask = drawMaskFor(settings.DRAWNUM_PER4);
}

// The fixed seed starts every build from the same random state, so repeated timings and the
// baseline's byte count refer to the same field. scene::prepare() belongs to the timed work and
// runs whatever the build returned; only the build's result is passed back.
int buildOnce() {
  seedRandom(1);
  const int ok = buildFlakeField();
  scene::prepare();
  return ok;
}

double msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Linux only: VmHWM is the highest resident size since the process began, so it includes earlier
// benchmarks and does not drop when memory is released. The 6 skips "VmHWM:", and atol passes over
// the blanks and stops at the unit, so "VmHWM:   20480 kB" gives 20480. Returns 0 if the line is
// not found.
long peakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Counts vertex data only, not indices or textures. The cast comes before the multiplication so
// that the product is formed in size_t.
size_t fieldVertexBytes() {
  size_t bytes = 0;
  for (int i = 1; i < zu4D::kObjectCount; ++i) {
    const zu4D::MeshObject& o = zu4D::Mesh(i);
    if (o.vertexBuffer) bytes += size_t(o.vertexBuffer->numVertices()) * o.vertexBuffer->stride();
  }
  return bytes;
}

// Keeps its own sum of build times beside the library's, because the note needs the average in
// milliseconds as text.
void flake_build_ours(benchmark::State& state) {
  if (!openScene()) return state.SkipWithError("no 3D device");
  defaults(5, 0);
  double total = 0;
  int builds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    buildOnce();
    total += msSince(start);
    ++builds;
    // Each build has to start with free object tables, so the field is released every round, but
    // outside both clocks: total was already updated and the library's timer is paused.
    state.PauseTiming();
    releaseField();
    state.ResumeTiming();
  }
  char text[160];
  std::snprintf(text, sizeof text,
                "defaults (125 flakes, snow and crystals): %.1f ms per build (goal < 50 ms)", total / builds);
  benchNote("flake_build_defaults", text);

  // Petals at SNOWNUM 13: 2197 flakes, 400 entries; once per process, the benchmark's
  // function runs more than once.
  static bool petalsMeasured = false;
  // This way out must clear the hook too. The loop has already released its last field, so nothing
  // else is left to give back.
  if (petalsMeasured) return setBuildTickHook(nullptr);
  petalsMeasured = true;
  defaults(13, 1);
  const auto start = std::chrono::steady_clock::now();
  const int ok = buildOnce();
  const double petalMs = msSince(start);
  int entries = 0;
  for (int e : petalFrames) entries += e != 0;
  std::snprintf(text, sizeof text,
                "petals at SNOWNUM 13 (2197 flakes, %d entries, ok=%d): %.0f ms (goal < 2000 ms)", entries,
                ok, petalMs);
  benchNote("flake_build_petals13", text);
  benchNote("flake_build_peak_rss", "after the SNOWNUM 13 petal build: " +
                                        std::to_string(peakResidentKb() / 1024) + " MiB peak resident");
  releaseField();
  setBuildTickHook(nullptr);
}

// Builds one field just to learn its size, then releases it before timing, so that only the copy
// is measured.
void flake_build_baseline(benchmark::State& state) {
  if (!openScene()) return state.SkipWithError("no 3D device");
  defaults(5, 0);
  buildOnce();
  const size_t bytes = fieldVertexBytes();
  releaseField();
  setBuildTickHook(nullptr);
  // Both vectors are filled on construction, so their memory has been written once before the
  // first timed copy.
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    // Without these two calls the compiler could drop the memcpy, as nothing reads its result.
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  benchNote("flake_build_bytes", std::to_string(bytes) + " vertex bytes in the default field");
}

// ---- Rendering -------------------------------------------------------------------------

struct Call {
  enum Kind { State, Transform, Texture, Material, Draw, DrawIndexed, Clip } kind;
  // The meaning depends on kind. State: a is the state, b its value. Transform: a selects the
  // matrix. Texture: a is the object id. Draw: a is the first vertex, b the vertex count.
  // DrawIndexed: a is the vertex count, b the index count. Material and Clip use neither.
  uint32_t a = 0, b = 0;
  zu4D::D3DMATRIX m{};
  zu4D::D3DMATERIAL7 material{};
  // Borrowed, like indices below: both point into the built field, so a recorded list must not be
  // replayed after releaseField().
  zu4D::VertexBuffer* vb = nullptr;
  const uint16_t* indices = nullptr;
  std::vector<gpu::ClipRect> rects{};  // Clip: the list set (empty: none)
};

// Passes everything on to the real device and keeps a copy.
class Recorder : public scene::SceneDevice {
 public:
  explicit Recorder(scene::SceneDevice& real) : real_(real) {}
  std::vector<Call> calls;
  int beginScene() override { return real_.beginScene(); }
  void endScene() override { real_.endScene(); }
  void setRenderState(uint32_t s, uint32_t v) override {
    calls.push_back({Call::State, s, v});
    real_.setRenderState(s, v);
  }
  // Stage states are forwarded but not recorded; the replay uses one fixed sampler object in their
  // place.
  void setStageState(uint32_t s, uint32_t v) override { real_.setStageState(s, v); }
  uint32_t renderState(uint32_t s) override { return real_.renderState(s); }
  uint32_t stageState(uint32_t t) override { return real_.stageState(t); }
  void setTransform(uint32_t w, const zu4D::D3DMATRIX& m) override {
    Call c{Call::Transform, w};
    c.m = m;
    calls.push_back(c);
    real_.setTransform(w, m);
  }
  zu4D::D3DMATRIX getTransform(uint32_t w) override { return real_.getTransform(w); }
  void setTexture(int t) override {
    calls.push_back({Call::Texture, uint32_t(t)});
    real_.setTexture(t);
  }
  void setMaterial(const zu4D::D3DMATERIAL7& m) override {
    Call c{Call::Material};
    c.material = m;
    calls.push_back(c);
    real_.setMaterial(m);
  }
  void drawPrimitiveVB(zu4D::VertexBuffer* vb, uint32_t start, uint32_t count) override {
    Call c{Call::Draw, start, count};
    c.vb = vb;
    calls.push_back(c);
    real_.drawPrimitiveVB(vb, start, count);
  }
  void drawIndexedPrimitiveVB(zu4D::VertexBuffer* vb, uint32_t start, uint32_t n, const uint16_t* indices,
                              uint32_t count) override {
    Call c{Call::DrawIndexed, n, count};
    c.vb = vb;
    c.indices = indices;
    calls.push_back(c);
    real_.drawIndexedPrimitiveVB(vb, start, n, indices, count);
  }
  void setClipList(const gpu::ClipRect* rects, uint32_t count) override {
    Call c{Call::Clip};
    // The rectangles are copied, so the record does not depend on the caller's array. A count of 0
    // leaves the list empty, which the replay takes as the whole display.
    c.rects.assign(rects, rects + count);
    calls.push_back(c);
    real_.setClipList(rects, count);
  }

 private:
  scene::SceneDevice& real_;
};

// A frame after the warm-up and the fade-in, with no waits inside the measured frame.
scene::FrameInputs prepareFrame() {
  // Needs a successful openScene() beforehand, and leaves a built field that the caller must
  // release.
  defaults(5, 0);
  buildOnce();
  scene::FrameInputs in;
  in.fadeIn = 1.0f;
  in.objectFade.fill(10);
  return in;
}

void scene_render_ours(benchmark::State& state) {
  if (!openScene()) return state.SkipWithError("no 3D device");
  const scene::FrameInputs in = prepareFrame();
  // One frame is drawn and finished before the loop, so that work done only on first use stays out
  // of the timing. Inside the loop glFinish() is needed because GL calls may return before the
  // drawing is done.
  renderScene(in);
  glFinish();
  for (auto _ : state) {
    renderScene(in);
    glFinish();
  }
  releaseField();
  setBuildTickHook(nullptr);
}

GLenum glBlend(uint32_t f) {
  switch (f) {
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
      return GL_ZERO;
  }
}

void scene_render_baseline(benchmark::State& state) {
  if (!openScene()) return state.SkipWithError("no 3D device");
  const scene::FrameInputs in = prepareFrame();
  // Fetched before the recorder is installed, so that the recorder forwards to the real device.
  // The recorder is a local object and is taken out again right after the one frame.
  scene::SceneDevice& real = scene::sceneDevice();
  Recorder rec(real);
  scene::setSceneDevice(&rec);
  renderScene(in);
  scene::setSceneDevice(nullptr);
  glFinish();
  int draws = 0;
  for (const Call& c : rec.calls) draws += c.kind == Call::Draw;
  benchNote("scene_render_size", std::to_string(zuDraw::Width()) + "x" + std::to_string(zuDraw::Height()) +
                                     " on " + gpu::info().renderer + ", " + std::to_string(draws) +
                                     " flake draws per eye (limit 400)");

  // One GL buffer per recorded vertex buffer, filled from its vertices.
  std::map<zu4D::VertexBuffer*, std::pair<GLuint, GLuint>> vaos;  // vao, buffer
  std::map<const uint16_t*, GLuint> elements;
  for (const Call& c : rec.calls) {
    // The first draw that uses a vertex buffer creates its GL copy; later draws find it in the map
    // and are passed over.
    if ((c.kind != Call::Draw && c.kind != Call::DrawIndexed) || vaos.count(c.vb)) continue;
    GLuint vao = 0, buffer = 0;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &buffer);
    // The vertex array has to be bound first, because the attribute layout and the element buffer
    // set below are stored in it. The replay can then restore both with a single bind.
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    void* data = nullptr;
    c.vb->Lock(platform::surface::LockReadOnly, &data);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(c.vb->numVertices() * c.vb->stride()), data, GL_STATIC_DRAW);
    c.vb->Unlock();
    const GLsizei stride = GLsizei(c.vb->stride());
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(4);
    // Attribute 4 is the last two floats of a vertex, 8 bytes before its end: a stride of 32 would
    // put it at byte 24.
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(uintptr_t(stride - 8)));
    if (c.kind == Call::DrawIndexed) {
      GLuint e = 0;
      glGenBuffers(1, &e);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, e);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(c.b * 2), c.indices, GL_STATIC_DRAW);
      elements[c.indices] = e;
    }
    vaos[c.vb] = {vao, buffer};
  }
  glBindVertexArray(0);

  gpu::shader::Locations loc;
  const GLuint program = gpu::shader::build(sceneShape(true), &loc, nullptr);
  glUseProgram(program);
  // Holds the origin and the reciprocal of the size; a width of 1920 gives about 0.00052.
  const float viewport[4] = {0, 0, 1.0f / float(zuDraw::Width()), 1.0f / float(zuDraw::Height())};
  const float ambient[4] = {127 / 255.f, 127 / 255.f, 127 / 255.f, 1};
  glUniform4fv(loc.viewport, 1, viewport);
  glUniform4fv(loc.ambient, 1, ambient);
  glUniform1i(loc.alphaRef, 224);
  glUniform1i(loc.sampler, 0);
  GLuint sampler = 0;
  glGenSamplers(1, &sampler);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  std::map<int, GLuint> textures;
  // GL texture names are looked up before timing. Ids below kFirstLoadedObject stay out of the map
  // and are replayed as texture 0.
  for (const Call& c : rec.calls)
    if (c.kind == Call::Texture && int(c.a) >= zuDraw::kFirstLoadedObject)
      textures[int(c.a)] = zuDraw::ObjectSurface(int(c.a))->texture();

  zu4D::D3DMATRIX viewProjection;
  zu4D::MatrixMultiply(viewProjection, zu4D::Cache().savedView, zu4D::Cache().projection);
  glBindFramebuffer(GL_FRAMEBUFFER, zuDraw::BackBuffer()->framebuffer());
  glViewport(0, 0, zuDraw::Width(), zuDraw::Height());
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  // Direct3D takes flat shading values from a triangle's first vertex, while GL uses the last by
  // default.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  glActiveTexture(GL_TEXTURE0);
  glBindSampler(0, sampler);
  // A clip list draws once per rectangle, through the scissor.
  const std::vector<gpu::ClipRect> whole{{0, 0, zuDraw::Width(), zuDraw::Height()}};
  // Points either at whole or into a recorded call. That is valid because rec.calls no longer
  // grows once the recording is over.
  const std::vector<gpu::ClipRect>* clips = &whole;
  const auto clipped = [&](auto draw) {
    for (const gpu::ClipRect& r : *clips) {
      // GL measures the scissor from the bottom edge, the clip list from the top. On a height of
      // 1080, a rectangle at y 100 and 200 high starts at 780.
      glScissor(r.x, zuDraw::Height() - r.y - r.height, r.width, r.height);
      draw();
    }
  };
  glEnable(GL_SCISSOR_TEST);
  for (auto _ : state) {
    // Source and destination factors arrive as separate states, but glBlendFunc takes both, so the
    // latest of each is remembered. They start over on each pass, so one pass does not inherit the
    // factors of the last.
    uint32_t src = gpu::BLEND_SRCALPHA, dst = gpu::BLEND_INVSRCCOLOR;
    glEnable(GL_BLEND);
    for (const Call& c : rec.calls) switch (c.kind) {
        case Call::State:
          if (c.a == gpu::RENDERSTATE_ALPHABLENDENABLE) c.b ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
          if (c.a == gpu::RENDERSTATE_SRCBLEND) src = c.b;
          if (c.a == gpu::RENDERSTATE_DESTBLEND) dst = c.b;
          glBlendFunc(glBlend(src), glBlend(dst));
          break;
        case Call::Transform:
          // Only world matrices are replayed; view and projection were multiplied once before the
          // loop.
          if (c.a == gpu::TRANSFORMSTATE_WORLD) {
            zu4D::D3DMATRIX m;
            zu4D::MatrixMultiply(m, c.m, viewProjection);
            glUniformMatrix4fv(loc.transform, 1, GL_FALSE, &m.m[0][0]);
          }
          break;
        case Call::Texture:
          // Checking with count() first keeps operator[] from adding an entry for an id that has
          // no texture.
          glBindTexture(GL_TEXTURE_2D, textures.count(int(c.a)) ? textures[int(c.a)] : 0);
          break;
        case Call::Material: {
          const zu4D::D3DMATERIAL7& m = c.material;
          // Four vectors in the order diffuse, ambient, specular, emissive, uploaded as one array
          // starting at loc.material.
          const float values[16] = {m.diffuse.r,  m.diffuse.g,  m.diffuse.b,  m.diffuse.a,
                                    m.ambient.r,  m.ambient.g,  m.ambient.b,  m.ambient.a,
                                    m.specular.r, m.specular.g, m.specular.b, m.specular.a,
                                    m.emissive.r, m.emissive.g, m.emissive.b, m.emissive.a};
          glUniform4fv(loc.material, 4, values);
          break;
        }
        case Call::Draw:
          glBindVertexArray(vaos[c.vb].first);
          clipped([&] { glDrawArrays(GL_TRIANGLES, GLint(c.a), GLsizei(c.b)); });
          break;
        case Call::DrawIndexed:
          glBindVertexArray(vaos[c.vb].first);
          clipped([&] { glDrawElements(GL_TRIANGLES, GLsizei(c.b), GL_UNSIGNED_SHORT, nullptr); });
          break;
        case Call::Clip:
          clips = c.rects.empty() ? &whole : &c.rects;
          break;
      }
    glFlush();
    glFinish();
  }
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
  glBindSampler(0, 0);
  glDeleteSamplers(1, &sampler);
  for (auto& [vb, ids] : vaos) {
    glDeleteVertexArrays(1, &ids.first);
    glDeleteBuffers(1, &ids.second);
  }
  for (auto& [p, e] : elements) glDeleteBuffers(1, &e);
  glDeleteProgram(program);
  // The raw calls above changed GL state without going through the gpu layer, so this follows the
  // last of them.
  gpu::touchState();
  releaseField();
  setBuildTickHook(nullptr);
}

}  // namespace

// Wall time is used throughout because a software renderer works on threads of its own, which the
// calling thread's processor time would leave out.
BENCHMARK(flake_build_ours)->Name("flake_build/ours")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(flake_build_baseline)->Name("flake_build/baseline")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(scene_render_ours)->Name("scene_render/ours")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(scene_render_baseline)->Name("scene_render/baseline")->UseRealTime()->Unit(benchmark::kMillisecond);
