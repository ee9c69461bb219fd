// File search, copy, rename and delete, and the per-user directories.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/os.h"

namespace platform::os {
namespace {

// Wraps the POSIX file calls so that failures come back as return values, mostly false, an empty
// list or -1. A copy runs through several functions in a fixed order: stale temporaries are
// removed, a fresh one is created beside the target, filled, synced and renamed into place, and
// then the directory is synced. The creator and the remover of temporaries share one name format,
// and the process id inside it decides what may be deleted. File descriptors opened here are
// closed on every return path, except the one handed to the caller of createTemporaryBeside() and
// the one a FileLock keeps.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// '*' and '?' only; iterative with one back-track point, so no pattern can blow up.
bool wildcardMatch(const std::string& name, const std::string& pattern, bool ignoreCase) {
  // starP is the last '*' seen and starN the place in name where its run currently ends. On a
  // mismatch that run grows by one character and matching resumes after the '*'. With "a*b"
  // against "abcb", the '*' first takes nothing, then "b", then "bc", and the final 'b' matches.
  // Only the latest '*' needs remembering, because an earlier one growing could not match anything
  // more.
  size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
  auto same = [ignoreCase](char a, char b) { return ignoreCase ? lowerAscii(a) == lowerAscii(b) : a == b; };
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Name is used up, so whatever is left of the pattern had to be stars, which match nothing.
  return p == pattern.size();
}

// write() may take only part of the data, so the loop moves on by what was accepted until nothing
// is left. An interrupted call is simply repeated.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies until read() reports the end of the input. Both descriptors stay open, also on failure;
// closing them is the caller's job.
bool copyContents(int in, int out) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (!writeAll(out, buf.data(), static_cast<size_t>(n))) return false;
  }
}

// Makes a rename in the directory of `path` durable.
void syncDirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// Accepts null, so a getenv() result can be passed straight in.
bool isOwnedDirectory(const char* path) {
  struct stat st {};
  return path && path[0] == '/' && stat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         access(path, W_OK | X_OK) == 0;
}

}  // namespace

bool fileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool isRegularFile(const std::string& path, std::string* reason) {
  struct stat st {};
  if (reason) reason->clear();
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return true;
  if (reason) *reason = S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file";
  return false;
}

bool isDirectoryWritable(const std::string& dir) {
  if (dir.empty()) return false;
  // mkostemp() replaces the X's in this buffer, so the unlink() below removes the very file that
  // was created.
  std::string tmpl = dir;
  if (tmpl.back() != '/') tmpl += '/';
  tmpl += ".vyrel2-write-test-XXXXXX";
  const int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  unlink(tmpl.c_str());
  return true;
}

// Goes by the text of the path alone. "/usr/bin/" counts through its last component,
// "/usr/libexec/tool" through the "/libexec/" inside it, while "/usr/bin/sub" does not count.
bool isSharedProgramDirectory(const std::string& dir) {
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  const size_t slash = d.find_last_of('/');
  const std::string last = slash == std::string::npos ? d : d.substr(slash + 1);
  if (last == "bin" || last == "sbin" || last == "libexec") return true;
  // The added '/' lets the search end on a whole component.
  return (d + "/").find("/libexec/") != std::string::npos;
}

std::vector<std::string> findFiles(const std::string& directory, const std::string& pattern,
                                   bool ignoreCase) {
  std::vector<std::string> names;
  DIR* d = opendir(directory.empty() ? "." : directory.c_str());
  // A directory that cannot be opened looks the same to the caller as one without matches.
  if (!d) return names;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (wildcardMatch(name, pattern, ignoreCase)) names.push_back(name);
  }
  closedir(d);
  // readdir() promises no order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

bool copyFileNoOverwrite(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  // Checked on the open descriptor, so the answer is about the file that will actually be read.
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return false;
  }
  // Something at the target (even a dangling symlink) is never touched.
  struct stat there {};
  if (lstat(to.c_str(), &there) == 0) {
    close(in);
    return false;
  }
  removeStaleTemporaries(to);
  std::string temp;
  // Mode 0600 keeps the half-written copy private; the source's bits are set only once the
  // contents are complete.
  const int out = createTemporaryBeside(to, temp, 0600);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = copyContents(in, out);
  // The umask is not applied to a copy: the program copy must stay executable.
  ok = ok && fchmod(out, st.st_mode & 0777) == 0;
  // Synced before the rename, so that the final name does not appear ahead of the data on disk.
  ok = ok && fsync(out) == 0;
  // close() stands first so that it runs even when an earlier step failed; it can also report a
  // late write error.
  ok = (close(out) == 0) && ok;
  close(in);
  // The lstat() above is only an early exit. A target that appeared since then makes this rename
  // fail.
  ok = ok && renameFile(temp, to);
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  syncDirectoryOf(to);
  return true;
}

// For "/a/b.txt" the name starts "/a/.b.txt.tmp-" and continues with pid, counter and clock ticks.
// The counter separates threads of one process, the ticks a later process that got the same pid.
// The same directory means the same file system, which a rename requires. Keep the format in step
// with removeStaleTemporaries().
int createTemporaryBeside(const std::string& target, std::string& tempPath, unsigned mode) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 64; ++attempt) {
    const auto ticks =
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    tempPath = dir + "." + base + ".tmp-" + std::to_string(getpid()) + "-" +
               std::to_string(counter.fetch_add(1)) + "-" + std::to_string(ticks & 0xFFFFFF);
    const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    // Only a name collision is worth another try; other errors would just repeat.
    if (errno != EEXIST) break;
  }
  // Saved around the clear() so that the caller sees the errno of open().
  const int error = errno;
  tempPath.clear();
  errno = error;
  return -1;
}

int removeStaleTemporaries(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  const std::string prefix = "." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp-";
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // The writer's process id, then "-": anything else is not one of ours.
    const char* digits = name.c_str() + prefix.size();
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(digits, &end, 10);
    // Rejects a missing number, a number not followed by '-', and values that do not fit a pid.
    // Zero and negative ids must not reach kill(), where they address process groups.
    if (end == digits || *end != '-' || errno == ERANGE || pid <= 0 || pid > INT_MAX) continue;
    // EPERM: a process of another user runs under that id.
    if (pid == getpid() || kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string path = (dir.back() == '/' ? dir : dir + "/") + name;
    struct stat st {};
    // lstat() keeps a symlink from passing as a regular file, and files of other users are left
    // alone.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (unlink(path.c_str()) == 0) ++removed;
  }
  closedir(d);
  return removed;
}

FileLock::FileLock(const std::string& lockPath, int waitMs) {
  fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  // Polls without blocking so that the wait can be bounded. The deadline is looked at only after a
  // failed try, so a waitMs of 0 still makes one attempt.
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= end) {
      close(fd_);
      fd_ = -1;
      return;
    }
    usleep(2000);
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);
}

bool renameFile(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these two errors mean that the flag is unsupported; others, such as an existing target,
  // are final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing target as well.
  struct stat st {};
  if (lstat(from.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (link(from.c_str(), to.c_str()) != 0) return false;
  // If the old name cannot be removed, the new one is taken back, so the file does not stay under
  // both.
  if (unlink(from.c_str()) != 0) {
    unlink(to.c_str());
    return false;
  }
  return true;
}

ReadResult readRegularFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& out) {
  out.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR || path.empty()) return {ReadStatus::Missing, "does not exist"};
    return {ReadStatus::Failed, std::strerror(e)};
  }
  struct stat st {};
  ReadResult r;
  if (fstat(fd, &st) != 0) {
    r = {ReadStatus::Failed, std::strerror(errno)};
  } else if (S_ISDIR(st.st_mode)) {
    r = {ReadStatus::NotAFile, "is a directory"};
  } else if (!S_ISREG(st.st_mode)) {
    r = {ReadStatus::NotAFile, "is not a regular file"};
  } else if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    r = {ReadStatus::TooLarge, "is larger than " + std::to_string(maxBytes) + " bytes"};
  }
  if (r.status != ReadStatus::Ok) {
    close(fd);
    return r;
  }
  // The size is only a first guess, since the file may shrink or grow; the loop reads to the real
  // end and the last resize() cuts out to what arrived.
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    // A full buffer must be enlarged before the next read, because a read of 0 bytes returns 0 and
    // would pass for the end of the file. With 40000 bytes and a limit of 100000, the buffer grows
    // to 100000, the next read returns 0 and out is cut back to 40000.
    if (got == out.size()) {
      // At the size fstat gave: one byte more means the file grew while we read it.
      if (got >= maxBytes) {
        uint8_t probe;
        ssize_t n;
        while ((n = read(fd, &probe, 1)) < 0 && errno == EINTR) {
        }
        if (n > 0) r = {ReadStatus::TooLarge, "is larger than " + std::to_string(maxBytes) + " bytes"};
        break;
      }
      out.resize(std::min<uint64_t>(maxBytes, out.size() + 65536));
    }
    const ssize_t n = read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      r = {ReadStatus::Failed, std::strerror(errno)};
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (r.status != ReadStatus::Ok) {
    out.clear();
    return r;
  }
  out.resize(got);
  return r;
}

bool deleteFile(const std::string& path) {
  struct stat st {};
  // lstat() looks at a symlink itself, so a link to a directory can be deleted and its target
  // stays.
  if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return unlink(path.c_str()) == 0;
}

std::string configHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0] != '\0') {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  // A home of "/" becomes empty, giving "/.config" instead of "//.config".
  if (home == "/") home.clear();
  return home + "/.config";
}

// NamedMutex::acquire() puts its lock files here, so instances that see different values of these
// variables may not find each other's lock.
std::string runtimeDirectory() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::string dir;
  if (isOwnedDirectory(xdg)) {
    dir = xdg;
  } else {
    const char* tmp = std::getenv("TMPDIR");
    struct stat st {};
    dir = (tmp && tmp[0] == '/' && stat(tmp, &st) == 0 && S_ISDIR(st.st_mode)) ? tmp : "/tmp";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace platform::os
