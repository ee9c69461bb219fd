// The render window's procedure (class "DEFAULT"): when the saver ends (mouse, keys,
// power events), the cursor in exclusive full screen, the window position, activation and
// clicks kept in AppState, the swallowed screen-saver command, and its part of the close
// sequence. The same procedure serves every run mode; only exitOnMouse / exitOnKey differ.
#pragma once

#include <cstdint>

#include "platform/win/win.h"

intptr_t windowProc(platform::win::Hwnd hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The registered message a second start posts to the first one's render window, which then
// comes to the front: the live wallpaper into front mode, any other mode's window to the
// foreground.
inline constexpr const char* kBringToFrontMessage = "vyrel2 BringToFront";
// The registered message of `--stop`: the live wallpaper ends as its menu's 終了 ends it; any
// other mode's window leaves it alone.
inline constexpr const char* kStopMessage = "vyrel2 Stop";

// Stores the key; Escape runs the shutdown in every mode.
void handleKey(int32_t key);
// Hides the render window, then shuts down.
void exitNow();

// Paint messages left alone so far (up to 11); from then on every paint presents.
extern int32_t paintCount;
// The pause flag as it was when the system asked to suspend.
extern int32_t pauseBeforeSuspend;

// Both counters back to 0 (tests).
void resetWindowProc();
