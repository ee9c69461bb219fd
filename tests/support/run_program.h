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
