// start_to_first_frame: the saver (/s) started the way an offscreen recording starts it, at
//               the default settings and 1920 x 1080, told to end after its first presented
//               frame: the time from exec to exit, best of five. It bounds the time from
//               start to the first presented frame from above, as it also holds writing
//               that frame as a PNG and the whole shutdown. The program runs as a copy in
//               a fresh directory, so no settings file of a developer's changes it.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_summary.h"

namespace {

namespace fs = std::filesystem;

// Milliseconds from fork to exit of one run; negative when it did not exit with 0.
double timedRun(const std::string& exe, const std::string& outDir) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr)
      _exit(126);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    execl(exe.c_str(), exe.c_str(), "/s", "--offscreen", "1920x1080", "--frames", "1", "--out", outDir.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

void BM_StartToFirstFrame(benchmark::State& state) {
  std::error_code ec;
  char pattern[] = "/tmp/vyrel2-start-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const fs::path dir = made;
  const fs::path exe = dir / "vyrel2.scr";
  fs::copy_file(VYREL2_EXE, exe, ec);
  fs::create_directories(dir / "out", ec);
  double best = 1e9;
  bool ok = !ec;
  for (auto _ : state) {
    for (int i = 0; i < 5 && ok; ++i) {
      const double ms = timedRun(exe.string(), (dir / "out").string());
      ok = ms >= 0 && fs::exists(dir / "out" / "frame-00000.png");
      best = std::min(best, ms);
    }
  }
  fs::remove_all(dir, ec);
  if (!ok) {
    state.SkipWithError("the program did not write its first frame");
    return;
  }
  benchNote("start_to_first_frame", "exec to exit after the first presented frame at the defaults, 1920x1080 "
                                    "offscreen, PNG written: " +
                                        std::to_string(int(best + 0.5)) + " ms (best of 5)");
}
BENCHMARK(BM_StartToFirstFrame)->Name("start_to_first_frame")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
