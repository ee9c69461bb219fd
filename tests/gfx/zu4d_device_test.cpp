// The 3D device on the headless GL context: Init and its defaults, the setters, the
// release, and the error texts of a failed Init.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gfx/d3d/zu_4d.h"
#include "zu4d_fixture.h"

namespace {

namespace gpu = platform::gpu;
using zu4dtest::boxes;
using zu4dtest::DeviceTest;

// The output starts as 0xDEADBEEF, so a read that leaves it untouched cannot pass for 0, which
// many checks here expect.
uint32_t renderState(gpu::Device& d, uint32_t state) {
  uint32_t v = 0xDEADBEEF;
  d.GetRenderState(gpu::RenderStateType(state), &v);
  return v;
}
// Stage 0 is the stage read throughout these tests; the seed value serves the same purpose as in
// renderState.
uint32_t stageState(gpu::Device& d, uint32_t type) {
  uint32_t v = 0xDEADBEEF;
  d.GetTextureStageState(0, gpu::TextureStageStateType(type), &v);
  return v;
}

using Zu4dInit = DeviceTest;

// The states are given by their raw Direct3D numbers and read back once open() has finished, so
// what is compared is the final value of each state.
TEST_F(Zu4dInit, SetsTheDefaultStatesInOrder) {
  open(64, 48);
  EXPECT_TRUE(boxes().empty());
  gpu::Device& d = device();
  const struct {
    uint32_t state, value;
  } states[] = {
      {28, 0},           // fog off
      {140, 3},          // linear vertex fog
      {7, 1},            // Z enable
      {26, 1},           // dither
      {29, 1},           // specular
      {9, 2},            // Gouraud
      {8, 3},            // solid
      {2, 0},            // no antialiasing
      {4, 1},            // perspective
      {41, 0},           // no colour key
      {139, 0xFF7F7F7F}  // ambient 0.5
  };
  for (const auto& s : states) EXPECT_EQ(renderState(d, s.state), s.value) << s.state;
  // Types 4 to 6 are the alpha settings that SetAlphaMode rewrites, and 16 and 17 the filters that
  // SetTextureFilter rewrites; the setter tests below start from these values.
  const struct {
    uint32_t type, value;
  } stage[] = {{1, 4}, {2, 2}, {3, 0}, {4, 4}, {5, 2}, {6, 0}, {16, 2}, {17, 2}};
  for (const auto& s : stage) EXPECT_EQ(stageState(d, s.type), s.value) << s.type;
}

TEST_F(Zu4dInit, CameraRecordViewportAndProjection) {
  open(64, 48);
  const zu4D::RenderStateCache& c = zu4D::Cache();
  // A nonzero code marks an entry as in use. The camera holds entry 0, so the first object made
  // gets entry 1, and the other entries must start out free.
  EXPECT_EQ(zu4D::Mesh(0).code, 0x10000u);
  for (int i = 1; i < zu4D::kObjectCount; ++i) ASSERT_EQ(zu4D::Mesh(i).code, 0u) << i;
  EXPECT_EQ(c.viewport[0], 0);
  EXPECT_EQ(c.viewport[1], 0);
  EXPECT_EQ(c.viewport[2], 64);
  EXPECT_EQ(c.viewport[3], 48);
  gpu::Viewport vp;
  device().GetViewport(&vp);
  EXPECT_EQ(vp.width, 64u);
  EXPECT_EQ(vp.height, 48u);
  EXPECT_EQ(c.nearPlane, 1.0f);
  EXPECT_EQ(c.farPlane, 1000.0f);
  // The aspect is height over width, 48 / 64 = 0.75, not the more usual width over height.
  EXPECT_EQ(c.aspect, 0.75f);
  EXPECT_FLOAT_EQ(c.fieldOfView, float(std::numbers::pi / 3));
  zu4D::D3DMATRIX p;
  device().GetTransform(gpu::TRANSFORMSTATE_PROJECTION, &p);
  // The expected matrix comes from the same function with the same arguments, so the elements can
  // be compared exactly.
  const zu4D::D3DMATRIX expected = zu4D::ProjectionMatrix(1.0f, 1000.0f, 0.75f, float(std::numbers::pi / 3));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(p.m[i][j], expected.m[i][j]);
  EXPECT_EQ(c.vertexCounter, 0u);
  EXPECT_EQ(c.managedTextures, 1);
  EXPECT_EQ(c.deviceCaps & 1, 1);
}

TEST_F(Zu4dInit, A16BitDisplayChoosesOneBitAlpha) {
  open(32, 32, 16);
  const zu4D::RenderStateCache& c = zu4D::Cache();
  // chosenFormat is an index into textureFormats, and ChooseAlphaFormat returns -1 when no format
  // suits, so this must stop the test before the subscript below.
  ASSERT_GE(c.chosenFormat, 0);
  const zu4D::TextureFormat& f = c.textureFormats[c.chosenFormat];
  EXPECT_EQ(f.bitCount, 16u);
  EXPECT_EQ(f.alphaMask, 0x8000u);
  EXPECT_EQ(zuDraw::TextureCapabilities().chosenFormat, platform::PixelFormat::A1R5G5B5);
  // The list holds only formats that passed the filter, so an index into it is not an index into
  // everything the device offers.
  for (int i = 0; i < c.textureFormatCount; ++i)
    EXPECT_TRUE(zu4D::TextureFormatQualifies(c.textureFormats[i]));
}

TEST_F(Zu4dInit, A32BitDisplayChoosesEightBitAlpha) {
  open(32, 32, 32);
  EXPECT_EQ(zuDraw::TextureCapabilities().chosenFormat, platform::PixelFormat::A8R8G8B8);
}

// InitTransforms moves the camera's pending transform into three places, its world matrix, the
// cached view and the device's view, and then clears the translation. A second call therefore does
// not find the 6 still waiting in the transform.
TEST_F(Zu4dInit, CameraScaleAndTranslationBecomeTheView) {
  open(32, 32);
  zu4D::MeshObject& camera = zu4D::Mesh(0);
  camera.transform.m[3][2] = 6.0f;
  zu4D::InitTransforms();
  EXPECT_EQ(zu4D::Cache().savedView.m[3][2], 6.0f);
  EXPECT_EQ(camera.world.m[3][2], 6.0f);
  EXPECT_EQ(camera.transform.m[3][2], 0.0f);
  zu4D::D3DMATRIX view;
  device().GetTransform(gpu::TRANSFORMSTATE_VIEW, &view);
  EXPECT_EQ(view.m[3][2], 6.0f);
}

// SetUp makes no display by itself and open() is not called, so Init has nothing to attach to. It
// reports that once and leaves the device pointer null.
TEST_F(Zu4dInit, WithoutADisplayThereIsNoDirect3D) {
  zuDraw::Release();
  EXPECT_EQ(zu4D::Init(), 0);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0], "zu4D::Init : Direct3D IMが取得できません");
  EXPECT_EQ(zu4D::Cache().device, nullptr);
  // Everything does nothing now.
  EXPECT_EQ(zu4D::Primitive::Square(1, 1, 1, 1, 1, 1), 0);
  // Calls made without a device return 0 or do nothing, and the box count below is still 1 after
  // them.
  EXPECT_EQ(zu4D::Texture::Compress(-1, 1), 0);
  zu4D::SetBlendMode(2);
  EXPECT_EQ(boxes().size(), 1u);
}

using Zu4dSetters = DeviceTest;

// The first argument ends up in type 17. The value 3 is outside the accepted pair and changes
// neither filter, and the call with (1, 0) sets type 17 to 1 while type 16 keeps its 2.
TEST_F(Zu4dSetters, TextureFilterTakesOnlyPointAndLinear) {
  open(16, 16);
  gpu::Device& d = device();
  zu4D::SetTextureFilter(1, 1);
  zu4D::SetTextureFilter(2, -1);
  EXPECT_EQ(stageState(d, 17), 2u);
  EXPECT_EQ(stageState(d, 16), 2u);
  zu4D::SetTextureFilter(3, 3);
  EXPECT_EQ(stageState(d, 17), 2u);
  EXPECT_EQ(stageState(d, 16), 2u);
  zu4D::SetTextureFilter(1, 0);
  EXPECT_EQ(stageState(d, 17), 1u);
  EXPECT_EQ(stageState(d, 16), 2u);
}

// State 9 is the shading and state 8 the fill. Mode 1 is Gouraud and solid, 2 flat and solid, 3
// flat wireframe and 4 flat points; 0 and 5 give the same result as 4.
TEST_F(Zu4dSetters, ShadeModes) {
  open(16, 16);
  gpu::Device& d = device();
  const struct {
    int mode;
    uint32_t shade, fill;
  } cases[] = {{1, 2, 3}, {2, 1, 3}, {3, 1, 2}, {4, 1, 1}, {0, 1, 1}, {5, 1, 1}};
  for (const auto& c : cases) {
    zu4D::SetShadeMode(c.mode);
    EXPECT_EQ(renderState(d, 9), c.shade) << c.mode;
    EXPECT_EQ(renderState(d, 8), c.fill) << c.mode;
  }
}

TEST_F(Zu4dSetters, AlphaModeAlphaTestAndSimpleStates) {
  open(16, 16);
  gpu::Device& d = device();
  zu4D::SetAlphaMode(1);
  EXPECT_EQ(stageState(d, 4), 2u);
  EXPECT_EQ(stageState(d, 5), 2u);
  // A mode other than 1 lands on the modulating setup that Init also leaves: operation 4 with
  // second argument 0.
  zu4D::SetAlphaMode(7);
  EXPECT_EQ(stageState(d, 4), 4u);
  EXPECT_EQ(stageState(d, 6), 0u);
  // One call sets three states: the test is switched on, the comparison becomes 7, and the
  // reference keeps only its low byte, so 0x1A0 is stored as 0xA0.
  zu4D::SetAlphaTest(gpu::CMP_GREATEREQUAL, 0x1A0);
  EXPECT_EQ(renderState(d, 15), 1u);
  EXPECT_EQ(renderState(d, 24), 0xA0u);
  EXPECT_EQ(renderState(d, 25), 7u);
  // A nonzero argument is stored as 1, not as the 5 passed in.
  zu4D::SetZEnable(5);
  EXPECT_EQ(renderState(d, 7), 1u);
  zu4D::SetZWrite(0);
  EXPECT_EQ(renderState(d, 14), 0u);
  zu4D::SetColorKeyEnable(1);
  EXPECT_EQ(renderState(d, 41), 1u);
  // Channels are truncated after scaling: 0.25 x 255 = 63.75 gives 0x3F. The alpha byte is 0xFF
  // whatever the colour.
  zu4D::SetAmbient(1.0f, 0.0f, 0.25f);
  EXPECT_EQ(renderState(d, 139), 0xFFFF003Fu);
  // The value for "on" is read from the cache rather than fixed, so the check follows whatever
  // mode was recorded for this device.
  zu4D::SetAntialias(1);
  EXPECT_EQ(renderState(d, 2), zu4D::Cache().antialiasMode);
  zu4D::SetAntialias(0);
  EXPECT_EQ(renderState(d, 2), 0u);
  for (uint32_t state : {136u, 142u, 41u}) {
    zu4D::SetRenderState(gpu::RenderStateType(state), 0);
    EXPECT_EQ(renderState(d, state), 0u) << state;
  }
  // Reading type 13 back also ties the named constant to the raw number used by stageState.
  zu4D::SetTextureStageState(gpu::TSS_ADDRESSU, 3);
  EXPECT_EQ(stageState(d, 13), 3u);
}

TEST_F(Zu4dSetters, BlendModesFollowAvailability) {
  open(16, 16);
  gpu::Device& d = device();
  // Mode 3 takes its availability from entry 1 of blendAvailable, and that entry decides whether
  // state 27, the blend switch, is on.
  zu4D::SetBlendMode(3);
  EXPECT_EQ(renderState(d, 27), uint32_t(zu4D::Cache().blendAvailable[1]));
  EXPECT_EQ(renderState(d, 19), 5u);
  EXPECT_EQ(renderState(d, 20), 2u);
  zu4D::SetBlendMode(0);  // unchanged
  EXPECT_EQ(renderState(d, 20), 2u);
  // Mode 1 only switches blending off; the source factor 5 from mode 3 is still in place.
  zu4D::SetBlendMode(1);
  EXPECT_EQ(renderState(d, 27), 0u);
  EXPECT_EQ(renderState(d, 19), 5u);
  zu4D::SetBlendMode(6);
  EXPECT_EQ(renderState(d, 19), 9u);
  EXPECT_EQ(renderState(d, 20), 5u);
  zu4D::SetBlendMode(9);  // nothing
  EXPECT_EQ(renderState(d, 19), 9u);

  // A device without ONE among its destination factors draws mode 3 unblended.
  zu4D::Cache().blendAvailable[1] = 0;
  // The factors do not matter for this case: with the entry cleared, the blend switch itself must
  // go to 0.
  zu4D::SetBlendMode(3);
  EXPECT_EQ(renderState(d, 27), 0u);
}

// Release frees the objects along with the device, so a mesh index kept from before no longer
// refers to a live object.
TEST_F(Zu4dSetters, ReleaseLeavesNothingBehind) {
  open(16, 16);
  const int k = zu4D::Primitive::Square(2, 2, 1, 1, 1, 1);
  ASSERT_NE(k, 0);
  zu4D::Release();
  EXPECT_EQ(zu4D::Cache().device, nullptr);
  EXPECT_EQ(zu4D::Mesh(k).code, 0u);
  EXPECT_EQ(zu4D::Mesh(k).vertexBuffer, nullptr);
  EXPECT_EQ(zu4D::Mesh(0).code, 0x10000u);  // the camera record stays
  // With no device the call must fail with 0 instead of using the null pointer.
  EXPECT_EQ(zu4D::CreateVertexBuffer(k), 0);
  // TearDown calls Release once more after this, so repeated calls have to be harmless for the
  // fixture as well.
  zu4D::Release();  // twice is harmless
}

}  // namespace
