#include "xvfb.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Waits for a child to end, at most `ms`; true when it did.
bool reap(int pid, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    poll(nullptr, 0, 5);
  }
}

}  // namespace

Xvfb::Xvfb(int width, int height, int depth, int screens)
    : width_(width), height_(height), depth_(depth), screens_(screens < 1 ? 1 : screens) {
  if (const char* d = std::getenv("DISPLAY")) {
    hadDisplay_ = true;
    previousDisplay_ = d;
  }
  // Parallel tests start servers side by side: each process tries its own spread of
  // numbers, clear of the low ones a server picks by itself, and a collision means a retry.
  for (int attempt = 0; attempt < 10 && !start(attempt); ++attempt) {
  }
  if (ok()) {
    setenv("DISPLAY", display_.c_str(), 1);
    // A session of this server alone, also when the tests run inside a Wayland desktop.
    for (const char* name : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
      if (const char* v = std::getenv(name)) {
        hidden_.emplace_back(name, v);
        unsetenv(name);
      }
  }
}

bool Xvfb::start(int attempt) {
  const int wanted =
      200 + static_cast<int>((static_cast<unsigned>(getpid()) * 7919u + attempt * 104729u) % 3800u);
  const std::string lock = "/tmp/.X" + std::to_string(wanted) + "-lock";
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(wanted);
  if (access(lock.c_str(), F_OK) == 0 || access(socket.c_str(), F_OK) == 0) return false;
  // Appended rather than ":" + ..., which GCC 12 misreads as an overlapping copy (-Wrestrict).
  std::string requested = ":";
  requested += std::to_string(wanted);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const std::string screen =
      std::to_string(width_) + "x" + std::to_string(height_) + "x" + std::to_string(depth_);
  // Everything the child needs is made here: allocating after fork() in a threaded test is not safe.
  const int fdSlot = 100;
  const std::string fdText = std::to_string(fdSlot);
  std::vector<std::string> args = {"Xvfb", requested, "-displayfd", fdText};
  for (int s = 0; s < screens_; ++s) args.insert(args.end(), {"-screen", std::to_string(s), screen});
  args.insert(args.end(), {"-nolisten", "tcp", "-noreset"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
    close(fds[0]);
    // The server writes its number to fdSlot (without close-on-exec), as argv says.
    dup2(fds[1], fdSlot);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  close(fds[1]);
  // The server writes its number once it accepts connections.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (number.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    ::kill(pid, SIGKILL);
    reap(pid, 5000);
    return false;
  }
  const std::string name = ":" + number.substr(0, number.find('\n'));
  ::Display* probe = XOpenDisplay(name.c_str());
  if (!probe) {
    ::kill(pid, SIGKILL);
    reap(pid, 5000);
    return false;
  }
  XCloseDisplay(probe);
  pid_ = pid;
  display_ = name;
  return true;
}

void Xvfb::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (!reap(pid_, 5000)) {
    ::kill(pid_, SIGKILL);
    reap(pid_, 5000);
  }
  pid_ = -1;
}

Xvfb::~Xvfb() {
  kill();
  if (hadDisplay_)
    setenv("DISPLAY", previousDisplay_.c_str(), 1);
  else
    unsetenv("DISPLAY");
  for (const auto& [name, value] : hidden_) setenv(name.c_str(), value.c_str(), 1);
}
