// Surface objects: creation, the registry of live surfaces, locking, colour keys, lost
// state and the CPU paths of the copies. The GL side lives in surface/gl_surface.cpp.
#include "platform/surface/surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/os/os.h"
#include "platform/surface/internal.h"
#include "platform/surface/pixels.h"

namespace platform::surface {
namespace {

// Keeps the size arithmetic in range: at 4 bytes per pixel the largest pitch is 65536 and the
// largest image 1 GiB.
constexpr int kMaxSide = 16384;

Surface*& registryHead() {
  static Surface* head = nullptr;
  return head;
}

Rect whole(const Surface& s) { return {0, 0, s.width(), s.height()}; }

// Also rejects empty and inverted rectangles, so whatever passes has at least one pixel.
bool inside(const Rect& r, const Surface& s) {
  return r.left >= 0 && r.top >= 0 && r.right <= s.width() && r.bottom <= s.height() && r.left < r.right &&
         r.top < r.bottom;
}

// Every empty result becomes all zeros, which is why callers can test the width alone, even when
// only the heights fail to meet.
Rect intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return {0, 0, 0, 0};
  return r;
}

bool isDxt(PixelFormat f) { return pixelFormatInfo(f).fourCC != 0; }

int dxtBlockBytes(PixelFormat f) { return f == PixelFormat::DXT1 ? 8 : 16; }

}  // namespace

PixelBuffer Access::view(Surface& s) {
  PixelBuffer b;
  b.bits = s.pixels_.get();
  b.width = s.width_;
  b.height = s.height_;
  b.pitch = s.pitch_;
  b.format = s.format_;
  return b;
}

// Grows one span of rows, bottom exclusive, rather than keeping a list: rows 10 to 20 and then 50
// to 60 give 10 to 60, with the untouched rows between included. System-memory surfaces and back
// buffers don't use the span.
void Access::markDirty(Surface& s, int top, int bottom) {
  if (s.memory_ != Memory::VideoMemory || s.backBuffer_) return;
  if (!s.dirty_) {
    s.dirty_ = true;
    s.dirtyTop_ = top;
    s.dirtyBottom_ = bottom;
  } else {
    s.dirtyTop_ = std::min(s.dirtyTop_, top);
    s.dirtyBottom_ = std::max(s.dirtyBottom_, bottom);
  }
}

std::unique_ptr<Surface> Surface::create(int width, int height, PixelFormat format, Memory memory) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  const bool dxt = isDxt(format);
  if (!dxt && bytesPerPixel(format) == 0) return nullptr;
  if (dxt) {
    // Blocks are made by the driver, so a compressed surface needs a context that has them.
    if (width % 4 || height % 4 || !gpu::active() || !gpu::info().s3tc) return nullptr;
    memory = Memory::VideoMemory;
  }
  // Without an active context there is no texture limit to ask for, so only kMaxSide applies.
  if (memory == Memory::VideoMemory && gpu::active() &&
      (width > gpu::info().maxTextureSize || height > gpu::info().maxTextureSize)) {
    return nullptr;
  }
  std::unique_ptr<Surface> s(new Surface);
  s->width_ = width;
  s->height_ = height;
  s->format_ = format;
  s->memory_ = memory;
  if (dxt) {
    // The pitch of a compressed surface is one row of 4x4 blocks, not of pixels: a 64x64 DXT1
    // image has 16 * 8 = 128 bytes per row and 16 rows, 2048 bytes in all.
    s->pitch_ = width / 4 * dxtBlockBytes(format);
    s->size_ = size_t(s->pitch_) * (height / 4);
  } else {
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 16 bits take 10 bytes and get a pitch
    // of 12.
    s->pitch_ = (width * bytesPerPixel(format) + 3) & ~3;
    s->size_ = size_t(s->pitch_) * height;
  }
  // Link the surface in before anything below can fail. The destructor unlinks unconditionally and
  // takes a null prev_ to mean the list head, so destroying an unlinked surface would overwrite
  // the head and lose the others.
  s->next_ = registryHead();
  if (s->next_) s->next_->prev_ = s.get();
  registryHead() = s.get();

  // A new surface reads as black (the filters rely on it).
  s->pixels_.reset(static_cast<uint8_t*>(std::calloc(s->size_, 1)));
  if (!s->pixels_) return nullptr;  // unregistered again as it goes
  if (memory == Memory::VideoMemory) Access::markDirty(*s, 0, height);
  return s;
}

std::unique_ptr<Surface> Surface::createBackBuffer(int width, int height, int bitsPerPixel) {
  if (!gpu::active()) return nullptr;
  if (width > gpu::info().maxTextureSize || height > gpu::info().maxTextureSize) return nullptr;
  PixelFormat format = bitsPerPixel == 16 ? PixelFormat::R5G6B5 : PixelFormat::X8R8G8B8;
  std::unique_ptr<Surface> s = create(width, height, format, Memory::VideoMemory);
  if (!s) return nullptr;
  s->backBuffer_ = true;
  // create ran before backBuffer_ was set and so marked all rows dirty; back buffers go through
  // readRect and writeRect instead.
  s->dirty_ = false;
  s->rowScratch_.reset(new uint8_t[size_t(s->pitch_)]);
  if (!Access::createBackBufferObjects(*s)) return nullptr;
  return s;
}

Surface::~Surface() {
  // The queue is dealt with first, while the surface's GL objects still exist.
  Access::dropFor(*this);
  Access::releaseGl(*this);
  if (prev_)
    prev_->next_ = next_;
  else
    registryHead() = next_;
  if (next_) next_->prev_ = prev_;
}

bool Surface::isCompressed() const { return isDxt(format_); }

bool Surface::isLost() const { return lost_ || (backBuffer_ && !Access::glValid(*this)); }

// For a surface that isn't a back buffer this only clears the flag and leaves pixels_ alone. A
// back buffer whose GL objects don't belong to the current context gets new ones; if that fails,
// lost_ keeps its value.
Result Surface::restore() {
  Access::flushFor(*this);
  if (locked_) return Result::Busy;
  if (backBuffer_ && !Access::glValid(*this)) {
    if (!gpu::active()) return Result::Failed;
    Access::releaseGl(*this);
    if (!Access::createBackBufferObjects(*this)) return Result::Failed;
  }
  lost_ = false;
  return Result::Ok;
}

void loseAllSurfaces() {
  // System-memory surfaces are flagged too; each stays lost until its own restore succeeds.
  for (Surface* s = registryHead(); s; s = s->next_) s->lost_ = true;
}

// Checks run in a fixed order: lost, busy, rectangle, then still drawing. The state is recorded
// only after all of them pass, so a failed lock needs no unlock. The queue is flushed even when
// the lock then fails.
LockResult Surface::lock(const Rect* rect, uint32_t flags, PixelBuffer* out) {
  if (flags & LockReadOnly)
    Access::flushForRead(*this);
  else
    Access::flushFor(*this);
  if (isLost()) return Result::Lost;
  if (locked_) return Result::Busy;
  Rect r = rect ? *rect : whole(*this);
  if (!inside(r, *this)) return Result::InvalidRect;
  // Compressed pixels can't be addressed singly, so only the whole surface can be locked.
  if (isCompressed() && (r.left || r.top || r.right != width_ || r.bottom != height_))
    return Result::InvalidRect;
  if (backBuffer_) {
    // On the virtual clock drawing takes no time: finish it instead of letting the
    // caller's waits advance the clock by however long this machine needed, so a run
    // stays reproducible.
    if ((flags & LockDoNotWait) && os::virtualClockEnabled()) frameFence_.wait(5'000'000'000ull);
    if ((flags & LockDoNotWait) && frameFence_.pending()) return Result::StillDrawing;
    // A write-only lock skips the read-back, so the rows hold whatever was left in the CPU copy.
    // The caller should fill the whole rectangle, because unlock hands all of it to writeRect.
    if (!(flags & LockWriteOnly)) Access::readRect(*this, r);
  }
  locked_ = true;
  lockFlags_ = flags;
  lockRect_ = r;
  if (out) {
    *out = Access::view(*this);
    if (!isCompressed()) {
      // bits points at the rectangle's first pixel while pitch stays that of the full surface: in
      // a 640 pixel wide 32-bit surface, left 10 and top 2 give 2 * 2560 + 40 = 5160 bytes.
      out->bits = pixels_.get() + size_t(r.top) * pitch_ + size_t(r.left) * bytesPerPixel(format_);
      out->width = r.width();
      out->height = r.height();
    }
  }
  return Result::Ok;
}

Result Surface::unlock() {
  if (!locked_) return Result::Failed;
  // Cleared before anything else, so the surface is unlocked even when Lost is returned below.
  locked_ = false;
  if (lockFlags_ & LockReadOnly) return Result::Ok;
  if (backBuffer_) {
    // The context can change while the lock is held; the caller's pixels are then not written
    // back.
    if (!Access::glValid(*this)) return Result::Lost;
    Access::writeRect(*this, lockRect_);
  } else {
    Access::markDirty(*this, lockRect_.top, lockRect_.bottom);
  }
  return Result::Ok;
}

// The key is a native value, read when a blit starts; nullopt removes it. Queued copies carry no
// key, so nothing has to be flushed here.
void Surface::setColorKey(std::optional<uint32_t> nativeColor) { colorKey_ = nativeColor; }

unsigned Surface::texture() {
  if (backBuffer_ || memory_ != Memory::VideoMemory) return 0;
  return Access::ensureTexture(*this);
}

unsigned Surface::framebuffer() {
  Access::flushFor(*this);  // whoever asks is about to draw into it
  if (!backBuffer_ || !Access::glValid(*this)) return 0;
  // With multisampling, drawing has to go to the multisampled framebuffer.
  return samples_ > 1 ? msaaFramebuffer_ : framebuffer_;
}

Result Surface::setSampleCount(int samples) {
  Access::flushFor(*this);
  if (!backBuffer_) return Result::Unsupported;
  if (isLost()) return Result::Lost;
  if (locked_) return Result::Busy;
  return Access::setSamples(*this, samples);
}

namespace {

// One copy after the checks: srcRect (inside src) is shown in dstRect, limited to clip.
Result copyRegion(Surface& dst, Surface& src, const Rect& s, const Rect& d, const Rect& clip,
                  std::optional<uint32_t> key) {
  if (dst.isCompressed()) {
    // Compression works on whole images only.
    if (d.left || d.top || d.right != dst.width() || d.bottom != dst.height()) return Result::Unsupported;
    if (src.isCompressed()) return Result::Unsupported;
    // The staging image starts as all zeros, so pixels skipped by the key are compressed as black
    // with alpha 0. Being neither compressed nor a back buffer, it takes the CPU path in the
    // nested call, which therefore goes only one level deep.
    auto staging = Surface::create(dst.width(), dst.height(), PixelFormat::A8R8G8B8, Memory::SystemMemory);
    if (!staging) return Result::Failed;
    Result r = copyRegion(*staging, src, s, d, clip, key);
    if (r != Result::Ok) return r;
    return Access::compressInto(dst, Access::view(*staging));
  }
  if (dst.isBackBuffer()) {
    if (src.isBackBuffer()) return Result::Unsupported;
    return Access::gpuCopy(dst, src, s, d, clip, key);
  }
  if (src.isCompressed()) return Result::Unsupported;
  // The GPU owns a back buffer's pixels, so the rows needed are fetched before the CPU copy is
  // read.
  if (src.isBackBuffer()) Access::readRect(src, s);

  pixels::CopyJob job{Access::view(src), Access::view(dst), s, d, clip, key};
  std::vector<uint8_t> temp;
  // Copying in place would read pixels already overwritten, and memcpy doesn't allow overlap. For
  // rows 100 to 120 at a pitch of 1024, temp has 122880 bytes, of which the last 20480 are filled.
  if (&src == &dst && intersect(s, clip).width() > 0) {
    // Overlapping copy inside one surface: take the source rows out first.
    // The copy keeps the rows at their offsets, so the mapping does not change.
    const size_t offset = size_t(s.top) * src.pitch();
    temp.resize(size_t(src.pitch()) * s.bottom);
    std::memcpy(temp.data() + offset, static_cast<uint8_t*>(job.src.bits) + offset, temp.size() - offset);
    job.src.bits = temp.data();
  }
  pixels::copy(job);
  Access::markDirty(dst, clip.top, clip.bottom);
  return Result::Ok;
}

}  // namespace

// The target may hang over the edges, but the source must lie inside its surface. Clipping leaves
// the s to d mapping as it is: with d.left = -10 and no scaling, target column 0 shows source
// column 10. A target wholly outside is a success that draws nothing.
Result Surface::blt(const Rect* dstRect, Surface& src, const Rect* srcRect, bool useSourceKey) {
  Access::flushFor(*this);
  Access::flushForRead(src);
  if (isLost() || src.isLost()) return Result::Lost;
  if (locked_ || src.locked_) return Result::Busy;
  Rect s = srcRect ? *srcRect : whole(src);
  Rect d = dstRect ? *dstRect : whole(*this);
  if (!inside(s, src) || d.left >= d.right || d.top >= d.bottom) return Result::InvalidRect;
  Rect clip = intersect(d, whole(*this));
  if (clip.width() <= 0) return Result::Ok;
  std::optional<uint32_t> key = useSourceKey ? src.colorKey_ : std::nullopt;
  return copyRegion(*this, src, s, d, clip, key);
}

Result Surface::bltFast(int x, int y, Surface& src, const Rect* srcRect, bool useSourceKey) {
  Access::flushFor(*this);
  Access::flushForRead(src);
  if (isLost() || src.isLost()) return Result::Lost;
  if (locked_ || src.locked_) return Result::Busy;
  Rect s = srcRect ? *srcRect : whole(src);
  if (!inside(s, src)) return Result::InvalidRect;
  // The target takes the source's size, so this path never scales.
  Rect d{x, y, x + s.width(), y + s.height()};
  Rect clip = intersect(d, whole(*this));
  if (clip.width() <= 0) return Result::Ok;
  std::optional<uint32_t> key = useSourceKey ? src.colorKey_ : std::nullopt;
  return copyRegion(*this, src, s, d, clip, key);
}

Result Surface::queueCopy(int x, int y, Surface& src, const Rect& srcRect) {
  const bool queued = backBuffer_ && Access::glValid(*this) && !src.backBuffer_ &&
                      src.memory_ == Memory::VideoMemory && !src.isCompressed() && !isLost() &&
                      !src.isLost() && !locked_ && !src.locked_;
  // Anything the queue can't take is done at once by bltFast, which flushes first and so keeps the
  // drawing order, and which also reports lost or locked surfaces.
  if (!queued) return bltFast(x, y, src, &srcRect, false);
  if (!inside(srcRect, src)) return Result::InvalidRect;
  const Rect d{x, y, x + srcRect.width(), y + srcRect.height()};
  const Rect clip = intersect(d, whole(*this));
  if (clip.width() <= 0 || clip.height() <= 0) return Result::Ok;
  // Moves the clipping over to the source: with x = -8 and a source 0 to 32 wide, the target
  // becomes 0 to 24 and the source 8 to 32, both 24 wide.
  const Rect s{srcRect.left + clip.left - x, srcRect.top + clip.top - y, srcRect.left + clip.right - x,
               srcRect.top + clip.bottom - y};
  // Ok means queued, not drawn; a later flush does the drawing.
  Access::queueGpu(*this, src, s, clip);
  return Result::Ok;
}

Result Surface::colorFill(const Rect* dstRect, uint32_t color) {
  Access::flushFor(*this);
  if (isLost()) return Result::Lost;
  if (locked_) return Result::Busy;
  if (isCompressed()) return Result::Unsupported;
  Rect d = dstRect ? *dstRect : whole(*this);
  if (d.left >= d.right || d.top >= d.bottom) return Result::InvalidRect;
  Rect clip = intersect(d, whole(*this));
  if (clip.width() <= 0) return Result::Ok;
  int bits = pixelFormatInfo(format_).bitsPerPixel;
  // Drops bits beyond the pixel size, so 0x12345 becomes 0x2345 at 16 bits. The test is needed
  // because shifting a 32-bit value by 32 is undefined.
  if (bits < 32) color &= (1u << bits) - 1;
  if (backBuffer_) return Access::gpuFill(*this, clip, color);
  pixels::fill(Access::view(*this), clip, color);
  Access::markDirty(*this, clip.top, clip.bottom);
  return Result::Ok;
}

Result present(Surface& backBuffer, const Rect& src, const Rect& dst) {
  Access::flushFor(backBuffer);
  if (!backBuffer.isBackBuffer()) return Result::Unsupported;
  if (backBuffer.isLost()) return Result::Lost;
  if (backBuffer.isLocked()) return Result::Busy;
  // Only src is checked here; dst goes to presentGl as given.
  if (!inside(src, backBuffer)) return Result::InvalidRect;
  return Access::presentGl(backBuffer, src, dst);
}

Result readBack(Surface& surface, const PixelBuffer& out) {
  Access::flushForRead(surface);
  if (surface.isLost()) return Result::Lost;
  if (surface.isLocked()) return Result::Busy;
  if (surface.isCompressed()) return Result::Unsupported;
  // The caller owns the buffer, which must match the surface's size exactly because nothing is
  // scaled or clipped. Pixels are written as 0xAARRGGBB.
  if (!out.bits || out.width != surface.width() || out.height != surface.height() ||
      bytesPerPixel(out.format) != 4) {
    return Result::InvalidRect;
  }
  if (surface.isBackBuffer()) Access::readRect(surface, whole(surface));
  PixelBuffer in = Access::view(surface);
  const int bpp = bytesPerPixel(in.format);
  for (int y = 0; y < in.height; ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(in.bits) + size_t(y) * in.pitch;
    uint8_t* d = static_cast<uint8_t*>(out.bits) + size_t(y) * out.pitch;
    if (in.format == PixelFormat::X8R8G8B8 || in.format == PixelFormat::A8R8G8B8) {
      // The frame sink reads every frame this way: keep it a plain loop.
      const uint32_t opaque = in.format == PixelFormat::X8R8G8B8 ? 0xFF000000u : 0;
      for (int x = 0; x < in.width; ++x) {
        uint32_t v;
        std::memcpy(&v, s + size_t(x) * 4, 4);
        v |= opaque;
        std::memcpy(d + size_t(x) * 4, &v, 4);
      }
      continue;
    }
    for (int x = 0; x < in.width; ++x) {
      // Other formats are converted singly: R5G6B5 0xF800 comes out as 0xFFFF0000.
      pixels::storeRaw(d + size_t(x) * 4, 4,
                       pixels::toArgb(in.format, pixels::loadRaw(s + size_t(x) * bpp, bpp)));
    }
  }
  return Result::Ok;
}

Result getScanLine(int* line) {
  // The line is set even though the call fails, so a caller that ignores the result reads 0.
  if (line) *line = 0;
  return Result::Unsupported;
}

// Returns at once without waiting, so it can't be used to pace frames.
Result waitForVerticalBlank() { return Result::Ok; }

}  // namespace platform::surface
