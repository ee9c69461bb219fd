// The tray icon of the live wallpaper: the icon itself, its clicks, and the pause.
//
// One left click pauses or resumes once the desktop's double-click time has passed without a
// second click (timer 0x201 of the tray window); a double click toggles front mode without
// pausing; the right button opens the menu (tray_menu.h). The tip is "vyrel2", or
// "vyrel2 (Pause)" while paused. While paused the frames only sleep and the process runs at
// the idle class, entered so that it can be left again (platform::os::setPausePriority);
// resuming gives PRIORITYCLASS back.
//
// What the tray window does with the icon's messages is here too (trayWindowMessage), so the
// window procedure only hands them on.
#pragma once

#include <cstdint>

#include "platform/win/win.h"

// 1 while paused (frames only sleep).
extern int32_t paused;

// The icon's callback message (the application range base plus 100), its id, and the tray
// window's timer that tells one click from two.
constexpr uint32_t kTrayCallback = platform::win::WM_APP + 100;
constexpr uint32_t kTrayIconId = 1;
constexpr uintptr_t kClickTimer = 0x201;

// The icon on `owner` (the tray window), tip "vyrel2"; adding it again shows it again.
int addTrayIcon(platform::win::Hwnd owner);
int removeTrayIcon();
// The icon's callback with its mouse message.
void trayNotify(uint32_t mouseMessage);
void togglePause();

// The registered message "TaskbarCreated".
uint32_t taskbarCreatedMessage();

// The tray window's rows for the icon, the click timer, the answers of the menu and the file
// chooser, and the desktop's settings; true when the message was one of them (its result in
// *result).
bool trayWindowMessage(platform::win::Hwnd hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam,
                       intptr_t* result);
