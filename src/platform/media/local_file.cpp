// The movie file as FFmpeg sees it: one regular file read through our own descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/media/internal.h"

namespace platform::media::detail {
namespace {

// The state behind one AVIOContext, handed to readPacket and seekTo as opaque. Reads use pread at
// this position, so the descriptor's own offset is neither used nor moved. newReader allocates it
// and freeReader deletes it.
struct ReaderState {
  int fd = -1;
  int64_t position = 0;
};

int readPacket(void* opaque, uint8_t* buf, int size) {
  auto* r = static_cast<ReaderState*>(opaque);
  for (;;) {
    const ssize_t n = pread(r->fd, buf, size_t(size), off_t(r->position));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    // FFmpeg expects the end as AVERROR_EOF, not as a count of 0.
    if (n == 0) return AVERROR_EOF;
    r->position += n;
    return int(n);
  }
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
  auto* r = static_cast<ReaderState*>(opaque);
  struct stat st {};
  if (fstat(r->fd, &st) != 0) return AVERROR(errno);
  const int64_t size = int64_t(st.st_size);
  // A size query, not a move: it is answered before whence is decoded, and the position stays.
  if (whence & AVSEEK_SIZE) return size;
  int64_t to = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      to = offset;
      break;
    case SEEK_CUR:
      to = r->position + offset;
      break;
    case SEEK_END:
      to = size + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  // Only a negative target is refused. One past the end is kept, and the next read there reports
  // the end.
  if (to < 0) return AVERROR(EINVAL);
  r->position = to;
  return to;
}

}  // namespace

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string cwd(256, '\0');
  // ERANGE means the buffer is too small, so it doubles (256, 512, ...); on another error the path
  // goes back still relative.
  while (getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return path;
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  // In the root directory cwd already ends in a slash: "/" and "a.avi" give "/a.avi".
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  return cwd + path;
}

int openRegularFile(const std::string& absolute, std::string* why) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused just below.
  const int fd = ::open(absolute.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *why = std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = S_ISDIR(st.st_mode) ? "a directory, not a file" : "not a regular file";
    ::close(fd);
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  // The flag was needed only for the open itself.
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::string probeExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension: ".avi" gives "", "Clip.AVI" gives "avi".
  if (dot == std::string::npos || dot == 0) return "";
  std::string ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 8) return "";
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return "";
  }
  return ext;
}

AVIOContext* newReader(const ffmpeg::Library& ff, int fd) {
  constexpr int kBufferSize = 64 * 1024;
  auto* buffer = static_cast<uint8_t*>(ff.av_malloc(kBufferSize));
  if (!buffer) return nullptr;
  auto* state = new ReaderState{fd, 0};
  AVIOContext* pb = ff.avio_alloc_context(buffer, kBufferSize, 0, state, readPacket, nullptr, seekTo);
  if (!pb) {
    // Without a context nothing owns the buffer or the state, so both are released here.
    ff.av_free(buffer);
    delete state;
  }
  return pb;
}

void freeReader(const ffmpeg::Library& ff, AVIOContext** reader) {
  if (!*reader) return;
  delete static_cast<ReaderState*>((*reader)->opaque);
  // The buffer is taken from the context because FFmpeg may have replaced the one newReader
  // allocated; avio_context_free does not free it.
  ff.av_free((*reader)->buffer);
  ff.avio_context_free(reader);
}

}  // namespace platform::media::detail
