/*
 * Runs programs with fork and execv, by path and without a shell, and reports their output and how
 * they ended. runProgramFile() blocks until the program is done; startProgram() and waitExit()
 * handle a child that keeps the caller's own output; RunningProgram runs a child while a reader
 * thread gathers what it prints. The thread and the accessors share the buffers in Shared under
 * its mutex. In each case a child that cannot enter its directory exits with 126, and one that
 * cannot be executed with 127.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

// Reads both pipes in one poll loop, so the child cannot get stuck on one full pipe while the
// other is being read. After a timeout the output read so far is kept.
ProgramResult runProgramFile(const std::string& exe, const std::vector<std::string>& args,
                             const std::string& workDir, const std::vector<std::string>& env,
                             int timeoutSeconds) {
  ProgramResult r;
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    int devnull = open("/dev/null", O_RDONLY);
    // A program that reads its input gets end of file at once instead of waiting on the test's
    // terminal.
    if (devnull >= 0) dup2(devnull, 0);
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
    // Entries change the inherited environment and do not replace it: "A=1" sets A, while "A=" and
    // a bare "A" both remove it.
    for (const std::string& e : env) {
      auto eq = e.find('=');
      std::string name = e.substr(0, eq);
      std::string value = eq == std::string::npos ? "" : e.substr(eq + 1);
      if (value.empty())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  // The parent must drop its write ends, or read() would never report end of file while it held
  // them itself.
  close(outPipe[1]);
  close(errPipe[1]);
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (open > 0) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole seconds are compared, so a limit of 60 takes effect once the difference is 61, between
    // 60 and 61 seconds of real time. The 200 ms poll below lets a silent child reach this check
    // too.
    if (now.tv_sec - start.tv_sec > timeoutSeconds) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, 200) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll() ignores a negative descriptor, so a finished pipe drops out while the other goes
        // on.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buf, size_t(n));
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal leaves exitCode at its initial value.
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  return r;
}

// workDir is required here, as chdir() fails on an empty path. Returns -1 if the fork fails.
pid_t startProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(workDir.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Gives the exit code, -2 for a death by signal, or -1 when the limit passed and the child was
// killed. With a limit of 0 it kills without looking first.
int waitExit(pid_t pid, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// The mutex guards out and err; reader is touched only by the owning object's methods.
struct RunningProgram::Shared {
  std::mutex mutex;
  std::string out, err;
  std::thread reader;
};

RunningProgram::RunningProgram(const std::string& exe, const std::vector<std::string>& args,
                               const Options& options)
    : shared_(new Shared) {
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps these pipes out of other programs the test starts, which would otherwise
  // hold a write end open and delay end of file. The dup2() copies do not carry the flag, so the
  // child keeps its output.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
    for (const std::string& e : options.env) {
      auto eq = e.find('=');
      std::string name = e.substr(0, eq);
      std::string value = eq == std::string::npos ? "" : e.substr(eq + 1);
      if (value.empty())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
    // The test's own signal mask and dispositions are not the program's business.
    sigset_t none;
    // Blocked and ignored signals survive execv, so a SIGTERM blocked in the test would otherwise
    // not reach the program.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
    // Runs last before execv, so it sees the finished setup and can still change it.
    if (options.inChild) options.inChild();
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  // Started only after both descriptors are stored, since collect() reads them.
  shared_->reader = std::thread([this] { collect(); });
}

// Ends when both pipes report end of file, that is, once the program and any child holding them
// have closed them. The descriptors themselves are closed by the destructor.
void RunningProgram::collect() {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
        continue;
      }
      // The lock covers the append only, so out() and err() work while the program runs.
      std::lock_guard<std::mutex> lock(shared_->mutex);
      (i == 0 ? shared_->out : shared_->err).append(buf, size_t(n));
    }
  }
}

bool RunningProgram::running() {
  if (pid_ <= 0 || reaped_) return false;
  siginfo_t info{};
  // WNOWAIT: looks without reaping, so wait() still gets the status.
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  // si_pid stays 0 while the child has not ended, which is why info is zeroed first.
  return info.si_pid == 0;
}

// Looks once before checking the limit, so even a limit of 0 gets the status of a program that has
// already ended. Later calls return the same result from status_.
int RunningProgram::wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  if (!reaped_) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      rusage usage{};
      // wait4() also delivers the resource usage, whose ru_maxrss is in kilobytes on Linux.
      if (wait4(pid_, &status_, WNOHANG, &usage) == pid_) {
        reaped_ = true;
        maxRssKb_ = usage.ru_maxrss;
        break;
      }
      if (std::chrono::steady_clock::now() >= end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
        status_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Everything it wrote is in once its pipes are closed.
    if (shared_->reader.joinable()) shared_->reader.join();
  }
  if (status_ == -1) return -1;
  if (WIFSIGNALED(status_)) {
    termSignal_ = WTERMSIG(status_);
    return -2;
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -2;
}

// Returns a copy; until wait() has returned it may hold only part of the output.
std::string RunningProgram::out() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->out;
}

std::string RunningProgram::err() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->err;
}

// A program still running is killed by the zero limit. The thread must be joined before the
// descriptors it polls are closed and before Shared, which holds it, is deleted.
RunningProgram::~RunningProgram() {
  if (pid_ > 0 && !reaped_) wait(std::chrono::milliseconds(0));
  if (shared_->reader.joinable()) shared_->reader.join();
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
  delete shared_;
}
