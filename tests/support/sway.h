// A private Wayland compositor for a test, as Xvfb is for X11: sway on its headless backend
// (software rendering, no input devices, no Xwayland), in a runtime directory of its own. sway
// refuses to run as root, so as root it runs as "nobody" (the directory is made theirs); our
// clients, root or not, reach it through the socket.
//
// The constructor returns once sway answers on its IPC socket (ok() false when it did not). It
// does not touch the test process's environment: env() is what a client of this compositor
// needs, use() puts it into the test process (for in-process clients) until the destructor.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "temp_dir.h"

class HeadlessSway {
 public:
  struct Options {
    int width = 640, height = 480;  // of the first output, HEADLESS-1
    bool bar = false;               // swaybar at the bottom, with a clock
    std::string extraConfig;        // more lines of sway's configuration
  };
  explicit HeadlessSway(const Options& options);
  HeadlessSway() : HeadlessSway(Options{}) {}
  ~HeadlessSway();
  HeadlessSway(const HeadlessSway&) = delete;
  HeadlessSway& operator=(const HeadlessSway&) = delete;

  bool ok() const { return pid_ > 0 && !ipc_.empty(); }
  // Why it did not start (for a skip message).
  const std::string& problem() const { return problem_; }
  const std::string& runtimeDir() const { return dir_.path(); }
  std::string display() const { return "wayland-1"; }
  // "WAYLAND_DISPLAY=...", "XDG_RUNTIME_DIR=...", "SWAYSOCK=...", and DISPLAY unset.
  std::vector<std::string> env() const;
  // The same as a prefix for a shell command line ("env ... ").
  std::string envCommand() const;
  void use();

  // swaymsg with the arguments (one shell word each); its output, and its exit code in *code.
  std::string msg(const std::vector<std::string>& args, int* code = nullptr) const;
  // A second (third, ...) output of the given size, right of the others; its name.
  std::string addOutput(int width, int height);
  // The screen as grim sees it (every output); false when grim failed.
  bool grab(platform::gdi::Bitmap& out, const std::string& keepAs = "") const;
  // Runs a shell command as a client of this compositor; its exit code.
  int run(const std::string& command) const;
  // Ends the compositor now (a test of a lost connection).
  void kill();
  // sway's log so far.
  std::string log() const;

  // Pointer input as a device of the seat would make it (the virtual-pointer protocol): an
  // absolute move to (x, y) of the whole layout, a button press and release (0 left, 1 right).
  bool pointerTo(int x, int y);
  bool click(int button);
  // Keys typed by wtype (its own virtual keyboard), e.g. {"x"} or {"-k", "Escape"}; the keyboard
  // appears a moment before the keys, so a client sees it first.
  bool type(const std::vector<std::string>& args) const;

 private:
  TempDir dir_;
  int pid_ = -1;
  int outputs_ = 1;
  int right_ = 0;  // where the next output goes
  std::string ipc_;
  std::string problem_;
  std::vector<std::pair<std::string, std::string>> saved_;  // the test process's environment

 public:
  struct Pointer;  // the virtual pointer's connection

 private:
  Pointer* pointer_ = nullptr;
  bool pointerReady();
};
