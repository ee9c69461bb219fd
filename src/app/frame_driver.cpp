#include "app/frame_driver.h"

#include <cmath>
#include <string>

#include "app/frame_state.h"
#include "app/overlay.h"
#include "background/background_build.h"
#include "config/app_state.h"
#include "config/settings.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "movie/movie.h"
#include "platform/os/os.h"
#include "platform/shell/desktop.h"
#include "platform/surface/surface.h"
#include "platform/win/win.h"
#include "scene/scene.h"
#include "wallpaper/embedding.h"

namespace win = platform::win;
using platform::os::timeGetTime;

FrameState frameState;

namespace {

constexpr float kDegrees = 0.017453289f;  // degrees to radians
DialogHooks hooks;
int32_t cursorAreaWidth = 0, cursorAreaHeight = 0;

int32_t elapsedSince(uint32_t mark) { return static_cast<int32_t>(timeGetTime() - mark); }

// Waits until `ms` milliseconds have passed since the call, one short wait at a time.
template <typename Step>
void waitFor(int32_t ms, Step step) {
  const uint32_t start = timeGetTime();
  while (elapsedSince(start) < ms) step();
}

// The non-waiting 1 x 1 lock of the back buffer: Ok, StillDrawing or another failure.
platform::surface::Result probeGpu() {
  platform::surface::Surface* bb = zuDraw::BackBuffer();
  if (!bb) return platform::surface::Result::Failed;
  const platform::surface::Rect one{0, 0, 1, 1};
  platform::PixelBuffer pixels;
  // Read-only: nothing was written, so the unlock need not send the pixel back.
  const auto r = bb->lock(&one, platform::surface::LockDoNotWait | platform::surface::LockReadOnly, &pixels);
  if (r == platform::surface::Result::Ok) bb->unlock();
  return r;
}

bool idleProbesWanted() { return settings.SHOWFPS != 0 || settings.GPUUSE != 10; }

// One idle probe after presentation: records how long the processor needed once it is idle.
void idleProbe() {
  FrameState& f = frameState;
  if (!idleProbesWanted() || f.gpuIdleSeen != 0) return;
  if (probeGpu() == platform::surface::Result::Ok) {
    f.gpuBusyMs = static_cast<int32_t>(timeGetTime() - static_cast<uint32_t>(f.gpuBusyMs));
    f.gpuIdleSeen = 1;
  }
}

bool inWallpaperMode() { return settings.wallpaperMode && !appState.configMode && !appState.previewMode; }

void warmUp() {
  FrameState& f = frameState;
  for (int i = 0; i < 100; ++i) f.objectFade[i] = (i & settings.drawMask) == settings.drawMask ? 10 : 0;
  f.fadeHead = f.fadeTail = 100;
  // The stored movie at its stored time (wallpaper mode only has one).
  if (!settings.movieFile.empty() && settings.movieFile[0] != '*') {
    setMoviePauseFlag(&paused);
    openMovie(settings.movieFile, settings.movieStartTime);
  }
  platform::os::sleepMs(1);
  if (appState.mainWindow) {
    // The live wallpaper is part of the desktop: shown, never activated.
    win::showWindow(appState.mainWindow, inWallpaperMode() ? win::SW_SHOWNA : win::SW_SHOW);
  }
  if (inWallpaperMode() && settings.SHOWICON == 0 && iconListVisible()) hideIconList();
  f.fadeInStart = f.limiterMark = timeGetTime();
}

// A maximised window, or one exactly the display's size that is none of the desktop's own
// (its background, icon and panel windows), covers the display.
bool coversDisplay(win::Hwnd h, int w, int hgt) {
  if (!h || !win::isWindow(h)) return false;
  if (h == appState.mainWindow || h == trayWindow || h == win::getDesktopWindow()) return false;
  if (platform::shell::isMaximized(h)) return true;
  win::Rect r;
  return win::getWindowRect(h, &r) && r == win::Rect{0, 0, w, hgt} && !platform::shell::isDesktopOwnWindow(h);
}

// Wallpaper mode: drawing stops while a maximised or full-size window covers the display, or
// nothing of the render window can be seen.
// Returns true when the frame ends here.
bool displayCovered() {
  FrameState& f = frameState;
  // Nothing of the window can be seen (other windows over all of it, or someone else unmapped
  // it): no frames for nobody.
  if (!platform::shell::isSeen(appState.mainWindow)) {
    platform::os::sleepMs(100);
    return true;
  }
  if (f.coveredLastProbe == 1) {
    f.coveredLastProbe = 0;
    platform::os::sleepMs(100);
    return true;
  }
  if (f.pauseProbeFrame & 1) {
    const int w = zuDraw::Width(), h = zuDraw::Height();
    win::Hwnd probed = 0;
    switch (f.probeIndex % 5) {
      case 0:
        probed = platform::shell::foregroundWindow();
        break;
      case 1:
        probed = platform::shell::windowAt({0, 0});
        break;
      case 2:
        probed = platform::shell::windowAt({w - 1, 0});
        break;
      case 3:
        probed = platform::shell::windowAt({w - 1, h - 1});
        break;
      default:
        probed = platform::shell::windowAt({0, h - 1});
        break;
    }
    // A blanked screen or a screen saver in front counts as covered too.
    if (coversDisplay(probed, w, h) || platform::shell::screenSaverActive()) {
      platform::os::sleepMs(100);
      f.coveredLastProbe = 1;
      return true;
    }
    ++f.probeIndex;
  }
  ++f.pauseProbeFrame;
  return false;
}

void gpuWaitAndThrottle() {
  FrameState& f = frameState;
  if (f.gpuFirstUse == 1) {
    f.gpuBusyMs = static_cast<int32_t>(timeGetTime());
    f.gpuMark = timeGetTime();
    f.gpuFirstUse = 0;
  }
  if (f.gpuIdleSeen == 0) {
    // The frame never starts while the graphics processor still draws the previous one.
    while (probeGpu() == platform::surface::Result::StillDrawing) waitMicro();
    f.gpuBusyMs = static_cast<int32_t>(timeGetTime() - static_cast<uint32_t>(f.gpuBusyMs));
  }
  if (f.gpuMeasured == 1 && idleProbesWanted()) {
    const int32_t wait = gpuThrottleWait(f.gpuBusyMs, elapsedSince(f.gpuMark), settings.GPUUSE);
    waitFor(wait, waitMicro);
  }
  const uint32_t now = timeGetTime();
  f.gpuMeasured = 1;
  f.gpuBusyTotal += f.gpuBusyMs;
  f.wallTotal += static_cast<int32_t>(now - f.gpuMark);
  f.gpuBusyMs = static_cast<int32_t>(now);
  f.gpuMark = now;
  f.gpuIdleSeen = 0;
}

void drawStereoSeparators() {
  const int w = zuDraw::Width(), h = zuDraw::Height();
  zuDraw::Clear();
  for (int x : {0, w / 2, w - 1}) zuDraw::Line(x, 0, x, h, 0xFFFFFF, 1);
}

// The saver copies itself once to the same name with ".exe", which runs the wallpaper mode.
void selfCopy() {
  // An installed program (bin/, libexec/) has its wallpaper link installed beside it.
  if (platform::os::isSharedProgramDirectory(platform::os::programDirectory())) return;
  const std::string& path = platform::os::programPath();
  const size_t slash = path.find_last_of('/');
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = file.find_last_of('.');
  if (dot == std::string::npos) return;
  const std::string ext = file.substr(dot, 3);
  if (ext != ".sc" && ext != ".SC") return;
  const std::string target = platform::os::programDirectory() + file.substr(0, dot) + ".exe";
  if (!platform::os::fileExists(target)) platform::os::copyFileNoOverwrite(path, target);
}

void cursorRule() {
  if (appState.exclusiveFullScreen != 0) return;
  win::Point p;
  if (!win::getCursorPos(&p)) return;
  const win::Rect area{appState.windowX, appState.windowY, appState.windowX + cursorAreaWidth,
                       appState.windowY + cursorAreaHeight};
  if (area.contains(p)) {
    if (!appState.previewMode && !appState.windowedSaver && appState.cursorShown) {
      win::showCursor(false);
      appState.cursorShown = 0;
    }
  } else if (!appState.cursorShown) {
    win::showCursor(true);
    appState.cursorShown = 1;
  }
}

}  // namespace

// ---- Pieces --------------------------------------------------------------------------------

void waitMicro() { platform::os::timerWait(1); }
void yieldMicro() { platform::os::yieldProcessor(1); }

int32_t cpuThrottleWait(int32_t frameBusyMs, int32_t cpuUse) {
  if (frameBusyMs >= 1000 || cpuUse == 10) return 0;
  const int32_t f = frameBusyMs;
  int32_t wait = cpuUse > 0 ? (10 * f - cpuUse * f) / cpuUse : 10 * f;
  if (wait > 1000) wait = 1000;
  return wait < 0 ? 0 : wait;
}

int32_t gpuThrottleWait(int32_t busyMs, int32_t elapsedMs, int32_t gpuUse) {
  const int32_t b = busyMs;
  int32_t wait = gpuUse > 0 ? (10 * b - gpuUse * b) / gpuUse - (elapsedMs - b) : 10 * b - (elapsedMs - b);
  if (wait < 0) wait = 0;
  return wait > 1000 ? 1000 : wait;
}

int32_t limiterInterval(int32_t fpsLimitFrame) {
  // A limit of 0 frames per second would divide by zero: it means no limit.
  return fpsLimitFrame > 0 ? 1000 / fpsLimitFrame : 0;
}

float fadeInAt(uint32_t now) {
  const FrameState& f = frameState;
  if (settings.HANDPAINTED != 0 || settings.LOGOMODE == 1) return 1.0f;
  const uint32_t t = now - f.fadeInStart;
  if (t >= 2000) return 1.0f;
  return 1.0f - std::cos(static_cast<float>(t) * 0.0005f * 90.0f * kDegrees);
}

void restartDrawFade(int32_t drawNumPer4) {
  frameState.fadeOrder = drawNumPer4 > settings.DRAWNUM_PER4 ? -1 : 1;
  settings.DRAWNUM_PER4 = drawNumPer4;
  settings.drawMask = drawMaskFor(drawNumPer4);
  frameState.fadeHead = 0;
}

scene::FrameInputs sceneInputs() {
  const FrameState& f = frameState;
  const scene::Animation& a = scene::animation();
  scene::FrameInputs in;
  in.fadeIn = f.fadeIn;
  in.objectFade = f.objectFade;
  in.frameIndex = a.frameIndex;
  in.subFrame = a.subFrame;
  in.yieldInterval = f.yieldInterval;
  in.yield = yieldMicro;
  return in;
}

void stepDrawnObjects() {
  FrameState& f = frameState;
  if (f.fadeHead == 0) f.fadeTail = 0;
  if (f.fadeHead <= 20) f.fadeTail = f.fadeHead - 10;
  if (f.fadeTail < 0) f.fadeTail = 0;
  if (f.fadeTail < 100) {
    const int32_t mask = settings.drawMask;
    for (int k = f.fadeTail; k < f.fadeHead; ++k) {
      const int i = f.fadeOrder == -1 ? 99 - k : k;
      int32_t& level = f.objectFade[i];
      if ((i & mask) == mask) {
        if (level < 10) ++level;
      } else if (level > 0) {
        --level;
      }
    }
    f.fadeHead = f.fadeHead + 1 < 100 ? f.fadeHead + 1 : 100;
    f.fadeTail += 1;
  }
}

void setDialogHooks(const DialogHooks& h) { hooks = h; }
const DialogHooks& dialogHooks() { return hooks; }
void configIdle() {
  if (hooks.idle) hooks.idle();
}
void setCursorArea(int32_t width, int32_t height) {
  cursorAreaWidth = width;
  cursorAreaHeight = height;
}

// ---- The frame -----------------------------------------------------------------------------

namespace {

// The tray's pause: the frame only sleeps. True when the frame ends here.
bool pausedFrame() {
  if (!paused) return false;
  platform::os::sleepMs(100);
  return true;
}

// What this frame's drawing goes by: the fade-in, the antialiasing, the yield interval.
void setFrameValues() {
  FrameState& f = frameState;
  f.fadeIn = fadeInAt(timeGetTime());
  zu4D::SetAntialias(settings.ANTIALIAS);
  f.yieldInterval = settings.SHOWFPS == 1 ? 15 : 10;
}

// The movie letterboxed, else the desktop picture, else black. Entry 0 is the library's
// scratch surface, never a background.
void drawBackground() {
  if (movieActive == 1)
    drawMovieBackground();
  else if (settings.captureDesktop == 1 && backgroundSurface != 0)
    zuDraw::PutObject(0, 0, backgroundSurface, 0, 0, zuDraw::Width(), zuDraw::Height());
  else
    zuDraw::Clear();
}

void present() {
  const uint32_t start = timeGetTime();
  zuDraw::Present();
  frameState.presentMs = elapsedSince(start);
}

// Keeps the processor's share near CPUUSE: waits after the frame in proportion to it.
void processorThrottle() {
  waitFor(cpuThrottleWait(frameState.frameBusyMs, settings.CPUUSE), [] {
    idleProbe();
    waitMicro();
  });
}

// This frame's share of a second at FPSLIMITFRAME frames: 1000 / FPSLIMITFRAME whole
// milliseconds, and one more whenever the division's remainders have added up to a whole
// one, so that the rate is the one asked for (60: 16, 17, 17 ms, 60.0 fps rather than 62.5).
int32_t limiterPeriod() {
  FrameState& f = frameState;
  const int32_t fps = settings.FPSLIMITFRAME;
  int32_t interval = limiterInterval(fps);
  if (interval <= 0) return interval;
  f.limiterRemainder += 1000 % fps;
  if (f.limiterRemainder >= fps) {
    f.limiterRemainder -= fps;
    ++interval;
  }
  return interval;
}

// At most FPSLIMITFRAME frames a second: sleeps through the rest of the interval once the
// graphics processor is idle, else waits in short steps probing it.
void frameRateLimiter() {
  FrameState& f = frameState;
  if (settings.FPSLIMITER != 1) return;
  const int32_t interval = limiterPeriod();
  if (interval <= 0) return;
  const int32_t remaining = interval - elapsedSince(f.limiterMark);
  const uint32_t start = timeGetTime();
  for (int32_t left = remaining; left > 0; left = remaining - elapsedSince(start)) {
    if (f.gpuIdleSeen == 1 && left >= 2) {
      platform::os::sleepMs(static_cast<uint32_t>(left - 1));
    } else {
      idleProbe();
      waitMicro();
    }
  }
}

// The frame's processor share over its whole period, summed for the overlay.
void recordProcessorUse() {
  FrameState& f = frameState;
  const int32_t period = elapsedSince(f.limiterMark);
  f.cpuPercent = period > 0 ? static_cast<int32_t>(int64_t(f.frameBusyMs) * 100 / period) : 100;
  f.cpuPercentSum += f.cpuPercent;
  f.cpuPercentCount += 1;
}

void selfCopyOnce() {
  if (frameState.selfCopied) return;
  selfCopy();
  frameState.selfCopied = 1;
}

}  // namespace

void saverFrame() {
  FrameState& f = frameState;
  f.frameStart = timeGetTime();
  if (appState.stateChanged == 1) warmUp();
  if (inWallpaperMode()) frontModeStep();
  if (pausedFrame()) return;
  if (inWallpaperMode() && frontMode == 1 && platform::shell::screenSaverActive()) {
    platform::os::sleepMs(100);
    return;
  }
  if (inWallpaperMode() && displayCovered()) return;
  gpuWaitAndThrottle();
  setFrameValues();

  drawBackground();
  if (advanceMovie() == 1) frameFiltered = 0;
  yieldMicro();
  if (settings.STEREOEYE_CROSS == 1) drawStereoSeparators();
  scene::DrawFigures figures;
  if (settings.flakesPerObject != 0) {
    figures = renderScene(sceneInputs());
    scene::advance();
  }
  stepDrawnObjects();
  if (settings.SHOWFPS != 0) drawOverlay(figures);
  present();
  filterFinishedMovieFrame();

  f.frameBusyMs = elapsedSince(f.frameStart);
  idleProbe();
  processorThrottle();
  frameRateLimiter();
  recordProcessorUse();
  selfCopyOnce();
  f.limiterMark = timeGetTime();
}

// ---- The loop ------------------------------------------------------------------------------

void runIdlePass() {
  AppState& a = appState;
  if (a.prevRunState == 0 && a.runState != 0) {
    a.stateChanged = 1;
    a.prevRunState = a.runState;
  }
  if (a.previewMode) {
    win::Rect r;
    if (win::getWindowRect(a.previewParent, &r)) {
      a.windowX = r.left;
      a.windowY = r.top;
    }
  }
  if (a.runState == 1)
    saverFrame();
  else if (a.runState == 2)
    configIdle();
  a.stateChanged = a.runState != a.prevRunState ? 1 : 0;
  a.prevRunState = a.runState;
  a.leftClicked = 0;
  a.rightClicked = 0;
  cursorRule();
}

void runMessageLoop() {
  for (;;) {
    win::Msg msg;
    if (win::peekMessage(&msg, 0, 0, 0, win::PM_REMOVE)) {
      if (msg.message == win::WM_QUIT) return;
      if (appState.dialogOpen == 0) {
        win::translateMessage(&msg);
        win::dispatchMessage(&msg);
        continue;
      }
      // A dialog closed with its close box asks the loop to destroy it.
      if (appState.appActive == 1 && appState.dialogWindow) win::destroyWindow(appState.dialogWindow);
      if (hooks.takeMessage && hooks.takeMessage(&msg)) {
        if (!appState.cursorShown) {
          win::showCursor(true);
          appState.cursorShown = 1;
        }
      } else {
        win::translateMessage(&msg);
        win::dispatchMessage(&msg);
      }
      continue;
    }
    if (appState.appActive != 1 && !(appState.windowFlags & 2)) {
      // Nothing can ever arrive (the virtual clock's stall): leave instead of hanging.
      if (!win::waitMessage()) return;
      continue;
    }
    runIdlePass();
  }
}
