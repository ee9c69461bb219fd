// Desktop embedding: the render window as the desktop's live background, behind the desktop
// icons where the desktop lets it be, front mode and the way back, and the tray window that
// owns the wallpaper's timers and writes its settings when it goes.
//
// The desktop is looked up on every use (platform/shell/desktop.h), never kept: the icon
// window is a file manager's window of the desktop type. When it is see-through (an alpha
// visual under a compositing manager) the render window goes directly below it and the icons
// stay visible over the snow; an opaque icon window is covered (the icons are hidden then);
// without one the render window goes to the bottom. SHOWICON 0 keeps the icons hidden: the
// render window goes directly above the icon window. Clicks always go through the render
// window to the desktop. Another program's window is never touched.
//
// The tray window (class "vyrel2_TaskTray", title "vyrel2") is never shown; it exists while
// this process holds the lock "Vyrel2 SystemTray", so a second wallpaper process on the same
// display runs without one. Its timer 0 (3000 ms, while SHOWICON is 0) covers the icons again
// when something showed them, and a change of the stacking puts the render window back in its
// place at once. Destroying it writes the wallpaper section of the INI file.
#pragma once

#include <cstdint>

#include "platform/win/win.h"

// The tray window, 0 while there is none.
extern platform::win::Hwnd trayWindow;
// 1 while the lock "Vyrel2 SystemTray" is held (with the tray window).
extern int32_t trayMutex;
// 1 in front mode.
extern int32_t frontMode;
// Frames left in the return from front mode; 0 when idle.
extern int32_t frontCountdown;
// 0 until the first embedding has passed; afterwards an embedding hides visible icons.
extern int32_t iconHideArmed;

// Puts the render window behind the desktop icons; the first time, also creates the tray
// window. Returns 1.
int embed(platform::win::Hwnd window, int firstTime);
// Makes the render window a normal top-level window again. Returns 1.
int unembed(platform::win::Hwnd window);
// The lock, the class and the tray window; 0 when another process holds the lock or the
// window cannot be made.
int createTrayWindow();
// The tray window goes (writing the wallpaper section); nothing when there is none.
void destroyTrayWindow();

// The front-mode toggle: the render window above every window, taking input; and back.
void enterFrontMode();
void leaveFrontMode();
// Every frame: a key or a left click in front mode ends it; the return then runs one step
// per frame (a key: embedded at once; a click: one place down the stacking per frame, embedded
// on the 20th).
void frontModeStep();

// The desktop icons can be seen (an icon window exists and the render window does not cover
// it).
bool iconListVisible();
// Covers the icon window, or lets it show again (below it where it is see-through).
void hideIconList();
void showIconList();
// The render window back in its place in the stacking when something moved it or the icon
// window (embedded only).
void keepPlace();

// The tray window's messages: timer 0 (covering the icons again), timer 1 (a deferred place
// check) and the stacking watch.
constexpr uintptr_t kIconTimer = 0;
constexpr uintptr_t kPlaceTimer = 1;
constexpr uint32_t kStackingChanged = platform::win::WM_APP + 101;

// Back to the start values (tests).
void resetEmbedding();
