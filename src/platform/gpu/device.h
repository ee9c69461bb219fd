// The 3D device: a small fixed-function machine with the shape of a Direct3D 7
// immediate-mode device, on OpenGL 3.3 core. It renders into the back buffer
// (surface::Surface::createBackBuffer) and samples video surfaces as textures.
//
// What it does, with Direct3D 7 semantics:
//  - transforms: world x view x projection, row vectors (v' = v x M); XYZRHW vertices are
//    already in screen space (pixels, y down) and go through untransformed and unlit;
//  - lighting without lights: colour = emissive + ambient x the AMBIENT level, alpha =
//    diffuse alpha, clamped to 0..1; with COLORVERTEX the material sources (MCS_COLOR1 /
//    MCS_COLOR2) take the vertex's diffuse / specular colours; lighting off: the vertex
//    diffuse colour (white without one) and its specular colour (added when
//    SPECULARENABLE is on);
//  - texture stage 0: colour and alpha ops DISABLE, SELECTARG1, SELECTARG2, MODULATE,
//    MODULATE2X, MODULATE4X, ADD, ADDSIGNED, SUBTRACT of TEXTURE, DIFFUSE, CURRENT and
//    SPECULAR (with COMPLEMENT and ALPHAREPLICATE); no texture set: the lit colour;
//    point and linear filters, wrap / mirror / clamp addressing; stages 1..7 are kept
//    but not drawn;
//  - alpha test, alpha blending with every factor, fill modes point / wireframe / solid,
//    flat shading with the first vertex's colour, culling per CULLMODE as seen on the
//    screen, colour keying of textures (COLORKEYENABLE: texels equal to the texture's
//    source colour key are not drawn), antialiasing by multisampling the back buffer;
//  - the Z states are kept but nothing tests depth: no Z buffer is ever attached;
//  - beyond Direct3D 7, a clip list of rectangles that draws are limited to (SetClipList).
// Pixel centres lie on integer screen coordinates as in Direct3D.
//
// States go to GL only when they change (and again after another module used GL, see
// gpu::stateEpoch); draws allocate nothing once the index buffer has grown.
//
// Limits: one thread, one device per back buffer, no lights, fog or mipmaps; a
// system-memory surface set as a texture is uploaded again at every SetTexture.
// Results of the setters are Ok for every value; unknown states are stored and ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/surface/pixel_format.h"

namespace platform::surface {
class Surface;
}

namespace platform::gpu {

// Results, as the SDK's HRESULTs.
enum class Result : uint32_t {
  Ok = 0,
  Generic = 0x80004005,         // E_FAIL
  Unsupported = 0x80004001,     // E_NOTIMPL
  OutOfMemory = 0x8007000E,     // E_OUTOFMEMORY
  InvalidParams = 0x80070057,   // E_INVALIDARG
  NotInitialized = 0x800401F0,  // no GL context, or the context the device was made on is gone
  SurfaceBusy = 0x887601AE,     // the vertex buffer is locked
  SurfaceLost = 0x887601C2,     // the back buffer is lost
  WasStillDrawing = 0x8876021C,
  SceneInScene = 0x88760302,     // BeginScene inside a scene
  SceneNotInScene = 0x88760303,  // EndScene outside a scene
};
inline bool succeeded(Result r) { return r == Result::Ok; }

// Render states (D3DRENDERSTATETYPE values).
enum RenderStateType : uint32_t {
  RENDERSTATE_ANTIALIAS = 2,
  RENDERSTATE_TEXTUREPERSPECTIVE = 4,
  RENDERSTATE_ZENABLE = 7,
  RENDERSTATE_FILLMODE = 8,
  RENDERSTATE_SHADEMODE = 9,
  RENDERSTATE_LINEPATTERN = 10,
  RENDERSTATE_ZWRITEENABLE = 14,
  RENDERSTATE_ALPHATESTENABLE = 15,
  RENDERSTATE_LASTPIXEL = 16,
  RENDERSTATE_SRCBLEND = 19,
  RENDERSTATE_DESTBLEND = 20,
  RENDERSTATE_CULLMODE = 22,
  RENDERSTATE_ZFUNC = 23,
  RENDERSTATE_ALPHAREF = 24,
  RENDERSTATE_ALPHAFUNC = 25,
  RENDERSTATE_DITHERENABLE = 26,
  RENDERSTATE_ALPHABLENDENABLE = 27,
  RENDERSTATE_FOGENABLE = 28,
  RENDERSTATE_SPECULARENABLE = 29,
  RENDERSTATE_ZVISIBLE = 30,
  RENDERSTATE_STIPPLEDALPHA = 33,
  RENDERSTATE_FOGCOLOR = 34,
  RENDERSTATE_FOGTABLEMODE = 35,
  RENDERSTATE_FOGSTART = 36,
  RENDERSTATE_FOGEND = 37,
  RENDERSTATE_FOGDENSITY = 38,
  RENDERSTATE_EDGEANTIALIAS = 40,
  RENDERSTATE_COLORKEYENABLE = 41,
  RENDERSTATE_ZBIAS = 47,
  RENDERSTATE_RANGEFOGENABLE = 48,
  RENDERSTATE_STENCILENABLE = 52,
  RENDERSTATE_STENCILFAIL = 53,
  RENDERSTATE_STENCILZFAIL = 54,
  RENDERSTATE_STENCILPASS = 55,
  RENDERSTATE_STENCILFUNC = 56,
  RENDERSTATE_STENCILREF = 57,
  RENDERSTATE_STENCILMASK = 58,
  RENDERSTATE_STENCILWRITEMASK = 59,
  RENDERSTATE_TEXTUREFACTOR = 60,
  RENDERSTATE_WRAP0 = 128,
  RENDERSTATE_CLIPPING = 136,
  RENDERSTATE_LIGHTING = 137,
  RENDERSTATE_EXTENTS = 138,
  RENDERSTATE_AMBIENT = 139,  // 0xAARRGGBB
  RENDERSTATE_FOGVERTEXMODE = 140,
  RENDERSTATE_COLORVERTEX = 141,
  RENDERSTATE_LOCALVIEWER = 142,
  RENDERSTATE_NORMALIZENORMALS = 143,
  RENDERSTATE_COLORKEYBLENDENABLE = 144,
  RENDERSTATE_DIFFUSEMATERIALSOURCE = 145,
  RENDERSTATE_SPECULARMATERIALSOURCE = 146,
  RENDERSTATE_AMBIENTMATERIALSOURCE = 147,
  RENDERSTATE_EMISSIVEMATERIALSOURCE = 148,
  RENDERSTATE_VERTEXBLEND = 151,
  RENDERSTATE_CLIPPLANEENABLE = 152,
};
constexpr uint32_t kRenderStateCount = 256;  // states 0..255 are stored

enum AntialiasMode : uint32_t {
  ANTIALIAS_NONE = 0,
  ANTIALIAS_SORTDEPENDENT = 1,
  ANTIALIAS_SORTINDEPENDENT = 2
};
enum ZBufferType : uint32_t { ZB_FALSE = 0, ZB_TRUE = 1, ZB_USEW = 2 };
enum FillMode : uint32_t { FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum ShadeMode : uint32_t { SHADE_FLAT = 1, SHADE_GOURAUD = 2, SHADE_PHONG = 3 };
enum CullMode : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
enum CompareFunc : uint32_t {
  CMP_NEVER = 1,
  CMP_LESS = 2,
  CMP_EQUAL = 3,
  CMP_LESSEQUAL = 4,
  CMP_GREATER = 5,
  CMP_NOTEQUAL = 6,
  CMP_GREATEREQUAL = 7,
  CMP_ALWAYS = 8,
};
enum BlendFactor : uint32_t {
  BLEND_ZERO = 1,
  BLEND_ONE = 2,
  BLEND_SRCCOLOR = 3,
  BLEND_INVSRCCOLOR = 4,
  BLEND_SRCALPHA = 5,
  BLEND_INVSRCALPHA = 6,
  BLEND_DESTALPHA = 7,
  BLEND_INVDESTALPHA = 8,
  BLEND_DESTCOLOR = 9,
  BLEND_INVDESTCOLOR = 10,
  BLEND_SRCALPHASAT = 11,
  BLEND_BOTHSRCALPHA = 12,     // source SRCALPHA, destination INVSRCALPHA
  BLEND_BOTHINVSRCALPHA = 13,  // source INVSRCALPHA, destination SRCALPHA
};
enum MaterialColorSource : uint32_t { MCS_MATERIAL = 0, MCS_COLOR1 = 1, MCS_COLOR2 = 2 };
enum FogMode : uint32_t { FOG_NONE = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3 };

// Texture-stage states (D3DTEXTURESTAGESTATETYPE values).
enum TextureStageStateType : uint32_t {
  TSS_COLOROP = 1,
  TSS_COLORARG1 = 2,
  TSS_COLORARG2 = 3,
  TSS_ALPHAOP = 4,
  TSS_ALPHAARG1 = 5,
  TSS_ALPHAARG2 = 6,
  TSS_BUMPENVMAT00 = 7,
  TSS_BUMPENVMAT01 = 8,
  TSS_BUMPENVMAT10 = 9,
  TSS_BUMPENVMAT11 = 10,
  TSS_TEXCOORDINDEX = 11,
  TSS_ADDRESS = 12,  // sets ADDRESSU and ADDRESSV
  TSS_ADDRESSU = 13,
  TSS_ADDRESSV = 14,
  TSS_BORDERCOLOR = 15,
  TSS_MAGFILTER = 16,
  TSS_MINFILTER = 17,
  TSS_MIPFILTER = 18,
  TSS_MIPMAPLODBIAS = 19,
  TSS_MAXMIPLEVEL = 20,
  TSS_MAXANISOTROPY = 21,
  TSS_BUMPENVLSCALE = 22,
  TSS_BUMPENVLOFFSET = 23,
  TSS_TEXTURETRANSFORMFLAGS = 24,
};
constexpr uint32_t kTextureStageCount = 8;
constexpr uint32_t kTextureStageStateCount = 32;  // per stage, states 0..31 are stored

enum TextureOp : uint32_t {
  TOP_DISABLE = 1,
  TOP_SELECTARG1 = 2,
  TOP_SELECTARG2 = 3,
  TOP_MODULATE = 4,
  TOP_MODULATE2X = 5,
  TOP_MODULATE4X = 6,
  TOP_ADD = 7,
  TOP_ADDSIGNED = 8,
  TOP_ADDSIGNED2X = 9,
  TOP_SUBTRACT = 10,
  TOP_ADDSMOOTH = 11,
  TOP_BLENDDIFFUSEALPHA = 12,
  TOP_BLENDTEXTUREALPHA = 13,
  TOP_BLENDFACTORALPHA = 14,
  TOP_BLENDTEXTUREALPHAPM = 15,
  TOP_BLENDCURRENTALPHA = 16,
};
enum TextureArg : uint32_t {
  TA_DIFFUSE = 0,
  TA_CURRENT = 1,
  TA_TEXTURE = 2,
  TA_TFACTOR = 3,
  TA_SPECULAR = 4,
  TA_SELECTMASK = 0x0F,
  TA_COMPLEMENT = 0x10,
  TA_ALPHAREPLICATE = 0x20,
};
enum TextureAddress : uint32_t {
  TADDRESS_WRAP = 1,
  TADDRESS_MIRROR = 2,
  TADDRESS_CLAMP = 3,
  TADDRESS_BORDER = 4
};
enum TextureMagFilter : uint32_t {
  TFG_POINT = 1,
  TFG_LINEAR = 2,
  TFG_FLATCUBIC = 3,
  TFG_GAUSSIANCUBIC = 4,
  TFG_ANISOTROPIC = 5
};
enum TextureMinFilter : uint32_t { TFN_POINT = 1, TFN_LINEAR = 2, TFN_ANISOTROPIC = 3 };
enum TextureMipFilter : uint32_t { TFP_NONE = 1, TFP_POINT = 2, TFP_LINEAR = 3 };

enum TransformStateType : uint32_t {
  TRANSFORMSTATE_WORLD = 1,
  TRANSFORMSTATE_VIEW = 2,
  TRANSFORMSTATE_PROJECTION = 3
};

enum PrimitiveType : uint32_t {
  PT_POINTLIST = 1,
  PT_LINELIST = 2,
  PT_LINESTRIP = 3,
  PT_TRIANGLELIST = 4,
  PT_TRIANGLESTRIP = 5,
  PT_TRIANGLEFAN = 6,
};

// Flexible vertex format bits. Fields follow in this order: position (3 floats, or 4 for
// XYZRHW), normal (3 floats), the reserved word, diffuse (0xAARRGGBB), specular
// (0xAARRGGBB; its alpha is the fog factor), then the texture coordinate pairs.
enum VertexFormatBits : uint32_t {
  FVF_XYZ = 0x002,
  FVF_XYZRHW = 0x004,
  FVF_POSITION_MASK = 0x00E,
  FVF_NORMAL = 0x010,
  FVF_RESERVED1 = 0x020,
  FVF_DIFFUSE = 0x040,
  FVF_SPECULAR = 0x080,
  FVF_TEXCOUNT_MASK = 0xF00,
  FVF_TEXCOUNT_SHIFT = 8,
  FVF_TEX0 = 0x000,
  FVF_TEX1 = 0x100,
  FVF_TEX2 = 0x200,
  FVF_VERTEX = 0x112,    // x, y, z, nx, ny, nz, tu, tv (32 bytes)
  FVF_LVERTEX = 0x1E2,   // x, y, z, reserved, diffuse, specular, tu, tv (32 bytes)
  FVF_TLVERTEX = 0x1C4,  // sx, sy, sz, rhw, diffuse, specular, tu, tv (32 bytes)
};
// Bytes of one vertex; 0 for a format the device cannot draw (no position, both
// position kinds, or more than 8 coordinate sets).
uint32_t vertexStride(uint32_t fvf);

// Vertex buffer caps.
enum VertexBufferCaps : uint32_t {
  VBCAPS_DONOTCLIP = 0x1,
  VBCAPS_SYSTEMMEMORY = 0x800,
  VBCAPS_WRITEONLY = 0x10000,
  VBCAPS_OPTIMIZED = 0x80000000,
};

// Device description bits.
enum DeviceCaps : uint32_t {
  DEVCAPS_FLOATTLVERTEX = 0x1,
  DEVCAPS_EXECUTESYSTEMMEMORY = 0x10,
  DEVCAPS_TLVERTEXSYSTEMMEMORY = 0x40,
  DEVCAPS_TEXTUREVIDEOMEMORY = 0x200,
  DEVCAPS_DRAWPRIMTLVERTEX = 0x400,
  DEVCAPS_CANRENDERAFTERFLIP = 0x800,
  DEVCAPS_DRAWPRIMITIVES2 = 0x2000,
  DEVCAPS_DRAWPRIMITIVES2EX = 0x8000,
  DEVCAPS_HWTRANSFORMANDLIGHT = 0x10000,
  DEVCAPS_HWRASTERIZATION = 0x80000,
};
enum RasterCaps : uint32_t {
  PRASTERCAPS_DITHER = 0x1,
  PRASTERCAPS_ZTEST = 0x10,
  PRASTERCAPS_SUBPIXEL = 0x20,
  PRASTERCAPS_ANTIALIASSORTDEPENDENT = 0x400,
  PRASTERCAPS_ANTIALIASSORTINDEPENDENT = 0x800,
};
enum ComparisonCaps : uint32_t {
  PCMPCAPS_NEVER = 0x1,
  PCMPCAPS_LESS = 0x2,
  PCMPCAPS_EQUAL = 0x4,
  PCMPCAPS_LESSEQUAL = 0x8,
  PCMPCAPS_GREATER = 0x10,
  PCMPCAPS_NOTEQUAL = 0x20,
  PCMPCAPS_GREATEREQUAL = 0x40,
  PCMPCAPS_ALWAYS = 0x80,
};
enum BlendCaps : uint32_t {
  PBLENDCAPS_ZERO = 0x1,
  PBLENDCAPS_ONE = 0x2,
  PBLENDCAPS_SRCCOLOR = 0x4,
  PBLENDCAPS_INVSRCCOLOR = 0x8,
  PBLENDCAPS_SRCALPHA = 0x10,
  PBLENDCAPS_INVSRCALPHA = 0x20,
  PBLENDCAPS_DESTALPHA = 0x40,
  PBLENDCAPS_INVDESTALPHA = 0x80,
  PBLENDCAPS_DESTCOLOR = 0x100,
  PBLENDCAPS_INVDESTCOLOR = 0x200,
  PBLENDCAPS_SRCALPHASAT = 0x400,
  PBLENDCAPS_BOTHSRCALPHA = 0x800,
  PBLENDCAPS_BOTHINVSRCALPHA = 0x1000,
};
enum ShadeCaps : uint32_t {
  PSHADECAPS_COLORFLATRGB = 0x2,
  PSHADECAPS_COLORGOURAUDRGB = 0x8,
  PSHADECAPS_ALPHAFLATBLEND = 0x1000,
  PSHADECAPS_ALPHAGOURAUDBLEND = 0x4000,
};
enum TextureCaps : uint32_t {
  PTEXTURECAPS_PERSPECTIVE = 0x1,
  PTEXTURECAPS_POW2 = 0x2,
  PTEXTURECAPS_ALPHA = 0x4,
  PTEXTURECAPS_TRANSPARENCY = 0x8,
  PTEXTURECAPS_SQUAREONLY = 0x20,
  PTEXTURECAPS_NONPOW2CONDITIONAL = 0x100,
};
enum TextureFilterCaps : uint32_t {
  PTFILTERCAPS_NEAREST = 0x1,
  PTFILTERCAPS_LINEAR = 0x2,
  PTFILTERCAPS_MINFPOINT = 0x100,
  PTFILTERCAPS_MINFLINEAR = 0x200,
  PTFILTERCAPS_MAGFPOINT = 0x1000000,
  PTFILTERCAPS_MAGFLINEAR = 0x2000000,
};
enum TextureAddressCaps : uint32_t {
  PTADDRESSCAPS_WRAP = 0x1,
  PTADDRESSCAPS_MIRROR = 0x2,
  PTADDRESSCAPS_CLAMP = 0x4,
  PTADDRESSCAPS_INDEPENDENTUV = 0x10,
};

// Pixel-format description flags (the DDPIXELFORMAT ones).
enum PixelFormatFlags : uint32_t {
  PF_ALPHAPIXELS = 0x1,
  PF_FOURCC = 0x4,
  PF_PALETTEINDEXED8 = 0x20,
  PF_RGB = 0x40,
  PF_ZBUFFER = 0x400,
  PF_STENCILBUFFER = 0x4000,
  PF_LUMINANCE = 0x20000,
  PF_BUMPLUMINANCE = 0x40000,
  PF_BUMPDUDV = 0x80000,
};

// 16 floats, row-major; points are row vectors, so the translation is the fourth row.
struct Matrix {
  float m[4][4];
};
constexpr Matrix identityMatrix() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }

struct ColorValue {
  float r, g, b, a;
};
struct Material {
  ColorValue diffuse, ambient, specular, emissive;
  float power;
};
static_assert(sizeof(Matrix) == 64 && sizeof(Material) == 68);

// Pixels of the render target: x, y from its top-left corner.
struct Viewport {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  float minZ = 0.0f, maxZ = 1.0f;
};

// A rectangle of render-target pixels, x, y from its top-left corner.
struct ClipRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

struct PrimitiveCaps {
  uint32_t miscCaps = 0;
  uint32_t rasterCaps = 0;     // PRASTERCAPS_*
  uint32_t zCmpCaps = 0;       // PCMPCAPS_*
  uint32_t srcBlendCaps = 0;   // PBLENDCAPS_*
  uint32_t destBlendCaps = 0;  // PBLENDCAPS_*
  uint32_t alphaCmpCaps = 0;   // PCMPCAPS_*
  uint32_t shadeCaps = 0;      // PSHADECAPS_*
  uint32_t textureCaps = 0;    // PTEXTURECAPS_*
  uint32_t textureFilterCaps = 0;
  uint32_t textureBlendCaps = 0;
  uint32_t textureAddressCaps = 0;
};

// What the one device offers, from the GL context.
struct DeviceDesc {
  uint32_t devCaps = 0;  // DEVCAPS_*: the GL driver rasterises, transforms and lights
  PrimitiveCaps lineCaps, triCaps;
  uint32_t minTextureWidth = 1, minTextureHeight = 1;
  uint32_t maxTextureWidth = 0, maxTextureHeight = 0;  // GL_MAX_TEXTURE_SIZE
  uint32_t maxActiveLights = 0;
  uint32_t maxTextureBlendStages = 1, maxSimultaneousTextures = 1;
  int maxSamples = 0;             // multisampling behind ANTIALIAS; 0: none
  bool softwareRenderer = false;  // the GL driver draws on the processor (llvmpipe, softpipe)
  std::string renderer;           // GL_RENDERER
};

// One texture or Z-buffer format, described as DirectDraw does.
struct FormatDesc {
  uint32_t flags = 0;  // PF_*
  uint32_t fourCC = 0;
  uint32_t bitCount = 0;                                             // RGB or Z bits
  uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;  // Z: redMask is the Z mask
  uint32_t stencilBits = 0;
  PixelFormat format = PixelFormat::Unknown;  // Unknown for Z formats
};

// Needs a current GL context; the device description and the formats a texture can have
// (A8R8G8B8, X8R8G8B8, A1R5G5B5, A4R4G4B4, R5G6B5, X1R5G5B5, then DXT1..DXT5 when the
// driver has S3TC), and the plain and stencil depth formats a device could attach.
DeviceDesc describeDevice();
std::vector<FormatDesc> textureFormats();
std::vector<FormatDesc> zBufferFormats();

// GL work the device did, for tests and benchmarks: every state call it sends.
struct DeviceStats {
  uint64_t glStateCalls = 0;   // glEnable/Disable, blend, polygon mode, bind, uniform, ...
  uint64_t draws = 0;          // GL draw calls: one per rectangle of a clip list
  uint64_t bufferUploads = 0;  // vertex (Unlock) and index uploads
  uint64_t fullReapplies = 0;  // the whole state sent again (after another module used GL)
};

class Device;

// The CPU array is the vertex buffer; Unlock mirrors it into a GL buffer (not after a
// read-only lock). Lock does not nest; Device::Draw* of a locked buffer fails.
class VertexBuffer {
 public:
  ~VertexBuffer();
  VertexBuffer(const VertexBuffer&) = delete;
  VertexBuffer& operator=(const VertexBuffer&) = delete;

  // flags: surface::LockFlags (LockWait, LockReadOnly, LockWriteOnly); *data gets the
  // first vertex, *size (optional) the buffer's bytes.
  Result Lock(uint32_t flags, void** data, uint32_t* size = nullptr);
  Result Unlock();

  uint32_t fvf() const { return fvf_; }
  uint32_t numVertices() const { return count_; }
  uint32_t stride() const { return stride_; }
  uint32_t caps() const { return caps_; }
  bool isLocked() const { return locked_; }

 private:
  friend class Device;
  VertexBuffer() = default;

  uint32_t fvf_ = 0, count_ = 0, stride_ = 0, caps_ = 0;
  bool locked_ = false, readOnlyLock_ = false;
  bool dirty_ = true;  // the GL copy is behind the CPU array
  std::unique_ptr<uint8_t[]> data_;
  uint32_t glGeneration_ = 0;
  unsigned buffer_ = 0, vao_ = 0;  // GL buffer and its vertex array (attributes of fvf_)
  unsigned elementBuffer_ = 0;     // which device's index stream is bound into vao_
};

class Device {
 public:
  // The device on `backBuffer` (a surface made by Surface::createBackBuffer) with the
  // Direct3D 7 default states. Null without a current context, for any other surface, or
  // when the shader cannot be built (reason in *error when given).
  static std::unique_ptr<Device> create(surface::Surface& backBuffer, std::string* error = nullptr);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const DeviceDesc& GetCaps() const { return desc_; }
  surface::Surface& renderTarget() const { return *target_; }

  Result BeginScene();
  Result EndScene();  // flushes; a multisampled back buffer resolves when read or presented
  bool inScene() const { return inScene_; }

  // Clears the viewport to 0xAARRGGBB (the colour target only: there is no Z buffer).
  Result Clear(uint32_t color);

  Result SetRenderState(RenderStateType state, uint32_t value);
  Result GetRenderState(RenderStateType state, uint32_t* value) const;
  Result SetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t value);
  Result GetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t* value) const;
  Result SetTransform(TransformStateType which, const Matrix& m);
  Result GetTransform(TransformStateType which, Matrix* m) const;
  Result SetViewport(const Viewport& vp);  // must lie inside the render target
  Result GetViewport(Viewport* vp) const;
  Result SetMaterial(const Material& m);
  Result GetMaterial(Material* m) const;
  // Stage 0 draws; null removes the texture. The surface must outlive its use: set
  // another texture (or null) before destroying it.
  Result SetTexture(uint32_t stage, surface::Surface* texture);
  surface::Surface* GetTexture(uint32_t stage) const;

  // caps: VBCAPS_*. Fails with InvalidParams for a format vertexStride() refuses or a
  // count of 0.
  Result CreateVertexBuffer(uint32_t fvf, uint32_t numVertices, uint32_t caps,
                            std::unique_ptr<VertexBuffer>* out);

  // Draws numVertices vertices from startVertex.
  Result DrawPrimitiveVB(PrimitiveType type, VertexBuffer& vb, uint32_t startVertex, uint32_t numVertices,
                         uint32_t flags = 0);
  // Draws indexCount indices (relative to startVertex; each below numVertices) from
  // ordinary memory.
  Result DrawIndexedPrimitiveVB(PrimitiveType type, VertexBuffer& vb, uint32_t startVertex,
                                uint32_t numVertices, const uint16_t* indices, uint32_t indexCount,
                                uint32_t flags = 0);

  // Beyond Direct3D 7, a clip list in the manner of a DirectDraw clipper's: while one is
  // set, every draw touches only the pixels inside its rectangles (and the viewport), and
  // runs once for each rectangle, so where rectangles overlap a blended draw blends twice.
  // A pixel a draw covers comes out exactly as without the list. Count 0 removes the list;
  // Clear ignores it. InvalidParams for a negative size or rects null with a count.
  Result SetClipList(const ClipRect* rects, uint32_t count);

  const DeviceStats& stats() const { return stats_; }
  void resetStats() { stats_ = {}; }

  struct Impl;  // the GL side (gpu/gl_device.cpp)

 private:
  Device() = default;

  DeviceDesc desc_;
  surface::Surface* target_ = nullptr;
  bool inScene_ = false;
  DeviceStats stats_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::gpu
