// FrameState: the frame driver's process-wide record (timing marks, throttle
// measurements, fade levels, animation phase and tables), and the per-object constants
// and motion constants computed once by the initialisation sequence. The scene step reads
// fadeIn, objectFade, frameIndex, subFrame, yieldInterval and drawYieldCount from here.
//
// The instances are defined by the frame driver (frame_driver.cpp).
#pragma once

#include <cstdint>

struct FrameState {
  // Timing marks (unsigned 32-bit milliseconds of the multimedia timer).
  uint32_t frameStart = 0;
  uint32_t limiterMark = 0;
  uint32_t fadeInStart = 0;
  float fadeIn = 0.0f;  // 0..1, the 2000-ms start-up fade

  int32_t objectFade[100] = {};  // per draw slot, 0 (not drawn) .. 10 (fully drawn)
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
  int32_t drawYieldCount = 0;
  int32_t glyphYieldCount = 0;

  // Wallpaper-mode pause probes and the self-copy.
  int32_t pauseProbeFrame = 0;
  int32_t probeIndex = 0;
  int32_t coveredLastProbe = 0;
  int32_t selfCopied = 0;

  // Animation.
  float swayPhase = 0.0f;  // degrees, 0..360
  float swayTable[360] = {};
  float bobTable[100] = {};
  int32_t tablesBuilt = 0;
  int32_t frameIndex = 0;  // 0..99
  int32_t subFrame = 0;    // 0..3
  int32_t slowCounter = 0;
  int32_t lastSlowMotion = 0;
};

extern FrameState frameState;

// Per-object constants, one per flake object (filled by the initialisation sequence).
extern int32_t objectFrameOffset[100];  // 99 - 10 x (i mod 10) - (i div 10)
extern float objectShade[100];          // brightness factor

// Motion constants (initialisation sequence), read by the animation advance.
extern float flakeScale;
extern float swayAmplitude;
extern float bobAmplitude;
extern float fallStep;

// The short wait used inside frames (a waitable timer of `microseconds`, else a sleep of
// `milliseconds`); every caller passes (1, 1).
void waitMicro(uint32_t microseconds, uint32_t milliseconds);
