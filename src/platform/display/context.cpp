#include "platform/display/context.h"

#include "platform/gpu/context.h"
#include "platform/win/backend.h"
#include "platform/win/wayland_win.h"
#include "platform/win/x11_win.h"

namespace platform::display {
namespace {
// Windows of the X11 backend draw through its own connection.
bool x11Provider(win::Hwnd hwnd, NativeWindow* out) {
  out->display = win::x11::display();
  out->window = out->display ? win::drawableHandle(hwnd) : 0;
  return out->display && out->window;
}

NativeWindowProvider provider = x11Provider;
bool owned = false;
uint64_t ownedWindow = 0;
}  // namespace

void setNativeWindowProvider(NativeWindowProvider p) { provider = p; }

bool canDrawOn(win::Hwnd hwnd) {
  if (win::wayland::display()) return win::isWindow(hwnd);
  return win::x11::trueColorWindow(win::nativeHandle(hwnd));
}

bool open(win::Hwnd hwnd) {
  // A Wayland window draws through the surfaces its backend gives it.
  if (void* wlDisplay = win::wayland::display(); wlDisplay && hwnd && win::isWindow(hwnd)) {
    const uint64_t native = win::nativeHandle(hwnd);
    if (gpu::active() && gpu::kind() == gpu::Kind::Window && ownedWindow == native) return true;
    if (!gpu::createForWayland(wlDisplay, native)) return false;
    owned = true;
    ownedWindow = native;
    return true;
  }
  NativeWindow native;
  const bool windowed = provider && hwnd && provider(hwnd, &native) && native.display && native.window;
  if (windowed) {
    if (gpu::active() && gpu::kind() == gpu::Kind::Window && ownedWindow == native.window) return true;
    // A window of another program can take ours with it at any moment (a preview whose
    // host went away); the driver must never be handed a window that is gone.
    win::Backend* backend = win::currentBackend();
    if (backend && !backend->nativeExists(native.window)) return false;
    if (!gpu::createForWindow(native.display, native.window)) return false;
    owned = true;
    ownedWindow = native.window;
    return true;
  }
  if (gpu::active() && gpu::kind() == gpu::Kind::Headless) return true;
  if (!gpu::createHeadless()) return false;
  owned = true;
  ownedWindow = 0;
  return true;
}

void close() {
  if (owned) gpu::destroy();
  owned = false;
  ownedWindow = 0;
}

int desktopBitsPerPixel() {
  const int depth = win::x11::screenDepth();
  return depth == 16 || depth == 15 ? 16 : 32;
}

bool onWindow() { return gpu::active() && gpu::kind() == gpu::Kind::Window; }

}  // namespace platform::display
