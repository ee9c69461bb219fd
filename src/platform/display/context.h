// The GL context for "the display" of a window: on the window itself when the window
// backend can name its native X11 handles, otherwise headless (no surface; frames go to
// the frame sink only).
//
// A context that is already current and fits (headless for a headless request, or on the
// same window) is reused and left alone by close(); one made here is destroyed by close().
#pragma once

#include <cstdint>

#include "platform/win/win.h"

namespace platform::display {

struct NativeWindow {
  void* display = nullptr;  // the Xlib Display*
  uint64_t window = 0;      // the X window id
};

// Names the native handles of a window; false for a window that cannot be drawn into (the
// display is then headless). The X11 backend's windows are known by default.
using NativeWindowProvider = bool (*)(win::Hwnd hwnd, NativeWindow* out);
void setNativeWindowProvider(NativeWindowProvider provider);

// Whether a GL surface can go straight on the window: one the X display shows in true
// colour (15 to 32 bits), the kind EGL offers configs for. False headless and for a
// window that is gone.
bool canDrawOn(win::Hwnd hwnd);

// False when no context could be made (the reason is gpu::lastError()).
bool open(win::Hwnd hwnd);
void close();
// Bits per pixel of the desktop: 16 for a 15- or 16-bit X screen, else 32 (also headless).
int desktopBitsPerPixel();

// The open display draws into a window (presenting swaps).
bool onWindow();

}  // namespace platform::display
