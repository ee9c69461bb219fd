// The scene's device calls on the 3D library's device.
#include "scene/scene_device.h"

#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "platform/gpu/device.h"

namespace scene {

namespace {

// Forwards scene calls to the device in zu4D::Cache(), which is looked up on every call and never
// kept here, so a device that is replaced or goes away is noticed by the next call. Without a
// device, setters and draws do nothing and getters return a default. Callers reach this object
// through sceneDevice() until setSceneDevice puts another in its place.
class LibraryDevice final : public SceneDevice {
 public:
  int beginScene() override {
    gpu::Device* d = zu4D::Cache().device;
    // A missing device and a failed BeginScene both give 0.
    return d && gpu::succeeded(d->BeginScene()) ? 1 : 0;
  }
  void endScene() override {
    if (gpu::Device* d = zu4D::Cache().device) d->EndScene();
  }
  void setRenderState(uint32_t state, uint32_t value) override {
    if (gpu::Device* d = zu4D::Cache().device) d->SetRenderState(gpu::RenderStateType(state), value);
  }
  uint32_t renderState(uint32_t state) override {
    // The result of the read is not checked, so a caller without a device gets 0, the same as a
    // state that really is 0.
    uint32_t v = 0;
    if (gpu::Device* d = zu4D::Cache().device) d->GetRenderState(gpu::RenderStateType(state), &v);
    return v;
  }
  uint32_t stageState(uint32_t type) override {
    uint32_t v = 0;
    if (gpu::Device* d = zu4D::Cache().device)
      d->GetTextureStageState(0, gpu::TextureStageStateType(type), &v);
    return v;
  }
  void setStageState(uint32_t type, uint32_t value) override {
    if (gpu::Device* d = zu4D::Cache().device)
      d->SetTextureStageState(0, gpu::TextureStageStateType(type), value);
  }
  void setTransform(uint32_t which, const zu4D::D3DMATRIX& m) override {
    if (gpu::Device* d = zu4D::Cache().device) d->SetTransform(gpu::TransformStateType(which), m);
  }
  zu4D::D3DMATRIX getTransform(uint32_t which) override {
    // Identity stands in without a device, so the caller still has a matrix it can multiply or set
    // again.
    zu4D::D3DMATRIX m = zu4D::Identity();
    if (gpu::Device* d = zu4D::Cache().device) d->GetTransform(gpu::TransformStateType(which), &m);
    return m;
  }
  void setTexture(int drawObject) override {
    gpu::Device* d = zu4D::Cache().device;
    if (!d) return;
    // Entries below the loaded ones are the library's own surfaces, never a texture.
    d->SetTexture(0, drawObject >= zuDraw::kFirstLoadedObject ? zuDraw::ObjectSurface(drawObject) : nullptr);
  }
  void setMaterial(const zu4D::D3DMATERIAL7& m) override {
    if (gpu::Device* d = zu4D::Cache().device) d->SetMaterial(m);
  }
  void drawPrimitiveVB(zu4D::VertexBuffer* vb, uint32_t start, uint32_t count) override {
    gpu::Device* d = zu4D::Cache().device;
    // A null buffer must stop here because vb is dereferenced for the call. In a triangle list a
    // count of 6 draws two triangles.
    if (d && vb && count) d->DrawPrimitiveVB(gpu::PT_TRIANGLELIST, *vb, start, count, 0);
  }
  void drawIndexedPrimitiveVB(zu4D::VertexBuffer* vb, uint32_t start, uint32_t numVertices,
                              const uint16_t* indices, uint32_t indexCount) override {
    gpu::Device* d = zu4D::Cache().device;
    if (d && vb && indices && indexCount)
      d->DrawIndexedPrimitiveVB(gpu::PT_TRIANGLELIST, *vb, start, numVertices, indices, indexCount, 0);
  }
  void setClipList(const gpu::ClipRect* rects, uint32_t count) override {
    if (gpu::Device* d = zu4D::Cache().device) d->SetClipList(rects, count);
  }
};

LibraryDevice library;
SceneDevice* current = &library;

}  // namespace

SceneDevice& sceneDevice() { return *current; }
// The pointer is only borrowed: a replacement must stay alive until another call, for instance
// with null, takes it out.
void setSceneDevice(SceneDevice* device) { current = device ? device : &library; }

}  // namespace scene
