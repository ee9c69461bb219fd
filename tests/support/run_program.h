// Runs the built program as a child process and collects what it printed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct ProgramResult {
  int exitCode = -1;  // -1: did not exit normally
  std::string out;
  std::string err;
};

// Runs `exe` with `args` in `workDir` with the extra environment `env` ("NAME=value";
// "NAME=" unsets), waiting at most `timeoutSeconds`.
ProgramResult runProgramFile(const std::string& exe, const std::vector<std::string>& args,
                             const std::string& workDir = "", const std::vector<std::string>& env = {},
                             int timeoutSeconds = 120);

// Starts `exe` with `args` in `workDir` and returns at once with its process id.
pid_t startProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir);

// Waits at most `limit` for a started program: its exit code, -2 when it did not exit
// normally, -1 when it was still running (it is then killed).
int waitExit(pid_t pid, std::chrono::milliseconds limit);

// A program started for a test that acts on it while it runs (signals it, takes its display
// away): stdout and stderr are collected in the background; the destructor kills it if it still
// runs.
class RunningProgram {
 public:
  struct Options {
    std::string workDir;
    std::vector<std::string> env;  // "NAME=value"; "NAME=" unsets
    // Runs in the child just before exec (resource limits, signal dispositions).
    void (*inChild)() = nullptr;
  };
  RunningProgram(const std::string& exe, const std::vector<std::string>& args, const Options& options);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }
  // True while the process has not ended (it may be a zombie not yet waited for).
  bool running();
  // Waits at most `limit`: the exit code, -2 when a signal ended it (termSignal() says which),
  // -1 when it still ran (it is then killed).
  int wait(std::chrono::milliseconds limit);
  int termSignal() const { return termSignal_; }
  // The peak resident memory of the process once wait() saw it exit, in KiB (0 before).
  long maxRssKb() const { return maxRssKb_; }
  std::string out();
  std::string err();

 private:
  void collect();

  pid_t pid_ = -1;
  int status_ = -1;
  bool reaped_ = false;
  int termSignal_ = 0;
  long maxRssKb_ = 0;
  int outFd_ = -1, errFd_ = -1;
  struct Shared;
  Shared* shared_ = nullptr;
};
