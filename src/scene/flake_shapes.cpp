// Templates, turns and shading of crystals and petals.
#include "scene/flake_shapes.h"

#include <cmath>
#include <numbers>

namespace scene {

// Supplies the geometry and light arithmetic for crystals and petals, without touching the device.
// The templates are small shapes near the origin, scaled by the flake size. A frame builder makes
// one turn per flake, which holds ready cosines and sines, and applies it to both points and
// normals. The turned normals then meet one fixed unit light to give a texture coordinate for
// crystals or two shades for petals.
Vec3 lightDirection() {
  const float length = std::sqrt(1.5f);
  return {0.5f / length, -0.5f / length, 1.0f / length};
}

const DegreeTables& degreeTables() {
  // Built on the first call and kept; buildFlakeField makes that call early, before any petal asks
  // for a turn.
  static const DegreeTables tables = [] {
    DegreeTables t{};
    for (int i = 0; i < 360; ++i) {
      const double r = double(i) * std::numbers::pi / 180.0;
      t.cosine[i] = float(std::cos(r));
      t.sine[i] = float(std::sin(r));
    }
    return t;
  }();
  return tables;
}

const Corner kCornerTexture[4] = {{-1, -1, 0, 1}, {-1, 1, 0, 0}, {1, -1, 1, 1}, {1, 1, 1, 0}};

// Two squares form a hexagon of radius 0.025 x s, joined along its vertical middle. The last eight
// points repeat it with left and right exchanged, which reverses the winding for the back.
void crystalTemplate(float s, Vec3 out[16]) {
  static const float directions[16][2] = {
      {-0.866f, -0.5f}, {-0.866f, 0.5f}, {0, -1}, {0, 1}, {0, -1}, {0, 1}, {0.866f, -0.5f},  {0.866f, 0.5f},
      {0.866f, -0.5f},  {0.866f, 0.5f},  {0, -1}, {0, 1}, {0, -1}, {0, 1}, {-0.866f, -0.5f}, {-0.866f, 0.5f}};
  const float scale = 0.05f * 0.5f * s;
  for (int i = 0; i < 16; ++i) out[i] = {directions[i][0] * scale, directions[i][1] * scale, 0};
}

const uint16_t kPetalTriangles[4][3] = {{0, 1, 3}, {2, 0, 3}, {4, 5, 6}, {6, 5, 7}};

namespace {

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 normalised(const Vec3& a) {
  const float l = std::sqrt(dot(a, a));
  return l > 0 ? Vec3{a.x / l, a.y / l, a.z / l} : a;
}
// Moves a towards b by a tenth of the distance.
Vec3 towards(const Vec3& a, const Vec3& b) {
  return {a.x - (a.x - b.x) * 0.1f, a.y - (a.y - b.y) * 0.1f, a.z - (a.z - b.z) * 0.1f};
}

}  // namespace

// Each side is a square folded along its diagonal, because two opposite corners sit at -0.2.
// Angles are in radians: 4.712388 is 270 degrees about x and 0.785398 is 45 degrees about y.
PetalTemplate makePetalTemplate(float s, bool crop) {
  PetalTemplate t{};
  const Vec3 start[8] = {{-1, -1, 0},    {-1, 1, -0.2f}, {1, -1, -0.2f}, {1, 1, 0},
                         {1, -1, -0.2f}, {1, 1, 0},      {-1, -1, 0},    {-1, 1, -0.2f}};
  const float c = std::cos(4.712388f), d = std::sin(4.712388f);
  const float e = std::cos(0.785398f), g = std::sin(0.785398f);
  for (int i = 0; i < 8; ++i) {
    Vec3 p = start[i];
    // Parts the front and back sheets slightly so that they do not coincide.
    p.z += i < 4 ? -0.01f : 0.01f;
    const float y = c * p.y + d * p.z, z = c * p.z - d * p.y;
    p.y = y;
    p.z = z;
    const float x = e * p.x - g * p.z, z2 = e * p.z + g * p.x;
    p.x = x;
    // Shifts the petal off its turning centre. Point 0 ends at about (0, 0.0005, -0.0457) x s.
    p.z = z2 + 0.5f;
    const float k = 0.05f * 0.5f * s * 2.0f;
    t.point[i] = {p.x * k, p.y * k, p.z * k};
  }
  for (int n = 0; n < 4; ++n) {
    const Vec3& p = t.point[kPetalTriangles[n][0]];
    const Vec3& q = t.point[kPetalTriangles[n][1]];
    const Vec3& r = t.point[kPetalTriangles[n][2]];
    // The vertex order decides the side: before the rotations the front triangles point to -z,
    // towards the camera. The normals come from the untrimmed points.
    t.normal[n] = normalised(cross(sub(q, p), sub(r, q)));
  }
  static const float uv[8][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}};
  for (int i = 0; i < 8; ++i) {
    t.u[i] = uv[i][0];
    t.v[i] = uv[i][1];
  }
  if (crop) {
    // The built-in petal bitmap leaves a margin at the left and bottom: trim it away.
    Vec3* P = t.point;
    // Points and texture coordinates move by the same tenth, so the picture keeps its scale. T is
    // taken before P[2] moves, and the second step for P[0] aims at the already trimmed P[1].
    Vec3 T = towards(P[0], P[2]);
    t.u[0] = 0.1f;
    P[1] = towards(P[1], P[3]);
    t.u[1] = 0.1f;
    P[0] = towards(T, P[1]);
    t.v[0] = 0.9f;
    P[2] = towards(P[2], P[3]);
    t.v[2] = 0.9f;
    P[4] = towards(P[4], P[5]);
    t.v[4] = 0.9f;
    // The back sheet mirrors this, again reading P[7] before it is moved.
    T = towards(P[6], P[7]);
    t.v[6] = 0.9f;
    P[6] = towards(T, P[4]);
    t.u[6] = 0.1f;
    P[7] = towards(P[7], P[5]);
    t.u[7] = 0.1f;
  }
  return t;
}

CrystalTurn crystalTurn(float a) {
  return {std::cos(a * kDegree),     std::sin(a * kDegree),  std::cos(2 * a * kDegree),
          std::sin(2 * a * kDegree), std::cos(-a * kDegree), std::sin(-a * kDegree)};
}

// Rotates about x by 2a, then y by a, then z by -a; the order matters because rotations do not
// commute. At a = 90 the normal (0, 0, -1) ends as (0, -1, 0), edge-on to the camera.
Vec3 turnCrystal(const CrystalTurn& t, Vec3 p) {
  float y = t.c2 * p.y + t.s2 * p.z, z = t.c2 * p.z - t.s2 * p.y;
  p.y = y;
  p.z = z;
  const float x = t.c1 * p.x - t.s1 * p.z;
  z = t.c1 * p.z + t.s1 * p.x;
  p.x = x;
  p.z = z;
  const float x2 = t.c3 * p.x + t.s3 * p.y;
  y = t.c3 * p.y - t.s3 * p.x;
  p.x = x2;
  p.y = y;
  return p;
}

float glintU(const Vec3& n) {
  float g = dot(lightDirection(), n);
  // Sides turned from the light share one value. The result runs from 0.01 in full light to 0.99
  // unlit, just inside the texture's edges.
  if (g >= 0) g = 0;
  return (g + 1) * 0.98f + 0.01f;
}

PetalTurn petalTurn(int k, float t) {
  const DegreeTables& tables = degreeTables();
  PetalTurn r;
  // Whole degrees index the table, so the angle is wrapped to 0..359: -725 becomes 355.
  int i = int(t);
  while (i < 0) i += 360;
  while (i >= 360) i -= 360;
  // The two low bits of k give four motions: bit 1 picks a turn by t with an outward shift instead
  // of a turn by 2t, and bit 0 adds the wobble.
  if ((k & 2) == 0) {
    r.cs = std::cos(2 * t * kDegree);
    r.sn = std::sin(2 * t * kDegree);
  } else {
    r.cs = tables.cosine[i];
    r.sn = tables.sine[i];
    r.orbitOut = true;
  }
  const float w = -6 * t;
  r.cw = std::cos(w * kDegree);
  r.sw = std::sin(w * kDegree);
  r.wobble = (k & 1) == 1;
  r.ct = tables.cosine[20];
  r.st = tables.sine[20];
  return r;
}

// The shift comes before the final turn about y, so it carries the petal around that axis instead
// of moving it in a fixed direction.
Vec3 turnPetal(const PetalTurn& t, Vec3 p, float outward) {
  if (t.wobble) {
    const float x = t.cw * p.x + t.sw * p.y, y = t.cw * p.y - t.sw * p.x;
    p.x = x;
    p.y = y;
  }
  const float y = t.ct * p.y + t.st * p.z, z = t.ct * p.z - t.st * p.y;
  p.y = y;
  p.z = z;
  if (t.orbitOut) p.z += outward;
  const float x = t.cs * p.x - t.sn * p.z, z2 = t.cs * p.z + t.sn * p.x;
  p.x = x;
  p.z = z2;
  return p;
}

void petalShade(const Vec3& n, int desktopBrightness, float* c1, float* c2) {
  const float b = float(desktopBrightness) * 0.1f * 0.1f;
  const float d = -dot(lightDirection(), n);
  *c1 = (d + 1) * (0.3f - b) + 2 * b + 0.4f;
  *c2 = (d + 1) * (0.325f - b) + 2 * b + 0.35f;
}

}  // namespace scene
