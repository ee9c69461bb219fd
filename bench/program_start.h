// The program started the way its start-up does, headless at width x height on the virtual
// clock, with the throttles and the limiter off so a benchmark measures the frame alone; shared
// by the frame benchmarks. True once initialise() has left a display of that size running.
#pragma once

#include <cstdlib>
#include <string>

#include "app/initialise.h"
#include "background/desktop_capture.h"
#include "config/app_state.h"
#include "config/settings.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "platform/os/os.h"
#include "platform/win/win.h"

inline bool startProgramHeadless(int width, int height) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  platform::os::enableVirtualClock(0);
  platform::win::useHeadlessBackend(width, height);
  resetSettings();
  settings.flakesPerObject = flakesPerObjectFor(settings.SNOWNUM);
  settings.FPSLIMITER = 0;
  settings.CPUUSE = 10;
  settings.GPUUSE = 10;
  settings.SHOWFPS = 0;
  resetAppState();
  appState.windowFlags = 7;
  std::string error;
  if (!setupDesktopSource("", error) || !captureDesktopScreen()) return false;
  zuDraw::Hooks hooks;
  zu4D::FillHooks(hooks);
  zuDraw::SetHooks(hooks);
  zuDraw::SetFullScreen(0);
  zuDraw::SetDesktopFullScreen(1);
  initialise();
  return appState.runState == 1 && zuDraw::BackBuffer() && zuDraw::Width() == width;
}
