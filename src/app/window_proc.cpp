#include "app/window_proc.h"

#include "app/frame_driver.h"
#include "app/shutdown.h"
#include "config/app_state.h"
#include "config/settings.h"
#include "gfx/draw/zu_draw.h"
#include "wallpaper/embedding.h"
#include "wallpaper/tray_menu.h"

namespace win = platform::win;

int32_t paintCount = 0;
int32_t pauseBeforeSuspend = 0;

namespace {

constexpr int32_t kEscape = 27;
constexpr uintptr_t kHotKeyPrintScreen = 0xBF01;
constexpr uintptr_t kHotKeyAltPrintScreen = 0xBF02;

void showCursorIfHidden() {
  if (!appState.cursorShown) {
    win::showCursor(true);
    appState.cursorShown = 1;
  }
}

intptr_t onPowerBroadcast(win::Hwnd hwnd, uintptr_t event) {
  if (event == win::PBT_APMQUERYSUSPEND) {
    pauseBeforeSuspend = paused;
    paused = 1;
    // The program ends; the suspend is granted.
    win::sendMessage(hwnd, win::WM_CLOSE);
  } else if (event == win::PBT_APMRESUMESUSPEND) {
    paused = pauseBeforeSuspend;
  }
  return 1;
}

// A second start asked for this window. The live wallpaper never takes the focus in the
// desktop: it comes out in front mode (once it runs; until then it stays where it is).
void bringToFront(win::Hwnd hwnd) {
  const bool wallpaper = settings.wallpaperMode && !appState.configMode && !appState.previewMode;
  if (wallpaper && appState.runState != 1) return;
  if (wallpaper && frontMode == 0)
    enterFrontMode();
  else
    win::setForegroundWindow(hwnd);
}

}  // namespace

void resetWindowProc() {
  paintCount = 0;
  pauseBeforeSuspend = 0;
}

void handleKey(int32_t key) {
  appState.lastKey = key;
  appState.keyPressed = key;
  if (key == kEscape) shutdown();
}

void exitNow() {
  if (appState.mainWindow) win::showWindow(appState.mainWindow, win::SW_HIDE);
  shutdown();
}

intptr_t windowProc(win::Hwnd hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case win::WM_DESTROY:
      // Every way out takes the tray window along, whose destroy keeps the wallpaper's
      // settings; the process would otherwise end without it.
      destroyTrayWindow();
      win::postQuitMessage(0);
      return 0;

    case win::WM_MOVE:
      appState.windowX = win::GET_X_LPARAM(lParam);
      appState.windowY = win::GET_Y_LPARAM(lParam);
      zuDraw::SetWindowOrigin(appState.windowX, appState.windowY);
      break;

    case win::WM_PAINT:
      if (paintCount > 10) {
        win::PaintStruct ps;
        win::beginPaint(hwnd, &ps);
        zuDraw::Present();
        win::endPaint(hwnd, &ps);
      } else {
        ++paintCount;  // left invalid: the system asks again
      }
      return 0;

    case win::WM_CLOSE:
      // The wallpaper's settings are kept before anything is let go: a session that ends, or
      // a display that went away, may not leave the program the time the rest takes.
      destroyTrayWindow();
      if (appState.closeState == 0) appState.closeState = 1;
      if (appState.closeState < 2) shutdown();
      win::destroyWindow(hwnd);
      return 0;

    case win::WM_ERASEBKGND:
      return 1;

    case win::WM_ACTIVATEAPP:
      if (wParam) {
        if (appState.dialogOpen == 0) appState.appActive = 1;
      } else {
        appState.appActive = 0;
        showCursorIfHidden();
      }
      return 0;

    case win::WM_SETCURSOR:
      if (appState.exclusiveFullScreen == 1) {
        win::setCursor("");
        return 1;
      }
      break;

    case win::WM_KEYDOWN:
    case win::WM_SYSKEYDOWN:
      if (appState.exitOnKey == 1) exitNow();
      handleKey(static_cast<int32_t>(wParam));
      break;

    case win::WM_KEYUP:
      if (static_cast<int32_t>(wParam) == appState.lastKey) appState.lastKey = 0;
      break;

    case win::WM_SYSCOMMAND:
      // No other screen saver starts while this one runs.
      if ((wParam & 0xFFF0) == win::SC_SCREENSAVE) return 0;
      break;

    case win::WM_MOUSEMOVE: {
      const int32_t x = win::LOWORD(static_cast<uintptr_t>(lParam));
      const int32_t y = win::HIWORD(static_cast<uintptr_t>(lParam));
      if (appState.exitOnMouse == 1 && x != appState.lastMouseX && y != appState.lastMouseY) {
        if (++appState.mouseMoveCount >= 3) exitNow();
      }
      appState.lastMouseX = x;
      appState.lastMouseY = y;
      break;
    }

    case win::WM_LBUTTONDOWN:
      if (appState.exitOnMouse == 1) exitNow();
      appState.leftClicked = 1;
      break;

    case win::WM_RBUTTONDOWN:
      if (appState.exitOnMouse == 1) exitNow();
      appState.rightClicked = 1;
      break;

    case win::WM_LBUTTONDBLCLK:
    case win::WM_RBUTTONDBLCLK:
      return 0;

    case win::WM_POWERBROADCAST:
      return onPowerBroadcast(hwnd, wParam);

    case win::WM_HOTKEY:
      if (appState.exitOnKey == 1) exitNow();
      if (wParam == kHotKeyPrintScreen)
        handleKey(44);
      else if (wParam == kHotKeyAltPrintScreen)
        handleKey(257);
      return 0;

    default:
      if (message >= win::kFirstRegisteredMessage &&
          message == win::registerWindowMessage(kBringToFrontMessage)) {
        bringToFront(hwnd);
        return 0;
      }
      if (message >= win::kFirstRegisteredMessage && message == win::registerWindowMessage(kStopMessage)) {
        if (settings.wallpaperMode && !appState.configMode && !appState.previewMode) executeTrayCommand(20);
        return 0;
      }
      break;
  }
  return win::defWindowProc(hwnd, message, wParam, lParam);
}
