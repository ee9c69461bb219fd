// The finished background, built once before the first frame: backgroundSurface is
// created and cleared; when settings.captureDesktop is 1, the desktop capture (and, with
// WALLPAPERBLEND, the wallpaper picture blended over it) goes through brightness or
// black-and-white, then shade, into it, and is copied to the back buffer once.
//
// Needs the display (zuDraw::Screen) and, for the picture, the start-up capture in
// desktopCapture; the capture is consumed. Scaled copies take the device-context path
// meanwhile (the hardware-stretching flag is cleared and restored).
#pragma once

// Table index of the display-sized surface holding the finished background; 0: none.
extern int backgroundSurface;

void buildBackground();

// The desktop's current wallpaper composed afresh and painted over the whole of
// backgroundSurface (the live wallpaper after the desktop's settings changed). A picture that
// does not load leaves the background as it was; captureDesktop is kept.
void paintDesktopWallpaper();
