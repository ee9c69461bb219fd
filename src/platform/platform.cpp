/*
 * Switches the window, clock, audio, screen-copy and message-box layers together, so they agree on
 * one backend. The two desktop starts select the window backend first and return false before
 * touching the other layers, which lets a caller try another start next. Every start sets each
 * layer again, because an earlier start may have left its own choice there. displayIdentity()
 * depends on the backend chosen, so it belongs after a start; waylandSession() reads only the
 * environment.
 */
#include "platform/platform.h"

#include <cstdlib>
#include <string_view>

#include "platform/audio/audio.h"
#include "platform/gdi/gdi.h"
#include "platform/os/os.h"
#include "platform/ui/gtk_ui.h"
#include "platform/ui/ui.h"
#include "platform/win/wayland_win.h"
#include "platform/win/win.h"

namespace platform {

bool startX11() {
  if (!win::useX11Backend()) return false;
  // Needed after an earlier startHeadless(), which leaves the virtual clock on and audio on
  // "dummy".
  os::disableVirtualClock();
  audio::setDriver("");
  gdi::setScreenGrabber([](gdi::Bitmap& out) { return gdi::grabX11Screen(out); });
  gdi::setRootPictureGrabber([](gdi::Bitmap& out) { return gdi::grabRootPixmap(out); });
  ui::useDisplayBoxes();
  return true;
}

bool waylandSession() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  // An empty $WAYLAND_DISPLAY counts as unset.
  return (display && *display) || (type && std::string_view(type) == "wayland");
}

std::string displayIdentity() {
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
  };
  // Every backend but Wayland takes this branch, headless included.
  if (win::backendName() != "wayland") return env("DISPLAY").empty() ? "none" : env("DISPLAY");
  const std::string socket = env("WAYLAND_DISPLAY").empty() ? "wayland-0" : env("WAYLAND_DISPLAY");
  // An absolute socket name stands alone; with $WAYLAND_DISPLAY unset and $XDG_RUNTIME_DIR
  // "/run/user/1000" the result is "wayland-/run/user/1000/wayland-0".
  return "wayland-" + (socket[0] == '/' ? socket : env("XDG_RUNTIME_DIR") + "/" + socket);
}

bool startWayland() {
  if (!win::wayland::useWaylandBackend()) return false;
  os::disableVirtualClock();
  audio::setDriver("");
  gdi::setScreenGrabber([](gdi::Bitmap& out) {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    if (win::wayland::captureScreen(pixels, w, h)) {
      out = gdi::Bitmap(w, h);
      out.pixels() = std::move(pixels);
      return true;
    }
    // Where the compositor lets nobody copy the screen, the screen shows black.
    w = win::getSystemMetrics(win::SM_CXSCREEN);
    h = win::getSystemMetrics(win::SM_CYSCREEN);
    if (w <= 0 || h <= 0) return false;
    out = gdi::Bitmap(w, h);
    return true;
  });
  // Drops the X root pixmap reader that an earlier startX11() installed.
  gdi::setRootPictureGrabber(nullptr);
  ui::useDisplayBoxes();
  return true;
}

void startHeadless(int screenWidth, int screenHeight, const HeadlessOptions& options) {
  os::enableVirtualClock(options.clockStartMs);
  audio::setDriver("dummy");
  win::useHeadlessBackend(screenWidth, screenHeight);
  gdi::setScreenGrabber(nullptr);
  gdi::setRootPictureGrabber(nullptr);
  ui::setMessageBoxHandler(nullptr);
  ui::setBeepHandler(nullptr);
}

}  // namespace platform
