// The program's path as invoked: argv[0] made absolute without resolving symlinks, because the
// file name (vyrel2.scr or a vyrel2.exe link to it) chooses the run mode.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/os.h"

namespace platform::os {
namespace {

std::string& storedPath() {
  static std::string path;
  return path;
}

std::string currentDirectory() {
  std::vector<char> buf(PATH_MAX);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

std::string kernelExecutable() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

// "/a/./b//../c" -> "/a/c", by text only. ".." at the root stays at the root, as the kernel does.
std::string normalise(const std::string& absolute) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= absolute.size()) {
    size_t j = absolute.find('/', i);
    if (j == std::string::npos) j = absolute.size();
    const std::string part = absolute.substr(i, j - i);
    if (part.empty() || part == ".") {
      // skip
    } else if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::string makeAbsolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return currentDirectory() + "/" + path;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The shell's lookup of a command name: each $PATH entry in turn (an empty entry is the current
// directory); the system's default path when $PATH is unset.
std::string searchPath(const std::string& name) {
  const char* env = std::getenv("PATH");
  std::string list = env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t i = 0;
  while (i <= list.size()) {
    size_t j = list.find(':', i);
    if (j == std::string::npos) j = list.size();
    std::string candidate = j > i ? list.substr(i, j - i) : std::string(".");
    candidate += '/';
    candidate += name;
    if (isExecutableFile(candidate)) return candidate;
    i = j + 1;
  }
  return {};
}

}  // namespace

void setProgramPath(const char* argv0) {
  std::string found;
  const std::string arg = argv0 ? argv0 : "";
  if (!arg.empty()) {
    std::string candidate = arg.find('/') == std::string::npos ? searchPath(arg) : arg;
    if (!candidate.empty()) {
      // The text form first; when a symlinked directory before a ".." makes it name something
      // else, the unnormalised path still names the file the kernel ran.
      const std::string absolute = makeAbsolute(candidate);
      struct stat st {};
      for (const std::string& p : {normalise(absolute), absolute}) {
        if (stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
          found = p;
          break;
        }
      }
    }
  }
  storedPath() = found.empty() ? kernelExecutable() : found;
}

const std::string& programPath() {
  std::string& path = storedPath();
  if (path.empty()) path = kernelExecutable();
  return path;
}

std::string programDirectory() {
  const std::string& path = programPath();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

}  // namespace platform::os
