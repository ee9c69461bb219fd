// Textures on the device: alpha from black, compression through the driver, and a
// textured square drawn into the back buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <numbers>

#include "gfx/d3d/zu_4d.h"
#include "platform/gpu/context.h"
#include "zu4d_fixture.h"

namespace {

namespace gpu = platform::gpu;
using platform::PixelBuffer;
using platform::PixelFormat;
using zu4dtest::DeviceTest;

uint32_t blackCentre(int x, int y) { return x >= 4 && x < 8 && y >= 4 && y < 8 ? 0x000000 : 0x336699; }

class Zu4dTextures : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    open(32, 32, 16);
  }
  // Pixel (x, y) of the entry's surface as its native value.
  static uint32_t texel(int index, int x, int y) {
    platform::surface::Surface* s = zuDraw::ObjectSurface(index);
    PixelBuffer pb;
    EXPECT_EQ(s->lock(nullptr, 0, &pb), platform::surface::Result::Ok);
    const uint8_t* row = static_cast<const uint8_t*>(pb.bits) + size_t(y) * pb.pitch;
    uint32_t v = 0;
    std::memcpy(&v, row + x * platform::bytesPerPixel(pb.format), size_t(platform::bytesPerPixel(pb.format)));
    s->unlock();
    return v;
  }
};

TEST_F(Zu4dTextures, AlphaTextureMakesBlackTransparent) {
  writeBmp("keyed.bmp", 12, 12, blackCentre);
  const int k = zu4D::Texture::Load("keyed.bmp", 1);
  ASSERT_GE(k, 4);
  ASSERT_EQ(zuDraw::ObjectSurface(k)->format(), PixelFormat::A1R5G5B5);
  EXPECT_EQ(texel(k, 5, 5), 0x0000u);
  EXPECT_EQ(texel(k, 0, 0) & 0x8000u, 0x8000u);
  EXPECT_EQ(texel(k, 11, 11) & 0x8000u, 0x8000u);
  EXPECT_EQ(texel(k, 0, 0) & 0x7FFFu, texel(k, 11, 11) & 0x7FFFu);
  // Loading without alpha goes back to the display's format.
  const int plain = zu4D::Texture::Load("keyed.bmp", 0);
  EXPECT_EQ(zuDraw::ObjectSurface(plain)->format(), PixelFormat::R5G6B5);
}

TEST_F(Zu4dTextures, ALostAlphaTextureComesBackWithItsAlpha) {
  writeBmp("keyed.bmp", 12, 12, blackCentre);
  const int k = zu4D::Texture::Load("keyed.bmp", 1);
  ASSERT_GE(k, 4);
  const int square = zu4D::Primitive::Square(1, 1, 1, 1, 1, 1);
  delete zu4D::Mesh(square).vertexBuffer;  // as if the buffer went with the display
  zu4D::Mesh(square).vertexBuffer = nullptr;
  platform::surface::loseAllSurfaces();
  zuDraw::Restore();
  ASSERT_NE(zuDraw::ObjectSurface(k), nullptr);
  EXPECT_EQ(zuDraw::ObjectSurface(k)->format(), PixelFormat::A1R5G5B5);
  EXPECT_EQ(texel(k, 5, 5), 0x0000u);
  EXPECT_EQ(texel(k, 0, 0) & 0x8000u, 0x8000u);
  EXPECT_NE(zu4D::Mesh(square).vertexBuffer, nullptr);
}

TEST_F(Zu4dTextures, CreateMakesATextureEntry) {
  const int k = zu4D::Texture::Create(16, 8);
  ASSERT_GE(k, 4);
  EXPECT_EQ(zuDraw::Object(k).width, 16);
  EXPECT_EQ(zuDraw::Object(k).height, 8);
}

TEST_F(Zu4dTextures, CompressionKeepsBlackTransparent) {
  if (!gpu::info().s3tc) GTEST_SKIP() << "the driver has no S3TC";
  writeBmp("keyed.bmp", 12, 12, blackCentre);
  writeBmp("odd.bmp", 30, 30, blackCentre);
  const int k = zu4D::Texture::Load("keyed.bmp", 1);
  const int odd = zu4D::Texture::Load("odd.bmp", 1);
  platform::surface::Surface* before = zuDraw::ObjectSurface(odd);
  EXPECT_EQ(zu4D::Texture::Compress(odd, 1), 0);  // 30 is not a multiple of 4
  EXPECT_EQ(zuDraw::ObjectSurface(odd), before);
  ASSERT_EQ(zu4D::Texture::Compress(k, 1), 1);
  EXPECT_EQ(zuDraw::ObjectSurface(k)->format(), PixelFormat::DXT1);
  EXPECT_EQ(zuDraw::Object(k).width, 12);
  EXPECT_STREQ(zuDraw::Object(k).name, "keyed.bmp");
  platform::surface::Surface* compressed = zuDraw::ObjectSurface(k);
  EXPECT_EQ(zu4D::Texture::Compress(k, 1), 0);  // already compressed
  EXPECT_EQ(zuDraw::ObjectSurface(k), compressed);
  // DXT1 blocks: the 4 x 4 block at (4, 4) is all black and must decode as transparent,
  // which DXT1 does with colour0 <= colour1 and every index 3.
  PixelBuffer pb;
  ASSERT_EQ(compressed->lock(nullptr, 0, &pb), platform::surface::Result::Ok);
  const uint8_t* block = static_cast<const uint8_t*>(pb.bits) + pb.pitch * 1 + 8 * 1;
  uint16_t c0, c1;
  std::memcpy(&c0, block, 2);
  std::memcpy(&c1, block + 2, 2);
  EXPECT_LE(c0, c1);
  EXPECT_EQ(block[4] & block[5] & block[6] & block[7], 0xFF);
  compressed->unlock();
  // With -1 every named entry is tried: the odd one fails the whole answer.
  EXPECT_EQ(zu4D::Texture::Compress(-1, 1), 0);
  EXPECT_EQ(zu4D::Texture::Compress(k, 9), 0);
}

class Zu4dDraw : public DeviceTest {};

TEST_F(Zu4dDraw, TexturedSquareFacingTheCamera) {
  open(64, 64, 32);
  writeBmp("red.bmp", 8, 8, [](int, int) { return 0xFF0000u; });
  const int tex = zuDraw::LoadObject("red.bmp", 3);
  ASSERT_GE(tex, 4);
  const int k = zu4D::Primitive::Square(1, 1, 2.0f, 0.0f, 1.0f, 0.0f);
  ASSERT_NE(k, 0);
  zu4D::MeshObject& o = zu4D::Mesh(k);
  // Stand the square up: its z axis becomes y, so it faces the camera.
  o.transform.m[1][1] = 0;
  o.transform.m[1][2] = -1;
  o.transform.m[2][1] = 1;
  o.transform.m[2][2] = 0;
  o.position[2] = 5;
  zu4D::Object::Place(k);
  zu4D::Object::SetEmissive(k, 1, 1, 1);

  gpu::Device& d = device();
  d.SetRenderState(gpu::RENDERSTATE_CULLMODE, gpu::CULL_NONE);
  ASSERT_EQ(d.BeginScene(), gpu::Result::Ok);
  d.Clear(0xFF000000);
  d.SetMaterial(o.material);
  d.SetTexture(0, zuDraw::ObjectSurface(tex));
  ASSERT_EQ(d.DrawIndexedPrimitiveVB(gpu::PT_TRIANGLELIST, *o.vertexBuffer, 0, o.vertexCount, o.indices,
                                     o.indexCount),
            gpu::Result::Ok);
  d.SetTexture(0, nullptr);
  ASSERT_EQ(d.EndScene(), gpu::Result::Ok);

  const std::vector<uint32_t> px = screen();
  // Half size on the screen: cot(30 degrees) / 5 of the half width, about 11 pixels.
  EXPECT_EQ(at(px, 32, 32), 0xFF0000u);
  EXPECT_EQ(at(px, 24, 40), 0xFF0000u);
  EXPECT_EQ(at(px, 40, 24), 0xFF0000u);
  EXPECT_EQ(at(px, 18, 32), 0x000000u);
  EXPECT_EQ(at(px, 32, 46), 0x000000u);
  EXPECT_EQ(at(px, 2, 2), 0x000000u);

  // ToScreen finds the same centre.
  float x = 0, y = 0, depth = 0, w = 0;
  ASSERT_EQ(zu4D::Object::ToScreen(k, &x, &y, &depth, &w), 1);
  EXPECT_FLOAT_EQ(x, 32.0f);
  EXPECT_FLOAT_EQ(y, 32.0f);
  EXPECT_FLOAT_EQ(w, 5.0f);
}

}  // namespace
