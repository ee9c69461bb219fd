// Runs the built program as a child process and collects what it printed.
#pragma once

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
