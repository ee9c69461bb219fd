// The GL context: one EGL display and one OpenGL 3.3 core context per process.
//
// Two ways to get it:
//  - createHeadless(): no window; the context is made current without a surface and
//    everything renders into framebuffer objects. Tries EGL_MESA_platform_surfaceless
//    first, then the first EGL device (EGL_EXT_platform_device).
//  - createForWindow(): EGL on the X11 platform with a window surface; presenting is
//    swapBuffers(), paced by setSwapInterval(0 or 1).
//  - createForWayland(): EGL on the Wayland platform, one wl_egl_window surface per output
//    surface of the window (they come and go with the outputs and the window's visibility).
//    A frame is presented on each surface in turn: selectSurface(i), draw, swapBuffers().
//    Swap interval 1 waits (a bounded while) for a surface's frame callback before drawing
//    into it again; with 0 a surface whose callback has not come yet is left out of the frame.
//    Either way no surface is drawn into faster than the compositor shows it, and a surface it
//    does not show at all is not drawn into.
// Both fail with a reason in lastError(); nothing here shows a message.
//
// The program has one thread, so the context stays current on it from creation to
// destroy(). GL object names belong to one context: generation() changes whenever a new
// context is created, so holders of names can tell theirs are gone.
//
// Fences (Fence) mark a point in the GL command stream; pending() polls it without
// waiting (timeout 0), which is how "still drawing" is told.
#pragma once

#include <cstdint>
#include <string>

namespace platform::gpu {

enum class Kind : uint8_t { NoContext, Headless, Window };

struct Info {
  std::string vendor;
  std::string renderer;  // GL_RENDERER, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"
  std::string version;   // GL_VERSION
  int maxTextureSize = 0;
  int maxSamples = 0;  // GL_MAX_SAMPLES: 0 or 1 means no multisampling
  bool s3tc = false;   // GL_EXT_texture_compression_s3tc (DXT1, DXT3, DXT5 uploads)
};

// Creates the headless context; destroys any previous one first.
bool createHeadless();

// Creates a context drawing into an X11 window. `x11Display` is the Xlib Display*,
// `x11Window` the Window id; both stay owned by the caller and must outlive the context.
bool createForWindow(void* x11Display, uint64_t x11Window);

// Creates a context drawing into the Wayland window with the native id `window` of the
// Wayland window backend; `wlDisplay` is its wl_display*.
bool createForWayland(void* wlDisplay, uint64_t window);

// Releases the context, its surface and the EGL display. Safe to call when none exists.
void destroy();

Kind kind();
bool active();  // a context exists and is current
const Info& info();
const std::string& lastError();
uint32_t generation();  // 0 before the first context; new value per created context

// Window contexts only (false otherwise). 1 waits for the vertical blank at each swap.
bool setSwapInterval(int interval);
bool swapBuffers();
bool windowSize(int* width, int* height);  // the window's current size
// Puts width x height X8R8G8B8 pixels (top row first, `pitch` bytes a row) at (x, y) of the
// window straight away, beside the swap chain: the rest of the window keeps what the last swap
// showed, and the next swap covers all of it again. For updates of a few pixels, where a swap
// would send the whole window. False when it cannot be done (no window, a window that is not
// 24- or 32-bit true colour, a lost connection).
bool putOnWindow(int x, int y, int width, int height, const void* pixels, int pitch);

// Where one surface of a window context shows the window: the part of the window's client
// area, whose size is also the surface's.
struct SurfacePlace {
  int x = 0, y = 0, width = 0, height = 0;
};
// Window contexts: the surfaces to present this frame on (an X11 window has one, which shows
// all of it). 0 without a window context, or when no surface is ready for a frame.
int surfaceCount();
// Makes surface `index` the one drawn into (the default framebuffer) and swapped; false when
// it cannot be.
bool selectSurface(int index, SurfacePlace* place);

// Code that keeps a cache of GL state (the 3D device) compares this number before it
// relies on the cache: every module that changes GL state behind its back bumps it.
uint32_t stateEpoch();
void touchState();

// A GL fence sync. Move-only; a default Fence is empty (never pending).
class Fence {
 public:
  Fence() = default;
  ~Fence();
  Fence(Fence&& other) noexcept;
  Fence& operator=(Fence&& other) noexcept;
  Fence(const Fence&) = delete;
  Fence& operator=(const Fence&) = delete;

  void insert();                  // replaces any earlier point with "now" (and flushes)
  bool pending();                 // true while the GPU has not reached the point; never waits
  bool wait(uint64_t timeoutNs);  // true when reached within the time
  void clear();
  bool empty() const { return sync_ == nullptr; }

 private:
  void* sync_ = nullptr;  // GLsync
  uint32_t generation_ = 0;
};

}  // namespace platform::gpu
