// Shutdown: the one idempotent release of everything the program holds, in a fixed
// order (movie, 3D layer, cursor clip, sound, 2D layer, single-instance lock), then the
// close request to the render window unless the close came from the window itself.
// Every exit path calls it; the process ends through close, destroy and the quit message.
#pragma once

#include <cstdint>

extern int32_t shutdownDone;

// Returns 1. Safe to call any number of times, also from inside the window procedure.
int shutdown();

// The release steps in their order. Tests replace them to watch the order; null entries
// are skipped.
struct ReleaseSteps {
  void (*movie)();
  void (*device3D)();
  void (*cursorClip)();
  void (*sound)();
  void (*display2D)();
  void (*instanceLock)();
};
ReleaseSteps& releaseSteps();
// The program's own steps again; shutdownDone back to 0.
void resetShutdown();
