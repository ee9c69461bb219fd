// The desktop a live wallpaper lives in: the desktop's own windows, our render window as the
// desktop's background layer or in front of everything, the stacking order of top-level
// windows, and what the wallpaper's pause asks (the window in front, the window at a point,
// maximised windows, a blanked screen). Every answer is looked up when asked, never kept.
//
// X11 (EWMH). The icon window is a mapped top-level window of another program whose
// _NET_WM_WINDOW_TYPE is _NET_WM_WINDOW_TYPE_DESKTOP (xfdesktop, pcmanfm, caja, nemo,
// desktop-icon extensions, plasmashell), taken from _NET_CLIENT_LIST_STACKING when a window
// manager runs, else from the root's children. It is see-through when its visual is 32 bits
// deep with an alpha channel and a compositing manager owns _NET_WM_CM_S<screen>.
// In both layers our window is one the window manager leaves alone (override-redirect), so
// it keeps exactly the place, position and size it is given: window managers raise their own
// icon window over every other desktop-type window when it takes the focus, and move managed
// windows off their panels. Layer::Desktop gives it no input (WM_HINTS input false, an empty
// input shape), so clicks reach the windows below it; it is typed DESKTOP for compositing
// managers and pagers. Layer::Front gives it input and the keyboard focus and raises it over
// every window, panels included. Restacking is a sibling configure against the other
// window's frame; the stacking watch says when something moved around it, and a compositing
// manager that starts later is shown the window anew.
// The stacking order is the root's children (frames stand for their clients, other programs'
// override-redirect windows such as menus are left out), visible windows only. The foreground window is
// _NET_ACTIVE_WINDOW (else the input focus); the window at a point is the top-most visible
// client whose frame holds it; maximised means _NET_WM_STATE_MAXIMIZED_VERT and _HORZ, or
// _NET_WM_STATE_FULLSCREEN; the desktop's own windows are the root and windows of the types
// DESKTOP and DOCK. A screen saver runs while the XScreenSaver extension's state is on, DPMS
// has the monitor in any state but on, or xscreensaver's _SCREENSAVER_STATUS says BLANK or
// LOCK. Another program's window is never unmapped, moved or changed.
//
// Headless: a desktop in memory (headless_desktop.h adds its windows), so that the wallpaper
// mode runs offscreen. Without either backend every query answers "none".
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win/win.h"

namespace platform::shell {

// ---- The desktop's own windows --------------------------------------------------------------

// The icon window, 0 when there is none.
win::Hwnd iconWindow();
// True when what lies below `window` shows between what it draws.
bool isSeeThrough(win::Hwnd window);
// The root, and the desktop's background and panel windows.
bool isDesktopOwnWindow(win::Hwnd window);

// ---- Our window in the desktop --------------------------------------------------------------

enum class Layer {
  Desktop,  // the desktop's background: below normal windows, no focus, input passes through
  Front,    // a normal window that takes input
};
// For one of our top-level windows; false for any other window.
bool setLayer(win::Hwnd own, Layer layer);

enum class Place { BelowSibling, AboveSibling, Bottom };
// Directly below or above `sibling` (a window of ours or another program's), or below every
// window (sibling ignored). False for a window that is not ours or a missing sibling.
bool restack(win::Hwnd own, Place place, win::Hwnd sibling = 0);

// Visible top-level windows, ours included, bottom first.
std::vector<win::Hwnd> stackingOrder();
// The window directly below `window` in stackingOrder(), 0 when none.
win::Hwnd windowBelow(win::Hwnd window);

// From now on `message` is posted to `target` (with wParam and lParam 0) whenever the
// stacking or the visibility of top-level windows may have changed, at most once per batch of
// display events; target 0 ends it.
void watchStacking(win::Hwnd target, uint32_t message);

// ---- What covers the display ----------------------------------------------------------------

// The window the desktop has made active (ours too), 0 when none.
win::Hwnd foregroundWindow();
// Some of our window can be seen: it is shown and other windows leave part of it uncovered.
// True for a window that has not been shown yet.
bool isSeen(win::Hwnd own);
// The top-most visible top-level window whose frame holds the screen point, 0 when none.
win::Hwnd windowAt(win::Point pt);
// Maximised in both directions, or full screen.
bool isMaximized(win::Hwnd window);
// The screen is blanked or a screen saver or locker shows.
bool screenSaverActive();

}  // namespace platform::shell
