// The scene in every frame: the hundred flake objects back to front, each as up to 2 x 2
// tiles of its pre-built frame, then the frame decoration.
//
// The decoration's pictures are drawn only where they can show (decoration_clip.h), and
// since the second one is opaque and drawn last, nothing before it in the eye is drawn
// where it surely covers the view: the same pixels, for a good part less work.
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "config/settings.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "scene/decoration_clip.h"
#include "scene/flake_build.h"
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

// ---- Where the decoration draws ----------------------------------------------------------

zu4D::D3DMATRIX product(const zu4D::D3DMATRIX& a, const zu4D::D3DMATRIX& b) {
  zu4D::D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] =
          a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

// What one eye's decoration depends on, compared bytewise (laid out without padding).
struct DecorationKey {
  zu4D::D3DMATRIX transform;  // world x view x projection of both pictures' draws
  const void* surfaces[2];
  int32_t viewport[4];
  int32_t textures[2];
  uint32_t generation;
  uint32_t states[9];
  float diffuseAlpha;
  uint32_t spare;
};
static_assert(sizeof(DecorationKey) == 64 + 16 + 16 + 8 + 4 + 36 + 4 + 4, "no padding");

struct EyeDecoration {
  DecorationKey key;
  bool known = false;
  bool clipped[2] = {false, false};  // false: drawn whole
  std::vector<scene::gpu::ClipRect> rects[2];
  // The part of the view the opaque picture may leave: the flakes and the first picture
  // need to be drawn inside it only.
  std::optional<scene::gpu::ClipRect> open;
};
EyeDecoration eyeDecorations[2];

// With the alpha test on, whether a texel of the opaque picture surely passes it: never
// (nullopt), always (false), or when its own alpha is full (true).
std::optional<bool> alphaNeed(scene::SceneDevice& device, float diffuseAlpha) {
  using namespace scene;
  const uint32_t ref = device.renderState(gpu::RENDERSTATE_ALPHAREF) & 255;
  bool passesOpaque = true;  // an alpha of 255 passes the test
  switch (device.renderState(gpu::RENDERSTATE_ALPHAFUNC)) {
    case gpu::CMP_NEVER:
      passesOpaque = false;
      break;
    case gpu::CMP_LESS:
      passesOpaque = 255 < ref;
      break;
    case gpu::CMP_EQUAL:
      passesOpaque = ref == 255;
      break;
    case gpu::CMP_GREATER:
      passesOpaque = ref < 255;
      break;
    case gpu::CMP_NOTEQUAL:
      passesOpaque = ref != 255;
      break;
    default:  // LESSEQUAL, GREATEREQUAL, ALWAYS pass 255 with any reference of eight bits
      break;
  }
  if (!passesOpaque) return std::nullopt;
  const uint32_t op = device.stageState(gpu::TSS_ALPHAOP);
  uint32_t args[2] = {device.stageState(gpu::TSS_ALPHAARG1), device.stageState(gpu::TSS_ALPHAARG2)};
  int used = 2;
  if (op == gpu::TOP_SELECTARG1) {
    used = 1;
  } else if (op == gpu::TOP_SELECTARG2) {
    args[0] = args[1];
    used = 1;
  } else if (op != gpu::TOP_MODULATE) {
    return std::nullopt;
  }
  bool texture = false;
  for (int i = 0; i < used; ++i) {
    const uint32_t a = args[i];
    if (a == gpu::TA_TEXTURE)
      texture = true;
    else if ((a != gpu::TA_DIFFUSE && a != gpu::TA_CURRENT) || diffuseAlpha < 1.0f)
      return std::nullopt;  // complements, the factor, a translucent colour
  }
  return texture;
}

// Works out, for eye `eye`, where the two pictures draw and what they surely cover. The
// stereo pair's half-width scale of the first picture is applied here, before the flakes,
// so that the transform of the pictures' draws is known before they are made.
const EyeDecoration* prepareDecoration(int eye) {
  using namespace scene;
  const int first = frameOverlay[0], second = frameOverlay[1];
  if (first && settings.STEREOEYE_CROSS == 1) {
    zu4D::Mesh(first).scale[0] = 0.5f;
    zu4D::Object::Scale(first);
  }
  // The pictures' draws take the first one's transform; without it nothing is known. Lines
  // (wireframe) and a stage that ignores the texture (no key test) are drawn whole.
  SceneDevice& device = sceneDevice();
  if (!first || settings.WIREFRAME == 1 || device.stageState(gpu::TSS_COLOROP) == gpu::TOP_DISABLE)
    return nullptr;
  DecorationKey key;
  std::memset(&key, 0, sizeof key);
  key.transform = product(product(zu4D::Mesh(first).transform, device.getTransform(gpu::TRANSFORMSTATE_VIEW)),
                          device.getTransform(gpu::TRANSFORMSTATE_PROJECTION));
  std::memcpy(key.viewport, zu4D::Cache().viewport, sizeof key.viewport);
  key.generation = fieldGeneration();
  const int pictures[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    key.textures[i] = pictures[i] ? zu4D::Mesh(pictures[i]).texture : -1;
    key.surfaces[i] =
        key.textures[i] >= zuDraw::kFirstLoadedObject ? zuDraw::ObjectSurface(key.textures[i]) : nullptr;
  }
  const uint32_t renderStates[] = {gpu::RENDERSTATE_ALPHATESTENABLE, gpu::RENDERSTATE_ALPHAFUNC,
                                   gpu::RENDERSTATE_ALPHAREF, gpu::RENDERSTATE_LIGHTING,
                                   gpu::RENDERSTATE_ANTIALIAS};
  for (int i = 0; i < 5; ++i) key.states[i] = device.renderState(renderStates[i]);
  key.states[5] = device.stageState(gpu::TSS_ALPHAOP);
  key.states[6] = device.stageState(gpu::TSS_ALPHAARG1);
  key.states[7] = device.stageState(gpu::TSS_ALPHAARG2);
  key.states[8] = device.renderState(gpu::RENDERSTATE_CULLMODE);
  // Antialiased, the back buffer may be multisampled: its samples lie all over each pixel.
  const Coverage coverage = key.states[4] ? Coverage::WholePixel : Coverage::Centre;
  // Lit, the colour's alpha is the material's diffuse alpha; unlit, these vertices are white.
  key.diffuseAlpha = second && key.states[3] ? zu4D::Mesh(second).material.diffuse.a : 1.0f;

  EyeDecoration& d = eyeDecorations[eye];
  if (d.known && std::memcmp(&d.key, &key, sizeof key) == 0) return &d;
  d = EyeDecoration{};
  d.key = key;
  d.known = true;
  const int32_t* v = key.viewport;
  const gpu::ClipRect view{v[0], v[1], v[2] - v[0], v[3] - v[1]};
  for (int i = 0; i < 2; ++i) {
    if (!key.surfaces[i]) continue;
    const zu4D::MeshObject& o = zu4D::Mesh(pictures[i]);
    if (!o.vertexBuffer || o.vertexCount != 4 || o.code != zu4D::kFormatVertex || !o.indices || !o.indexCount)
      continue;
    zu4D::D3DVERTEX corners[4];
    void* data = nullptr;
    if (o.vertexBuffer->Lock(platform::surface::LockReadOnly, &data) != gpu::Result::Ok) continue;
    std::memcpy(corners, data, sizeof corners);
    o.vertexBuffer->Unlock();
    const std::optional<QuadMapping> quad = mapQuad(corners, key.transform, key.viewport);
    if (!quad) continue;
    const std::optional<TexelMask> mask = texelMask(*zuDraw::ObjectSurface(key.textures[i]));
    if (!mask) continue;
    d.rects[i] = visibleRects(*mask, *quad, view, coverage);
    d.clipped[i] = true;
    // A culled triangle covers nothing.
    if (i == 1 && survivesCulling(corners, o.indices, o.indexCount, key.transform, key.states[8])) {
      const std::optional<bool> opaqueOnly =
          key.states[0] ? alphaNeed(device, key.diffuseAlpha) : std::optional<bool>(false);
      if (opaqueOnly) d.open = uncoveredBounds(*mask, *quad, view, *opaqueOnly, coverage);
    }
  }
  // The first picture is drawn before the opaque one: nothing of it is needed where that covers.
  if (d.open && d.clipped[0]) {
    std::vector<gpu::ClipRect> kept;
    const gpu::ClipRect& o = *d.open;
    for (const gpu::ClipRect& r : d.rects[0]) {
      const int l = std::max(r.x, o.x), t = std::max(r.y, o.y);
      const int rr = std::min(r.x + r.width, o.x + o.width), b = std::min(r.y + r.height, o.y + o.height);
      if (l < rr && t < b) kept.push_back({l, t, rr - l, b - t});
    }
    d.rects[0] = std::move(kept);
  }
  return &d;
}

// Limits the draw of picture `i` to its rectangles, when the draw is the one they were
// worked out for.
void clipPicture(const EyeDecoration* d, int i) {
  using namespace scene;
  if (!d || !d->clipped[i]) return;
  SceneDevice& device = sceneDevice();
  const zu4D::D3DMATRIX transform = product(
      product(device.getTransform(gpu::TRANSFORMSTATE_WORLD), device.getTransform(gpu::TRANSFORMSTATE_VIEW)),
      device.getTransform(gpu::TRANSFORMSTATE_PROJECTION));
  if (std::memcmp(&transform, &d->key.transform, sizeof transform) != 0) return;
  // No rectangle: the picture shows nowhere, and an empty one draws nothing.
  static const gpu::ClipRect nothing{};
  if (d->rects[i].empty())
    device.setClipList(&nothing, 1);
  else
    device.setClipList(d->rects[i].data(), uint32_t(d->rects[i].size()));
}

void drawDecoration(Pass& pass, const EyeDecoration* clip) {
  using namespace scene;
  SceneDevice& device = sceneDevice();
  device.setRenderState(gpu::RENDERSTATE_ALPHABLENDENABLE, 1);
  device.setRenderState(gpu::RENDERSTATE_SRCBLEND, gpu::BLEND_SRCALPHA);
  device.setRenderState(gpu::RENDERSTATE_DESTBLEND, gpu::BLEND_INVSRCCOLOR);
  device.setRenderState(gpu::RENDERSTATE_COLORKEYENABLE, 1);
  // Stretched over the whole view, the pictures end at the view's edges: wrapping, the
  // linear filter would blend each edge with the opposite one.
  device.setStageState(gpu::TSS_ADDRESS, gpu::TADDRESS_CLAMP);
  const int first = frameOverlay[0], second = frameOverlay[1];
  const float fade = pass.in.fadeIn;
  for (int i = 0; i < 2; ++i) {
    const int index = i == 0 ? first : second;
    if (!index) continue;
    zu4D::MeshObject& o = zu4D::Mesh(index);
    zu4D::Object::SetEmissive(index, fade, fade, fade);
    if (i == 0) {
      device.setTransform(gpu::TRANSFORMSTATE_WORLD, o.transform);
      o.world = device.getTransform(gpu::TRANSFORMSTATE_WORLD);
      o.transform = zu4D::Identity();
    } else {
      blendOff();
    }
    // A picture that did not load would paint the whole view: leave it out.
    if (o.texture < 4) continue;
    useTexture(o.texture);
    device.setMaterial(o.material);
    clipPicture(clip, i);
    device.drawIndexedPrimitiveVB(o.vertexBuffer, 0, o.vertexCount, o.indices, o.indexCount);
    device.setClipList(nullptr, 0);
    pass.figures.drawnIndices += o.indexCount;  // the overlay's polygon line counts indexed draws
    zu4D::Cache().vertexCounter += o.vertexCount;
  }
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
  for (EyeDecoration& d : eyeDecorations) d = EyeDecoration{};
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
  zu4D::Cache().currentTexture = 0xFFFF;
  if (!device.beginScene()) return pass.figures;
  for (int eye = 0; eye <= (settings.STEREOEYE_CROSS == 1 ? 1 : 0); ++eye) {
    if (settings.STEREOEYE_CROSS == 1) setEyeCamera(eye);
    if (settings.SAKURA == 1) {
      device.setTexture(petalFrames[0] ? drawRecords[petalFrames[0]].texture : -1);
      device.setMaterial(sceneMaterials[0]);
    }
    if (!worldReady) {
      objectWorld = zu4D::Identity();
      worldReady = true;
    }
    pass.drawsSinceYield = 0;
    const EyeDecoration* decoration = settings.FRAME == 1 ? prepareDecoration(eye) : nullptr;
    const bool covered = decoration && decoration->open;
    if (covered) device.setClipList(&*decoration->open, 1);
    for (int k = 0; k < 100; ++k) drawSlot(pass, k);
    if (covered) device.setClipList(nullptr, 0);
    if (settings.FRAME == 1) drawDecoration(pass, decoration);
  }
  device.endScene();
  return pass.figures;
}
