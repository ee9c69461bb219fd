// The X11 window backend: our windows are X windows on the display named by $DISPLAY.
//
// platform::startX11() (platform/platform.h) selects it with the rest of the platform layer,
// platform::win::useX11Backend() (win.h) just it; both fail when no display can be
// opened. What the rest of the platform layer needs from it is here: the connection for the
// EGL window surface (gpu::createForWindow(x11::display(), nativeHandle(hwnd))), the root
// window and the screen's depth.
//
// Shapes of top-level windows: a popup exactly the size of the root is the full-screen window
// (_NET_WM_STATE_FULLSCREEN and _NET_WM_STATE_ABOVE, undecorated, placed at 0,0 so it is right
// without a window manager too); other popups are undecorated; captioned windows get the
// window manager's frame, with their client area kept where the window core put it (static
// gravity). Child windows may live inside windows of other programs (the preview); when such a
// parent goes away the child is destroyed with WM_DESTROY, as its parent took it along.
//
// Every request that changes the display waits for the server's answer, so another client
// sees the result as soon as the call returns. X errors never end the program: they are
// recorded and ignored (a window of another program may vanish at any time). When the
// connection itself is lost, our top-level windows (and ours inside other programs' windows)
// get WM_CLOSE and nothing more arrives.
//
// A lost connection is noticed at once: by Xlib's I/O error handling on every connection of ours
// (guardConnection()), and by a watcher thread that waits for the backend connection's socket
// to hang up, so a program busy elsewhere hears of it too. From then on nothing of ours touches
// a connection to that server (display() answers nullptr, connectionLost() true). The one line
// on stderr is written once. The program then has 120 ms to end through its normal close; when
// it has not (a display driver may loop on a connection that died under it, or be compiling a
// shader), the watcher writes the line and ends the process with exit code 1. A driver crashing
// on the dead connection ends it the same way.
//
// Limits: messages to windows of other programs are dropped (postMessage false, sendMessage
// 0), except a posted registered message, which travels as a client message
// (_VYREL2_WINDOW_MESSAGE: the name's atom, wParam, lParam) to the program that made the
// window. The cursor clip confines the pointer to an invisible window of the clip's rectangle
// through a pointer grab, so while clipped other programs get no pointer input; it fails
// quietly when another program holds a grab. The mouse wheel is not reported. Moves and sizes
// made by a window manager or another program are followed (WM_MOVE, WM_SIZE); iconifying by
// the window manager is not.
#pragma once

#include <cstdint>

namespace platform::win::x11 {

// The Xlib Display* of the X11 backend in use, nullptr when another backend is in use.
void* display();
// The root window's id, 0 without the X11 backend.
uint64_t rootWindow();
// The default depth of the screen (24 on most desktops), 0 without the X11 backend.
int screenDepth();
// Whether the window is shown in true colour at 15 to 32 bits, the kind EGL offers window
// configs for; false for a window that is gone and without the X11 backend.
bool trueColorWindow(uint64_t native);

// Another source of events on the program's thread that waits on descriptors of its own (GTK's
// main context, with its own display connection): pumpEvents() waits on them beside the display
// and runs the source after every pump, so its events are handled as promptly as ours.
struct EventSource {
  // Fills at most `room` pollfd records at `fds`; returns how many. May lower *timeoutMs
  // (-1: no limit) to when the source wants to run.
  int (*prepare)(void* fds, int room, int* timeoutMs) = nullptr;
  // Runs what is ready, never waiting.
  void (*dispatch)() = nullptr;
};
// One source at a time; a source with null members removes it. The Wayland backend's pump
// waits on it and runs it the same way.
void setEventSource(const EventSource& source);
const EventSource& eventSource();

// True once a connection of ours to the X server was lost (see above).
bool connectionLost();
// Makes a connection of ours (an Xlib Display*) report its loss as above instead of ending the
// process; calls that follow on it then fail quietly. For connections opened besides the
// backend's (the screen capture, mode queries, GTK's), right after opening.
void guardConnection(void* display);
// Takes Xlib's process-wide error handlers back after a library installed its own (GTK does, in
// its initialisation); errors on that library's connections still reach its handler.
void reclaimErrorHandlers();

}  // namespace platform::win::x11
