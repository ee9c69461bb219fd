// The 3D object table on the processor side: reset defaults, scale, placement, the
// material setters, the locking protocol of records without a buffer, and the release of
// an owned texture.
#include <gtest/gtest.h>

#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "zu_draw_fixture.h"

namespace {

using zu4D::D3DMATRIX;

// Compares without a tolerance, so even a rounding error fails, and the message names the row and
// column.
void expectIdentity(const D3DMATRIX& m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], i == j ? 1.0f : 0.0f) << i << "," << j;
}

// The object table outlives each test, so TearDown puts record 7 back. Otherwise a scale or lock
// depth left by one test would be the next one's starting point.
class Zu4dTable : public ::testing::Test {
 protected:
  static constexpr int kIndex = 7;
  void TearDown() override { zu4D::Object::Reset(kIndex); }
};

TEST_F(Zu4dTable, ResetRestoresEveryDefault) {
  // The reference is taken before Reset and read after it, so the check relies on Reset rewriting
  // the record in place.
  zu4D::MeshObject& o = zu4D::Mesh(kIndex);
  o.code = zu4D::kFormatCamera;  // no buffer, so nothing is released through it
  o.vertexCount = 12;
  o.indexCount = 6;
  o.transform.m[3][0] = 4;
  o.world.m[0][1] = 2;
  o.position[1] = 3;
  o.scale[2] = 5;
  // ownsTexture stays 0, so Reset has only the number 9 to drop here and no texture to release.
  o.texture = 9;
  o.lockDepth = 2;
  o.extents[4] = 1;
  zu4D::Object::SetDiffuse(kIndex, 0.1f, 0.2f, 0.3f);
  zu4D::Object::SetPower(kIndex, 7);
  zu4D::Object::Reset(kIndex);

  EXPECT_EQ(o.code, 0u);
  EXPECT_EQ(o.vertexBuffer, nullptr);
  EXPECT_EQ(o.indices, nullptr);
  EXPECT_EQ(o.vertexCount, 0u);
  EXPECT_EQ(o.indexCount, 0u);
  expectIdentity(o.transform);
  expectIdentity(o.world);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(o.position[i], 0.0f);
    EXPECT_EQ(o.scale[i], 1.0f);
  }
  for (float e : o.extents) EXPECT_EQ(e, 0.0f);
  EXPECT_EQ(o.texture, -1);
  EXPECT_EQ(o.ownsTexture, 0);
  EXPECT_EQ(o.lockDepth, -1);
  const zu4D::D3DMATERIAL7& m = o.material;
  // Four colours of four floats each, then the power: opaque white diffuse, half grey ambient,
  // white specular, black emissive, and 0.5. Only diffuse has an alpha of 1; the other three
  // alphas are 0.
  const float expected[17] = {1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0.5f};
  // Reads the material as one run of 17 floats starting at diffuse.r. A field added or moved in
  // D3DMATERIAL7 shifts every expectation after it.
  const float* got = &m.diffuse.r;
  for (int i = 0; i < 17; ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

// The values passed in all differ from each other, so two swapped channels or a setter that writes
// into its neighbour shows up.
TEST_F(Zu4dTable, MaterialSettersWriteOnlyTheirFields) {
  zu4D::Object::Reset(kIndex);
  zu4D::Object::SetDiffuse(kIndex, 0.1f, 0.2f, 0.3f);
  zu4D::Object::SetAlpha(kIndex, 0.4f);
  zu4D::Object::SetAmbient(kIndex, 0.5f, 0.6f, 0.7f);
  zu4D::Object::SetSpecular(kIndex, 0.8f, 0.9f, 0.25f);
  zu4D::Object::SetEmissive(kIndex, 0.35f, 0.45f, 0.55f);
  zu4D::Object::SetPower(kIndex, 3);
  const zu4D::D3DMATERIAL7& m = zu4D::Mesh(kIndex).material;
  // The three zeros are the alphas of ambient, specular and emissive. SetAlpha reaches only the
  // diffuse one, so these keep what Reset gave them.
  const float expected[17] = {0.1f, 0.2f,  0.3f, 0.4f,  0.5f,  0.6f,  0.7f, 0, 0.8f,
                              0.9f, 0.25f, 0,    0.35f, 0.45f, 0.55f, 0,    3};
  const float* got = &m.diffuse.r;
  for (int i = 0; i < 17; ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

TEST_F(Zu4dTable, ScaleMultipliesFromTheRight) {
  zu4D::MeshObject& o = zu4D::Mesh(kIndex);
  zu4D::Object::Reset(kIndex);
  o.transform.m[3][0] = 1;  // a translation is scaled too: it comes first
  o.scale[0] = 2;
  o.scale[1] = 3;
  o.scale[2] = 4;
  zu4D::Object::Scale(kIndex);
  EXPECT_EQ(o.transform.m[0][0], 2);
  EXPECT_EQ(o.transform.m[1][1], 3);
  EXPECT_EQ(o.transform.m[2][2], 4);
  EXPECT_EQ(o.transform.m[3][3], 1);
  // The translation 1 times the x scale 2. Had the scale been multiplied from the left, this entry
  // would still be 1.
  EXPECT_EQ(o.transform.m[3][0], 2);
}

// The translation is added after the scale, so the world's last row holds 1, -2, 10 and not the
// doubled values. The transform restarts as identity.
TEST_F(Zu4dTable, PlaceMovesByThePositionAndHandsTheWorldOver) {
  zu4D::MeshObject& o = zu4D::Mesh(kIndex);
  zu4D::Object::Reset(kIndex);
  o.scale[0] = o.scale[1] = o.scale[2] = 2;
  zu4D::Object::Scale(kIndex);
  o.position[0] = 1;
  o.position[1] = -2;
  o.position[2] = 10;
  zu4D::Object::Place(kIndex);
  expectIdentity(o.transform);
  EXPECT_EQ(o.world.m[0][0], 2);
  EXPECT_EQ(o.world.m[3][0], 1);
  EXPECT_EQ(o.world.m[3][1], -2);
  EXPECT_EQ(o.world.m[3][2], 10);
  EXPECT_EQ(o.world.m[3][3], 1);
}

TEST_F(Zu4dTable, LockWithoutABufferFailsAndTheDepthComesBack) {
  zu4D::Object::Reset(kIndex);
  zu4D::MeshObject& o = zu4D::Mesh(kIndex);
  // Reset left the buffer null, so the record now has a format but no memory to hand out.
  o.code = zu4D::kFormatVertex;
  EXPECT_EQ(zu4D::Object::Lock(kIndex), 0);
  // A failed Lock still raises the depth, from -1 to 0, so the caller owes an Unlock even when it
  // got 0 back.
  EXPECT_EQ(o.lockDepth, 0);
  // A nested lock inside a failed one has no memory to give either.
  EXPECT_EQ(zu4D::Object::Lock(kIndex), 0);
  EXPECT_EQ(o.vertices, nullptr);
  zu4D::Object::Unlock(kIndex);
  zu4D::Object::Unlock(kIndex);
  EXPECT_EQ(o.lockDepth, -1);
  zu4D::Object::Unlock(kIndex);  // one unlock too many changes nothing
  EXPECT_EQ(o.lockDepth, -1);
}

TEST_F(Zu4dTable, IndicesOutsideTheTableAreRefused) {
  // One below the table, the first index past its end, and one far outside.
  for (int index : {-1, zu4D::kObjectCount, 100000}) {
    EXPECT_EQ(zu4D::Object::Lock(index), 0);
    zu4D::Object::Unlock(index);
    zu4D::Object::SetPower(index, 4);
    // Mesh still returns a record for a bad index. It must show the defaults, which proves that
    // the power of 4 was not written there.
    EXPECT_EQ(zu4D::Mesh(index).code, 0u);
    EXPECT_EQ(zu4D::Mesh(index).material.power, 0.5f);
    EXPECT_EQ(zu4D::CreateVertexBuffer(index), 0);
  }
}

class Zu4dOwnedTexture : public zudrawtest::DisplayTest {
 protected:
  // The records are reset while the display still exists, because releasing an owned texture goes
  // through zuDraw. The base class takes its turn last.
  void TearDown() override {
    zu4D::Object::Reset(7);
    zu4D::Object::Reset(8);
    DisplayTest::TearDown();
  }
};

TEST_F(Zu4dOwnedTexture, ResetReleasesOnlyAnOwnedTexture) {
  ASSERT_EQ(zuDraw::Screen(32, 32), 1);
  const int owned = zuDraw::CreateObject(8, 8, 3), shared = zuDraw::CreateObject(8, 8, 3);
  ASSERT_NE(owned, 0);
  ASSERT_NE(shared, 0);
  zu4D::Mesh(7).texture = owned;
  // This flag is the only difference between the two records that matters to Reset.
  zu4D::Mesh(7).ownsTexture = 1;
  zu4D::Mesh(8).texture = shared;
  zu4D::Object::Reset(7);
  zu4D::Object::Reset(8);
  EXPECT_EQ(zuDraw::ObjectSurface(owned), nullptr);
  EXPECT_EQ(zuDraw::Object(owned).name[0], 0);
  EXPECT_NE(zuDraw::ObjectSurface(shared), nullptr);
  EXPECT_EQ(zu4D::Mesh(7).texture, -1);
  // With the flag cleared, the second Reset in TearDown does not release the same entry again.
  EXPECT_EQ(zu4D::Mesh(7).ownsTexture, 0);
}

}  // namespace
