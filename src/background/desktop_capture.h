// The desktop picture: where the screen's pixels come from (setupDesktopSource), the
// copy of the screen taken at start-up before any window of ours shows
// (captureDesktopScreen), and the record both it and composeWallpaper leave their
// picture in (DesktopCapture), with what the background build does with it
// (stretchDesktopCapture, releaseDesktopCapture).
//
// Sources: a picture file given with --desktop (on a display too), else the screen as the
// platform backend shows it (an X display's root window), else, on a headless screen, the
// built-in sample desktop. A picture whose size is not the screen's is stretched to the
// screen with half-tone, as if the screen had shown it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gdi/gdi.h"

struct DesktopCapture {
  std::unique_ptr<platform::gdi::DC> screenContext;  // only while a picture is made
  std::unique_ptr<platform::gdi::DC> memoryContext;  // holds the picture
  std::unique_ptr<platform::gdi::Bitmap> bitmap;     // selected into memoryContext
  platform::gdi::Bitmap* previousBitmap = nullptr;   // selected back before the bitmap goes
  int32_t width = 0, height = 0;
};

extern DesktopCapture desktopCapture;

// Installs the picture behind platform::gdi::getDC(), once the platform backend has
// started. `desktopImage`: the --desktop file (empty: none). Returns false, with a
// one-line message naming the file in `error`, when the picture cannot be read.
bool setupDesktopSource(const std::string& desktopImage, std::string& error);

// Under xscreensaver (-root with its window): the screen is already blanked when a hack
// starts, so the desktop is the picture xscreensaver kept in `window`'s
// _SCREENSAVER_SCREENSHOT pixmap, and black only when there is none. Without
// `screenContents` (the user's xscreensaver does not let hacks grab the desktop) the screen
// is black whatever was kept.
void useXscreensaverDesktop(uint64_t window, bool screenContents);

// The built-in sample desktop as a bitmap (false when it cannot be decoded).
bool loadSampleDesktop(platform::gdi::Bitmap& out);

// The screen copy: a screen-sized copy of the screen in desktopCapture. Width and
// height are the desktop window's. 1 on success; 0 without a screen or memory context.
int captureDesktopScreen();

// Stretches desktopCapture's picture (0, 0, width, height) over the whole of `target`
// with HALFTONE and SRCCOPY, restoring the previous stretch mode; false when there is
// no picture.
bool stretchDesktopCapture(platform::gdi::DC& target);

// Selects the previous bitmap back, deletes the bitmap and the memory context; also
// drops a screen context still held. Safe on an empty record.
void releaseDesktopCapture();
