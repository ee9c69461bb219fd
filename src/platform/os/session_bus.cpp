#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/os/os.h"

namespace platform::os {

bool keepToExistingSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return false;
  // The user's bus of systemd and dbus-broker sessions, found there without the variable.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    struct stat st {};
    if (stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return false;
  }
  // GVfs's volume monitors answer over the session bus; without one the file chooser's sidebar
  // would say so on stderr and keep the proxy it failed to make. GIO's own monitor needs none.
  setenv("GIO_USE_VOLUME_MONITOR", "unix", 0);
  return setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1) == 0;
}

}  // namespace platform::os
