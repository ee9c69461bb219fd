// The saver's frame on Wayland against the same frame on X11: the program itself, full screen at
// 1280 x 720, on a private headless sway (ours) and on a private Xvfb (baseline), with the
// throttles, the limiter and the vertical-blank wait off. The cost of a frame is the program's
// processor time per presented frame, from two runs of 40 and 240 frames (their difference, so
// that start-up and the end do not count).
//
//   saver_frame_wayland/baseline  X11 (Xvfb)
//   saver_frame_wayland/ours      Wayland (sway, software rendering)
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_summary.h"
#include "sway.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kFew = 40, kMany = 240;

struct Cost {
  double cpuMs = -1, wallMs = -1;
};

// One run of `frames` frames with the environment changes `env` ("NAME=value", "NAME=" unsets).
Cost run(const fs::path& dir, int frames, const std::vector<std::string>& env) {
  const std::string exe = (dir / "vyrel2.scr").string();
  std::vector<std::string> args = {exe,     "/s",           "--frames", std::to_string(frames),
                                   "--set", "FPSLIMITER=0", "--set",    "WAITVB=0",
                                   "--set", "CPUUSE=10",    "--set",    "GPUUSE=10"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& e : env) {
      const size_t eq = e.find('=');
      if (eq + 1 == e.size())
        unsetenv(e.substr(0, eq).c_str());
      else
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    setenv("LP_NUM_THREADS", "2", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    chdir(dir.c_str());
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {};
  const double wall =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  return {cpu, wall};
}

// The cost of one frame: the difference of a long and a short run, per frame.
Cost perFrame(const fs::path& dir, const std::vector<std::string>& env) {
  const Cost few = run(dir, kFew, env), many = run(dir, kMany, env);
  if (few.cpuMs < 0 || many.cpuMs < 0) return {};
  return {(many.cpuMs - few.cpuMs) / (kMany - kFew), (many.wallMs - few.wallMs) / (kMany - kFew)};
}

fs::path programDir() {
  char pattern[] = "/tmp/vyrel2-wayland-bench-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) return {};
  std::error_code ec;
  fs::copy_file(VYREL2_EXE, fs::path(made) / "vyrel2.scr", ec);
  return ec ? fs::path() : fs::path(made);
}

void report(benchmark::State& state, const char* name, const Cost& c) {
  char text[120];
  std::snprintf(text, sizeof text, "processor %.2f ms, wall %.2f ms a frame at %dx%d", c.cpuMs, c.wallMs,
                kWidth, kHeight);
  benchNote(name, text);
  state.counters["cpu_ms"] = c.cpuMs;
}

void BM_X11(benchmark::State& state) {
  const fs::path dir = programDir();
  Xvfb server(kWidth, kHeight);
  if (dir.empty() || !server.ok()) return state.SkipWithError("no Xvfb");
  Cost c;
  for (auto _ : state) {
    c = perFrame(dir, {"DISPLAY=" + server.display(), "WAYLAND_DISPLAY="});
    if (c.cpuMs < 0) return state.SkipWithError("the program did not run on Xvfb");
    state.SetIterationTime(c.cpuMs / 1000.0);
  }
  report(state, "saver_frame_wayland_x11", c);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_X11)
    ->Name("saver_frame_wayland/baseline")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_Wayland(benchmark::State& state) {
  const fs::path dir = programDir();
  HeadlessSway::Options o;
  o.width = kWidth;
  o.height = kHeight;
  HeadlessSway sway(o);
  if (dir.empty() || !sway.ok()) return state.SkipWithError("no sway");
  Cost c;
  for (auto _ : state) {
    c = perFrame(dir, sway.env());
    if (c.cpuMs < 0) return state.SkipWithError("the program did not run on sway");
    state.SetIterationTime(c.cpuMs / 1000.0);
  }
  report(state, "saver_frame_wayland_wayland", c);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_Wayland)
    ->Name("saver_frame_wayland/ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
