// Objects with vertex buffers on the device: the grid builders, the allocation limit,
// the nested locking protocol, and the mesh operations.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/d3d/zu_4d.h"
#include "zu4d_fixture.h"

namespace {

using zu4D::D3DVERTEX;
using zu4dtest::boxes;
using zu4dtest::DeviceTest;

// Each test starts with a device and with no object but the camera record, so the indices handed
// out begin at 1 and can be checked exactly.
class Zu4dObjects : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    open(32, 32);
  }
  // An indexed D3DVERTEX object of `groups` groups of 8 vertices and 12 indices; group g
  // has x = g on every vertex and nz = nz[g] on its first.
  int groupObject(int groups, const float* nz) {
    // Square is used only to claim a free entry. Reset then drops its contents, and the record is
    // filled in by hand.
    const int k = zu4D::Primitive::Square(1, 1, 1, 1, 1, 1);
    zu4D::MeshObject& o = zu4D::Mesh(k);
    zu4D::Object::Reset(k);
    o.code = zu4D::kFormatVertex;
    o.vertexCount = uint32_t(groups * 8);
    o.indexCount = uint32_t(groups * 12);
    // The call receives nothing but the index, so the format and both counts must be in the record
    // before it.
    EXPECT_EQ(zu4D::CreateVertexBuffer(k), 1);
    EXPECT_EQ(zu4D::Object::Lock(k), 1);
    // Only a group's first vertex carries its nz and the other seven get 0.9, so a cull that
    // looked at a different vertex would drop every group.
    for (int g = 0; g < groups; ++g)
      for (int v = 0; v < 8; ++v)
        o.vertices[g * 8 + v] = {float(g), float(v), 0, 0, 0, v ? 0.9f : nz[g], 0, 0};
    zu4D::Object::Unlock(k);
    // The indices are written without a lock, unlike the vertices. Twelve indices cover eight
    // vertices by wrapping: group 1 gets 8 to 15 and then 8 to 11.
    for (int g = 0; g < groups; ++g)
      for (int i = 0; i < 12; ++i) o.indices[g * 12 + i] = uint16_t(g * 8 + i % 8);
    return k;
  }
};

TEST_F(Zu4dObjects, SquareOfOneCell) {
  // The last texture scale is 0, yet tv below still runs from 1 to 0, as it would with a scale of
  // 1.
  const int k = zu4D::Primitive::Square(1, 1, 10.0f, 10.0f, 1.0f, 0.0f);
  ASSERT_EQ(k, 1);  // the first entry after the camera record
  zu4D::MeshObject& o = zu4D::Mesh(k);
  // 0x112 is the Direct3D vertex format with position, normal and one texture coordinate pair.
  EXPECT_EQ(o.code, 0x112u);
  ASSERT_EQ(o.vertexCount, 4u);
  ASSERT_EQ(o.indexCount, 6u);
  ASSERT_EQ(zu4D::Object::Lock(k), 1);
  // Vertices go column by column, with z rising inside a column. tv runs against z: the row at z =
  // -5 has 1 and the row at z = 5 has 0.
  const float expected[4][4] = {{-5, -5, 0, 1}, {-5, 5, 0, 0}, {5, -5, 1, 1}, {5, 5, 1, 0}};  // x, z, tu, tv
  for (int i = 0; i < 4; ++i) {
    const D3DVERTEX& v = o.vertices[i];
    EXPECT_EQ(v.x, expected[i][0]) << i;
    EXPECT_EQ(v.y, 0.0f) << i;
    EXPECT_EQ(v.z, expected[i][1]) << i;
    EXPECT_EQ(v.nx, 0.0f);
    EXPECT_EQ(v.ny, 1.0f);
    EXPECT_EQ(v.nz, 0.0f);
    EXPECT_EQ(v.tu, expected[i][2]) << i;
    EXPECT_EQ(v.tv, expected[i][3]) << i;
  }
  zu4D::Object::Unlock(k);
  // The two triangles share the edge between vertices 1 and 2.
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(o.indices[i], indices[i]) << i;
}

// Two cells by one need 3 x 2 = 6 vertices and 2 x 6 = 12 indices. Vertex 2 is in the middle
// column, so x = -2 + 2 = 0 and tu = 1/2 x 2 = 1; vertex 4 is in the row with the full tv, which
// the scale makes 3.
TEST_F(Zu4dObjects, SquareGridWithDepthAndScales) {
  const int k = zu4D::Primitive::Square(2, 1, 4.0f, 2.0f, 2.0f, 3.0f);
  zu4D::MeshObject& o = zu4D::Mesh(k);
  ASSERT_EQ(o.vertexCount, 6u);
  ASSERT_EQ(o.indexCount, 12u);
  ASSERT_EQ(zu4D::Object::Lock(k), 1);
  // Vertex j * 2 + k: x from the column, z from the row.
  EXPECT_EQ(o.vertices[2].x, 0.0f);
  EXPECT_EQ(o.vertices[2].tu, 1.0f);
  EXPECT_EQ(o.vertices[5].x, 2.0f);
  EXPECT_EQ(o.vertices[5].z, 1.0f);
  EXPECT_EQ(o.vertices[5].tu, 2.0f);
  EXPECT_EQ(o.vertices[5].tv, 0.0f);
  EXPECT_EQ(o.vertices[4].tv, 3.0f);
  zu4D::Object::Unlock(k);
  // The second cell starts at vertex 2 and reuses vertices 2 and 3, the column it shares with the
  // first.
  const uint16_t indices[12] = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(o.indices[i], indices[i]) << i;
}

TEST_F(Zu4dObjects, SquaresAreSeparateQuads) {
  // The depth is passed as 0 and comes out equal to the width: the far corner is at z = 1, half of
  // 2. The copies are not spread out either; all three lie in the same place.
  const int k = zu4D::Primitive::Squares(3, 1, 1, 2.0f, 0.0f, 1, 1, 1.0f, 1.0f);
  zu4D::MeshObject& o = zu4D::Mesh(k);
  ASSERT_EQ(o.vertexCount, 12u);
  ASSERT_EQ(o.indexCount, 18u);
  ASSERT_EQ(zu4D::Object::Lock(k), 1);
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(o.vertices[4 * s].x, -1.0f);
    EXPECT_EQ(o.vertices[4 * s + 3].z, 1.0f);
  }
  zu4D::Object::Unlock(k);
  for (int s = 0; s < 3; ++s) {
    // Each copy has four vertices of its own, so its indices start at 4 times its number and
    // nothing is shared between copies.
    const uint16_t b = uint16_t(4 * s);
    const uint16_t expected[6] = {
        b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(o.indices[6 * s + i], expected[i]);
  }
  // Without the fill flags only the sizes are set.
  const int bare = zu4D::Primitive::Squares(2, 1, 1, 2.0f, 0.0f, 0, 0, 1.0f, 1.0f);
  // The buffers exist at full size even so. Index 5 would be 3 in a filled quad, so the 0 shows
  // that the indices were left alone.
  EXPECT_EQ(zu4D::Mesh(bare).vertexCount, 8u);
  EXPECT_EQ(zu4D::Mesh(bare).indices[5], 0u);
}

TEST_F(Zu4dObjects, FourHundredAndTenEntries) {
  // The camera record and 408 objects: 409 in use.
  for (int i = 1; i <= 408; ++i) ASSERT_EQ(zu4D::Primitive::Square(1, 1, 1, 1, 1, 1), i);
  // This object takes the last entry: with the camera record, 410 are now in use.
  EXPECT_EQ(zu4D::Primitive::Square(1, 1, 1, 1, 1, 1), 409);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(zu4D::Primitive::Squares(1, 1, 1, 1, 1, 1, 1, 1, 1), 0);
  EXPECT_EQ(zu4D::Primitive::Square(1, 1, 1, 1, 1, 1), 0);
  ASSERT_EQ(boxes().size(), 2u);
  // The first box was raised by the Squares call, but its text names Square, so both failures read
  // the same.
  EXPECT_EQ(boxes()[0], "zu4D::Primitive::Square : オブジェクト数が多過ぎます");
  EXPECT_EQ(boxes()[1], boxes()[0]);
  // A freed entry is handed out again.
  zu4D::Object::Reset(200);
  // Entry 200 is the only free one at this point, so getting it back shows that Reset really
  // released it.
  EXPECT_EQ(zu4D::Primitive::Square(1, 1, 1, 1, 1, 1), 200);
}

TEST_F(Zu4dObjects, NestedLocksLockTheBufferOnce) {
  const int k = zu4D::Primitive::Square(1, 1, 1, 1, 1, 1);
  zu4D::MeshObject& o = zu4D::Mesh(k);
  ASSERT_EQ(zu4D::Object::Lock(k), 1);
  D3DVERTEX* outer = o.vertices;
  EXPECT_TRUE(o.vertexBuffer->isLocked());
  // The buffer's own lock does not nest, so a second call would fail: the inner lock
  // makes none.
  ASSERT_EQ(zu4D::Object::Lock(k), 1);
  // lockDepth is -1 when unlocked, 0 after the first lock and 1 after the second. Only the steps
  // from -1 to 0 and back touch the buffer itself.
  EXPECT_EQ(o.lockDepth, 1);
  EXPECT_EQ(o.vertices, outer);
  // The inner unlock must leave the pointer valid, because the outer caller is still using it.
  zu4D::Object::Unlock(k);
  EXPECT_TRUE(o.vertexBuffer->isLocked());
  EXPECT_EQ(o.vertices, outer);
  zu4D::Object::Unlock(k);
  EXPECT_FALSE(o.vertexBuffer->isLocked());
  EXPECT_EQ(o.lockDepth, -1);
  EXPECT_EQ(o.vertices, nullptr);
}

TEST_F(Zu4dObjects, CreateVertexBufferKeepsAnExistingBuffer) {
  const int k = zu4D::Primitive::Square(1, 1, 1, 1, 1, 1);
  zu4D::MeshObject& o = zu4D::Mesh(k);
  const void* vb = o.vertexBuffer;
  const uint16_t* indices = o.indices;
  EXPECT_EQ(zu4D::CreateVertexBuffer(k), 1);
  EXPECT_EQ(o.vertexBuffer, vb);
  EXPECT_EQ(o.indices, indices);
  // Restore makes buffers only where they are missing, and keeps the indices.
  zu4D::MeshObject& lost = zu4D::Mesh(zu4D::Primitive::Square(1, 1, 1, 1, 1, 1));
  const uint16_t* lostIndices = lost.indices;
  // Stands in for a buffer lost with the device. Setting the pointer to null matters as much as
  // the delete, since a missing buffer is recognised by its null pointer.
  delete lost.vertexBuffer;
  lost.vertexBuffer = nullptr;
  zu4D::RestoreVertexBuffers();
  EXPECT_EQ(o.vertexBuffer, vb);
  ASSERT_NE(lost.vertexBuffer, nullptr);
  // The new buffer takes its size from the vertex count in the record, which outlives the buffer;
  // its former contents are gone.
  EXPECT_EQ(lost.vertexBuffer->numVertices(), 4u);
  EXPECT_EQ(lost.indices, lostIndices);
}

TEST_F(Zu4dObjects, BufferFailureShowsTheBoxAndFreesTheEntry) {
  // A grid of 0 copies has no vertices: the buffer cannot be made.
  EXPECT_EQ(zu4D::Primitive::Squares(0, 1, 1, 1, 1, 1, 1, 1, 1), 0);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0], "zu4D::CreateVertexBuffer : 頂点バッファを生成できません");
  // Square and Squares claim an entry before making the buffer, so a failure has to give the entry
  // back or it would stay occupied.
  EXPECT_EQ(zu4D::Mesh(1).code, 0u);
}

// A group is kept when the nz of its first vertex is below 0.15. Kept groups are moved together at
// the front and the object gets smaller buffers, while count receives the number of indices kept
// up to the middle group.
TEST_F(Zu4dObjects, CullPolygonKeepsGroupsFacingTheCamera) {
  float nz[10];
  for (float& z : nz) z = 0.5f;
  nz[0] = nz[2] = nz[4] = 0.1f;
  // A clearly negative value is kept like the small positive ones, so the test is a plain "less
  // than" and not one on the magnitude.
  nz[2] = -1.0f;
  const int k = groupObject(10, nz);
  uint16_t count = 0;
  ASSERT_EQ(CullPolygon(k, &count), 1);
  EXPECT_EQ(count, 36);  // groups 0, 2 and 4 up to the middle group 4
  zu4D::MeshObject& o = zu4D::Mesh(k);
  ASSERT_EQ(o.vertexCount, 24u);
  ASSERT_EQ(o.indexCount, 36u);
  ASSERT_EQ(zu4D::Object::Lock(k), 1);
  // x still holds the original group number, so it shows which group was moved into each place.
  const float groupOf[3] = {0, 2, 4};
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(o.vertices[i].x, groupOf[i / 8]) << i;
    EXPECT_EQ(o.vertices[i].y, float(i % 8)) << i;
  }
  zu4D::Object::Unlock(k);
  // The indices are renumbered for the packed vertices: old group 4 began at vertex 32 and now
  // begins at 16.
  for (int i = 0; i < 36; ++i) EXPECT_EQ(o.indices[i], uint16_t((i / 12) * 8 + i % 12 % 8)) << i;
  EXPECT_TRUE(boxes().empty());
}

// The limit itself counts as facing away, so 0.15 is dropped and nothing remains. No buffer can be
// made for 0 vertices, and the call fails without giving up the old buffers or counts.
TEST_F(Zu4dObjects, CullPolygonOfEverythingLeavesTheObject) {
  float nz[4] = {0.15f, 0.5f, 1.0f, 0.2f};
  const int k = groupObject(4, nz);
  zu4D::MeshObject& o = zu4D::Mesh(k);
  const void* vb = o.vertexBuffer;
  const uint16_t* indices = o.indices;
  uint16_t count = 99;
  EXPECT_EQ(CullPolygon(k, &count), 0);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0], "CullPolygon : 頂点バッファを生成できません");
  EXPECT_EQ(o.vertexBuffer, vb);
  EXPECT_EQ(o.indices, indices);
  EXPECT_EQ(o.vertexCount, 32u);
  EXPECT_EQ(o.indexCount, 48u);
}

// The middle is group 4 of 10 and triangle 1 of 5, which fits total / 2 - 1. For a single group
// that is -1, a position never reached, so count stays at 0 although the group is kept.
TEST_F(Zu4dObjects, CullPolygonOfOneGroupRecordsNothing) {
  float nz[1] = {0.0f};
  const int k = groupObject(1, nz);
  uint16_t count = 99;
  EXPECT_EQ(CullPolygon(k, &count), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(zu4D::Mesh(k).vertexCount, 8u);
}

// This vertex format has no normal, so the caller supplies one value per triangle. Triangles 0, 2
// and 3 are below 0.15 and leave 9 vertices, but only triangle 0 lies within the middle, so count
// is 3.
TEST_F(Zu4dObjects, CullPolygonOnTriangles) {
  const int k = zu4D::Primitive::Square(1, 1, 1, 1, 1, 1);
  zu4D::MeshObject& o = zu4D::Mesh(k);
  zu4D::Object::Reset(k);
  o.code = zu4D::kFormatXyzDiffuseTex;
  o.vertexCount = 15;
  ASSERT_EQ(zu4D::CreateVertexBuffer(k), 1);
  void* data = nullptr;
  // The buffer is locked directly because the record's vertices pointer is typed for D3DVERTEX,
  // which is not the layout here.
  ASSERT_EQ(o.vertexBuffer->Lock(1, &data), platform::gpu::Result::Ok);
  auto* v = static_cast<zu4D::XyzDiffuseTexVertex*>(data);
  // The diffuse colour holds the vertex number, so the survivors can be identified after the move.
  for (int i = 0; i < 15; ++i) v[i] = {float(i), 0, 0, uint32_t(i), 0, 0};
  o.vertexBuffer->Unlock();
  const float values[5] = {0.1f, 0.2f, -3.0f, 0.149f, 0.15f};
  uint16_t count = 0;
  ASSERT_EQ(CullPolygon(k, values, &count), 1);
  EXPECT_EQ(count, 3);  // T = 5, middle triangle 1
  ASSERT_EQ(o.vertexCount, 9u);
  ASSERT_EQ(o.vertexBuffer->Lock(1, &data), platform::gpu::Result::Ok);
  v = static_cast<zu4D::XyzDiffuseTexVertex*>(data);
  const uint32_t kept[9] = {0, 1, 2, 6, 7, 8, 9, 10, 11};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(v[i].diffuse, kept[i]) << i;
  o.vertexBuffer->Unlock();
}

TEST_F(Zu4dObjects, DeleteNormalIntoAColour) {
  const int k = zu4D::Primitive::Square(1, 1, 2, 2, 1, 1);
  zu4D::MeshObject& o = zu4D::Mesh(k);
  ASSERT_EQ(zu4D::Object::Lock(k), 1);
  // Square gives every normal as (0, 1, 0), so vertex 0 has to be changed to show the effect of
  // nx.
  o.vertices[0].nx = 1;
  o.vertices[0].ny = 0;
  o.vertices[1].nx = 0;
  o.vertices[1].ny = 1;
  zu4D::Object::Unlock(k);
  ASSERT_EQ(DeleteNormal(k, 2, 1), 1);
  EXPECT_EQ(o.code, 0x142u);
  // Only the vertices are rewritten; the indices remain valid because the order and number of
  // vertices do not change.
  EXPECT_EQ(o.indexCount, 6u);
  void* data = nullptr;
  ASSERT_EQ(o.vertexBuffer->Lock(1, &data), platform::gpu::Result::Ok);
  const auto* v = static_cast<const zu4D::XyzDiffuseTexVertex*>(data);
  // Alpha 0.99 x 255 = 252.45, red and blue from nx, green from ny.
  EXPECT_EQ(v[0].diffuse, 0xFCFF00FFu);
  // nx 0: alpha (0.99 - 0.17) x 255 = 209.1, green 255.
  EXPECT_EQ(v[1].diffuse, 0xD100FF00u);
  EXPECT_EQ(v[0].x, -1.0f);
  EXPECT_EQ(v[0].z, -1.0f);
  EXPECT_EQ(v[0].tu, 0.0f);
  EXPECT_EQ(v[0].tv, 1.0f);
  o.vertexBuffer->Unlock();
}

// With 0 as the last argument no colour replaces the normal. The stride is three position and two
// texture floats, 5 x 4 = 20 bytes, and the position and texture values carry over unchanged.
TEST_F(Zu4dObjects, DeleteNormalPlain) {
  const int k = zu4D::Primitive::Square(1, 1, 2, 2, 1, 1);
  zu4D::MeshObject& o = zu4D::Mesh(k);
  ASSERT_EQ(DeleteNormal(k, 2, 0), 1);
  EXPECT_EQ(o.code, 0x102u);
  EXPECT_EQ(o.vertexBuffer->stride(), 20u);
  void* data = nullptr;
  ASSERT_EQ(o.vertexBuffer->Lock(1, &data), platform::gpu::Result::Ok);
  const auto* v = static_cast<const zu4D::XyzTexVertex*>(data);
  EXPECT_EQ(v[3].x, 1.0f);
  EXPECT_EQ(v[3].z, 1.0f);
  EXPECT_EQ(v[3].tu, 1.0f);
  EXPECT_EQ(v[3].tv, 0.0f);
  o.vertexBuffer->Unlock();
}

// Runs once with the normal and once without, because the conversion must copy whole vertices of
// either format.
TEST_F(Zu4dObjects, IndexedQuadBecomesATriangleList) {
  for (bool dropNormal : {false, true}) {
    const int k = zu4D::Primitive::Square(1, 1, 10, 10, 1, 0);
    zu4D::MeshObject& o = zu4D::Mesh(k);
    if (dropNormal) {
      ASSERT_EQ(DeleteNormal(k, 2, 0), 1);
    }
    ASSERT_EQ(ChangeIndexedVertexToTRIANGLELIST(k), 1);
    // Four vertices become six, one for each index, and the shared vertices 1 and 2 are stored
    // twice.
    ASSERT_EQ(o.vertexCount, 6u);
    EXPECT_EQ(o.indexCount, 6u);
    void* data = nullptr;
    ASSERT_EQ(o.vertexBuffer->Lock(1, &data), platform::gpu::Result::Ok);
    const uint32_t stride = o.vertexBuffer->stride();
    const float xz[4][2] = {{-5, -5}, {-5, 5}, {5, -5}, {5, 5}};
    const int order[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i) {
      // Steps by the buffer's own stride, as the two passes differ in vertex size. Position comes
      // first in both formats, so floats 0 and 2 are x and z each time.
      const float* v = reinterpret_cast<const float*>(static_cast<const uint8_t*>(data) + i * stride);
      EXPECT_EQ(v[0], xz[order[i]][0]) << i;
      EXPECT_EQ(v[2], xz[order[i]][1]) << i;
    }
    o.vertexBuffer->Unlock();
  }
}

}  // namespace
