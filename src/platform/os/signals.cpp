// The signals that end a session, turned into a counter and a readable pipe.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/os/os.h"

namespace platform::os {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int pipeRead = -1;
// Read by the handler, which may run on any thread: atomic, so it never sees a torn value.
std::atomic<int> pipeWrite{-1};
std::atomic<int> pending{0};
std::atomic<bool> ever{false};
std::atomic<int> last{0};
bool installed[3] = {false, false, false};

void onSignal(int signal) {
  const int savedErrno = errno;  // the interrupted code may be looking at it
  last.store(signal, std::memory_order_relaxed);
  pending.fetch_add(1, std::memory_order_relaxed);
  ever.store(true, std::memory_order_relaxed);
  const int fd = pipeWrite.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);  // a full pipe is awake already
  }
  errno = savedErrno;
}

}  // namespace

bool installCloseSignals() {
  if (pipeRead >= 0) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  pipeRead = fds[0];
  pipeWrite.store(fds[1]);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  // Restarted calls: libraries below us need not expect EINTR; poll() returns early anyway.
  sa.sa_flags = SA_RESTART;
  sigset_t unblock;
  sigemptyset(&unblock);
  for (int i = 0; i < 3; ++i) {
    struct sigaction old {};
    if (sigaction(kSignals[i], nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    installed[i] = sigaction(kSignals[i], &sa, nullptr) == 0;
    sigaddset(&unblock, kSignals[i]);
  }
  // A launcher may hand us the signals blocked; threads made later inherit this mask.
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  // A write to a display server or a pipe that went away must fail, not end the program.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

void uninstallCloseSignals() {
  for (int i = 0; i < 3; ++i) {
    if (installed[i]) signal(kSignals[i], SIG_DFL);
    installed[i] = false;
  }
  const int w = pipeWrite.exchange(-1);
  if (w >= 0) close(w);
  if (pipeRead >= 0) close(pipeRead);
  pipeRead = -1;
  pending.store(0);
  ever.store(false);
  last.store(0);
}

int closeSignalFd() { return pipeRead; }

int pendingCloseSignals() {
  if (pipeRead >= 0) {
    char buf[64];
    while (read(pipeRead, buf, sizeof buf) > 0) {
    }
  }
  return pending.load(std::memory_order_relaxed);
}

void takeCloseSignals() { pending.store(0, std::memory_order_relaxed); }

bool closeSignalled() { return ever.load(std::memory_order_relaxed); }

int lastCloseSignal() { return last.load(std::memory_order_relaxed); }

void endBySignal(int signal) {
  std::fflush(nullptr);
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);  // only if the signal was held back after all
}

}  // namespace platform::os
