// The status overlay: with SHOWFPS on, a column of diagnostic text drawn into the back
// buffer after the scene and before presentation (frame rate and limiter, polygons,
// adapter, video memory, flake count, processor and graphics-processor use, vertical
// sync, slow motion, presentation time, movie figures, the overlay's own time), and the
// logo beside it. The polygon line shows the figures of the frame's render step.
//
// The limit texts are formatted only when their settings change, the use figures every
// 500 ms and the memory figure every fourth of those; every frame only prints.
#pragma once

#include <cstdint>
#include <string>

#include "scene/scene.h"

struct OverlayState {
  int32_t overlayX = 0;
  int32_t overlayY = 0;

  std::string limiterText, cpuLimitText, gpuLimitText, countText, vsyncText;
  int32_t cachedFpsLimiter = 0, cachedCpuUse = 0, cachedGpuUse = 0, cachedDrawNumPer4 = 0, cachedWaitVB = 0;
  int32_t cacheValid = 0;

  std::string fpsText, polygonText, cpuText, gpuText, vramText;

  int32_t fpsFrames = 0;
  float fps = 0.0f;
  uint32_t nextFpsTime = 0;
  uint32_t lastRefresh = 0;
  int32_t refreshed = 0;  // 0 until the first overlay set lastRefresh
  int32_t refreshCount = 0;
  int32_t overlayMs = 0;
};

extern OverlayState overlayState;

// Back to the start values, with the rate's first update at `startTime`.
void resetOverlay(uint32_t startTime);
// The column for this frame; `scene` is what the frame's render step drew (nothing when
// the frame had no scene).
void drawOverlay(const scene::DrawFigures& scene);
