// Init's device passes and the texture-format list, on described devices.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/d3d/d3d_state.h"
#include "gfx/d3d/zu_4d.h"

namespace {

using zu4D::detail::DeviceDesc;

constexpr uint32_t kHwRaster = 0x80000, kHwTnL = 0x10000;
constexpr uint32_t kAllBlends = 0x3FF;

DeviceDesc device(int id, uint32_t devCaps, uint32_t rasterCaps = 0, uint32_t srcBlend = kAllBlends,
                  uint32_t destBlend = kAllBlends) {
  DeviceDesc d;
  d.id = id;
  d.devCaps = devCaps;
  d.rasterCaps = rasterCaps;
  d.srcBlendCaps = srcBlend;
  d.destBlendCaps = destBlend;
  return d;
}

class Zu4dPasses : public ::testing::Test {
 protected:
  void SetUp() override { saved = zu4D::Cache(); }
  void TearDown() override { zu4D::Cache() = saved; }
  zu4D::RenderStateCache saved;
};

TEST_F(Zu4dPasses, TheFirstPassThatAcceptsADeviceWins) {
  const struct {
    std::vector<DeviceDesc> devices;
    bool found;
    int id;
    uint16_t caps, vertexMode;
  } cases[] = {
      // Hardware transform and lighting is asked for first, wherever it is listed.
      {{device(1, kHwRaster), device(2, kHwRaster | kHwTnL), device(3, 0)}, true, 2, 7, 4},
      {{device(1, 0), device(2, kHwRaster)}, true, 2, 3, 1},
      // Only a software rasterizer: the third pass, caps bits 1 and 2 clear.
      {{device(5, 0)}, true, 5, 1, 1},
      // Transform and lighting without hardware rasterization counts as software.
      {{device(6, kHwTnL)}, true, 6, 5, 1},
      {{}, false, 0, 0, 1},
  };
  for (const auto& c : cases) {
    int id = 0;
    EXPECT_EQ(zu4D::detail::chooseDevice(c.devices, &id), c.found);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(zu4D::Cache().deviceCaps, c.caps) << c.id;
    EXPECT_EQ(zu4D::Cache().vertexMode, c.vertexMode) << c.id;
  }
}

TEST_F(Zu4dPasses, WhatIsTakenFromTheAcceptedDevice) {
  DeviceDesc d = device(1, kHwRaster, 0x400 | 0x800, kAllBlends, kAllBlends & ~0x2u);
  d.textureCaps = 0x2 | 0x20;
  d.minTextureWidth = 2;
  d.maxTextureHeight = 2048;
  int id = 0;
  ASSERT_TRUE(zu4D::detail::chooseDevice({d}, &id));
  const zu4D::RenderStateCache& c = zu4D::Cache();
  EXPECT_EQ(c.textureCaps, 3);
  EXPECT_EQ(c.antialiasMode, 2);
  EXPECT_EQ(c.minTextureWidth, 2u);
  EXPECT_EQ(c.maxTextureHeight, 2048u);
  // No ONE among the destination factors: additive blending is unavailable.
  const int expected[5] = {1, 0, 1, 1, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c.blendAvailable[i], expected[i]) << i + 2;

  ASSERT_TRUE(zu4D::detail::chooseDevice({device(1, kHwRaster, 0x400)}, &id));
  EXPECT_EQ(c.antialiasMode, 1);
  ASSERT_TRUE(zu4D::detail::chooseDevice({device(1, kHwRaster, 0, kAllBlends & ~0x200u)}, &id));
  EXPECT_EQ(c.antialiasMode, 0);
  EXPECT_EQ(c.blendAvailable[3], 0);  // inverting needs INVDESTCOLOR as a source
}

TEST_F(Zu4dPasses, AtMostSixteenQualifyingFormatsAreKept) {
  std::vector<zu4D::TextureFormat> formats;
  for (uint32_t i = 0; i < 20; ++i) {
    formats.push_back({platform::gpu::PF_RGB, 0, 16, i, 0, 0, 0});
    formats.push_back({platform::gpu::PF_RGB, 0, 8, 100 + i, 0, 0, 0});  // never listed
  }
  zu4D::detail::listTextureFormats(formats);
  ASSERT_EQ(zu4D::Cache().textureFormatCount, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(zu4D::Cache().textureFormats[i].redMask, uint32_t(i));
}

}  // namespace
