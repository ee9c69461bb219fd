// Internals of the flake field's build shared by its files: the build's scalars, the
// per-entry extents and half counts, and the crystal and petal frame builders.
#pragma once

#include <cstdint>

#include "gfx/d3d/zu_4d.h"

namespace scene {

struct BuildScalars {
  float s = 1;            // flake scale, (SNOWSIZE x 0.2)^2
  float m = 0.1f;         // (MOVESPEED x 0.2)^3 x 0.1
  float r = 0.1f;         // orbit radius m x s
  float h = 0.05f;        // half size of a plain square
  float blurStretch = 1;  // the sideways stretch of BLUR_AND_NO_WINDCHANGE
};
BuildScalars buildScalars();

// One draw of the random generator, 0..1 inclusive.
float uniform();

struct Extent {
  float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
  void take(float x, float y);
};

extern float entryMaxX[zu4D::kObjectCount];
extern float entryMinY[zu4D::kObjectCount];
extern uint16_t entryHalfCount[zu4D::kObjectCount];

// Counts the builds of the field (each one makes new objects and textures), so that what is
// worked out from them can tell it is stale.
uint32_t fieldGeneration();

// The scratch array of four floats per flake (null outside the build).
float* cullingScratch();
// Copies the index array of entry `from` into entry `to` (same size); 1 on success.
int copyIndices(int from, int to);

void buildCrystalTemplate(const BuildScalars& b);
void buildPetalTemplate(const BuildScalars& b);
// Entry f of the crystals / entry e (100 x sub-frame + frame) of the petals; the new
// MeshObject index, 0 when it could not be made.
int buildCrystalFrame(int f, const BuildScalars& b);
int buildPetalFrame(int e, const BuildScalars& b);

}  // namespace scene
