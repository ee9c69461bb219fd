// The library's two builders: a grid of squares in the x-z plane, and n copies of such a
// grid in one object (the scene's row of separate quads).
#include <algorithm>

#include "gfx/d3d/d3d_objects.h"
#include "gfx/d3d/d3d_state.h"
#include "gfx/d3d/zu_4d.h"

namespace zu4D {

namespace {

constexpr const char* kBuilderName = "zu4D::Primitive::Square";

// Vertices of one grid, from `first` on, facing up (+y), v running against z.
void writeGrid(D3DVERTEX* v, uint32_t first, int columns, int rows, float width, float depth, float uScale,
               float vScale) {
  const int b = rows + 1;
  for (int j = 0; j <= columns; ++j) {
    const float fj = float(j) / float(columns);
    for (int k = 0; k <= rows; ++k) {
      const float fk = float(k) / float(rows);
      D3DVERTEX& p = v[first + uint32_t(j * b + k)];
      p.x = fj * width - width * 0.5f;
      p.y = 0;
      p.z = fk * depth - depth * 0.5f;
      p.nx = 0;
      p.ny = 1;
      p.nz = 0;
      p.tu = fj * uScale;
      p.tv = vScale - fk * vScale;
    }
  }
}

// Two triangles a cell, indices offset by `first`.
uint16_t* writeGridIndices(uint16_t* out, uint32_t first, int columns, int rows) {
  const int b = rows + 1;
  for (int j = 0; j < columns; ++j)
    for (int k = 0; k < rows; ++k) {
      const uint32_t p = first + uint32_t(j * b + k), q = first + uint32_t((j + 1) * b + k);
      *out++ = uint16_t(p);
      *out++ = uint16_t(p + 1);
      *out++ = uint16_t(q);
      *out++ = uint16_t(q);
      *out++ = uint16_t(p + 1);
      *out++ = uint16_t(q + 1);
    }
  return out;
}

// Allocates and sets up an entry of `copies` grids; 0 after an error box (the entry is
// given back when its buffer cannot be made, so no half-built record stays behind).
int build(int copies, int columns, int rows) {
  if (!detail::hasDevice()) return 0;
  const int index = detail::allocateObject(kBuilderName);
  if (!index) return 0;
  MeshObject& o = Mesh(index);
  o.code = kFormatVertex;
  o.vertexCount = uint32_t((columns + 1) * (rows + 1) * copies);
  o.indexCount = uint32_t(columns * rows * copies * 6);
  if (!CreateVertexBuffer(index)) {
    Object::Reset(index);
    return 0;
  }
  return index;
}

}  // namespace

int Primitive::Square(int columns, int rows, float width, float depth, float uScale, float vScale) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  const int index = build(1, columns, rows);
  if (!index) return 0;
  if (depth == 0.0f) depth = width;
  if (vScale == 0.0f) vScale = uScale;
  MeshObject& o = Mesh(index);
  if (Object::Lock(index)) writeGrid(o.vertices, 0, columns, rows, width, depth, uScale, vScale);
  Object::Unlock(index);
  writeGridIndices(o.indices, 0, columns, rows);
  return index;
}

int Primitive::Squares(int copies, int columns, int rows, float width, float depth, int fillVertices,
                       int fillIndices, float uScale, float vScale) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  copies = std::max(copies, 0);
  const int index = build(copies, columns, rows);
  if (!index) return 0;
  if (depth == 0.0f) depth = width;
  if (vScale == 0.0f) vScale = uScale;
  MeshObject& o = Mesh(index);
  // Each copy takes its own run of vertices: four for the one-cell grid the scene uses.
  const uint32_t stride = uint32_t((columns + 1) * (rows + 1));
  if (fillVertices) {
    if (Object::Lock(index))
      for (int s = 0; s < copies; ++s)
        writeGrid(o.vertices, stride * uint32_t(s), columns, rows, width, depth, uScale, vScale);
    Object::Unlock(index);
  }
  if (fillIndices) {
    uint16_t* out = o.indices;
    for (int s = 0; s < copies; ++s) out = writeGridIndices(out, stride * uint32_t(s), columns, rows);
  }
  return index;
}

}  // namespace zu4D
