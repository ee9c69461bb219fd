// The EGL context's state, shared by egl_context.cpp (headless and X11 window contexts) and
// wayland_context.cpp (a Wayland window, one surface per output). Not for use outside gpu/.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <string>
#include <string_view>

#include "platform/gpu/context.h"

namespace platform::gpu::detail {

struct State {
  Kind kind = Kind::NoContext;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;  // X11: the window's; Wayland: the one drawn into now
  unsigned long window = 0;             // the X window of an X11 window context
  bool wayland = false;                 // the surfaces are wayland_context.cpp's
  Info info;
  std::string error;
  uint32_t generation = 0;
  uint32_t stateEpoch = 0;
};
State& state();

bool hasExtension(const char* list, std::string_view name);
// Records the failure with EGL's error code; false.
bool fail(const std::string& what);
// The same, then gives up what was made so far.
bool abandon(const std::string& what);
bool initialize(EGLDisplay display);
EGLContext createCoreContext(EGLDisplay display, EGLConfig config);
// Makes the context current (on state().surface, or none) and reads what it offers.
bool finishCreation(Kind kind);

// wayland_context.cpp: what destroy(), swapBuffers(), windowSize() and setSwapInterval() do for
// a Wayland window.
void releaseWaylandSurfaces();
bool waylandSwap();
bool waylandWindowSize(int* width, int* height);
bool waylandSwapInterval(int interval);
int waylandSurfaceCount();
bool waylandSelectSurface(int index, SurfacePlace* place);

}  // namespace platform::gpu::detail
