// The surface table: loading bitmaps (a file beside the program first, then the built-in
// resource), creating empty surfaces, reloading and releasing entries, the texture rules,
// colour keys and the bitmap copy the loaders share.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/draw/draw_state.h"
#include "gfx/draw/zu_draw.h"
#include "gfx/system/zu_system.h"
#include "platform/gpu/context.h"
#include "platform/image/bmp_decoder.h"
#include "platform/os/os.h"
#include "resources/resources.h"

namespace zuDraw {

using platform::PixelFormat;
using platform::surface::Memory;
using platform::surface::Rect;
using platform::surface::Result;
using platform::surface::Surface;

namespace {

DrawObject table[kObjectCount];
DrawObject spare;  // what an index outside the table refers to
detail::ReloadInfo reload[kObjectCount];
detail::ReloadInfo spareReload;
COLORREF loaderKeyColor = 0;
TextureCaps textureCaps;

constexpr size_t kMaxNameLength = 30;

// What a surface of `mode` becomes: memory kind, format and size after the texture rules.
struct SurfaceDesc {
  int width = 0, height = 0;
  Memory memory = Memory::VideoMemory;
  PixelFormat format = PixelFormat::Unknown;
};

uint32_t nextPowerOfTwo(uint32_t v) {
  uint32_t p = 1;
  while (p < v && p < 0x80000000u) p <<= 1;
  return p;
}

bool isTextureMode(int mode, bool createObject) { return mode == 3 || (createObject && mode == 4); }

SurfaceDesc describe(int width, int height, int mode, bool createObject, PixelFormat forcedFormat) {
  SurfaceDesc desc{width, height, Memory::VideoMemory, DisplayFormat()};
  if (isTextureMode(mode, createObject)) {
    const TextureCaps& caps = textureCaps;
    if (!caps.hardwareRasterization) desc.memory = Memory::SystemMemory;
    uint32_t w = uint32_t(width), h = uint32_t(height);
    if (caps.powerOfTwo) {
      w = nextPowerOfTwo(w);
      h = nextPowerOfTwo(h);
    }
    uint32_t maxW = caps.maxWidth, maxH = caps.maxHeight;
    if (platform::gpu::active()) {
      const uint32_t limit = uint32_t(platform::gpu::info().maxTextureSize);
      if (!maxW || maxW > limit) maxW = limit;
      if (!maxH || maxH > limit) maxH = limit;
    }
    if (w < caps.minWidth) w = caps.minWidth;
    if (h < caps.minHeight) h = caps.minHeight;
    if (maxW && w > maxW) w = maxW;
    if (maxH && h > maxH) h = maxH;
    if (caps.squareOnly) w = h = std::max(w, h);
    desc.width = int(w);
    desc.height = int(h);
    if (forcedFormat != PixelFormat::Unknown) desc.format = forcedFormat;
  } else if (mode != 2) {
    desc.memory = Memory::SystemMemory;
  }
  return desc;
}

// The pixel format LoadObject gives a texture while the 3D device asks for its chosen one.
PixelFormat chosenFormatFor(int mode) {
  if (mode == 3 && textureCaps.useChosenFormat && textureCaps.chosenFormat != PixelFormat::Unknown)
    return textureCaps.chosenFormat;
  return PixelFormat::Unknown;
}

std::unique_ptr<Surface> createSurface(const SurfaceDesc& desc) {
  if (!DisplayExists()) return nullptr;
  return Surface::create(desc.width, desc.height, desc.format, desc.memory);
}

// The largest bitmap the decoder takes (2^26 pixels of 32 bits) with room for its headers.
constexpr uint64_t kMaxBitmapFileBytes = (uint64_t(1) << 28) + (uint64_t(1) << 20);

// A bitmap file beside the program. Only a regular file is read; anything else of that name (a
// directory, a FIFO, a link to a device) is passed over with a line on stderr, so the built-in
// bitmap is used, as for a file that is not there. False for that or a missing file.
bool readFile(const std::string& path, std::vector<uint8_t>& out) {
  const platform::os::ReadResult r = platform::os::readRegularFile(path, kMaxBitmapFileBytes, out);
  if (r.status != platform::os::ReadStatus::Ok && r.status != platform::os::ReadStatus::Missing)
    std::fprintf(stderr, "vyrel2: %s: %s; it is not used\n", path.c_str(), r.reason.c_str());
  return bool(r);
}

// Paths are written with '\' as the original platform did.
std::string nativePath(const char* path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

void setName(DrawObject& e, const char* name) {
  std::memset(e.name, 0, sizeof e.name);
  std::memcpy(e.name, name, strnlen(name, sizeof e.name - 1));
}

int firstFreeEntry() {
  for (int i = kFirstLoadedObject; i < kObjectCount; ++i)
    if (!table[i].name[0]) return i;
  return 0;
}

// Why a file gave no surface: there is none to read (or it is no regular file, which has been
// said), it is no bitmap (empty, cut short, another format), or there is no surface for it
// (no display).
enum class FileLoad { Loaded, NotRead, Unreadable, NoSurface };

// LoadBitmapSurface with the pixel format decided by the caller.
std::unique_ptr<Surface> loadFile(const std::string& path, int mode, PixelFormat format, uint16_t* width,
                                  uint16_t* height, FileLoad* why = nullptr) {
  FileLoad ignored;
  if (!why) why = &ignored;
  *why = FileLoad::NotRead;
  std::vector<uint8_t> bytes;
  platform::gdi::Bitmap bitmap;
  if (!readFile(nativePath(path.c_str()), bytes)) return nullptr;
  *why = FileLoad::Unreadable;
  if (platform::gdi::decodeBmp(bytes, bitmap) != platform::gdi::BmpError::None) return nullptr;
  *why = FileLoad::NoSurface;
  const SurfaceDesc desc = describe(bitmap.width(), bitmap.height(), mode, false, format);
  if (width) *width = uint16_t(desc.width);
  if (height) *height = uint16_t(desc.height);
  std::unique_ptr<Surface> s = createSurface(desc);
  if (!s) return nullptr;
  CopyBitmap(s.get(), &bitmap, 0, 0, 0, 0);
  *why = FileLoad::Loaded;
  return s;
}

// "BMPファイルを読み込めません: <path>"; a path too long for the box loses its start, never
// its file name.
std::string unreadable(const char* function, const std::string& path) {
  const std::string message = "BMPファイルを読み込めません: ";
  constexpr size_t kBox = 255;  // what zuSystem::Error shows
  const size_t used = std::strlen(function) + 3 + message.size();
  if (used + path.size() <= kBox) return message + path;
  size_t from = path.size() - (kBox - used - 3);
  while (from < path.size() && (static_cast<unsigned char>(path[from]) & 0xC0) == 0x80) ++from;
  return message + "..." + path.substr(from);
}

// Steps shared by LoadObject and SwapObject once the entry holds the name: the file
// beside the program (its name in any case), else the built-in resource. A file that is
// there but cannot be read is reported by its path, and the built-in bitmap of the name,
// where there is one, takes its place.
int loadInto(const char* function, int index, const char* name, int mode, PixelFormat format,
             bool checkCopy) {
  DrawObject& e = table[index];
  const std::string path = zuSystem::FindProgramFile(name);
  bool reported = false;
  if (!path.empty()) {
    uint16_t w = 0, h = 0;
    FileLoad why = FileLoad::Loaded;
    std::unique_ptr<Surface> s = loadFile(path, mode, format, &w, &h, &why);
    if (s) {
      e.width = w;
      e.height = h;
      e.surface = std::move(s);
      SetColorKey(e.surface.get(), loaderKeyColor);
      e.keyColor = loaderKeyColor;
      reload[index] = {mode, format};
      return 1;
    }
    if (why == FileLoad::Unreadable) {
      zuSystem::Error(function, unreadable(function, path));
      reported = true;
    }
  }

  const resources::Resource* res = resources::findResource(name, resources::ResourceType::Bitmap);
  platform::gdi::Bitmap bitmap;
  if (!res || platform::gdi::decodeBmp(res->bytes(), bitmap) != platform::gdi::BmpError::None) {
    if (reported) return 0;  // said once, by the file's name
    return zuSystem::Error(function,
                           unreadable(function, std::string(zuSystem::GetProgramDir()) + nativePath(name)));
  }
  const SurfaceDesc desc = describe(bitmap.width(), bitmap.height(), mode, false, format);
  e.width = uint16_t(desc.width);
  e.height = uint16_t(desc.height);
  e.surface = createSurface(desc);
  if (!e.surface) return zuSystem::Error(function, "BMPファイルを読み込めません");
  SetColorKey(e.surface.get(), loaderKeyColor);
  e.keyColor = loaderKeyColor;
  const Result copied = CopyBitmap(e.surface.get(), &bitmap, 0, 0, 0, 0);
  if (checkCopy && copied != Result::Ok) return zuSystem::Error(function, "BMPファイルを読み込めません");
  reload[index] = {mode, format};
  return 1;
}

}  // namespace

namespace detail {

ReloadInfo& reloadInfo(int index) { return index >= 0 && index < kObjectCount ? reload[index] : spareReload; }

void resetEntry(DrawObject& e) {
  e.surface.reset();
  std::memset(e.name, 0, sizeof e.name);
  e.loadMode = 2;
  e.keyColor = 0;
  e.width = e.height = 0;
}

void clearEntries(int first) {
  for (int i = first; i < kObjectCount; ++i) {
    resetEntry(table[i]);
    reload[i] = {};
  }
}

// Restore's reload: like SwapObject, but a texture comes back as a texture of the format it
// had, and the 3D library is told so it can redo what it did to it (alpha, compression).
int reloadEntry(int index) {
  if (index < kFirstLoadedObject || index >= kObjectCount) return 0;
  DrawObject& e = table[index];
  const ReloadInfo info = reload[index];
  char name[32];
  std::memcpy(name, e.name, sizeof name);
  e.surface.reset();
  setName(e, name);
  e.loadMode = 2;
  const int ok = loadInto("zuDraw::SwapObject", index, name, info.mode, info.format, false);
  if (ok && isTextureMode(info.mode, true) && GetHooks().textureReloaded) GetHooks().textureReloaded(index);
  return ok;
}

}  // namespace detail

DrawObject& Object(int index) {
  if (index >= 0 && index < kObjectCount) return table[index];
  detail::resetEntry(spare);
  return spare;
}

Surface* ObjectSurface(int index) {
  if (index < 0 || index >= kObjectCount) return nullptr;
  return table[index].surface.get();
}

TextureCaps& TextureCapabilities() { return textureCaps; }

void SetKeyColor(COLORREF color) { loaderKeyColor = color; }
COLORREF GetKeyColor() { return loaderKeyColor; }

uint32_t MatchColor(Surface* surface, COLORREF color) {
  if (!surface) return 0xFFFFFFFF;
  COLORREF saved = platform::gdi::CLR_INVALID;
  {
    detail::SurfaceDC dc(surface);
    if (dc.get()) {
      saved = dc.get()->getPixel(0, 0);
      dc.get()->setPixel(0, 0, color);
    }
  }
  uint32_t value = 0xFFFFFFFF;
  platform::PixelBuffer pixels;
  if (detail::lockWhole(surface, &pixels, platform::surface::LockReadOnly) == Result::Ok) {
    const int bits = platform::pixelFormatInfo(surface->format()).bitsPerPixel;
    // The first pixel's word; a 16-bit row of one pixel is padded to four bytes.
    uint32_t word = 0;
    std::memcpy(&word, pixels.bits, std::min<size_t>(4, size_t(pixels.pitch)));
    value = bits < 32 ? word & ((1u << bits) - 1) : word;
    surface->unlock();
  }
  if (saved != platform::gdi::CLR_INVALID) {
    detail::SurfaceDC dc(surface);
    if (dc.get()) dc.get()->setPixel(0, 0, saved);
  }
  return value;
}

void SetColorKey(Surface* surface, COLORREF color) {
  if (!surface) return;
  const uint32_t value = MatchColor(surface, color);
  surface->setColorKey(value);
}

Result CopyBitmap(Surface* surface, platform::gdi::Bitmap* bitmap, int sx, int sy, int sw, int sh) {
  if (!surface || !bitmap || bitmap->empty()) return Result::Failed;
  surface->restore();
  auto memory = platform::gdi::createCompatibleDC();
  platform::gdi::Bitmap* previous = memory->selectObject(bitmap);
  if (!previous) return Result::Failed;
  if (sw == 0) sw = bitmap->width();
  if (sh == 0) sh = bitmap->height();
  Result result;
  {
    detail::SurfaceDC dc(surface);
    result = dc.result();
    if (dc.get()) {
      // Nearest pixels: a bitmap enlarged onto a texture keeps its key colour exact.
      dc.get()->setStretchBltMode(platform::gdi::COLORONCOLOR);
      platform::gdi::stretchBlt(*dc.get(), 0, 0, surface->width(), surface->height(), memory.get(), sx, sy,
                                sw, sh, platform::gdi::SRCCOPY);
    }
  }
  memory->selectObject(previous);
  return result;
}

std::unique_ptr<Surface> LoadBitmapSurface(const char* path, int mode, bool useChosenFormat, uint16_t* width,
                                           uint16_t* height) {
  if (!path) return nullptr;
  return loadFile(path, mode, useChosenFormat ? chosenFormatFor(mode) : PixelFormat::Unknown, width, height);
}

int LoadObject(const char* name, int mode) {
  if (!name || std::strlen(name) > kMaxNameLength)
    return zuSystem::Error("zuDraw::LoadObject", "ファイル名またはリソース名が長すぎます");
  const int index = firstFreeEntry();
  if (!index) return zuSystem::Error("zuDraw::LoadObject", "オブジェクト数が多過ぎます");
  DrawObject& e = table[index];
  setName(e, name);
  e.loadMode = 2;
  if (!loadInto("zuDraw::LoadObject", index, name, mode, chosenFormatFor(mode), true)) return 0;
  return index;
}

int CreateObject(unsigned width, unsigned height, int mode) {
  const int index = firstFreeEntry();
  if (!index) return zuSystem::Error("zuDraw::CreateObject", "オブジェクト数が多過ぎます");
  DrawObject& e = table[index];
  setName(e, "*");
  e.loadMode = 2;
  const SurfaceDesc desc = describe(int(width), int(height), mode, true, PixelFormat::Unknown);
  e.width = uint16_t(desc.width);
  e.height = uint16_t(desc.height);
  e.surface = createSurface(desc);
  if (!e.surface) return zuSystem::Error("zuDraw::CreateObject", "スプライトを作成できません");
  SetColorKey(e.surface.get(), loaderKeyColor);
  e.keyColor = loaderKeyColor;
  reload[index] = {mode, PixelFormat::Unknown};
  return index;
}

int SwapObject(const char* name, int index, int mode) {
  if (!name || std::strlen(name) > kMaxNameLength)
    return zuSystem::Error("zuDraw::SwapObject", "ファイル名またはリソース名が長すぎます");
  if (index < 0 || index >= kObjectCount) return 0;
  DrawObject& e = table[index];
  e.surface.reset();
  setName(e, name);
  e.loadMode = 2;
  return loadInto("zuDraw::SwapObject", index, name, mode, PixelFormat::Unknown, false);
}

void ReleaseObject(int index) {
  if (index < 0 || index >= kObjectCount) return;
  DrawObject& e = table[index];
  if (!e.surface) return;
  detail::resetEntry(e);
  reload[index] = {};
}

}  // namespace zuDraw
