// The shape arithmetic of the flake field: petal template, crop, shading, glint, turns,
// the random generator and the seeds.
#include "scene/flake_shapes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "scene/scene.h"

using scene::Vec3;

namespace {

// Compares each component on its own, so the distance between the points may slightly exceed the
// tolerance. With a tolerance of 0 the components must be equal.
void expectNear(const Vec3& a, const Vec3& b, float tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(PetalTemplate, PointsAndNormalsForUnitScale) {
  const scene::PetalTemplate t = scene::makePetalTemplate(1.0f, false);
  // A square standing on its corner, centred at z = 0.025 with half-diagonal 0.07071, which gives
  // the tips 0.09571 and -0.04571. Points 0 to 3 form one face and 4 to 7 the other, 0.0005 above
  // and below the middle. The side corners are raised by 0.01, so the petal is folded along x = 0.
  const Vec3 points[8] = {{0, 0.0005f, -0.04571f},  {-0.07071f, 0.0105f, 0.025f}, {0.07071f, 0.0105f, 0.025f},
                          {0, 0.0005f, 0.09571f},   {0.07071f, 0.0095f, 0.025f},  {0, -0.0005f, 0.09571f},
                          {0, -0.0005f, -0.04571f}, {-0.07071f, 0.0095f, 0.025f}};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    expectNear(t.point[i], points[i], 0.00001f);
  }
  // The fold rises 0.01 over 0.07071, a slope of 0.14142. Normalised, that gives 0.14003 and
  // 0.99015. The sign of x tells the two halves apart and the sign of y the two faces.
  const Vec3 normals[4] = {
      {0.14003f, 0.99015f, 0}, {-0.14003f, 0.99015f, 0}, {0.14003f, -0.99015f, 0}, {-0.14003f, -0.99015f, 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    expectNear(t.normal[i], normals[i], 0.0001f);
  }
  const float uv[8][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(t.u[i], uv[i][0]);
    EXPECT_EQ(t.v[i], uv[i][1]);
  }
}

// Thickness must scale along with the outline: at 0.04 the 0.0005 offset becomes 0.00002, which
// the tolerance of 1e-6 still resolves.
TEST(PetalTemplate, ScalesWithFlakeSize) {
  const scene::PetalTemplate one = scene::makePetalTemplate(1.0f, false);
  const scene::PetalTemplate small = scene::makePetalTemplate(0.04f, false);
  for (int i = 0; i < 8; ++i)
    expectNear(small.point[i], {one.point[i].x * 0.04f, one.point[i].y * 0.04f, one.point[i].z * 0.04f},
               1e-6f);
}

TEST(PetalTemplate, CropTrimsATenthOnTwoSides) {
  const scene::PetalTemplate full = scene::makePetalTemplate(1.0f, false);
  const scene::PetalTemplate t = scene::makePetalTemplate(1.0f, true);
  // Moves a one tenth of the way to b, leaving b as it is.
  auto towards = [](Vec3 a, Vec3 b) {
    return Vec3{a.x - (a.x - b.x) * 0.1f, a.y - (a.y - b.y) * 0.1f, a.z - (a.z - b.z) * 0.1f};
  };
  const Vec3* P = full.point;
  const Vec3 p1 = towards(P[1], P[3]);
  // The second step aims at the already trimmed p1, not at P[1]. In x, the first step gives
  // 0.007071 and p1 is at -0.063639, so a tenth of that gap brings p0 back to 0, on the fold.
  // Aiming at P[1] would leave it at -0.000707.
  const Vec3 p0 = towards(towards(P[0], P[2]), p1);
  const Vec3 p4 = towards(P[4], P[5]);
  // Mirrors p0 on the other face, so p4 has to be trimmed first here too.
  const Vec3 p6 = towards(towards(P[6], P[7]), p4);
  expectNear(t.point[0], p0, 1e-6f);
  expectNear(t.point[1], p1, 1e-6f);
  expectNear(t.point[2], towards(P[2], P[3]), 1e-6f);
  // The tip, here and in point 5, is not cut at all, hence the zero tolerance.
  expectNear(t.point[3], P[3], 0);
  expectNear(t.point[4], p4, 1e-6f);
  expectNear(t.point[5], P[5], 0);
  expectNear(t.point[6], p6, 1e-6f);
  expectNear(t.point[7], towards(P[7], P[5]), 1e-6f);
  // The texture is cut by the same tenth as the outline: u starts at 0.1 instead of 0 and v ends
  // at 0.9 instead of 1, so the picture is cropped rather than squeezed.
  const float uv[8][2] = {{0.1f, 0.9f}, {0.1f, 0}, {1, 0.9f},    {1, 0},
                          {1, 0.9f},    {1, 0},    {0.1f, 0.9f}, {0.1f, 0}};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(t.u[i], uv[i][0]);
    EXPECT_FLOAT_EQ(t.v[i], uv[i][1]);
  }
  // The normals are those of the uncut petal.
  for (int i = 0; i < 4; ++i) expectNear(t.normal[i], full.normal[i], 0);
}

TEST(PetalShade, BoundsPerDesktopBrightness) {
  const Vec3 l = scene::lightDirection();
  // The light direction is the way the light travels, so a normal equal to it faces away and gets
  // the darkest shade, while its negative faces the light.
  const Vec3 away = l, towards = {-l.x, -l.y, -l.z};
  struct Case {
    int brightness;
    // The lower bounds rise by 0.02 per brightness step, for example 0.4 + 5 * 0.02 = 0.5, with
    // the second colour 0.05 below the first. The upper bound stays 1 at each brightness.
    float c1Low, c2Low;
  } cases[] = {{0, 0.4f, 0.35f}, {5, 0.5f, 0.45f}, {10, 0.6f, 0.55f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brightness);
    float c1 = 0, c2 = 0;
    scene::petalShade(away, c.brightness, &c1, &c2);
    EXPECT_NEAR(c1, c.c1Low, 1e-5f);
    EXPECT_NEAR(c2, c.c2Low, 1e-5f);
    scene::petalShade(towards, c.brightness, &c1, &c2);
    EXPECT_NEAR(c1, 1.0f, 1e-5f);
    EXPECT_NEAR(c2, 1.0f, 1e-5f);
  }
}

TEST(Glint, FacingTheLightIsWhiteColumnEdgeOnIsDark) {
  const Vec3 l = scene::lightDirection();
  // This is (1, -1, 2) divided by its length, the root of 6. The edge-on normal (1, 1, 0) used
  // below therefore has a dot product of exactly 0 with it.
  EXPECT_NEAR(l.x, 0.40825f, 1e-5f);
  EXPECT_NEAR(l.y, -0.40825f, 1e-5f);
  EXPECT_NEAR(l.z, 0.81650f, 1e-5f);
  EXPECT_NEAR(scene::glintU({-l.x, -l.y, -l.z}), 0.01f, 1e-6f);
  // A normal turned away gives the same column as an edge-on one, so the glint does not go on
  // changing past 90 degrees.
  EXPECT_NEAR(scene::glintU(l), 0.99f, 1e-6f);
  EXPECT_NEAR(scene::glintU({1, 1, 0}), 0.99f, 1e-6f);  // edge-on to the light
}

TEST(CrystalTurn, ZeroAngleKeepsThePlateAndQuarterTurnStandsItUp) {
  Vec3 points[16];
  scene::crystalTemplate(1.0f, points);
  EXPECT_NEAR(points[0].x, -0.866f * 0.025f, 1e-7f);
  EXPECT_NEAR(points[3].y, 0.025f, 1e-7f);
  const scene::CrystalTurn none = scene::crystalTurn(0);
  expectNear(scene::turnCrystal(none, points[6]), points[6], 1e-7f);
  // At a = 45 degrees the plate turns 90 degrees about x: the front normal lies in y.
  const Vec3 n = scene::turnCrystal(scene::crystalTurn(45), {0, 0, -1});
  EXPECT_NEAR(std::sqrt(scene::dot(n, n)), 1.0f, 1e-5f);
  EXPECT_NEAR(n.z, 0.0f, 1e-3f);
}

TEST(PetalTurn, TableSpinForEveryOtherPairAndOutwardOffset) {
  const scene::PetalTurn plain = scene::petalTurn(0, 30);
  EXPECT_FALSE(plain.wobble);
  EXPECT_FALSE(plain.orbitOut);
  // Without the table the angle is doubled: 30 gives the cosine of 60 degrees.
  EXPECT_NEAR(plain.cs, std::cos(60 * scene::kDegree), 1e-6f);
  const scene::PetalTurn table = scene::petalTurn(3, -30.5f);
  EXPECT_TRUE(table.wobble);
  EXPECT_TRUE(table.orbitOut);
  // trunc(-30.5) = -30, brought to 330.
  EXPECT_EQ(table.cs, scene::degreeTables().cosine[330]);
  EXPECT_EQ(table.sn, scene::degreeTables().sine[330]);
  EXPECT_EQ(table.ct, scene::degreeTables().cosine[20]);
  // With no spin and no tilt a point on the axis moves out by the offset.
  scene::PetalTurn straight;
  straight.orbitOut = true;
  const Vec3 p = scene::turnPetal(straight, {0, 0, 0}, 0.1f);
  expectNear(p, {0, 0, 0.1f}, 1e-7f);
}

TEST(RandomGenerator, LinearCongruentialSequence) {
  seedRandom(1);
  uint32_t seed = 1;
  for (int i = 0; i < 20; ++i) {
    // Unsigned arithmetic makes the overflow wrap modulo 2^32, which the sequence relies on. From
    // seed 1 the first state is 22695478, and its bits 16 to 30 give 346.
    seed = seed * 22695477u + 1u;
    EXPECT_EQ(randomNumber(), int32_t((seed >> 16) & 0x7FFF));
  }
  seedRandom(0);
  EXPECT_EQ(randomNumber(), 0);  // seed 1 after the step: 1 >> 16 = 0
}

TEST(Seeds, HalvesAndRanges) {
  struct Case {
    int n;
    // The upper half gets n / 2 rounded down, so 125 splits into 62 and 63, and a single flake
    // falls in the lower half.
    int upper;
  } cases[] = {{1, 0}, {125, 62}, {8, 4}, {27, 13}};
  const float a = 2.05f, b = 1.537f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    seedRandom(1234);
    // Fatal checks here, because the loop below reads through the pointer.
    ASSERT_EQ(generateSeeds(c.n, a, b), 1);
    const FlakeSeed* s = flakeSeeds();
    ASSERT_NE(s, nullptr);
    int upper = 0;
    for (int k = 0; k < c.n; ++k) {
      EXPECT_GE(s[k].x, 0.0f);
      EXPECT_LE(s[k].x, 2 * a);
      EXPECT_EQ(s[k].z, 0.0f);
      EXPECT_GE(s[k].startAngle, 0);
      EXPECT_LT(s[k].startAngle, 360);
      EXPECT_TRUE(s[k].spin == 1 || s[k].spin == -1);
      if (k < c.n / 2) {
        // y runs downwards from 0 to -2b, and the halves meet at -b, which both accept.
        EXPECT_LE(s[k].y, 0.0f);
        EXPECT_GE(s[k].y, -b);
        ++upper;
      } else {
        EXPECT_LE(s[k].y, -b);
        EXPECT_GE(s[k].y, -2 * b);
      }
    }
    EXPECT_EQ(upper, c.upper);
    freeSeeds();
    EXPECT_EQ(flakeSeeds(), nullptr);
  }
}

TEST(Seeds, ReproducibleFromTheSeedInDrawOrder) {
  seedRandom(77);
  // Repeats the generator's four draws in their order: x, y, angle, spin. Each has its own
  // statement because swapping two would hand the numbers to the wrong fields.
  const float p = float(randomNumber()) / 32767.0f * 2.0f * 2.0f;
  const float q = float(randomNumber()) / 32767.0f * 1.0f + 1.0f;  // N = 1: lower half
  const int angle = randomNumber() % 360;
  const int spin = (randomNumber() % 2) * 2 - 1;
  seedRandom(77);
  generateSeeds(1, 2.0f, 1.0f);
  const FlakeSeed& s = flakeSeeds()[0];
  // Pulls the flake towards the centre (2, -1), by up to 5 percent per axis. With p = 4 and q = 1,
  // t is 0.95 and x becomes 3.9; at the centre nothing moves.
  const float t = (1 - std::fabs(p - 2) / 2 * 0.05f) * (1 - std::fabs(q - 1) / 1 * 0.05f);
  EXPECT_FLOAT_EQ(s.x, (p - 2) * t + 2);
  EXPECT_FLOAT_EQ(s.y, -((q - 1) * t + 1));
  EXPECT_EQ(s.startAngle, angle);
  EXPECT_EQ(s.spin, spin);
  freeSeeds();
}

}  // namespace
