// The flake field built on the headless device from a fixed seed: extents, depths, counts,
// the plain frames' cycle and jitter, crystal culling, petals, and the logo fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "scene/flake_shapes.h"
#include "scene_fixture.h"

namespace {

using scenetest::capturedSeeds;
using FlakeField = scenetest::SceneTest;

TEST_F(FlakeField, ExtentsOnA4To3Display) {
  openScene(64, 48);
  ASSERT_EQ(build(), 1);
  // The half width is 4/3 of the half height: 1.537 x 4/3 = 2.049, within the tolerance.
  EXPECT_NEAR(patternHalfHeight, 1.537f, 0.001f);
  EXPECT_NEAR(patternHalfWidth, 2.050f, 0.001f);
  // The farthest object needs a larger area to fill the same view. The ratio fits an eye 6 units
  // in front of object 0: (6 + 18.198) / 6 = 4.033.
  EXPECT_NEAR(objectHalfHeight[99] / patternHalfHeight, 4.03f, 0.005f);
  EXPECT_NEAR(objectHalfWidth[99] / patternHalfWidth, 4.03f, 0.005f);
  EXPECT_NEAR(objectHalfHeight[0], patternHalfHeight, 1e-5f);
  for (int o = 0; o < 100; ++o) {
    // Offsets have to start inside the range that the animation later wraps them to.
    EXPECT_LE(std::fabs(objectSwayOffset[o]), objectHalfWidth[o]);
    EXPECT_LE(std::fabs(objectFallOffset[o]), objectHalfHeight[o]);
  }
}

TEST_F(FlakeField, ObjectDepths) {
  openScene();
  ASSERT_EQ(build(), 1);
  // The depth is 2.002 x (o mod 10) + 0.02 x (o div 10): object 11 gets 2.002 + 0.02 = 2.022 and
  // object 99 gets 18.018 + 0.18 = 18.198.
  const float depths[] = {0, 2.002f, 4.004f, 6.006f, 8.008f, 10.01f, 12.012f, 14.014f, 16.016f, 18.018f};
  for (int o = 0; o < 10; ++o) EXPECT_NEAR(objectDepth[o], depths[o], 1e-4f) << o;
  EXPECT_NEAR(objectDepth[10], 0.02f, 1e-5f);
  EXPECT_NEAR(objectDepth[11], 2.022f, 1e-4f);
  EXPECT_NEAR(objectDepth[99], 18.198f, 1e-4f);
}

TEST_F(FlakeField, DefaultCountsAndRecords) {
  openScene();
  ASSERT_EQ(build(), 1);
  for (int f = 0; f < 100; ++f) {
    ASSERT_NE(flakeFrames[f], 0) << f;
    ASSERT_NE(crystalFrames[f], 0) << f;
    const DrawRecord& r = drawRecords[flakeFrames[f]];
    // 125 flakes of two triangles make 125 x 6 = 750 vertices. The upper half has 125 / 2 = 62
    // flakes, so halfCount is 62 x 6 = 372.
    EXPECT_EQ(r.vertexCount, 750);
    EXPECT_EQ(r.halfCount, 372);
    EXPECT_EQ(r.drawStart, 0);
    EXPECT_EQ(r.drawCount, 750);
    EXPECT_EQ(r.vertexFormat, 0x102u);  // STRIPELEMENTS: no normals
    EXPECT_EQ(r.texture, flakeTexture);
    EXPECT_NE(r.vertexBuffer, nullptr);
    const DrawRecord& c = drawRecords[crystalFrames[f]];
    EXPECT_EQ(c.texture, glintTexture);
    // A visible crystal side takes 12 vertices. How many sides remain depends on the turn, so only
    // the multiple is fixed here.
    EXPECT_EQ(c.vertexCount % 12, 0);
    EXPECT_LE(c.halfCount, c.vertexCount);
  }
  // An entry of 0 means that nothing was built; snow leaves the petal table empty.
  EXPECT_EQ(petalFrames[0], 0);
  EXPECT_FLOAT_EQ(sceneMaterials[0].diffuse.a, 1.0f);
  EXPECT_NE(frameOverlay[0], 0);
  EXPECT_NE(frameOverlay[1], 0);
  EXPECT_GT(zu4D::Mesh(frameOverlay[0]).texture, 3);  // the built-in decoration pictures
}

TEST_F(FlakeField, OneFlakeAndOddCounts) {
  struct Case {
    // The flake count is the cube of snowNum, so 3 gives 27. half counts the vertices of the upper
    // flakes: 27 / 2 = 13, times 6 is 78, and a single flake leaves the upper half empty.
    int snowNum, flakes, half;
  } cases[] = {{1, 1, 0}, {3, 27, 13 * 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snowNum);
    openScene();
    settings.SNOWNUM = c.snowNum;
    ASSERT_EQ(build(), 1);
    const DrawRecord& r = drawRecords[flakeFrames[0]];
    EXPECT_EQ(r.vertexCount, c.flakes * 6);
    EXPECT_EQ(r.halfCount, c.half);
    // The lower half holds the extra flake.
    int upper = 0;
    // Seeds above -patternHalfHeight belong to the upper half.
    for (const FlakeSeed& s : capturedSeeds()) upper += s.y > -patternHalfHeight;
    EXPECT_EQ(upper, c.flakes / 2);
    zu4D::Release();
    zuDraw::Release();
    // Seeds left from this round could otherwise be counted in the next round's upper.
    capturedSeeds().clear();
  }
}

// Flake k of entry f: the centre of its six vertices.
zu4D::XyzTexVertex centre(const std::vector<zu4D::XyzTexVertex>& v, int k) {
  // The plain average is the centre of the square although two corners occur twice: the doubled
  // corners c1 and c2 face each other, as do c0 and c3, so each pair averages to the middle. v
  // must hold at least 6 x (k + 1) vertices.
  zu4D::XyzTexVertex c{};
  for (int i = 0; i < 6; ++i) {
    c.x += v[size_t(6 * k + i)].x / 6;
    c.y += v[size_t(6 * k + i)].y / 6;
    c.z += v[size_t(6 * k + i)].z / 6;
  }
  return c;
}

TEST_F(FlakeField, SmallestSizeSquares) {
  openScene();
  settings.SNOWSIZE = 1;
  ASSERT_EQ(build(), 1);
  const auto v = vertices<zu4D::XyzTexVertex>(flakeFrames[0]);
  ASSERT_EQ(v.size(), 750u);
  // c0, c1, c2 of flake 0: (-h, -h), (-h, +h), (+h, -h) around the flake.
  EXPECT_NEAR(v[2].x - v[0].x, 0.004f, 1e-6f);
  EXPECT_NEAR(v[1].y - v[0].y, 0.004f, 1e-6f);
  // tv runs downwards while y runs up, so the lower left corner c0 has tv = 1.
  EXPECT_EQ(v[0].tu, 0.0f);
  EXPECT_EQ(v[0].tv, 1.0f);
  // Vertex 5 is c3, the corner opposite c0, so both coordinates are reversed.
  EXPECT_EQ(v[5].tu, 1.0f);
  EXPECT_EQ(v[5].tv, 0.0f);
}

TEST_F(FlakeField, FrameNinetyNineContinuesIntoFrameZero) {
  openScene();
  ASSERT_EQ(build(), 1);
  // The loop below indexes seeds 0 to 124, so a wrong count has to stop the test here.
  ASSERT_EQ(capturedSeeds().size(), 125u);
  const float r = 0.1f;
  const auto last = vertices<zu4D::XyzTexVertex>(flakeFrames[99]);
  const auto first = vertices<zu4D::XyzTexVertex>(flakeFrames[0]);
  for (int k = 0; k < 125; ++k) {
    const FlakeSeed& s = capturedSeeds()[size_t(k)];
    const auto a = centre(last, k), b = centre(first, k);
    // A flake circles its seed in the x-z plane, so the distance is measured without y.
    EXPECT_NEAR(std::hypot(a.x - s.x, a.z), r, 1e-5f);
    const double before = std::atan2(a.z, a.x - s.x), after = std::atan2(b.z, b.x - s.x);
    // A full turn takes 100 entries, so neighbours are 3.6 degrees apart. Multiplying by spin
    // makes both directions positive. The loops below undo the jump of atan2 at 180 degrees: from
    // 178.2 to -178.2 gives -356.4, plus 360 is 3.6.
    double step = (after - before) * 180.0 / 3.14159265358979 * s.spin;
    while (step < -180) step += 360;
    while (step > 180) step -= 360;
    EXPECT_NEAR(step, 3.6, 0.01) << k;
  }
}

TEST_F(FlakeField, HandPaintedJitterEveryThirdFrame) {
  openScene();
  settings.HANDPAINTED = 1;
  ASSERT_EQ(build(), 1);
  // The jitter: what is left after the corner, the seed and the orbit.
  auto jitter = [&](int f, int k, int i) {
    const auto v = vertices<zu4D::XyzTexVertex>(flakeFrames[f]);
    const FlakeSeed& s = capturedSeeds()[size_t(k)];
    // Repeats the builder's orbit angle: flake k is k entries ahead of flake 0, and a turn takes
    // 100 entries. Spin sets the direction and startAngle the start in degrees.
    const float theta = 0.01f * float((k + f) % 100) * 360.0f * float(s.spin) + float(s.startAngle);
    const float phi = theta * scene::kDegree;
    // The two triangles use corners 0, 1, 2 and 2, 1, 3, so vertex i has to be mapped to its
    // corner first.
    static const int corner[6] = {0, 1, 2, 2, 1, 3};
    const scene::Corner& c = scene::kCornerTexture[corner[i]];
    const auto& p = v[size_t(6 * k + i)];
    return std::array<float, 3>{p.x - (c.x * 0.05f + s.x + 0.1f * std::cos(phi)), p.y - (c.y * 0.05f + s.y),
                                p.z - 0.1f * std::sin(phi)};
  };
  int changed = 0;
  // Samples flakes 0, 31, 62, 93 and 124, which gives 15 axis values in all.
  for (int k = 0; k < 125; k += 31) {
    const auto j0 = jitter(0, k, 0), j1 = jitter(1, k, 0), j2 = jitter(2, k, 0), j3 = jitter(3, k, 0);
    for (int a = 0; a < 3; ++a) {
      // Entries 0, 1 and 2 share one jitter and entry 3 has a new one. The small tolerance covers
      // float rounding when the position is subtracted again.
      EXPECT_NEAR(j0[a], j1[a], 2e-6f);
      EXPECT_NEAR(j0[a], j2[a], 2e-6f);
      EXPECT_LE(std::fabs(j0[a]), 0.012f + 1e-6f);
      changed += std::fabs(j3[a] - j0[a]) > 1e-5f;
    }
  }
  // Asks for more than 6 of the 15 values rather than all, since a new random value may happen to
  // fall close to the old one.
  EXPECT_GT(changed, 6);
}

TEST_F(FlakeField, CrystalSidesFacingAwayAreCulled) {
  openScene();
  ASSERT_EQ(build(), 1);
  const int n = 125;
  int bothKept = 0;
  for (int f = 0; f < 100; f += 13) {
    int sides = 0, upper = 0;
    for (int k = 0; k < n; ++k) {
      const FlakeSeed& s = capturedSeeds()[size_t(k)];
      // The same orbit angle as in the jitter test; the crystal itself turns at twice that angle.
      const float theta = 0.01f * float((k + f) % 100) * 360.0f * float(s.spin) + float(s.startAngle);
      const scene::CrystalTurn t = scene::crystalTurn(2 * theta);
      // Turns the normals of both sides of the plate. They are opposite, so their z values differ
      // only in sign.
      const float front = scene::turnCrystal(t, {0, 0, -1}).z, back = scene::turnCrystal(t, {0, 0, 1}).z;
      // A side is dropped once its normal points away from the viewer by 0.15 or more in z. One of
      // two opposite values is never above 0, so at least one side remains; both remain when z
      // lies within 0.15 of 0.
      const int kept = (front < 0.15f) + (back < 0.15f);
      EXPECT_GE(kept, 1);
      sides += kept;
      // The first 62 flakes form the upper half, whose vertices come first in the buffer and make
      // up halfCount.
      if (k < n / 2) upper += kept;
      bothKept += kept == 2;
    }
    const DrawRecord& r = drawRecords[crystalFrames[f]];
    EXPECT_EQ(r.vertexCount, sides * 12) << f;  // 24 vertices for an edge-on plate
    EXPECT_EQ(r.halfCount, upper * 12) << f;
  }
  // Makes sure that the samples really contained an edge-on plate, or the 24-vertex case would go
  // untested.
  EXPECT_GT(bothKept, 0);
}

TEST_F(FlakeField, PetalsShadedPinkAndCulled) {
  openScene();
  settings.SAKURA = 1;
  ASSERT_EQ(build(), 1);
  EXPECT_EQ(flakeFrames[0], 0);
  EXPECT_EQ(crystalFrames[0], 0);
  // Samples 11 of the 400 petal entries, from 0 to 370.
  for (int e = 0; e < 400; e += 37) {
    ASSERT_NE(petalFrames[e], 0) << e;
    const DrawRecord& r = drawRecords[petalFrames[e]];
    EXPECT_EQ(r.vertexFormat, 0x142u);
    // Whole triangles are left out when culled, so the count varies but stays a multiple of 3,
    // with at most 12 vertices for each petal.
    EXPECT_EQ(r.vertexCount % 3, 0);
    EXPECT_LE(r.vertexCount, 125 * 12);
    EXPECT_LE(r.halfCount, r.vertexCount);
    EXPECT_EQ(r.texture, petalTexture);
  }
  const auto v = vertices<zu4D::XyzDiffuseTexVertex>(petalFrames[0]);
  ASSERT_FALSE(v.empty());
  bool cropped = false;
  for (const auto& p : v) {
    const int red = (p.diffuse >> 16) & 255, green = (p.diffuse >> 8) & 255, blue = p.diffuse & 255;
    EXPECT_EQ(red, blue);
    // A shade of 0.5 gives 127.5, which is cut to 127.
    EXPECT_GE(red, 127);  // c1 from 0.5
    EXPECT_GE(green, 114);
    // Green may exceed red by 1 at most, which leaves room for rounding.
    EXPECT_GE(red + 1, green);
    cropped |= std::fabs(p.tu - 0.1f) < 1e-6f;
  }
  EXPECT_TRUE(cropped);  // the built-in petal bitmap has a margin
  EXPECT_EQ(bitmapFromFile, 0);
}

TEST_F(FlakeField, PetalFileKeepsTheFullSquare) {
  writeBmp("SakuraM2.bmp", 16, 16, [](int, int) { return 0xFFC0C0u; });
  openScene();
  settings.SAKURA = 1;
  ASSERT_EQ(build(), 1);
  EXPECT_EQ(bitmapFromFile, 1);
  // A picture from a file is not taken to have the built-in margin, so the coordinates reach the
  // corners and 0.1 must not appear.
  for (const auto& p : vertices<zu4D::XyzDiffuseTexVertex>(petalFrames[0])) {
    EXPECT_TRUE(p.tu == 0.0f || p.tu == 1.0f);
    EXPECT_TRUE(p.tv == 0.0f || p.tv == 1.0f);
  }
}

// A user's bitmap is found in any case; one that cannot be read is named in one box and
// the built-in bitmap takes its place, as if there were no file.
TEST_F(FlakeField, UserBitmapsInAnyCaseAndTheBuiltInOneForAnUnreadableFile) {
  struct Case {
    const char* what;
    const char* file;
    bool readable;
    // The settings that choose which bitmap the build loads.
    int sakura, confetti;
    const char* textureName;  // of the loaded flake or petal entry
    int fromFile;
  } cases[] = {
      {"flake in capitals", "VYREL_L.BMP", true, 0, 0, "vyrel_L.bmp", 1},
      {"empty flake", "vyrel_L.bmp", false, 0, 0, "VYREL_L", 0},
      {"broken flake in small letters", "vyrel_l.bmp", false, 0, 0, "VYREL_L", 0},
      {"broken confetti", "Confetti.BMP", false, 0, 1, "CONFETTI", 0},
      {"broken petal", "sakuram2.bmp", false, 1, 0, "SAKURAM2", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.readable)
      writeBmp(c.file, 16, 16, [](int, int) { return 0xFFFFFFu; });
    else
      dir_.write(c.file, "BM\x10");
    openScene();
    resetSettings();
    settings.SAKURA = c.sakura;
    settings.CONFETTI = c.confetti;
    // Global, and the first case leaves it at 1, so it has to be cleared before each build.
    bitmapFromFile = 0;
    zu4dtest::boxes().clear();
    ASSERT_EQ(build(), 1);
    const int texture = c.sakura ? petalTexture : flakeTexture;
    ASSERT_GT(texture, 3);
    // A texture from a file carries the name that was asked for, not the capitals found on disk;
    // the built-in one carries its resource name.
    EXPECT_EQ(std::string(zuDraw::Object(texture).name), c.textureName);
    EXPECT_EQ(bitmapFromFile, c.fromFile);
    if (c.readable) {
      EXPECT_TRUE(zu4dtest::boxes().empty());
    } else {
      ASSERT_EQ(zu4dtest::boxes().size(), 1u);
      EXPECT_EQ(zu4dtest::boxes()[0],
                "zuDraw::LoadObject : BMPファイルを読み込めません: " + dir_.file(c.file));
    }
    zu4D::Release();
    zuDraw::Release();
    // Lookups ignore case, so a file left behind could be picked up by the next case in place of
    // its own.
    std::filesystem::remove(dir_.file(c.file));
  }
}

TEST_F(FlakeField, LogoModeFallsBackWithoutALogo) {
  openScene();
  settings.LOGOMODE = 1;
  ASSERT_EQ(build(), 1);
  // The fallback also switches the setting off, so later code sees plain flakes and uses the
  // normal square size.
  EXPECT_EQ(settings.LOGOMODE, 0);
  EXPECT_GT(flakeTexture, 3);
  EXPECT_EQ(std::string(zuDraw::Object(flakeTexture).name), "VYREL_L");
  const auto v = vertices<zu4D::XyzTexVertex>(flakeFrames[0]);
  EXPECT_NEAR(v[2].x - v[0].x, 0.1f, 1e-5f);  // plain squares, not four times larger
}

TEST_F(FlakeField, LogoModeWithALogoUsesLargerSquares) {
  writeBmp("LOGO_L.bmp", 16, 16, [](int x, int) { return x < 8 ? 0xFFFFFFu : 0u; });
  openScene();
  settings.LOGOMODE = 1;
  ASSERT_EQ(build(), 1);
  EXPECT_EQ(settings.LOGOMODE, 1);
  const auto v = vertices<zu4D::XyzTexVertex>(flakeFrames[0]);
  // Four times the plain side of 0.1.
  EXPECT_NEAR(v[2].x - v[0].x, 0.4f, 1e-5f);
}

// Stands in for the build's tick and asks to stop on the first call; 0 means stop.
int aborting() { return 0; }

TEST_F(FlakeField, AbortedBuildReturnsZeroAndFreesTheSeeds) {
  openScene();
  setBuildTickHook(aborting);
  // buildFlakeField is called directly here instead of through build(), so the test supplies the
  // flake count itself.
  settings.flakesPerObject = 125;
  EXPECT_EQ(buildFlakeField(), 0);
  EXPECT_EQ(flakeSeeds(), nullptr);
}

}  // namespace
