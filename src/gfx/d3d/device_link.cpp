// The device layer beneath the library.
#include "gfx/d3d/d3d_state.h"

namespace zu4D::detail {

bool direct3DAvailable() { return false; }
std::vector<DeviceDesc> enumerateDevices() { return {}; }
std::vector<TextureFormat> enumerateZBufferFormats(int) { return {}; }
bool createDevice(int) { return false; }
bool enumerateTextureFormats(std::vector<TextureFormat>*) { return false; }
void evictManagedTextures() {}
void releaseDevice() {}
void setRenderState(uint32_t, uint32_t) {}
void setStageState(uint32_t, uint32_t) {}
void setTransform(uint32_t, const D3DMATRIX&) {}
D3DMATRIX getTransform(uint32_t) { return Identity(); }
void setViewport(int, int, int, int) {}
uint32_t vertexBufferCaps() { return 0; }
VertexBuffer* createVertexBuffer(uint32_t, uint32_t, int32_t* failure) {
  *failure = int32_t(0x80004005);
  return nullptr;
}
void releaseVertexBuffer(VertexBuffer*) {}
void* lockVertexBuffer(VertexBuffer*, uint32_t) { return nullptr; }
void unlockVertexBuffer(VertexBuffer*) {}

uint32_t vertexSize(uint32_t code) {
  switch (code) {
    case kFormatVertex:
    case kFormatLVertex:
    case kFormatTLVertex:
      return 32;
    case kFormatXyzTex:
      return 20;
    case kFormatXyzDiffuseTex:
      return 24;
    case kFormatXyz:
      return 12;
    default:
      return 0;
  }
}

}  // namespace zu4D::detail
