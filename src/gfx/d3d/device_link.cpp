// The device layer beneath the library: the GL device of the platform, seen the way the
// library used to see the Direct3D object (one enumerated device, its Z-buffer and
// texture formats, creation on the back buffer) and the few device calls it makes.
#include <memory>

#include "gfx/d3d/d3d_state.h"
#include "gfx/draw/zu_draw.h"
#include "platform/gpu/context.h"
#include "platform/gpu/device.h"

namespace zu4D::detail {

namespace gpu = platform::gpu;

namespace {

std::unique_ptr<gpu::Device> device;

}  // namespace

// The DirectDraw object stands for the display; the device needs its GL context.
bool direct3DAvailable() { return zuDraw::DisplayExists() && zuDraw::BackBuffer() && gpu::active(); }

std::vector<DeviceDesc> enumerateDevices() {
  if (!gpu::active()) return {};
  const gpu::DeviceDesc d = gpu::describeDevice();
  DeviceDesc out;
  out.devCaps = d.devCaps;
  out.textureCaps = d.triCaps.textureCaps;
  out.rasterCaps = d.triCaps.rasterCaps;
  out.srcBlendCaps = d.triCaps.srcBlendCaps;
  out.destBlendCaps = d.triCaps.destBlendCaps;
  out.minTextureWidth = d.minTextureWidth;
  out.minTextureHeight = d.minTextureHeight;
  out.maxTextureWidth = d.maxTextureWidth;
  out.maxTextureHeight = d.maxTextureHeight;
  out.id = 1;
  return {out};
}

std::vector<TextureFormat> enumerateZBufferFormats(int) {
  if (!gpu::active()) return {};
  return gpu::zBufferFormats();
}

bool createDevice(int) {
  device.reset();
  Cache().device = nullptr;
  if (!zuDraw::BackBuffer()) return false;
  device = gpu::Device::create(*zuDraw::BackBuffer());
  Cache().device = device.get();
  return device != nullptr;
}

bool enumerateTextureFormats(std::vector<TextureFormat>* formats) {
  formats->clear();
  if (!gpu::active()) return false;
  *formats = gpu::textureFormats();
  return true;
}

// Textures live in surfaces that keep their own CPU copy; there is nothing to evict.
void evictManagedTextures() {}

void releaseDevice() {
  if (device) device->SetTexture(0, nullptr);
  device.reset();
  Cache().device = nullptr;
}

void setRenderState(gpu::RenderStateType state, uint32_t value) {
  if (device) device->SetRenderState(state, value);
}

void setStageState(gpu::TextureStageStateType type, uint32_t value) {
  if (device) device->SetTextureStageState(0, type, value);
}

void setTransform(gpu::TransformStateType which, const D3DMATRIX& m) {
  if (device) device->SetTransform(which, m);
}

D3DMATRIX getTransform(gpu::TransformStateType which) {
  D3DMATRIX m = Identity();
  if (device) device->GetTransform(which, &m);
  return m;
}

void setViewport(int x, int y, int width, int height) {
  if (!device) return;
  gpu::Viewport vp;
  vp.x = uint32_t(x);
  vp.y = uint32_t(y);
  vp.width = uint32_t(width);
  vp.height = uint32_t(height);
  vp.minZ = 0.0f;
  vp.maxZ = 1.0f;
  device->SetViewport(vp);
}

uint32_t vertexBufferCaps() {
  const RenderStateCache& c = Cache();
  uint32_t caps = 0;
  if ((c.vertexMode & 2) || !(c.deviceCaps & 4)) caps |= gpu::VBCAPS_SYSTEMMEMORY;
  if (c.vertexMode & 4) caps |= gpu::VBCAPS_WRITEONLY;
  return caps;
}

VertexBuffer* createVertexBuffer(uint32_t code, uint32_t count, int32_t* failure) {
  *failure = int32_t(gpu::Result::NotInitialized);
  if (!device) return nullptr;
  std::unique_ptr<gpu::VertexBuffer> vb;
  const gpu::Result r = device->CreateVertexBuffer(code, count, vertexBufferCaps(), &vb);
  *failure = int32_t(r);
  if (!gpu::succeeded(r)) return nullptr;
  return vb.release();
}

void releaseVertexBuffer(VertexBuffer* buffer) { delete buffer; }

void* lockVertexBuffer(VertexBuffer* buffer, uint32_t flags) {
  if (!buffer) return nullptr;
  void* data = nullptr;
  if (!gpu::succeeded(buffer->Lock(flags, &data))) return nullptr;
  return data;
}

void unlockVertexBuffer(VertexBuffer* buffer) {
  if (buffer && buffer->isLocked()) buffer->Unlock();
}

uint32_t vertexSize(uint32_t code) { return code < 0xFFFF ? gpu::vertexStride(code) : 0; }

}  // namespace zu4D::detail
