// The flake field's build: the random generator, seeds, object placement, the plain
// flake frames, the frame decoration, and the draw records the render step reads.
// Crystal and petal frames are built by flake_frames.cpp.
#include <cmath>
#include <cstring>
#include <vector>

#include "config/settings.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "scene/flake_build.h"
#include "scene/flake_shapes.h"
#include "scene/scene.h"

// Bakes a looping set of flake meshes ahead of drawing, so that the render step only has to pick a
// mesh and place it. buildFlakeField clears the old results, makes meshes and textures, measures
// the view, places the flake objects, scatters seeds over the measured rectangle and writes the
// frames' vertices from them. Bounds gathered per mesh on the way are copied into drawRecords
// last, once the meshes have their final form. The steps share the arrays below, indexed by frame,
// flake object or mesh, with mesh index 0 meaning not built. Random numbers are drawn in a fixed
// order, so moving a step changes the field that a given seed yields.
DrawRecord drawRecords[zu4D::kObjectCount];
float objectDepth[100];
float objectHalfWidth[100];
float objectHalfHeight[100];
float objectSwayOffset[100];
float objectFallOffset[100];
float patternHalfWidth = 0;
float patternHalfHeight = 0;
int32_t flakeFrames[100];
int32_t crystalFrames[100];
int32_t petalFrames[400];
int32_t frameOverlay[2];
zu4D::D3DMATERIAL7 sceneMaterials[2] = {zu4D::DefaultMaterial(), zu4D::DefaultMaterial()};
int32_t flakeTexture = 0;
int32_t petalTexture = 0;
int32_t glintTexture = 0;

namespace {

uint32_t randomSeed = 1;
int (*tickHook)() = nullptr;
uint32_t generation = 0;

// Both vectors hold one entry more than there are flakes and live only from generateSeeds to
// freeSeeds.
std::vector<FlakeSeed> seeds;
std::vector<float> cullScratch;

int tick() { return tickHook ? tickHook() : buildTick(); }

}  // namespace

void seedRandom(uint32_t seed) { randomSeed = seed; }

// Unsigned arithmetic wraps, which the generator relies on. The result is bits 16 to 30, as the
// low bits of such a generator repeat quickly. From seed 1 the state becomes 22695478 and the
// result is 346.
int32_t randomNumber() {
  randomSeed = randomSeed * 22695477u + 1u;
  return int32_t((randomSeed >> 16) & 0x7FFF);
}

void setBuildTickHook(int (*hook)()) { tickHook = hook; }

namespace scene {

// Both ends are reachable: 0 gives 0 and 32767 gives about 1.
float uniform() { return float(randomNumber()) * (1.0f / 32767.0f); }

// Size grows with the square of its setting and motion with the cube. SNOWSIZE 5 gives s = 1 and h
// = 0.05; MOVESPEED 5 gives m = 0.1, so r = 0.1. At DESKTOPBRIGHTNESS 10 the second factor of
// blurStretch is 1, which leaves 1.18.
BuildScalars buildScalars() {
  BuildScalars b;
  const float size = float(settings.SNOWSIZE) * 0.2f;
  b.s = size * size;
  const float move = float(settings.MOVESPEED) * 0.2f;
  b.m = move * move * move * 0.1f;
  b.r = b.m * b.s;
  b.h = 0.05f * b.s;
  const float dark = float(10 - settings.DESKTOPBRIGHTNESS);
  b.blurStretch = (1.8f * b.m + 1.0f) * (0.0025f * dark * dark + 1.0f);
  return b;
}

uint32_t fieldGeneration() { return generation; }

float* cullingScratch() { return cullScratch.empty() ? nullptr : cullScratch.data(); }

// The four tests are independent, so a single point can move both a maximum and a minimum.
void Extent::take(float x, float y) {
  if (x > maxX) maxX = x;
  if (x < minX) minX = x;
  if (y > maxY) maxY = y;
  if (y < minY) minY = y;
}

// Indexed by mesh, not by frame. They keep the bounds from the time a mesh is written until
// fillRecord copies them.
float entryMaxX[zu4D::kObjectCount];
float entryMinY[zu4D::kObjectCount];
uint16_t entryHalfCount[zu4D::kObjectCount];

// Returns 0 and leaves the target as it was when either index list is missing or their lengths
// differ.
int copyIndices(int from, int to) {
  zu4D::MeshObject& a = zu4D::Mesh(from);
  zu4D::MeshObject& b = zu4D::Mesh(to);
  if (!a.indices || !b.indices || a.indexCount != b.indexCount) return 0;
  std::memcpy(b.indices, a.indices, size_t(a.indexCount) * sizeof(uint16_t));
  return 1;
}

}  // namespace scene

using scene::BuildScalars;
using scene::Extent;

// Scatters n flakes, the first n / 2 in the upper half of the rectangle and the rest in the lower.
// The render step depends on this order when it draws only one half of a mesh. a and b must not be
// 0, as both are divisors.
int generateSeeds(int n, float a, float b) {
  seeds.assign(size_t(n) + 1, FlakeSeed{});
  cullScratch.assign(size_t(n + 1) * 4, 0.0f);
  for (int k = 0; k < n; ++k) {
    const float p = scene::uniform() * a * 2;
    float q = scene::uniform() * b;
    if (k >= n / 2) q = q + b;
    // Pulls flakes towards the centre (a, b), by up to 5 percent per axis. With a = 4, p = 8 and q
    // = b, t is 0.95 and x becomes 7.8 instead of 8.
    const float t =
        (1 - std::fabs(p - a) / std::fabs(a) * 0.05f) * (1 - std::fabs(q - b) / std::fabs(b) * 0.05f);
    FlakeSeed& s = seeds[size_t(k)];
    s.x = (p - a) * t + a;
    // The pattern hangs down from y = 0, so y runs from about 0 to -2b.
    s.y = -((q - b) * t + b);
    s.z = 0;
    s.startAngle = randomNumber() % 360;
    s.spin = (randomNumber() % 2) * 2 - 1;
  }
  return 1;
}

int freeSeeds() {
  // Swapping with an empty vector gives the memory back, which clear() would not do. Afterwards
  // flakeSeeds and cullingScratch return null.
  std::vector<FlakeSeed>().swap(seeds);
  std::vector<float>().swap(cullScratch);
  return 1;
}

const FlakeSeed* flakeSeeds() { return seeds.empty() ? nullptr : seeds.data(); }

// Projects a point 2 units right of and below the centre and scales up from its pixel offset. If
// it lands 100 pixels right of the middle of an 800 pixel view, a unit is 50 pixels and the half
// width is 800 / 100 = 8. The object is left at the probe position, and a bad index leaves both
// outputs untouched.
void measureExtents(int index, float z, float* halfWidth, float* halfHeight) {
  if (index <= 0 || index >= zu4D::kObjectCount) return;  // entry 0 is the camera
  zu4D::MeshObject& o = zu4D::Mesh(index);
  o.position[0] = 2;
  o.position[1] = -2;
  o.position[2] = z;
  zu4D::Object::Place(index);
  float sx = 0, sy = 0, depth = 0, w = 0;
  zu4D::Object::ToScreen(index, &sx, &sy, &depth, &w);
  const int width = zuDraw::Width(), height = zuDraw::Height();
  *halfWidth = float(width) / (sx - float(width / 2));
  *halfHeight = float(height) / (sy - float(height / 2));
}

namespace {

// The corner template: the first square of flakeFrames entry 0 (its x and z), or the
// same numbers when the entry cannot be read.
void readCorners(int index, float h, float corners[4][2]) {
  for (int c = 0; c < 4; ++c) {
    corners[c][0] = scene::kCornerTexture[c].x * h;
    corners[c][1] = scene::kCornerTexture[c].y * h;
  }
  zu4D::MeshObject& o = zu4D::Mesh(index);
  if (zu4D::Object::Lock(index) && o.vertices && o.vertexCount >= 4)
    for (int c = 0; c < 4; ++c) {
      // The square lies in the x-z plane, so its z serves as the flake's y.
      corners[c][0] = o.vertices[c].x;
      corners[c][1] = o.vertices[c].z;
    }
  zu4D::Object::Unlock(index);
}

// The render step draws flakes without indices, so each mesh is turned into a plain triangle list.
// A square's 4 vertices become 6, and counts must be read only after this.
void convertEntry(int index) {
  if (settings.STRIPELEMENTS == 1) DeleteNormal(index, 0, 0);
  zu4D::SetVertexMode(1);
  ChangeIndexedVertexToTRIANGLELIST(index);
  zu4D::SetVertexMode(2);
}

// One entry of the plain flakes.
void writePlainFrame(int f, int index, const float corners[4][2], const BuildScalars& b,
                     std::vector<float>* jitter) {
  const int n = settings.flakesPerObject;
  zu4D::MeshObject& o = zu4D::Mesh(index);
  Extent extent;
  if (zu4D::Object::Lock(index) && o.vertices) {
    for (int k = 0; k < n; ++k) {
      const FlakeSeed& seed = seeds[size_t(k)];
      // The orbit takes one full turn in 100 frames, so frame 99 leads back into frame 0. Adding k
      // staggers the flakes: k = 30 in frame 80 gives step 10, or 36 degrees times spin, plus the
      // start angle.
      const float theta = 0.01f * float((k + f) % 100) * 360.0f * float(seed.spin) + float(seed.startAngle);
      const float phi = theta * scene::kDegree;
      const float orbitX = b.r * std::cos(phi), orbitZ = b.r * std::sin(phi);
      for (int c = 0; c < 4; ++c) {
        zu4D::D3DVERTEX& v = o.vertices[4 * k + c];
        v.x = corners[c][0] + seed.x + orbitX;
        v.y = corners[c][1] + seed.y;
        v.z = seed.z + orbitZ;
        // Replaces the x set above: only the corner is stretched, so the flake widens about its
        // own centre.
        if (settings.BLUR_AND_NO_WINDCHANGE == 1) v.x = b.blurStretch * corners[c][0] + seed.x + orbitX;
        if (settings.HANDPAINTED == 1) {
          float* j = jitter->data() + size_t(4 * k + c) * 3;
          // New offsets, up to 0.012 x s either way, are drawn on every third frame and held for
          // the next two. Frames must therefore be written in ascending order with the same
          // buffer; frame 0 fills it.
          if (f % 3 == 0)
            for (int axis = 0; axis < 3; ++axis) j[axis] = (scene::uniform() * 0.02f - 0.01f) * b.s * 1.2f;
          v.x += j[0];
          v.y += j[1];
          v.z += j[2];
        }
        v.nx = 0;
        v.ny = 0;
        v.nz = -1;
        v.tu = scene::kCornerTexture[c].u;
        v.tv = scene::kCornerTexture[c].v;
        extent.take(v.x, v.y);
      }
    }
  }
  zu4D::Object::Unlock(index);
  // drawSlot skips a tile whose maxX is still left of the view or whose minY is still above it.
  scene::entryMaxX[index] = extent.maxX;
  scene::entryMinY[index] = extent.minY;
  convertEntry(index);
}

void buildOverlay(int slot, const char* bitmap) {
  const int index = zu4D::Primitive::Square(1, 1, 10.0f, 10.0f, 1.0f, 0.0f);
  frameOverlay[slot] = index;
  if (!index) return;
  float w0 = 0, h0 = 0;
  measureExtents(index, 0, &w0, &h0);
  zu4D::MeshObject& o = zu4D::Mesh(index);
  // Same corner order as kCornerTexture, sized to fill the view at depth 0.
  const float corner[4][2] = {{-w0, -h0}, {-w0, h0}, {w0, -h0}, {w0, h0}};
  if (zu4D::Object::Lock(index) && o.vertices)
    for (int c = 0; c < 4; ++c) {
      zu4D::D3DVERTEX& v = o.vertices[c];
      v.x = corner[c][0];
      v.y = corner[c][1];
      v.z = 0;
      v.tu = scene::kCornerTexture[c].u;
      v.tv = scene::kCornerTexture[c].v;
    }
  zu4D::Object::Unlock(index);
  o.texture = zu4D::Texture::Load(bitmap, 0);
  if (slot == 0) zu4D::Object::SetEmissive(index, 1, 1, 1);
}

// Must run after the mesh is converted and textured, because it copies counts, buffer and texture.
// Counts are cut to 16 bits, so a mesh must stay below 65536 vertices.
void fillRecord(int index, uint16_t halfCount) {
  if (!index) return;
  const zu4D::MeshObject& o = zu4D::Mesh(index);
  DrawRecord& r = drawRecords[index];
  r.vertexFormat = o.code;
  r.vertexData = o.vertices;
  r.indexData = o.indices;
  r.vertexCount = uint16_t(o.vertexCount);
  r.indexCount = uint16_t(o.indexCount);
  r.texture = o.texture;
  r.maxX = scene::entryMaxX[index];
  r.minY = scene::entryMinY[index];
  r.vertexBuffer = o.vertexBuffer;
  r.drawStart = 0;
  r.drawCount = r.vertexCount;
  r.halfCount = halfCount;
}

void clearField() {
  // The render step keeps this number with its cached decoration rectangles, so a new build makes
  // them stale.
  ++generation;
  for (auto& r : drawRecords) r = DrawRecord{};
  std::memset(flakeFrames, 0, sizeof flakeFrames);
  std::memset(crystalFrames, 0, sizeof crystalFrames);
  std::memset(petalFrames, 0, sizeof petalFrames);
  std::memset(frameOverlay, 0, sizeof frameOverlay);
  for (int i = 0; i < zu4D::kObjectCount; ++i) {
    scene::entryMaxX[i] = 0;
    scene::entryMinY[i] = 0;
    scene::entryHalfCount[i] = 0;
  }
}

}  // namespace

int buildFlakeField() {
  const int n = settings.flakesPerObject;
  const BuildScalars b = scene::buildScalars();
  const bool petals = settings.SAKURA == 1;
  clearField();

  scene::degreeTables();
  if (settings.STRIPELEMENTS == 1) zu4D::SetVertexMode(2);

  // Petal mode needs just one square mesh, to read the corners and measure the view; it is dropped
  // again further down.
  for (int f = 0; f < (petals ? 1 : 100); ++f) {
    const int index = zu4D::Primitive::Squares(n, 1, 1, 0.1f * b.s, 0.1f * b.s, f == 0, f == 0, 1.0f, 0.0f);
    flakeFrames[f] = index;
    if (!index) continue;
    if (f > 0) scene::copyIndices(flakeFrames[0], index);
    zu4D::Object::SetAlpha(index, 1.0f);
  }

  float corners[4][2];
  // Has to come before the frames are written, since writePlainFrame overwrites the square that is
  // read here.
  readCorners(flakeFrames[0], b.h, corners);
  scene::buildCrystalTemplate(b);

  if (petals) {
    const char *file = nullptr, *resource = nullptr;
    petalBitmapNames(&file, &resource);
    petalTexture = loadSceneBitmap(file, resource);
    zu4D::Texture::Compress(petalTexture, 1);
  }
  zu4D::SetAlphaTest(platform::gpu::CMP_GREATEREQUAL, 224);
  scene::buildPetalTemplate(b);

  {
    const char *file = nullptr, *resource = nullptr;
    flakeBitmapNames(&file, &resource);
    flakeTexture = loadSceneBitmap(file, resource);
  }
  if (settings.LOGOMODE == 1) {
    const int logo = loadSceneBitmap("LOGO_L.bmp", "LOGO_L");
    if (logo) {
      zuDraw::ReleaseObject(flakeTexture);
      flakeTexture = logo;
      for (auto& c : corners) {
        c[0] *= 4;
        c[1] *= 4;
      }
    } else {
      // Clearing the setting lets drawObjectTile use crystals for objects 0 to 9 again, provided
      // HANDPAINTED is 0.
      settings.LOGOMODE = 0;
    }
  }
  glintTexture = zu4D::Texture::Load("BRIGHTTEX", 0);

  buildOverlay(0, "Frame\\Frame1\\Frame.bmp");
  buildOverlay(1, "Frame\\Frame1\\Frame2.bmp");

  if (!petals)
    for (int f = 0; f < 100; ++f)
      if (flakeFrames[f]) zu4D::Mesh(flakeFrames[f]).texture = flakeTexture;

  measureExtents(flakeFrames[0], 0, &patternHalfWidth, &patternHalfHeight);
  for (int o = 0; o < 100; ++o) {
    // Ten layers 2 units apart, with 0.002 per object so that no two share a depth. Object 37 lies
    // at (7 + 0.037) x 2 = 14.074.
    objectDepth[o] = (float(o % 10) * 0.1f * 10.0f + 0.001f * float(o)) * 2.0f;
    measureExtents(flakeFrames[0], objectDepth[o], &objectHalfWidth[o], &objectHalfHeight[o]);
  }
  for (int o = 0; o < 100; ++o) {
    // Each offset falls within plus or minus the half extent at the object's own depth, so the
    // loop above must have run.
    objectSwayOffset[o] = scene::uniform() * 2 * objectHalfWidth[o] - objectHalfWidth[o];
    objectFallOffset[o] = scene::uniform() * 2 * objectHalfHeight[o] - objectHalfHeight[o];
  }

  if (!tick()) return 0;
  generateSeeds(n, patternHalfWidth, patternHalfHeight);
  // From here on an abort must free the seeds; the comma expression still returns 0. Draw records
  // stay empty, as they are filled last.
  if (!tick()) return freeSeeds(), 0;

  if (!petals) {
    // Declared outside the loop because offsets carry over from frame to frame.
    std::vector<float> jitter;
    if (settings.HANDPAINTED == 1) jitter.assign(size_t(4 * (n + 1)) * 3, 0.0f);
    for (int f = 0; f < 100; ++f) {
      if (!tick()) return freeSeeds(), 0;
      if (flakeFrames[f]) writePlainFrame(f, flakeFrames[f], corners, b, &jitter);
    }
  } else {
    zu4D::Object::Reset(flakeFrames[0]);
    // The mesh is released, so its index must not stay behind for drawing to find.
    flakeFrames[0] = 0;
  }

  zu4D::SetVertexMode(2);
  if (!petals) {
    for (int f = 0; f < 100; ++f) {
      if (!tick()) return freeSeeds(), 0;
      crystalFrames[f] = scene::buildCrystalFrame(f, b);
    }
  } else {
    for (int e = 0; e < 400; ++e) {
      if (!tick()) return freeSeeds(), 0;
      petalFrames[e] = scene::buildPetalFrame(e, b);
    }
  }
  freeSeeds();

  if (settings.CONFETTI == 0) {
    zu4D::SetBlendMode(2);
    zu4D::SetZEnable(0);
  } else {
    zu4D::SetTextureFilter(1, -1);
  }
  zu4D::SetShadeMode(2);

  if (!petals) {
    // Six vertices per flake in the upper half: with n = 5 that is 2 flakes, or 12 vertices.
    for (int f = 0; f < 100; ++f) fillRecord(flakeFrames[f], uint16_t((n / 2) * 6));
    // A frame that was not built reads entry 0 here, which is in range, and fillRecord then skips
    // it.
    for (int f = 0; f < 100; ++f) fillRecord(crystalFrames[f], scene::entryHalfCount[crystalFrames[f]]);
    // These are copies: the render step rewrites their ambient and emissive colours for fading and
    // leaves the meshes' own materials alone.
    if (flakeFrames[0]) sceneMaterials[0] = zu4D::Mesh(flakeFrames[0]).material;
    if (crystalFrames[0]) sceneMaterials[1] = zu4D::Mesh(crystalFrames[0]).material;
  } else {
    for (int e = 0; e < 400; ++e) fillRecord(petalFrames[e], scene::entryHalfCount[petalFrames[e]]);
    if (petalFrames[0]) sceneMaterials[0] = zu4D::Mesh(petalFrames[0]).material;
  }
  return 1;
}
