// The 3D device: choosing and creating it on the back buffer, its texture formats, the
// viewport, projection, view and world transforms, the default states, the render-state
// setters and the release.
#include <cmath>
#include <numbers>

#include "gfx/d3d/d3d_state.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "gfx/system/zu_system.h"
#include "platform/surface/pixel_format.h"

namespace zu4D {

namespace gpu = platform::gpu;

namespace {

// The single record of what was learned from the device and what was last set on it. Other code
// reaches it through Cache(). A null device makes the viewport and transform setters return
// without touching it.
RenderStateCache cache;

constexpr const char* kInitName = "zu4D::Init";

// The device passes: hardware raster with hardware transform and lighting, hardware
// raster only, then a software rasterizer.
enum class Pass { HardwareTnL, Hardware, Software };

// A device with hardware raster but no hardware transform and lighting fails the first pass and is
// taken by the second. The software pass takes only devices without hardware raster, so no device
// qualifies for both it and a hardware pass.
bool accepts(Pass pass, uint32_t devCaps) {
  const bool hwRaster = devCaps & gpu::DEVCAPS_HWRASTERIZATION;
  if (pass == Pass::Software) return !hwRaster;
  if (!hwRaster) return false;
  return pass != Pass::HardwareTnL || (devCaps & gpu::DEVCAPS_HWTRANSFORMANDLIGHT);
}

// The PBLENDCAPS_* bit of a blend factor.
uint32_t blendCap(gpu::BlendFactor factor) { return 1u << (factor - 1); }

// Takes what the library keeps of an accepted device.
void take(const detail::DeviceDesc& d, int* id) {
  // Condenses the device flags into bits of the library's own: 1 for a device taken, 2 for
  // hardware raster, 4 for hardware transform and lighting. A device with both features gives 7.
  cache.deviceCaps = 1;
  if (d.devCaps & gpu::DEVCAPS_HWRASTERIZATION) cache.deviceCaps |= 2;
  if (d.devCaps & gpu::DEVCAPS_HWTRANSFORMANDLIGHT) cache.deviceCaps |= 4;
  cache.textureCaps = 0;
  // Bit 1 means power-of-two sizes, bit 2 square textures only; publishTextureCaps unpacks them.
  if (d.textureCaps & gpu::PTEXTURECAPS_POW2) cache.textureCaps |= 1;
  if (d.textureCaps & gpu::PTEXTURECAPS_SQUAREONLY) cache.textureCaps |= 2;
  // Sort-independent antialiasing is preferred when both kinds are offered. SetAntialias later
  // applies the mode kept here.
  if (d.rasterCaps & gpu::PRASTERCAPS_ANTIALIASSORTINDEPENDENT)
    cache.antialiasMode = gpu::ANTIALIAS_SORTINDEPENDENT;
  else if (d.rasterCaps & gpu::PRASTERCAPS_ANTIALIASSORTDEPENDENT)
    cache.antialiasMode = gpu::ANTIALIAS_SORTDEPENDENT;
  else
    cache.antialiasMode = gpu::ANTIALIAS_NONE;
  // Slot mode - 2 tells whether a blend mode works, so additive mode 3 is in slot 1. Both its
  // source and its destination factor must be supported.
  for (int mode = 2; mode <= 6; ++mode) {
    gpu::BlendFactor s{}, t{};
    BlendFactors(mode, &s, &t);
    cache.blendAvailable[mode - 2] =
        (d.srcBlendCaps & blendCap(s)) && (d.destBlendCaps & blendCap(t)) ? 1 : 0;
  }
  cache.minTextureWidth = d.minTextureWidth;
  cache.minTextureHeight = d.minTextureHeight;
  cache.maxTextureWidth = d.maxTextureWidth;
  cache.maxTextureHeight = d.maxTextureHeight;
  *id = d.id;
}

// Takes the first device in enumeration order that the pass accepts. On failure the two caps
// fields are 0 and *id is untouched.
bool choose(Pass pass, const std::vector<detail::DeviceDesc>& devices, int* id) {
  for (const detail::DeviceDesc& d : devices) {
    cache.deviceCaps = 0;
    cache.textureCaps = 0;
    if (!accepts(pass, d.devCaps)) continue;
    take(d, id);
    return true;
  }
  return false;
}

platform::PixelFormat pixelFormatOf(const TextureFormat& f) {
  using platform::PixelFormat;
  for (PixelFormat p : {PixelFormat::R5G6B5, PixelFormat::X1R5G5B5, PixelFormat::A1R5G5B5,
                        PixelFormat::A4R4G4B4, PixelFormat::X8R8G8B8, PixelFormat::A8R8G8B8}) {
    const platform::PixelFormatInfo i = platform::pixelFormatInfo(p);
    // The alpha mask counts only when the format is flagged as having alpha; otherwise it is
    // compared as 0, which separates X1R5G5B5 from A1R5G5B5.
    const uint32_t alpha = f.flags & gpu::PF_ALPHAPIXELS ? f.alphaMask : 0;
    if (uint32_t(i.bitsPerPixel) == f.bitCount && i.redMask == f.redMask && i.greenMask == f.greenMask &&
        i.blueMask == f.blueMask && i.alphaMask == alpha)
      return p;
  }
  return PixelFormat::Unknown;
}

// The loaders of the surface table create textures by the device's rules.
void publishTextureCaps() {
  // A reference to zuDraw's own record, so these assignments take effect there at once. Init calls
  // this last, when the cached values are final.
  zuDraw::TextureCaps& t = zuDraw::TextureCapabilities();
  t.hardwareRasterization = cache.deviceCaps & 2 ? 1 : 0;
  t.managedTextures = cache.managedTextures;
  t.powerOfTwo = cache.textureCaps & 1 ? 1 : 0;
  t.squareOnly = cache.textureCaps & 2 ? 1 : 0;
  t.minWidth = cache.minTextureWidth;
  t.minHeight = cache.minTextureHeight;
  t.maxWidth = cache.maxTextureWidth;
  t.maxHeight = cache.maxTextureHeight;
  t.useChosenFormat = cache.useChosenFormat;
  // A negative index means that no alpha format was chosen.
  t.chosenFormat = cache.chosenFormat >= 0 ? pixelFormatOf(cache.textureFormats[cache.chosenFormat])
                                           : platform::PixelFormat::Unknown;
}

}  // namespace

RenderStateCache& Cache() { return cache; }

namespace detail {

bool chooseDevice(const std::vector<DeviceDesc>& devices, int* id) {
  // Mode 1 stays in force for devices found by the second or third pass.
  cache.vertexMode = 1;
  cache.deviceCaps = 0;
  cache.textureCaps = 0;
  if (choose(Pass::HardwareTnL, devices, id)) {
    // Such a device can keep write-only buffers in its own memory.
    cache.vertexMode = 4;
    return true;
  }
  // The software pass runs only if no device has hardware raster.
  return choose(Pass::Hardware, devices, id) || choose(Pass::Software, devices, id);
}

void listTextureFormats(const std::vector<TextureFormat>& formats) {
  // Starting from 0 discards the formats of an earlier device. The check for a full table comes
  // before each store and keeps the index in bounds.
  cache.textureFormatCount = 0;
  for (const TextureFormat& f : formats) {
    if (cache.textureFormatCount == kMaxTextureFormats) break;
    if (TextureFormatQualifies(f)) cache.textureFormats[cache.textureFormatCount++] = f;
  }
}

bool hasDevice() { return cache.device != nullptr; }
platform::PixelFormat chosenPixelFormat() {
  return cache.chosenFormat >= 0 ? pixelFormatOf(cache.textureFormats[cache.chosenFormat])
                                 : platform::PixelFormat::Unknown;
}
// Updates this one flag alone; publishTextureCaps copies the whole set.
void publishUseChosenFormat() { zuDraw::TextureCapabilities().useChosenFormat = cache.useChosenFormat; }
}  // namespace detail

// ---- Pure parts ---------------------------------------------------------------------------

uint32_t AmbientValue(float red, float green, float blue) {
  // Packs opaque alpha, red, green and blue into one value, truncating fractions: 0.5 becomes 127,
  // so three halves give 0xFF7F7F7F. Components must lie between 0 and 1, because the channels are
  // added without masking and a larger value would carry into the next one.
  return 0xFF000000u + uint32_t(int32_t(red * 255)) * 65536u + uint32_t(int32_t(green * 255)) * 256u +
         uint32_t(int32_t(blue * 255));
}

bool TextureFormatQualifies(const TextureFormat& f) {
  // Accepts uncompressed formats of 16 bits or more that have none of the rejected flags.
  return f.bitCount >= 16 && f.fourCC == 0 && (f.flags & kTextureFormatRejectMask) == 0;
}

// Searches in three passes, each less strict: display depth without a 0xF000 alpha mask, display
// depth with any alpha, then any depth. On a 16-bit display with masks 0xF000 and 0x8000 listed in
// that order, the first pass returns index 1. Returns -1 if no format has alpha.
int ChooseAlphaFormat(const TextureFormat* formats, int count, uint32_t displayBits) {
  for (int pass = 0; pass < 3; ++pass)
    for (int i = 0; i < count; ++i) {
      const TextureFormat& f = formats[i];
      if (!(f.flags & gpu::PF_ALPHAPIXELS)) continue;
      // 4-bit alpha is passed over first: one bit of alpha with more colour looks better
      // for keyed textures.
      if (pass == 0 && f.alphaMask != 0xF000 && f.bitCount == displayBits) return i;
      if (pass == 1 && f.bitCount == displayBits) return i;
      if (pass == 2) return i;
    }
  return -1;
}

bool BlendFactors(int mode, gpu::BlendFactor* source, gpu::BlendFactor* destination) {
  static constexpr gpu::BlendFactor kFactors[5][2] = {
      {gpu::BLEND_SRCALPHA, gpu::BLEND_INVSRCALPHA},  // translucent
      {gpu::BLEND_SRCALPHA, gpu::BLEND_ONE},          // additive
      {gpu::BLEND_ZERO, gpu::BLEND_INVSRCALPHA},      // darkening by the source's alpha
      {gpu::BLEND_INVDESTCOLOR, gpu::BLEND_ZERO},     // inverting the destination
      {gpu::BLEND_DESTCOLOR, gpu::BLEND_SRCALPHA},    // multiplying
  };
  // For a mode outside 2 to 6 the outputs are left unwritten, so callers must check the result or
  // know the mode is valid.
  if (mode < 2 || mode > 6) return false;
  *source = kFactors[mode - 2][0];
  *destination = kFactors[mode - 2][1];
  return true;
}

// ---- Creating and releasing ---------------------------------------------------------------

int Init() {
  // A device from an earlier display goes first, with the buffers made on it.
  for (int i = 0; i < kObjectCount; ++i) Object::Reset(i);
  detail::releaseDevice();
  if (!detail::direct3DAvailable()) return zuSystem::Error(kInitName, "Direct3D IMが取得できません");

  int id = 0;
  if (!detail::chooseDevice(detail::enumerateDevices(), &id))
    return zuSystem::Error(kInitName, "Direct3D IMが見つかりません");

  bool zBuffer = false;
  // Takes the first format whose flags are exactly PF_ZBUFFER; one with a further flag set is
  // passed over.
  for (const TextureFormat& f : detail::enumerateZBufferFormats(id))
    if (f.flags == gpu::PF_ZBUFFER) {
      cache.zBufferFormat = f;
      zBuffer = true;
      break;
    }
  if (!zBuffer) return zuSystem::Error(kInitName, "Z Bufferが無効です");

  if (!detail::createDevice(id)) return zuSystem::Error(kInitName, "Direct3D IMが使用できません");

  std::vector<TextureFormat> formats;
  // The result is not needed: if the list stays empty, ChooseAlphaFormat returns -1 and no alpha
  // format is used.
  detail::enumerateTextureFormats(&formats);
  detail::listTextureFormats(formats);
  const uint32_t displayBits = uint32_t(platform::pixelFormatInfo(zuDraw::DisplayFormat()).bitsPerPixel);
  cache.chosenFormat = ChooseAlphaFormat(cache.textureFormats, cache.textureFormatCount, displayBits);

  // The camera is marked after this loop, because the loop resets object 0 as well.
  for (int i = 0; i < kObjectCount; ++i) Object::Reset(i);
  Mesh(0).code = kFormatCamera;

  const int width = zuDraw::Width(), height = zuDraw::Height();
  // The viewport must come first, since the aspect below is computed from the cached edges:
  // 640x480 gives 480 / 640 = 0.75, height over width. The field of view is 60 degrees.
  SetViewport(0, 0, width, height);
  SetProjection(1.0f, 1000.0f,
                float(cache.viewport[3] - cache.viewport[1]) / float(cache.viewport[2] - cache.viewport[0]),
                float(std::numbers::pi / 3));
  Object::Scale(0);
  InitTransforms();

  detail::setRenderState(gpu::RENDERSTATE_FOGENABLE, 0);
  detail::setRenderState(gpu::RENDERSTATE_FOGVERTEXMODE, gpu::FOG_LINEAR);
  // Texture colour is multiplied by the vertex's diffuse colour.
  detail::setStageState(gpu::TSS_COLOROP, gpu::TOP_MODULATE);
  detail::setStageState(gpu::TSS_COLORARG1, gpu::TA_TEXTURE);
  detail::setStageState(gpu::TSS_COLORARG2, gpu::TA_DIFFUSE);
  cache.vertexCounter = 0;
  // These defaults go through the public setters: Gouraud-shaded solid faces, texture alpha times
  // diffuse alpha, and linear filtering.
  SetZEnable(1);
  SetDither(1);
  SetSpecular(1);
  SetShadeMode(1);
  SetAntialias(0);
  SetAlphaMode(2);
  SetPerspective(1);
  SetTextureFilter(2, 2);
  SetColorKeyEnable(0);
  // Must be set before publishTextureCaps below, which copies it for the texture loaders.
  cache.managedTextures = 1;
  SetAmbient(0.5f, 0.5f, 0.5f);
  // No texture is current on a new device.
  cache.currentTexture = -1;
  publishTextureCaps();
  return 1;
}

void Release() {
  // Objects are reset while the device still exists. Free entries, with code 0, and codes from
  // 0xFFFF up are skipped.
  for (int i = 0; i < kObjectCount; ++i)
    if (Mesh(i).code != 0 && Mesh(i).code < 0xFFFF) Object::Reset(i);
  if (cache.device) detail::evictManagedTextures();
  detail::releaseDevice();
  // From here on, the setters that test for a device do nothing until one exists again.
  cache.device = nullptr;
  cache.currentTexture = -1;
  // Returns the published limits to their defaults, so the loaders no longer follow the released
  // device.
  zuDraw::TextureCapabilities() = {};
}

// Hands the drawing layer the functions it calls back for 3D setup, restoring vertex buffers and
// reloaded textures.
void FillHooks(zuDraw::Hooks& hooks) {
  hooks.init3D = &Init;
  hooks.restoreVertexBuffers = &RestoreVertexBuffers;
  hooks.textureReloaded = &Texture::Reloaded;
}

// ---- Transforms ---------------------------------------------------------------------------

void SetViewport(int left, int top, int right, int bottom) {
  // Without a device the cache is left alone too, so it keeps the last viewport that was applied.
  if (!cache.device) return;
  // The device layer takes a size, while the cache keeps edges: 10, 20, 650, 500 is passed on as
  // 640 by 480 at 10, 20.
  detail::setViewport(left, top, right - left, bottom - top);
  cache.viewport[0] = left;
  cache.viewport[1] = top;
  cache.viewport[2] = right;
  cache.viewport[3] = bottom;
}

void SetProjection(float nearPlane, float farPlane, float aspect, float fieldOfView) {
  if (!cache.device) return;
  // The matrix is cached along with the four parameters it was built from.
  cache.projection = ProjectionMatrix(nearPlane, farPlane, aspect, fieldOfView);
  detail::setTransform(gpu::TRANSFORMSTATE_PROJECTION, cache.projection);
  cache.nearPlane = nearPlane;
  cache.farPlane = farPlane;
  cache.aspect = aspect;
  cache.fieldOfView = fieldOfView;
}

// Applies the camera's transform as both view and world, and keeps the matrices read back from the
// device. The camera's own transform is reset to identity last, because both calls still need it.
void InitTransforms() {
  if (!cache.device) return;
  MeshObject& camera = Mesh(0);
  detail::setTransform(gpu::TRANSFORMSTATE_VIEW, camera.transform);
  cache.savedView = detail::getTransform(gpu::TRANSFORMSTATE_VIEW);
  detail::setTransform(gpu::TRANSFORMSTATE_WORLD, camera.transform);
  camera.world = detail::getTransform(gpu::TRANSFORMSTATE_WORLD);
  camera.transform = Identity();
}

// Just stores the mode; the next Init overwrites it with 1 or 4 in chooseDevice.
void SetVertexMode(uint16_t mode) { cache.vertexMode = mode; }

// ---- Render-state setters -----------------------------------------------------------------

void SetZEnable(int on) { detail::setRenderState(gpu::RENDERSTATE_ZENABLE, on ? 1 : 0); }
// The value goes through unchanged, whereas SetZEnable reduces its argument to 0 or 1.
void SetZWrite(int v) { detail::setRenderState(gpu::RENDERSTATE_ZWRITEENABLE, uint32_t(v)); }
void SetDither(int v) { detail::setRenderState(gpu::RENDERSTATE_DITHERENABLE, uint32_t(v)); }
void SetSpecular(int v) { detail::setRenderState(gpu::RENDERSTATE_SPECULARENABLE, uint32_t(v)); }
void SetPerspective(int v) { detail::setRenderState(gpu::RENDERSTATE_TEXTUREPERSPECTIVE, uint32_t(v)); }
void SetColorKeyEnable(int v) { detail::setRenderState(gpu::RENDERSTATE_COLORKEYENABLE, uint32_t(v)); }
void SetAntialias(int on) {
  // Switching on uses the mode found by take, which is itself ANTIALIAS_NONE on a device without
  // support.
  detail::setRenderState(gpu::RENDERSTATE_ANTIALIAS,
                         on ? cache.antialiasMode : uint32_t(gpu::ANTIALIAS_NONE));
}
void SetAmbient(float red, float green, float blue) {
  detail::setRenderState(gpu::RENDERSTATE_AMBIENT, AmbientValue(red, green, blue));
}

void SetShadeMode(int mode) {
  // Rows for modes 1 to 4: smooth solid, flat solid, wireframe and points.
  static constexpr struct {
    gpu::ShadeMode shade;
    gpu::FillMode fill;
  } kModes[4] = {{gpu::SHADE_GOURAUD, gpu::FILL_SOLID},
                 {gpu::SHADE_FLAT, gpu::FILL_SOLID},
                 {gpu::SHADE_FLAT, gpu::FILL_WIREFRAME},
                 {gpu::SHADE_FLAT, gpu::FILL_POINT}};
  // An unknown mode leaves both states as they were and keeps the table index within 0 to 3.
  if (mode < 1 || mode > 4) return;
  detail::setRenderState(gpu::RENDERSTATE_SHADEMODE, kModes[mode - 1].shade);
  detail::setRenderState(gpu::RENDERSTATE_FILLMODE, kModes[mode - 1].fill);
}

void SetTextureFilter(int min, int mag) {
  // -1 means the same filter as for minifying, so (2, -1) makes both linear. The two values are
  // checked separately: (3, 1) changes only the magnifying filter.
  if (mag == -1) mag = min;
  // Only point (1) and linear (2) exist for these.
  if (min == 1 || min == 2) detail::setStageState(gpu::TSS_MINFILTER, uint32_t(min));
  if (mag == 1 || mag == 2) detail::setStageState(gpu::TSS_MAGFILTER, uint32_t(mag));
}

// Mode 1 takes alpha from the texture alone; any other value multiplies it by the diffuse alpha,
// which lets vertex colours fade a surface.
void SetAlphaMode(int mode) {
  if (mode == 1) {
    detail::setStageState(gpu::TSS_ALPHAOP, gpu::TOP_SELECTARG1);
    detail::setStageState(gpu::TSS_ALPHAARG1, gpu::TA_TEXTURE);
  } else {
    detail::setStageState(gpu::TSS_ALPHAOP, gpu::TOP_MODULATE);
    detail::setStageState(gpu::TSS_ALPHAARG1, gpu::TA_TEXTURE);
    detail::setStageState(gpu::TSS_ALPHAARG2, gpu::TA_DIFFUSE);
  }
}

// Also switches the alpha test on. Turning it off again takes a SetRenderState call on
// RENDERSTATE_ALPHATESTENABLE.
void SetAlphaTest(gpu::CompareFunc function, uint32_t reference) {
  detail::setRenderState(gpu::RENDERSTATE_ALPHATESTENABLE, 1);
  // Only the low 8 bits are used, so 0x1FF acts as 0xFF.
  detail::setRenderState(gpu::RENDERSTATE_ALPHAREF, reference & 0xFF);
  detail::setRenderState(gpu::RENDERSTATE_ALPHAFUNC, function);
}

// Passes state and value on without the range checks of the dedicated setters.
void SetRenderState(gpu::RenderStateType state, uint32_t value) { detail::setRenderState(state, value); }
void SetTextureStageState(gpu::TextureStageStateType type, uint32_t value) {
  detail::setStageState(type, value);
}

void SetBlendMode(int mode) {
  // Mode 1 turns blending off and leaves the factors as they are, since they have no effect until
  // blending is on again.
  if (mode == 1) {
    detail::setRenderState(gpu::RENDERSTATE_ALPHABLENDENABLE, 0);
    return;
  }
  gpu::BlendFactor source{}, destination{};
  // An unknown mode changes nothing. Past this test mode is 2 to 6, so the index into
  // blendAvailable is valid.
  if (!BlendFactors(mode, &source, &destination)) return;
  // A mode the device cannot do draws without blending.
  detail::setRenderState(gpu::RENDERSTATE_ALPHABLENDENABLE, uint32_t(cache.blendAvailable[mode - 2]));
  detail::setRenderState(gpu::RENDERSTATE_SRCBLEND, source);
  detail::setRenderState(gpu::RENDERSTATE_DESTBLEND, destination);
}

}  // namespace zu4D
