// EGL backend of the GL context: headless (surfaceless or device platform) and X11 window.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string_view>

#include "platform/gpu/context.h"
#include "platform/gpu/egl_internal.h"
#include "platform/gpu/gl.h"
#include "platform/gpu/renderer_threads.h"
#include "platform/win/x11_win.h"

namespace platform::gpu {
namespace detail {

State& state() {
  static State s;
  return s;
}

// Matches whole names in a space-separated list. Looking for "EGL_EXT_platform" in
// "EGL_EXT_platform_device" finds position 0, but the next character is '_', so the search goes on
// behind it. A null list, as EGL gives when it has no client extensions, counts as empty.
bool hasExtension(const char* list, std::string_view name) {
  if (!list) return false;
  std::string_view all(list);
  size_t pos = 0;
  while ((pos = all.find(name, pos)) != std::string_view::npos) {
    bool startOk = pos == 0 || all[pos - 1] == ' ';
    size_t end = pos + name.size();
    bool endOk = end == all.size() || all[end] == ' ';
    if (startOk && endOk) return true;
    pos = end;
  }
  return false;
}

bool fail(const std::string& what) {
  State& s = state();
  char code[16];
  // Reading the error also resets it, so this must come before other EGL calls. The longest
  // result, with eight hex digits, takes 14 bytes with its terminator.
  snprintf(code, sizeof code, " (0x%04X)", unsigned(eglGetError()));
  s.error = what + code;
  return false;
}

// Records the failure with EGL's error code, then gives up what was made so far.
bool abandon(const std::string& what) {
  // Must come before destroy(), whose own EGL calls would replace the error code.
  fail(what);
  destroy();
  return false;
}

}  // namespace detail

namespace {

using namespace detail;

EGLDisplay surfacelessDisplay() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!hasExtension(client, "EGL_MESA_platform_surfaceless")) return EGL_NO_DISPLAY;
  return eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

EGLDisplay deviceDisplay() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!hasExtension(client, "EGL_EXT_platform_device")) return EGL_NO_DISPLAY;
  auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  if (!queryDevices) return EGL_NO_DISPLAY;
  EGLDeviceEXT devices[8];
  EGLint count = 0;
  // Only the first device is used, so a cap of eight loses nothing.
  if (!queryDevices(8, devices, &count) || count < 1) return EGL_NO_DISPLAY;
  return eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr);
}

}  // namespace

namespace detail {

EGLContext createCoreContext(EGLDisplay display, EGLConfig config) {
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                            3,
                            EGL_CONTEXT_MINOR_VERSION,
                            3,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                            EGL_NONE};
  return eglCreateContext(display, config, EGL_NO_CONTEXT, attribs);
}

// Needs the new context to be current, because every value comes from GL itself.
void readInfo() {
  Info& info = state().info;
  auto str = [](GLenum name) {
    const GLubyte* s = glGetString(name);
    // A null from GL becomes an empty string; building a std::string from null is undefined.
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
  };
  info.vendor = str(GL_VENDOR);
  info.renderer = str(GL_RENDERER);
  info.version = str(GL_VERSION);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &info.maxTextureSize);
  glGetIntegerv(GL_MAX_SAMPLES, &info.maxSamples);
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  info.s3tc = false;
  for (GLint i = 0; i < count; ++i) {
    // The core profile has no single extension string, so the names are fetched one at a time.
    const GLubyte* e = glGetStringi(GL_EXTENSIONS, GLuint(i));
    if (e && std::strcmp(reinterpret_cast<const char*>(e), "GL_EXT_texture_compression_s3tc") == 0) {
      info.s3tc = true;
    }
  }
}

// Once loaded, the Mesa driver stays for the life of the process: the next context
// (a new preview window, a restored display) does not pay for loading it again, and the
// allocations it keeps in its own globals stay reachable instead of turning into leaks
// of an unloaded library at eglTerminate.
void keepDriverLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const char* name = info->dlpi_name;
        size_t n = name ? std::strlen(name) : 0;
        // Compares the last seven characters: "swrast_dri.so" has 13, so the comparison starts at
        // offset 6.
        if (n > 7 && std::strcmp(name + n - 7, "_dri.so") == 0) {
          // NOLOAD only takes a reference to what is there; NODELETE keeps it.
          dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        // Zero continues the walk over the loaded libraries.
        return 0;
      },
      nullptr);
}

bool finishCreation(Kind kind) {
  State& s = state();
  // For a headless context the surface is EGL_NO_SURFACE, which is why createHeadless insists on
  // EGL_KHR_surfaceless_context.
  if (!eglMakeCurrent(s.display, s.surface, s.surface, s.context)) {
    return abandon("eglMakeCurrent failed");
  }
  keepDriverLoaded();
  // Set only once the context is current; until then active() and the window calls report false.
  s.kind = kind;
  ++s.generation;
  ++s.stateEpoch;
  readInfo();
  s.error.clear();
  return true;
}

bool initialize(EGLDisplay display) {
  State& s = state();
  // A software renderer reads its thread count here.
  chooseRendererThreads();
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return false;
  s.display = display;
  return true;
}

}  // namespace detail

using namespace detail;

bool createHeadless() {
  destroy();
  State& s = state();
  // Surfaceless first: it needs no device node and works with llvmpipe.
  EGLDisplay display = surfacelessDisplay();
  if (display == EGL_NO_DISPLAY || !initialize(display)) {
    display = deviceDisplay();
    if (display == EGL_NO_DISPLAY || !initialize(display)) {
      return fail("no headless EGL display (neither surfaceless nor device platform)");
    }
  }
  // The bound API is per thread and starts as OpenGL ES; destroy() releases the thread's EGL
  // state, so each creation binds it again.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    return abandon("eglBindAPI(EGL_OPENGL_API) failed");
  }
  const char* ext = eglQueryString(s.display, EGL_EXTENSIONS);
  if (!hasExtension(ext, "EGL_KHR_surfaceless_context")) {
    // No EGL call failed here, so the message carries no error code.
    s.error = "EGL display lacks EGL_KHR_surfaceless_context";
    destroy();
    return false;
  }
  // Without a surface the context needs no config if the display allows that; otherwise the first
  // one able to render desktop OpenGL is taken.
  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (!hasExtension(ext, "EGL_KHR_no_config_context")) {
    const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint n = 0;
    if (!eglChooseConfig(s.display, want, &config, 1, &n) || n < 1) {
      return abandon("no EGL config for desktop OpenGL");
    }
  }
  s.context = createCoreContext(s.display, config);
  if (s.context == EGL_NO_CONTEXT) {
    return abandon("cannot create an OpenGL 3.3 core context");
  }
  return finishCreation(Kind::Headless);
}

bool createForWindow(void* x11Display, uint64_t x11Window) {
  destroy();
  State& s = state();
  if (!x11Display || !x11Window || win::x11::connectionLost()) {
    s.error = "no X11 display or window";
    return false;
  }
  // The surface's config must match the window's visual, so pick the config by it; and the
  // configs are the ones of the window's own screen (a preview host may be on another one).
  auto* dpy = static_cast<Display*>(x11Display);
  Window window = Window(x11Window);
  XWindowAttributes attrs{};
  VisualID visualId = 0;
  int screen = DefaultScreen(dpy);
  if (XGetWindowAttributes(dpy, window, &attrs)) {
    if (attrs.visual) visualId = XVisualIDFromVisual(attrs.visual);
    if (attrs.screen) screen = XScreenNumberOfScreen(attrs.screen);
  }
  const EGLAttrib onScreen[] = {EGL_PLATFORM_X11_SCREEN_KHR, screen, EGL_NONE};
  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, x11Display, onScreen);
  if (display == EGL_NO_DISPLAY || !initialize(display))
    return fail("cannot initialise EGL on the X11 display");
  if (!eglBindAPI(EGL_OPENGL_API)) {
    return abandon("eglBindAPI(EGL_OPENGL_API) failed");
  }
  const EGLint want[] = {EGL_SURFACE_TYPE,
                         EGL_WINDOW_BIT,
                         EGL_RENDERABLE_TYPE,
                         EGL_OPENGL_BIT,
                         EGL_RED_SIZE,
                         5,
                         EGL_GREEN_SIZE,
                         5,
                         EGL_BLUE_SIZE,
                         5,
                         EGL_NONE};
  EGLConfig configs[64];
  EGLint n = 0;
  if (!eglChooseConfig(s.display, want, configs, 64, &n) || n < 1) {
    return abandon("no EGL window config for desktop OpenGL");
  }
  EGLConfig config = configs[0];
  for (EGLint i = 0; i < n; ++i) {
    EGLint id = 0;
    if (eglGetConfigAttrib(s.display, configs[i], EGL_NATIVE_VISUAL_ID, &id) && VisualID(id) == visualId) {
      config = configs[i];
      break;
    }
  }
  // A window of another program (a preview's host, xscreensaver's window) can take ours with it
  // at any moment, and the driver does not survive its window going away while it makes the
  // surface. With the server grabbed no other client's request is carried out meanwhile, so a
  // window that is there now is there until the surface exists. (X errors are recorded and
  // ignored: a window that is gone only makes the query fail.)
  XGrabServer(dpy);
  XWindowAttributes now{};
  const bool there = XGetWindowAttributes(dpy, window, &now) != 0;
  if (there) s.surface = eglCreatePlatformWindowSurface(s.display, config, &window, nullptr);
  XUngrabServer(dpy);
  XFlush(dpy);
  if (!there) {
    // The display stays initialised, as it does when a run ends with its context: terminating
    // it unloads the driver, which then loses memory of its own. The next creation starts with
    // destroy() as always.
    s.error = "the window is gone";
    return false;
  }
  s.window = window;
  if (s.surface == EGL_NO_SURFACE) {
    return abandon("cannot create the EGL window surface");
  }
  s.context = createCoreContext(s.display, config);
  if (s.context == EGL_NO_CONTEXT) {
    return abandon("cannot create an OpenGL 3.3 core context");
  }
  return finishCreation(Kind::Window);
}

void destroy() {
  State& s = state();
  if (s.wayland) releaseWaylandSurfaces();
  s.wayland = false;
  if (s.display != EGL_NO_DISPLAY) {
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (s.context != EGL_NO_CONTEXT) eglDestroyContext(s.display, s.context);
    if (s.surface != EGL_NO_SURFACE) eglDestroySurface(s.display, s.surface);
    eglTerminate(s.display);
    eglReleaseThread();
  }
  s.display = EGL_NO_DISPLAY;
  s.context = EGL_NO_CONTEXT;
  s.surface = EGL_NO_SURFACE;
  s.window = 0;
  s.kind = Kind::NoContext;
  s.info = Info{};
}

Kind kind() { return state().kind; }

bool active() {
  const State& s = state();
  // The kind is tested first: with no context, both sides of the comparison could be
  // EGL_NO_CONTEXT and would match.
  return s.kind != Kind::NoContext && eglGetCurrentContext() == s.context;
}

const Info& info() { return state().info; }
const std::string& lastError() { return state().error; }
uint32_t generation() { return state().generation; }
uint32_t stateEpoch() { return state().stateEpoch; }
// For code that changed GL state directly: the device compares this number with the one it saved
// and sends its context state again when they differ.
void touchState() { ++state().stateEpoch; }

// A window surface's calls go to the X server: none once the connection is lost (a driver may
// loop for ever sending an image over a dead connection).
static bool windowGone(const State& s) { return s.kind != Kind::Window || win::x11::connectionLost(); }

bool setSwapInterval(int interval) {
  const State& s = state();
  if (s.wayland) return s.kind == Kind::Window && waylandSwapInterval(interval);
  if (windowGone(s)) return false;
  return eglSwapInterval(s.display, interval) == EGL_TRUE;
}

bool swapBuffers() {
  const State& s = state();
  if (s.wayland) return s.kind == Kind::Window && waylandSwap();
  if (windowGone(s)) return false;
  return eglSwapBuffers(s.display, s.surface) == EGL_TRUE;
}

bool windowSize(int* width, int* height) {
  const State& s = state();
  if (s.wayland) return s.kind == Kind::Window && waylandWindowSize(width, height);
  if (windowGone(s)) return false;
  EGLint w = 0, h = 0;
  if (!eglQuerySurface(s.display, s.surface, EGL_WIDTH, &w) ||
      !eglQuerySurface(s.display, s.surface, EGL_HEIGHT, &h)) {
    return false;
  }
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

bool putOnWindow(int x, int y, int width, int height, const void* pixels, int pitch) {
  const State& s = state();
  if (s.wayland || windowGone(s) || !s.window || width <= 0 || height <= 0 || !pixels) return false;
  auto* dpy = static_cast<Display*>(win::x11::display());
  if (!dpy) return false;
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(dpy, s.window, &attrs) || !attrs.visual || attrs.visual->c_class != TrueColor ||
      (attrs.depth != 24 && attrs.depth != 32) || attrs.visual->red_mask != 0xFF0000 ||
      attrs.visual->green_mask != 0xFF00 || attrs.visual->blue_mask != 0xFF)
    return false;
  XImage* image = XCreateImage(dpy, attrs.visual, unsigned(attrs.depth), ZPixmap, 0,
                               static_cast<char*>(const_cast<void*>(pixels)), unsigned(width),
                               unsigned(height), 32, pitch);
  if (!image) return false;
  bool ok = image->bits_per_pixel == 32;
  if (ok) {
    image->byte_order = LSBFirst;  // our words as they lie in memory; Xlib swaps for the server
    GC gc = XCreateGC(dpy, s.window, 0, nullptr);
    XPutImage(dpy, s.window, gc, image, 0, 0, x, y, unsigned(width), unsigned(height));
    XFreeGC(dpy, gc);
    XFlush(dpy);
  }
  image->data = nullptr;  // the pixels are the caller's
  XDestroyImage(image);
  return ok;
}

int surfaceCount() {
  const State& s = state();
  if (s.wayland) return s.kind == Kind::Window ? waylandSurfaceCount() : 0;
  return windowGone(s) ? 0 : 1;
}

bool selectSurface(int index, SurfacePlace* place) {
  const State& s = state();
  if (s.wayland) return s.kind == Kind::Window && waylandSelectSurface(index, place);
  int w = 0, h = 0;
  if (index != 0 || !windowSize(&w, &h)) return false;
  if (place) *place = SurfacePlace{0, 0, w, h};
  return true;
}

// --- Fence ---

Fence::~Fence() { clear(); }

Fence::Fence(Fence&& other) noexcept : sync_(other.sync_), generation_(other.generation_) {
  // Ownership moves with the pointer, so the other fence's destructor has nothing to delete.
  other.sync_ = nullptr;
}

Fence& Fence::operator=(Fence&& other) noexcept {
  // Without this test, moving a fence onto itself would delete its sync object.
  if (this != &other) {
    clear();
    sync_ = other.sync_;
    generation_ = other.generation_;
    other.sync_ = nullptr;
  }
  return *this;
}

void Fence::clear() {
  // A fence of a context that is gone went with it.
  if (sync_ && generation_ == state().generation && active()) glDeleteSync(static_cast<GLsync>(sync_));
  sync_ = nullptr;
}

// Replaces an earlier fence. Without a current context it stays empty, which pending() and wait()
// treat as already reached.
void Fence::insert() {
  clear();
  if (!active()) return;
  sync_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  generation_ = state().generation;
  glFlush();  // so the fence is on its way and can signal without anyone waiting
}

bool Fence::pending() {
  if (!sync_) return false;
  if (generation_ != state().generation || !active()) {
    // Forgotten without glDeleteSync, since its context is gone or not current.
    sync_ = nullptr;
    return false;
  }
  // A timeout of zero only polls; insert() has already flushed the fence.
  GLenum r = glClientWaitSync(static_cast<GLsync>(sync_), 0, 0);
  if (r == GL_TIMEOUT_EXPIRED) return true;
  clear();  // reached (or failed: nothing left to wait for)
  return false;
}

// Returns false only on a timeout, and then keeps the fence so it can be waited on again. An empty
// fence, one from another context or a failed wait gives true.
bool Fence::wait(uint64_t timeoutNs) {
  if (!sync_) return true;
  if (generation_ != state().generation || !active()) {
    sync_ = nullptr;
    return true;
  }
  GLenum r = glClientWaitSync(static_cast<GLsync>(sync_), GL_SYNC_FLUSH_COMMANDS_BIT, timeoutNs);
  if (r == GL_TIMEOUT_EXPIRED) return false;
  clear();
  return true;
}

}  // namespace platform::gpu
