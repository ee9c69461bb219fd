// Operations that rewrite a built object once, while the scene is built: culling the
// faces that point away from the camera, dropping the normals (optionally into a vertex
// colour), and expanding an indexed object into a plain triangle list. Each makes a new
// vertex buffer the way CreateVertexBuffer does and gives the old one back; when the new
// buffer cannot be made the object stays as it was.
#include <cstring>
#include <vector>

#include "gfx/d3d/d3d_objects.h"
#include "gfx/d3d/d3d_state.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/system/zu_system.h"

using zu4D::D3DVERTEX;
using zu4D::MeshObject;
using zu4D::VertexBuffer;
namespace detail = zu4D::detail;

namespace {

// Faces whose normal points along +z by this much or more face away from the camera.
constexpr float kCullThreshold = 0.15f;
constexpr int kGroupVertices = 8, kGroupIndices = 12;

bool validObject(int index) { return index >= 0 && index < zu4D::kObjectCount && detail::hasDevice(); }

VertexBuffer* newBuffer(const char* function, uint32_t code, uint32_t count) {
  int32_t failure = 0;
  VertexBuffer* vb = detail::createVertexBuffer(code, count, &failure);
  if (!vb) zuSystem::Error(function, "頂点バッファを生成できません", failure);
  return vb;
}

}  // namespace

int CullPolygon(int index, uint16_t* count) {
  if (count) *count = 0;
  if (!validObject(index)) return 0;
  MeshObject& o = zu4D::Mesh(index);
  if (o.code != zu4D::kFormatVertex || !o.indices) return 0;
  const int groups = int(o.vertexCount / kGroupVertices);
  const int middle = groups / 2 - 1;

  std::vector<uint8_t> keep(size_t(groups), 0);
  uint32_t keptVertices = 0, keptIndices = 0, recorded = 0;
  const bool locked = zu4D::Object::Lock(index);
  if (locked)
    for (int g = 0; g < groups; ++g) {
      if (o.vertices[g * kGroupVertices].nz < kCullThreshold) {
        keep[size_t(g)] = 1;
        keptVertices += kGroupVertices;
        keptIndices += kGroupIndices;
      }
      if (g == middle) recorded = keptIndices;
    }
  zu4D::Object::Unlock(index);
  if (!locked) return 0;
  if (count) *count = uint16_t(recorded);
  // Every group has the same local pattern, so a prefix of the old indices fits the
  // packed groups; never copy more than there are.
  if (keptIndices > o.indexCount) return 0;

  VertexBuffer* vb = newBuffer("CullPolygon", o.code, keptVertices);
  if (!vb) return 0;
  uint16_t* indices = detail::allocateIndices(keptIndices);
  std::memcpy(indices, o.indices, size_t(keptIndices) * 2);

  void* target = detail::lockVertexBuffer(vb, platform::surface::LockWait);
  if (zu4D::Object::Lock(index) && target) {
    D3DVERTEX* out = static_cast<D3DVERTEX*>(target);
    for (int g = 0; g < groups; ++g)
      if (keep[size_t(g)]) {
        std::memcpy(out, o.vertices + g * kGroupVertices, sizeof(D3DVERTEX) * kGroupVertices);
        out += kGroupVertices;
      }
  }
  zu4D::Object::Unlock(index);
  if (target) detail::unlockVertexBuffer(vb);

  detail::releaseVertexBuffer(o.vertexBuffer);
  detail::freeIndices(o.indices);
  o.vertexBuffer = vb;
  o.indices = indices;
  o.vertexCount = keptVertices;
  o.indexCount = keptIndices;
  return 1;
}

int CullPolygon(int index, const float* values, uint16_t* count) {
  if (count) *count = 0;
  if (!validObject(index) || !values) return 0;
  MeshObject& o = zu4D::Mesh(index);
  const uint32_t size = detail::vertexSize(o.code);
  if (!o.vertexBuffer || !size || o.lockDepth >= 0) return 0;
  const int triangles = int(o.vertexCount / 3);
  const int middle = triangles / 2 - 1;

  uint32_t kept = 0, recorded = 0;
  for (int t = 0; t < triangles; ++t) {
    if (values[t] < kCullThreshold) kept += 3;
    if (t == middle) recorded = kept;
  }
  if (count) *count = uint16_t(recorded);

  VertexBuffer* vb = newBuffer("CullPolygon", o.code, kept);
  if (!vb) return 0;
  void* source = detail::lockVertexBuffer(o.vertexBuffer, platform::surface::LockWait);
  void* target = detail::lockVertexBuffer(vb, platform::surface::LockWait);
  if (source && target) {
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint8_t* out = static_cast<uint8_t*>(target);
    for (int t = 0; t < triangles; ++t)
      if (values[t] < kCullThreshold) {
        std::memcpy(out, in + size_t(t) * 3 * size, 3 * size);
        out += 3 * size;
      }
  }
  if (source) detail::unlockVertexBuffer(o.vertexBuffer);
  if (target) detail::unlockVertexBuffer(vb);

  detail::releaseVertexBuffer(o.vertexBuffer);
  o.vertexBuffer = vb;
  o.vertexCount = kept;
  return 1;
}

int DeleteNormal(int index, int /*kind*/, int diffuse) {
  if (!validObject(index)) return 0;
  MeshObject& o = zu4D::Mesh(index);
  if (o.code != zu4D::kFormatVertex || !o.vertexBuffer) return 0;
  const uint32_t code = diffuse == 1 ? zu4D::kFormatXyzDiffuseTex : zu4D::kFormatXyzTex;
  VertexBuffer* vb = newBuffer("DeleteNormal", code, o.vertexCount);
  if (!vb) return 0;

  void* target = detail::lockVertexBuffer(vb, platform::surface::LockWait | platform::surface::LockWriteOnly);
  if (zu4D::Object::Lock(index) && target) {
    for (uint32_t i = 0; i < o.vertexCount; ++i) {
      const D3DVERTEX& v = o.vertices[i];
      if (diffuse == 1) {
        // The normal becomes a colour: x into red and blue, y into green, and an alpha
        // that falls off as the face turns away from x.
        const int32_t red = int32_t(v.nx * 255), green = int32_t(v.ny * 255), blue = int32_t(v.nx * 255);
        const int32_t alpha = int32_t((0.99 - (1 - v.nx) * 0.17) * 255);
        zu4D::XyzDiffuseTexVertex& w = static_cast<zu4D::XyzDiffuseTexVertex*>(target)[i];
        w = {
            v.x,
            v.y,
            v.z,
            uint32_t(alpha) * 0x1000000u + uint32_t(red) * 0x10000u + uint32_t(green) * 0x100u + uint32_t(blue),
            v.tu,
            v.tv};
      } else {
        static_cast<zu4D::XyzTexVertex*>(target)[i] = {v.x, v.y, v.z, v.tu, v.tv};
      }
    }
  }
  zu4D::Object::Unlock(index);
  if (target) detail::unlockVertexBuffer(vb);

  detail::releaseVertexBuffer(o.vertexBuffer);
  o.vertexBuffer = vb;
  o.code = code;
  return 1;
}

int ChangeIndexedVertexToTRIANGLELIST(int index) {
  if (!validObject(index)) return 0;
  MeshObject& o = zu4D::Mesh(index);
  if (!o.vertexBuffer || !o.indices || o.code >= 0xFFFF) return 0;
  VertexBuffer* vb = newBuffer("ChangeIndexedVertexToTRIANGLELIST", o.code, o.indexCount);
  if (!vb) return 0;

  const uint32_t size = detail::vertexSize(o.code);
  const bool viaProtocol = o.code == zu4D::kFormatVertex;
  const bool direct = o.code == zu4D::kFormatXyzTex || o.code == zu4D::kFormatXyzDiffuseTex;
  if (viaProtocol || direct) {
    void* target =
        detail::lockVertexBuffer(vb, platform::surface::LockWait | platform::surface::LockWriteOnly);
    const void* source = nullptr;
    if (viaProtocol) {
      if (zu4D::Object::Lock(index)) source = o.vertices;
    } else {
      source = detail::lockVertexBuffer(o.vertexBuffer,
                                        platform::surface::LockWait | platform::surface::LockReadOnly);
    }
    if (source && target) {
      const uint8_t* in = static_cast<const uint8_t*>(source);
      uint8_t* out = static_cast<uint8_t*>(target);
      for (uint32_t i = 0; i < o.indexCount; ++i) {
        // An index past the vertices gives a zero vertex rather than a read outside.
        if (o.indices[i] < o.vertexCount)
          std::memcpy(out + size_t(i) * size, in + size_t(o.indices[i]) * size, size);
        else
          std::memset(out + size_t(i) * size, 0, size);
      }
    }
    if (viaProtocol)
      zu4D::Object::Unlock(index);
    else if (source)
      detail::unlockVertexBuffer(o.vertexBuffer);
    if (target) detail::unlockVertexBuffer(vb);
  }

  detail::releaseVertexBuffer(o.vertexBuffer);
  o.vertexBuffer = vb;
  o.vertexCount = o.indexCount;
  return 1;
}
