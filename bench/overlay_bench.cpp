// The status overlay's cost in a whole frame, on the headless context (Mesa llvmpipe here):
//  overlay: saverFrame at the default settings at 1920 x 1080 with SHOWFPS 1 (the text
//           column and the logo) against the very same frame with SHOWFPS 0, offscreen on the
//           virtual clock as an offscreen run has it, throttles and limiter off. The two kinds
//           of frame take turns, two at a time, and each side's figure is the median of its
//           turns, so that a machine whose load changes while it runs weighs both sides alike.
//           Every frame finishes its GPU work inside its timing (glFinish). The goal is a
//           ratio of 1.10 at most. Notes: the draws the glyph cells took per frame, and the
//           overlay's own line ("This Text") of one frame on the real clock.
// The program is set up here and released again afterwards, so the tables are free for the
// benchmarks that follow.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/frame_driver.h"
#include "app/frame_state.h"
#include "app/initialise.h"
#include "app/overlay.h"
#include "background/background_build.h"
#include "background/desktop_capture.h"
#include "bench_summary.h"
#include "config/app_state.h"
#include "config/settings.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "platform/gpu/gl.h"
#include "platform/os/os.h"
#include "platform/surface/surface.h"
#include "platform/win/win.h"
#include "program_start.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kTurns = 16;
constexpr int kFramesPerTurn = 2;

void throttlesOff() {
  settings.FPSLIMITER = 0;
  settings.CPUUSE = 10;
  settings.GPUUSE = 10;
}

bool setUp() {
  if (!startProgramHeadless(kWidth, kHeight)) return false;
  resetOverlay(platform::os::timeGetTime());
  // Past the warm-up and the fade-in, with the overlay's texts made once.
  settings.SHOWFPS = 1;
  for (int i = 0; i < 70; ++i) {
    runIdlePass();
    platform::os::advanceClock(30);
  }
  return true;
}

double frameSeconds(int showFps) {
  settings.SHOWFPS = showFps;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kFramesPerTurn; ++i) {
    runIdlePass();
    glFinish();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kFramesPerTurn;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Seconds per frame without and with the overlay; measured once per process.
struct Figures {
  bool ok = false;
  double without = 0, with = 0;
};

const Figures& figures() {
  static Figures f;
  static bool measured = false;
  if (measured) return f;
  measured = true;
  if (!setUp()) return f;
  std::vector<double> without, with;
  for (int turn = 0; turn < kTurns; ++turn) {
    without.push_back(frameSeconds(0));
    const uint64_t before = platform::surface::queuedCopyDraws();
    with.push_back(frameSeconds(1));
    if (turn == 0) {
      char text[96];
      std::snprintf(text, sizeof text, "%.1f draws per frame for the glyph cells",
                    double(platform::surface::queuedCopyDraws() - before) / kFramesPerTurn);
      benchNote("overlay_glyph_draws", text);
    }
  }
  f.without = median(without);
  f.with = median(with);
  f.ok = true;

  // The overlay's own figure, on the real clock for once.
  platform::os::disableVirtualClock();
  throttlesOff();
  settings.SHOWFPS = 1;
  for (int i = 0; i < 2; ++i) {
    runIdlePass();
    glFinish();
  }
  benchNote("overlay_text", "\"This Text " + std::to_string(overlayState.overlayMs) + "ms\" at " +
                                std::to_string(kWidth) + "x" + std::to_string(kHeight) + "; frames " +
                                std::to_string(f.without * 1000).substr(0, 5) + " ms without, " +
                                std::to_string(f.with * 1000).substr(0, 5) + " ms with the overlay");
  platform::os::enableVirtualClock(0);
  zuDraw::Release();
  zu4D::Release();
  return f;
}

void report(benchmark::State& state, bool withOverlay) {
  const Figures& f = figures();
  if (!f.ok) {
    state.SkipWithError("the program could not be set up offscreen");
    return;
  }
  for (auto _ : state) state.SetIterationTime(withOverlay ? f.with : f.without);
}

void overlay_baseline(benchmark::State& state) { report(state, false); }
void overlay_ours(benchmark::State& state) { report(state, true); }

}  // namespace

BENCHMARK(overlay_baseline)
    ->Name("overlay/baseline")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(overlay_ours)->Name("overlay/ours")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
