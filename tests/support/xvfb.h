// A private X server for a test: Xvfb on a display number that is free, with one
// screen of the given size and depth (or several alike: ":N.0", ":N.1", ...). The constructor returns once
// the server accepts connections (or gave up after a few attempts: ok() is false) and points DISPLAY at it,
// for the test process and every child it starts (a Wayland desktop's WAYLAND_DISPLAY and XDG_SESSION_TYPE
// hidden meanwhile); the destructor stops the server and puts them back.
// Close every connection to the server before it goes.
#pragma once

#include <string>
#include <utility>
#include <vector>

class Xvfb {
 public:
  explicit Xvfb(int width = 640, int height = 480, int depth = 24, int screens = 1);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool ok() const { return pid_ > 0; }
  const std::string& display() const { return display_; }  // ":N"
  int width() const { return width_; }
  int height() const { return height_; }
  // Stops the server now (a test of a lost connection); the destructor then only restores.
  void kill();

 private:
  bool start(int attempt);

  int width_, height_, depth_, screens_;
  int pid_ = -1;
  std::string display_;
  bool hadDisplay_ = false;
  std::string previousDisplay_;
  std::vector<std::pair<std::string, std::string>> hidden_;  // a desktop session's variables, put back after
};
