// Surfaces: the 2D images of the program, in the manner of DirectDraw surfaces.
//
// A Surface has a pixel format (platform/pixel_format.h), a size and a memory kind:
//  - SystemMemory: a plain CPU image; never touches GL.
//  - VideoMemory: a CPU copy plus a GL texture kept in step. The CPU copy is what lock()
//    gives; unlock() marks it dirty and the next GPU use (texture()) uploads the dirty
//    rows. Without a current GL context it behaves like system memory until one exists.
//  - the back buffer (createBackBuffer): a GL framebuffer object of the display size,
//    RGB565 for 16 bits and RGBA8 read as X8R8G8B8 for 32 bits. The GPU owns its pixels;
//    lock() reads the rectangle back (top-down) and unlock() writes it back.
// DXT1..DXT5 surfaces hold S3TC blocks (lock gives the blocks, 8 or 16 bytes per 4x4
// block); writing pixels into one compresses them through the driver, so it needs a
// context with S3TC, sizes that are multiples of 4 and a copy that covers the whole
// surface. They cannot be the source of a CPU copy.
//
// Copies (blt, bltFast) go to the GPU when the destination is the back buffer (a textured
// quad drawn into the framebuffer, point sampling, integer texel mapping) and to the CPU
// otherwise; both paths give the same pixels. A copy is clipped to the destination; the
// source rectangle must lie inside the source. Formats are converted when they differ
// (channels rounded to the nearest level). Stretching maps destination pixel d to source
// pixel floor((d + 0.5) * srcSize / dstSize).
//
// Source colour key: one native value; with the key on, source pixels whose colour bits
// (alpha ignored) equal the key's are skipped.
//
// Lost surfaces: loseAllSurfaces() marks every live surface lost (a test hook standing
// in for a lost display); a back buffer whose GL context went away is lost as well.
// Every operation on a lost surface returns Lost until restore(); contents are not
// rebuilt by restore.
//
// Single-threaded, like the GL context. The hot paths (copies into the back buffer,
// lock/unlock of the back buffer) allocate nothing after the first use.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/gpu/context.h"
#include "platform/surface/pixel_format.h"

namespace platform::surface {

enum class Result : uint8_t {
  Ok,
  StillDrawing,  // DoNotWait lock while the GPU has not finished the last frame
  Lost,
  Busy,         // the surface is locked
  InvalidRect,  // a rectangle outside its surface, or empty where one is required
  Unsupported,  // the operation does not exist for this surface or format
  Failed,
};
using LockResult = Result;

enum class Memory : uint8_t { SystemMemory, VideoMemory };

// Left, top inclusive; right, bottom exclusive, like a Windows RECT.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// Lock flags carry the values DirectDraw publishes.
enum LockFlags : uint32_t {
  LockWait = 0x1,        // the default here: a lock waits unless DoNotWait is given
  LockReadOnly = 0x10,   // unlock writes nothing back
  LockWriteOnly = 0x20,  // the back buffer is not read before the lock
  LockNoSysLock = 0x800,
  LockDoNotWait = 0x4000,
};

class Surface {
 public:
  // A plain surface. Fails (null) for an empty or oversized size, Unknown, or a DXT
  // format whose size is not a multiple of 4 or without a context that has S3TC.
  static std::unique_ptr<Surface> create(int width, int height, PixelFormat format, Memory memory);
  // The back buffer: needs a current GL context; bitsPerPixel 16 gives R5G6B5,
  // anything else X8R8G8B8.
  static std::unique_ptr<Surface> createBackBuffer(int width, int height, int bitsPerPixel);

  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  PixelFormat format() const { return format_; }
  Memory memory() const { return memory_; }
  bool isBackBuffer() const { return backBuffer_; }
  bool isCompressed() const;
  int pitch() const { return pitch_; }

  // Locks `rect` (null: the whole surface). `out` views the rectangle's top-left pixel
  // with the surface's pitch; for DXT surfaces it views the block rows (rect must then be
  // null). The back buffer with LockDoNotWait returns StillDrawing while the fence of the
  // last presented frame is unsignalled.
  LockResult lock(const Rect* rect, uint32_t flags, PixelBuffer* out);
  Result unlock();
  bool isLocked() const { return locked_; }

  // Stretching copy from `src` (srcRect null: all of it) into dstRect (null: all of this).
  Result blt(const Rect* dstRect, Surface& src, const Rect* srcRect, bool useSourceKey = false);
  // Fills dstRect (null: all) with a native pixel value of this surface's format.
  Result colorFill(const Rect* dstRect, uint32_t color);
  // Unstretched copy of srcRect (null: all of src) to (x, y), with or without the source's key.
  Result bltFast(int x, int y, Surface& src, const Rect* srcRect, bool useSourceKey);
  // bltFast(x, y, src, &srcRect, false), but the back buffer may keep the copy back and draw
  // it together with the copies queued after it from the same video-memory source: one
  // draw for them all instead of one each (the glyph cells of a text). The queue is drawn
  // before the back buffer or the source is used in any other way (copies, fills, locks,
  // read-backs, present, the 3D device's draws through flushQueuedCopies) or goes away,
  // so the pixels are always those of the copies made one by one. Any other destination
  // or source copies at once.
  Result queueCopy(int x, int y, Surface& src, const Rect& srcRect);

  void setColorKey(std::optional<uint32_t> nativeColor);
  std::optional<uint32_t> colorKey() const { return colorKey_; }

  bool isLost() const;
  Result restore();

  // GL side, for the 3D device. texture(): this surface's texture with pending CPU
  // changes uploaded (0 when there is no context, or for system memory). The texture
  // holds the image top row first, so texture coordinate v = 0 is the top. The back
  // buffer has no texture of this kind: framebuffer() is where it is drawn, in GL's own
  // orientation (row 0 at the bottom).
  unsigned texture();
  unsigned framebuffer();

  // Multisampling of the back buffer (antialiasing), switchable at any time; the pixels
  // are kept across the switch. 0 or 1 turns it off; larger counts are limited to what
  // the renderer offers. framebuffer() is then the multisampled one, resolved before
  // every read-back and present. Unsupported for other surfaces, or when the renderer
  // cannot multisample and more than 1 is asked.
  Result setSampleCount(int samples);
  int sampleCount() const { return samples_; }

  // Fence of the last presented frame (back buffer only).
  gpu::Fence& frameFence() { return frameFence_; }

 private:
  friend struct Access;
  friend void loseAllSurfaces();
  Surface() = default;

  int width_ = 0, height_ = 0, pitch_ = 0;
  PixelFormat format_ = PixelFormat::Unknown;
  Memory memory_ = Memory::SystemMemory;
  bool backBuffer_ = false;
  bool locked_ = false;
  bool lost_ = false;
  uint32_t lockFlags_ = 0;
  Rect lockRect_{};
  std::optional<uint32_t> colorKey_;
  struct FreeBytes {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  // The CPU copy, from calloc: large blocks come as zero pages the system fills on first
  // touch, so a surface nothing draws on costs no time to clear.
  std::unique_ptr<uint8_t[], FreeBytes> pixels_;
  size_t size_ = 0;
  std::unique_ptr<uint8_t[]> rowScratch_;  // one row, for flipping read-backs in place

  // GL objects, valid for glGeneration_ only.
  uint32_t glGeneration_ = 0;
  unsigned texture_ = 0;
  unsigned framebuffer_ = 0;
  int samples_ = 0;
  unsigned msaaFramebuffer_ = 0, msaaRenderbuffer_ = 0;
  bool dirty_ = false;  // CPU copy newer than the texture, rows dirtyTop..dirtyBottom
  int dirtyTop_ = 0, dirtyBottom_ = 0;
  gpu::Fence frameFence_;

  Surface* prev_ = nullptr;  // registry of live surfaces, for loseAllSurfaces
  Surface* next_ = nullptr;
};

// Test hook standing in for a lost display: every live surface becomes lost.
void loseAllSurfaces();

// Draws the copies queueCopy kept back, if any. GL users that draw into the back buffer
// behind the surfaces' back (the 3D device) call it first.
void flushQueuedCopies();
// How many draws queued copies have taken so far (a benchmark's figure).
uint64_t queuedCopyDraws();

// Shows `src` of the back buffer in `dst` of the window (window coordinates, top-down,
// scaled when the sizes differ), swaps, and puts the frame's fence behind it. Headless,
// it only ends the frame (flush and fence); the frame is then read with readBack.
Result present(Surface& backBuffer, const Rect& src, const Rect& dst);

// Copies the whole surface into `out` (same size, X8R8G8B8 or A8R8G8B8, top-down);
// formats without alpha read as opaque. Works for every uncompressed surface.
Result readBack(Surface& surface, const PixelBuffer& out);

// The scan line cannot be read here: always Unsupported.
Result getScanLine(int* line);

// Vertical-blank pacing comes from the swap interval (gpu::setSwapInterval at present),
// so this returns Ok at once.
Result waitForVerticalBlank();

}  // namespace platform::surface
