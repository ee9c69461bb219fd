// FrameState: the frame driver's process-wide record (timing marks, throttle
// measurements, fade levels, yielding, the wallpaper mode's probes). The scene gets what it
// needs of it (fadeIn, objectFade, yieldInterval) passed in scene::FrameInputs; the
// animation (frame index, sub-frame, sway phase and tables) is the scene's own.
//
// The instance is defined by the frame driver (frame_driver.cpp).
#pragma once

#include <array>
#include <cstdint>

struct FrameState {
  // Timing marks (unsigned 32-bit milliseconds of the multimedia timer).
  uint32_t frameStart = 0;
  uint32_t limiterMark = 0;
  int32_t limiterRemainder = 0;  // what 1000 / FPSLIMITFRAME left over, gathered frame by frame
  uint32_t fadeInStart = 0;
  float fadeIn = 0.0f;  // 0..1, the 2000-ms start-up fade

  std::array<int32_t, 100> objectFade{};  // per draw slot, 0 (not drawn) .. 10 (fully drawn)
  int32_t fadeHead = 0;
  int32_t fadeTail = 0;
  int32_t fadeOrder = -1;

  // Graphics-processor measurement.
  int32_t gpuBusyMs = 0;
  uint32_t gpuMark = 0;
  int32_t gpuIdleSeen = 0;
  int32_t gpuMeasured = 0;
  int32_t gpuFirstUse = 1;
  int32_t gpuBusyTotal = 0;
  int32_t wallTotal = 0;

  // Processor measurement and the overlay's sums.
  int32_t frameBusyMs = 0;
  int32_t cpuPercent = 0;
  int32_t cpuPercentSum = 0;
  int32_t cpuPercentCount = 0;
  int32_t presentMs = 0;

  // Yielding inside the drawing code.
  int32_t yieldInterval = 10;
  int32_t glyphYieldCount = 0;

  // Wallpaper-mode pause probes and the self-copy.
  int32_t pauseProbeFrame = 0;
  int32_t probeIndex = 0;
  int32_t coveredLastProbe = 0;
  int32_t selfCopied = 0;
};

extern FrameState frameState;
