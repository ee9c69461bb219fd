// zu4D: the 3D half of the graphics library.
//
// The device (created on the display's back buffer by Init, with the default render and
// texture-stage states), the render-state setters, the table of 410 MeshObject entries
// (entry 0 the camera record) with their vertex buffers and the nested locking protocol,
// the two grid builders, textures (alpha from black, DXT compression through the
// driver), the library's matrix product and projection to the screen, and the mesh
// operations the scene builder runs once per object.
//
// Conventions: operations return 1 for success and 0 for failure, builders the new table
// index or 0 after an error box. Every operation that needs the device does nothing (and
// returns 0) while there is none; the record's own arithmetic (scale, placement, the
// material, the projection to the screen) works without it. An object index outside the
// table refers to a spare free record.
//
// Limits: one device per process, one thread. No depth buffer is ever attached: drawing
// order decides what covers what.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/d3d/zu_4d_types.h"

namespace zuDraw {
struct Hooks;
}

namespace zu4D {

constexpr int kObjectCount = 410;
constexpr int kMaxTextureFormats = 16;

// Vertex-format codes of the table.
enum : uint32_t {
  kFormatVertex = platform::gpu::FVF_VERTEX,                         // D3DVERTEX
  kFormatXyzTex = platform::gpu::FVF_XYZ | platform::gpu::FVF_TEX1,  // x, y, z, tu, tv
  kFormatXyzDiffuseTex = platform::gpu::FVF_XYZ | platform::gpu::FVF_DIFFUSE | platform::gpu::FVF_TEX1,
  kFormatLVertex = platform::gpu::FVF_LVERTEX,    // D3DLVERTEX
  kFormatTLVertex = platform::gpu::FVF_TLVERTEX,  // D3DTLVERTEX
  kFormatXyz = platform::gpu::FVF_XYZ,            // position only
  kFormatCamera = 0x10000,                        // the camera record; 0xFFFF and above have no vertex buffer
};
static_assert(kFormatXyzTex == 0x102 && kFormatXyzDiffuseTex == 0x142);

struct MeshObject {
  uint32_t code = 0;  // 0: free
  VertexBuffer* vertexBuffer = nullptr;
  D3DVERTEX* vertices = nullptr;      // while locked, code 0x112
  D3DLVERTEX* lvertices = nullptr;    // while locked, code 0x1E2
  D3DTLVERTEX* tlvertices = nullptr;  // while locked, code 0x1C4
  uint16_t* indices = nullptr;        // index count entries; null when none
  uint32_t vertexCount = 0;
  uint32_t indexCount = 0;
  D3DMATRIX transform = Identity();  // the camera record's: the view transform
  D3DMATRIX world = Identity();      // as the device holds it
  float position[3] = {0, 0, 0};
  float scale[3] = {1, 1, 1};
  int32_t texture = -1;  // DrawObject index
  uint8_t ownsTexture = 0;
  D3DMATERIAL7 material = DefaultMaterial();
  int32_t lockDepth = -1;
  float extents[6] = {0, 0, 0, 0, 0, 0};
};

// Entry `index` (0..409); anything else gives a spare free record that nothing uses.
MeshObject& Mesh(int index);

// One texture format as the device describes it (flags: platform::gpu::PF_*).
using TextureFormat = platform::gpu::FormatDesc;

// Flags that keep a format off the texture list.
constexpr uint32_t kTextureFormatRejectMask = platform::gpu::PF_PALETTEINDEXED8 |
                                              platform::gpu::PF_LUMINANCE | platform::gpu::PF_BUMPLUMINANCE |
                                              platform::gpu::PF_BUMPDUDV;

struct RenderStateCache {
  Device* device = nullptr;                     // null before Init and after Release
  uint16_t deviceCaps = 0;                      // bit 0 accepted, bit 1 hardware raster, bit 2 hardware T&L
  uint16_t textureCaps = 0;                     // bit 0 powers of two, bit 1 square only
  uint16_t vertexMode = 1;                      // 1 normal, 2 system memory, 4 write-only
  uint16_t antialiasMode = 0;                   // the gpu::AntialiasMode ANTIALIAS turns on
  int32_t blendAvailable[5] = {0, 0, 0, 0, 0};  // modes 2..6
  uint32_t minTextureWidth = 0, minTextureHeight = 0, maxTextureWidth = 0, maxTextureHeight = 0;
  int32_t managedTextures = 0;
  TextureFormat textureFormats[kMaxTextureFormats];
  int32_t textureFormatCount = 0;
  int32_t chosenFormat = -1;
  int32_t useChosenFormat = 0;
  TextureFormat zBufferFormat;
  int32_t viewport[4] = {0, 0, 0, 0};  // left, top, right, bottom
  float nearPlane = 0, farPlane = 0, aspect = 0, fieldOfView = 0;
  D3DMATRIX projection = Identity();  // as last set
  D3DMATRIX savedView = Identity();
  int32_t currentTexture = -1;
  uint32_t vertexCounter = 0;
};
RenderStateCache& Cache();

// ---- The device ------------------------------------------------------------------------

int Init();
void Release();
void SetViewport(int left, int top, int right, int bottom);
void SetProjection(float nearPlane, float farPlane, float aspect, float fieldOfView);
void InitTransforms();
void SetVertexMode(uint16_t mode);

void SetZEnable(int on);
void SetZWrite(int v);
void SetDither(int v);
void SetSpecular(int v);
void SetPerspective(int v);
void SetColorKeyEnable(int v);
void SetAntialias(int on);
void SetAmbient(float red, float green, float blue);
void SetShadeMode(int mode);
void SetTextureFilter(int min, int mag);
void SetAlphaMode(int mode);
void SetAlphaTest(platform::gpu::CompareFunc function, uint32_t reference);
void SetBlendMode(int mode);
// Any other state, straight to the device (nothing without one).
void SetRenderState(platform::gpu::RenderStateType state, uint32_t value);
void SetTextureStageState(platform::gpu::TextureStageStateType type, uint32_t value);  // stage 0

// The pure parts of the above, shared with the tests.
D3DMATRIX ProjectionMatrix(float nearPlane, float farPlane, float aspect, float fieldOfView);
uint32_t AmbientValue(float red, float green, float blue);
// Whether a device texture format can be listed (at least 16 bits, no FourCC, no
// palette, luminance or bump flags).
bool TextureFormatQualifies(const TextureFormat& format);
// The alpha texture format for a display of `displayBits`: the index into `formats`, or -1.
int ChooseAlphaFormat(const TextureFormat* formats, int count, uint32_t displayBits);
// The two blend factors of modes 2..6; false for other modes.
bool BlendFactors(int mode, platform::gpu::BlendFactor* source, platform::gpu::BlendFactor* destination);

// Fills the 3D seams of the display (Init inside Screen, vertex buffers after a loss,
// textures reloaded after a loss); the other fields are left as they are.
void FillHooks(zuDraw::Hooks& hooks);
// What Restore runs: CreateVertexBuffer for every record that can have a buffer.
void RestoreVertexBuffers();

// ---- Objects ---------------------------------------------------------------------------

int CreateVertexBuffer(int index);

namespace Object {
void Reset(int index);
int Lock(int index);
void Unlock(int index);
void Scale(int index);
void Place(int index);
void SetDiffuse(int index, float red, float green, float blue);
void SetAlpha(int index, float alpha);
void SetAmbient(int index, float red, float green, float blue);
void SetSpecular(int index, float red, float green, float blue);
void SetEmissive(int index, float red, float green, float blue);
void SetPower(int index, float power);
int ToScreen(int index, float* screenX, float* screenY, float* depth, float* w);
}  // namespace Object

namespace Primitive {
int Square(int columns, int rows, float width, float depth, float uScale, float vScale);
int Squares(int copies, int columns, int rows, float width, float depth, int fillVertices, int fillIndices,
            float uScale, float vScale);
}  // namespace Primitive

// ---- Textures --------------------------------------------------------------------------

namespace Texture {
int Create(unsigned width, unsigned height);
int Load(const char* name, int alpha);
int KeyToAlpha(int index);
int Compress(int index, int dxt);
// A texture entry came back from its file after a loss: redo its alpha and compression.
void Reloaded(int index);
}  // namespace Texture

// ---- Math ------------------------------------------------------------------------------

D3DMATRIX& MatrixMultiply(D3DMATRIX& destination, const D3DMATRIX& a, const D3DMATRIX& b);

}  // namespace zu4D

// ---- Mesh operations (the scene builder's, named as the program calls them) -------------

int CullPolygon(int index, uint16_t* count);
int CullPolygon(int index, const float* values, uint16_t* count);
int DeleteNormal(int index, int kind, int diffuse);
int ChangeIndexedVertexToTRIANGLELIST(int index);
