/*
 * Writes presented frames as numbered PNG files and checks output paths before a run. PngSink
 * reads the whole back buffer into pixels_, clips the asked rectangle to it and passes that part
 * to the PNG writer. The path checks return an empty string for success and a reason otherwise,
 * which lets makeDirectories() pass a parent's failure straight up to prepareDirectory().
 */
#include "platform/framesink/frame_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/image/image_file.h"
#include "platform/os/os.h"

namespace platform::framesink {
namespace {

class PngSink final : public FrameSink {
 public:
  explicit PngSink(std::string directory) : dir_(std::move(directory)) {
    if (!dir_.empty() && dir_.back() != '/') dir_ += '/';
  }

  bool frame(surface::Surface& bb, const surface::Rect& src) override {
    if (failed_ || finished_) return false;
    const int w = bb.width(), h = bb.height();
    if (size_t(w) * size_t(h) != pixels_.size()) pixels_.assign(size_t(w) * size_t(h), 0);
    PixelBuffer all{pixels_.data(), w, h, w * 4, PixelFormat::X8R8G8B8};
    // A failed read-back drops this frame without setting failed_, so the next one is still tried;
    // a failed write below stops the sink for good.
    if (surface::readBack(bb, all) != surface::Result::Ok) return false;
    surface::Rect r = src;
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > w) r.right = w;
    if (r.bottom > h) r.bottom = h;
    if (r.left >= r.right || r.top >= r.bottom) return false;
    // The crop copies nothing: it points into the full image and so keeps the full row stride.
    // With w = 640, top = 2 and left = 10 it starts at pixel 2 * 640 + 10 = 1290.
    PixelBuffer part{pixels_.data() + size_t(r.top) * w + r.left, r.width(), r.height(), w * 4,
                     PixelFormat::X8R8G8B8};
    const std::string path = dir_ + frameFileName(count_);
    std::string reason;
    if (!gdi::writePng(path, part, gdi::PngOptions{}, &reason)) {
      failed_ = true;
      error_ = path + ": " + reason;
      return false;
    }
    // Counted only after a successful write, so a dropped frame leaves no gap in the file numbers.
    ++count_;
    return true;
  }

  void finish() override { finished_ = true; }
  uint32_t frameCount() const override { return count_; }
  bool failed() const override { return failed_; }
  std::string error() const override { return error_; }

 private:
  std::string dir_;
  std::string error_;
  std::vector<uint32_t> pixels_;
  uint32_t count_ = 0;
  bool failed_ = false;
  bool finished_ = false;
};

}  // namespace

namespace {

// mkdir -p, one level at a time, so the reason is the one of the level that fails.
std::string makeDirectories(const std::string& directory) {
  struct stat st {};
  if (stat(directory.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? "" : "is not a directory";
  if (errno != ENOENT) return std::strerror(errno);
  // Trailing slashes must go before the search for the parent: "a/b/" becomes "a/b", whose parent
  // is "a". The test slash > 0 ends the recursion at the root and at a bare relative name.
  std::string parent = directory;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const size_t slash = parent.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string up = parent.substr(0, slash);
    if (std::string reason = makeDirectories(up); !reason.empty()) return reason;
  }
  // EEXIST counts as success, since another process may have made the directory after the stat
  // above.
  if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) return std::strerror(errno);
  return "";
}

// "a.mp4" gives ".", "/a.mp4" gives "/" and "out/a.mp4" gives "out".
std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string prepareDirectory(const std::string& directory) {
  if (directory.empty()) return "no directory given";
  if (std::string reason = makeDirectories(directory); !reason.empty()) return reason;
  if (!os::isDirectoryWritable(directory)) return "a file cannot be made in it";
  return "";
}

std::string prepareFile(const std::string& path) {
  if (path.empty()) return "no file given";
  if (path.back() == '/') return "is a directory";
  const std::string dir = directoryOf(path);
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return "the directory " + dir + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return dir + " is not a directory";
  if (!os::isDirectoryWritable(dir)) return "the directory " + dir + " does not take a new file";
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    // O_NONBLOCK: only a regular file gets here, but it may have been swapped meanwhile.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // The open has neither O_CREAT nor O_TRUNC, so it tests write permission and leaves the
    // existing contents alone.
    if (fd < 0) return std::strerror(errno);
    close(fd);
  } else if (errno != ENOENT) {
    return std::strerror(errno);
  }
  return "";
}

std::string frameFileName(uint32_t n) {
  char name[32];
  // Five digits are a minimum: 42 gives frame-00042.png, 100000 gives frame-100000.png. The
  // longest number has ten digits and takes 21 bytes with the terminator, within the 32.
  std::snprintf(name, sizeof name, "frame-%05u.png", n);
  return name;
}

std::unique_ptr<FrameSink> createPngSink(const std::string& directory) {
  return std::make_unique<PngSink>(directory);
}

}  // namespace platform::framesink
