// The start of the saver (/s) at the default settings, 1920 x 1080, told to end after its
// second presented frame and to write its frames (--out): the first is the background the
// start shows, the second the first frame of the scene. The program runs as a copy in a
// fresh directory, so no settings file of a developer's changes it.
//  first_frame:  offscreen, the time from fork to the creation of frame-00000.png (the frame
//                has been presented and read back; its PNG is being written), and to the exit.
//  first_scene_frame_window: on a 1920 x 1080 Xvfb started here, the same for the window's
//                first frame and for frame-00001.png, less the time the first frame's PNG
//                took to write (a run that records nothing does not spend it).
// Median of five runs each, with the smallest and largest beside it.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_summary.h"

namespace {

namespace fs = std::filesystem;

struct Timing {
  // Milliseconds from fork; negative: not seen.
  double firstCreated = -1, firstWritten = -1, secondCreated = -1, exit = -1;
  double scene() const { return secondCreated - (firstWritten - firstCreated); }
};

// One run into `outDir` (empty), on `display` (empty: offscreen). Only the frames' own names
// count: writing the frames begins with a probe that the folder takes files.
Timing timedRun(const std::string& exe, const std::string& outDir, const std::string& display) {
  Timing t;
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || inotify_add_watch(watch, outDir.c_str(), IN_CREATE | IN_CLOSE_WRITE) < 0) {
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
    if (display.empty()) {
      unsetenv("DISPLAY");
      execl(exe.c_str(), exe.c_str(), "/s", "--offscreen", "1920x1080", "--frames", "2", "--out",
            outDir.c_str(), static_cast<char*>(nullptr));
    } else {
      setenv("DISPLAY", display.c_str(), 1);
      execl(exe.c_str(), exe.c_str(), "/s", "--frames", "2", "--out", outDir.c_str(),
            static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  int status = 0;
  bool exited = pid < 0;
  while (!exited) {
    pollfd p{watch, POLLIN, 0};
    if (t.secondCreated < 0 && poll(&p, 1, 2) > 0) {
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = read(watch, buffer, sizeof buffer);
      const double now = since();
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        const std::string name = e->len ? e->name : "";
        const bool created = e->mask & IN_CREATE, written = e->mask & IN_CLOSE_WRITE;
        if (name == "frame-00000.png" && created) t.firstCreated = now;
        if (name == "frame-00000.png" && written) t.firstWritten = now;
        if (name == "frame-00001.png" && created) t.secondCreated = now;
        at += ssize_t(sizeof(inotify_event)) + e->len;
      }
    }
    const pid_t w = waitpid(pid, &status, t.secondCreated < 0 ? WNOHANG : 0);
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

// A private X server of 1920 x 1080 for the window runs, on a display number it picks itself.
struct Server {
  pid_t pid = -1;
  std::string display;
  Server() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      if (std::freopen("/dev/null", "w", stdout) == nullptr ||
          std::freopen("/dev/null", "w", stderr) == nullptr)
        _exit(126);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char number[16] = {};
    pollfd p{fds[0], POLLIN, 0};
    if (pid > 0 && poll(&p, 1, 10000) > 0 && read(fds[0], number, sizeof number - 1) > 0) {
      number[std::strcspn(number, "\n")] = 0;
      char name[24];
      std::snprintf(name, sizeof name, ":%s", number);
      display = name;
    }
    close(fds[0]);
  }
  ~Server() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

struct Spread {
  double median = -1, low = -1, high = -1;
};

Spread spread(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

std::string figure(const char* name, const Spread& s, const char* rest) {
  char text[300];
  std::snprintf(text, sizeof text, "ms=%.0f (%s; median of 5, %.0f to %.0f ms%s)", s.median, name, s.low,
                s.high, rest);
  return text;
}

// Five good runs on `display`, within eight; a run that did not write both frames and exit
// cleanly is counted in *failed (with what was seen in *failure) and made again.
bool fiveRuns(const fs::path& dir, const std::string& display, std::vector<Timing>* out, int* failed,
              std::string* failure) {
  const fs::path exe = dir / "vyrel2.scr";
  for (int attempt = 0; attempt < 8 && out->size() < 5; ++attempt) {
    std::error_code ec;
    fs::remove_all(dir / "out", ec);
    fs::create_directories(dir / "out", ec);
    const Timing t = timedRun(exe.string(), (dir / "out").string(), display);
    if (t.exit < 0 || t.firstCreated < 0 || t.firstWritten < 0 || t.secondCreated < 0) {
      if (failure->empty()) {
        char text[160];
        std::snprintf(text, sizeof text, "exit %.0f, frame 0 at %.0f written %.0f, frame 1 at %.0f", t.exit,
                      t.firstCreated, t.firstWritten, t.secondCreated);
        *failure = text;
      }
      ++*failed;
      continue;
    }
    out->push_back(t);
  }
  return out->size() == 5;
}

void BM_FirstFrame(benchmark::State& state) {
  std::error_code ec;
  char pattern[] = "/tmp/vyrel2-start-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) return state.SkipWithError("no temporary directory");
  const fs::path dir = made;
  fs::copy_file(VYREL2_EXE, dir / "vyrel2.scr", ec);
  std::vector<Timing> offscreen, window;
  bool ok = !ec, windowOk = false;
  std::string display, failure;
  int failed = 0;
  for (auto _ : state) {
    ok = ok && fiveRuns(dir, "", &offscreen, &failed, &failure);
    Server server;
    display = server.display;
    windowOk = !server.display.empty() && fiveRuns(dir, server.display, &window, &failed, &failure);
  }
  if (failed)
    benchNote("first_frame_failed_runs", std::to_string(failed) + " made again; the first: " + failure);
  fs::remove_all(dir, ec);
  if (!ok) return state.SkipWithError("the program did not write its first frames offscreen");
  const auto pick = [](const std::vector<Timing>& runs, double Timing::*field) {
    std::vector<double> v;
    for (const Timing& t : runs) v.push_back(t.*field);
    return spread(v);
  };
  const Spread exit = pick(offscreen, &Timing::exit);
  char rest[80];
  std::snprintf(rest, sizeof rest, "; exit after the second frame %.0f ms; goal < 200", exit.median);
  benchNote("first_frame", figure("offscreen 1920x1080, fork to the first presented frame",
                                  pick(offscreen, &Timing::firstCreated), rest));
  if (!windowOk) {
    benchNote("first_scene_frame_window",
              display.empty() ? "not measured: no Xvfb" : "not measured: the run failed");
    return;
  }
  std::vector<double> scene;
  for (const Timing& t : window) scene.push_back(t.scene());
  benchNote("first_frame_window", figure("Xvfb 1920x1080, fork to the first presented frame",
                                         pick(window, &Timing::firstCreated), "; goal < 200"));
  benchNote("first_scene_frame_window",
            figure("Xvfb 1920x1080, fork to the first scene frame", spread(scene), "; goal < 500"));
}
BENCHMARK(BM_FirstFrame)->Name("first_frame")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
