// The scene in every frame: the hundred flake objects back to front, each as up to 2 x 2
// tiles of its pre-built frame, then the frame decoration.
#include <cmath>

#include "config/settings.h"
#include "gfx/d3d/zu_4d.h"
#include "scene/scene.h"
#include "scene/scene_device.h"

namespace {

// Identity but for its translation row; set to the identity on the first run.
zu4D::D3DMATRIX objectWorld = zu4D::Identity();
// False until the first renderScene, and again after resetRenderScene; the matrix is then reset
// once, and later draws change just its translation row.
bool worldReady = false;

// Steps are in half extents, so the two tiles of a row or column lie one full view apart: with
// halfH 5 and a fall offset of -1 the rows sit at -1 and 9.
constexpr float kTileSteps[2] = {0, 2};

// One render step's inputs, its figures and its draws since the last short wait.
struct Pass {
  const scene::FrameInputs& in;
  scene::DrawFigures figures;
  int32_t drawsSinceYield = 0;
};

void blendOff() { scene::sceneDevice().setRenderState(platform::gpu::RENDERSTATE_ALPHABLENDENABLE, 0); }

// Sets a texture through the cache's current texture.
void useTexture(int32_t texture) {
  // Calls that bind straight through the device leave currentTexture as it was, so code that does
  // so must invalidate it before relying on this shortcut.
  zu4D::RenderStateCache& cache = zu4D::Cache();
  if (texture == cache.currentTexture) return;
  cache.currentTexture = texture;
  scene::sceneDevice().setTexture(texture);
}

void drawDecoration(Pass& pass) {
  using namespace scene;
  SceneDevice& device = sceneDevice();
  device.setRenderState(gpu::RENDERSTATE_ALPHABLENDENABLE, 1);
  device.setRenderState(gpu::RENDERSTATE_SRCBLEND, gpu::BLEND_SRCALPHA);
  // The picture's colour dims what lies behind it before being added: source 0.25 at full alpha
  // over 0.8 gives 0.25 + 0.8 x 0.75 = 0.85, so the sum cannot pass 1.
  device.setRenderState(gpu::RENDERSTATE_DESTBLEND, gpu::BLEND_INVSRCCOLOR);
  device.setRenderState(gpu::RENDERSTATE_COLORKEYENABLE, 1);
  // Stretched over the whole view, the pictures end at the view's edges: wrapping, the
  // linear filter would blend each edge with the opposite one.
  device.setStageState(gpu::TSS_ADDRESS, gpu::TADDRESS_CLAMP);
  const int first = frameOverlay[0], second = frameOverlay[1];
  if (first && settings.STEREOEYE_CROSS == 1) {
    zu4D::Mesh(first).scale[0] = 0.5f;
    zu4D::Object::Scale(first);
  }
  const float fade = pass.in.fadeIn;
  for (int i = 0; i < 2; ++i) {
    const int index = i == 0 ? first : second;
    if (!index) continue;
    zu4D::MeshObject& o = zu4D::Mesh(index);
    zu4D::Object::SetEmissive(index, fade, fade, fade);
    if (i == 0) {
      device.setTransform(gpu::TRANSFORMSTATE_WORLD, o.transform);
      o.world = device.getTransform(gpu::TRANSFORMSTATE_WORLD);
      // The device already holds the matrix and o.world keeps a copy, so the transform can go back
      // to the identity rather than carry this draw's scale onward.
      o.transform = zu4D::Identity();
    } else {
      blendOff();
    }
    // A picture that did not load would paint the whole view: leave it out.
    if (o.texture < 4) continue;
    useTexture(o.texture);
    device.setMaterial(o.material);
    device.drawIndexedPrimitiveVB(o.vertexBuffer, 0, o.vertexCount, o.indices, o.indexCount);
    pass.figures.drawnIndices += o.indexCount;  // the overlay's polygon line counts indexed draws
    zu4D::Cache().vertexCounter += o.vertexCount;
  }
  // In stereo the second eye's flakes follow this in the same scene, so the addressing and the
  // blend states changed above must be put back first.
  device.setStageState(gpu::TSS_ADDRESS, gpu::TADDRESS_WRAP);
  applySceneStates();
}

// Frame records outlive the draw, so a trimmed range left in place would also cut the next row,
// eye or loop of the animation. Index 0 means a set that was not built.
void restoreRange(int index) {
  if (!index) return;
  DrawRecord& r = drawRecords[index];
  r.drawStart = 0;
  r.drawCount = r.vertexCount;
}

void trimLower(int index) {
  if (!index) return;
  DrawRecord& r = drawRecords[index];
  r.drawCount = r.halfCount;
}

// Expects drawCount to be the full count still: 600 vertices with a halfCount of 300 become start
// 300, count 300. Trimming twice without restoreRange would subtract the half again.
void trimUpper(int index) {
  if (!index) return;
  DrawRecord& r = drawRecords[index];
  r.drawStart = r.halfCount;
  r.drawCount = uint16_t(r.drawCount - r.halfCount);
}

// Draws one slot's object: picks its frame, sets the brightness, then places up to four tiles and
// leaves the draw itself to drawObjectTile. Trimming edits the shared records, so each trimmed row
// is restored before the next.
void drawSlot(Pass& pass, int k) {
  using namespace scene;
  SceneDevice& device = sceneDevice();
  const bool petals = settings.SAKURA == 1;
  const scene::FrameInputs& in = pass.in;
  const int level = in.objectFade[k];
  if (level == 0) return;
  // The fade level follows a quarter cosine, slow at first: level 1 gives about 0.012, level 5
  // about 0.29, level 10 exactly 1.
  const float l =
      petals || level == 10 ? 1.0f : 1.0f - std::cos(float(level) * 0.1f * 90.0f * 0.017453277777777776f);

  const int o = objectFrameOffset[k];
  // Objects run through the same loop at different offsets: object 95 at frame index 10 shows
  // entry 5. For petals in slow motion, sub-frame 2 turns that into 205.
  int e = (o + in.frameIndex) % 100;
  if (petals && settings.SLOWMOTION != 0) e = e + 100 * in.subFrame;
  const int a = petals ? petalFrames[e] : flakeFrames[e];
  const int b = petals ? 0 : crystalFrames[e];
  // Without a flake frame the slot is skipped even if a crystal frame exists, because the bounds
  // in ra decide which tiles are drawn for both.
  if (!a) return;
  const DrawRecord& ra = drawRecords[a];

  if (!petals) {
    const float v = objectShade[o] * in.fadeIn;
    zu4D::D3DMATERIAL7& m0 = sceneMaterials[0];
    m0.ambient.r = m0.ambient.g = m0.ambient.b = v * l;
    // Plain flakes glow at half their ambient value: shade 0.8 at level 5 with the fade-in
    // complete gives ambient 0.23 and emissive 0.12. Crystals below ignore the shade and use the
    // full value for both.
    m0.emissive.r = m0.emissive.g = m0.emissive.b = 0.5f * v * l;
    zu4D::D3DMATERIAL7& m1 = sceneMaterials[1];
    m1.ambient.r = m1.ambient.g = m1.ambient.b = in.fadeIn * l;
    m1.emissive.r = m1.emissive.g = m1.emissive.b = in.fadeIn * l;
  }
  objectWorld.m[3][2] = objectDepth[o];
  // Petals share the texture and material that renderScene bound for the eye; other objects bind
  // theirs with their first drawn tile.
  int setTexture = petals ? 0 : 1;

  if (settings.WIREFRAME == 1) {
    zu4D::SetShadeMode(3);
    int n = 0;
    if (!petals) {
      if (settings.HANDPAINTED == 1 || settings.LOGOMODE == 1) {
        device.setTexture(-1);
        setTexture = 0;
      } else if (o < 10) {
        n = 1;
        // Slots for other objects unbind the texture behind the cache's back, so the cached value
        // is dropped to make useTexture bind the crystal's texture again.
        zu4D::Cache().currentTexture = -1;
      } else {
        device.setTexture(-1);
        setTexture = 0;
      }
    }
    device.setMaterial(sceneMaterials[n]);
  }

  const float halfH = objectHalfHeight[o], halfW = objectHalfWidth[o];
  const float h0 = objectHalfHeight[0];
  for (int r = 0; r < 2; ++r) {
    const float ty = halfH * kTileSteps[r] + objectFallOffset[o];
    // Skips a row whose lowest point is above the view's top: with halfH 5, a row at 9 is drawn
    // only if minY is -4 or less. The column test below does the same at the left edge with maxX.
    if (ty + ra.minY > halfH) continue;
    bool trimmed = false;
    if (settings.SNOWNUM > 1) {
      // With h0 2 and halfH 5, a row below -3 keeps the first half of the vertices and one above 7
      // the second.
      if (ty < h0 - halfH) {
        trimLower(a);
        if (!petals) trimLower(b);
        trimmed = true;
      } else if (ty > h0 + halfH) {
        trimUpper(a);
        if (!petals) trimUpper(b);
        trimmed = true;
      }
    }
    objectWorld.m[3][1] = ty;
    for (int c = 0; c < 2; ++c) {
      const float tx = -halfW * kTileSteps[c] + objectSwayOffset[o];
      if (tx + ra.maxX < -halfW) continue;
      objectWorld.m[3][0] = tx;
      device.setTransform(gpu::TRANSFORMSTATE_WORLD, objectWorld);
      drawObjectTile(o, e, setTexture);
      setTexture = 0;
      // The test is "more than", so an interval of 10 waits after the 11th tile; the count
      // restarts even when no wait function is given.
      if (++pass.drawsSinceYield > in.yieldInterval) {
        if (in.yield) {
          in.yield();
          ++pass.figures.yields;
        }
        pass.drawsSinceYield = 0;
      }
    }
    if (trimmed) {
      restoreRange(a);
      if (!petals) restoreRange(b);
    }
  }
}

}  // namespace

void resetRenderScene() {
  objectWorld = zu4D::Identity();
  worldReady = false;
}

// Objects 0 to 9 become crystals unless petals, hand-painted flakes or logo mode are on. The draw
// range is read from the record, which is how drawSlot's trimming takes effect.
void drawObjectTile(int object, int entry, int setTexture) {
  int index = flakeFrames[entry % 100];
  int material = 0;
  if (settings.SAKURA == 1) {
    index = petalFrames[entry];
  } else if (settings.HANDPAINTED == 0 && settings.LOGOMODE == 0 && object <= 9) {
    index = crystalFrames[entry];
    material = 1;
  }
  if (!index) return;
  const DrawRecord& r = drawRecords[index];
  scene::SceneDevice& device = scene::sceneDevice();
  if (setTexture == 1) {
    useTexture(r.texture);
    device.setMaterial(sceneMaterials[material]);
  }
  device.drawPrimitiveVB(r.vertexBuffer, r.drawStart, r.drawCount);
  zu4D::Cache().vertexCounter += r.drawCount;
}

scene::DrawFigures renderScene(const scene::FrameInputs& inputs) {
  scene::SceneDevice& device = scene::sceneDevice();
  Pass pass{inputs, {}, 0};
  // Matches no scene texture, so the first useTexture of the frame binds whatever the device held
  // before.
  zu4D::Cache().currentTexture = 0xFFFF;
  if (!device.beginScene()) return pass.figures;
  for (int eye = 0; eye <= (settings.STEREOEYE_CROSS == 1 ? 1 : 0); ++eye) {
    if (settings.STEREOEYE_CROSS == 1) setEyeCamera(eye);
    if (settings.SAKURA == 1) {
      // Repeated for each eye, since the decoration ending the first eye leaves its own texture
      // and material bound. Frame 0's texture serves all petal frames.
      device.setTexture(petalFrames[0] ? drawRecords[petalFrames[0]].texture : -1);
      device.setMaterial(sceneMaterials[0]);
    }
    if (!worldReady) {
      objectWorld = zu4D::Identity();
      worldReady = true;
    }
    pass.drawsSinceYield = 0;
    for (int k = 0; k < 100; ++k) drawSlot(pass, k);
    if (settings.FRAME == 1) drawDecoration(pass);
  }
  device.endScene();
  return pass.figures;
}
