// start_to_first_frame: the saver (/s) started the way an offscreen recording starts it, at
//               the default settings and 1920 x 1080, told to end after its first presented
//               frame, best of five: the time from fork to the creation of the first frame's
//               file (the frame has been presented and read back; its PNG is being written),
//               and to the program's exit. The program runs as a copy in a fresh directory,
//               so no settings file of a developer's changes it.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/inotify.h>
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

struct Timing {
  double firstFrame = -1, exit = -1;  // milliseconds from fork; negative: not seen
};

// One run into `outDir` (empty); exit stays negative when it did not exit with 0.
Timing timedRun(const std::string& exe, const std::string& outDir) {
  Timing t;
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || inotify_add_watch(watch, outDir.c_str(), IN_CREATE) < 0) {
    if (watch >= 0) close(watch);
    return t;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const auto since = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr ||
        std::freopen("/dev/null", "w", stderr) == nullptr)
      _exit(126);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    execl(exe.c_str(), exe.c_str(), "/s", "--offscreen", "1920x1080", "--frames", "1", "--out",
          outDir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  bool exited = pid < 0;
  while (!exited) {
    pollfd p{watch, POLLIN, 0};
    if (t.firstFrame < 0 && poll(&p, 1, 5) > 0) {
      alignas(inotify_event) char buffer[4096];
      if (read(watch, buffer, sizeof buffer) > 0) t.firstFrame = since();
    }
    const pid_t w = waitpid(pid, &status, t.firstFrame < 0 ? WNOHANG : 0);
    if (w == pid) {
      exited = true;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) t.exit = since();
    } else if (w < 0) {
      exited = true;
    }
  }
  close(watch);
  return t;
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
  Timing best{1e9, 1e9};
  bool ok = !ec;
  for (auto _ : state) {
    for (int i = 0; i < 5 && ok; ++i) {
      fs::remove_all(dir / "out", ec);
      fs::create_directories(dir / "out", ec);
      const Timing t = timedRun(exe.string(), (dir / "out").string());
      ok = t.exit >= 0 && t.firstFrame >= 0 && fs::exists(dir / "out" / "frame-00000.png");
      best.firstFrame = std::min(best.firstFrame, t.firstFrame);
      best.exit = std::min(best.exit, t.exit);
    }
  }
  fs::remove_all(dir, ec);
  if (!ok) {
    state.SkipWithError("the program did not write its first frame");
    return;
  }
  benchNote("start_to_first_frame",
            "at the defaults, 1920x1080 offscreen, best of 5: first frame presented " +
                std::to_string(int(best.firstFrame + 0.5)) + " ms after the start, exit " +
                std::to_string(int(best.exit + 0.5)) + " ms (aim: first frame under 300 ms)");
}
BENCHMARK(BM_StartToFirstFrame)->Name("start_to_first_frame")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
