// The wallpaper picture of a screen of several monitors whose desktop draws a picture on each
// (Xfce, pcmanfm and Plasma with one per monitor, GNOME, MATE and Cinnamon with the same one on
// each, placed per monitor): every monitor's picture composed at that monitor's size, as
// composeWallpaper does for the whole screen, and put in its place; what no monitor covers is
// black. The result is left in desktopCapture at the screen's size.
#pragma once

// False, with nothing done, on a screen of fewer than two monitors (the whole-screen composition
// is the same then) and when the display's monitors do not make up the screen the picture is
// for (an offscreen run's). A monitor whose picture does not load stays black.
bool composeMonitorByMonitor();
