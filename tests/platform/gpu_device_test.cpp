/*
 * Draws small scenes through the device into a 32 x 32 back buffer and compares the pixels read
 * back, along with the device's own counters, with values worked out by hand. The fixture builds
 * the surface first and the device on top of it. The helpers then fill vertex buffers and
 * textures, wrap a draw in a scene, and read the frame as 24-bit colours. Device state stays set
 * for the rest of a test, so a later step often relies on states that an earlier step left behind.
 * The tests run from formats and defaults through rasterisation and colour to redundant state
 * traffic.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gpu/context.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gl.h"
#include "platform/gpu/gl_shader.h"
#include "platform/image/image_file.h"
#include "platform/surface/surface.h"
#include "support/gl_test_fixture.h"

namespace gpu = platform::gpu;
using platform::PixelBuffer;
using platform::PixelFormat;
using platform::surface::Memory;
using platform::surface::Surface;
using namespace platform::gpu;  // the device's enums read as the SDK's names

namespace {

// Expected positions in the tests are written for this size: one unit of clip space is 16 pixels,
// so 0.25 moves a shape by 4, and (16, 16) is the centre. Changing it means reworking those
// numbers.
constexpr int kW = 32, kH = 32;

// The tests copy these structs straight into locked buffers, so field order and size must match
// the vertex format. This one is 16 bytes of position, 8 of colours and 8 of texture coordinates,
// the 32 that the stride table expects.
struct TlVertex {  // 0x1C4
  float sx, sy, sz, rhw;
  uint32_t color, specular;
  float tu, tv;
};
// Eight floats, 32 bytes, untransformed. The position goes through the world, view and projection
// matrices, which the tests leave at identity unless they set them.
struct Vertex {  // 0x112
  float x, y, z, nx, ny, nz, tu, tv;
};
// Like the lit vertex, but with a colour in place of the normal: 12 + 4 + 8 = 24 bytes.
struct ColorVertex {  // 0x142
  float x, y, z;
  uint32_t diffuse;
  float tu, tv;
};

// Owns the target and the device for one test. gtest builds a new fixture object per test, so
// states set in one test do not reach the next.
class DeviceTest : public testsupport::GlTest {
 protected:
  // A fatal assertion in the base SetUp returns from that function alone. Without the check here,
  // a device would be created although the GL set-up had failed.
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    makeTarget(32);
  }

  // Can be called again inside a test to change the colour depth. It replaces the device too, so
  // render states set before the call are gone. It ends with an opaque black target, the
  // background that most expectations assume.
  void makeTarget(int bits) {
    // The device was created on the surface that the next line replaces, so it has to go first.
    dev.reset();
    bb = Surface::createBackBuffer(kW, kH, bits);
    ASSERT_TRUE(bb);
    std::string error;
    dev = Device::create(*bb, &error);
    ASSERT_TRUE(dev) << error;
    ASSERT_EQ(dev->Clear(0xFF000000), Result::Ok);
  }

  // A list of triangles in screen pixels (TL vertices); each quad is two clockwise triangles.
  std::unique_ptr<VertexBuffer> tlQuads(const std::vector<std::array<float, 4>>& rects,
                                        const std::vector<uint32_t>& colors, float u1 = 1, float v1 = 1) {
    // A rectangle is left, top, right, bottom, with the right and bottom edges exclusive: {2, 3,
    // 6, 5} lights x 2 to 5 and y 3 to 4. u1 and v1 are the texture coordinates at the far edges,
    // so u1 = 2 lays the texture twice across the quad.
    std::unique_ptr<VertexBuffer> vb;
    EXPECT_EQ(dev->CreateVertexBuffer(FVF_TLVERTEX, uint32_t(rects.size() * 6), 0, &vb), Result::Ok);
    void* p = nullptr;
    EXPECT_EQ(vb->Lock(0, &p), Result::Ok);
    auto* v = static_cast<TlVertex*>(p);
    for (size_t i = 0; i < rects.size(); ++i) {
      const auto& r = rects[i];
      // Colours are reused in turn when there are fewer of them than rectangles. The list must not
      // be empty, as its size is the divisor.
      const uint32_t c = colors[i % colors.size()];
      const TlVertex tl{r[0], r[1], 0.5f, 1, c, 0, 0, 0}, tr{r[2], r[1], 0.5f, 1, c, 0, u1, 0},
          bl{r[0], r[3], 0.5f, 1, c, 0, 0, v1}, br{r[2], r[3], 0.5f, 1, c, 0, u1, v1};
      // Six vertices without sharing, so quad i starts at vertex 6 * i. The shared diagonal runs
      // from top right to bottom left. The culling test turns a triangle round by swapping its
      // second and third vertex.
      const TlVertex quad[6] = {tl, tr, bl, tr, br, bl};
      std::memcpy(v + i * 6, quad, sizeof quad);
    }
    EXPECT_EQ(vb->Unlock(), Result::Ok);
    return vb;
  }

  // A square of D3DVERTEX in clip space (identity transforms cover the viewport with -1..1).
  std::unique_ptr<VertexBuffer> square(float x0, float y0, float x1, float y1) {
    std::unique_ptr<VertexBuffer> vb;
    EXPECT_EQ(dev->CreateVertexBuffer(FVF_VERTEX, 6, 0, &vb), Result::Ok);
    void* p = nullptr;
    EXPECT_EQ(vb->Lock(0, &p), Result::Ok);
    // Clip space has y pointing up, so the top corners take y1 while texture v still grows
    // downwards. With this choice the triangles are clockwise on screen, as in tlQuads, and
    // survive the default culling.
    const Vertex tl{x0, y1, 0.5f, 0, 0, -1, 0, 0}, tr{x1, y1, 0.5f, 0, 0, -1, 1, 0},
        bl{x0, y0, 0.5f, 0, 0, -1, 0, 1}, br{x1, y0, 0.5f, 0, 0, -1, 1, 1};
    const Vertex quad[6] = {tl, tr, bl, tr, br, bl};
    std::memcpy(p, quad, sizeof quad);
    EXPECT_EQ(vb->Unlock(), Result::Ok);
    return vb;
  }

  // A count of 0 means the whole buffer, which fits only a start of 0. The assertions leave this
  // helper but not the calling test, so after a failed draw the caller still goes on to its pixel
  // checks.
  void draw(VertexBuffer& vb, uint32_t start = 0, uint32_t count = 0) {
    ASSERT_EQ(dev->BeginScene(), Result::Ok);
    ASSERT_EQ(dev->DrawPrimitiveVB(PT_TRIANGLELIST, vb, start, count ? count : vb.numVertices()), Result::Ok);
    ASSERT_EQ(dev->EndScene(), Result::Ok);
  }

  // The frame as 0x00RRGGBB words, top row first.
  std::vector<uint32_t> frame() {
    // The rows are packed, hence a pitch of kW * 4 bytes, and pixel (x, y) is at y * kW + x.
    std::vector<uint32_t> px(size_t(kW) * kH);
    PixelBuffer out{px.data(), kW, kH, kW * 4, PixelFormat::X8R8G8B8};
    EXPECT_EQ(platform::surface::readBack(*bb, out), platform::surface::Result::Ok);
    // The top byte of an X8 format carries no colour. Clearing it lets tests compare with plain
    // 24-bit constants.
    for (auto& p : px) p &= 0xFFFFFF;
    return px;
  }
  // Reads the whole frame back for a single pixel. Loops over many pixels take one frame() and
  // index it instead.
  uint32_t pixel(int x, int y) { return frame()[size_t(y) * kW + x]; }

  // A video-memory texture of 0xAARRGGBB texels.
  std::unique_ptr<Surface> texture(int w, int h, const std::vector<uint32_t>& texels,
                                   PixelFormat f = PixelFormat::A8R8G8B8, Memory m = Memory::VideoMemory) {
    // Texels are copied as four bytes each, so f has to be a 32-bit format. The 16-bit colour key
    // test fills its surface by hand for this reason.
    auto t = Surface::create(w, h, f, m);
    EXPECT_TRUE(t);
    PixelBuffer pb;
    EXPECT_EQ(t->lock(nullptr, 0, &pb), platform::surface::Result::Ok);
    // The rows are copied one at a time because the surface's pitch may be larger than w * 4.
    for (int y = 0; y < h; ++y)
      std::memcpy(static_cast<uint8_t*>(pb.bits) + y * pb.pitch, &texels[size_t(y) * w], size_t(w) * 4);
    t->unlock();
    return t;
  }

  // Declared before the device so that it is destroyed after it: members go in reverse order, and
  // the device draws into this surface.
  std::unique_ptr<Surface> bb;
  std::unique_ptr<Device> dev;
};

// Channel 0 is red, 1 green and 2 blue: the shift is 16, 8 or 0.
int channel(uint32_t c, int i) { return int(c >> (16 - 8 * i)) & 255; }

::testing::AssertionResult near(uint32_t got, uint32_t want, int tolerance = 2) {
  // Each channel is compared alone, so a difference of one in green cannot pass for 256 steps of
  // blue. The slack covers rounding in the renderer's arithmetic; the top byte is not looked at.
  for (int i = 0; i < 3; ++i) {
    if (std::abs(channel(got, i) - channel(want, i)) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "got 0x" << got << ", want 0x" << want;
  }
  return ::testing::AssertionSuccess();
}

// --- the shape of the device ---

TEST(DeviceFormats, VertexStridesOfTheProgramsFormats) {
  // The stride is the sum of the parts a format names: 0x142 is position 12, diffuse 4 and one
  // texture pair 8, giving 24. An expected 0 marks a format that vertexStride does not accept,
  // such as 0x010, a normal without a position.
  struct Case {
    uint32_t fvf, stride;
  } cases[] = {{0x112, 32}, {0x102, 20}, {0x142, 24}, {0x1E2, 32}, {0x1C4, 32}, {0x002, 12},
               {0x000, 0},  {0x006, 0},  {0x010, 0},  {0x003, 0},  {0x902, 0}};
  for (const Case& c : cases) EXPECT_EQ(vertexStride(c.fvf), c.stride) << std::hex << c.fvf;
}

TEST_F(DeviceTest, CapsComeFromTheContext) {
  const DeviceDesc& d = dev->GetCaps();
  EXPECT_TRUE(d.devCaps & DEVCAPS_HWRASTERIZATION);
  EXPECT_TRUE(d.devCaps & DEVCAPS_HWTRANSFORMANDLIGHT);
  // Both flags are restrictions, so they must be clear: textures of any width and height are
  // allowed.
  EXPECT_EQ(d.triCaps.textureCaps & (PTEXTURECAPS_POW2 | PTEXTURECAPS_SQUAREONLY), 0u);
  // Thirteen low bits, one per blend factor from ZERO to BOTHINVSRCALPHA, so no factor is reported
  // as missing.
  EXPECT_EQ(d.triCaps.srcBlendCaps, 0x1FFFu);
  EXPECT_EQ(d.triCaps.destBlendCaps, 0x1FFFu);
  EXPECT_EQ(d.maxTextureWidth, uint32_t(gpu::info().maxTextureSize));
  EXPECT_EQ(bool(d.triCaps.rasterCaps & PRASTERCAPS_ANTIALIASSORTINDEPENDENT), gpu::info().maxSamples >= 2);

  // The comparison is of whole vectors, so the order counts as well as the content. The check of
  // entry 2 below relies on A1R5G5B5 being third.
  std::vector<PixelFormat> got;
  for (const FormatDesc& f : textureFormats()) got.push_back(f.format);
  std::vector<PixelFormat> want = {PixelFormat::A8R8G8B8, PixelFormat::X8R8G8B8, PixelFormat::A1R5G5B5,
                                   PixelFormat::A4R4G4B4, PixelFormat::R5G6B5,   PixelFormat::X1R5G5B5};
  // The compressed formats are expected exactly when the context reports the extension for them.
  if (gpu::info().s3tc) {
    for (PixelFormat f :
         {PixelFormat::DXT1, PixelFormat::DXT2, PixelFormat::DXT3, PixelFormat::DXT4, PixelFormat::DXT5})
      want.push_back(f);
  }
  EXPECT_EQ(got, want);
  const FormatDesc a1 = textureFormats()[2];
  EXPECT_EQ(a1.flags, uint32_t(PF_RGB | PF_ALPHAPIXELS));
  EXPECT_EQ(a1.alphaMask, 0x8000u);
  EXPECT_EQ(a1.bitCount, 16u);

  // At least one depth format must have this flag and no other, which leaves out those that also
  // carry a stencil.
  bool plainZ = false;
  for (const FormatDesc& z : zBufferFormats()) plainZ |= z.flags == PF_ZBUFFER;
  EXPECT_TRUE(plainZ);
}

TEST_F(DeviceTest, DefaultsAreThoseOfANewDevice) {
  struct Case {
    RenderStateType state;
    uint32_t value;
  } cases[] = {{RENDERSTATE_CULLMODE, CULL_CCW},        {RENDERSTATE_LIGHTING, 1},
               {RENDERSTATE_FILLMODE, FILL_SOLID},      {RENDERSTATE_SHADEMODE, SHADE_GOURAUD},
               {RENDERSTATE_SRCBLEND, BLEND_ONE},       {RENDERSTATE_DESTBLEND, BLEND_ZERO},
               {RENDERSTATE_ALPHAFUNC, CMP_ALWAYS},     {RENDERSTATE_COLORVERTEX, 1},
               {RENDERSTATE_ALPHABLENDENABLE, 0},       {RENDERSTATE_DIFFUSEMATERIALSOURCE, MCS_COLOR1},
               {RENDERSTATE_EMISSIVEMATERIALSOURCE, 0}, {RENDERSTATE_ANTIALIAS, ANTIALIAS_NONE}};
  for (const Case& c : cases) {
    // Preset to a value that no case expects, so a call that reports success without writing
    // anything is caught.
    uint32_t v = 0xDEAD;
    ASSERT_EQ(dev->GetRenderState(c.state, &v), Result::Ok);
    EXPECT_EQ(v, c.value) << c.state;
  }
  // Stage 0 modulates and stage 1 is off, so a new device applies one texture stage until told
  // otherwise.
  uint32_t op = 0;
  dev->GetTextureStageState(0, TSS_COLOROP, &op);
  EXPECT_EQ(op, uint32_t(TOP_MODULATE));
  dev->GetTextureStageState(1, TSS_COLOROP, &op);
  EXPECT_EQ(op, uint32_t(TOP_DISABLE));
  Viewport vp;
  dev->GetViewport(&vp);
  EXPECT_EQ(vp.width, uint32_t(kW));
  EXPECT_EQ(vp.height, uint32_t(kH));
}

TEST_F(DeviceTest, StatesReadBackAsSet) {
  dev->SetRenderState(RENDERSTATE_AMBIENT, 0xFF7F7F7F);
  // TSS_ADDRESS is shorthand for both directions. Setting it must show up when ADDRESSV is read on
  // its own.
  dev->SetTextureStageState(0, TSS_ADDRESS, TADDRESS_CLAMP);
  uint32_t v = 0;
  dev->GetRenderState(RENDERSTATE_AMBIENT, &v);
  EXPECT_EQ(v, 0xFF7F7F7Fu);
  dev->GetTextureStageState(0, TSS_ADDRESSV, &v);
  EXPECT_EQ(v, uint32_t(TADDRESS_CLAMP));
  Matrix m = identityMatrix(), back{};
  m.m[3][0] = 2.5f;
  dev->SetTransform(TRANSFORMSTATE_VIEW, m);
  dev->GetTransform(TRANSFORMSTATE_VIEW, &back);
  EXPECT_EQ(std::memcmp(&m, &back, sizeof m), 0);
  // Starts at x = 16 and is 17 wide, so it ends at 33, one pixel past the target, and has to be
  // refused.
  EXPECT_EQ(dev->SetViewport({16, 0, 17, 32, 0, 1}), Result::InvalidParams);
  EXPECT_EQ(dev->SetRenderState(RenderStateType(300), 1), Result::InvalidParams);
}

TEST_F(DeviceTest, SceneAndBufferErrors) {
  auto vb = tlQuads({{0, 0, 4, 4}}, {0xFFFFFFFF});
  // The scene has to be open for a draw, and Begin and End must alternate. Each refused call
  // leaves the scene state as it was, which lets the test go on with the same device.
  EXPECT_EQ(dev->DrawPrimitiveVB(PT_TRIANGLELIST, *vb, 0, 6), Result::SceneNotInScene);
  EXPECT_EQ(dev->EndScene(), Result::SceneNotInScene);
  ASSERT_EQ(dev->BeginScene(), Result::Ok);
  EXPECT_EQ(dev->BeginScene(), Result::SceneInScene);
  // Starting at 4, six vertices would end at 10, but the buffer holds 6.
  EXPECT_EQ(dev->DrawPrimitiveVB(PT_TRIANGLELIST, *vb, 4, 6), Result::InvalidParams);
  EXPECT_EQ(dev->DrawPrimitiveVB(PrimitiveType(9), *vb, 0, 6), Result::InvalidParams);
  void* p = nullptr;
  // While the buffer is locked, both a second lock and a draw report busy. The unlock below must
  // come before the index check, or that would report busy as well.
  ASSERT_EQ(vb->Lock(0, &p), Result::Ok);
  EXPECT_EQ(vb->Lock(0, &p), Result::SurfaceBusy);
  EXPECT_EQ(dev->DrawPrimitiveVB(PT_TRIANGLELIST, *vb, 0, 6), Result::SurfaceBusy);
  vb->Unlock();
  // Valid indices for six vertices are 0 to 5, so 6 is the first one out of range.
  const uint16_t bad[3] = {0, 1, 6};
  EXPECT_EQ(dev->DrawIndexedPrimitiveVB(PT_TRIANGLELIST, *vb, 0, 6, bad, 3), Result::InvalidParams);
  EXPECT_EQ(dev->EndScene(), Result::Ok);
  std::unique_ptr<VertexBuffer> none;
  EXPECT_EQ(dev->CreateVertexBuffer(0x001, 4, 0, &none), Result::InvalidParams);
  EXPECT_EQ(dev->CreateVertexBuffer(FVF_VERTEX, 0, 0, &none), Result::InvalidParams);
  EXPECT_FALSE(none);
  EXPECT_EQ(pixel(1, 1), 0u);  // nothing was drawn by the refused calls
}

// --- rasterisation ---

TEST_F(DeviceTest, PretransformedVerticesLandOnExactPixels) {
  // Pixel centres lie on whole coordinates here, so all four edges of this quad run through
  // centres. Left and top edges count as inside, right and bottom ones as outside, which gives
  // exactly 4 x 2 pixels.
  auto vb = tlQuads({{2, 3, 6, 5}}, {0xFFFFFFFF});
  draw(*vb);
  const auto f = frame();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
      EXPECT_EQ(f[size_t(y) * kW + x], inside ? 0xFFFFFFu : 0u) << x << "," << y;
    }
}

// A clip list limits every draw to its rectangles and the viewport, drawing once per
// rectangle; Clear does not heed it.
TEST_F(DeviceTest, ClipListLimitsDrawsToItsRectanglesOncePerRectangle) {
  // Grey 0x40 is small enough that two additive passes give 0x80 without saturating, so the
  // brightness of a pixel counts how often it was drawn.
  auto whole = tlQuads({{0, 0, float(kW), float(kH)}}, {0xFF404040});
  // Added on: a pixel drawn twice shows twice the colour.
  dev->SetRenderState(RENDERSTATE_ALPHABLENDENABLE, 1);
  dev->SetRenderState(RENDERSTATE_SRCBLEND, BLEND_ONE);
  dev->SetRenderState(RENDERSTATE_DESTBLEND, BLEND_ONE);
  struct Case {
    const char* name;
    // A ClipRect is x, y, width and height, unlike the edges that tlQuads takes: {2, 3, 5, 4}
    // covers x 2 to 6 and y 3 to 6.
    std::vector<ClipRect> rects;
    Viewport viewport;
    // The GL draws one call should cause. A rectangle that is empty or lies outside the viewport
    // costs none, so the viewport case expects 1 from two rectangles. An empty list means no
    // clipping, not that nothing is drawn.
    uint64_t draws;
    // How often pixel (x, y) is drawn.
    int (*times)(int x, int y);
  } cases[] = {
      {"two apart",
       {{2, 3, 5, 4}, {20, 10, 4, 4}},
       {0, 0, kW, kH, 0, 1},
       2,
       [](int x, int y) {
         return int((x >= 2 && x < 7 && y >= 3 && y < 7) || (x >= 20 && x < 24 && y >= 10 && y < 14));
       }},
      {"overlapping",
       {{0, 0, 8, 8}, {4, 4, 8, 8}},
       {0, 0, kW, kH, 0, 1},
       2,
       [](int x, int y) { return int(x < 8 && y < 8) + int(x >= 4 && x < 12 && y >= 4 && y < 12); }},
      {"cut by the viewport",
       {{10, 10, 10, 10}, {0, 0, 4, 4}},
       {16, 16, 16, 16, 0, 1},
       1,
       [](int x, int y) { return int(x >= 16 && x < 20 && y >= 16 && y < 20); }},
      {"an empty rectangle", {{5, 5, 0, 3}}, {0, 0, kW, kH, 0, 1}, 0, [](int, int) { return 0; }},
      {"none", {}, {0, 0, kW, kH, 0, 1}, 1, [](int, int) { return 1; }},
  };
  for (const Case& c : cases) {
    // The viewport is widened before the clear because Clear fills only the viewport. The small
    // one left by an earlier case would otherwise keep old pixels around it.
    ASSERT_EQ(dev->SetViewport({0, 0, kW, kH, 0, 1}), Result::Ok);
    ASSERT_EQ(dev->SetClipList(nullptr, 0), Result::Ok);
    ASSERT_EQ(dev->Clear(0xFF000000), Result::Ok);
    ASSERT_EQ(dev->SetViewport(c.viewport), Result::Ok);
    ASSERT_EQ(dev->SetClipList(c.rects.data(), uint32_t(c.rects.size())), Result::Ok);
    // Reset after the set-up so that the counter covers just the draw that follows.
    dev->resetStats();
    draw(*whole);
    EXPECT_EQ(dev->stats().draws, c.draws) << c.name;
    const auto f = frame();
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        ASSERT_EQ(f[size_t(y) * kW + x], 0x404040u * uint32_t(c.times(x, y)))
            << c.name << ": " << x << "," << y;
  }
  // Clear fills the viewport whatever the list.
  const ClipRect corner{0, 0, 2, 2};
  ASSERT_EQ(dev->SetViewport({0, 0, kW, kH, 0, 1}), Result::Ok);
  ASSERT_EQ(dev->SetClipList(&corner, 1), Result::Ok);
  ASSERT_EQ(dev->Clear(0xFF00FF00), Result::Ok);
  for (uint32_t p : frame()) ASSERT_EQ(p, 0x00FF00u);
  // The list is kept as it stood when set.
  std::vector<ClipRect> changing{{0, 0, 1, 1}};
  // The caller's array is changed after the call. Pixel (0, 0) lit and (1, 0) black then prove
  // that the device uses its own copy.
  ASSERT_EQ(dev->SetClipList(changing.data(), 1), Result::Ok);
  changing[0] = {0, 0, kW, kH};
  ASSERT_EQ(dev->Clear(0xFF000000), Result::Ok);
  draw(*whole);
  EXPECT_EQ(pixel(0, 0), 0x404040u);
  EXPECT_EQ(pixel(1, 0), 0u);

  const ClipRect negative{0, 0, -1, 4};
  // A negative width is refused, and so is a null pointer with a count of 2. Null with a count of
  // 0 is the valid way to drop the list.
  EXPECT_EQ(dev->SetClipList(&negative, 1), Result::InvalidParams);
  EXPECT_EQ(dev->SetClipList(nullptr, 2), Result::InvalidParams);
}

TEST_F(DeviceTest, ViewportAndRowVectorTransforms) {
  // Identity transforms put -1..1 onto the viewport; the world's translation row moves right.
  dev->SetRenderState(RENDERSTATE_LIGHTING, 0);
  ASSERT_EQ(dev->SetViewport({8, 4, 16, 8, 0, 1}), Result::Ok);
  Matrix world = identityMatrix();
  world.m[3][0] = 0.5f;  // a quarter of the viewport's width: 4 pixels
  dev->SetTransform(TRANSFORMSTATE_WORLD, world);
  auto vb = square(-1, -1, 1, 1);
  draw(*vb);
  const auto f = frame();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // Moved by 4 pixels, the square spans x 12 to 28, but the viewport ends at 8 + 16 = 24.
      const bool inside = x >= 12 && x < 24 && y >= 4 && y < 12;  // clipped at the viewport's right edge
      EXPECT_EQ(f[size_t(y) * kW + x], inside ? 0xFFFFFFu : 0u) << x << "," << y;
    }
}

TEST_F(DeviceTest, PerspectiveProjectionCentresTheAxis) {
  // The projection the library builds (row vectors, m34 = 1): a point on the axis lands in the centre.
  const float n = 1, fa = 30, c = 1 / std::tan(0.25f);
  // The 1 in m[2][3] copies z into w, so x and y are divided by the distance. The two depth terms
  // map z = 1 to 0 and z = 30 to 1: at 30 it is (30 * 30 - 30) / 29 / 30 = 1.
  Matrix proj{};
  proj.m[0][0] = c;
  proj.m[1][1] = c;
  proj.m[2][2] = fa / (fa - n);
  proj.m[2][3] = 1;
  proj.m[3][2] = -n * fa / (fa - n);
  dev->SetTransform(TRANSFORMSTATE_PROJECTION, proj);
  dev->SetRenderState(RENDERSTATE_LIGHTING, 0);
  std::unique_ptr<VertexBuffer> vb;
  ASSERT_EQ(dev->CreateVertexBuffer(FVF_VERTEX, 3, 0, &vb), Result::Ok);
  void* p = nullptr;
  vb->Lock(0, &p);
  // A small clockwise triangle around (0, 0) at z = 10 and one behind the eye (clipped away).
  const Vertex tri[3] = {
      {-0.2f, 0.2f, 10, 0, 0, 0, 0, 0}, {0.2f, 0.2f, 10, 0, 0, 0, 0, 0}, {0, -0.3f, 10, 0, 0, 0, 0, 0}};
  std::memcpy(p, tri, sizeof tri);
  vb->Unlock();
  draw(*vb);
  // At z = 10 an x of 0.2 becomes 0.2 * 3.92 / 10, about 0.078, or 1.25 pixels from the centre.
  // The triangle therefore covers (16, 16) and stays far away from the other two points.
  EXPECT_EQ(pixel(16, 16), 0xFFFFFFu);
  EXPECT_EQ(pixel(16, 4), 0u);
  EXPECT_EQ(pixel(4, 16), 0u);
}

TEST_F(DeviceTest, CullingFollowsTheWindingOnScreen) {
  struct Case {
    uint32_t mode;
    bool clockwiseDrawn, counterClockwiseDrawn;
  } cases[] = {{CULL_CCW, true, false}, {CULL_CW, false, true}, {CULL_NONE, true, true}};
  // Pretransformed vertices have y pointing down and transformed ones y pointing up. Both paths
  // must still agree on what clockwise means on screen.
  for (bool pretransformed : {true, false}) {
    for (const Case& c : cases) {
      // Needed in each round, as a quad left over from the previous mode would look like one that
      // was drawn.
      dev->Clear(0xFF000000);
      dev->SetRenderState(RENDERSTATE_CULLMODE, c.mode);
      dev->SetRenderState(RENDERSTATE_LIGHTING, 0);
      // Left quad clockwise, right quad counter-clockwise as seen.
      std::unique_ptr<VertexBuffer> vb;
      if (pretransformed) {
        vb = tlQuads({{0, 0, 8, 8}, {16, 0, 24, 8}}, {0xFFFFFFFF});
        void* p = nullptr;
        vb->Lock(0, &p);
        // Vertex 6 begins the second quad. Swapping two corners in each of its triangles reverses
        // the winding without moving the shape.
        auto* v = static_cast<TlVertex*>(p) + 6;
        std::swap(v[1], v[2]);
        std::swap(v[4], v[5]);
        vb->Unlock();
      } else {
        ASSERT_EQ(dev->CreateVertexBuffer(FVF_VERTEX, 6, 0, &vb), Result::Ok);
        void* p = nullptr;
        vb->Lock(0, &p);
        // In clip space the left triangle begins at pixel 0 and the right one, from x = 0, at
        // pixel 16. The probes at (1, 1) and (17, 1) thus serve both kinds of vertices.
        const Vertex cw[3] = {
            {-1, 1, 0.5f, 0, 0, 0, 0, 0}, {-0.5f, 1, 0.5f, 0, 0, 0, 0, 0}, {-1, 0.5f, 0.5f, 0, 0, 0, 0, 0}};
        const Vertex ccw[3] = {
            {0, 1, 0.5f, 0, 0, 0, 0, 0}, {0, 0.5f, 0.5f, 0, 0, 0, 0, 0}, {0.5f, 1, 0.5f, 0, 0, 0, 0, 0}};
        std::memcpy(p, cw, sizeof cw);
        std::memcpy(static_cast<Vertex*>(p) + 3, ccw, sizeof ccw);
        vb->Unlock();
      }
      draw(*vb);
      EXPECT_EQ(pixel(1, 1) != 0, c.clockwiseDrawn) << c.mode << " pretransformed " << pretransformed;
      EXPECT_EQ(pixel(17, 1) != 0, c.counterClockwiseDrawn) << c.mode << " pretransformed " << pretransformed;
    }
  }
}

TEST_F(DeviceTest, FlatShadingTakesTheFirstVertex) {
  std::unique_ptr<VertexBuffer> vb;
  ASSERT_EQ(dev->CreateVertexBuffer(FVF_TLVERTEX, 3, 0, &vb), Result::Ok);
  void* p = nullptr;
  vb->Lock(0, &p);
  // Red is the first vertex. Flat shading has to take its colour from there; GL's own default is
  // the last vertex, which would turn the triangle blue.
  const TlVertex tri[3] = {{0, 0, 0, 1, 0xFFFF0000, 0, 0, 0},
                           {32, 0, 0, 1, 0xFF00FF00, 0, 0, 0},
                           {0, 32, 0, 1, 0xFF0000FF, 0, 0, 0}};
  std::memcpy(p, tri, sizeof tri);
  vb->Unlock();
  dev->SetRenderState(RENDERSTATE_SHADEMODE, SHADE_FLAT);
  draw(*vb);
  for (auto [x, y] : {std::pair{1, 1}, {20, 2}, {2, 20}, {12, 12}})
    EXPECT_EQ(pixel(x, y), 0xFF0000u) << x << "," << y;
  dev->SetRenderState(RENDERSTATE_SHADEMODE, SHADE_GOURAUD);
  draw(*vb);
  // Along the top edge green grows with x: at 24 of 32 it is about 0.75, or 191, well above the
  // limit.
  EXPECT_GT(channel(pixel(24, 2), 1), 128);  // near the green vertex
  EXPECT_GT(channel(pixel(2, 24), 2), 128);  // near the blue one
}

TEST_F(DeviceTest, FillModesDrawEdgesAndPoints) {
  auto vb = tlQuads({{4, 4, 28, 28}}, {0xFFFFFFFF});
  dev->SetRenderState(RENDERSTATE_FILLMODE, FILL_WIREFRAME);
  draw(*vb);
  auto f = frame();
  // The diagonal lies on x + y = 32. Point (12, 16) sums to 28, so it is clear of the diagonal and
  // of the edges.
  EXPECT_EQ(f[16 * kW + 12], 0u);        // inside, off the diagonal
  EXPECT_EQ(f[4 * kW + 16], 0xFFFFFFu);  // the top edge
  EXPECT_EQ(f[16 * kW + 4], 0xFFFFFFu);  // the left edge
  int lit = 0;
  for (uint32_t v : f) lit += v != 0;
  // Four edges of about 25 pixels and a diagonal of similar length stay under this limit of 134,
  // while a filled quad would light 24 * 24 = 576.
  EXPECT_LT(lit, 4 * 26 + 30);  // four edges and the diagonal, no area

  dev->Clear(0xFF000000);
  dev->SetRenderState(RENDERSTATE_FILLMODE, FILL_POINT);
  draw(*vb);
  f = frame();
  lit = 0;
  for (uint32_t v : f) lit += v != 0;
  // The buffer has six vertices but only four different corners, so no more than four pixels can
  // light up.
  EXPECT_GE(lit, 3);
  EXPECT_LE(lit, 4);
  EXPECT_EQ(f[4 * kW + 4], 0xFFFFFFu);  // the vertex at (4, 4)
}

TEST_F(DeviceTest, SixteenBitTarget) {
  makeTarget(16);
  // Levels a 16-bit pixel holds exactly (bit replication of 2, 59 and 17).
  auto vb = tlQuads({{0, 0, 8, 8}}, {0xFF10EF8C});
  draw(*vb);
  PixelBuffer pb;
  platform::surface::Rect r{2, 2, 3, 3};
  ASSERT_EQ(bb->lock(&r, platform::surface::LockReadOnly, &pb), platform::surface::Result::Ok);
  // Read from a locked one-pixel rectangle in the surface's own format. Going through frame()
  // would compare converted 8-bit channels rather than the stored word.
  const uint16_t v = *static_cast<uint16_t*>(pb.bits);
  bb->unlock();
  EXPECT_EQ(bb->format(), PixelFormat::R5G6B5);
  // Green shows how the input was chosen: 59 in six bits is 111011, and repeating its top two bits
  // below gives 11101111, the 0xEF in the vertex colour.
  EXPECT_EQ(v, uint16_t(2 << 11 | 59 << 5 | 17));
}

TEST_F(DeviceTest, AntialiasingSoftensEdges) {
  if (gpu::info().maxSamples < 2) GTEST_FAIL() << "the renderer cannot multisample";
  std::unique_ptr<VertexBuffer> vb;
  ASSERT_EQ(dev->CreateVertexBuffer(FVF_TLVERTEX, 3, 0, &vb), Result::Ok);
  void* p = nullptr;
  vb->Lock(0, &p);
  // The fractional corners make the slanted edge cross pixels at varying places, so many of them
  // are partly covered.
  const TlVertex tri[3] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0, 0},
                           {31.3f, 0, 0, 1, 0xFFFFFFFF, 0, 0, 0},
                           {0, 23.7f, 0, 1, 0xFFFFFFFF, 0, 0, 0}};
  std::memcpy(p, tri, sizeof tri);
  vb->Unlock();
  // Counts pixels that are neither background nor full white. With a white triangle on black, such
  // values can only come from averaged samples.
  auto partial = [&] {
    int n = 0;
    for (uint32_t v : frame()) n += channel(v, 0) > 0 && channel(v, 0) < 255;
    return n;
  };
  draw(*vb);
  EXPECT_EQ(partial(), 0);
  dev->SetRenderState(RENDERSTATE_ANTIALIAS, ANTIALIAS_SORTINDEPENDENT);
  dev->Clear(0xFF000000);
  draw(*vb);
  EXPECT_EQ(bb->sampleCount() > 1, true);
  EXPECT_GT(partial(), 10);
  // Switching back must give hard edges again. The clear removes the softened pixels, which would
  // otherwise still be counted.
  dev->SetRenderState(RENDERSTATE_ANTIALIAS, ANTIALIAS_NONE);
  dev->Clear(0xFF000000);
  draw(*vb);
  EXPECT_EQ(partial(), 0);
}

// --- colour ---

float blendWeight(uint32_t factor, const float s[4], const float d[3], int c) {
  // The expected weight of one factor for channel c. The source has alpha in s[3]; the destination
  // has none and counts as opaque. Factors outside the switch give -1, so BOTHSRCALPHA is worked
  // out separately in the test.
  switch (factor) {
    case BLEND_ZERO:
      return 0;
    case BLEND_ONE:
      return 1;
    case BLEND_SRCCOLOR:
      return s[c];
    case BLEND_INVSRCCOLOR:
      return 1 - s[c];
    case BLEND_SRCALPHA:
      return s[3];
    case BLEND_INVSRCALPHA:
      return 1 - s[3];
    case BLEND_DESTALPHA:
      return 1;  // the target has no alpha
    case BLEND_INVDESTALPHA:
      return 0;
    case BLEND_DESTCOLOR:
      return d[c];
    case BLEND_INVDESTCOLOR:
      return 1 - d[c];
    case BLEND_SRCALPHASAT:
      return 0;  // min(As, 1 - Ad) with Ad = 1
  }
  return -1;
}

TEST_F(DeviceTest, EveryBlendFactorOnKnownColours) {
  const uint32_t srcArgb = 0x60C08040, dstArgb = 0x203090;
  // The same colours as the two words above, as fractions. They must be changed together.
  const float s[4] = {0xC0 / 255.f, 0x80 / 255.f, 0x40 / 255.f, 0x60 / 255.f};
  const float d[3] = {0x20 / 255.f, 0x30 / 255.f, 0x90 / 255.f};
  struct Case {
    uint32_t src, dst;
  };
  std::vector<Case> cases;
  // Each factor is tried once as source weight with the destination at zero, and once as
  // destination weight with the source at one, so a wrong result points to one side.
  for (uint32_t f = BLEND_ZERO; f <= BLEND_SRCALPHASAT; ++f) {
    cases.push_back({f, BLEND_ZERO});
    cases.push_back({BLEND_ONE, f});
  }
  // The pairs the scene uses.
  for (Case c : {Case{BLEND_SRCALPHA, BLEND_INVSRCALPHA}, Case{BLEND_SRCALPHA, BLEND_ONE},
                 Case{BLEND_ZERO, BLEND_INVSRCALPHA}, Case{BLEND_INVDESTCOLOR, BLEND_ZERO},
                 Case{BLEND_DESTCOLOR, BLEND_SRCALPHA}, Case{BLEND_SRCALPHA, BLEND_INVSRCCOLOR},
                 Case{BLEND_SRCCOLOR, BLEND_INVSRCCOLOR}})
    cases.push_back(c);
  auto vb = tlQuads({{0, 0, 4, 4}}, {srcArgb});
  dev->SetRenderState(RENDERSTATE_ALPHABLENDENABLE, 1);
  for (const Case& c : cases) {
    // Blending reads the target, so it has to hold the known colour again before each case.
    dev->Clear(0xFF000000 | dstArgb);
    dev->SetRenderState(RENDERSTATE_SRCBLEND, c.src);
    dev->SetRenderState(RENDERSTATE_DESTBLEND, c.dst);
    draw(*vb);
    uint32_t want = 0;
    for (int ch = 0; ch < 3; ++ch) {
      // For SRCALPHA with ONE, red is 0xC0 * 0x60 / 255 + 0x20, that is 72.3 + 32, so 104.
      float v = s[ch] * blendWeight(c.src, s, d, ch) + d[ch] * blendWeight(c.dst, s, d, ch);
      want |= uint32_t(std::lround(std::min(v, 1.0f) * 255)) << (16 - 8 * ch);
    }
    EXPECT_TRUE(near(pixel(1, 1), want)) << "src " << c.src << " dst " << c.dst;
    EXPECT_EQ(pixel(8, 8), dstArgb) << "outside the quad";
  }
  // BOTHSRCALPHA stands for the translucent pair; blending off replaces.
  dev->Clear(0xFF000000 | dstArgb);
  // The destination factor is still INVSRCCOLOR from the last case. The expected value uses
  // INVSRCALPHA, so this one source setting has to override both factors.
  dev->SetRenderState(RENDERSTATE_SRCBLEND, BLEND_BOTHSRCALPHA);
  draw(*vb);
  uint32_t want = 0;
  for (int ch = 0; ch < 3; ++ch)
    want |= uint32_t(std::lround((s[ch] * s[3] + d[ch] * (1 - s[3])) * 255)) << (16 - 8 * ch);
  EXPECT_TRUE(near(pixel(1, 1), want));
  dev->SetRenderState(RENDERSTATE_ALPHABLENDENABLE, 0);
  draw(*vb);
  EXPECT_EQ(pixel(1, 1), srcArgb & 0xFFFFFF);
}

TEST_F(DeviceTest, AlphaTestAtTheSceneReference) {
  struct Case {
    uint32_t func;
    bool drawn223, drawn224, drawn255;
  } cases[] = {{CMP_GREATEREQUAL, false, true, true},
               {CMP_LESS, true, false, false},
               {CMP_EQUAL, false, true, false},
               {CMP_NEVER, false, false, false},
               {CMP_ALWAYS, true, true, true}};
  // Alphas 223, 224 and 255 lie just below, at and above the reference of 224, which tells the
  // comparisons apart. The quads start at x 0, 8 and 16.
  auto vb = tlQuads({{0, 0, 4, 4}, {8, 0, 12, 4}, {16, 0, 20, 4}}, {0xDFFFFFFF, 0xE0FFFFFF, 0xFFFFFFFF});
  dev->SetRenderState(RENDERSTATE_ALPHATESTENABLE, 1);
  dev->SetRenderState(RENDERSTATE_ALPHAREF, 224);
  for (const Case& c : cases) {
    dev->Clear(0xFF000000);
    dev->SetRenderState(RENDERSTATE_ALPHAFUNC, c.func);
    draw(*vb);
    EXPECT_EQ(pixel(1, 1) != 0, c.drawn223) << c.func;
    EXPECT_EQ(pixel(9, 1) != 0, c.drawn224) << c.func;
    EXPECT_EQ(pixel(17, 1) != 0, c.drawn255) << c.func;
  }
}

TEST_F(DeviceTest, LightingWithoutLights) {
  const uint32_t kAmbientHalf = 0xFF7F7F7F;  // what SetAmbient(0.5, 0.5, 0.5) gives
  const float level = 127 / 255.f;
  Material m{};
  // With no lights the diffuse colour adds nothing, and only its alpha matters. The lit colour is
  // emissive + ambient * level: red is 0.2 + 0.6 * 0.498 = 0.499, while blue would reach 1.198 and
  // is cut to 1.
  m.diffuse = {1, 1, 1, 0.75f};
  m.ambient = {0.6f, 0.4f, 1.0f, 0};
  m.emissive = {0.2f, 0.1f, 0.7f, 0};
  dev->SetMaterial(m);
  dev->SetRenderState(RENDERSTATE_AMBIENT, kAmbientHalf);
  auto want = [](float r, float g, float b) {
    auto c = [](float v) { return uint32_t(std::lround(std::min(v, 1.0f) * 255)); };
    return c(r) << 16 | c(g) << 8 | c(b);
  };
  auto plain = square(-1, -1, 1, 1);
  // The material source states still have their default, which names the vertex colour for
  // diffuse. These vertices carry none, so the material's value must be used.
  draw(*plain);
  EXPECT_TRUE(near(pixel(16, 16), want(0.2f + 0.6f * level, 0.1f + 0.4f * level, 1.0f)));  // blue clamps

  // The diffuse alpha is the lit alpha: seen through translucent blending over black.
  dev->SetRenderState(RENDERSTATE_ALPHABLENDENABLE, 1);
  dev->SetRenderState(RENDERSTATE_SRCBLEND, BLEND_SRCALPHA);
  dev->SetRenderState(RENDERSTATE_DESTBLEND, BLEND_INVSRCALPHA);
  dev->Clear(0xFF000000);
  draw(*plain);
  EXPECT_TRUE(near(pixel(16, 16), want((0.2f + 0.6f * level) * 0.75f, (0.1f + 0.4f * level) * 0.75f, 0.75f)));

  // Vertex colours replace diffuse and emissive when the sources say colour 1.
  std::unique_ptr<VertexBuffer> colored;
  ASSERT_EQ(dev->CreateVertexBuffer(0x142, 6, 0, &colored), Result::Ok);
  void* p = nullptr;
  colored->Lock(0, &p);
  const uint32_t vc = 0x80402010;  // alpha 0.502
  const ColorVertex tl{-1, 1, 0.5f, vc, 0, 0}, tr{1, 1, 0.5f, vc, 1, 0}, bl{-1, -1, 0.5f, vc, 0, 1},
      br{1, -1, 0.5f, vc, 1, 1};
  const ColorVertex quad[6] = {tl, tr, bl, tr, br, bl};
  std::memcpy(p, quad, sizeof quad);
  colored->Unlock();
  // Ambient keeps coming from the material. Red is (0x40 / 255 + 0.6 * level) times the vertex
  // alpha: 0.55 * 0.502 = 0.276, about 70 of 255.
  dev->SetRenderState(RENDERSTATE_COLORVERTEX, 1);
  dev->SetRenderState(RENDERSTATE_DIFFUSEMATERIALSOURCE, MCS_COLOR1);
  dev->SetRenderState(RENDERSTATE_EMISSIVEMATERIALSOURCE, MCS_COLOR1);
  dev->Clear(0xFF000000);
  draw(*colored);
  const float a = 0x80 / 255.f;
  EXPECT_TRUE(near(pixel(16, 16), want((0x40 / 255.f + 0.6f * level) * a, (0x20 / 255.f + 0.4f * level) * a,
                                       std::min(0x10 / 255.f + level, 1.0f) * a)));

  // With colour-vertex off the material comes back.
  dev->SetRenderState(RENDERSTATE_COLORVERTEX, 0);
  dev->Clear(0xFF000000);
  draw(*colored);
  EXPECT_TRUE(near(pixel(16, 16), want((0.2f + 0.6f * level) * 0.75f, (0.1f + 0.4f * level) * 0.75f, 0.75f)));

  // Lighting off: the vertex colour, or white without one.
  dev->SetRenderState(RENDERSTATE_ALPHABLENDENABLE, 0);
  dev->SetRenderState(RENDERSTATE_LIGHTING, 0);
  draw(*colored);
  EXPECT_EQ(pixel(16, 16), vc & 0xFFFFFF);
  draw(*plain);
  EXPECT_EQ(pixel(16, 16), 0xFFFFFFu);
}

TEST_F(DeviceTest, TextureStageOperations) {
  const uint32_t tex = 0x80C06020, diffuse = 0xFF8080FF;
  auto t = texture(1, 1, {tex});
  auto vb = tlQuads({{0, 0, 8, 8}}, {diffuse});
  // Modulation is a product of fractions. Green is 0x60 * 0x80 / 255 = 48, and the whole result is
  // 0x603020.
  auto mul = [](uint32_t a, uint32_t b, int ch) { return channel(a, ch) * channel(b, ch) / 255.0; };
  struct Case {
    uint32_t op, arg1, arg2;
    bool textured;
    uint32_t want;
  } cases[] = {
      {TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE, true,
       uint32_t(std::lround(mul(tex, diffuse, 0))) << 16 | uint32_t(std::lround(mul(tex, diffuse, 1))) << 8 |
           uint32_t(std::lround(mul(tex, diffuse, 2)))},
      {TOP_SELECTARG1, TA_TEXTURE, TA_DIFFUSE, true, tex & 0xFFFFFF},
      {TOP_SELECTARG2, TA_TEXTURE, TA_DIFFUSE, true, diffuse & 0xFFFFFF},
      {TOP_SELECTARG1, TA_TEXTURE | TA_COMPLEMENT, TA_DIFFUSE, true, ~tex & 0xFFFFFF},
      {TOP_DISABLE, TA_TEXTURE, TA_DIFFUSE, true, diffuse & 0xFFFFFF},
      {TOP_SELECTARG1, TA_TEXTURE, TA_DIFFUSE, false, diffuse & 0xFFFFFF},  // no texture: the lit colour
  };
  for (const Case& c : cases) {
    // Without a texture the stage is skipped even if its operation selects the texture argument,
    // so the vertex colour comes through.
    dev->SetTexture(0, c.textured ? t.get() : nullptr);
    dev->SetTextureStageState(0, TSS_COLOROP, c.op);
    dev->SetTextureStageState(0, TSS_COLORARG1, c.arg1);
    dev->SetTextureStageState(0, TSS_COLORARG2, c.arg2);
    draw(*vb);
    EXPECT_TRUE(near(pixel(2, 2), c.want, 1)) << "op " << c.op << " arg1 " << c.arg1;
  }
  // Alpha ops, seen through the alpha test: texture alpha 0x80, diffuse alpha 0xFF.
  dev->SetTexture(0, t.get());
  // Colour now comes from the vertex, which is bright, so black at the probe can only mean that
  // the alpha test rejected the pixel.
  dev->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2);
  dev->SetRenderState(RENDERSTATE_ALPHATESTENABLE, 1);
  dev->SetRenderState(RENDERSTATE_ALPHAFUNC, CMP_GREATER);
  // Lies between the two alphas. Modulating gives 0x80 * 0xFF / 255 = 0x80 and fails, while a
  // disabled alpha stage passes the vertex's 0xFF on and is drawn.
  dev->SetRenderState(RENDERSTATE_ALPHAREF, 0xC0);
  struct AlphaCase {
    uint32_t op;
    bool drawn;
  } alphaCases[] = {
      {TOP_SELECTARG1, false}, {TOP_SELECTARG2, true}, {TOP_MODULATE, false}, {TOP_DISABLE, true}};
  dev->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
  dev->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
  for (const AlphaCase& c : alphaCases) {
    dev->Clear(0xFF000000);
    dev->SetTextureStageState(0, TSS_ALPHAOP, c.op);
    draw(*vb);
    EXPECT_EQ(pixel(2, 2) != 0, c.drawn) << "alpha op " << c.op;
  }
}

TEST_F(DeviceTest, ColourKeyedTexelsAreNotDrawn) {
  const uint32_t key = 0xFFFF00FF, other = 0xFF20C040;
  // 4 x 1: key, other, key, other.
  auto t = texture(4, 1, {key, other, key, other});
  t->setColorKey(key & 0xFFFFFF);  // native X8R8G8B8 / A8R8G8B8 value; alpha is ignored
  // The half-pixel shift puts texel borders between pixel centres. Four texels over 16 pixels make
  // pixel 3 sample at 3.5 / 16, still inside texel 0; at whole coordinates pixel 4 would sit right
  // on a border.
  auto vb = tlQuads({{-0.5f, -0.5f, 15.5f, 3.5f}}, {0xFFFFFFFF});
  dev->SetTexture(0, t.get());
  dev->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
  dev->Clear(0xFF102030);
  dev->SetRenderState(RENDERSTATE_COLORKEYENABLE, 1);
  draw(*vb);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(pixel(x, 1), (x / 4) % 2 ? 0x20C040u : 0x102030u) << x;
  // With the test off, the key colour is an ordinary colour and shows up.
  dev->SetRenderState(RENDERSTATE_COLORKEYENABLE, 0);
  draw(*vb);
  EXPECT_EQ(pixel(1, 1), 0xFF00FFu);

  // Past the texture's edge the key test repeats or clamps as the stage addresses it.
  auto twice = tlQuads({{-0.5f, -0.5f, 15.5f, 3.5f}}, {0xFFFFFFFF}, 2, 1);
  dev->SetRenderState(RENDERSTATE_COLORKEYENABLE, 1);
  for (uint32_t mode : {TADDRESS_WRAP, TADDRESS_CLAMP}) {
    dev->SetTextureStageState(0, TSS_ADDRESSU, mode);
    dev->SetTextureStageState(0, TSS_ADDRESSV, mode);
    dev->Clear(0xFF102030);
    draw(*twice);
    for (int x = 0; x < 16; ++x) {
      // Two repeats over 16 pixels leave two pixels per texel, and the texture ends at x = 8.
      // Beyond that, wrapping starts again at the keyed texel 0, while clamping stays on texel 3,
      // which is not keyed.
      const bool keyed = (x / 2) % 2 == 0 && (mode == TADDRESS_WRAP || x < 8);
      EXPECT_EQ(pixel(x, 1), keyed ? 0x102030u : 0x20C040u) << "mode " << mode << ", x " << x;
    }
  }
  dev->SetTextureStageState(0, TSS_ADDRESSU, TADDRESS_WRAP);
  dev->SetTextureStageState(0, TSS_ADDRESSV, TADDRESS_WRAP);

  // A 16-bit texture compares in its own channel depths.
  auto t16 = Surface::create(2, 1, PixelFormat::R5G6B5, Memory::VideoMemory);
  PixelBuffer pb;
  t16->lock(nullptr, 0, &pb);
  static_cast<uint16_t*>(pb.bits)[0] = 0xF81F;
  static_cast<uint16_t*>(pb.bits)[1] = 0x07E0;
  t16->unlock();
  // The key is given in the surface's own 5-6-5 layout. Texel 0 covers pixels 0 to 7 and is
  // dropped; texel 1 covers the rest.
  t16->setColorKey(0xF81F);
  dev->SetTexture(0, t16.get());
  dev->SetRenderState(RENDERSTATE_COLORKEYENABLE, 1);
  dev->Clear(0xFF102030);
  draw(*vb);
  EXPECT_EQ(pixel(2, 1), 0x102030u);
  EXPECT_EQ(pixel(12, 1), 0x00FF00u);
}

TEST_F(DeviceTest, PointAndLinearFilters) {
  auto t = texture(2, 1, {0xFF000000, 0xFFFFFFFF});
  auto vb = tlQuads({{-0.5f, -0.5f, 15.5f, 3.5f}}, {0xFFFFFFFF});
  dev->SetTexture(0, t.get());
  // Clamping matters for the linear half: with wrapping, the outer pixels would mix in the texel
  // from the opposite side, and the ends would not be pure black and white.
  dev->SetTextureStageState(0, TSS_ADDRESS, TADDRESS_CLAMP);
  dev->SetTextureStageState(0, TSS_MAGFILTER, TFG_POINT);
  dev->SetTextureStageState(0, TSS_MINFILTER, TFN_POINT);
  draw(*vb);
  auto row = frame();
  for (int x = 0; x < 16; ++x) EXPECT_EQ(row[size_t(kW) + x], x < 8 ? 0u : 0xFFFFFFu) << x;
  dev->SetTextureStageState(0, TSS_MAGFILTER, TFG_LINEAR);
  dev->SetTextureStageState(0, TSS_MINFILTER, TFN_LINEAR);
  draw(*vb);
  row = frame();
  EXPECT_EQ(row[size_t(kW) + 0], 0u);
  EXPECT_EQ(row[size_t(kW) + 15], 0xFFFFFFu);
  int previous = -1, between = 0;
  for (int x = 0; x < 16; ++x) {
    const int v = channel(row[size_t(kW) + x], 0);
    EXPECT_GE(v, previous) << x;  // a ramp
    previous = v;
    between += v > 0 && v < 255;
  }
  // Linear filtering mixes between the texel centres, at pixels 4 to 11. That is eight in-between
  // values, and the limit leaves some slack.
  EXPECT_GE(between, 6);
}

TEST_F(DeviceTest, SystemMemoryTexturesAreUploadedWhenSet) {
  auto t = texture(1, 1, {0xFF336699}, PixelFormat::X8R8G8B8, Memory::SystemMemory);
  auto vb = tlQuads({{0, 0, 4, 4}}, {0xFFFFFFFF});
  dev->SetTexture(0, t.get());
  draw(*vb);
  EXPECT_EQ(pixel(1, 1), 0x336699u);
  PixelBuffer pb;
  // The surface object stays the same and only its content changes. Setting the same pointer again
  // must therefore bring the new texel over instead of being treated as no change.
  t->lock(nullptr, 0, &pb);
  *static_cast<uint32_t*>(pb.bits) = 0xFF996633;
  t->unlock();
  dev->SetTexture(0, t.get());
  draw(*vb);
  EXPECT_EQ(pixel(1, 1), 0x996633u);
}

TEST_F(DeviceTest, IndexedDrawsCountFromTheStartVertex) {
  // Two quads in one buffer; indices of the second, relative to its first vertex.
  std::unique_ptr<VertexBuffer> vb;
  ASSERT_EQ(dev->CreateVertexBuffer(FVF_TLVERTEX, 8, 0, &vb), Result::Ok);
  void* p = nullptr;
  vb->Lock(0, &p);
  auto* v = static_cast<TlVertex*>(p);
  const float rects[2][4] = {{0, 0, 4, 4}, {8, 8, 12, 12}};
  for (int q = 0; q < 2; ++q) {
    const auto& r = rects[q];
    v[q * 4 + 0] = {r[0], r[1], 0, 1, 0xFFFFFFFF, 0, 0, 0};
    v[q * 4 + 1] = {r[2], r[1], 0, 1, 0xFFFFFFFF, 0, 0, 0};
    v[q * 4 + 2] = {r[0], r[3], 0, 1, 0xFFFFFFFF, 0, 0, 0};
    v[q * 4 + 3] = {r[2], r[3], 0, 1, 0xFFFFFFFF, 0, 0, 0};
  }
  vb->Unlock();
  // Based on the four corners stored as top left, top right, bottom left, bottom right; both
  // triangles are clockwise. With start vertex 4, index 0 means vertex 4.
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  // A single scene holds the whole loop: 20000 draws of six 16-bit indices are 240000 bytes of
  // index data.
  ASSERT_EQ(dev->BeginScene(), Result::Ok);
  // Many draws through the index stream: it wraps and grows without losing a draw.
  for (int i = 0; i < 20000; ++i)
    ASSERT_EQ(dev->DrawIndexedPrimitiveVB(PT_TRIANGLELIST, *vb, 4, 4, indices, 6), Result::Ok);
  ASSERT_EQ(dev->EndScene(), Result::Ok);
  // Quad 0 staying black shows that the start vertex was added to the indices.
  EXPECT_EQ(pixel(1, 1), 0u);
  EXPECT_EQ(pixel(9, 9), 0xFFFFFFu);
  EXPECT_EQ(pixel(11, 11), 0xFFFFFFu);
  EXPECT_EQ(pixel(12, 12), 0u);
}

TEST_F(DeviceTest, VertexBuffersOutliveTheirDevice) {
  auto vb = tlQuads({{0, 0, 4, 4}}, {0xFF00FF00});
  const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
  // The first round draws the buffer together with the first device's objects. GL may hand freed
  // names out again, so a stale name kept by the buffer would refer to something else in round 1
  // instead of failing openly.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      dev.reset();  // a new device, the old buffer drawn with its index stream
      dev = Device::create(*bb);
      ASSERT_TRUE(dev);
      dev->Clear(0xFF000000);
      auto other = tlQuads({{8, 8, 9, 9}}, {0xFFFFFFFF});  // takes names the old device freed
    }
    ASSERT_EQ(dev->BeginScene(), Result::Ok);
    ASSERT_EQ(dev->DrawIndexedPrimitiveVB(PT_TRIANGLELIST, *vb, 0, 6, indices, 6), Result::Ok);
    ASSERT_EQ(dev->EndScene(), Result::Ok);
    EXPECT_EQ(pixel(1, 1), 0x00FF00u) << round;
  }
}

TEST_F(DeviceTest, TwoDevicesTakeTurns) {
  // Each device's cache must notice the other one's GL state.
  auto second = Device::create(*bb);
  ASSERT_TRUE(second);
  auto vb = tlQuads({{0, 0, 4, 4}}, {0x80FFFFFF});
  dev->SetRenderState(RENDERSTATE_ALPHABLENDENABLE, 1);
  dev->SetRenderState(RENDERSTATE_SRCBLEND, BLEND_SRCALPHA);
  dev->SetRenderState(RENDERSTATE_DESTBLEND, BLEND_INVSRCALPHA);
  for (int round = 0; round < 2; ++round) {
    // Blue under half-transparent white gives 0x8080FF with blending and plain white without, so
    // the pixel shows whose states were in force.
    dev->Clear(0xFF0000FF);
    draw(*vb);
    EXPECT_TRUE(near(pixel(1, 1), 0x8080FF)) << round;
    // The second device still has its defaults, with blending off. It draws a buffer that was
    // created through the first one.
    ASSERT_EQ(second->BeginScene(), Result::Ok);
    ASSERT_EQ(second->DrawPrimitiveVB(PT_TRIANGLELIST, *vb, 0, 6), Result::Ok);
    ASSERT_EQ(second->EndScene(), Result::Ok);
    // The second round repeats the exchange, so the first device has to restore its blending after
    // the other has drawn.
    EXPECT_EQ(pixel(1, 1), 0xFFFFFFu) << round;  // no blending on the second device
  }
}

TEST_F(DeviceTest, UnlockMirrorsTheCpuArray) {
  auto vb = tlQuads({{0, 0, 4, 4}}, {0xFFFF0000});
  draw(*vb);
  EXPECT_EQ(pixel(1, 1), 0xFF0000u);
  void* p = nullptr;
  vb->Lock(0, &p);
  // This changes the memory handed out by Lock. The new colour must reach the next draw through
  // Unlock, with nothing else called in between.
  for (int i = 0; i < 6; ++i) static_cast<TlVertex*>(p)[i].color = 0xFF0000FF;
  vb->Unlock();
  draw(*vb);
  EXPECT_EQ(pixel(1, 1), 0x0000FFu);
  // A read-only lock leaves the GL copy alone.
  dev->resetStats();
  vb->Lock(platform::surface::LockReadOnly, &p);
  vb->Unlock();
  draw(*vb);
  EXPECT_EQ(dev->stats().bufferUploads, 0u);
}

// --- state traffic ---

// Each pipeline shape has its own program: one drawn again after another must get the
// uniforms that changed while the other was in use.
TEST_F(DeviceTest, PipelineShapesTakeTurnsWithTheirOwnUniforms) {
  auto vb = square(-1, -1, -0.75f, 1);  // four pixels wide at the left edge
  Material m{};
  m.diffuse = {1, 1, 1, 1};
  auto setEmissive = [&](ColorValue emissive) {
    m.emissive = emissive;
    dev->SetMaterial(m);
  };
  // Moves the strip by 0.25 * 16 = 4 pixels per place, so five draws stand side by side. The alpha
  // test flag is what switches between the two programs.
  auto drawAt = [&](int place, bool alphaTest) {
    Matrix world = identityMatrix();
    world.m[3][0] = 0.25f * float(place);
    dev->SetTransform(TRANSFORMSTATE_WORLD, world);
    dev->SetRenderState(RENDERSTATE_ALPHATESTENABLE, alphaTest ? 1 : 0);
    draw(*vb);
  };
  // The material's alpha is 1 at first, so the tested draws pass and their colour can be seen.
  dev->SetRenderState(RENDERSTATE_ALPHAREF, 0x80);
  dev->SetRenderState(RENDERSTATE_ALPHAFUNC, CMP_GREATEREQUAL);
  setEmissive({1, 0, 0, 0});
  drawAt(0, true);
  setEmissive({0, 1, 0, 0});
  drawAt(1, false);  // the colour went to the second shape's program only
  // If the device remembered the last colour sent without regard to the program, it would take
  // green as already sent, and this strip would come out red.
  drawAt(2, true);   // the first shape again, with the colour it has not been sent
  setEmissive({0, 0, 1, 0});
  drawAt(3, true);
  drawAt(4, false);  // and the second
  const uint32_t want[5] = {0xFF0000, 0x00FF00, 0x00FF00, 0x0000FF, 0x0000FF};
  const auto f = frame();
  // Strip i begins at column 4 * i; the probe is one pixel inside it.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f[16 * kW + 4 * i + 1], want[i]) << "draw " << i;
  // A reference changed while the other shape was drawing reaches the first one too.
  m.diffuse.a = 0.9f;
  setEmissive({1, 1, 1, 0});
  dev->SetRenderState(RENDERSTATE_ALPHAREF, 0xFF);
  drawAt(1, false);
  drawAt(0, true);
  EXPECT_EQ(pixel(1, 16), 0xFF0000u);  // alpha 0.9 fails at 255: the old pixel stays
}

TEST(DeviceShader, VariantsIgnoreWhatThePipelineDoesNotUse) {
  using namespace platform::gpu::shader;
  // Builds a variant from plain numbers; an empty pair of braces stands for zeros. The normalised
  // form clears whatever cannot affect the picture, so that equal pipelines compare equal.
  auto variant = [](int format, int raster, std::array<int, 3> colour, std::array<int, 3> alpha,
                    std::array<int, 4> sources) {
    Variant v;
    v.format = format;
    v.raster = raster;
    std::copy(colour.begin(), colour.end(), v.colorStage);
    std::copy(alpha.begin(), alpha.end(), v.alphaStage);
    std::copy(sources.begin(), sources.end(), v.sources);
    return v;
  };
  // The comparison sits from bit 8 and the reference from bit 16 of the raster word. The reference
  // is dropped even when the test is on, so variants that differ only in it become equal.
  constexpr int kGreaterEqual = CMP_GREATEREQUAL << 8;
  const std::array<int, 3> modulate{TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE};
  struct Case {
    const char* what;
    Variant in, out;
  } cases[] = {
      {"stage and key without a texture", variant(kKeyed | kKeyClamp, 0, modulate, modulate, {0, 0, 0, 0}),
       variant(0, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0, 0})},
      {"stage 0 off", variant(kHasTexture | kKeyed, 0, {TOP_DISABLE, 2, 0}, modulate, {0, 0, 0, 0}),
       variant(0, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0, 0})},
      {"alpha function without the test", variant(0, kFlat | kGreaterEqual, {}, {}, {}),
       variant(0, kFlat, {}, {}, {})},
      {"alpha function with the test", variant(0, kAlphaTest | kGreaterEqual | 224 << 16, {}, {}, {}),
       variant(0, kAlphaTest | kGreaterEqual, {}, {}, {})},
      {"pretransformed vertices are not lit",
       variant(kPretransformed | kHasDiffuse, kLighting, {}, {}, {1, 1, 0, 1}),
       variant(kPretransformed | kHasDiffuse, 0, {}, {}, {0, 0, 0, 0})},
      {"a source needs its vertex colour", variant(kHasDiffuse, kLighting, {}, {}, {1, 2, 2, 1}),
       variant(kHasDiffuse, kLighting, {}, {}, {1, 0, 0, 1})},
      {"key clamp without a key", variant(kHasTexture | kKeyClamp, 0, modulate, modulate, {}),
       variant(kHasTexture, 0, modulate, modulate, {})},
      {"alpha arguments of an alpha stage that is off",
       variant(kHasTexture, 0, modulate, {TOP_DISABLE, 2, 3}, {}),
       variant(kHasTexture, 0, modulate, {TOP_DISABLE, 0, 0}, {})},
  };
  for (const Case& c : cases) EXPECT_TRUE(normalised(c.in) == c.out) << c.what;
}

TEST_F(DeviceTest, UnchangedStatesAreNotSentAgain) {
  auto t = texture(1, 1, {0xFFFFFFFF});
  auto vb = tlQuads({{0, 0, 4, 4}}, {0xFFFFFFFF});
  Material m{};
  m.diffuse = {1, 1, 1, 1};
  auto setScene = [&] {
    dev->SetTexture(0, t.get());
    dev->SetMaterial(m);
    dev->SetRenderState(RENDERSTATE_ALPHABLENDENABLE, 1);
    dev->SetRenderState(RENDERSTATE_SRCBLEND, BLEND_SRCALPHA);
    dev->SetRenderState(RENDERSTATE_DESTBLEND, BLEND_INVSRCCOLOR);
    dev->SetRenderState(RENDERSTATE_CULLMODE, CULL_CCW);
    dev->SetTextureStageState(0, TSS_MINFILTER, TFN_LINEAR);
  };
  // The first draws send whatever is new. The counters are reset after them, with the scene
  // already open, so the loop measures repeats only.
  setScene();
  draw(*vb);
  ASSERT_EQ(dev->BeginScene(), Result::Ok);
  ASSERT_EQ(dev->DrawPrimitiveVB(PT_TRIANGLELIST, *vb, 0, 6), Result::Ok);  // the scene's sampler binding
  dev->resetStats();
  for (int i = 0; i < 10; ++i) {
    setScene();
    dev->SetRenderState(RENDERSTATE_SRCBLEND, BLEND_ONE);  // changed and changed back between draws
    // States are compared when a draw needs them, not when they are set. Going to ONE and back
    // before the draw must therefore cost nothing.
    dev->SetRenderState(RENDERSTATE_SRCBLEND, BLEND_SRCALPHA);
    ASSERT_EQ(dev->DrawPrimitiveVB(PT_TRIANGLELIST, *vb, 0, 6), Result::Ok);
  }
  EXPECT_EQ(dev->stats().glStateCalls, 0u);
  EXPECT_EQ(dev->stats().draws, 10u);

  // One real change is one call.
  dev->SetRenderState(RENDERSTATE_DESTBLEND, BLEND_ONE);
  ASSERT_EQ(dev->DrawPrimitiveVB(PT_TRIANGLELIST, *vb, 0, 6), Result::Ok);
  EXPECT_EQ(dev->stats().glStateCalls, 1u);

  // Another module using GL makes the device send its context state once more.
  gpu::touchState();
  // touchState declares the known GL state out of date. The device sends it again in one full
  // pass, and the draw after this one must add no further calls.
  ASSERT_EQ(dev->DrawPrimitiveVB(PT_TRIANGLELIST, *vb, 0, 6), Result::Ok);
  EXPECT_EQ(dev->stats().fullReapplies, 1u);
  const uint64_t after = dev->stats().glStateCalls;
  ASSERT_EQ(dev->DrawPrimitiveVB(PT_TRIANGLELIST, *vb, 0, 6), Result::Ok);
  EXPECT_EQ(dev->stats().glStateCalls, after);
  ASSERT_EQ(dev->EndScene(), Result::Ok);
}

TEST_F(DeviceTest, SurvivesTwoDimensionalCopiesBetweenScenes) {
  // A 2D copy into the back buffer changes GL state behind the device's back.
  auto vb = tlQuads({{0, 0, 4, 4}}, {0x80FFFFFF});
  dev->SetRenderState(RENDERSTATE_ALPHABLENDENABLE, 1);
  dev->SetRenderState(RENDERSTATE_SRCBLEND, BLEND_SRCALPHA);
  dev->SetRenderState(RENDERSTATE_DESTBLEND, BLEND_INVSRCALPHA);
  draw(*vb);
  auto src = texture(8, 8, std::vector<uint32_t>(64, 0xFF0000FF));
  // The copy replaces the 8 x 8 corner with blue without going through the device. The next draw
  // then has to bring its own program and blending back.
  ASSERT_EQ(bb->bltFast(0, 0, *src, nullptr, false), platform::surface::Result::Ok);
  draw(*vb);
  EXPECT_TRUE(near(pixel(1, 1), 0x8080FF));  // half white over blue: blending is still on
  EXPECT_EQ(pixel(6, 6), 0x0000FFu);
}

// --- a picture to look at ---

TEST_F(DeviceTest, TexturedLitAlphaTestedQuadPicture) {
  // A 16 x 16 texture: a disc whose alpha falls off outwards, with a colour-key corner.
  std::vector<uint32_t> texels(256);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const float dx = x - 7.5f, dy = y - 7.5f, r = std::sqrt(dx * dx + dy * dy) / 8;
      // Alpha falls from about 253 at the middle to 0 at distance 8. With the reference of 96 used
      // below, texels up to about 6.3 from the centre pass the test.
      const uint32_t a = uint32_t(std::max(0.0f, 1 - r * r) * 255);
      texels[size_t(y) * 16 + x] = a << 24 | uint32_t(80 + x * 10) << 16 | uint32_t(60 + y * 12) << 8 | 0xE0;
    }
  auto t = texture(16, 16, texels);
  Matrix proj{};
  const float c = 1 / std::tan(0.5f);
  proj.m[0][0] = c;
  proj.m[1][1] = c;
  proj.m[2][2] = 30.f / 29;
  proj.m[2][3] = 1;
  proj.m[3][2] = -30.f / 29;
  Matrix world = identityMatrix();
  world.m[3][2] = 3;  // three units in front of the eye, tilted about x
  // A rotation of 0.6 radians in row-vector form: the second and third rows are the turned y and z
  // axes, and the translation in the last row is unaffected.
  world.m[1][1] = std::cos(0.6f);
  world.m[1][2] = std::sin(0.6f);
  world.m[2][1] = -std::sin(0.6f);
  world.m[2][2] = std::cos(0.6f);
  dev->SetTransform(TRANSFORMSTATE_PROJECTION, proj);
  dev->SetTransform(TRANSFORMSTATE_WORLD, world);
  Material m{};
  m.diffuse = {1, 1, 1, 1};
  m.ambient = {1, 1, 1, 0};
  m.emissive = {0.3f, 0.2f, 0.1f, 0};
  dev->SetMaterial(m);
  dev->SetRenderState(RENDERSTATE_AMBIENT, 0xFF7F7F7F);
  dev->SetTexture(0, t.get());
  // Modulating combines the texture's falling alpha with the lit alpha of 1, so the test cuts
  // along the disc of the texture.
  dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
  dev->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
  dev->SetTextureStageState(0, TSS_MAGFILTER, TFG_LINEAR);
  dev->SetTextureStageState(0, TSS_MINFILTER, TFN_LINEAR);
  dev->SetRenderState(RENDERSTATE_ALPHATESTENABLE, 1);
  dev->SetRenderState(RENDERSTATE_ALPHAREF, 96);
  dev->SetRenderState(RENDERSTATE_ALPHAFUNC, CMP_GREATEREQUAL);
  dev->Clear(0xFF203040);
  auto vb = square(-1, -1, 1, 1);
  draw(*vb);

  const auto f = frame();
  EXPECT_EQ(f[0], 0x203040u);             // a corner: cut by the alpha test
  EXPECT_NE(f[16 * kW + 16], 0x203040u);  // the centre is drawn, lit
  // Writes the picture only if the variable names a directory. The checks above do not depend on
  // it, but a failed write does fail the test.
  if (const char* dir = std::getenv("VYREL2_TEST_PICTURES")) {
    constexpr int kZoom = 8;  // big enough to look at
    // Each pixel becomes an 8 x 8 block by integer division of the coordinates, with no smoothing,
    // so the 256 x 256 picture shows the exact frame.
    std::vector<uint32_t> px(size_t(kW) * kH * kZoom * kZoom);
    for (int y = 0; y < kH * kZoom; ++y)
      for (int x = 0; x < kW * kZoom; ++x)
        px[size_t(y) * kW * kZoom + x] = f[size_t(y / kZoom) * kW + x / kZoom];
    PixelBuffer pb{px.data(), kW * kZoom, kH * kZoom, kW * kZoom * 4, PixelFormat::X8R8G8B8};
    EXPECT_TRUE(platform::gdi::writePng(std::string(dir) + "/device_quad.png", pb));
  }
}

}  // namespace
