// The renderer's thread count, measured on the program itself (the count is fixed once the
// driver has made its screen, so each count is a process of its own):
//  frame_cpu:   processor time of all the program's threads per saver frame at the defaults,
//               1920 x 1080 offscreen as a recording runs it (the snow faded in), at the
//               thread count the program chooses, over the same frames at llvmpipe's own
//               count (one thread per processor this process may run on). Each figure is the
//               difference of a 40-frame and a 10-frame run over the 30 frames between, so
//               that the start drops out; median of three. Beside it the real time per frame,
//               which must stay within the frame rate's 33 ms.
//  frame_cpu_curve: the same at 1, 2, 4 and 8 threads and all of them, once each.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_summary.h"
#include "platform/gpu/renderer_threads.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1920, kHeight = 1080, kRate = 30;
constexpr int kShort = 10, kLong = 40;

struct Cost {
  double cpuMs = -1, wallMs = -1;  // per run; negative: the run failed
};

// One offscreen run of `frames` frames with LP_NUM_THREADS = threads (0: unset, the program's
// own choice).
Cost run(const std::string& exe, int threads, int frames) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(126);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    if (threads > 0)
      setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    else
      unsetenv("LP_NUM_THREADS");
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight),
                      count = std::to_string(frames);
    execl(exe.c_str(), exe.c_str(), "/s", "--offscreen", size.c_str(), "--frames", count.c_str(),
          "--frame-ms", "100", "--seed", "1", static_cast<char*>(nullptr));
    _exit(127);
  }
  Cost c;
  if (pid < 0) return c;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return c;
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  c.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  c.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return c;
}

// Per frame at `threads`, the median of `repeats` pairs of runs.
Cost perFrame(const std::string& exe, int threads, int repeats) {
  std::vector<double> cpu, wall;
  for (int i = 0; i < repeats; ++i) {
    const Cost a = run(exe, threads, kShort), b = run(exe, threads, kLong);
    if (a.cpuMs < 0 || b.cpuMs < 0) return {};
    cpu.push_back((b.cpuMs - a.cpuMs) / (kLong - kShort));
    wall.push_back((b.wallMs - a.wallMs) / (kLong - kShort));
  }
  std::sort(cpu.begin(), cpu.end());
  std::sort(wall.begin(), wall.end());
  return {cpu[cpu.size() / 2], wall[wall.size() / 2]};
}

// The program, copied into a directory of its own so that no settings file changes it.
struct Program {
  fs::path dir, exe;
  bool ok = false;
  Program() {
    char pattern[] = "/tmp/vyrel2-threads-XXXXXX";
    if (const char* made = mkdtemp(pattern)) {
      dir = made;
      exe = dir / "vyrel2.scr";
      std::error_code ec;
      fs::copy_file(VYREL2_EXE, exe, ec);
      ok = !ec;
    }
  }
  ~Program() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

void BM_FrameCpu(benchmark::State& state) {
  Program program;
  if (!program.ok) return state.SkipWithError("no copy of the program");
  const int processors = platform::gpu::availableProcessors();
  const int chosen = platform::gpu::rendererThreads(kWidth, kHeight, kRate, processors);
  Cost ours, theirs;
  for (auto _ : state) {
    ours = perFrame(program.exe, 0, 3);
    theirs = perFrame(program.exe, processors, 3);
  }
  if (ours.cpuMs < 0 || theirs.cpuMs <= 0) return state.SkipWithError("the program did not run");
  char text[300];
  std::snprintf(text, sizeof text,
                "ms=%.1f ratio=%.2f (processor time per %dx%d frame on %d renderer threads, %.1f ms a frame; "
                "llvmpipe's own %d threads: %.1f ms, %.1f ms a frame; goal <= 0.6)",
                ours.cpuMs, ours.cpuMs / theirs.cpuMs, kWidth, kHeight, chosen, ours.wallMs, processors,
                theirs.cpuMs, theirs.wallMs);
  benchNote("frame_cpu", text);
}
BENCHMARK(BM_FrameCpu)->Name("frame_cpu")->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FrameCpuCurve(benchmark::State& state) {
  Program program;
  if (!program.ok) return state.SkipWithError("no copy of the program");
  const int processors = platform::gpu::availableProcessors();
  std::vector<int> counts;
  for (int n : {1, 2, 4, 8})
    if (n < processors) counts.push_back(n);
  counts.push_back(processors);
  std::string text = "processor time (real time) per frame by renderer threads:";
  for (auto _ : state)
    for (int n : counts) {
      const Cost c = perFrame(program.exe, n, 1);
      char part[80];
      std::snprintf(part, sizeof part, " %d: %.1f ms (%.1f ms);", n, c.cpuMs, c.wallMs);
      text += part;
    }
  text.pop_back();
  benchNote("frame_cpu_curve", text);
}
BENCHMARK(BM_FrameCpuCurve)->Name("frame_cpu_curve")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
