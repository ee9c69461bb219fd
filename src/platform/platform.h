// The backend switch: one call puts every concern of the platform layer on the same
// backend, as GLFW's platform selection does at initialisation.
//
//   concern          startX11()                     startWayland()                   startHeadless(w, h)
//   win              X windows on $DISPLAY          layer surfaces on              in-memory windows, a w x h
//                                                   $WAYLAND_DISPLAY's outputs     screen
//   gdi (screen DC)  the root window's pixels       the outputs' (screencopy),     none: the screen has no
//                                                   else black                     pixels of its own
//   ui (boxes, beep) GTK boxes, the display's bell  GTK boxes, GTK's bell          stderr, no bell
//   os (clock)       the real clock                 the real clock                 the virtual clock
//   audio            SDL's own driver choice        SDL's own driver choice        SDL's "dummy" driver
//
// The display (EGL) needs no choice: it draws into an X window or a Wayland window's surfaces
// when the window backend has them, and makes a surfaceless context otherwise.
//
// Meant to be called once at start-up, before any window exists; calling it again starts
// an empty window system on the new backend (tests switch backends in one process). The
// concerns' own selectors (win::useX11Backend, os::enableVirtualClock, ...) stay for the
// tests of a single concern.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The display named by $DISPLAY; false, with nothing changed, when it cannot be opened.
bool startX11();

// The Wayland compositor named by $WAYLAND_DISPLAY; false, with nothing changed, when none
// answers or it offers no layer shell (GNOME Shell), which the saver and the live wallpaper need.
// No X connection is opened.
bool startWayland();

// The display the program's windows are on, as per-display locks name it: $DISPLAY on X11 (or
// "none"), the compositor's socket path on Wayland ("wayland-" + $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY:
// the name alone is only unique within its runtime directory).
std::string displayIdentity();

struct HeadlessOptions {
  uint32_t clockStartMs = 0;  // where the virtual clock starts
};
// No display at all: offscreen runs and tests.
void startHeadless(int screenWidth, int screenHeight, const HeadlessOptions& options = {});

// The desktop session is a Wayland one ($WAYLAND_DISPLAY set, or $XDG_SESSION_TYPE "wayland"):
// X clients there run on the compositor's Xwayland, whose windows never go below the
// compositor's own desktop background.
bool waylandSession();

// The libraries beneath the platform, set up once for the whole process before any of them
// runs (main calls it first; again, it does nothing):
// - a message-bus connection that closes never ends the process: GLib raises SIGTERM for one
//   with exit-on-close, as every shared bus connection is (dconf's, GVfs's, ours), so a session
//   bus that goes, or a system bus restarted, would end a live wallpaper;
// - library messages that tell the user nothing to act on are dropped from stderr (dconf's
//   "unable to create directory", at every settings read when the home is not writable);
//   every other message goes out as before.
void setUpLibraries();

}  // namespace platform
