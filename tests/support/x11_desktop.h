// Desktops for tests under Xvfb: a real window manager (openbox), a compositing manager
// (xcompmgr), and windows of "another program" made on a connection of their own: a stand-in
// desktop icon window (type DESKTOP, opaque or with a 32-bit visual) that records the clicks
// it gets, and plain windows to maximise or cover the screen. Plus what a test reads back:
// the window manager's stacking list and the root's children.
//
// Start the Xvfb first (xvfb.h); everything here talks to $DISPLAY. Each helper process dies
// with the test (PR_SET_PDEATHSIG) and is stopped by its destructor.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "temp_dir.h"

// A helper program running on the test's display.
class DesktopProcess {
 public:
  DesktopProcess() = default;
  ~DesktopProcess();
  DesktopProcess(const DesktopProcess&) = delete;
  DesktopProcess& operator=(const DesktopProcess&) = delete;

  // Starts `args[0]` (looked up on PATH) with `env` added ("NAME=value").
  bool start(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  void stop();
  bool running() const { return pid_ > 0; }

 private:
  int pid_ = -1;
};

// openbox with its stock configuration; ok() once it has taken the screen over.
class WindowManager {
 public:
  WindowManager();
  bool ok() const { return ok_; }

 private:
  TempDir configHome_;
  DesktopProcess process_;
  bool ok_ = false;
};

// xcompmgr; ok() once it owns _NET_WM_CM_S0.
class Compositor {
 public:
  Compositor();
  bool ok() const { return ok_; }

 private:
  DesktopProcess process_;
  bool ok_ = false;
};

// A connection of another program and its windows.
class OtherProgram {
 public:
  OtherProgram();
  ~OtherProgram();
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  ::Display* display() const { return dpy_; }
  bool ok() const { return dpy_ != nullptr; }

  // A mapped top-level window of the given _NET_WM_WINDOW_TYPE suffix ("DESKTOP", "NORMAL",
  // "DOCK") filled with `rgb`; argb: a 32-bit visual whose alpha is 0 outside a square in
  // the middle (an icon). Waits until it is viewable (and managed when a window manager runs).
  Window makeWindow(const std::string& type, int x, int y, int w, int h, unsigned long rgb,
                    bool argb = false);
  // Asks the window manager (or, without one, sets _NET_WM_STATE itself) for maximised or
  // full-screen state; waits until the state shows.
  void setState(Window w, const std::string& state, bool on);
  void raise(Window w);
  void destroy(Window w);
  // Button presses the window received since the last call (handles pending events first).
  int takeClicks(Window w);
  // Processes pending events (exposures repaint the windows).
  void pump();

 private:
  void paint(Window w);
  ::Display* dpy_ = nullptr;
  struct Made {
    Window w;
    unsigned long rgb;
    bool argb;
    int width, height;
    int clicks;
  };
  std::vector<Made> windows_;
};

// Reading the display back, on a connection of the test's own.
std::vector<Window> clientStacking(::Display* dpy);  // _NET_CLIENT_LIST_STACKING, bottom first
std::vector<Window> rootChildren(::Display* dpy);    // XQueryTree of the root, bottom first
// The stacking as the display has it: the root's mapped children that draw, bottom first, a
// window manager's frame standing for the client inside it (the window with WM_STATE).
std::vector<Window> visibleStacking(::Display* dpy);
// Asks a window to close (WM_DELETE_WINDOW), as a window manager's close button or the session does.
void askToClose(::Display* dpy, Window w);
// The root's child that holds w (its frame under a window manager).
Window topLevelOf(::Display* dpy, Window w);
// The colour 0xRRGGBB of the root's pixel (what the screen shows).
unsigned long screenPixel(::Display* dpy, int x, int y);
// Waits until pred() holds, pumping nothing; false after `limit`.
template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
bool sleepFor(std::chrono::milliseconds ms);

template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    sleepFor(std::chrono::milliseconds(10));
  }
  return true;
}
