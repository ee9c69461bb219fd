// The 3D device's CPU side: its defaults (the states a new Direct3D 7 device starts
// with), the description and formats it reports from the GL context, vertex strides and
// the CPU arrays of vertex buffers.
#include <algorithm>
#include <cstring>

#include "platform/gpu/context.h"
#include "platform/gpu/device_state.h"
#include "platform/surface/surface.h"

namespace platform::gpu {
namespace detail {
namespace {

// States share one uint32_t array, so float-valued ones are stored as their bit pattern. Copying
// the bytes keeps the pattern without breaking aliasing rules: 1.0f becomes 0x3F800000, not the
// integer 1.
uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

}  // namespace

// Defaults, as a freshly created device has them.
void setDefaults(StateRecord& s, uint32_t targetWidth, uint32_t targetHeight) {
  // Must come first: a render state not assigned below, such as RENDERSTATE_COLORKEYENABLE, gets
  // its default of 0 from this clear.
  std::memset(s.rs, 0, sizeof s.rs);
  s.rs[RENDERSTATE_ANTIALIAS] = ANTIALIAS_NONE;
  s.rs[RENDERSTATE_TEXTUREPERSPECTIVE] = 1;
  s.rs[RENDERSTATE_ZENABLE] = ZB_FALSE;  // no depth buffer is attached
  s.rs[RENDERSTATE_FILLMODE] = FILL_SOLID;
  s.rs[RENDERSTATE_SHADEMODE] = SHADE_GOURAUD;
  s.rs[RENDERSTATE_ZWRITEENABLE] = 1;
  s.rs[RENDERSTATE_ALPHATESTENABLE] = 0;
  s.rs[RENDERSTATE_LASTPIXEL] = 1;
  s.rs[RENDERSTATE_SRCBLEND] = BLEND_ONE;
  s.rs[RENDERSTATE_DESTBLEND] = BLEND_ZERO;
  s.rs[RENDERSTATE_CULLMODE] = CULL_CCW;
  s.rs[RENDERSTATE_ZFUNC] = CMP_LESSEQUAL;
  s.rs[RENDERSTATE_ALPHAREF] = 0;
  s.rs[RENDERSTATE_ALPHAFUNC] = CMP_ALWAYS;
  s.rs[RENDERSTATE_DITHERENABLE] = 0;
  s.rs[RENDERSTATE_ALPHABLENDENABLE] = 0;
  s.rs[RENDERSTATE_FOGENABLE] = 0;
  s.rs[RENDERSTATE_SPECULARENABLE] = 0;
  s.rs[RENDERSTATE_FOGEND] = floatBits(1.0f);
  s.rs[RENDERSTATE_FOGDENSITY] = floatBits(1.0f);
  s.rs[RENDERSTATE_STENCILFAIL] = 1;  // keep
  s.rs[RENDERSTATE_STENCILZFAIL] = 1;
  s.rs[RENDERSTATE_STENCILPASS] = 1;
  s.rs[RENDERSTATE_STENCILFUNC] = CMP_ALWAYS;
  s.rs[RENDERSTATE_STENCILMASK] = 0xFFFFFFFF;
  s.rs[RENDERSTATE_STENCILWRITEMASK] = 0xFFFFFFFF;
  s.rs[RENDERSTATE_TEXTUREFACTOR] = 0xFFFFFFFF;
  s.rs[RENDERSTATE_CLIPPING] = 1;
  s.rs[RENDERSTATE_LIGHTING] = 1;
  s.rs[RENDERSTATE_AMBIENT] = 0;
  s.rs[RENDERSTATE_FOGVERTEXMODE] = FOG_NONE;
  s.rs[RENDERSTATE_COLORVERTEX] = 1;
  s.rs[RENDERSTATE_LOCALVIEWER] = 1;
  s.rs[RENDERSTATE_NORMALIZENORMALS] = 0;
  // These sources take effect while COLORVERTEX is on: diffuse and specular come from the vertex
  // colours, ambient and emissive from the material.
  s.rs[RENDERSTATE_DIFFUSEMATERIALSOURCE] = MCS_COLOR1;
  s.rs[RENDERSTATE_SPECULARMATERIALSOURCE] = MCS_COLOR2;
  s.rs[RENDERSTATE_AMBIENTMATERIALSOURCE] = MCS_MATERIAL;
  s.rs[RENDERSTATE_EMISSIVEMATERIALSOURCE] = MCS_MATERIAL;

  for (uint32_t i = 0; i < kTextureStageCount; ++i) {
    uint32_t* t = s.tss[i];
    // The size is taken from the array s.tss[i]; sizeof t would be that of a pointer and leave
    // most of the stage uncleared.
    std::memset(t, 0, sizeof s.tss[i]);
    // Stage 0 multiplies the texture by the current colour. The other stages start disabled,
    // although their arguments and samplers get the same defaults.
    t[TSS_COLOROP] = i == 0 ? TOP_MODULATE : TOP_DISABLE;
    t[TSS_COLORARG1] = TA_TEXTURE;
    t[TSS_COLORARG2] = TA_CURRENT;
    // With ALPHAARG1 set to the texture, stage 0 takes its alpha from the texture alone, unlike
    // the modulated colour.
    t[TSS_ALPHAOP] = i == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
    t[TSS_ALPHAARG1] = TA_TEXTURE;
    t[TSS_ALPHAARG2] = TA_CURRENT;
    t[TSS_TEXCOORDINDEX] = i;
    t[TSS_ADDRESS] = TADDRESS_WRAP;
    t[TSS_ADDRESSU] = TADDRESS_WRAP;
    t[TSS_ADDRESSV] = TADDRESS_WRAP;
    t[TSS_MAGFILTER] = TFG_POINT;
    t[TSS_MINFILTER] = TFN_POINT;
    t[TSS_MIPFILTER] = TFP_NONE;
    t[TSS_MAXANISOTROPY] = 1;
  }
  s.world = s.view = s.projection = identityMatrix();
  // The viewport covers the whole target and the full 0..1 depth range, so the caller must pass
  // the target's real size.
  s.viewport = Viewport{0, 0, targetWidth, targetHeight, 0.0f, 1.0f};
  // All colours become zero, the material alpha included.
  s.material = Material{};
  std::fill(std::begin(s.texture), std::end(s.texture), nullptr);
}

// Maps a render state to the dirty bit of the group it belongs to. States that share a bit are
// refreshed together; 0 means that the state has no group here, as for the Z, fog and stencil
// states.
uint32_t dirtyOfRenderState(uint32_t state) {
  switch (state) {
    case RENDERSTATE_FILLMODE:
      return kDirtyFill;
    case RENDERSTATE_SHADEMODE:
    case RENDERSTATE_LIGHTING:
    case RENDERSTATE_SPECULARENABLE:
    case RENDERSTATE_ALPHATESTENABLE:
    case RENDERSTATE_ALPHAREF:
    case RENDERSTATE_ALPHAFUNC:
      return kDirtyRaster;
    case RENDERSTATE_SRCBLEND:
    case RENDERSTATE_DESTBLEND:
    case RENDERSTATE_ALPHABLENDENABLE:
      return kDirtyBlend;
    case RENDERSTATE_CULLMODE:
      return kDirtyCull;
    case RENDERSTATE_DITHERENABLE:
      return kDirtyDither;
    case RENDERSTATE_AMBIENT:
      return kDirtyAmbient;
    case RENDERSTATE_COLORVERTEX:
    case RENDERSTATE_DIFFUSEMATERIALSOURCE:
    case RENDERSTATE_SPECULARMATERIALSOURCE:
    case RENDERSTATE_AMBIENTMATERIALSOURCE:
    case RENDERSTATE_EMISSIVEMATERIALSOURCE:
      return kDirtySources;
    case RENDERSTATE_TEXTUREFACTOR:
      return kDirtyFactor;
    case RENDERSTATE_COLORKEYENABLE:
      // Colour keying depends on the texture's own source key, so it belongs to the texture group
      // rather than to the raster one.
      return kDirtyTexture;
    default:
      return 0;
  }
}

// The stage counterpart of dirtyOfRenderState. It isn't told the stage number, so a change to
// stage 5 yields the same bits as one to stage 0. Types such as TSS_MIPFILTER and
// TSS_TEXCOORDINDEX yield 0.
uint32_t dirtyOfStageState(uint32_t type) {
  switch (type) {
    case TSS_COLOROP:
    case TSS_COLORARG1:
    case TSS_COLORARG2:
    case TSS_ALPHAOP:
    case TSS_ALPHAARG1:
    case TSS_ALPHAARG2:
      return kDirtyStage;
    case TSS_ADDRESS:
    case TSS_ADDRESSU:
    case TSS_ADDRESSV:
    case TSS_BORDERCOLOR:
    case TSS_MAGFILTER:
    case TSS_MINFILTER:
      return kDirtySampler | kDirtyTexture;
    default:
      return 0;
  }
}

}  // namespace detail

// Adds up the fields that the format bits select. FVF_TLVERTEX (0x1C4) gives 16 for the position,
// 4 + 4 for the colours and 8 for one coordinate pair: 32 bytes.
uint32_t vertexStride(uint32_t fvf) {
  uint32_t bytes = 0;
  // The masked value must equal one position kind exactly, so XYZ and XYZRHW together (0x006) also
  // reach the default case.
  switch (fvf & FVF_POSITION_MASK) {
    case FVF_XYZ:
      bytes = 12;
      break;
    case FVF_XYZRHW:
      bytes = 16;
      break;
    default:
      return 0;  // no position, or blend weights
  }
  if (fvf & FVF_NORMAL) bytes += 12;
  if (fvf & FVF_RESERVED1) bytes += 4;
  if (fvf & FVF_DIFFUSE) bytes += 4;
  if (fvf & FVF_SPECULAR) bytes += 4;
  const uint32_t sets = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
  // The count field is four bits wide and can hold up to 15. This limit also keeps the shift below
  // at 30 or less, within the 32-bit word.
  if (sets > 8) return 0;
  for (uint32_t i = 0; i < sets; ++i) {
    static constexpr uint32_t kFloats[4] = {2, 3, 4, 1};  // the coordinate-size codes
    // Each set has a two-bit size code from bit 16 up. Code 0 means two floats, so a format
    // without size bits has plain pairs; code 1 for set 1 (bits 18 and 19) adds 12 bytes.
    bytes += 4 * kFloats[(fvf >> (16 + 2 * i)) & 3];
  }
  if (fvf & 0xF001u) return 0;  // reserved bits
  return bytes;
}

// Without an active context the result keeps its member defaults: no caps, and a maximum texture
// size of 0.
DeviceDesc describeDevice() {
  DeviceDesc d;
  if (!active()) return d;
  const Info& gl = info();
  d.renderer = gl.renderer;
  d.softwareRenderer = gl.renderer.find("llvmpipe") != std::string::npos ||
                       gl.renderer.find("softpipe") != std::string::npos ||
                       gl.renderer.find("swrast") != std::string::npos;
  // The GL driver transforms, lights and rasterises whatever processor it runs on, so
  // the device is a hardware one to the program: buffers and textures live with GL.
  d.devCaps = DEVCAPS_FLOATTLVERTEX | DEVCAPS_EXECUTESYSTEMMEMORY | DEVCAPS_TLVERTEXSYSTEMMEMORY |
              DEVCAPS_TEXTUREVIDEOMEMORY | DEVCAPS_DRAWPRIMTLVERTEX | DEVCAPS_CANRENDERAFTERFLIP |
              DEVCAPS_DRAWPRIMITIVES2 | DEVCAPS_DRAWPRIMITIVES2EX | DEVCAPS_HWTRANSFORMANDLIGHT |
              DEVCAPS_HWRASTERIZATION;
  // One sample is no multisampling, so 1 is reported as 0. The antialiasing cap below relies on
  // that: it is set just when maxSamples is nonzero.
  d.maxSamples = gl.maxSamples >= 2 ? gl.maxSamples : 0;
  PrimitiveCaps c;
  c.rasterCaps = PRASTERCAPS_DITHER | PRASTERCAPS_SUBPIXEL |
                 (d.maxSamples ? uint32_t(PRASTERCAPS_ANTIALIASSORTINDEPENDENT) : 0u);
  // All eight comparison bits, PCMPCAPS_NEVER (0x1) to PCMPCAPS_ALWAYS (0x80).
  c.zCmpCaps = 0xFF;
  c.alphaCmpCaps = 0xFF;
  c.srcBlendCaps = c.destBlendCaps = 0x1FFF;  // every factor
  c.shadeCaps = PSHADECAPS_COLORFLATRGB | PSHADECAPS_COLORGOURAUDRGB | PSHADECAPS_ALPHAFLATBLEND |
                PSHADECAPS_ALPHAGOURAUDBLEND;
  // PTEXTURECAPS_POW2 and PTEXTURECAPS_SQUAREONLY are left out, so no power-of-two or square
  // restriction is reported.
  c.textureCaps = PTEXTURECAPS_PERSPECTIVE | PTEXTURECAPS_ALPHA | PTEXTURECAPS_TRANSPARENCY;
  c.textureFilterCaps = PTFILTERCAPS_NEAREST | PTFILTERCAPS_LINEAR | PTFILTERCAPS_MINFPOINT |
                        PTFILTERCAPS_MINFLINEAR | PTFILTERCAPS_MAGFPOINT | PTFILTERCAPS_MAGFLINEAR;
  c.textureAddressCaps =
      PTADDRESSCAPS_WRAP | PTADDRESSCAPS_MIRROR | PTADDRESSCAPS_CLAMP | PTADDRESSCAPS_INDEPENDENTUV;
  d.lineCaps = d.triCaps = c;
  // Clamped before the conversion, because a negative int would turn into a huge unsigned size.
  d.maxTextureWidth = d.maxTextureHeight = uint32_t(std::max(gl.maxTextureSize, 0));
  return d;
}

// The list is empty without an active context. Its order is fixed: plain formats first, then the
// compressed ones if the driver takes them.
std::vector<FormatDesc> textureFormats() {
  std::vector<FormatDesc> out;
  if (!active()) return out;
  static constexpr PixelFormat kPlain[] = {PixelFormat::A8R8G8B8, PixelFormat::X8R8G8B8,
                                           PixelFormat::A1R5G5B5, PixelFormat::A4R4G4B4,
                                           PixelFormat::R5G6B5,   PixelFormat::X1R5G5B5};
  for (PixelFormat f : kPlain) {
    PixelFormatInfo i = pixelFormatInfo(f);
    // The values follow the member order of FormatDesc, so reordering that struct breaks this
    // line. A nonzero alpha mask adds PF_ALPHAPIXELS, making the flags 0x41 instead of 0x40.
    out.push_back({PF_RGB | (i.alphaMask ? uint32_t(PF_ALPHAPIXELS) : 0u), 0, uint32_t(i.bitsPerPixel),
                   i.redMask, i.greenMask, i.blueMask, i.alphaMask, 0, f});
  }
  if (info().s3tc) {
    static constexpr PixelFormat kDxt[] = {PixelFormat::DXT1, PixelFormat::DXT2, PixelFormat::DXT3,
                                           PixelFormat::DXT4, PixelFormat::DXT5};
    // Compressed formats are identified by their fourCC; bit count and masks stay 0.
    for (PixelFormat f : kDxt) out.push_back({PF_FOURCC, pixelFormatInfo(f).fourCC, 0, 0, 0, 0, 0, 0, f});
  }
  return out;
}

std::vector<FormatDesc> zBufferFormats() {
  std::vector<FormatDesc> out;
  if (!active()) return out;
  out.push_back({PF_ZBUFFER, 0, 16, 0xFFFF, 0, 0, 0, 0, PixelFormat::Unknown});
  // 24 depth bits in the upper part of a 32-bit word. The next entry has the same mask and bit
  // count but declares 8 stencil bits.
  out.push_back({PF_ZBUFFER, 0, 32, 0xFFFFFF00, 0, 0, 0, 0, PixelFormat::Unknown});
  out.push_back({PF_ZBUFFER | PF_STENCILBUFFER, 0, 32, 0xFFFFFF00, 0, 0, 0, 8, PixelFormat::Unknown});
  return out;
}

// Hands out the CPU array itself, with no copy. A second Lock returns SurfaceBusy at once whatever
// the flags, and a failed call leaves the outputs untouched.
Result VertexBuffer::Lock(uint32_t flags, void** data, uint32_t* size) {
  if (!data) return Result::InvalidParams;
  if (locked_) return Result::SurfaceBusy;
  locked_ = true;
  // Remembered here because Unlock takes no flags and must know whether the contents may have
  // changed.
  readOnlyLock_ = (flags & surface::LockReadOnly) != 0;
  *data = data_.get();
  if (size) *size = stride_ * count_;
  return Result::Ok;
}

Result VertexBuffer::Unlock() {
  if (!locked_) return Result::InvalidParams;
  locked_ = false;
  // A read-only lock leaves dirty_ as it was, so an upload still due from an earlier write is not
  // lost.
  if (!readOnlyLock_) dirty_ = true;  // mirrored into GL at its next draw
  return Result::Ok;
}

}  // namespace platform::gpu
