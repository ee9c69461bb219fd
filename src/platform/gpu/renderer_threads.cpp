#include "platform/gpu/renderer_threads.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace platform::gpu {
namespace {

// Measured on llvmpipe (docs/performance.md): a default 1920 x 1080 frame is about 50 ms of
// one thread's work, so a thread draws about a million pixels within a frame of the default
// 30 a second with room to spare for the rest of the frame.
constexpr double kPixelsPerThreadAt30 = 1.0e6;
constexpr int kDefaultRate = 30;

int workloadWidth = 1920, workloadHeight = 1080, workloadRate = kDefaultRate;
std::string ours;  // the value this module set LP_NUM_THREADS to, if it did

}  // namespace

void setWorkload(int width, int height, int framesPerSecond) {
  workloadWidth = std::max(width, 1);
  workloadHeight = std::max(height, 1);
  workloadRate = framesPerSecond > 0 ? framesPerSecond : kDefaultRate;
}

int rendererThreads(int width, int height, int framesPerSecond, int processors) {
  const double rate = framesPerSecond > 0 ? framesPerSecond : kDefaultRate;
  const double pixels = double(std::max(width, 1)) * double(std::max(height, 1));
  const double wanted = std::ceil(pixels * rate / (kPixelsPerThreadAt30 * kDefaultRate) - 1e-9);
  return int(std::clamp(wanted, 1.0, double(std::max(processors, 1))));
}

int availableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return int(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L));
}

int chooseRendererThreads() {
  // A value other than the one set here is the user's.
  if (const char* set = std::getenv("LP_NUM_THREADS"); set && set != ours) return 0;
  const int n = rendererThreads(workloadWidth, workloadHeight, workloadRate, availableProcessors());
  ours = std::to_string(n);
  setenv("LP_NUM_THREADS", ours.c_str(), 1);
  return n;
}

}  // namespace platform::gpu
