// The device calls of the render step and the scene states, behind one small interface so
// that the drawing order and states can be checked without a graphics processor. The
// default is the 3D library's device.
#pragma once

#include <cstdint>

#include "gfx/d3d/zu_4d.h"
#include "platform/gpu/device.h"

namespace scene {

// States and their values are the device's own (platform/gpu/device.h).
namespace gpu = platform::gpu;

class SceneDevice {
 public:
  virtual ~SceneDevice() = default;
  virtual int beginScene() = 0;  // 1 when the scene began
  virtual void endScene() = 0;
  virtual void setRenderState(uint32_t state, uint32_t value) = 0;
  virtual uint32_t renderState(uint32_t state) = 0;
  virtual void setStageState(uint32_t type, uint32_t value) = 0;  // texture stage 0
  virtual uint32_t stageState(uint32_t type) = 0;
  virtual void setTransform(uint32_t which, const zu4D::D3DMATRIX& m) = 0;
  virtual zu4D::D3DMATRIX getTransform(uint32_t which) = 0;
  virtual void setTexture(int drawObject) = 0;  // -1: none
  virtual void setMaterial(const zu4D::D3DMATERIAL7& m) = 0;
  virtual void drawPrimitiveVB(zu4D::VertexBuffer* vb, uint32_t start, uint32_t count) = 0;
  virtual void drawIndexedPrimitiveVB(zu4D::VertexBuffer* vb, uint32_t start, uint32_t numVertices,
                                      const uint16_t* indices, uint32_t indexCount) = 0;
  // The rectangles the draws after it are limited to (gpu::Device::SetClipList); count 0: none.
  virtual void setClipList(const gpu::ClipRect* rects, uint32_t count) = 0;
};

SceneDevice& sceneDevice();
// Replaces the device (tests); null goes back to the 3D library's.
void setSceneDevice(SceneDevice* device);

}  // namespace scene
