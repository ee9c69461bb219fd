// The 3D library's processor-side arithmetic: the projection matrix, the matrix product,
// the projection of an object's origin, and the value logic of the device's setters.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gfx/d3d/zu_4d.h"

namespace {

using zu4D::D3DMATRIX;

// Vectors are rows multiplied from the left, so the offsets sit in the fourth row and not in the
// fourth column.
D3DMATRIX translation(float x, float y, float z) {
  D3DMATRIX m = zu4D::Identity();
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

// The expected names count from 1 while the arrays count from 0: m11 is m[0][0] and m43 is
// m[3][2]. The fifth element, m[2][3], is 1 in every case and needs no column.
struct ProjectionCase {
  float nearPlane, farPlane, aspect, fov;
  float m11, m22, m33, m43;
};

// m22 is the cotangent of half the angle, m11 is that times the aspect, m33 is far / (far - near)
// and m43 is -near times m33. In the third case the half angle is 45 degrees, so m22 = 1, m33 = 10
// / 8 = 1.25 and m43 = -2 x 1.25 = -2.5.
TEST(Zu4dProjection, OnlyTheFiveElementsAreSet) {
  const ProjectionCase cases[] = {
      // The device's default: near 1, far 1000, 640 x 480, a third of pi.
      {1.0f, 1000.0f, 0.75f, float(std::numbers::pi / 3), 1.2990381f, 1.7320508f, 1000.0f / 999.0f,
       -1000.0f / 999.0f},
      // The scene's: near 1, far 30, 28.75 degrees.
      {1.0f, 30.0f, 0.75f, float(0.1597222 * std::numbers::pi), 2.9263579f, 3.9018105f, 30.0f / 29.0f,
       -30.0f / 29.0f},
      // A near plane other than 1 scales the fourth row's depth term.
      {2.0f, 10.0f, 1.0f, float(std::numbers::pi / 2), 1.0f, 1.0f, 1.25f, -2.5f},
  };
  for (const ProjectionCase& c : cases) {
    const D3DMATRIX p = zu4D::ProjectionMatrix(c.nearPlane, c.farPlane, c.aspect, c.fov);
    EXPECT_FLOAT_EQ(p.m[0][0], c.m11);
    EXPECT_FLOAT_EQ(p.m[1][1], c.m22);
    EXPECT_FLOAT_EQ(p.m[2][2], c.m33);
    // This 1 copies the view depth into w, which is why the ToScreen tests get w = 10 for a point
    // at depth 10.
    EXPECT_EQ(p.m[2][3], 1.0f);
    EXPECT_FLOAT_EQ(p.m[3][2], c.m43);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        // The last diagonal element is left out on purpose: m[3][3] must be 0 here, unlike in an
        // identity matrix.
        const bool set = (i == j && i < 3) || (i == 2 && j == 3) || (i == 3 && j == 2);
        if (!set) {
          EXPECT_EQ(p.m[i][j], 0.0f) << i << "," << j;
        }
      }
  }
}

// The result is a times b, so a row vector meets a first. The two orders differ only in the
// translation row, which is what the test compares.
TEST(Zu4dMatrixMultiply, RowVectorsApplyAFirst) {
  D3DMATRIX scale{};
  scale.m[0][0] = 2;
  scale.m[1][1] = 3;
  scale.m[2][2] = 4;
  scale.m[3][3] = 1;
  D3DMATRIX r;
  zu4D::MatrixMultiply(r, scale, translation(1, 2, 3));
  // Scale, then move: the translation row is untouched by the scale.
  EXPECT_EQ(r.m[0][0], 2);
  EXPECT_EQ(r.m[1][1], 3);
  EXPECT_EQ(r.m[2][2], 4);
  EXPECT_EQ(r.m[3][0], 1);
  EXPECT_EQ(r.m[3][1], 2);
  EXPECT_EQ(r.m[3][2], 3);
  // Now the move comes first and is scaled afterwards: (1 x 2, 2 x 3, 3 x 4) = (2, 6, 12).
  zu4D::MatrixMultiply(r, translation(1, 2, 3), scale);
  EXPECT_EQ(r.m[3][0], 2);
  EXPECT_EQ(r.m[3][1], 6);
  EXPECT_EQ(r.m[3][2], 12);
}

// Floats near 1e8 are 8 apart, so adding 1 changes nothing. Summing in double precision, or
// cancelling the large terms first, would give 2 instead of 1, so this pins both the precision and
// the order of the additions.
TEST(Zu4dMatrixMultiply, SumsInSinglePrecisionInOrder) {
  D3DMATRIX a{}, b{};
  a.m[0][0] = 1e8f;
  a.m[0][1] = 1;
  a.m[0][2] = -1e8f;
  a.m[0][3] = 1;
  // With ones in b's first column, r.m[0][0] is simply the sum of a's first row.
  for (int k = 0; k < 4; ++k) b.m[k][0] = 1;
  D3DMATRIX r;
  zu4D::MatrixMultiply(r, a, b);
  // ((1e8 + 1) - 1e8) + 1 in floats: the 1 is lost in the first partial sum.
  EXPECT_EQ(r.m[0][0], 1.0f);
}

// Writing straight into the destination would overwrite elements that later sums still need, so
// the product has to be complete, or its inputs copied, before an operand is replaced.
TEST(Zu4dMatrixMultiply, DestinationMayBeAnOperand) {
  D3DMATRIX a, b;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      a.m[i][j] = float(i * 4 + j) * 0.37f - 2.1f;
      b.m[i][j] = float((i + 3) * (j + 1)) * 0.11f + 0.5f;
    }
  D3DMATRIX separate;
  zu4D::MatrixMultiply(separate, a, b);
  D3DMATRIX inA = a, inB = b;
  zu4D::MatrixMultiply(inA, inA, b);
  zu4D::MatrixMultiply(inB, a, inB);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(inA.m[i][j], separate.m[i][j]);
      EXPECT_EQ(inB.m[i][j], separate.m[i][j]);
    }
}

// Needs no device: ToScreen works from the cached viewport, view and projection plus the object's
// world matrix, and SetUp fills these by hand. The cache is global, so it is saved whole and put
// back, and entry 5 gets its identity matrix again, to keep later tests unaffected.
class Zu4dToScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = zu4D::Cache();
    zu4D::RenderStateCache& c = zu4D::Cache();
    c.viewport[0] = 0;
    c.viewport[1] = 0;
    c.viewport[2] = 640;
    c.viewport[3] = 480;
    c.savedView = zu4D::Identity();
    c.projection = zu4D::ProjectionMatrix(1.0f, 1000.0f, 0.75f, float(std::numbers::pi / 3));
  }
  void TearDown() override {
    zu4D::Cache() = saved;
    zu4D::Mesh(5).world = zu4D::Identity();
  }
  zu4D::RenderStateCache saved;
};

// The origin projects to x / w = y / w = 0, which is half of 640 and of 480. The depth is (m33 x
// 10 + m43) / 10, about 0.9009.
TEST_F(Zu4dToScreen, StraightAheadLandsInTheCentre) {
  zu4D::Mesh(5).world = translation(0, 0, 10);
  float x = 0, y = 0, depth = 0, w = 0;
  EXPECT_EQ(zu4D::Object::ToScreen(5, &x, &y, &depth, &w), 1);
  EXPECT_FLOAT_EQ(x, 320.0f);
  EXPECT_FLOAT_EQ(y, 240.0f);
  EXPECT_NEAR(depth, 1000.0 / 999.0 * (1 - 1.0 / 10), 1e-6);
  EXPECT_FLOAT_EQ(w, 10.0f);
}

TEST_F(Zu4dToScreen, RightAndUpMoveTheScreenPoint) {
  zu4D::Mesh(5).world = translation(1, 1, 10);
  float x = 0, y = 0, depth = 0, w = 0;
  EXPECT_EQ(zu4D::Object::ToScreen(5, &x, &y, &depth, &w), 1);
  // x / w = 0.75 * sqrt(3) / 10, y / w = sqrt(3) / 10; screen y grows downward.
  EXPECT_NEAR(x, (1 + 0.75 * std::sqrt(3.0) / 10) * 320, 1e-3);
  // In pixels the point is at about x = 361.57 and y = 198.43, right of and above the centre at
  // (320, 240).
  EXPECT_NEAR(y, (1 - std::sqrt(3.0) / 10) * 240, 1e-3);
}

TEST_F(Zu4dToScreen, ViewportOffsetAndTheCameraAreApplied) {
  zu4D::RenderStateCache& c = zu4D::Cache();
  c.viewport[0] = 100;
  c.viewport[1] = 50;
  // The last two viewport values act as right and bottom edges, not as sizes: 741 - 100 = 641,
  // half of it truncated is 320, and 100 + 320 = 420. Vertically 530 - 50 = 480 gives 50 + 240 =
  // 290.
  c.viewport[2] = 741;  // odd width: the half width truncates to 320
  c.viewport[3] = 530;
  c.savedView = translation(0, 0, 6);  // the camera 6 units behind the origin
  // The view adds its 6 to this 4, so the point is again at depth 10; w would be 4 if the view
  // were skipped.
  zu4D::Mesh(5).world = translation(0, 0, 4);
  float x = 0, y = 0, depth = 0, w = 0;
  EXPECT_EQ(zu4D::Object::ToScreen(5, &x, &y, &depth, &w), 1);
  EXPECT_FLOAT_EQ(x, 420.0f);
  EXPECT_FLOAT_EQ(y, 290.0f);
  EXPECT_FLOAT_EQ(w, 10.0f);
}

// The three depths are behind the camera, at it, where w is 0 and cannot be divided by, and in
// front but closer than the near plane at 1. On rejection the outputs are still written: -1 for
// the position and depth, and 1 for w.
TEST_F(Zu4dToScreen, BehindOrTooNearIsRejected) {
  for (float z : {-10.0f, 0.0f, 0.5f}) {
    zu4D::Mesh(5).world = translation(0, 0, z);
    float x = 0, y = 0, depth = 0, w = 0;
    EXPECT_EQ(zu4D::Object::ToScreen(5, &x, &y, &depth, &w), 0) << z;
    EXPECT_EQ(x, -1.0f);
    EXPECT_EQ(y, -1.0f);
    EXPECT_EQ(depth, -1.0f);
    EXPECT_EQ(w, 1.0f);
  }
}

// Each channel is multiplied by 255 and truncated: 0.5 gives 127 (0x7F), 0.999 gives 254 (0xFE)
// and 0.004 gives 1.
TEST(Zu4dSetterValues, AmbientIsOpaqueWithTruncatedChannels) {
  EXPECT_EQ(zu4D::AmbientValue(0.5f, 0.5f, 0.5f), 0xFF7F7F7Fu);
  EXPECT_EQ(zu4D::AmbientValue(1.0f, 0.0f, 0.0f), 0xFFFF0000u);
  EXPECT_EQ(zu4D::AmbientValue(0.0f, 0.999f, 0.004f), 0xFF00FE01u);
}

// The numbers are Direct3D blend factors. Mode 2 is ordinary alpha blending, source alpha (5) with
// its inverse (6), and mode 3 adds to the target, source alpha with one (2).
TEST(Zu4dSetterValues, BlendModesAndTheirFactors) {
  const struct {
    int mode;
    uint32_t source, destination;
  } cases[] = {{2, 5, 6}, {3, 5, 2}, {4, 1, 6}, {5, 10, 1}, {6, 9, 5}};
  for (const auto& c : cases) {
    // Zero is not a factor in the table, so an output that was never written fails the comparison.
    platform::gpu::BlendFactor s{}, d{};
    ASSERT_TRUE(zu4D::BlendFactors(c.mode, &s, &d)) << c.mode;
    EXPECT_EQ(uint32_t(s), c.source) << c.mode;
    EXPECT_EQ(uint32_t(d), c.destination) << c.mode;
  }
  platform::gpu::BlendFactor s{}, d{};
  // Modes 0 and 1 have no factors because SetBlendMode treats them as "unchanged" and "off"; -1
  // and 7 lie outside the range.
  for (int mode : {-1, 0, 1, 7}) EXPECT_FALSE(zu4D::BlendFactors(mode, &s, &d)) << mode;
}

// The four-character code comes last here so that it can default to 0, but it is the second member
// of TextureFormat, hence the changed order in the return.
zu4D::TextureFormat format(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
                           uint32_t fourCC = 0) {
  return {flags, fourCC, bits, r, g, b, a};
}

const zu4D::TextureFormat kR5G6B5 = format(platform::gpu::PF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0);
const zu4D::TextureFormat kA1R5G5B5 =
    format(platform::gpu::PF_RGB | platform::gpu::PF_ALPHAPIXELS, 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
const zu4D::TextureFormat kA4R4G4B4 =
    format(platform::gpu::PF_RGB | platform::gpu::PF_ALPHAPIXELS, 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
const zu4D::TextureFormat kA8R8G8B8 =
    format(platform::gpu::PF_RGB | platform::gpu::PF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);

// Alpha is not required to be listed, as R5G6B5 shows; choosing a format with alpha is left to
// ChooseAlphaFormat.
TEST(Zu4dTextureFormats, WhichFormatsAreListed) {
  EXPECT_TRUE(zu4D::TextureFormatQualifies(kR5G6B5));
  EXPECT_TRUE(zu4D::TextureFormatQualifies(kA8R8G8B8));
  EXPECT_FALSE(zu4D::TextureFormatQualifies(format(platform::gpu::PF_RGB, 8, 0xE0, 0x1C, 0x03, 0)));
  EXPECT_FALSE(zu4D::TextureFormatQualifies(format(platform::gpu::PF_FOURCC, 16, 0, 0, 0, 0, 0x31545844)));
  // Each flag is combined with PF_RGB and 16 bits, so RGB at a sufficient depth is not enough when
  // one of these is present.
  for (uint32_t flag : {uint32_t(platform::gpu::PF_PALETTEINDEXED8), uint32_t(platform::gpu::PF_LUMINANCE),
                        uint32_t(platform::gpu::PF_BUMPLUMINANCE), uint32_t(platform::gpu::PF_BUMPDUDV)})
    EXPECT_FALSE(zu4D::TextureFormatQualifies(format(platform::gpu::PF_RGB | flag, 16, 0, 0, 0, 0))) << flag;
}

// The result is an index into the list, not a format. The preference runs from a suitable format
// at the display's depth, through any alpha format at that depth, to the first alpha format of any
// depth, and then to -1.
TEST(Zu4dTextureFormats, AlphaFormatChoice) {
  const struct {
    std::vector<zu4D::TextureFormat> list;
    uint32_t displayBits;
    int chosen;
  } cases[] = {
      // A 16-bit display with both: one bit of alpha wins over four.
      {{kR5G6B5, kA4R4G4B4, kA1R5G5B5, kA8R8G8B8}, 16, 2},
      // Only 4-bit alpha at the display's depth: the second pass takes it.
      {{kA8R8G8B8, kA4R4G4B4}, 16, 1},
      // A 32-bit display: the 32-bit format, whatever comes first.
      {{kA4R4G4B4, kA1R5G5B5, kA8R8G8B8}, 32, 2},
      // Nothing at the display's depth: the first alpha format.
      {{kR5G6B5, kA4R4G4B4, kA1R5G5B5}, 32, 1},
      // No alpha format at all.
      {{kR5G6B5}, 16, -1},
      {{}, 16, -1},
  };
  // For the empty list data() may be null, so the count of 0 has to keep the function from reading
  // through it.
  for (const auto& c : cases)
    EXPECT_EQ(zu4D::ChooseAlphaFormat(c.list.data(), int(c.list.size()), c.displayBits), c.chosen);
}

}  // namespace
