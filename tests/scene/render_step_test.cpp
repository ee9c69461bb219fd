// The render step: slot order and fade, materials, tiles and trimming, texture caching,
// wireframe, stereo, and pixels on the headless device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/gpu/context.h"
#include "scene_fixture.h"

namespace {

using scenetest::Call;
using scenetest::RecordingDevice;
using RenderStep = scenetest::SceneTest;

// World z of every flake draw, in order.
std::vector<float> drawDepths(const RecordingDevice& d) {
  std::vector<float> out;
  float z = -1;
  for (const Call& c : d.calls) {
    if (c.kind == Call::Transform && c.a == platform::gpu::TRANSFORMSTATE_WORLD) z = c.m.m[3][2];
    if (c.kind == Call::Draw) out.push_back(z);
  }
  return out;
}

TEST_F(RenderStep, BackToFrontWithinFourHundredDraws) {
  openScene();
  ASSERT_EQ(build(), 1);
  RecordingDevice d;
  scene::setSceneDevice(&d);
  render();
  EXPECT_EQ(d.calls.front().kind, Call::Begin);
  EXPECT_EQ(d.calls.back().kind, Call::End);
  const std::vector<float> z = drawDepths(d);
  EXPECT_GE(z.size(), 100u);
  EXPECT_LE(z.size(), 400u);
  EXPECT_TRUE(std::is_sorted(z.rbegin(), z.rend()));
  // Every object shows at least its first tile, and the ranges are whole again.
  EXPECT_EQ(std::set<float>(z.begin(), z.end()).size(), 100u);
  for (int f = 0; f < 100; ++f) {
    EXPECT_EQ(drawRecords[flakeFrames[f]].drawStart, 0);
    EXPECT_EQ(drawRecords[flakeFrames[f]].drawCount, drawRecords[flakeFrames[f]].vertexCount);
  }
  // A texture is set only when it changes.
  int previous = -2;
  for (const Call& c : d.calls)
    if (c.kind == Call::Texture) {
      EXPECT_NE(int(c.a), previous);
      previous = int(c.a);
    }
}

TEST_F(RenderStep, ReportsTheDecorationsIndicesForTheOverlay) {
  openScene();
  ASSERT_EQ(build(), 1);
  struct Case {
    int stereo, frame;
  } cases[] = {{0, 1}, {1, 1}, {0, 0}};
  for (const Case& c : cases) {
    settings.STEREOEYE_CROSS = c.stereo;
    settings.FRAME = c.frame;
    RecordingDevice d;
    scene::setSceneDevice(&d);
    const scene::DrawFigures figures = render();
    uint32_t indices = 0;
    for (const Call& call : d.calls)
      if (call.kind == Call::DrawIndexed) indices += call.b;
    EXPECT_EQ(figures.drawnIndices, indices) << "stereo " << c.stereo << " frame " << c.frame;
    EXPECT_EQ(indices > 0, c.frame == 1);
    scene::setSceneDevice(nullptr);
  }
}

int yieldsMade = 0;
void countYield() { ++yieldsMade; }

TEST_F(RenderStep, YieldsAfterMoreThanTheIntervalOfDrawsPerEye) {
  openScene();
  ASSERT_EQ(build(), 1);
  struct Case {
    int stereo, interval;
  } cases[] = {{0, 10}, {0, 15}, {1, 10}, {0, 1000}};
  for (const Case& c : cases) {
    settings.STEREOEYE_CROSS = c.stereo;
    RecordingDevice d;
    scene::setSceneDevice(&d);
    inputs.yieldInterval = c.interval;
    inputs.yield = countYield;
    yieldsMade = 0;
    const scene::DrawFigures figures = render();
    // The count starts again with each eye; the decoration's draws do not count.
    int expected = 0, draws = 0;
    for (const Call& call : d.calls) {
      if (call.kind == Call::Transform && call.a == platform::gpu::TRANSFORMSTATE_VIEW)
        draws = 0;  // the next eye
      if (call.kind == Call::Draw && ++draws > c.interval) {
        ++expected;
        draws = 0;
      }
    }
    EXPECT_EQ(yieldsMade, expected) << "stereo " << c.stereo << " interval " << c.interval;
    EXPECT_EQ(figures.yields, expected);
    EXPECT_EQ(expected > 0, c.interval < 1000);
    // Without a wait to make, none is counted.
    inputs.yield = nullptr;
    EXPECT_EQ(render().yields, 0);
    scene::setSceneDevice(nullptr);
  }
}

TEST_F(RenderStep, DrawMaskThreeDrawsEveryFourthSlot) {
  openScene();
  settings.DRAWNUM_PER4 = 1;
  ASSERT_EQ(build(), 1);
  ASSERT_EQ(settings.drawMask, 3);
  RecordingDevice d;
  scene::setSceneDevice(&d);
  render();
  std::set<float> expected;
  for (int k = 3; k < 100; k += 4) expected.insert(objectDepth[objectFrameOffset[k]]);
  const std::vector<float> z = drawDepths(d);
  EXPECT_EQ(std::set<float>(z.begin(), z.end()), expected);
}

TEST_F(RenderStep, TrimsHalfPatternsAndRestores) {
  openScene();
  ASSERT_EQ(build(), 1);
  // Object 90 (slot 9 draws 9; find the slot of object 0): at depth 0 its lower half
  // hangs below the view when the row starts low.
  for (int o = 0; o < 100; ++o) objectFallOffset[o] = -0.9f * objectHalfHeight[o];
  RecordingDevice d;
  scene::setSceneDevice(&d);
  render();
  int halves = 0;
  for (const Call& c : d.calls)
    if (c.kind == Call::Draw && (c.a == 372 || c.b == 372)) ++halves;
  EXPECT_GT(halves, 0);
  for (int f = 0; f < 100; ++f) EXPECT_EQ(drawRecords[flakeFrames[f]].drawCount, 750);
}

TEST_F(RenderStep, SlotFadeAndFadeInSetTheMaterials) {
  openScene();
  ASSERT_EQ(build(), 1);
  for (int k = 0; k < 100; ++k) inputs.objectFade[k] = k == 99 ? 5 : 0;
  inputs.fadeIn = 0.5f;
  RecordingDevice d;
  scene::setSceneDevice(&d);
  render();
  const int o = objectFrameOffset[99];
  const float l = 1 - std::cos(5 * 0.1f * 90 * 0.017453277777777776f);
  const float v = objectShade[o] * 0.5f;
  EXPECT_NEAR(l, 0.293f, 0.001f);
  EXPECT_FLOAT_EQ(sceneMaterials[0].ambient.r, v * l);
  EXPECT_FLOAT_EQ(sceneMaterials[0].emissive.g, 0.5f * v * l);
  EXPECT_FLOAT_EQ(sceneMaterials[1].ambient.b, 0.5f * l);
  EXPECT_FLOAT_EQ(sceneMaterials[1].emissive.r, 0.5f * l);
  for (float z : drawDepths(d)) EXPECT_EQ(z, objectDepth[o]);
}

TEST_F(RenderStep, FailedBeginSceneDrawsNothing) {
  openScene();
  ASSERT_EQ(build(), 1);
  RecordingDevice d;
  d.beginResult = 0;
  scene::setSceneDevice(&d);
  render();
  ASSERT_EQ(d.calls.size(), 1u);
  EXPECT_EQ(d.calls[0].kind, Call::Begin);
}

TEST_F(RenderStep, WireframeHandPaintedIsUntexturedLines) {
  openScene();
  settings.WIREFRAME = 1;
  settings.HANDPAINTED = 1;
  settings.FRAME = 0;
  ASSERT_EQ(build(), 1);
  RecordingDevice d;
  scene::setSceneDevice(&d);
  render();
  int textures = 0;
  for (const Call& c : d.calls)
    if (c.kind == Call::Texture) {
      EXPECT_EQ(int(c.a), -1);
      ++textures;
    }
  EXPECT_EQ(textures, 100);
  uint32_t fill = 0;
  device().GetRenderState(platform::gpu::RENDERSTATE_FILLMODE, &fill);
  EXPECT_EQ(fill, 2u);
}

TEST_F(RenderStep, StereoDrawsBothEyesAndEndsOnTheRightHalf) {
  openScene(64, 48);
  settings.STEREOEYE_CROSS = 1;
  ASSERT_EQ(build(), 1);
  RecordingDevice d;
  scene::setSceneDevice(&d);
  render();
  EXPECT_EQ(d.count(Call::Begin), 1);
  EXPECT_EQ(d.count(Call::DrawIndexed), 4);  // the decoration, once per eye
  const zu4D::RenderStateCache& c = zu4D::Cache();
  EXPECT_EQ(c.viewport[0], 32);
  EXPECT_EQ(c.viewport[2], 64);
  EXPECT_FLOAT_EQ(c.aspect, 1.5f);
  // Eye 1 sits at x = -0.15 and looks at the origin.
  const zu4D::D3DMATRIX& view = c.savedView;
  EXPECT_NEAR(view.m[3][2], 6.0019f, 1e-4f);
}

TEST_F(RenderStep, DecorationStatesThenSceneStatesAgain) {
  openScene();
  ASSERT_EQ(build(), 1);
  RecordingDevice d;
  scene::setSceneDevice(&d);
  render();
  ASSERT_EQ(d.count(Call::DrawIndexed), 2);
  // After the decoration the scene's blend comes back: source alpha, inverse source colour.
  uint32_t src = 0, dst = 0, key = 1;
  for (const Call& c : d.calls) {
    if (c.kind != Call::State) continue;
    if (c.a == platform::gpu::RENDERSTATE_SRCBLEND) src = c.b;
    if (c.a == platform::gpu::RENDERSTATE_DESTBLEND) dst = c.b;
    if (c.a == platform::gpu::RENDERSTATE_COLORKEYENABLE) key = c.b;
  }
  EXPECT_EQ(src, platform::gpu::BLEND_SRCALPHA);
  EXPECT_EQ(dst, platform::gpu::BLEND_INVSRCCOLOR);
  EXPECT_EQ(key, 0u);
}

// ---- Pixels ----------------------------------------------------------------------------

TEST_F(RenderStep, FadeInZeroLeavesTheBackground) {
  openScene(96, 72);
  settings.FRAME = 0;
  ASSERT_EQ(build(), 1);
  paint(zuDraw::BackBuffer(), [](int, int) { return 0x606060u; });
  inputs.fadeIn = 0;
  render();
  for (uint32_t p : screen()) ASSERT_EQ(p, 0x606060u);
}

TEST_F(RenderStep, FlakesBrightenTheBackground) {
  openScene(96, 72);
  settings.FRAME = 0;
  ASSERT_EQ(build(), 1);
  paint(zuDraw::BackBuffer(), [](int, int) { return 0x606060u; });
  render();
  int brighter = 0;
  for (uint32_t p : screen()) {
    const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
    ASSERT_GE(r, 0x60);
    ASSERT_GE(g, 0x60);
    ASSERT_GE(b, 0x60);
    brighter += r > 0x70;
  }
  EXPECT_GT(brighter, 20);
}

TEST_F(RenderStep, PetalsArePink) {
  openScene(96, 72);
  settings.SAKURA = 1;
  settings.FRAME = 0;
  ASSERT_EQ(build(), 1);
  zuDraw::Clear();
  render();
  int drawn = 0;
  for (uint32_t p : screen()) {
    const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
    if (r + g + b < 60) continue;
    ++drawn;
    EXPECT_GE(r + 2, g);
    EXPECT_GE(b + 16, g);
  }
  EXPECT_GT(drawn, 20);
}

// The frame picture stretched over the view ends at the view's edges: one colour per edge of
// the picture, and each edge of the view shows its own colour only (wrapping, the linear
// filter took in a quarter of the opposite edge's).
TEST_F(RenderStep, TheFramePictureIsClampedAtTheViewsEdges) {
  std::filesystem::create_directories(dir_.file("Frame/Frame1"));
  writeBmp("Frame/Frame1/Frame.bmp", 48, 36, [](int, int) { return 0u; });  // adds nothing
  writeBmp("Frame/Frame1/Frame2.bmp", 48, 36, [](int x, int y) -> uint32_t {
    if (y == 0) return 0xFF0000;   // top: red
    if (y == 35) return 0x00FF00;  // bottom: green
    if (x == 0) return 0x0000FF;   // left: blue
    if (x == 47) return 0xFFFF00;  // right: yellow
    return 0x808080;
  });
  openScene(96, 72);
  ASSERT_EQ(build(), 1);
  zuDraw::Clear();
  render();
  const std::vector<uint32_t> px = screen();
  auto at = [&](int x, int y) { return px[size_t(y) * 96 + size_t(x)]; };
  struct Edge {
    const char* name;
    int x0, y0, dx, dy, count;
    uint32_t colour;
  } edges[] = {
      {"top", 8, 0, 1, 0, 80, 0xFF0000},
      {"bottom", 8, 71, 1, 0, 80, 0x00FF00},
      {"left", 0, 8, 0, 1, 56, 0x0000FF},
      {"right", 95, 8, 0, 1, 56, 0xFFFF00},
  };
  for (const Edge& e : edges)
    for (int i = 0; i < e.count; ++i) {
      const uint32_t p = at(e.x0 + i * e.dx, e.y0 + i * e.dy);
      for (int shift : {16, 8, 0}) {
        const int want = int((e.colour >> shift) & 255), got = int((p >> shift) & 255);
        ASSERT_NEAR(got, want, 8) << e.name << " edge, pixel " << i << ": " << std::hex << p;
      }
    }
  // The flakes after it wrap again, as before.
  uint32_t address = 0;
  platform::gpu::Device* device = zu4D::Cache().device;
  ASSERT_NE(device, nullptr);
  device->GetTextureStageState(0, platform::gpu::TSS_ADDRESSU, &address);
  EXPECT_EQ(address, uint32_t(platform::gpu::TADDRESS_WRAP));
  // Mesa keeps some objects of the decoration's textures until its context goes.
  zu4D::Release();
  zuDraw::Release();
  platform::gpu::destroy();
}

// Passes every call on to the library's device but the clip lists, which it counts: the
// scene as it would be drawn without them.
class Unclipped : public scene::SceneDevice {
 public:
  explicit Unclipped(bool drop) : drop_(drop) {}
  int clipLists = 0;  // lists of at least one rectangle asked for
  int beginScene() override { return real().beginScene(); }
  void endScene() override { real().endScene(); }
  void setRenderState(uint32_t s, uint32_t v) override { real().setRenderState(s, v); }
  uint32_t renderState(uint32_t s) override { return real().renderState(s); }
  void setStageState(uint32_t t, uint32_t v) override { real().setStageState(t, v); }
  uint32_t stageState(uint32_t t) override { return real().stageState(t); }
  void setTransform(uint32_t w, const zu4D::D3DMATRIX& m) override { real().setTransform(w, m); }
  zu4D::D3DMATRIX getTransform(uint32_t w) override { return real().getTransform(w); }
  void setTexture(int t) override { real().setTexture(t); }
  void setMaterial(const zu4D::D3DMATERIAL7& m) override { real().setMaterial(m); }
  void drawPrimitiveVB(zu4D::VertexBuffer* vb, uint32_t start, uint32_t count) override {
    real().drawPrimitiveVB(vb, start, count);
  }
  void drawIndexedPrimitiveVB(zu4D::VertexBuffer* vb, uint32_t start, uint32_t n, const uint16_t* indices,
                              uint32_t count) override {
    real().drawIndexedPrimitiveVB(vb, start, n, indices, count);
  }
  void setClipList(const platform::gpu::ClipRect* rects, uint32_t count) override {
    clipLists += count > 0;
    if (!drop_) real().setClipList(rects, count);
  }

 private:
  static scene::SceneDevice& real() {
    scene::setSceneDevice(nullptr);
    scene::SceneDevice& d = scene::sceneDevice();
    return d;
  }
  bool drop_;
};

// The frame pictures drawn only where they can show, and the flakes only where the opaque
// picture leaves the view, give the very pixels of everything drawn whole.
TEST_F(RenderStep, DrawingOnlyWhereTheDecorationShowsKeepsEveryPixel) {
  struct Case {
    const char* name;
    int width, height, bits;
    int antialias, stereo;
    const char* sash;  // "": the built-in pictures; "solid": a sash without any key colour
    bool clipped;      // whether clip lists are used at all
  } cases[] = {
      {"built-in pictures", 193, 109, 32, 0, 0, "", true},
      {"16-bit display", 160, 90, 16, 0, 0, "", true},
      {"antialiased", 128, 96, 32, 1, 0, "", true},
      {"a sash over all of the view", 96, 72, 32, 0, 0, "solid", true},
      {"stereo pair (the pictures lean: drawn whole)", 160, 90, 32, 0, 1, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.sash) == "solid") {
      std::filesystem::create_directories(dir_.file("Frame/Frame1"));
      writeBmp("Frame/Frame1/Frame2.bmp", 40, 30, [](int x, int y) { return 0x203040u + uint32_t(x + y); });
    }
    resetSettings();
    settings.ANTIALIAS = c.antialias;
    settings.STEREOEYE_CROSS = c.stereo;
    open(c.width, c.height, c.bits);
    scene::setStartView();
    resetRenderScene();
    ASSERT_EQ(build(), 1);
    const auto background = [](int x, int y) {
      return uint32_t((x * 7) & 255) << 16 | uint32_t((y * 5) & 255) << 8 | 0x30;
    };
    std::vector<uint32_t> frames[2];
    int clipLists = 0;
    for (int drop = 0; drop < 2; ++drop) {
      paint(zuDraw::BackBuffer(), background);
      Unclipped device(drop == 1);
      scene::setSceneDevice(&device);
      render();
      scene::setSceneDevice(nullptr);
      frames[drop] = screen();
      if (drop == 0) clipLists = device.clipLists;
    }
    EXPECT_EQ(clipLists > 0, c.clipped);
    int differ = 0;
    for (size_t i = 0; i < frames[0].size(); ++i) differ += frames[0][i] != frames[1][i];
    EXPECT_EQ(differ, 0);
    // The pictures are there: the sash's colours show at the view's edge.
    EXPECT_NE(frames[0][0], background(0, 0));
    std::filesystem::remove_all(dir_.file("Frame"));
    zu4D::Release();
    zuDraw::Release();
  }
}

TEST_F(RenderStep, WireframeDrawsLines) {
  openScene(96, 72);
  settings.WIREFRAME = 1;
  settings.HANDPAINTED = 1;
  settings.FRAME = 0;
  ASSERT_EQ(build(), 1);
  zuDraw::Clear();
  render();
  int drawn = 0;
  for (uint32_t p : screen()) drawn += p != 0;
  EXPECT_GT(drawn, 20);
}

}  // namespace

namespace {

using Camera = scenetest::SceneTest;

TEST_F(Camera, EyesOnA1024By768Display) {
  openScene(1024, 768);
  setEyeCamera(0);
  const zu4D::RenderStateCache& c = zu4D::Cache();
  EXPECT_EQ(c.viewport[0], 0);
  EXPECT_EQ(c.viewport[2], 512);
  EXPECT_EQ(c.viewport[3], 768);
  EXPECT_FLOAT_EQ(c.aspect, 1.5f);
  // The world origin seen from eye 0 lies at its distance straight ahead.
  const zu4D::D3DMATRIX& v = c.savedView;
  EXPECT_NEAR(v.m[3][0], 0, 1e-5f);
  EXPECT_NEAR(v.m[3][1], 0, 1e-5f);
  EXPECT_NEAR(v.m[3][2], 6.0019f, 1e-4f);
  // The eye maps to the view's origin.
  const float e[3] = {0.15f, 0, -6};
  for (int j = 0; j < 3; ++j)
    EXPECT_NEAR(e[0] * v.m[0][j] + e[1] * v.m[1][j] + e[2] * v.m[2][j] + v.m[3][j], 0, 1e-5f);
  setEyeCamera(1);
  EXPECT_EQ(c.viewport[0], 512);
  EXPECT_EQ(c.viewport[2], 1024);
  EXPECT_FLOAT_EQ(c.aspect, 1.5f);
  EXPECT_NEAR(zu4D::Mesh(0).world.m[3][0], -0.15f, 1e-6f);
}

}  // namespace
