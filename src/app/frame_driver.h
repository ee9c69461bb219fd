// The frame driver: the message loop, one saver frame in its fixed order (warm-up,
// wallpaper-mode pause checks, graphics-processor wait and throttle, fade-in, background,
// scene, animation advance, stepwise drawn-object change, overlay, presentation,
// processor-use throttle, frame-rate limiter, one-time self-copy), and the short wait
// every step of a frame uses.
//
// Single thread: every wait is waitMicro(), yieldMicro() or a sleep; messages are handled between
// frames only. Times are unsigned 32-bit milliseconds compared by differences.
#pragma once

#include <cstdint>

#include "platform/win/win.h"
#include "scene/scene.h"
#include "wallpaper/tray_icon.h"  // paused

// Runs until the quit message; frames while runState is 1, the dialog's idle step while 2.
void runMessageLoop();
// One loop pass when no message is waiting and frames run: the run-state bookkeeping, one
// frame or idle step, the click reset and the cursor rule.
void runIdlePass();
// One whole frame.
void saverFrame();

// The short wait of the loops that wait for a deadline (graphics-processor wait, throttles,
// limiter): one timer wait of a microsecond, which lasts a millisecond at least
// (platform/os/os.h), so those loops never spin.
void waitMicro();
// The yield of the drawing code (after the background, every few draws of the scene and
// glyphs of the text): gives the processor up for a microsecond, and no more, so that
// yielding never makes a frame longer than its drawing.
void yieldMicro();

// The tray menu's change of DRAWNUM_PER4: the fade band runs again towards the new mask.
void restartDrawFade(int32_t drawNumPer4);

// The parts of a frame on their own (tests and the benchmark call them).
void stepDrawnObjects();
// What this frame passes the render step: the fades, the yield interval and the short
// wait from the frame state, the frame index and sub-frame from the scene's animation.
scene::FrameInputs sceneInputs();
// The waits of the two throttles and the limiter, in milliseconds, from their inputs.
int32_t cpuThrottleWait(int32_t frameBusyMs, int32_t cpuUse);  // 0 when none
int32_t gpuThrottleWait(int32_t busyMs, int32_t elapsedMs, int32_t gpuUse);
int32_t limiterInterval(int32_t fpsLimitFrame);  // 0: no limit
float fadeInAt(uint32_t now);

// What the settings dialog offers the loop and the initialisation sequence; null entries
// are skipped. Until a dialog registers itself the config mode has none.
struct DialogHooks {
  void (*open)() = nullptr;              // creates the dialog (dialogWindow, dialogOpen)
  void (*fillDisplayModes)() = nullptr;  // settings.displayModes from the display driver
  void (*idle)() = nullptr;              // the dialog's idle step (configIdle)
  bool (*takeMessage)(const platform::win::Msg* msg) = nullptr;  // the dialog's own keys
};
void setDialogHooks(const DialogHooks& hooks);
const DialogHooks& dialogHooks();
void configIdle();

// The render window's client size chosen at creation; the cursor is hidden over it.
void setCursorArea(int32_t width, int32_t height);
