// The build's progress marks and its abort check: a blue bar grows along the top of the
// render window, and mouse moves, keys (or Escape) and a replaced preview end the build.
//
// There are no asynchronous key states here: a key press is a key-down message waiting in
// the queue, which is what the pressed-since-last-read flags of the key state amount to
// while no messages are handled.
#include "config/app_state.h"
#include "gfx/draw/zu_draw.h"
#include "platform/display/context.h"
#include "platform/os/os.h"
#include "platform/win/win.h"
#include "scene/scene.h"

namespace win = platform::win;

namespace {

uint32_t tickCount = 0;
bool keysRead = false;
int32_t lastCursorX = 0, lastCursorY = 0;
int cursorMoves = 0;

// True when a key-down message is waiting. The messages stay queued: the loop handles
// them after the build, so a key pressed before the first check still ends the saver.
bool takeKeyDowns() {
  win::Msg msg;
  return win::peekMessage(&msg, 0, win::WM_KEYDOWN, win::WM_KEYDOWN, win::PM_NOREMOVE) ||
         win::peekMessage(&msg, 0, win::WM_SYSKEYDOWN, win::WM_SYSKEYDOWN, win::PM_NOREMOVE);
}

bool escapeWaiting() {
  win::Msg msg;
  return win::peekMessage(&msg, 0, win::WM_KEYDOWN, win::WM_KEYDOWN, win::PM_NOREMOVE) &&
         msg.wParam == win::VK_ESCAPE;
}

// A close of the program waits (a session-end signal, a lost display): the build must not
// hold it up.
bool closeWaiting() {
  win::Msg msg;
  return win::peekMessage(&msg, 0, win::WM_CLOSE, win::WM_CLOSE, win::PM_NOREMOVE);
}

// A preview that replaces this one is a render window of ours in the same host window. Only
// there: other programs of ours run beside a preview (a live wallpaper's window, say, beside an
// xscreensaver hack), and those are top-level windows.
bool previewReplaced() {
  if (!win::isWindow(appState.mainWindow)) return true;
  const win::Hwnd host = appState.previewParent;
  for (win::Hwnd w = win::findWindowEx(host, 0, "DEFAULT", "vyrel2"); w;
       w = win::findWindowEx(host, w, "DEFAULT", "vyrel2"))
    if (w != appState.mainWindow) return true;
  return false;
}

void drawBuildProgress(uint32_t v) {
  if (v % 8 != 0 || v <= 6) return;
  // Pure blue (0x00BBGGRR), eight columns of 10 pixels, end points excluded.
  for (uint32_t x = v; x < v + 8; ++x) zuDraw::Line(int(x), 0, int(x), 10, 0x00FF0000u, 1);
  // Offscreen there is nobody to see the bar, and a present would be a frame of the run. On a
  // window only the new mark goes to the screen: a whole frame is sent at every present.
  if (platform::display::onWindow()) zuDraw::PresentRect(int(v), 0, int(v) + 8, 10);
  platform::os::sleepMs(0);
}

}  // namespace

int buildTick() {
  const uint32_t before = tickCount++;
  if (before % 2 == 0) return 1;
  if (closeWaiting()) return 0;
  if (appState.previewMode) {
    if (previewReplaced()) return 0;
  } else {
    if (appState.exitOnMouse == 1) {
      win::Point p;
      win::getCursorPos(&p);
      if (p.x != lastCursorX || p.y != lastCursorY) ++cursorMoves;
      lastCursorX = p.x;
      lastCursorY = p.y;
      if (cursorMoves > 5) return 0;
    }
    if (appState.exitOnKey == 1) {
      const bool pressed = takeKeyDowns();
      if (keysRead && pressed) return 0;
      keysRead = true;
    } else if (escapeWaiting()) {
      return 0;
    }
  }
  drawBuildProgress(tickCount);
  return 1;
}
