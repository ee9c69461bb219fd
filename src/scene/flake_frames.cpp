// Crystal and petal frames: each entry holds every flake of the pattern turned to its
// angle of that frame, shaded once from the fixed light, stripped of the faces that look
// away from the camera and expanded into a plain triangle list.
#include <cmath>

#include "config/settings.h"
#include "gfx/d3d/zu_4d.h"
#include "scene/flake_build.h"
#include "scene/flake_shapes.h"
#include "scene/scene.h"

namespace scene {

namespace {

// Faces whose normal points along +z by this much or more are culled.
constexpr float kCullLimit = 0.15f;

// Set by buildCrystalTemplate and read by every crystal frame, so the template has to be built
// before the first frame.
Vec3 crystalPoints[16];
PetalTemplate petal;

// The same angle as in writePlainFrame, which puts crystal k on the same orbit point as plain
// flake k of that frame.
float baseAngle(int k, int f, const FlakeSeed& seed) {
  return 0.01f * float((k + f) % 100) * 360.0f * float(seed.spin) + float(seed.startAngle);
}

}  // namespace

void buildCrystalTemplate(const BuildScalars& b) { crystalTemplate(b.s, crystalPoints); }

// bitmapFromFile is read at the moment of the call, which buildFlakeField makes after loading the
// petal bitmap and before the flake bitmap.
void buildPetalTemplate(const BuildScalars& b) { petal = makePetalTemplate(b.s, bitmapFromFile == 0); }

// Each crystal takes four squares, 16 vertices: 0 to 7 are the front and 8 to 15 the back. Without
// seeds the mesh is returned with its vertices unwritten.
int buildCrystalFrame(int f, const BuildScalars& b) {
  const int n = settings.flakesPerObject;
  const FlakeSeed* seeds = flakeSeeds();
  const int index = zu4D::Primitive::Squares(4 * n, 1, 1, 0.1f * b.s, 0.1f * b.s, f == 0, 1, 1.0f, 0.0f);
  if (!index || !seeds) return index;
  zu4D::MeshObject& o = zu4D::Mesh(index);
  o.texture = glintTexture;
  zu4D::Object::SetAlpha(index, 1.0f);

  Extent extent;
  uint16_t upperKept = 0;
  if (zu4D::Object::Lock(index) && o.vertices) {
    for (int k = 0; k < n; ++k) {
      const FlakeSeed& seed = seeds[k];
      const float theta = baseAngle(k, f, seed);
      const float phi = theta * kDegree;
      const float orbitX = b.r * std::cos(phi), orbitZ = b.r * std::sin(phi);
      // The tumble uses twice the orbit angle, so it too completes whole turns over 100 frames.
      const CrystalTurn turn = crystalTurn(2 * theta);
      const Vec3 normal[2] = {turnCrystal(turn, {0, 0, -1}), turnCrystal(turn, {0, 0, 1})};
      const float u[2] = {glintU(normal[0]), glintU(normal[1])};
      if (k < n / 2)
        for (const Vec3& side : normal)
          if (side.z < kCullLimit) upperKept = uint16_t(upperKept + 12);
      for (int v = 0; v < 16; ++v) {
        const Vec3 p = turnCrystal(turn, crystalPoints[v]);
        const Vec3& nv = normal[v / 8];
        zu4D::D3DVERTEX& out = o.vertices[16 * k + v];
        out.x = p.x + seed.x + orbitX;
        if (settings.BLUR_AND_NO_WINDCHANGE == 1) out.x = b.blurStretch * p.x + seed.x + orbitX;
        out.y = p.y + seed.y;
        out.z = p.z + seed.z + orbitZ;
        out.nx = nv.x;
        out.ny = nv.y;
        out.nz = nv.z;
        out.tu = u[v / 8];
        out.tv = 0.5f;
        extent.take(out.x, out.y);
      }
    }
  }
  zu4D::Object::Unlock(index);
  entryMaxX[index] = extent.maxX;
  entryMinY[index] = extent.minY;

  // The count the culling reports runs to side N - 1, which for an odd N is a front of the
  // lower half; the trimming needs exactly the upper half's flakes.
  uint16_t reported = 0;
  // Culling comes before DeleteNormal because the normals hold the facing of the sides. If it
  // fails, all faces count, 24 vertices per upper flake.
  entryHalfCount[index] = CullPolygon(index, &reported) ? upperKept : uint16_t((n / 2) * 24);
  if (settings.STRIPELEMENTS == 1) DeleteNormal(index, 0, 0);
  zu4D::SetVertexMode(1);
  ChangeIndexedVertexToTRIANGLELIST(index);
  zu4D::SetVertexMode(2);
  return index;
}

int buildPetalFrame(int e, const BuildScalars& b) {
  const int n = settings.flakesPerObject;
  const FlakeSeed* seeds = flakeSeeds();
  float* scratch = cullingScratch();
  // Entry 237 is sub-frame 2 of frame 37.
  const int q = e / 100, f = e % 100;
  const int index = zu4D::Primitive::Squares(2 * n, 1, 1, 0.1f * b.s, 0.1f * b.s, e == 0, 1, 1.0f, 0.0f);
  if (!index || !seeds || !scratch) return index;
  zu4D::MeshObject& o = zu4D::Mesh(index);
  if (o.indices && o.indexCount >= uint32_t(12 * n))
    for (int j = 0; j < n; ++j) {
      // Matches the first two triangles of kPetalTriangles, so that the normals, shades and
      // culling values line up with the faces drawn.
      static const uint16_t front[6] = {0, 1, 3, 2, 0, 3};
      for (int i = 0; i < 6; ++i) o.indices[12 * j + i] = uint16_t(8 * j + front[i]);
    }
  zu4D::Object::SetAlpha(index, 1.0f);
  o.texture = petalTexture;

  Extent extent;
  uint16_t upperKept = 0;
  if (zu4D::Object::Lock(index) && o.vertices) {
    for (int k = 0; k < n; ++k) {
      const FlakeSeed& seed = seeds[k];
      float theta = baseAngle(k, f, seed);
      // Each sub-frame adds a quarter of a 3.6 degree step; q = 2 adds 1.8 degrees in the flake's
      // turning direction.
      if (q != 0) theta = theta + 0.01f * float(q) * 0.25f * 360.0f * float(seed.spin);
      const PetalTurn turn = petalTurn(k, 2 * theta);
      float c1[4], c2[4];
      for (int t = 0; t < 4; ++t) {
        // Normals are directions, so they turn without the outward shift that the points get
        // below.
        const Vec3 nt = turnPetal(turn, petal.normal[t], 0);
        petalShade(nt, settings.DESKTOPBRIGHTNESS, &c1[t], &c2[t]);
        // One facing value per triangle, handed to CullPolygon because the normal fields are about
        // to carry shades instead.
        scratch[4 * k + t] = nt.z;
        if (k < n / 2 && nt.z < kCullLimit) upperKept = uint16_t(upperKept + 3);
      }
      const float phi = theta * kDegree;
      const float orbitX = b.r * std::cos(phi), orbitZ = b.r * std::sin(phi);
      for (int v = 0; v < 8; ++v) {
        const Vec3 p = turnPetal(turn, petal.point[v], 0.1f * b.s);
        zu4D::D3DVERTEX& out = o.vertices[8 * k + v];
        out.x = p.x + seed.x + orbitX;
        out.y = p.y + seed.y;
        out.z = p.z + seed.z + orbitZ;
        // Vertex pairs map to triangles 0 to 3. In kPetalTriangles each triangle starts with a
        // vertex of its own pair (0, 2, 4, 6), which therefore carries its shade.
        out.nx = c1[v / 2];
        out.ny = c2[v / 2];
        out.nz = 0;
        out.tu = petal.u[v];
        out.tv = petal.v[v];
        extent.take(out.x, out.y);
      }
    }
  }
  zu4D::Object::Unlock(index);
  entryMaxX[index] = extent.maxX;
  entryMinY[index] = extent.minY;

  // The list is expanded before culling here, so each triangle has three vertices of its own, as
  // upperKept assumes.
  DeleteNormal(index, 0, 1);
  ChangeIndexedVertexToTRIANGLELIST(index);
  zu4D::SetVertexMode(1);
  uint16_t reported = 0;
  // As for the crystals: the upper half's petals only.
  entryHalfCount[index] = CullPolygon(index, scratch, &reported) ? upperKept : uint16_t((n / 2) * 12);
  zu4D::SetVertexMode(2);
  return index;
}

}  // namespace scene
