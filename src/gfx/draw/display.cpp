// The display: creating it, presenting, restoring lost surfaces, clears, the clipped and
// scaled copies between the back buffer and the objects, lines and the screen's context.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gfx/draw/draw_state.h"
#include "gfx/draw/pixel_layout.h"
#include "gfx/draw/zu_draw.h"
#include "gfx/system/zu_system.h"
#include "platform/display/context.h"
#include "platform/framesink/frame_sink.h"
#include "platform/gpu/context.h"
#include "platform/gpu/renderer_threads.h"
#include "platform/os/os.h"
#include "platform/surface/gl_back_buffer_copy.h"
#include "platform/win/win.h"

namespace zuDraw {

using platform::surface::Rect;
using platform::surface::Result;
using platform::surface::Surface;

namespace detail {

// The state is built on the first call and shared by every function below, so those calls act on
// one display.
DisplayState& display() {
  static DisplayState d;
  return d;
}

// Tries again for as long as the surface is still busy drawing, so callers see success or a final
// failure, not StillDrawing. A null surface gives Failed. After Ok the caller owes one unlock().
Result lockWhole(Surface* surface, platform::PixelBuffer* out, uint32_t flags) {
  if (!surface) return Result::Failed;
  Result r;
  do {
    r = surface->lock(nullptr, flags, out);
  } while (r == Result::StillDrawing);
  return r;
}

// With an area the surface must not be null: only the whole-surface path goes through lockWhole,
// which checks for it. The DC then covers just the locked part, with its origin at the area's top
// left corner, so callers shift their coordinates (see Line).
SurfaceDC::SurfaceDC(Surface* surface, bool readOnly, const platform::surface::Rect* area) {
  platform::PixelBuffer pixels;
  const uint32_t flags = readOnly ? uint32_t(platform::surface::LockReadOnly) : 0u;
  if (!area) {
    result_ = lockWhole(surface, &pixels, flags);
  } else {
    do {
      result_ = surface->lock(area, flags, &pixels);
    } while (result_ == Result::StillDrawing);
  }
  if (result_ != Result::Ok) return;
  // Recorded once the lock has succeeded and before the DC is made. The destructor therefore
  // unlocks exactly what was locked, even when createDC gives nothing.
  surface_ = surface;
  dc_ = platform::gdi::createDC(pixels);
  if (!dc_) result_ = Result::Unsupported;
}

SurfaceDC::~SurfaceDC() {
  // The DC draws into the locked pixels, so it has to go before the unlock.
  dc_.reset();
  if (surface_) surface_->unlock();
}

}  // namespace detail

using detail::display;

namespace {

// Internal objects 0 to 3, in entry order.
constexpr const char* kInternalNames[4] = {"内部用１", "内部用２", "内部用３", "内部用４"};
// Indexed like kInternalNames: the text shown when Screen cannot create that entry's surface.
constexpr const char* kInternalErrors[4] = {
    "Bufferスプライトが生成できません", "Screenスプライトが生成できません", "Fontスプライトが生成できません",
    "Fontバッファスプライトが生成できません"};

// Set while Restore runs. Its hooks and reloads may copy surfaces and meet a loss again; the
// nested call then returns at once instead of recursing.
bool restoring = false;

// The depths a display can be run at here; a forced size is scaled to the screen, so the
// size itself never fails the mode.
bool modeAvailable(int bits) { return bits == 16 || bits == 32; }

// The present destination in the window's own coordinates. A full-screen display of any
// size fills the window (the forced size is scaled to the screen), as a display does in a
// window the user sizes.
Rect windowDestination(const detail::DisplayState& d) {
  // The preview is left out because it shows a small picture at its own size. When the window size
  // cannot be read, the unscaled rectangle below serves instead.
  if ((d.fullScreen || d.desktopFullScreen || d.scaleToWindow) && !d.preview) {
    int ww = 0, wh = 0;
    if (platform::gpu::windowSize(&ww, &wh)) return {0, 0, ww, wh};
  }
  // presentDst includes the window origin, which is taken off again here: with origin (100, 50)
  // and a 640x480 display, {100, 50, 740, 530} becomes {0, 0, 640, 480}.
  return {d.presentDst.left - d.originX, d.presentDst.top - d.originY, d.presentDst.right - d.originX,
          d.presentDst.bottom - d.originY};
}

// The hook is optional. The cursor is confined to the display's area only in full screen.
void resetInput(const detail::DisplayState& d) {
  if (d.hooks.resetInput) d.hooks.resetInput();
  if (d.fullScreen) {
    platform::win::Rect r{0, 0, d.width, d.height};
    platform::win::clipCursor(&r);
  }
}

}  // namespace

// ---- Start-up state ---------------------------------------------------------------------

void SetWindow(uintptr_t hwnd) { display().window = hwnd; }
void SetDefaultSize(int width, int height) {
  display().defaultWidth = width;
  display().defaultHeight = height;
}
void SetFrameRate(int framesPerSecond) { display().frameRate = framesPerSecond; }
void SetFullScreen(int flag) { display().fullScreen = flag; }
void SetPreview(int flag, int width, int height) {
  display().preview = flag;
  display().previewWidth = width;
  display().previewHeight = height;
}
void SetDesktopFullScreen(int flag) { display().desktopFullScreen = flag; }
void SetScaleToWindow(int flag) { display().scaleToWindow = flag; }
// Rebuilds the destination for the whole display size, so it relies on the current width and
// height. In preview mode Present replaces it with the reduced rectangle on the next frame.
void SetWindowOrigin(int x, int y) {
  auto& d = display();
  d.originX = x;
  d.originY = y;
  d.presentDst = {x, y, x + d.width, y + d.height};
}
void SetHooks(const Hooks& hooks) { display().hooks = hooks; }
const Hooks& GetHooks() { return display().hooks; }
void SetFrameSink(platform::framesink::FrameSink* sink) { display().sink = sink; }

bool DisplayExists() { return display().display; }
Surface* BackBuffer() { return display().backBuffer.get(); }
int Width() { return display().width; }
int Height() { return display().height; }
int FirstColorBits() { return display().colorBits[0]; }
int& StretchFlag() { return display().stretch; }
int HardwareFlag() { return display().hardware3D; }
const char* AdapterDescription() { return display().adapter; }
// Before a back buffer exists the answer is predicted from the first colour depth; once there is
// one, its real format counts.
platform::PixelFormat DisplayFormat() {
  auto& d = display();
  if (d.backBuffer) return d.backBuffer->format();
  return d.colorBits[0] == 16 ? platform::PixelFormat::R5G6B5 : platform::PixelFormat::X8R8G8B8;
}

void SetColorBits(int first, int second, int third) {
  auto& d = display();
  d.colorBits[0] = first;
  d.colorBits[1] = second;
  d.colorBits[2] = third;
}

// The flag is stored even when there is no window yet, and Screen applies it to the swap once the
// display is open.
int SetWaitVB(int flag) {
  display().waitVB = flag;
  // The vertical blank is waited for by the swap itself.
  if (platform::display::onWindow()) platform::gpu::setSwapInterval(flag ? 1 : 0);
  return flag;
}

// The desktop's depth; an exclusive full-screen display runs at the depth its mode was
// set to.
int GetColorBits() {
  const auto& d = display();
  return d.display && d.fullScreen ? d.colorBits[0] : platform::display::desktopBitsPerPixel();
}

// Right and bottom are exclusive. Screen sets the clip back to the whole display, so a custom clip
// has to be set after it.
void SetClip(int left, int top, int right, int bottom) { display().clip = {left, top, right, bottom}; }

// ---- Creating and releasing -------------------------------------------------------------

int Screen(int width, int height) {
  auto& d = display();
  d.display = false;
  d.backBuffer.reset();
  // A width of -1 selects both defaults; the height passed with it is ignored.
  if (width == -1) {
    width = d.defaultWidth;
    height = d.defaultHeight;
  }
  d.width = width;
  d.height = height;
  d.clip = {0, 0, width, height};
  d.presented = false;

  platform::gpu::setWorkload(width, height, d.frameRate);
  if (!platform::display::open(d.window)) return 0;
  // From here on the display counts as existing, so if a later step fails and returns, Release
  // still frees the surfaces and closes the context.
  d.ownsContext = true;
  d.display = true;
  // The driver: the GL renderer, which always has 3D and textures.
  std::strncpy(d.adapter, platform::gpu::info().renderer.c_str(), sizeof d.adapter - 1);
  // strncpy writes no terminator when the name fills the buffer, so the last byte is set by hand.
  d.adapter[sizeof d.adapter - 1] = 0;
  d.hardware3D = 1;

  if (d.fullScreen) {
    // The depths are tried in order, and a 0 in the next slot ends the search. The one that works
    // is moved to slot 0, which the rest of the code reads: {24, 16, 0} rejects 24 and continues
    // as {16, 16, 0}.
    if (!modeAvailable(d.colorBits[0])) {
      if (d.colorBits[1] == 0) return 0;
      d.colorBits[0] = d.colorBits[1];
      if (!modeAvailable(d.colorBits[0])) {
        if (d.colorBits[2] == 0) return 0;
        d.colorBits[0] = d.colorBits[2];
        if (!modeAvailable(d.colorBits[0])) return 0;
      }
    }
  } else {
    // Not full screen, so GetColorBits answers with the desktop's depth, replacing whatever
    // SetColorBits put in slot 0.
    d.colorBits[0] = GetColorBits();
  }

  // Only a depth of exactly 16 gives a 16-bit buffer; a 24-bit desktop, for example, gets a 32-bit
  // one.
  d.backBuffer = Surface::createBackBuffer(width, height, d.colorBits[0] == 16 ? 16 : 32);
  if (!d.backBuffer) return zuSystem::Error("zuDraw::Screen", "裏画面が生成できません");
  if (platform::display::onWindow()) platform::gpu::setSwapInterval(d.waitVB ? 1 : 0);

  const platform::PixelFormat format = d.backBuffer->format();
  for (int i = 0; i < 4; ++i) {
    DrawObject& e = Object(i);
    detail::resetEntry(e);
    // The internal surfaces share the back buffer's size and format, since frames are copied to
    // and from them (the preview and the unstretched path of StretchObject).
    e.surface = Surface::create(width, height, format, platform::surface::Memory::SystemMemory);
    if (!e.surface) return zuSystem::Error("zuDraw::Screen", kInternalErrors[i]);
    SetColorKey(e.surface.get(), 0);
    std::strncpy(e.name, kInternalNames[i], sizeof e.name - 1);
    e.loadMode = 2;
    e.keyColor = 0;
    e.width = uint16_t(width);
    e.height = uint16_t(height);
    detail::reloadInfo(i) = {};
  }

  // Every copy here can stretch.
  d.stretch = 1;

  // The channel masks come from the surface actually created, so the split table matches the
  // pixels that a lock returns.
  const platform::PixelFormatInfo info = platform::pixelFormatInfo(format);
  FillPixelLayout(screenPixelFormat, pixelSplitTable, info.redMask, info.greenMask, info.blueMask,
                  GetColorBits());

  detail::clearEntries(kFirstLoadedObject);

  d.presentSrc = {0, 0, width, height};
  d.presentDst = {d.originX, d.originY, d.originX + width, d.originY + height};

  // The 3D device is created on the back buffer, so this has to wait until the buffer exists.
  if (d.hooks.init3D) d.hooks.init3D();

  const int sound = zuSystem::InitSound();
  // The input reset and the movie component run without a sound device as well: the
  // program plays no sound, and skipping them would leave the movie background off on
  // every machine without audio. The result still tells that sound is missing.
  resetInput(d);
  if (d.hooks.initStream) d.hooks.initStream();
  return sound ? 1 : 0;
}

// The screen DC goes first because it holds a lock on the back buffer, and the surfaces go before
// the context closes. A second call skips all of that, but still minimises a full-screen window.
void Release() {
  auto& d = display();
  if (d.display) {
    ReleaseScreenDC();
    for (int i = 0; i < kObjectCount; ++i) {
      detail::resetEntry(Object(i));
      detail::reloadInfo(i) = {};
    }
    d.backBuffer.reset();
    if (d.ownsContext) platform::display::close();
    d.ownsContext = false;
    d.display = false;
  }
  if (d.window && (d.fullScreen || d.desktopFullScreen))
    platform::win::showWindow(d.window, platform::win::SW_MINIMIZE);
}

// ---- Presenting and restoring -----------------------------------------------------------

void Present() {
  auto& d = display();
  Surface* bb = d.backBuffer.get();
  if (!d.display || !bb) return;

  if (d.preview) {
    // Clamping keeps the preview at least one pixel and at most the frame in size: a preview width
    // of 0 becomes 1.
    const int pw = std::clamp(d.previewWidth, 1, d.width), ph = std::clamp(d.previewHeight, 1, d.height);
    if (Surface* buffer = ObjectSurface(kBufferObject)) {
      // The frame is shrunk into the buffer object and put back in the top left corner of the back
      // buffer, from where it is presented. This overwrites both surfaces, and the copy back obeys
      // the current clip.
      const Rect from{0, 0, d.width, d.height}, to{0, 0, pw, ph};
      if (buffer->blt(&to, *bb, &from) == Result::Lost) Restore();
      PutObject(0, 0, kBufferObject, 0, 0, pw, ph);
    }
    d.presentSrc = {0, 0, pw, ph};
    d.presentDst = {d.originX, d.originY, d.originX + pw, d.originY + ph};
  }

  if (d.waitVB) {
    int line = 0;
    Result r = platform::surface::getScanLine(&line);
    // Sleeps through the upper 85% of the scan and leaves only the rest to the blocking wait: at a
    // height of 480 the loop ends once the line passes 408. It also ends when the scan line cannot
    // be read.
    const int limit = int(d.height * 0.85);
    while (r == Result::Ok && line <= limit) {
      platform::os::sleepMs(1);
      r = platform::surface::getScanLine(&line);
    }
    platform::surface::waitForVerticalBlank();
  }

  // The destination is worked out anew for each frame, so a window resized in between is filled
  // correctly.
  const Result r = platform::surface::present(*bb, d.presentSrc, windowDestination(d));
  // After a loss this frame is dropped: it is not presented again, and the sink does not receive
  // it.
  if (r == Result::Lost) {
    Restore();
    return;
  }
  d.presented = true;
  if (d.sink) d.sink->frame(*bb, d.presentSrc);
}

// Puts just one rectangle of the back buffer on the window, for small updates. The direct route
// needs a window, an earlier full present, no preview, no scaling and 32-bit pixels; otherwise the
// whole frame is presented. The sink sees only whole frames.
void PresentRect(int left, int top, int right, int bottom) {
  auto& d = display();
  Surface* bb = d.backBuffer.get();
  if (!d.display || !bb) return;
  const Rect& src = d.presentSrc;
  const Rect dst = windowDestination(d);
  const bool unscaled = dst.width() == src.width() && dst.height() == src.height();
  // Only pixels the whole frame would show, at the place it would show them.
  Rect r{std::max(left, src.left), std::max(top, src.top), std::min(right, src.right),
         std::min(bottom, src.bottom)};
  if (!platform::display::onWindow() || !d.presented || d.preview || !unscaled ||
      bb->format() != platform::PixelFormat::X8R8G8B8) {
    Present();
    return;
  }
  // Tested after the fallback above, so an empty rectangle shows nothing on the direct route but
  // still causes a full Present on the other.
  if (r.left >= r.right || r.top >= r.bottom) return;
  platform::PixelBuffer pixels;
  Result locked;
  do {
    locked = bb->lock(&r, platform::surface::LockReadOnly, &pixels);
  } while (locked == Result::StillDrawing);
  if (locked != Result::Ok) {
    if (locked == Result::Lost) Restore();
    return;
  }
  // The lock covered only r, so pixels.bits starts at its corner. For a 640x480 source, a request
  // of {600, 400, 700, 500} is cut to {600, 400, 640, 480}, which puts 40x80 pixels.
  const bool put = platform::gpu::putOnWindow(dst.left + r.left - src.left, dst.top + r.top - src.top,
                                              r.width(), r.height(), pixels.bits, pixels.pitch);
  // Unlocked before the fallback, because Present reads the same back buffer.
  bb->unlock();
  if (!put) Present();
}

// Brings the surfaces back in order: back buffer, vertex buffers, movie, internal objects, loaded
// objects. Pictures drawn in the back buffer or the internal objects are not redrawn here; that is
// left to the caller's next frame.
void Restore() {
  auto& d = display();
  if (!d.display || restoring) return;
  restoring = true;
  if (d.backBuffer && d.backBuffer->isLost()) d.backBuffer->restore();
  if (d.hooks.restoreVertexBuffers) d.hooks.restoreVertexBuffers();
  if (d.hooks.restoreMovieSurface) d.hooks.restoreMovieSurface();
  for (int i = 0; i < kFirstLoadedObject; ++i) {
    Surface* s = ObjectSurface(i);
    if (s && s->isLost()) s->restore();
  }
  for (int i = kFirstLoadedObject; i < kObjectCount; ++i) {
    DrawObject& e = Object(i);
    if (!e.name[0] || !e.surface) continue;
    const bool lost = e.surface->isLost();
    if (lost) e.surface->restore();
    if (e.name[0] == '*') {
      // Nothing to reload from: a lost surface comes back empty.
      if (lost) e.surface->colorFill(nullptr, 0);
      continue;
    }
    // The entry's own key colour is made current before its reload. Entries with a file are
    // reloaded whether or not their surface was lost.
    SetKeyColor(e.keyColor);
    detail::reloadEntry(i);
  }
  restoring = false;
}

// ---- Clears and copies ------------------------------------------------------------------

Result Clear() {
  auto& d = display();
  if (!d.backBuffer) return Result::Failed;
  return d.backBuffer->colorFill(nullptr, 0);
}

// Clears the size recorded in the entry, not the surface's own.
Result ClearObject(int index) {
  DrawObject& e = Object(index);
  if (!e.surface) return Result::Failed;
  const Rect r{0, 0, e.width, e.height};
  return e.surface->colorFill(&r, 0);
}

// Works on the back buffer directly and takes no notice of the clip.
Result ClearRect(int left, int top, int right, int bottom) {
  auto& d = display();
  if (!d.backBuffer) return Result::Failed;
  const Rect r{left, top, right, bottom};
  return d.backBuffer->colorFill(&r, 0);
}

// Trims the source rectangle by as much as the copy sticks out, and moves the target to match.
// With clip {0, 0, 640, 480}, a 32x32 source at (-10, 470) becomes {10, 0, 32, 10} at (0, 470). On
// false the arguments may already be changed, so callers must drop the copy.
bool detail::clipCopy(int& x, int& y, Rect& r) {
  const Rect& c = display().clip;
  if (x + r.width() > c.right) r.right -= x + r.width() - c.right;
  if (y + r.height() > c.bottom) r.bottom -= y + r.height() - c.bottom;
  if (x < c.left) {
    r.left += c.left - x;
    x = c.left;
  }
  if (y < c.top) {
    r.top += c.top - y;
    y = c.top;
  }
  return r.left < r.right && r.top < r.bottom;  // something is left to copy
}

// An opaque copy: no colour key is used, so black pixels overwrite the target too. After a loss
// the surfaces are restored but this copy is not repeated.
void PutObject(int x, int y, int index, int left, int top, int right, int bottom) {
  auto& d = display();
  Surface* bb = d.backBuffer.get();
  Surface* src = ObjectSurface(index);
  if (!bb || !src) return;
  Rect r{left, top, right, bottom};
  if (!detail::clipCopy(x, y, r)) return;
  // Whole backgrounds and logos: the plain copy where it applies.
  if (platform::backbuffer::copyUnscaled(*bb, *src, r, x, y) == platform::backbuffer::CopyResult::Done)
    return;
  if (bb->bltFast(x, y, *src, &r, false) == Result::Lost) Restore();
}

void StretchObject(int x, int y, int index, int left, int top, int right, int bottom, int width, int height) {
  auto& d = display();
  Surface* bb = d.backBuffer.get();
  Surface* src = ObjectSurface(index);
  if (!bb || !src) return;
  if (d.stretch) {
    // This route ignores the clip; the one below ends in PutObject and so obeys it.
    const Rect to{x, y, x + width, y + height}, from{left, top, right, bottom};
    if (bb->blt(&to, *src, &from) == Result::Lost) Restore();
    return;
  }
  {
    // The scaled picture is built in the buffer object, replacing its contents. The enclosing
    // block ends both DCs, and with them the locks, before PutObject copies from that surface.
    detail::SurfaceDC bufferDC(ObjectSurface(kBufferObject));
    detail::SurfaceDC objectDC(src, true);
    if (!bufferDC.get() || !objectDC.get()) return;
    bufferDC.get()->setStretchBltMode(platform::gdi::HALFTONE);
    platform::gdi::stretchBlt(*bufferDC.get(), 0, 0, width, height, objectDC.get(), left, top, right - left,
                              bottom - top, platform::gdi::SRCCOPY);
  }
  PutObject(x, y, kBufferObject, 0, 0, width, height);
}

// The reverse of StretchObject: x, y, width and height lie in the object, the other rectangle in
// the back buffer. The clip plays no part.
void GrabScreen(int x, int y, int index, int left, int top, int right, int bottom, int width, int height) {
  auto& d = display();
  Surface* bb = d.backBuffer.get();
  Surface* dst = ObjectSurface(index);
  if (!bb || !dst) return;
  if (d.stretch) {
    const Rect to{x, y, x + width, y + height}, from{left, top, right, bottom};
    if (dst->blt(&to, *bb, &from) == Result::Lost) Restore();
    return;
  }
  detail::SurfaceDC screenDC(bb, true);
  detail::SurfaceDC objectDC(dst);
  if (!screenDC.get() || !objectDC.get()) return;
  objectDC.get()->setStretchBltMode(platform::gdi::HALFTONE);
  platform::gdi::stretchBlt(*objectDC.get(), x, y, width, height, screenDC.get(), left, top, right - left,
                            bottom - top, platform::gdi::SRCCOPY);
}

void Line(int x1, int y1, int x2, int y2, COLORREF color, int penWidth) {
  Surface* bb = display().backBuffer.get();
  if (!bb) return;
  // Only the pixels the pen can reach go through memory: locking the whole back buffer
  // read back and wrote every pixel of it for each line (the build's progress bar drew
  // hundreds of them).
  const int64_t reach = int64_t(std::max(penWidth, 1)) + 1;
  const auto cut = [](int64_t v, int64_t hi) { return int(std::clamp<int64_t>(v, 0, hi)); };
  platform::surface::Rect area;
  area.left = cut(int64_t(std::min(x1, x2)) - reach, bb->width());
  area.top = cut(int64_t(std::min(y1, y2)) - reach, bb->height());
  area.right = cut(int64_t(std::max(x1, x2)) + reach + 1, bb->width());
  area.bottom = cut(int64_t(std::max(y1, y2)) + reach + 1, bb->height());
  if (area.width() <= 0 || area.height() <= 0) return;  // wholly outside: nothing is drawn
  // Ends so far out that moving them would overflow take the whole surface.
  const bool movable =
      int64_t(std::min(x1, x2)) - area.left >= INT32_MIN && int64_t(std::min(y1, y2)) - area.top >= INT32_MIN;
  if (!movable) area = {0, 0, bb->width(), bb->height()};
  detail::SurfaceDC dc(bb, false, &area);
  if (!dc.get()) return;
  const platform::gdi::Pen previous =
      dc.get()->selectObject(platform::gdi::Pen{platform::gdi::PS_SOLID, penWidth, color});
  // The DC's origin is the area's corner, so the ends move with it: (10, 20) in an area starting
  // at (8, 18) is drawn at (2, 2).
  dc.get()->moveTo(x1 - area.left, y1 - area.top);
  dc.get()->lineTo(x2 - area.left, y2 - area.top);
  dc.get()->selectObject(previous);
}

// Repeated calls return the same DC, and the back buffer stays locked until ReleaseScreenDC.
// Without a back buffer the lock fails and the result is null.
platform::gdi::DC* GetScreenDC() {
  auto& d = display();
  if (d.screenDC) return d.screenDC.get();
  Surface* bb = d.backBuffer.get();
  platform::PixelBuffer pixels;
  if (detail::lockWhole(bb, &pixels) != Result::Ok) return nullptr;
  d.screenDC = platform::gdi::createDC(pixels);
  if (!d.screenDC) {
    bb->unlock();
    return nullptr;
  }
  d.screenDCSurface = bb;
  return d.screenDC.get();
}

// Calling this with no DC open does nothing. The unlock goes to the surface remembered when the DC
// was made.
void ReleaseScreenDC() {
  auto& d = display();
  if (!d.screenDC) return;
  d.screenDC.reset();
  if (d.screenDCSurface) d.screenDCSurface->unlock();
  d.screenDCSurface = nullptr;
}

}  // namespace zuDraw
