#include "platform/profile/profile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "platform/os/os.h"
#include "platform/profile/ini.h"

namespace platform::profile {

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded (a late write error shows here).
  bool reset() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// "<path>: <why>".
std::string reasonFor(const std::string& path, const std::string& why) { return path + ": " + why; }

std::string errnoText(int error) { return std::strerror(error); }

bool isUtf16(std::string_view bytes) {
  return bytes.size() >= 2 &&
         ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

struct FileContent {
  ProfileState state = ProfileState::Missing;
  std::string why;  // the reason, without the path
  std::string bytes;
  struct stat info {};
};

// Reads a whole regular file of at most kMaxProfileBytes.
FileContent readFile(const std::string& path) {
  FileContent out;
  // O_NONBLOCK: a FIFO at the path must not stall the reader; it is rejected just below.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return out;
    out.state = ProfileState::Unreadable;
    out.why = errnoText(error);
    return out;
  }
  out.state = ProfileState::Unreadable;
  if (::fstat(fd.get(), &out.info) != 0) {
    out.why = errnoText(errno);
    return out;
  }
  if (!S_ISREG(out.info.st_mode)) {
    out.why = S_ISDIR(out.info.st_mode) ? "a directory, not a file" : "not a regular file";
    return out;
  }
  const auto tooLarge = [&] {
    out.state = ProfileState::TooLarge;
    out.bytes.clear();
    out.why = "the file is larger than 1 MB";
    return out;
  };
  if (out.info.st_size > off_t(kMaxProfileBytes)) return tooLarge();
  out.bytes.reserve(static_cast<size_t>(out.info.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.why = errnoText(errno);
      out.bytes.clear();
      return out;
    }
    if (n == 0) break;
    out.bytes.append(buf, static_cast<size_t>(n));
    // It may have grown since fstat.
    if (out.bytes.size() > kMaxProfileBytes) return tooLarge();
  }
  if (isUtf16(out.bytes)) {
    out.state = ProfileState::Utf16;
    out.bytes.clear();
    out.why = "the file is UTF-16 text, which is neither read nor written here";
    return out;
  }
  out.state = ProfileState::Ok;
  return out;
}

std::optional<std::string> lookup(std::string_view section, std::string_view key, const std::string& path) {
  FileContent file = readFile(path);
  if (file.state != ProfileState::Ok) return std::nullopt;
  const IniDocument doc = IniDocument::parse(file.bytes);
  std::optional<std::string_view> v = doc.value(section, key);
  if (!v) return std::nullopt;
  return std::string(*v);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The file a write replaces: the path itself, or where a symbolic link at the path points, so
// the link survives the rename. Empty, with `why` set, when a link cannot be resolved.
std::string writeTarget(const std::string& path, std::string& why) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) {
    why = "a symbolic link that leads nowhere (" + errnoText(errno) + ")";
    return {};
  }
  std::string resolved(real);
  ::free(real);
  return resolved;
}

// The lock file of a settings file: beside it, "." + its name + ".lock". It stays there (removing
// it would race with a writer that has just opened it).
std::string lockPathOf(const std::string& target) {
  const size_t slash = target.rfind('/');
  if (slash == std::string::npos) return "." + target + ".lock";
  return target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".lock";
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes bytes to target through a temporary file and a rename. `mode` holds the replaced
// file's permission bits, or nullptr for a new file (which gets 0666 less the umask, as any new
// file). False with `why` set when the old file (or none) is still in place.
bool replaceFile(const std::string& target, std::string_view bytes, const uint32_t* mode, std::string& why) {
  std::string tempPath;
  Fd fd(os::createTemporaryBeside(target, tempPath, 0666));
  if (fd.get() < 0) {
    why = "cannot create a file in " + directoryOf(target) + ": " + errnoText(errno);
    return false;
  }
  const auto failed = [&](const char* what, int error) {
    why = std::string(what) + ": " + errnoText(error);
    fd.reset();
    ::unlink(tempPath.c_str());
    return false;
  };
  if (mode && ::fchmod(fd.get(), *mode & 07777) != 0) return failed("cannot set its permissions", errno);
  if (!writeAll(fd.get(), bytes)) return failed("cannot write it", errno);
  if (::fsync(fd.get()) != 0) return failed("cannot write it", errno);
  if (!fd.reset()) return failed("cannot write it", errno);
  if (::rename(tempPath.c_str(), target.c_str()) != 0) return failed("cannot replace it", errno);
  // Make the rename itself durable; the new content is in place either way.
  Fd dir(::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

}  // namespace

ProfileText readProfile(const std::string& path) {
  ProfileText out;
  FileContent file = readFile(path);
  out.state = file.state;
  if (!file.why.empty()) out.reason = reasonFor(path, file.why);
  if (file.state != ProfileState::Ok) return out;
  out.bytes = std::move(file.bytes);
  out.document = IniDocument::parse(out.bytes);
  return out;
}

ProfileTransaction::ProfileTransaction(std::string path) : path_(std::move(path)) {
  if (path_.empty()) {
    failure_ = "(no path): no file name";
    return;
  }
  std::string why;
  target_ = writeTarget(path_, why);
  if (target_.empty()) {
    failure_ = reasonFor(path_, why);
    return;
  }
  // Held until the new file is in place, so another writer's read-change-replace of the same
  // file comes before or after this one, never across it.
  lock_ = std::make_unique<os::FileLock>(lockPathOf(target_), kLockWaitMs);
  FileContent file = readFile(target_);
  if (file.state == ProfileState::Missing) return;
  if (file.state != ProfileState::Ok) {
    // Never replaced blindly: what is there could not be read as settings.
    failure_ = reasonFor(path_, file.why);
    return;
  }
  exists_ = true;
  mode_ = file.info.st_mode;
  owner_ = file.info.st_uid;
  before_ = std::move(file.bytes);
  document_ = IniDocument::parse(before_);
}

bool ProfileTransaction::set(std::string_view section, std::string_view key, std::string_view value) {
  if (document_.set(section, key, value)) return true;
  if (failure_.empty()) {
    std::string what = "[";
    what.append(section).append("] ").append(key);
    what += " cannot be stored as given (a line break or an invalid name)";
    failure_ = reasonFor(path_, what);
  }
  return false;
}

bool ProfileTransaction::commit(std::string* error) {
  // The file is the other writers' again once this commit is over, whatever its outcome.
  const std::unique_ptr<os::FileLock> held = std::move(lock_);
  const auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!failure_.empty()) return fail(failure_);
  const std::string bytes = document_.serialize();
  if (exists_ && bytes == before_) return true;  // already so on disk
  if (exists_ && owner_ != ::geteuid()) return fail(reasonFor(path_, "the file belongs to another user"));
  if (exists_ && !(mode_ & S_IWUSR)) return fail(reasonFor(path_, "the file is read-only"));
  // What writers killed half-way left beside the file.
  os::removeStaleTemporaries(target_);
  std::string why;
  if (!replaceFile(target_, bytes, exists_ ? &mode_ : nullptr, why)) return fail(reasonFor(path_, why));
  return true;
}

int getInt(std::string_view section, std::string_view key, int def, const std::string& path) {
  const std::optional<std::string> v = lookup(section, key, path);
  return v ? parseInt(*v) : def;
}

std::string getString(std::string_view section, std::string_view key, std::string_view def, size_t bufferSize,
                      const std::string& path) {
  if (bufferSize == 0) return {};
  std::optional<std::string> v = lookup(section, key, path);
  std::string out = v ? std::move(*v) : std::string(def);
  if (out.size() > bufferSize - 1) out.resize(bufferSize - 1);
  return out;
}

bool writeString(std::string_view section, std::string_view key, std::string_view value,
                 const std::string& path) {
  ProfileTransaction t(path);
  return t.set(section, key, value) && t.commit();
}

void flush() {}

}  // namespace platform::profile
