// Registered messages between our programs on one Wayland compositor, where no window of
// another program can be named: each of our top-level windows with a class is a datagram
// socket in a directory of the user's own under the runtime directory, named by the
// compositor, the process, the window, its class and its title. Another instance finds the
// window by listing the directory (findWindow) and posts to it by sending the message's name
// and parameters (postMessage), as the X11 backend does with a client message; the receiver
// delivers it under its own number for the name, if it has registered it.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/os/os.h"
#include "platform/win/internal.h"
#include "platform/win/wayland_internal.h"

namespace platform::win::wayland {

namespace {

constexpr size_t kMaxDatagram = 512;

std::string hex(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

bool unhex(std::string_view text, std::string& out) {
  if (text.size() % 2) return false;
  out.clear();
  auto value = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = value(text[i]), lo = value(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(char(hi * 16 + lo));
  }
  return true;
}

// The compositor, told apart by its socket: WAYLAND_DISPLAY is a name within the runtime directory.
std::string compositorKey() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string socket = name && *name ? name : "wayland-0";
  if (socket[0] != '/') socket = std::string(runtime ? runtime : "") + "/" + socket;
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : socket) h = (h ^ c) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// Ours alone: made with mode 0700, a real directory of this user.
std::string windowsDirectory() {
  const std::string dir = os::runtimeDirectory() + "/vyrel2-" + std::to_string(getuid()) + "-windows";
  mkdir(dir.c_str(), 0700);
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077))
    return "";
  return dir;
}

bool fits(const std::string& path) { return path.size() < sizeof(sockaddr_un{}.sun_path); }

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return a;
}

bool alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

void WaylandBackend::publish(uint64_t native, const std::string& className, const std::string& title) {
  if (className.empty() || published_.count(native)) return;
  const std::string dir = windowsDirectory();
  if (dir.empty()) return;
  const std::string path = dir + "/" + compositorKey() + "." + std::to_string(getpid()) + "." +
                           std::to_string(native) + "." + hex(className) + "." + hex(title);
  if (!fits(path)) return;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  unlink(path.c_str());
  const sockaddr_un a = addressOf(path);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return;
  }
  published_[native] = Published{fd, path};
}

void WaylandBackend::unpublish(uint64_t native) {
  auto it = published_.find(native);
  if (it == published_.end()) return;
  close(it->second.fd);
  unlink(it->second.path.c_str());
  published_.erase(it);
}

std::vector<uint64_t> WaylandBackend::remoteWindows() {
  std::vector<uint64_t> out;
  const std::string dir = windowsDirectory();
  if (dir.empty()) return out;
  const std::string prefix = compositorKey() + ".";
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    // key.pid.native.class.title
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t dot; (dot = name.find('.', from)) != std::string::npos; from = dot + 1)
      parts.push_back(name.substr(from, dot - from));
    parts.push_back(name.substr(from));
    if (parts.size() != 5) continue;
    const pid_t pid = pid_t(std::atol(parts[1].c_str()));
    if (pid <= 0 || pid == getpid()) continue;
    if (!alive(pid)) {
      unlink(e.path().c_str());  // a program that died left it
      continue;
    }
    Remote r;
    r.path = e.path().string();
    if (!unhex(parts[3], r.className) || !unhex(parts[4], r.title)) continue;
    auto known = std::find_if(remotes_.begin(), remotes_.end(),
                              [&](const auto& kv) { return kv.second.path == r.path; });
    if (known != remotes_.end()) {
      out.push_back(known->first);
      continue;
    }
    const uint64_t id = nextRemote_++;
    remotes_[id] = r;
    out.push_back(id);
  }
  std::sort(out.begin(), out.end());
  return out;
}

const WaylandBackend::Remote* WaylandBackend::remote(uint64_t native) {
  auto it = remotes_.find(native);
  if (it == remotes_.end()) return nullptr;
  if (access(it->second.path.c_str(), F_OK) != 0) {
    remotes_.erase(it);
    return nullptr;
  }
  return &it->second;
}

bool WaylandBackend::sendRemote(uint64_t native, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const Remote* r = remote(native);
  const std::string name = detail::registeredMessageName(message);
  if (!r || name.empty() || name.size() > 256 || !fits(r->path)) return false;
  char datagram[kMaxDatagram];
  const int n = std::snprintf(datagram, sizeof datagram, "%s%c%u%c%d", name.c_str(), 0, uint32_t(wParam), 0,
                              int32_t(lParam));
  if (n <= 0 || size_t(n) >= sizeof datagram) return false;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_un a = addressOf(r->path);
  const bool sent =
      sendto(fd, datagram, size_t(n), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof a) == n;
  close(fd);
  return sent;
}

int WaylandBackend::messageFds(pollfd* fds, int room) {
  int n = 0;
  for (const auto& [native, p] : published_) {
    if (n >= room) break;
    fds[n++] = pollfd{p.fd, POLLIN, 0};
  }
  return n;
}

void WaylandBackend::receiveMessages() {
  std::vector<std::pair<uint64_t, int>> fds;
  for (const auto& [native, p] : published_) fds.emplace_back(native, p.fd);
  for (const auto& [native, fd] : fds) {
    char datagram[kMaxDatagram + 1];
    ssize_t n;
    while ((n = recv(fd, datagram, kMaxDatagram, 0)) > 0) {
      datagram[n] = 0;
      const std::string name(datagram);
      const size_t w = name.size() + 1;
      if (size_t(n) <= w) continue;
      const std::string wText(datagram + w);
      const size_t l = w + wText.size() + 1;
      if (size_t(n) <= l) continue;
      const uint32_t message = detail::registeredMessageNumber(name);
      OwnWindow* target = own(native);
      if (!message || !target) continue;
      postMessage(target->hwnd, message, uintptr_t(std::strtoul(wText.c_str(), nullptr, 10)),
                  intptr_t(std::strtol(datagram + l, nullptr, 10)));
      delivered_ = true;
    }
  }
}

}  // namespace platform::win::wayland
