// The snow scene: the flake field pre-computed at start-up (100 looping frames of one
// screen's worth of flakes, crystals or petals, placed by 100 flake objects at ten
// depths), its bitmaps, the camera and stereo pair, the scene's blend states, and the
// drawing of the scene in every frame.
//
// The initialisation sequence calls setStartView, buildFlakeField and prepare once; the
// frame driver calls renderScene with its FrameInputs every frame, shows the DrawFigures it
// returns in the overlay, and then calls advance. Data goes one way: the scene reads the
// settings and what it is passed, and never the program's own records.
//
// Limits: one field per process, built once; at most 2730 flakes per pattern (16-bit
// vertex counts). Results follow the library's convention: 1 success, 0 failure.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/d3d/zu_4d.h"

// ---- The program's random generator ----------------------------------------------------

// seed = seed x 22695477 + 1; result = (seed >> 16) AND 0x7FFF.
void seedRandom(uint32_t seed);
int32_t randomNumber();  // 0..32767

// ---- The flake field -------------------------------------------------------------------

// Per-MeshObject drawing summary, filled at the end of the build.
struct DrawRecord {
  void* vertexData = nullptr;
  uint16_t* indexData = nullptr;
  uint16_t vertexCount = 0;
  uint16_t indexCount = 0;
  uint16_t drawStart = 0;
  uint16_t drawCount = 0;
  int32_t texture = -1;
  uint32_t vertexFormat = 0;
  float maxX = 0.0f;
  float minY = 0.0f;
  uint16_t halfCount = 0;
  zu4D::VertexBuffer* vertexBuffer = nullptr;
};
extern DrawRecord drawRecords[zu4D::kObjectCount];

// One flake of the pattern.
struct FlakeSeed {
  float x = 0, y = 0, z = 0;
  int32_t startAngle = 0;  // 0..359 degrees
  int32_t spin = 1;        // +1 or -1
};

// Per flake object (index 0..99).
extern float objectDepth[100];
extern float objectHalfWidth[100];
extern float objectHalfHeight[100];
extern float objectSwayOffset[100];
extern float objectFallOffset[100];
// Half extents of the view at depth 0: the pattern's size.
extern float patternHalfWidth;
extern float patternHalfHeight;

// Frame sets (MeshObject indices; 0 where not built).
extern int32_t flakeFrames[100];
extern int32_t crystalFrames[100];
extern int32_t petalFrames[400];  // 100 x sub-frame + frame
extern int32_t frameOverlay[2];

// Record 0: plain flakes (petals in petal mode); record 1: crystals.
extern zu4D::D3DMATERIAL7 sceneMaterials[2];

// DrawObject indices of the scene textures.
extern int32_t flakeTexture;
extern int32_t petalTexture;
extern int32_t glintTexture;
// 1 once loadSceneBitmap took a bitmap from a file.
extern int32_t bitmapFromFile;

// Builds every frame set, texture, draw record and the per-object data; 1 when complete,
// 0 when buildTick aborted it.
int buildFlakeField();
// The pattern's seeds: n flakes over a rectangle 2a wide and 2b high.
int generateSeeds(int n, float a, float b);
int freeSeeds();
// The seeds while they exist (null otherwise), for checks.
const FlakeSeed* flakeSeeds();
// Progress marks and the abort check between build steps: 1 to go on, 0 to abort.
int buildTick();
// The build's hook in place of buildTick (tests); null restores buildTick.
void setBuildTickHook(int (*hook)());
// The half width and height of the view at depth z, measured through object `index`.
void measureExtents(int index, float z, float* halfWidth, float* halfHeight);

// ---- Scene assets ----------------------------------------------------------------------

// A texture from the file beside the program (sets bitmapFromFile), else the resource.
int loadSceneBitmap(const char* fileName, const char* resourceName);
// The file and resource names of the petal and flake bitmaps for the current settings.
void petalBitmapNames(const char** fileName, const char** resourceName);
void flakeBitmapNames(const char** fileName, const char** resourceName);

// ---- Camera, stereo view and scene states ----------------------------------------------

namespace scene {
// The view of the start: the mono projection over the whole display, the camera 6 units in
// front of depth 0, and the device's default states for the scene (no depth buffer, no
// specular, flat shading, antialiasing when set).
void setStartView();
}  // namespace scene

void setEyeCamera(int eye);
int lookAtOrigin(const float target[3], const float up[3]);
void applySceneStates();

// ---- Per-object constants and the animation --------------------------------------------

// Per draw slot: the flake object it draws, 99 - 10 x (i mod 10) - (i div 10), which is
// also that object's frame offset.
extern int32_t objectFrameOffset[100];
// Per flake object: its brightness.
extern float objectShade[100];

namespace scene {

// The animation between frames: motion constants, the sway and bob tables, the sway phase,
// the frame index into the 100 looping frames and the slow-motion sub-frame.
struct Animation {
  // Motion constants (prepare).
  float flakeScale = 0.0f;
  float swayAmplitude = 0.0f;
  float bobAmplitude = 0.0f;
  float fallStep = 0.0f;

  float swayPhase = 0.0f;  // degrees, 0..360
  float swayTable[360] = {};
  float bobTable[100] = {};
  int32_t tablesBuilt = 0;  // the tables are built at the first advance
  int32_t frameIndex = 0;   // 0..99
  int32_t subFrame = 0;     // 0..3
  int32_t slowCounter = 0;
  int32_t lastSlowMotion = 0;
};
Animation& animation();

// Once after the field is built (or left out): the per-object constants, the motion
// constants with the animation at its start, and the device and scene states of the first
// frame.
void prepare();
// Between frames: the wind and fall of every flake object, the frame index and sub-frame,
// the sway phase.
void advance();

}  // namespace scene

// ---- The render step -------------------------------------------------------------------

namespace scene {

// What the frame driver passes the render step every frame.
struct FrameInputs {
  float fadeIn = 1.0f;                    // 0..1, the start-up fade
  std::array<int32_t, 100> objectFade{};  // per draw slot, 0 (not drawn) .. 10 (fully drawn)
  int32_t frameIndex = 0;                 // 0..99
  int32_t subFrame = 0;                   // 0..3, petals in slow motion
  // The short wait made after more than yieldInterval draws since the last one (none when
  // null), so the drawing never holds the processor for long.
  int32_t yieldInterval = 10;
  void (*yield)() = nullptr;
};

// What one render step drew, for the overlay.
struct DrawFigures {
  uint32_t drawnIndices = 0;  // vertex indices of the indexed draws (the decoration)
  int32_t yields = 0;         // short waits made
};

}  // namespace scene

scene::DrawFigures renderScene(const scene::FrameInputs& inputs);
void drawObjectTile(int object, int entry, int setTexture);
// Forgets the render step's own state (the object world matrix), as at start.
void resetRenderScene();
