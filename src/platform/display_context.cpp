/*
 * Chooses between a window-backed and a headless GPU context. open() asks the registered provider
 * for native handles and goes headless when it gets none; close() destroys the context only once
 * open() has created one.
 */
#include "platform/display_context.h"

#include "platform/gpu.h"

namespace platform::display {
namespace {
NativeWindowProvider provider = nullptr;
bool owned = false;
uint64_t ownedWindow = 0;
}  // namespace

void setNativeWindowProvider(NativeWindowProvider p) { provider = p; }

bool open(win::Hwnd hwnd) {
  NativeWindow native;
  const bool windowed = provider && hwnd && provider(hwnd, &native) && native.display && native.window;
  if (windowed) {
    if (gpu::active() && gpu::kind() == gpu::Kind::Window && ownedWindow == native.window) return true;
    // A window context that cannot be made ends in false; headless is not tried in its place.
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

bool onWindow() { return gpu::active() && gpu::kind() == gpu::Kind::Window; }

}  // namespace platform::display
