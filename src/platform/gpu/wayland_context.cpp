// EGL on the Wayland platform: one context, one wl_egl_window surface per output surface of the
// window, each made when its surface is first drawn into and let go before the surface goes.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <wayland-egl.h>

#include <algorithm>
#include <vector>

#include "platform/gpu/context.h"
#include "platform/gpu/egl_internal.h"
#include "platform/os/os.h"
#include "platform/win/wayland_win.h"

namespace platform::gpu {

namespace {

namespace wl = win::wayland;

// How long a frame waits for the compositor's go-ahead on its surfaces with swap interval 1:
// a little over one refresh. A surface waited for longer than kStaleMs is not shown (another
// window covers it): it is left out at once.
constexpr uint32_t kFrameWaitMs = 40;
constexpr uint32_t kStaleMs = 100;

struct Target {
  void* surface = nullptr;  // the wl_surface*
  wl_egl_window* window = nullptr;
  EGLSurface egl = EGL_NO_SURFACE;
  int width = 0, height = 0;
};

struct WaylandState {
  uint64_t window = 0;
  EGLConfig config = nullptr;
  int interval = 1;
  std::vector<Target> targets;
  std::vector<wl::WindowSurface> frame;  // the surfaces of the frame being presented
  int current = -1;                      // index into frame
} wls;

void dropTarget(Target& t) {
  detail::State& s = detail::state();
  if (t.egl != EGL_NO_SURFACE) {
    if (s.surface == t.egl) {
      eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context);
      s.surface = EGL_NO_SURFACE;
    }
    eglDestroySurface(s.display, t.egl);
  }
  if (t.window) wl_egl_window_destroy(t.window);
  t = Target{};
}

void onSurfaceGoing(void* surface) {
  if (!surface) {
    // The connection goes: the EGL display on it goes first.
    if (detail::state().wayland) destroy();
    return;
  }
  for (auto it = wls.targets.begin(); it != wls.targets.end(); ++it)
    if (it->surface == surface) {
      dropTarget(*it);
      wls.targets.erase(it);
      break;
    }
  std::erase_if(wls.frame, [&](const wl::WindowSurface& f) { return f.surface == surface; });
  wls.current = -1;
}

Target* targetFor(const wl::WindowSurface& f) {
  detail::State& s = detail::state();
  auto it = std::find_if(wls.targets.begin(), wls.targets.end(),
                         [&](const Target& t) { return t.surface == f.surface; });
  if (it != wls.targets.end()) {
    if (it->width != f.width || it->height != f.height) {
      wl_egl_window_resize(it->window, f.width, f.height, 0, 0);
      it->width = f.width;
      it->height = f.height;
    }
    return &*it;
  }
  Target t;
  t.surface = f.surface;
  t.width = f.width;
  t.height = f.height;
  t.window = wl_egl_window_create(static_cast<wl_surface*>(f.surface), f.width, f.height);
  if (!t.window) return nullptr;
  t.egl = eglCreatePlatformWindowSurface(s.display, wls.config, t.window, nullptr);
  if (t.egl == EGL_NO_SURFACE) {
    wl_egl_window_destroy(t.window);
    detail::fail("cannot create an EGL surface on a Wayland surface");
    return nullptr;
  }
  // The pacing is ours (frame callbacks): a swap never blocks on a surface the compositor hides.
  if (eglMakeCurrent(s.display, t.egl, t.egl, s.context)) {
    s.surface = t.egl;
    eglSwapInterval(s.display, 0);
  }
  wls.targets.push_back(t);
  return &wls.targets.back();
}

}  // namespace

bool createForWayland(void* wlDisplay, uint64_t window) {
  destroy();
  detail::State& s = detail::state();
  if (!wlDisplay || !window || wl::connectionLost()) {
    s.error = "no Wayland display or window";
    return false;
  }
  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, wlDisplay, nullptr);
  if (display == EGL_NO_DISPLAY || !detail::initialize(display))
    return detail::fail("cannot initialise EGL on the Wayland display");
  if (!eglBindAPI(EGL_OPENGL_API)) return detail::abandon("eglBindAPI(EGL_OPENGL_API) failed");
  if (!detail::hasExtension(eglQueryString(s.display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context"))
    return detail::abandon("EGL on Wayland lacks EGL_KHR_surfaceless_context");
  // Opaque: what the compositor puts behind a surface must not show through.
  const EGLint want[] = {EGL_SURFACE_TYPE,
                         EGL_WINDOW_BIT,
                         EGL_RENDERABLE_TYPE,
                         EGL_OPENGL_BIT,
                         EGL_RED_SIZE,
                         8,
                         EGL_GREEN_SIZE,
                         8,
                         EGL_BLUE_SIZE,
                         8,
                         EGL_NONE};
  EGLConfig configs[64];
  EGLint n = 0;
  if (!eglChooseConfig(s.display, want, configs, 64, &n) || n < 1)
    return detail::abandon("no EGL window config for desktop OpenGL on Wayland");
  EGLConfig config = configs[0];
  for (EGLint i = 0; i < n; ++i) {
    EGLint alpha = -1;
    if (eglGetConfigAttrib(s.display, configs[i], EGL_ALPHA_SIZE, &alpha) && alpha == 0) {
      config = configs[i];
      break;
    }
  }
  s.context = detail::createCoreContext(s.display, config);
  if (s.context == EGL_NO_CONTEXT) return detail::abandon("cannot create an OpenGL 3.3 core context");
  s.wayland = true;
  s.surface = EGL_NO_SURFACE;
  wls = WaylandState{};
  wls.window = window;
  wls.config = config;
  wl::setSurfaceGoingHandler(onSurfaceGoing);
  return detail::finishCreation(Kind::Window);
}

namespace detail {

void releaseWaylandSurfaces() {
  for (Target& t : wls.targets) dropTarget(t);
  wls = WaylandState{};
  wl::setSurfaceGoingHandler(nullptr);
}

bool waylandSwapInterval(int interval) {
  wls.interval = interval;
  return true;
}

bool waylandWindowSize(int* width, int* height) {
  if (wl::connectionLost()) return false;
  int w = 0, h = 0;
  for (const wl::WindowSurface& f : wl::surfacesOf(wls.window)) {
    w = std::max(w, int(f.place.right));
    h = std::max(h, int(f.place.bottom));
  }
  if (w <= 0 || h <= 0) return false;
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

int waylandSurfaceCount() {
  wls.frame.clear();
  wls.current = -1;
  if (wl::connectionLost()) return 0;
  const std::vector<wl::WindowSurface> all = wl::surfacesOf(wls.window);
  // Gone surfaces' EGL surfaces went through onSurfaceGoing; sizes are taken in targetFor.
  if (wls.interval > 0) {
    const uint32_t start = os::timeGetTime();
    for (const wl::WindowSurface& f : all) {
      const uint32_t pending = wl::framePendingMs(f.surface);
      if (pending == 0 || pending > kStaleMs) continue;
      const uint32_t spent = os::timeGetTime() - start;
      if (spent < kFrameWaitMs) wl::waitFrame(f.surface, kFrameWaitMs - spent);
    }
  }
  for (const wl::WindowSurface& f : all)
    if (wl::frameReady(f.surface)) wls.frame.push_back(f);
  return int(wls.frame.size());
}

bool waylandSelectSurface(int index, SurfacePlace* place) {
  State& s = state();
  if (index < 0 || index >= int(wls.frame.size()) || wl::connectionLost()) return false;
  const wl::WindowSurface f = wls.frame[size_t(index)];
  Target* t = targetFor(f);
  if (!t) return false;
  if (s.surface != t->egl) {
    if (!eglMakeCurrent(s.display, t->egl, t->egl, s.context)) return false;
    s.surface = t->egl;
  }
  wls.current = index;
  if (place) *place = SurfacePlace{f.place.left, f.place.top, f.width, f.height};
  return true;
}

bool waylandSwap() {
  State& s = state();
  if (wls.current < 0 || s.surface == EGL_NO_SURFACE || wl::connectionLost()) return false;
  // The callback rides on the commit the swap makes.
  wl::requestFrame(wls.frame[size_t(wls.current)].surface);
  return eglSwapBuffers(s.display, s.surface) == EGL_TRUE;
}

}  // namespace detail

}  // namespace platform::gpu
