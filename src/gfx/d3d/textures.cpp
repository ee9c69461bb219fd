// Textures: loading a bitmap as a texture, turning its black pixels transparent through
// the chosen alpha format, and DXT compression through the driver (black texels stay
// transparent in the compressed texture). None of these shows a message: a failure leaves
// the texture as it was.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/d3d/d3d_state.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/draw_state.h"
#include "gfx/draw/zu_draw.h"
#include "platform/surface/pixel_format.h"
#include "platform/surface/surface.h"

namespace zu4D {

using platform::PixelBuffer;
using platform::PixelFormat;
using platform::surface::Memory;
using platform::surface::Result;
using platform::surface::Surface;

namespace {

// The colour bits a pixel must have to become transparent.
constexpr uint32_t kTransparent = 0;

struct CompressionSupport {
  bool determined = false;
  bool dxt[5] = {false, false, false, false, false};
};
CompressionSupport support;

// What was done to a texture entry, so a reload after a loss can do it again.
struct TextureRecord {
  std::string name;
  bool alpha = false;
  int dxt = 0;
};
TextureRecord records[zuDraw::kObjectCount];

TextureRecord* recordOf(int index) {
  if (index < zuDraw::kFirstLoadedObject || index >= zuDraw::kObjectCount) return nullptr;
  return &records[index];
}

bool determineSupport() {
  if (support.determined) return true;
  std::vector<TextureFormat> formats;
  if (!detail::enumerateTextureFormats(&formats)) return false;
  support = {};
  support.determined = true;
  for (const TextureFormat& f : formats)
    if (f.flags & platform::gpu::PF_FOURCC)
      for (int n = 1; n <= 5; ++n)
        if (f.fourCC == platform::makeFourCC('D', 'X', 'T', char('0' + n))) support.dxt[n - 1] = true;
  return true;
}

Result lockWhole(Surface& s, PixelBuffer* out) { return s.lock(nullptr, platform::surface::LockWait, out); }

bool isTextureEntry(int index) {
  const int mode = zuDraw::detail::reloadInfo(index).mode;
  return mode == 3 || mode == 4;
}

PixelFormat dxtFormat(int n) { return PixelFormat(int(PixelFormat::DXT1) + n - 1); }

bool isDxtFormat(PixelFormat f) { return platform::pixelFormatInfo(f).fourCC != 0; }

// A system-memory copy of the entry's surface without alpha (in the list's format with
// the chosen format's colour masks); null when there is none or it cannot be made.
std::unique_ptr<Surface> opaqueCopy(zuDraw::DrawObject& e) {
  const RenderStateCache& c = Cache();
  if (c.chosenFormat < 0) return nullptr;
  const TextureFormat& chosen = c.textureFormats[c.chosenFormat];
  PixelFormat opaque = PixelFormat::Unknown;
  for (int i = 0; i < c.textureFormatCount && opaque == PixelFormat::Unknown; ++i) {
    const TextureFormat& f = c.textureFormats[i];
    if (f.flags & platform::gpu::PF_ALPHAPIXELS) continue;
    if (f.bitCount != chosen.bitCount || f.redMask != chosen.redMask || f.greenMask != chosen.greenMask ||
        f.blueMask != chosen.blueMask)
      continue;
    for (PixelFormat p : {PixelFormat::R5G6B5, PixelFormat::X1R5G5B5, PixelFormat::X8R8G8B8}) {
      const platform::PixelFormatInfo info = platform::pixelFormatInfo(p);
      if (uint32_t(info.bitsPerPixel) == f.bitCount && info.redMask == f.redMask &&
          info.greenMask == f.greenMask && info.blueMask == f.blueMask)
        opaque = p;
    }
  }
  if (opaque == PixelFormat::Unknown) return nullptr;
  std::unique_ptr<Surface> copy = Surface::create(e.width, e.height, opaque, Memory::SystemMemory);
  if (!copy) return nullptr;
  PixelBuffer from, to;
  if (lockWhole(*e.surface, &from) != Result::Ok) return nullptr;
  if (lockWhole(*copy, &to) != Result::Ok) {
    e.surface->unlock();
    return nullptr;
  }
  const int w = std::min({int(e.width), from.width, to.width}),
            h = std::min({int(e.height), from.height, to.height});
  const int bytes = chosen.bitCount == 16 ? 2 : 4;
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = static_cast<const uint8_t*>(from.bits) + size_t(y) * from.pitch;
    uint8_t* out = static_cast<uint8_t*>(to.bits) + size_t(y) * to.pitch;
    for (int x = 0; x < w; ++x) {
      uint32_t p = 0;
      std::memcpy(&p, in + x * bytes, size_t(bytes));
      p &= ~chosen.alphaMask;
      std::memcpy(out + x * bytes, &p, size_t(bytes));
    }
  }
  copy->unlock();
  e.surface->unlock();
  return copy;
}

// The entry's texture compressed to DXT `dxt`; on any failure the entry keeps the texture
// it had.
int compressEntry(int index, int dxt) {
  zuDraw::DrawObject& e = zuDraw::Object(index);
  if (!e.name[0]) return 1;
  if (!e.surface || e.width % 4 || e.height % 4) return 0;
  if (!isTextureEntry(index) || isDxtFormat(e.surface->format())) return 0;

  const bool hardware = Cache().deviceCaps & 2;
  const Memory memory = hardware ? Memory::VideoMemory : Memory::SystemMemory;
  const bool hasAlpha = platform::pixelFormatInfo(e.surface->format()).alphaMask != 0;
  std::unique_ptr<Surface> copy;
  if (hasAlpha) {
    copy = opaqueCopy(e);
    if (!copy) return 0;
  }
  std::unique_ptr<Surface> compressed = Surface::create(e.width, e.height, dxtFormat(dxt), memory);
  if (!compressed) return 0;
  Surface& source = copy ? *copy : *e.surface;
  const std::optional<uint32_t> savedKey = source.colorKey();
  bool keyed;
  if (hasAlpha) {
    // The alpha came from black pixels; the key of black keeps them transparent.
    zuDraw::SetColorKey(&source, 0);
    keyed = true;
  } else {
    source.setColorKey(std::nullopt);
    keyed = false;
  }
  const Result r = compressed->bltFast(0, 0, source, nullptr, keyed);
  source.setColorKey(savedKey);
  if (r != Result::Ok) return 0;
  e.surface = std::move(compressed);
  return 1;
}

}  // namespace

int Texture::Create(unsigned width, unsigned height) { return zuDraw::CreateObject(width, height, 3); }

int Texture::Load(const char* name, int alpha) {
  RenderStateCache& c = Cache();
  c.useChosenFormat = alpha == 1 ? 1 : 0;
  detail::publishUseChosenFormat();
  const int index = zuDraw::LoadObject(name, 3);
  if (TextureRecord* r = recordOf(index)) *r = {name, alpha == 1, 0};
  if (index && alpha == 1) KeyToAlpha(index);
  return index;
}

int Texture::KeyToAlpha(int index) {
  if (Cache().chosenFormat < 0) return 1;
  zuDraw::DrawObject& e = zuDraw::Object(index);
  if (!e.surface) return 0;
  // The alpha bits of the format the surface really has (the chosen one when it was
  // loaded as an alpha texture); a surface without alpha bits is left alone.
  const platform::PixelFormatInfo info = platform::pixelFormatInfo(e.surface->format());
  if (!info.alphaMask || info.fourCC) return 1;
  PixelBuffer pb;
  if (lockWhole(*e.surface, &pb) != Result::Ok) return 0;
  const int w = std::min(int(e.width), pb.width), h = std::min(int(e.height), pb.height);
  const uint32_t alpha = info.alphaMask;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = static_cast<uint8_t*>(pb.bits) + size_t(y) * pb.pitch;
    if (info.bitsPerPixel == 16) {
      uint16_t* p = reinterpret_cast<uint16_t*>(row);
      for (int x = 0; x < w; ++x) {
        const uint16_t rest = uint16_t(p[x] & ~alpha);
        p[x] = rest != kTransparent ? uint16_t(rest | alpha) : rest;
      }
    } else {
      uint32_t* p = reinterpret_cast<uint32_t*>(row);
      for (int x = 0; x < w; ++x) {
        const uint32_t rest = p[x] & ~alpha;
        p[x] = rest != kTransparent ? rest | alpha : rest;
      }
    }
  }
  e.surface->unlock();
  return 1;
}

int Texture::Compress(int index, int dxt) {
  if (!detail::hasDevice() || !determineSupport() || dxt < 1 || dxt > 5 || !support.dxt[dxt - 1]) return 0;
  if (index == -1) {
    int all = 1;
    for (int i = zuDraw::kFirstLoadedObject; i < zuDraw::kObjectCount; ++i) {
      if (!zuDraw::Object(i).name[0]) continue;
      const int ok = compressEntry(i, dxt);
      if (ok && records[i].name == zuDraw::Object(i).name) records[i].dxt = dxt;
      all &= ok;
    }
    return all;
  }
  if (index < zuDraw::kFirstLoadedObject || index >= zuDraw::kObjectCount) return 0;
  const int ok = compressEntry(index, dxt);
  if (ok && zuDraw::Object(index).name[0]) {
    if (records[index].name != zuDraw::Object(index).name)
      records[index] = {zuDraw::Object(index).name, false, 0};
    records[index].dxt = dxt;
  }
  return ok;
}

void Texture::Reloaded(int index) {
  TextureRecord* r = recordOf(index);
  if (!r || r->name.empty() || r->name != zuDraw::Object(index).name) return;
  if (r->alpha) KeyToAlpha(index);
  if (r->dxt) compressEntry(index, r->dxt);
}

}  // namespace zu4D
