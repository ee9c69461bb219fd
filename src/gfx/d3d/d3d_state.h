// Internals shared by the zu4D files: the few device calls the library makes, in one
// place, and the values the SDK publishes for them.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/d3d/zu_4d.h"
#include "platform/surface/pixel_format.h"

namespace zu4D::detail {

// Render states, texture-stage states and their values, as published.
enum : uint32_t {
  RS_ANTIALIAS = 2,
  RS_TEXTUREPERSPECTIVE = 4,
  RS_ZENABLE = 7,
  RS_FILLMODE = 8,
  RS_SHADEMODE = 9,
  RS_ZWRITEENABLE = 14,
  RS_ALPHATESTENABLE = 15,
  RS_SRCBLEND = 19,
  RS_DESTBLEND = 20,
  RS_ALPHAREF = 24,
  RS_ALPHAFUNC = 25,
  RS_DITHERENABLE = 26,
  RS_ALPHABLENDENABLE = 27,
  RS_FOGENABLE = 28,
  RS_SPECULARENABLE = 29,
  RS_COLORKEYENABLE = 41,
  RS_AMBIENT = 139,
  RS_FOGVERTEXMODE = 140,

  TSS_COLOROP = 1,
  TSS_COLORARG1 = 2,
  TSS_COLORARG2 = 3,
  TSS_ALPHAOP = 4,
  TSS_ALPHAARG1 = 5,
  TSS_ALPHAARG2 = 6,
  TSS_MAGFILTER = 16,
  TSS_MINFILTER = 17,

  TOP_SELECTARG1 = 2,
  TOP_MODULATE = 4,
  TA_DIFFUSE = 0,
  TA_TEXTURE = 2,
  FOG_LINEAR = 3,
  SHADE_FLAT = 1,
  SHADE_GOURAUD = 2,
  FILL_POINT = 1,
  FILL_WIREFRAME = 2,
  FILL_SOLID = 3,

  BLEND_ZERO = 1,
  BLEND_ONE = 2,
  BLEND_SRCALPHA = 5,
  BLEND_INVSRCALPHA = 6,
  BLEND_DESTCOLOR = 9,
  BLEND_INVDESTCOLOR = 10,

  TS_WORLD = 1,
  TS_VIEW = 2,
  TS_PROJECTION = 3,

  VBCAPS_SYSTEMMEMORY = 0x800,
  VBCAPS_WRITEONLY = 0x10000,

  LOCK_WAIT = 0x1,
  LOCK_READONLY = 0x10,
  LOCK_WRITEONLY = 0x20,
};

bool hasDevice();
void setRenderState(uint32_t state, uint32_t value);
void setStageState(uint32_t type, uint32_t value);  // texture stage 0
void setTransform(uint32_t which, const D3DMATRIX& m);
D3DMATRIX getTransform(uint32_t which);

// The caps a new vertex buffer gets from the vertex mode and the device.
uint32_t vertexBufferCaps();
// Null on failure, with the device's failure code in *failure.
VertexBuffer* createVertexBuffer(uint32_t code, uint32_t count, int32_t* failure);
void releaseVertexBuffer(VertexBuffer* buffer);
void* lockVertexBuffer(VertexBuffer* buffer, uint32_t flags);  // null on failure
void unlockVertexBuffer(VertexBuffer* buffer);

// Bytes of one vertex of `code`; 0 for codes without vertices.
uint32_t vertexSize(uint32_t code);

}  // namespace zu4D::detail

namespace zu4D::detail {

// What the device enumeration tells about one device (the fields of its description the
// library reads).
struct DeviceDesc {
  uint32_t devCaps = 0;                                                           // D3DDEVCAPS_*
  uint32_t textureCaps = 0, rasterCaps = 0, srcBlendCaps = 0, destBlendCaps = 0;  // of triangles
  uint32_t minTextureWidth = 0, minTextureHeight = 0, maxTextureWidth = 0, maxTextureHeight = 0;
  int id = 0;  // stands for the device GUID
};

enum : uint32_t {
  DEVCAPS_HWTRANSFORMANDLIGHT = 0x10000,
  DEVCAPS_HWRASTERIZATION = 0x80000,
  PTEXTURECAPS_POW2 = 0x2,
  PTEXTURECAPS_SQUAREONLY = 0x20,
  PRASTERCAPS_ANTIALIASSORTDEPENDENT = 0x400,
  PRASTERCAPS_ANTIALIASSORTINDEPENDENT = 0x800,
};

// The device layer beneath Init and Release (device_link.cpp).
bool direct3DAvailable();
std::vector<DeviceDesc> enumerateDevices();
std::vector<TextureFormat> enumerateZBufferFormats(int id);
bool createDevice(int id);
// The device's texture formats; false when it cannot tell.
bool enumerateTextureFormats(std::vector<TextureFormat>* formats);
void evictManagedTextures();
void releaseDevice();

}  // namespace zu4D::detail

namespace zu4D::detail {
void setViewport(int x, int y, int width, int height);
// Init's device passes over `devices`: the caps, limits and vertex mode of the first
// device a pass accepts go into the cache; false when no pass accepts one.
bool chooseDevice(const std::vector<DeviceDesc>& devices, int* id);
// The qualifying formats of `formats` into the cache, in order, at most 16.
void listTextureFormats(const std::vector<TextureFormat>& formats);
// The alpha texture format as the surface table knows formats (Unknown when none).
platform::PixelFormat chosenPixelFormat();
// Tells the surface table's loaders whether the next texture gets the chosen format.
void publishUseChosenFormat();
}  // namespace zu4D::detail
