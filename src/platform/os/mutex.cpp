// The named mutex of the single-instance rule as a per-user, per-display lock file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/os/os.h"

namespace platform::os {

std::string sanitizeLockName(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) c = '_';
  }
  return out;
}

std::string canonicalDisplayName(const std::string& display) {
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return display;
  std::string host = display.substr(0, colon);
  size_t digits = colon + 1;
  while (digits < display.size() && display[digits] >= '0' && display[digits] <= '9') ++digits;
  if (digits == colon + 1) return display;  // no display number
  const std::string number = display.substr(colon + 1, digits - colon - 1);
  if (const size_t slash = host.find('/'); slash != std::string::npos) {
    const std::string protocol = host.substr(0, slash);
    host = protocol == "unix" || protocol == "local" ? "" : host.substr(slash + 1);
  }
  if (host == "unix") host.clear();
  return host + ":" + number;
}

NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      alreadyExists_(std::exchange(other.alreadyExists_, false)),
      path_(std::move(other.path_)) {}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    alreadyExists_ = std::exchange(other.alreadyExists_, false);
    path_ = std::move(other.path_);
  }
  return *this;
}

NamedMutex::~NamedMutex() { release(); }

bool NamedMutex::acquire(const std::string& name, const std::string& display) {
  release();
  alreadyExists_ = false;
  // One lock per server, however $DISPLAY spells it.
  const std::string shownDisplay = display.empty() ? "none" : canonicalDisplayName(display);
  path_ = runtimeDirectory() + "/" + sanitizeLockName(name) + "-" + std::to_string(getuid()) + "-" +
          sanitizeLockName(shownDisplay) + ".lock";

  // O_NOFOLLOW: in a shared temporary directory a planted symlink must not make us create or
  // lock some other file. O_CLOEXEC: programs we start must not inherit the lock.
  const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A file planted by another user would let that user hold our lock: refuse it.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    close(fd);
    return false;
  }
  int r;
  while ((r = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (r != 0) {
    alreadyExists_ = (errno == EWOULDBLOCK);
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void NamedMutex::release() {
  if (fd_ >= 0) {
    close(fd_);  // closing the only descriptor drops the flock
    fd_ = -1;
  }
}

}  // namespace platform::os
