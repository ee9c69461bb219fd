// The start-up screen copy at 1920 x 1080 on a private Xvfb (started here with
// -displayfd when the machine has Xvfb):
//  capture: captureDesktopScreen (its own connection, XGetImage of the root, conversion
//           to the bitmap, the copy into the capture's memory context) and its release,
//           against opening a connection, XGetImage of the root and closing it.
// Notes "capture ms=..." with the time of one capture.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "background/desktop_capture.h"
#include "bench_summary.h"
#include "platform/gdi/gdi.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

pid_t server = -1;

void stopServer() {
  if (server > 0) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    server = -1;
  }
}

// Starts Xvfb and points DISPLAY at it; false when it cannot be started.
bool startServer() {
  static int state = 0;  // 0 not tried, 1 running, -1 failed
  if (state) return state > 0;
  state = -1;
  int fds[2];
  if (pipe(fds) != 0) return false;
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
  const std::string fd = std::to_string(fds[1]);
  server = fork();
  if (server == 0) {
    close(fds[0]);
    // The server goes with the benchmark, and keeps none of its output streams open.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (server < 0) return false;
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    stopServer();
    return false;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  std::fprintf(stderr, "capture bench: Xvfb on :%s\n", number.c_str());
  std::atexit(stopServer);
  std::string error;
  // The screen grabber alone: the window backend is not what is measured.
  platform::gdi::setScreenGrabber(
      [](platform::gdi::Bitmap& out) { return platform::gdi::grabX11Screen(out); });
  if (!setupDesktopSource("", error)) return false;
  state = 1;
  return true;
}

void BM_capture_baseline(benchmark::State& state) {
  if (!startServer()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  for (auto _ : state) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
      state.SkipWithError("no connection");
      return;
    }
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (img) {
      benchmark::DoNotOptimize(img->data);
      XDestroyImage(img);
    }
    XCloseDisplay(dpy);
  }
}
BENCHMARK(BM_capture_baseline)->Name("capture/baseline")->Unit(benchmark::kMillisecond);

void BM_capture_ours(benchmark::State& state) {
  if (!startServer()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!captureDesktopScreen()) {
      state.SkipWithError("capture failed");
      return;
    }
    benchmark::DoNotOptimize(desktopCapture.bitmap->pixels().data());
    releaseDesktopCapture();
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  if (n) {
    char text[96];
    std::snprintf(text, sizeof text, "ms=%.2f at %dx%d (Xvfb)", total / double(n), kWidth, kHeight);
    benchNote("capture", text);
  }
}
BENCHMARK(BM_capture_ours)->Name("capture/ours")->Unit(benchmark::kMillisecond);

}  // namespace
