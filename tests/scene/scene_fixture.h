// The 3D device on a small headless display with the start view the program sets, the
// settings at their defaults, and the flake field built from a fixed seed and prepared as
// the program does; plus a device that records the scene's calls instead of drawing.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "config/app_state.h"
#include "config/settings.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/zu4d_fixture.h"
#include "scene/scene.h"
#include "scene/scene_device.h"

namespace scenetest {

inline std::vector<FlakeSeed>& capturedSeeds() {
  static std::vector<FlakeSeed> s;
  return s;
}

// The build's tick: always go on, keeping a copy of the seeds once they exist.
inline int captureTick() {
  if (const FlakeSeed* s = flakeSeeds(); s && capturedSeeds().empty())
    capturedSeeds().assign(s, s + settings.flakesPerObject);
  return 1;
}

class SceneTest : public zu4dtest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    resetSettings();
    resetAppState();
    inputs = scene::FrameInputs{};
    resetRenderScene();
    bitmapFromFile = 0;
    capturedSeeds().clear();
    setBuildTickHook(captureTick);
  }
  void TearDown() override {
    scene::setSceneDevice(nullptr);
    setBuildTickHook(nullptr);
    DeviceTest::TearDown();
  }

  // The display and device, and the view the start sets.
  void openScene(int w = 64, int h = 48) {
    open(w, h, 32);
    scene::setStartView();
  }

  // Builds the field from seed 1, prepares the scene, and sets the inputs of a frame after
  // the warm-up and the fade-in.
  int build() {
    settings.flakesPerObject = flakesPerObjectFor(settings.SNOWNUM);
    settings.drawMask = drawMaskFor(settings.DRAWNUM_PER4);
    seedRandom(1);
    const int ok = buildFlakeField();
    scene::prepare();
    for (int i = 0; i < 100; ++i)
      inputs.objectFade[i] = (i & settings.drawMask) == settings.drawMask ? 10 : 0;
    inputs.fadeIn = 1.0f;
    inputs.yieldInterval = 1000;
    return ok;
  }

  // One render step with `inputs`.
  scene::DrawFigures render() { return renderScene(inputs); }

  scene::FrameInputs inputs;

  // The vertices of a built entry, as written into its buffer.
  template <class V>
  static std::vector<V> vertices(int index) {
    const DrawRecord& r = drawRecords[index];
    std::vector<V> out;
    if (!r.vertexBuffer) return out;
    void* data = nullptr;
    if (r.vertexBuffer->Lock(platform::surface::LockReadOnly, &data) != platform::gpu::Result::Ok) return out;
    const V* v = static_cast<const V*>(data);
    out.assign(v, v + r.vertexCount);
    r.vertexBuffer->Unlock();
    return out;
  }
};

// Records what the scene asks of the device.
struct Call {
  enum Kind { Begin, End, State, Stage, Transform, Texture, Material, Draw, DrawIndexed, Clip } kind;
  uint32_t a = 0, b = 0;
  zu4D::D3DMATRIX m{};
  zu4D::D3DMATERIAL7 material{};
  std::vector<platform::gpu::ClipRect> rects{};  // Clip: the list set
};

class RecordingDevice : public scene::SceneDevice {
 public:
  std::vector<Call> calls;
  int beginResult = 1;
  int beginScene() override {
    calls.push_back({Call::Begin});
    return beginResult;
  }
  void endScene() override { calls.push_back({Call::End}); }
  void setRenderState(uint32_t s, uint32_t v) override {
    calls.push_back({Call::State, s, v});
    states[s] = v;
  }
  uint32_t renderState(uint32_t s) override { return states.count(s) ? states[s] : 0; }
  void setStageState(uint32_t s, uint32_t v) override {
    calls.push_back({Call::Stage, s, v});
    stages[s] = v;
  }
  uint32_t stageState(uint32_t s) override { return stages.count(s) ? stages[s] : 0; }
  void setTransform(uint32_t which, const zu4D::D3DMATRIX& m) override {
    Call c{Call::Transform, which};
    c.m = m;
    calls.push_back(c);
    last[which & 3] = m;
  }
  zu4D::D3DMATRIX getTransform(uint32_t which) override { return last[which & 3]; }
  void setTexture(int t) override { calls.push_back({Call::Texture, uint32_t(t)}); }
  void setMaterial(const zu4D::D3DMATERIAL7& m) override {
    Call c{Call::Material};
    c.material = m;
    calls.push_back(c);
  }
  void drawPrimitiveVB(zu4D::VertexBuffer*, uint32_t start, uint32_t count) override {
    calls.push_back({Call::Draw, start, count});
  }
  void drawIndexedPrimitiveVB(zu4D::VertexBuffer*, uint32_t, uint32_t n, const uint16_t*,
                              uint32_t i) override {
    calls.push_back({Call::DrawIndexed, n, i});
  }
  void setClipList(const platform::gpu::ClipRect* rects, uint32_t count) override {
    Call c{Call::Clip, count};
    c.rects.assign(rects, rects + count);
    calls.push_back(c);
  }
  int count(Call::Kind k) const {
    int n = 0;
    for (const Call& c : calls) n += c.kind == k;
    return n;
  }
  zu4D::D3DMATRIX last[4] = {zu4D::Identity(), zu4D::Identity(), zu4D::Identity(), zu4D::Identity()};
  std::map<uint32_t, uint32_t> states, stages;  // as last set; 0 when never
};

}  // namespace scenetest
