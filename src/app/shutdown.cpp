#include "app/shutdown.h"

#include "app/startup.h"
#include "config/app_state.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "gfx/stream/zu_stream.h"
#include "gfx/system/zu_system.h"
#include "platform/shell/shell.h"
#include "platform/win/win.h"

int32_t shutdownDone = 0;

namespace {

// The stream and its decoder thread; a still picture's surface goes with the surface table.
void releaseMovie() { zuStream::Exit(); }

void releaseCursorClip() { platform::win::clipCursor(nullptr); }

void releaseDisplay() {
  zuDraw::Release();
  // Other savers may start again, and power events have nobody to go to.
  platform::shell::suspendOtherSavers(false);
  platform::shell::stopPowerEvents();
}

void releaseInstanceLock() {
  if (appState.instanceMutex) releaseSingleInstance();
}

constexpr ReleaseSteps kProgramSteps{releaseMovie,           zu4D::Release,  releaseCursorClip,
                                     zuSystem::ReleaseSound, releaseDisplay, releaseInstanceLock};
ReleaseSteps steps = kProgramSteps;

void run(void (*step)()) {
  if (step) step();
}

}  // namespace

ReleaseSteps& releaseSteps() { return steps; }

void resetShutdown() {
  steps = kProgramSteps;
  shutdownDone = 0;
}

int shutdown() {
  if (shutdownDone == 1) return 1;
  shutdownDone = 1;
  run(steps.movie);
  run(steps.device3D);
  run(steps.cursorClip);
  run(steps.sound);
  run(steps.display2D);
  run(steps.instanceLock);
  if (appState.closeState == 0 && appState.mainWindow)
    platform::win::postMessage(appState.mainWindow, platform::win::WM_CLOSE);
  appState.closeState = 2;
  return 1;
}
