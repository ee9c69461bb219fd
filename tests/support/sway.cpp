/*
 * Runs sway as a child process and drives it from outside, through shell tools and a Wayland
 * connection. The constructor writes a configuration, forks, gives up root if it has it, and polls
 * until swaymsg gets an answer on the IPC socket found in the runtime directory. After that msg()
 * and addOutput() go through swaymsg, grab() and type() through run(), and the pointer calls
 * through a virtual pointer connected at first use. right_ is the width of the layout so far,
 * which addOutput() extends and pointerTo() scales by.
 */
#include "sway.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/image/image_file.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
// Last: its names are C's.
#include <linux/input-event-codes.h>
#include <wayland-client.h>

namespace {

using namespace std::chrono_literals;

// Appended piece by piece: GCC 12 misreads "'" + ... as an overlapping copy (-Wrestrict).
std::string quote(const std::string& s) {
  // Inside single quotes the shell takes a backslash literally, so a quote is written by closing,
  // escaping and reopening: it's becomes 'it'\''s'.
  std::string q;
  q.reserve(s.size() + 2);
  q.push_back('\'');
  for (char c : s) {
    if (c == '\'') {
      q.append("'\\''");
    } else {
      q.push_back(c);
    }
  }
  q.push_back('\'');
  return q;
}

// Reads to the end before pclose(), so the command is not held up by a full pipe. *code is -1 when
// the command could not be started or a signal ended it.
std::string capture(const std::string& command, int* code) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else if (code) {
    *code = -1;
  }
  return out;
}

}  // namespace

HeadlessSway::HeadlessSway(const Options& options) : right_(options.width) {
  if (std::system("command -v sway >/dev/null 2>&1") != 0) {
    problem_ = "sway is not installed";
    return;
  }
  std::string config = "output HEADLESS-1 resolution " + std::to_string(options.width) + "x" +
                       std::to_string(options.height) + " position 0 0\nxwayland disable\n";
  if (options.bar)
    config += "bar {\n  position bottom\n  status_command while date +%H:%M:%S; do sleep 1; done\n}\n";
  config += options.extraConfig + "\n";
  dir_.write("config", config);
  uid_t uid = getuid();
  gid_t gid = getgid();
  if (geteuid() == 0) {
    const passwd* pw = getpwnam("nobody");
    if (!pw) {
      problem_ = "no unprivileged user to run sway as";
      return;
    }
    uid = pw->pw_uid;
    gid = pw->pw_gid;
    // Directory and configuration were made as root; sway has to read the one and create its
    // sockets in the other.
    chown(dir_.path().c_str(), uid, gid);
    chown(dir_.file("config").c_str(), uid, gid);
  }
  chmod(dir_.path().c_str(), 0700);
  const std::string logPath = dir_.file("sway.log");
  // The whole environment of sway: execve() passes on nothing else, so a DISPLAY or
  // WAYLAND_DISPLAY of the test does not reach it.
  std::vector<std::string> envs = {
      "PATH=/usr/bin:/bin",    "HOME=" + dir_.path(), "XDG_RUNTIME_DIR=" + dir_.path(),
      "WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"};
  std::vector<std::string> args = {"sway", "-c", dir_.file("config")};
  // These pointers refer into args and envs, which must stay unchanged until execve().
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  const bool drop = geteuid() == 0;
  // Taken before the fork: if the test dies before the child's prctl(), no signal comes, and the
  // comparison with getppid() catches that case.
  const pid_t parent = getpid();
  const int pid = fork();
  if (pid == 0) {
    // Groups first and the user last, since after setuid() the process has no right to change its
    // groups.
    if (drop && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
    // After the change of user, which clears it: never outlive the test.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    setsid();
    execve("/usr/bin/sway", argv.data(), envp.data());
    _exit(127);
  }
  if (pid < 0) {
    problem_ = "cannot fork";
    return;
  }
  pid_ = pid;
  // Up once its IPC socket answers.
  for (int i = 0; i < 200 && ipc_.empty(); ++i) {
    // At most 200 rounds of 25 ms, about 5 s, plus the time swaymsg takes.
    std::this_thread::sleep_for(25ms);
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      problem_ = "sway ended at once: " + log();
      return;
    }
    if (DIR* d = opendir(dir_.path().c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name).rfind("sway-ipc.", 0) == 0) ipc_ = dir_.file(e->d_name);
      closedir(d);
    }
    if (!ipc_.empty()) {
      int code = -1;
      msg({"-t", "get_version"}, &code);
      // The socket file can be there before sway answers on it; clearing ipc_ makes the loop try
      // again.
      if (code != 0) ipc_.clear();
    }
  }
  if (ipc_.empty()) problem_ = "sway did not answer: " + log();
}

struct HeadlessSway::Pointer {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  zwlr_virtual_pointer_manager_v1* manager = nullptr;
  zwlr_virtual_pointer_v1* pointer = nullptr;
  // A counter used as the event timestamp, so that each event is later than the one before.
  uint32_t time = 1;
};

namespace {
// Runs during the first roundtrip in pointerReady(), once for each global the compositor
// announces. The manager stays null when virtual pointers are not offered.
void pointerGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* p = static_cast<HeadlessSway::Pointer*>(data);
  if (std::string(interface) == wl_seat_interface.name && !p->seat)
    p->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  if (std::string(interface) == zwlr_virtual_pointer_manager_v1_interface.name)
    p->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}
void pointerGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kPointerRegistry = {pointerGlobal, pointerGlobalRemove};
}  // namespace

bool HeadlessSway::pointerReady() {
  // The first attempt decides: after a failure pointer_ stays set without a pointer, and later
  // calls return false without connecting again.
  if (pointer_) return pointer_->pointer != nullptr;
  pointer_ = new Pointer;
  const std::string socket = dir_.file(display());
  pointer_->display = wl_display_connect(socket.c_str());
  if (!pointer_->display) return false;
  pointer_->registry = wl_display_get_registry(pointer_->display);
  wl_registry_add_listener(pointer_->registry, &kPointerRegistry, pointer_);
  wl_display_roundtrip(pointer_->display);
  if (!pointer_->manager) return false;
  pointer_->pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointer_->manager, pointer_->seat);
  wl_display_roundtrip(pointer_->display);
  // The seat has a pointer from now on; clients hear of it before the first move.
  std::this_thread::sleep_for(200ms);
  return true;
}

bool HeadlessSway::pointerTo(int x, int y) {
  if (!pointerReady()) return false;
  // Absolute motion is given as x out of width and y out of height, so both must span the whole
  // layout. With 640x480 and an added 800x600, width is 1440 and height 600.
  int width = right_, height = 0;
  // The layout's extent: the outputs side by side, as high as the highest.
  const std::string outputs = msg({"-t", "get_outputs", "-r"});
  for (size_t at = 0; (at = outputs.find("\"height\": ", at)) != std::string::npos; ++at)
    height = std::max(height, std::atoi(outputs.c_str() + at + 10));
  if (height <= 0) return false;
  zwlr_virtual_pointer_v1_motion_absolute(pointer_->pointer, pointer_->time++, uint32_t(x), uint32_t(y),
                                          uint32_t(width), uint32_t(height));
  zwlr_virtual_pointer_v1_frame(pointer_->pointer);
  return wl_display_roundtrip(pointer_->display) >= 0;
}

bool HeadlessSway::click(int button) {
  if (!pointerReady()) return false;
  const uint32_t code = button == 1 ? BTN_RIGHT : BTN_LEFT;
  zwlr_virtual_pointer_v1_button(pointer_->pointer, pointer_->time++, code, WL_POINTER_BUTTON_STATE_PRESSED);
  zwlr_virtual_pointer_v1_frame(pointer_->pointer);
  zwlr_virtual_pointer_v1_button(pointer_->pointer, pointer_->time++, code, WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(pointer_->pointer);
  return wl_display_roundtrip(pointer_->display) >= 0;
}

bool HeadlessSway::type(const std::vector<std::string>& args) const {
  // wtype sleeps for 500 ms before it types the first key.
  std::string command = "wtype -s 500";
  for (const std::string& a : args) {
    command.push_back(' ');
    command.append(quote(a));
  }
  return run(command) == 0;
}

HeadlessSway::~HeadlessSway() {
  if (pointer_) {
    // The objects go before the connection they belong to, and the connection before sway is
    // ended.
    if (pointer_->pointer) zwlr_virtual_pointer_v1_destroy(pointer_->pointer);
    if (pointer_->manager) zwlr_virtual_pointer_manager_v1_destroy(pointer_->manager);
    if (pointer_->seat) wl_seat_destroy(pointer_->seat);
    if (pointer_->registry) wl_registry_destroy(pointer_->registry);
    if (pointer_->display) wl_display_disconnect(pointer_->display);
    delete pointer_;
  }
  for (auto& [name, value] : saved_)
    if (value == "\x01")
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // sway has up to 200 times 10 ms, 2 s, to end on SIGTERM before SIGKILL follows.
    for (int i = 0; i < 200 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// There is no SIGTERM first, so clients lose the connection without an orderly shutdown. The -1
// makes ok() false and lets the destructor skip its own kill.
void HeadlessSway::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::vector<std::string> HeadlessSway::env() const {
  return {"WAYLAND_DISPLAY=" + display(), "XDG_RUNTIME_DIR=" + dir_.path(), "SWAYSOCK=" + ipc_, "DISPLAY="};
}

std::string HeadlessSway::envCommand() const {
  return "env -u DISPLAY WAYLAND_DISPLAY=" + display() + " XDG_RUNTIME_DIR=" + quote(dir_.path()) +
         " SWAYSOCK=" + quote(ipc_) + " ";
}

void HeadlessSway::use() {
  for (const std::string& e : env()) {
    const std::string name = e.substr(0, e.find('='));
    const std::string value = e.substr(e.find('=') + 1);
    const char* before = std::getenv(name.c_str());
    // "\x01" marks a variable that was not set, as opposed to one set to an empty value; the
    // destructor unsets it again.
    saved_.emplace_back(name, before ? before : "\x01");
    if (value.empty())
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
  }
}

std::string HeadlessSway::msg(const std::vector<std::string>& args, int* code) const {
  // The socket is named outright, so this works without use(). Error messages are merged into the
  // returned text.
  std::string command = "swaymsg -s " + quote(ipc_);
  for (const std::string& a : args) {
    command.push_back(' ');
    command.append(quote(a));
  }
  command.append(" 2>&1");
  return capture(command, code);
}

std::string HeadlessSway::addOutput(int width, int height) {
  msg({"create_output"});
  // sway numbers headless outputs in the order they are made: the first is HEADLESS-1, so the
  // first call here gives HEADLESS-2, placed at x = 640 with the default width.
  const std::string name = "HEADLESS-" + std::to_string(++outputs_);
  msg({"output", name, "resolution", std::to_string(width) + "x" + std::to_string(height), "position",
       std::to_string(right_), "0"});
  right_ += width;
  return name;
}

bool HeadlessSway::grab(platform::gdi::Bitmap& out, const std::string& keepAs) const {
  const std::string path = dir_.file("grab.png");
  // With the old picture gone, a file found here comes from this run of grim.
  std::remove(path.c_str());
  if (run("grim " + quote(path)) != 0) return false;
  const bool ok = bool(platform::gdi::loadImageFile(path, out));
  if (ok && !keepAs.empty())
    std::filesystem::copy_file(path, keepAs, std::filesystem::copy_options::overwrite_existing);
  return ok;
}

int HeadlessSway::run(const std::string& command) const {
  // The command becomes one word for an inner sh, so that the env prefix applies to the whole of a
  // list or pipeline such as "a; b", not just to its first part.
  const int status = std::system((envCommand() + "sh -c " + quote(command) + " </dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string HeadlessSway::log() const {
  std::ifstream in(dir_.file("sway.log"));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
