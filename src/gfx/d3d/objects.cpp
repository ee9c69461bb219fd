// The 3D object table: records, reset, vertex buffers, the nested locking protocol,
// scale, placement and the material setters.
#include <cstring>

#include "gfx/d3d/d3d_objects.h"
#include "gfx/d3d/d3d_state.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "gfx/system/zu_system.h"

namespace zu4D {

namespace {

// Keeps the object records in a fixed table, where a code of 0 marks a free slot. A caller takes a
// slot with allocateObject, fills in code, vertexCount and indexCount, then calls
// CreateVertexBuffer. Vertices are written between Object::Lock and Object::Unlock, which share
// lockDepth and the typed pointers in the record. Changes gather in transform until Object::Place
// turns them into world, the matrix ToScreen reads.
MeshObject table[kObjectCount];
MeshObject spare;

bool inTable(int index) { return index >= 0 && index < kObjectCount; }

}  // namespace

namespace detail {

// The parentheses zero the array, so indices a builder leaves unfilled refer to vertex 0. A count
// of 0 still yields one element.
uint16_t* allocateIndices(uint32_t count) { return new uint16_t[count ? count : 1](); }
void freeIndices(uint16_t* indices) { delete[] indices; }

// The slot stays free until the caller sets code; a second call before that would return the same
// index.
int allocateObject(const char* function) {
  for (int i = 0; i < kObjectCount; ++i)
    if (table[i].code == 0) {
      Object::Reset(i);
      return i;
    }
  return zuSystem::Error(function, "オブジェクト数が多過ぎます");
}

// Clearing all three first leaves at most one pointer set, the one whose type matches code.
void setVertexPointer(MeshObject& o, void* memory) {
  o.vertices = nullptr;
  o.lvertices = nullptr;
  o.tlvertices = nullptr;
  switch (o.code) {
    case kFormatVertex:
      o.vertices = static_cast<D3DVERTEX*>(memory);
      break;
    case kFormatLVertex:
      o.lvertices = static_cast<D3DLVERTEX*>(memory);
      break;
    case kFormatTLVertex:
      o.tlvertices = static_cast<D3DTLVERTEX*>(memory);
      break;
    default:
      break;
  }
}

void* vertexPointer(const MeshObject& o) {
  switch (o.code) {
    case kFormatVertex:
      return o.vertices;
    case kFormatLVertex:
      return o.lvertices;
    case kFormatTLVertex:
      return o.tlvertices;
    default:
      return nullptr;
  }
}

}  // namespace detail

MeshObject& Mesh(int index) {
  if (inTable(index)) return table[index];
  // Whatever a caller did to the spare last time is forgotten; nothing may own resources
  // through it, since the operations refuse indices outside the table.
  spare = MeshObject{};
  return spare;
}

void Object::Reset(int index) {
  if (!inTable(index)) return;
  MeshObject& o = table[index];
  // The buffers must go back before the record is overwritten, which would lose their pointers.
  if (o.vertexBuffer) detail::releaseVertexBuffer(o.vertexBuffer);
  if (o.indices) detail::freeIndices(o.indices);
  if (o.ownsTexture) zuDraw::ReleaseObject(o.texture);
  o = MeshObject{};
}

void RestoreVertexBuffers() {
  // A record that still has its buffer is left alone; a new buffer gets none of the old vertices.
  for (int i = 0; i < kObjectCount; ++i)
    if (table[i].code != 0 && table[i].code < 0xFFFF) CreateVertexBuffer(i);
}

int CreateVertexBuffer(int index) {
  if (!inTable(index) || !detail::hasDevice()) return 0;
  MeshObject& o = table[index];
  if (o.vertexBuffer) return 1;
  int32_t failure = 0;
  VertexBuffer* vb = detail::createVertexBuffer(o.code, o.vertexCount, &failure);
  if (!vb) return zuSystem::Error("zu4D::CreateVertexBuffer", "頂点バッファを生成できません", failure);
  o.vertexBuffer = vb;
  // A record rebuilt after a loss keeps the indices it has.
  if (!o.indices) o.indices = detail::allocateIndices(o.indexCount);
  return 1;
}

int Object::Lock(int index) {
  if (!inTable(index)) return 0;
  MeshObject& o = table[index];
  // The outermost call goes from -1 to 0 and locks the buffer; a nested one reaches 1 or more and
  // reuses the pointer. The depth rises even on failure, so a failed Lock needs its Unlock too.
  if (++o.lockDepth > 0) return detail::vertexPointer(o) != nullptr;
  void* memory = nullptr;
  if (o.vertexBuffer && (o.code == kFormatVertex || o.code == kFormatLVertex || o.code == kFormatTLVertex))
    memory = detail::lockVertexBuffer(o.vertexBuffer, platform::surface::LockWait);
  detail::setVertexPointer(o, memory);
  return memory != nullptr;
}

void Object::Unlock(int index) {
  if (!inTable(index)) return;
  MeshObject& o = table[index];
  if (o.lockDepth < 0) return;  // an unlock without a lock changes nothing
  if (o.lockDepth == 0) {
    // A null pointer means the outermost lock failed and there is nothing to unlock. The lookup
    // goes through code, which must therefore not change while locked.
    if (detail::vertexPointer(o)) detail::unlockVertexBuffer(o.vertexBuffer);
    detail::setVertexPointer(o, nullptr);
  }
  --o.lockDepth;
}

void Object::Scale(int index) {
  if (!inTable(index)) return;
  MeshObject& o = table[index];
  D3DMATRIX s{};
  s.m[0][0] = o.scale[0];
  s.m[1][1] = o.scale[1];
  s.m[2][2] = o.scale[2];
  s.m[3][3] = 1;
  // Scaling is applied after what transform already holds, so a translation in row 3 grows too: x
  // of 5 with scale 2 becomes 10.
  MatrixMultiply(o.transform, o.transform, s);
}

void Object::Place(int index) {
  if (!inTable(index)) return;
  MeshObject& o = table[index];
  // Same as multiplying by a translation matrix: with a last column of 0, 0, 0, 1 only row 3
  // moves, so x of 10 and position 5 give 15.
  for (auto& r : o.transform.m) {
    r[0] += r[3] * o.position[0];
    r[1] += r[3] * o.position[1];
    r[2] += r[3] * o.position[2];
  }
  if (detail::hasDevice()) {
    detail::setTransform(platform::gpu::TRANSFORMSTATE_WORLD, o.transform);
    o.world = detail::getTransform(platform::gpu::TRANSFORMSTATE_WORLD);
  } else {
    // Without a device getTransform would return the identity, so the matrix is copied directly.
    o.world = o.transform;
  }
  // The next placement starts afresh, so Scale must come before Place to affect it.
  o.transform = Identity();
}

// Alpha is left as it was; SetAlpha changes it separately.
void Object::SetDiffuse(int index, float red, float green, float blue) {
  if (!inTable(index)) return;
  D3DCOLORVALUE& c = table[index].material.diffuse;
  c.r = red;
  c.g = green;
  c.b = blue;
}

void Object::SetAlpha(int index, float alpha) {
  if (inTable(index)) table[index].material.diffuse.a = alpha;
}

void Object::SetAmbient(int index, float red, float green, float blue) {
  if (!inTable(index)) return;
  D3DCOLORVALUE& c = table[index].material.ambient;
  c.r = red;
  c.g = green;
  c.b = blue;
}

void Object::SetSpecular(int index, float red, float green, float blue) {
  if (!inTable(index)) return;
  D3DCOLORVALUE& c = table[index].material.specular;
  c.r = red;
  c.g = green;
  c.b = blue;
}

void Object::SetEmissive(int index, float red, float green, float blue) {
  if (!inTable(index)) return;
  D3DCOLORVALUE& c = table[index].material.emissive;
  c.r = red;
  c.g = green;
  c.b = blue;
}

void Object::SetPower(int index, float power) {
  if (inTable(index)) table[index].material.power = power;
}

}  // namespace zu4D
