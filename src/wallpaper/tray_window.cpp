// The tray window: its lock, its class, its timers and the destroy that writes the wallpaper
// section of the INI file.
#include <cstdlib>
#include <string>

#include "config/settings.h"
#include "gfx/system/zu_system.h"
#include "platform/os/os.h"
#include "platform/platform.h"
#include "platform/shell/desktop.h"
#include "platform/ui/tray.h"
#include "platform/win/win.h"
#include "wallpaper/embedding.h"
#include "wallpaper/tray_icon.h"
#include "wallpaper/tray_menu.h"

namespace win = platform::win;

namespace {

platform::os::NamedMutex trayLock;

intptr_t trayWindowProc(win::Hwnd hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // The icon's rows: its callback, the click timer, the tray's return, the desktop's settings.
  if (intptr_t result = 0; trayWindowMessage(hwnd, message, wParam, lParam, &result)) return result;
  switch (message) {
    case win::WM_CREATE:
      return 0;
    case win::WM_DESTROY:
      // A menu or a chooser open now goes without an answer: there is nobody left to take it.
      platform::ui::closePopups();
      platform::shell::watchStacking(0, 0);
      if (std::string error; !writeWallpaperSettings(&error))
        zuSystem::Error("writeWallpaperSettings", error);
      removeTrayIcon();
      trayLock.release();
      trayMutex = 0;
      if (trayWindow == hwnd) trayWindow = 0;
      win::postQuitMessage(0);
      return 0;
    case win::WM_PAINT:
      win::validateRect(hwnd);
      return 0;
    case win::WM_TIMER:
      if (wParam == kIconTimer) {
        if (iconListVisible()) hideIconList();
      } else if (wParam == kPlaceTimer) {
        win::killTimer(hwnd, kPlaceTimer);
        keepPlace();
      }
      return 0;
    case kStackingChanged:
      keepPlace();
      return 0;
    case win::WM_DROPFILES:
      return 0;
    // Clicks on the desktop reach it directly: nothing to pass on.
    case win::WM_LBUTTONDOWN:
    case win::WM_LBUTTONUP:
    case win::WM_LBUTTONDBLCLK:
    case win::WM_RBUTTONDOWN:
    case win::WM_RBUTTONUP:
    case win::WM_RBUTTONDBLCLK:
    case win::WM_MOUSEWHEEL:
    case win::WM_MOUSEHOVER:
    case win::WM_MOUSELEAVE:
      return 0;
    default:
      return win::defWindowProc(hwnd, message, wParam, lParam);
  }
}

// The lock is per user and display, as the single-instance one; a run without a display has a
// desktop of its own that nobody else shares.
bool takeTrayLock() {
  if (win::backendName() == "headless") return true;
  return trayLock.acquire("Vyrel2 SystemTray", platform::displayIdentity());
}

}  // namespace

int createTrayWindow() {
  if (trayWindow) return 1;
  if (!takeTrayLock()) return 0;
  trayMutex = 1;
  win::WndClass wc;
  wc.style = win::CS_HREDRAW | win::CS_VREDRAW | win::CS_DBLCLKS;
  wc.proc = trayWindowProc;
  wc.className = "vyrel2_TaskTray";
  // Taken already only by an earlier tray window of this process, whose class serves again;
  // any other failure shows as a window that cannot be made.
  win::registerClass(wc);
  // Never shown: it has nothing to draw, and input reaches the desktop without it.
  trayWindow =
      win::createWindow("vyrel2_TaskTray", "vyrel2", win::WS_POPUP, 0, 0,
                        win::getSystemMetrics(win::SM_CXSCREEN), win::getSystemMetrics(win::SM_CYSCREEN));
  if (!trayWindow) {
    trayLock.release();
    trayMutex = 0;
    return 0;
  }
  platform::shell::watchStacking(trayWindow, kStackingChanged);
  // For panels that draw the menu themselves.
  publishTrayMenu();
  return 1;
}

void destroyTrayWindow() {
  if (trayWindow) win::destroyWindow(trayWindow);
}
