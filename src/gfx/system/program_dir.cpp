// The program's directory, from which every file path of the program starts.
#include <string>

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

}  // namespace zuSystem
