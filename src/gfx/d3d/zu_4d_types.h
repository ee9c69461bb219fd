// The value types of the 3D library: matrices, materials and the vertex layouts, in the
// memory layout Direct3D 7 gave them (the scene writes vertices through these).
#pragma once

#include <cstdint>

#include "platform/gpu/device.h"

namespace zu4D {

// The device's own types: 16 floats row-major (points are row vectors, so the
// translation is the fourth row), and the 68-byte material.
using D3DMATRIX = platform::gpu::Matrix;
using D3DCOLORVALUE = platform::gpu::ColorValue;
using D3DMATERIAL7 = platform::gpu::Material;
using Device = platform::gpu::Device;
using VertexBuffer = platform::gpu::VertexBuffer;

constexpr D3DMATRIX Identity() { return platform::gpu::identityMatrix(); }

constexpr D3DMATERIAL7 DefaultMaterial() {
  return {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0}, {1, 1, 1, 0}, {0, 0, 0, 0}, 0.5f};
}

struct D3DVERTEX {  // 0x112
  float x, y, z, nx, ny, nz, tu, tv;
};
struct D3DLVERTEX {  // 0x1E2
  float x, y, z;
  uint32_t reserved, color, specular;
  float tu, tv;
};
struct D3DTLVERTEX {  // 0x1C4
  float sx, sy, sz, rhw;
  uint32_t color, specular;
  float tu, tv;
};
struct XyzTexVertex {  // 0x102
  float x, y, z, tu, tv;
};
struct XyzDiffuseTexVertex {  // 0x142
  float x, y, z;
  uint32_t diffuse;
  float tu, tv;
};
static_assert(sizeof(D3DVERTEX) == 32 && sizeof(D3DLVERTEX) == 32 && sizeof(D3DTLVERTEX) == 32);
static_assert(sizeof(XyzTexVertex) == 20 && sizeof(XyzDiffuseTexVertex) == 24);

}  // namespace zu4D
