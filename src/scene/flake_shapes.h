// The shapes of the flake field: the corner, crystal and petal templates, the turns that
// tumble crystals and petals, their build-time shading, and the program's random
// generator. Pure arithmetic, shared by the frame builders and their tests.
#pragma once

#include <cstdint>

namespace scene {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

// Degrees to radians as the frame builders turn them (pi taken as 3.141592).
constexpr float kDegree = 0.01745328888888889f;

// The direction the light travels: (0.5, -0.5, 1) / sqrt 1.5.
Vec3 lightDirection();
inline float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Cosines and sines of 0..359 whole degrees (pi exact).
struct DegreeTables {
  float cosine[360];
  float sine[360];
};
const DegreeTables& degreeTables();

// The plain flake's square: corners (-h,-h), (-h,+h), (+h,-h), (+h,+h) with their texture
// coordinates (0,1), (0,0), (1,1), (1,0).
struct Corner {
  float x, y, u, v;
};
extern const Corner kCornerTexture[4];

// 16 points of the hexagonal plate (front 0-7, back 8-15), scaled by 0.025 x s.
void crystalTemplate(float s, Vec3 out[16]);

// The folded petal square: eight points (front 0-3, back 4-7), four triangle normals,
// texture coordinates; cropped by a tenth on two sides when `crop` is set.
struct PetalTemplate {
  Vec3 point[8];
  float u[8], v[8];
  Vec3 normal[4];
};
extern const uint16_t kPetalTriangles[4][3];
PetalTemplate makePetalTemplate(float s, bool crop);

// The crystal's turn for angle a (degrees): about x by 2a, about y by a, about z by -a.
struct CrystalTurn {
  float c1, s1, c2, s2, c3, s3;
};
CrystalTurn crystalTurn(float a);
Vec3 turnCrystal(const CrystalTurn& t, Vec3 p);
// The glint texture's u for a side of normal n: 0.01 facing the light, 0.99 turned away.
float glintU(const Vec3& n);

// The petal's turn for petal k at doubled angle t (degrees).
struct PetalTurn {
  bool wobble = false, orbitOut = false;
  float cw = 1, sw = 0, ct = 1, st = 0, cs = 1, sn = 0;
};
PetalTurn petalTurn(int k, float t);
// Points move out by 0.1 x s on petals that circle the spin axis; normals do not.
Vec3 turnPetal(const PetalTurn& t, Vec3 p, float outward);
// The two colour values of a petal triangle of normal n.
void petalShade(const Vec3& n, int desktopBrightness, float* c1, float* c2);

}  // namespace scene
