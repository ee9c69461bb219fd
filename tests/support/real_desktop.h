// The desktops users run, brought up on the test's Xvfb with their own Debian programs: Xfce
// (xfwm4 and xfdesktop), MATE (marco and caja's desktop), each with its compositor off or on,
// LXDE (openbox and pcmanfm's desktop) and a plain window manager whose user sets the root
// window's picture with feh. Each gets a private session bus, a home of its own with a few files
// on its desktop, and a picture of one colour set through that desktop's own settings.
//
// Start the Xvfb first (xvfb.h). Every program is stopped with the desktop.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "x11_desktop.h"

enum class DesktopKind { Xfce, XfceComposited, Mate, MateComposited, Lxde, Feh };

class RealDesktop {
 public:
  // `picture`: the file the desktop is told to show (stretched over the screen).
  RealDesktop(DesktopKind kind, const std::string& picture);
  ~RealDesktop();
  RealDesktop(const RealDesktop&) = delete;
  RealDesktop& operator=(const RealDesktop&) = delete;

  // The window manager runs and the file manager's icon window shows (feh: the root has its
  // picture).
  bool ok() const { return ok_; }
  const std::string& failure() const { return failure_; }
  DesktopKind kind() const { return kind_; }
  bool hasIconWindow() const { return kind_ != DesktopKind::Feh; }
  // The panel with its notification area (xfce4-panel, mate-panel, lxpanel; trayer beside a
  // plain window manager).
  const char* panelName() const;

  // What a program of this session is started with ("NAME=value"): its home, configuration,
  // session bus and desktop name.
  const std::vector<std::string>& env() const { return env_; }
  const std::string& home() const { return home_.path(); }

  // The file manager's window of the desktop type, 0 when none shows.
  Window iconWindow(::Display* dpy);
  // The file manager stopped and started again, as after a crash or an update; true once its
  // new window shows.
  bool restartFileManager();
  // The window manager stopped and started again, its compositor on or off (for openbox: off).
  bool restartWindowManager(bool composited);
  bool canComposite() const { return kind_ != DesktopKind::Lxde && kind_ != DesktopKind::Feh; }

 private:
  bool startFileManager();
  bool startPanel();
  bool startWindowManager(bool composited);
  bool startProcess(DesktopProcess& p, const std::vector<std::string>& args);
  bool fail(const std::string& why);

  DesktopKind kind_;
  TempDir home_;
  std::vector<std::string> env_;
  DesktopProcess bus_, wm_, fileManager_, panel_;
  bool ok_ = false;
  std::string failure_;
  ::Display* dpy_ = nullptr;
};

// The icon a program with the process id shows in the notification area (the XEmbed window it
// put there), 0 when none; its centre in root coordinates.
Window trayIconOf(::Display* dpy, long pid, int* x = nullptr, int* y = nullptr);

// A picture file of one colour (24-bit BMP, which every desktop's picture loader reads).
void writeSolidBmp(const std::string& path, int w, int h, unsigned long rgb);

// The root's pixels (0xRRGGBB each, row by row), and the share of pixels of `a` that differ
// from `b` by more than 24 in a channel, within the rectangle.
std::vector<unsigned long> screenPixels(::Display* dpy);
double differingShare(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b, int width,
                      int x0, int y0, int x1, int y1);
// Writes a screenshot as a binary PPM (for looking at what a test saw).
void writePpm(const std::string& path, const std::vector<unsigned long>& pixels, int width, int height);
