// The program's directory, from which every file path of the program starts, and the files
// beside the program, looked up without regard to case.
#include <string>
#include <vector>

#include "gfx/system/zu_system.h"
#include "platform/os/os.h"

namespace zuSystem {

const char* GetProgramDir() {
  // Callers copy the text before appending to it; the next call overwrites it.
  static std::string directory;
  directory = platform::os::programDirectory();
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory.c_str();
}

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The entry of `directory` (with its trailing '/') named `part`: the exact name when it
// exists, else the first name (in byte order) that differs from it in case only.
std::string entryOf(const std::string& directory, const std::string& part) {
  if (platform::os::fileExists(directory + part)) return part;
  for (const std::string& name : platform::os::findFiles(directory, "*"))
    if (sameIgnoringCase(name, part)) return name;
  return {};
}

}  // namespace

std::string FindProgramFile(const std::string& name) {
  std::string path = GetProgramDir();
  size_t start = 0;
  bool found = false;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    const std::string entry = entryOf(path, part);
    if (entry.empty()) return {};
    path += entry;
    found = true;
    if (start <= name.size()) path += '/';
  }
  return found ? path : std::string();
}

}  // namespace zuSystem
