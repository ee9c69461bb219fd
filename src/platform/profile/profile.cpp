#include "platform/profile/profile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>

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

enum class ReadStatus { Ok, Missing, Failed };

struct FileContent {
  ReadStatus status = ReadStatus::Missing;
  std::string bytes;
  struct stat info {};
};

// Reads a whole regular file. Missing: nothing at the path. Failed: something is there that
// cannot be read as a regular file.
FileContent readFile(const std::string& path) {
  FileContent out;
  // O_NONBLOCK: a FIFO at the path must not stall the reader; it is rejected just below.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    out.status = (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Failed;
    return out;
  }
  out.status = ReadStatus::Failed;
  if (::fstat(fd.get(), &out.info) != 0 || !S_ISREG(out.info.st_mode)) return out;
  if (out.info.st_size > 0) out.bytes.reserve(static_cast<size_t>(out.info.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.bytes.clear();
      return out;
    }
    if (n == 0) break;
    out.bytes.append(buf, static_cast<size_t>(n));
  }
  out.status = ReadStatus::Ok;
  return out;
}

std::optional<std::string> lookup(std::string_view section, std::string_view key, const std::string& path) {
  FileContent file = readFile(path);
  if (file.status != ReadStatus::Ok) return std::nullopt;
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
// the link survives the rename. Empty when a link cannot be resolved.
std::string writeTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string resolved(real);
  ::free(real);
  return resolved;
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates a fresh temporary file beside target; O_EXCL | O_NOFOLLOW so an existing file or a
// planted link under the chosen name is never opened.
int createTemp(const std::string& target, std::string& tempPath) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 64; ++attempt) {
    const auto ticks =
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    tempPath = dir + "." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1)) + "-" + std::to_string(ticks & 0xFFFFFF);
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  tempPath.clear();
  return -1;
}

// Writes bytes to target through a temporary file and a rename. `old` holds the replaced file's
// status, or nullptr for a new file (which gets 0666 less the umask, as any new file).
bool replaceFile(const std::string& target, std::string_view bytes, const struct stat* old) {
  std::string tempPath;
  Fd fd(createTemp(target, tempPath));
  if (fd.get() < 0) return false;
  bool ok = true;
  if (old) {
    // The owner first: changing it may clear set-id bits, which the chmod then restores.
    // An ordinary user may not give a file away; the permission bits still carry over then.
    (void)!::fchown(fd.get(), old->st_uid, old->st_gid);
    ok = ::fchmod(fd.get(), old->st_mode & 07777) == 0;
  }
  ok = ok && writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  ok = fd.reset() && ok;
  ok = ok && ::rename(tempPath.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(tempPath.c_str());
    return false;
  }
  // Make the rename itself durable; the new content is in place either way.
  Fd dir(::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

}  // namespace

ProfileText readProfile(const std::string& path) {
  ProfileText out;
  FileContent file = readFile(path);
  if (file.status != ReadStatus::Ok) return out;
  out.found = true;
  out.bytes = std::move(file.bytes);
  out.document = IniDocument::parse(out.bytes);
  return out;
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
  if (path.empty()) return false;
  const std::string target = writeTarget(path);
  if (target.empty()) return false;
  const FileContent file = readFile(target);
  if (file.status == ReadStatus::Failed) return false;

  IniDocument doc = IniDocument::parse(file.bytes);
  if (!doc.set(section, key, value)) return false;
  const std::string bytes = doc.serialize();
  if (file.status == ReadStatus::Ok && bytes == file.bytes) return true;  // already so on disk
  return replaceFile(target, bytes, file.status == ReadStatus::Ok ? &file.info : nullptr);
}

void flush() {}

}  // namespace platform::profile
