// The tray icon, its clicks and the pause.
#include "wallpaper/tray_icon.h"

#include "config/settings.h"
#include "gfx/stream/zu_stream.h"
#include "platform/desktop/desktop_settings.h"
#include "platform/os/os.h"
#include "platform/ui/tray.h"
#include "wallpaper/embedding.h"
#include "wallpaper/tray_menu.h"

namespace win = platform::win;

// Turns the tray window's messages into actions on the wallpaper: trayWindowMessage sorts them,
// trayNotify reads the icon's mouse messages and togglePause switches the pause. A single click
// goes through a timer first, so that a double click can cancel it before anything pauses. Where
// an action can change the menu's ticks, the menu is published again afterwards.
int32_t paused = 0;

namespace {

// The window the icon was last added on, 0 after removal; while it is 0 the tip is not changed and
// there is no icon to delete.
win::Hwnd iconOwner = 0;

// Values outside 1 to 3, 0 included, give the idle class.
platform::os::PriorityClass priorityOf(int32_t value) {
  switch (value) {
    case 1:
      return platform::os::PriorityClass::Normal;
    case 2:
      return platform::os::PriorityClass::High;
    case 3:
      return platform::os::PriorityClass::RealTime;
    default:
      return platform::os::PriorityClass::Idle;
  }
}

void finishMovie() {
  if (trayHooks().finishMovieWork) trayHooks().finishMovieWork();
}

// A loaded stream whose duration is 0 does not count, so the pause leaves it alone.
bool movieStreamWithDuration() { return zuStream::Stream().loaded && zuStream::Stream().duration != 0; }

}  // namespace

uint32_t taskbarCreatedMessage() {
  static const uint32_t message = win::registerWindowMessage("TaskbarCreated");
  return message;
}

int addTrayIcon(win::Hwnd owner) {
  iconOwner = owner;
  platform::ui::TrayIcon icon;
  icon.owner = owner;
  icon.id = kTrayIconId;
  icon.callbackMessage = kTrayCallback;
  icon.iconResource = "MAIN";
  icon.tip = "vyrel2";
  icon.noTrayHint =
      "vyrel2: no notification area on this desktop, so no tray icon and no menu for now; a panel with a "
      "system tray or a StatusNotifierItem host started later shows the icon";
  // A tray that cannot show the icon is no reason to stop.
  platform::ui::addTrayIcon(icon);
  publishTrayMenu();
  return 1;
}

int removeTrayIcon() {
  if (iconOwner) platform::ui::deleteTrayIcon(iconOwner, kTrayIconId);
  iconOwner = 0;
  return 1;
}

void togglePause() {
  paused = paused ? 0 : 1;
  if (iconOwner) platform::ui::modifyTrayTip(iconOwner, kTrayIconId, paused ? "vyrel2 (Pause)" : "vyrel2");
  // On resuming, the class is read from the settings afresh, so a PRIORITYCLASS chosen during the
  // pause applies.
  if (paused)
    platform::os::setPausePriority();
  else
    platform::os::setPriorityClass(priorityOf(settings.PRIORITYCLASS));
  // This flips the stream instead of setting a state. The menu's chooser therefore holds the movie
  // only while paused is 0; a second flip would set it going again.
  if (movieStreamWithDuration()) zuStream::TogglePause();
}

void trayNotify(uint32_t mouseMessage) {
  switch (mouseMessage) {
    case win::WM_LBUTTONDOWN:
      // A second click within this time makes it a double click instead.
      win::setTimer(trayWindow, kClickTimer, win::getDoubleClickTime());
      break;
    case win::WM_LBUTTONDBLCLK:
      // The first press has already started this timer; left running, it would toggle the pause as
      // well as front mode.
      win::killTimer(trayWindow, kClickTimer);
      finishMovie();
      if (frontMode)
        leaveFrontMode();
      else
        enterFrontMode();
      break;
    case win::WM_RBUTTONUP:
      finishMovie();
      showTrayMenu();
      break;
    default:
      break;
  }
}

// False lets the caller go on with its own handling, even where work was done here, as for
// WM_CREATE and WM_DESTROY.
bool trayWindowMessage(win::Hwnd hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam,
                       intptr_t* result) {
  *result = 0;
  // The number is registered at run time, so it cannot be a case label in the switch below.
  if (message == taskbarCreatedMessage()) {
    // The panel came back: the icon again; the default handling follows.
    addTrayIcon(hwnd);
    win::dragAcceptFiles(hwnd, true);
    return false;
  }
  switch (message) {
    case win::WM_CREATE:
      addTrayIcon(hwnd);
      win::dragAcceptFiles(hwnd, true);
      // An offscreen run's desktop is a picture that never changes.
      if (win::backendName() != "headless")
        platform::desktop::watchDesktopSettings(hwnd, win::WM_SETTINGCHANGE);
      return false;
    case win::WM_DESTROY:
      platform::desktop::watchDesktopSettings(0, 0);
      return false;
    case win::WM_SETTINGCHANGE:
      finishMovie();
      if (trayHooks().repaintBackground) trayHooks().repaintBackground();
      return true;
    case win::WM_TIMER:
      // The tray window's other timers, kIconTimer and kPlaceTimer, are left to the caller.
      if (wParam != kClickTimer) return false;
      win::killTimer(hwnd, kClickTimer);
      togglePause();
      publishTrayMenu();
      return true;
    case kTrayCallback:
      trayNotify(static_cast<uint32_t>(lParam));
      publishTrayMenu();  // a click pauses or fronts: ticks change
      return true;
    case kTrayMenuClosed:
      // wParam is the id of the chosen command. It is carried out before publishing, so the new
      // menu shows its effect.
      trayMenuClosed(static_cast<uint32_t>(wParam));
      publishTrayMenu();
      return true;
    case kMovieFileChosen:
      // A wParam of 0 means no file was chosen; the empty path then lets a movie held for the
      // chooser go on.
      movieFileChosen(wParam ? platform::ui::takeChosenFile() : std::string());
      publishTrayMenu();
      return true;
    case kTrayMenuRefresh:
      publishTrayMenu();
      return true;
    default:
      return false;
  }
}
