// The Wayland window backend: our windows on the compositor named by $WAYLAND_DISPLAY.
//
// platform::startWayland() (platform/platform.h) selects it with the rest of the platform
// layer; it fails, with nothing changed, when no compositor answers or the compositor lacks the
// layer shell (zwlr_layer_shell_v1), which every window we show needs.
//
// The screen is the outputs' layout: wl_output (version 4 names and descriptions) with
// zxdg_output_manager_v1's logical positions and sizes, moved so that its top-left corner is
// (0, 0); the desktop window is that rectangle. A window of ours is shown only when it is a
// top-level window covering the whole screen (the saver and the live wallpaper are): it then
// has one layer surface per output, anchored to all four edges, with exclusive zone -1, and
// the one picture drawn across the layout (each surface shows its output's part of it).
// Other windows of ours (the tray window, config mode's hidden window) live in memory only.
//
//   layer (desktop_backend.h)  layer shell layer       keyboard   input region
//   Normal (the saver)         OVERLAY                 exclusive  whole
//   Desktop (the wallpaper)    BACKGROUND (BOTTOM when the desktop draws its icons on the
//                              background layer)       none       empty: clicks reach the desktop
//   Front                      OVERLAY                 on demand  whole
//
// Input: wl_seat's pointer and keyboard become the same window messages the X11 backend sends
// (keys by their unshifted key symbol through xkbcommon; left, right and middle buttons;
// a pointer entering a surface is a move). Key repeat is not reported.
//
// Frames: whoever draws into a surface asks for its frame callback before each commit
// (requestFrame) and draws into it again only once the callback came (frameReady); a surface
// the compositor does not show gets no callbacks and so no frames. A window whose every
// surface has waited longer than kHiddenAfterMs for its callback is not seen (the wallpaper's
// pause).
//
// Limits: no warping or confining of the pointer, no global hot keys (registerHotKey fails),
// messages to other programs' windows are dropped (they have none we can name). A lost
// connection is said in one line on stderr, and our windows get WM_CLOSE.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/win.h"

namespace platform::win::wayland {

constexpr uint32_t kHiddenAfterMs = 1000;

// Connects to $WAYLAND_DISPLAY and installs the backend; false, with nothing changed, when
// that fails or the compositor lacks the layer shell.
bool useWaylandBackend();

// The wl_display* of the backend in use, nullptr with another backend or once it is lost.
void* display();
bool connectionLost();

struct OutputInfo {
  std::string name;  // the connector ("HEADLESS-1", "DP-2"), empty when not told
  std::string description;
  Rect logical;  // in screen coordinates
  int scale = 1;
};
// The outputs in the compositor's order; empty without the backend.
std::vector<OutputInfo> outputs();

// The screen's pixels (0x00RRGGBB, rows top first), each output copied with the screencopy
// protocol; false when the compositor offers none or a copy fails. canCaptureScreen() says
// whether it offers one.
bool captureScreen(std::vector<uint32_t>& pixels, int& width, int& height);
bool canCaptureScreen();

// One surface a window of ours shows on: the wl_surface*, its size in surface coordinates, and
// the part of the window's client area it shows.
struct WindowSurface {
  void* surface = nullptr;
  int width = 0, height = 0;
  Rect place;
};
// The configured surfaces of one of our windows (its native id); empty when it has none.
std::vector<WindowSurface> surfacesOf(uint64_t native);
// Called (with the wl_surface*) just before a surface of ours goes, so whoever draws into it
// can let its EGL surface go first; with nullptr just before the connection itself goes.
using SurfaceGoing = void (*)(void* surface);
void setSurfaceGoingHandler(SurfaceGoing handler);
// Asks for the surface's frame callback with the next commit.
void requestFrame(void* surface);
// The callback asked for last has come (true when none was asked for).
bool frameReady(void* surface);
// How long the callback asked for last has been waited for; 0 when it came.
uint32_t framePendingMs(void* surface);
// Handles events until the surface's callback came or timeoutMs passed; true when it came.
bool waitFrame(void* surface, uint32_t timeoutMs);

}  // namespace platform::win::wayland
