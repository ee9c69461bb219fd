#include "app/initialise.h"

#include <cstdio>

#include "app/frame_driver.h"
#include "app/frame_state.h"
#include "app/overlay.h"
#include "app/shutdown.h"
#include "background/background_build.h"
#include "config/app_state.h"
#include "config/settings.h"
#include "gfx/draw/zu_draw.h"
#include "movie/movie.h"
#include "movie/movie_filters.h"
#include "platform/os/os.h"
#include "platform/shell/shell.h"
#include "platform/win/win.h"
#include "scene/scene.h"
#include "wallpaper/embedding.h"
#include "wallpaper/tray_menu.h"

namespace win = platform::win;

int32_t logoSurface = 0;

namespace {

bool wallpaperRun() { return settings.wallpaperMode && !appState.configMode && !appState.previewMode; }

void configBranch() {
  const DialogHooks& dialog = dialogHooks();
  if (settings.displayModes.last != -1 && dialog.open) dialog.open();
  zuDraw::Screen(1, 1);
  if (settings.displayModes.last == -1 && dialog.fillDisplayModes) dialog.fillDisplayModes();
  appState.exitOnMouse = 0;
  appState.exitOnKey = 0;
  appState.runState = 2;
  appState.prevRunState = 0;
  if (!appState.dialogWindow && dialog.open) dialog.open();
  // Without a dialog in this build nothing could ever end the run: end it at once.
  if (!appState.dialogWindow) shutdown();
}

// What the tray's menu does to the movie, the drawn objects and the background.
TrayHooks wallpaperTrayHooks() {
  TrayHooks h;
  h.finishMovieWork = finishMovieWork;
  h.openMovie = openMovie;
  h.restartDrawFade = restartDrawFade;
  h.repaintBackground = paintDesktopWallpaper;
  h.movieActive = &movieActive;
  h.stillSurface = &stillSurface;
  h.movieFilterMinMs = &movieFilterMinMs;
  return h;
}

void placeWindow() {
  const win::Hwnd w = appState.mainWindow;
  if (wallpaperRun()) {
    // At the bottom, then behind the desktop icons. Never activated: it takes no input.
    win::setWindowPos(w, win::HWND_BOTTOM, 0, 0, 0, 0, win::SWP_NOSIZE | win::SWP_NOACTIVATE);
    setTrayHooks(wallpaperTrayHooks());
    embed(w, 1);
    win::setWindowPos(w, 0, 0, 0, zuDraw::Width(), zuDraw::Height(),
                      win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    if (!appState.cursorShown) {
      win::showCursor(true);
      appState.cursorShown = 1;
    }
  } else {
    // A saver run in a window is one window among others.
    win::setWindowPos(w, appState.windowedSaver ? win::HWND_TOP : win::HWND_TOPMOST, 0, 0, 0, 0,
                      win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_SHOWWINDOW);
  }
  zuDraw::SetWaitVB(0);
  if (!wallpaperRun()) zuDraw::Present();
}

// The colour depths the display tries in turn: the forced one, else 32 and then 24 bits
// when the desktop is deeper than 16.
void chooseColorBits() {
  if (settings.FORCECOLORBIT)
    zuDraw::SetColorBits(settings.COLORBIT, 0, 0);
  else if (zuDraw::GetColorBits() > 16)
    zuDraw::SetColorBits(32, 24, 0);
}

// The display at the preview's size, the forced size or the desktop's.
void openDisplay() {
  if (appState.previewMode) {  // in memory only: the INI file keeps the user's size
    settings.FORCESIZE = 1;
    settings.WIDTH = appState.previewWidth;
    settings.HEIGHT = appState.previewHeight;
  }
  win::Rect client;
  if (appState.windowedSaver && win::getClientRect(appState.mainWindow, &client)) {
    // At the window's first size; later sizes scale the frames (as above, in memory only).
    settings.FORCESIZE = 1;
    settings.WIDTH = client.width();
    settings.HEIGHT = client.height();
  }
  zuDraw::SetFrameRate(settings.FPSLIMITER == 1 ? settings.FPSLIMITFRAME : 0);
  if (settings.FORCESIZE == 1) {
    zuDraw::Screen(settings.WIDTH, settings.HEIGHT);
  } else {
    win::Rect desk;
    win::getWindowRect(win::getDesktopWindow(), &desk);
    zuDraw::Screen(desk.width(), desk.height());
  }
}

// Which input ends the run (never in the preview or the wallpaper), and the vertical sync.
void setExitRules() {
  if (appState.previewMode) return;
  appState.exitOnMouse = settings.CHECKMOUSE;
  appState.exitOnKey = settings.CHECKKEYBOARD;
  // In a window of its own (as xscreensaver's hacks there) Escape or the window's close ends it.
  if (wallpaperRun() || appState.windowedSaver) appState.exitOnMouse = appState.exitOnKey = 0;
  zuDraw::SetWaitVB(settings.WAITVB);
}

}  // namespace

void initialise() {
  // The overlay's rate measurement counts from here (the clock is chosen by now).
  resetOverlay(platform::os::timeGetTime());
  if (wallpaperRun()) {  // the wallpaper never ends on input
    appState.exitOnMouse = 0;
    appState.exitOnKey = 0;
  }
  if (appState.configMode) {
    configBranch();
    return;
  }
  // While we run the system's own screen saver stays away, and a suspend ends us. A live
  // wallpaper runs all day under the user's own saver, which it makes room for instead.
  if (!wallpaperRun()) platform::shell::suspendOtherSavers(true);
  platform::shell::startPowerEvents(appState.mainWindow);

  chooseColorBits();
  openDisplay();
  // The preview's window went away before the display could be made on it: the run ends as a
  // preview whose host is gone ends, without the failures of everything that needed the display.
  if (appState.previewMode && !zuDraw::DisplayExists() && !win::isWindow(appState.previewParent)) {
    std::fprintf(stderr, "vyrel2: the window of the preview went away during the start\n");
    shutdown();
    return;
  }
  buildBackground();
  if (!settings.FORCESIZE && !settings.FORCECOLORBIT) placeWindow();
  scene::setStartView();
  setExitRules();
  zuDraw::LoadFont();
  logoSurface = zuDraw::LoadObject("LOGO", 2);
  if (settings.flakesPerObject != 0 && !buildFlakeField()) {
    shutdown();
    return;
  }
  scene::prepare();
  // The text drawing yields on the frame driver's counter and interval.
  zuDraw::SetGlyphYield(&frameState.glyphYieldCount, &frameState.yieldInterval, yieldMicro);
  appState.runState = 1;
  appState.prevRunState = 0;
}
