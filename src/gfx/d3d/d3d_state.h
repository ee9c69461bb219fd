// Internals shared by the zu4D files: the few device calls the library makes, in one
// place. States, their values and the device's caps are the device's own enums
// (platform/gpu/device.h).
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/d3d/zu_4d.h"
#include "platform/gpu/device.h"
#include "platform/surface/pixel_format.h"
#include "platform/surface/surface.h"

namespace zu4D::detail {

bool hasDevice();
void setRenderState(platform::gpu::RenderStateType state, uint32_t value);
void setStageState(platform::gpu::TextureStageStateType type, uint32_t value);  // texture stage 0
void setTransform(platform::gpu::TransformStateType which, const D3DMATRIX& m);
D3DMATRIX getTransform(platform::gpu::TransformStateType which);

// The caps a new vertex buffer gets from the vertex mode and the device.
uint32_t vertexBufferCaps();
// Null on failure, with the device's failure code in *failure.
VertexBuffer* createVertexBuffer(uint32_t code, uint32_t count, int32_t* failure);
void releaseVertexBuffer(VertexBuffer* buffer);
// flags: platform::surface::LockFlags; null on failure.
void* lockVertexBuffer(VertexBuffer* buffer, uint32_t flags);
void unlockVertexBuffer(VertexBuffer* buffer);

// Bytes of one vertex of `code`; 0 for codes without vertices.
uint32_t vertexSize(uint32_t code);

}  // namespace zu4D::detail

namespace zu4D::detail {

// What the device enumeration tells about one device (the fields of its description the
// library reads).
struct DeviceDesc {
  uint32_t devCaps = 0;  // gpu::DEVCAPS_*
  // Of triangles: gpu::PTEXTURECAPS_*, PRASTERCAPS_*, PBLENDCAPS_*.
  uint32_t textureCaps = 0, rasterCaps = 0, srcBlendCaps = 0, destBlendCaps = 0;
  uint32_t minTextureWidth = 0, minTextureHeight = 0, maxTextureWidth = 0, maxTextureHeight = 0;
  int id = 0;  // stands for the device GUID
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
