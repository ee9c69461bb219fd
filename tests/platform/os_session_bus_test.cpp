#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/os/os.h"
#include "temp_dir.h"

namespace {

// Puts an environment variable back as it was.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) value_ = v;
  }
  ~SavedVariable() {
    if (value_)
      setenv(name_, value_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

TEST(SessionBus, OnlyWhereThereIsNone) {
  SavedVariable address("DBUS_SESSION_BUS_ADDRESS"), runtime("XDG_RUNTIME_DIR"),
      monitor("GIO_USE_VOLUME_MONITOR");
  unsetenv("GIO_USE_VOLUME_MONITOR");
  TempDir dir;

  // A bus named in the environment is left alone.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus", 1);
  EXPECT_FALSE(platform::os::keepToExistingSessionBus());
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/run/user/1000/bus");

  // So is the user's bus socket in the runtime directory, which the libraries find by themselves.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, dir.file("bus").c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_FALSE(platform::os::keepToExistingSessionBus());
  EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  close(s);

  // A file of that name is no bus; nor is an empty address.
  unlink(dir.file("bus").c_str());
  dir.write("bus", "");
  setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
  EXPECT_TRUE(platform::os::keepToExistingSessionBus());
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "disabled:");
  // GIO's volume monitor, not GVfs's, which would look for the bus (a choice of the user's stays).
  EXPECT_STREQ(std::getenv("GIO_USE_VOLUME_MONITOR"), "unix");
  setenv("GIO_USE_VOLUME_MONITOR", "hal", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
  EXPECT_TRUE(platform::os::keepToExistingSessionBus());
  EXPECT_STREQ(std::getenv("GIO_USE_VOLUME_MONITOR"), "hal");
}

}  // namespace
