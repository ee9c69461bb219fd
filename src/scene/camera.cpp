// The camera on the z axis, the cross-eyed stereo pair, and the scene's blend, colour-key
// and texture-stage states per flake kind.
#include <cmath>

#include "config/settings.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "scene/camera_math.h"
#include "scene/scene.h"
#include "scene/scene_device.h"

namespace scene {

namespace {
// Places the camera and sets the device states the scene is drawn with. The start view sits on the
// z axis; for stereo, setEyeCamera shifts the camera mesh sideways, reads its world matrix back
// from the device and lets lookAtOrigin turn that into the view. The shared eye point is rewritten
// on each lookAtOrigin call and read through lastEye. lookAtOrigin relies on camera.world being
// current, so the world transform must be set first.
float eyePoint[3] = {0, 0, -6};
}

const float* lastEye() { return eyePoint; }

// The right edge for eye 1 is the full width, not 2 x half, so an odd width loses no column: 1025
// gives 0..512 and 512..1025.
void eyeViewport(int eye, int width, int height, int out[4]) {
  const int half = width / 2;
  out[0] = eye == 0 ? 0 : half;
  out[1] = 0;
  out[2] = eye == 0 ? half : width;
  out[3] = height;
}

float eyeAspect(int width, int height) { return float(height) / float(width / 2); }

// Strips from `up` its part along the view direction, then takes the cross product for the right
// axis. An `up` parallel to the view leaves nothing, so the y axis and then the z axis stand in.
// `out` is written last, which keeps it intact on failure.
int lookAtMatrix(const float eye[3], const float target[3], const float up[3], zu4D::D3DMATRIX* out) {
  auto length = [](const float a[3]) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); };
  auto dot = [](const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
  float l = length(f);
  if (l < 0.000001f) return 0;
  for (float& c : f) c /= l;

  float v[3];
  const float uf = dot(up, f);
  for (int i = 0; i < 3; ++i) v[i] = up[i] - f[i] * uf;
  if (length(v) < 0.000001f) {
    const float y[3] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) v[i] = y[i] - f[i] * f[1];
    if (length(v) < 0.000001f) {
      const float z[3] = {0, 0, 1};
      for (int i = 0; i < 3; ++i) v[i] = z[i] - f[i] * f[2];
      if (length(v) < 0.000001f) return 0;
    }
  }
  l = length(v);
  for (float& c : v) c /= l;
  const float r[3] = {v[1] * f[2] - v[2] * f[1], v[2] * f[0] - v[0] * f[2], v[0] * f[1] - v[1] * f[0]};

  zu4D::D3DMATRIX m = zu4D::Identity();
  for (int i = 0; i < 3; ++i) {
    m.m[i][0] = r[i];
    m.m[i][1] = v[i];
    m.m[i][2] = f[i];
    m.m[i][3] = 0;
  }
  // Row vectors: the axes fill the columns and the last row moves the eye to the origin. For an
  // eye at (0, 0, -6) looking at the origin, f is (0, 0, 1) and this row becomes (0, 0, 6).
  m.m[3][0] = -dot(eye, r);
  m.m[3][1] = -dot(eye, v);
  m.m[3][2] = -dot(eye, f);
  m.m[3][3] = 1;
  *out = m;
  return 1;
}

}  // namespace scene

void scene::setStartView() {
  const float w = static_cast<float>(zuDraw::Width()), h = static_cast<float>(zuDraw::Height());
  zu4D::SetProjection(1.0f, 30.0f, w > 0 ? h / w : 1.0f, 0.1597222f * 3.14159265f);
  zu4D::MeshObject& camera = zu4D::Mesh(0);
  // A stereo frame leaves the camera on an eye; the start looks from the axis.
  camera.position[0] = camera.position[1] = 0.0f;
  camera.position[2] = 6.0f;
  zu4D::D3DMATRIX move = zu4D::Identity();
  move.m[3][2] = 6.0f;
  zu4D::D3DMATRIX product;
  zu4D::MatrixMultiply(product, camera.transform, move);
  camera.transform = product;
  zu4D::InitTransforms();
  zu4D::SetZEnable(0);
  zu4D::SetZWrite(0);
  zu4D::SetSpecular(0);
  zu4D::SetShadeMode(2);
  if (settings.ANTIALIAS == 1) zu4D::SetAntialias(1);
}

// Returns 0 when no view can be formed, leaving the device view and savedView as they were,
// although eyePoint has already changed.
int lookAtOrigin(const float target[3], const float up[3]) {
  const zu4D::MeshObject& camera = zu4D::Mesh(0);
  float* eye = scene::eyePoint;
  eye[0] = camera.world.m[3][0];
  eye[1] = camera.world.m[3][1];
  // The camera mesh keeps a positive z distance while the scene is viewed from the negative side,
  // so 6 becomes -6.
  eye[2] = -camera.world.m[3][2];
  zu4D::D3DMATRIX view;
  if (!scene::lookAtMatrix(eye, target, up, &view)) return 0;
  scene::SceneDevice& device = scene::sceneDevice();
  device.setTransform(platform::gpu::TRANSFORMSTATE_VIEW, view);
  zu4D::Cache().savedView = device.getTransform(platform::gpu::TRANSFORMSTATE_VIEW);
  return 1;
}

void setEyeCamera(int eye) {
  const int width = zuDraw::Width(), height = zuDraw::Height();
  zu4D::MeshObject& camera = zu4D::Mesh(0);
  // Looking along +z, right is +x, so the left half of the screen shows the view from the right;
  // that crossing makes the pair cross-eyed.
  camera.position[0] = eye == 0 ? 0.15f : -0.15f;

  zu4D::D3DMATRIX translation = zu4D::Identity();
  translation.m[3][0] = camera.position[0];
  translation.m[3][1] = camera.position[1];
  translation.m[3][2] = camera.position[2];
  zu4D::MatrixMultiply(camera.transform, camera.transform, translation);
  scene::SceneDevice& device = scene::sceneDevice();
  device.setTransform(platform::gpu::TRANSFORMSTATE_VIEW, camera.transform);
  zu4D::Cache().savedView = device.getTransform(platform::gpu::TRANSFORMSTATE_VIEW);
  // Setting and reading back the world transform fills camera.world, from which lookAtOrigin takes
  // the eye.
  device.setTransform(platform::gpu::TRANSFORMSTATE_WORLD, camera.transform);
  camera.world = device.getTransform(platform::gpu::TRANSFORMSTATE_WORLD);
  // Back to identity, or the next eye's translation would be added to this one.
  camera.transform = zu4D::Identity();

  const float target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  lookAtOrigin(target, up);

  int viewport[4];
  scene::eyeViewport(eye, width, height, viewport);
  zu4D::SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  zu4D::SetProjection(1.0f, 30.0f, scene::eyeAspect(width, height), 0.15972222f * 3.14159265f);
}

void applySceneStates() {
  using namespace scene;
  SceneDevice& device = sceneDevice();
  if (settings.SAKURA == 1) {
    device.setStageState(gpu::TSS_COLOROP, gpu::TOP_MODULATE);
    device.setStageState(gpu::TSS_COLORARG1, gpu::TA_TEXTURE);
    device.setStageState(gpu::TSS_COLORARG2, gpu::TA_DIFFUSE);
    device.setRenderState(gpu::RENDERSTATE_COLORVERTEX, 1);
    device.setRenderState(gpu::RENDERSTATE_DIFFUSEMATERIALSOURCE, gpu::MCS_COLOR1);
    device.setRenderState(gpu::RENDERSTATE_EMISSIVEMATERIALSOURCE, gpu::MCS_COLOR1);
    if (settings.SAKURAEDGE == 1) {
      device.setRenderState(gpu::RENDERSTATE_ALPHABLENDENABLE, 1);
      // Gives src x src + dst x (1 - src): 0.5 over 0.2 yields 0.25 + 0.1 = 0.35.
      device.setRenderState(gpu::RENDERSTATE_SRCBLEND, gpu::BLEND_SRCCOLOR);
      device.setRenderState(gpu::RENDERSTATE_DESTBLEND, gpu::BLEND_INVSRCCOLOR);
    }
    device.setRenderState(gpu::RENDERSTATE_COLORKEYENABLE, 1);
  } else {
    device.setRenderState(gpu::RENDERSTATE_ALPHABLENDENABLE, 1);
    device.setRenderState(gpu::RENDERSTATE_SRCBLEND, gpu::BLEND_SRCALPHA);
    // Weighting the background by one minus the source colour lets black texels leave it
    // unchanged, so this branch works with the colour key off.
    device.setRenderState(gpu::RENDERSTATE_DESTBLEND, gpu::BLEND_INVSRCCOLOR);
    if (settings.HANDPAINTED == 1 || settings.LOGOMODE == 1) zu4D::SetBlendMode(1);
    device.setRenderState(gpu::RENDERSTATE_COLORKEYENABLE, 0);
  }
  // Comes last so that it follows the blend choices of both branches.
  if (settings.ADDBLEND == 1) zu4D::SetBlendMode(3);
}
