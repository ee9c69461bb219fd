// The library's matrix product and the projection of an object's origin to the screen.
#include <cmath>

#include "gfx/d3d/d3d_state.h"
#include "gfx/d3d/zu_4d.h"

namespace zu4D {

namespace {
// The last composites of ToScreen; kept as the library always kept them.
D3DMATRIX objectView, objectViewProjection;
}  // namespace

D3DMATRIX& MatrixMultiply(D3DMATRIX& destination, const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // Single-precision partial sums in k order, so results match bit for bit.
      // (volatile keeps the compiler from fusing or reassociating them).
      volatile float sum = 0.0f;
      for (int k = 0; k < 4; ++k) {
        volatile float product = a.m[i][k] * b.m[k][j];
        sum = sum + product;
      }
      r.m[i][j] = sum;
    }
  destination = r;
  return destination;
}

D3DMATRIX ProjectionMatrix(float nearPlane, float farPlane, float aspect, float fieldOfView) {
  const float c = std::cos(fieldOfView / 2) / std::sin(fieldOfView / 2);
  D3DMATRIX p{};
  p.m[0][0] = aspect * c;
  p.m[1][1] = c;
  p.m[2][2] = farPlane / (farPlane - nearPlane);
  p.m[2][3] = 1;
  p.m[3][2] = -nearPlane * farPlane / (farPlane - nearPlane);
  return p;
}

int Object::ToScreen(int index, float* screenX, float* screenY, float* depth, float* w) {
  const RenderStateCache& c = Cache();
  const int hw = (c.viewport[2] - c.viewport[0]) / 2;
  const int hh = (c.viewport[3] - c.viewport[1]) / 2;
  MatrixMultiply(objectView, Mesh(index).world, c.savedView);
  MatrixMultiply(objectViewProjection, objectView, c.projection);
  const float* row = objectViewProjection.m[3];
  const float x = row[0], y = row[1], z = row[2], ww = row[3];
  const float d = z / ww;
  // The depth is compared with w, not with 1: with a near plane of 1 this also rejects
  // points nearer than about one unit.
  if (d < 0 || d >= ww || std::isnan(d)) {
    *screenX = -1.0f;
    *screenY = -1.0f;
    *depth = -1.0f;
    *w = 1.0f;
    return 0;
  }
  *screenX = (x / ww + 1) * float(hw) + float(c.viewport[0]);
  *screenY = (1 - y / ww) * float(hh) + float(c.viewport[1]);
  *depth = d;
  *w = ww;
  return 1;
}

}  // namespace zu4D
