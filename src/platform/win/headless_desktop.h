// The headless backend's desktop (what platform/shell/desktop.h asks about), for tests and
// offscreen wallpaper runs: top-level windows of other programs of three kinds in one stacking
// order with ours, the active window, maximised and full-screen state, and whether a screen
// saver shows. It starts as a bare root: no icon window, nothing active, no saver.
//
// Placement follows a window manager's layers: a new Desktop window goes to the bottom, a new
// Normal or Dock window to the top (below our window while that one is topmost), our window
// in the desktop layer wherever it is restacked, in front at the top. Every change of the
// stacking or of a window's visibility posts the stacking watch's message, as a display's
// events would.
//
// Not thread-safe: call from the program's thread, with the headless backend in use (every
// function does nothing, or returns 0, otherwise).
#pragma once

#include <string>

#include "platform/win/win.h"

namespace platform::win::headless {

enum class ClientKind { Normal, Desktop, Dock };

// A visible top-level window of another program; rect in screen coordinates. seeThrough: what
// lies below it shows between its contents (a desktop icon window under a compositing
// manager). Returns its Hwnd.
Hwnd addClient(ClientKind kind, const std::string& className, Rect rect, bool seeThrough = false);
// Another program restacks its window: to the top (still below a topmost window of ours) or to
// the bottom.
bool raiseClient(Hwnd window);
bool lowerClient(Hwnd window);
// Shown or hidden by its program.
bool showClient(Hwnd window, bool visible);
// The window's state as its program or the window manager set it.
bool setMaximized(Hwnd window, bool maximized);
bool setFullscreen(Hwnd window, bool fullscreen);
// The window the desktop makes active (0: none).
void setActiveClient(Hwnd window);
void setScreenSaverActive(bool active);

}  // namespace platform::win::headless
