// The live wallpaper's tray icon as a user meets it: vyrel2.exe under openbox on a display with
// a real XEmbed tray (trayer). The icon sits in the tray; one click pauses (the frames stop) and
// the next resumes; a double click brings the wallpaper to the front and back; the right button
// opens the menu; "終了" from it writes the wallpaper section and ends the program with 0.
// Screenshots of the tray and of the open menu go to the test's temporary directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/image/image_file.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/x11_desktop.h"
#include "support/xvfb.h"
// clang-format off
// Last: Xlib's macros clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace {

using namespace std::chrono_literals;

bool haveCommand(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

int xdotool(const std::vector<std::string>& args) {
  return runProgramFile("/usr/bin/xdotool", args).exitCode;
}

// The first window below `w` that carries _XEMBED_INFO: an icon docked in the tray.
Window findEmbedded(::Display* d, Window w) {
  Atom info = XInternAtom(d, "_XEMBED_INFO", False);
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    int count = 0;
    Atom* props = XListProperties(d, children[i], &count);
    for (int p = 0; p < count; ++p)
      if (props[p] == info) found = children[i];
    if (props) XFree(props);
    if (!found) found = findEmbedded(d, children[i]);
  }
  if (children) XFree(children);
  return found;
}

bool hasState(::Display* d, Window w, const char* state) {
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  bool has = false;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                         &n, &after, &data) == Success &&
      data) {
    const Atom want = XInternAtom(d, state, False);
    for (unsigned long i = 0; i < n; ++i) has = has || reinterpret_cast<Atom*>(data)[i] == want;
  }
  if (data) XFree(data);
  return has;
}

int ignoreErrors(::Display*, XErrorEvent*) { return 0; }

class TrayProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveCommand("trayer")) GTEST_SKIP() << "trayer missing";
    // Windows of the tray and the menu come and go while they are looked at.
    XSetErrorHandler(ignoreErrors);
    server_ = std::make_unique<Xvfb>(800, 600);
    ASSERT_TRUE(server_->ok());
    wm_ = std::make_unique<WindowManager>();
    ASSERT_TRUE(wm_->ok());
    other_ = std::make_unique<OtherProgram>();
    ASSERT_TRUE(other_->ok());
    trayer_ = fork();
    if (trayer_ == 0) {
      execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
             "32", "--SetDockType", "true", "--transparent", "false", "--tint", "0x303030", "--expand",
             "true", static_cast<char*>(nullptr));
      _exit(127);
    }
    sleepFor(700ms);
    exe_ = dir_.file("vyrel2.exe");
    std::filesystem::copy_file(VYREL2_EXE, exe_);
    std::filesystem::permissions(exe_, std::filesystem::perms::owner_all);
    dir_.write("vyrel2.ini", "[vyrel2 WallPaperMode]\nCPUUSE=7\n");
    std::filesystem::create_directory(dir_.file("out"));
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitExit(pid_, 5s);
    }
    if (trayer_ > 0) {
      kill(trayer_, SIGTERM);
      waitpid(trayer_, nullptr, 0);
    }
    other_.reset();
    wm_.reset();
    server_.reset();
  }
  ::Display* dpy() const { return other_->display(); }
  int framesWritten() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("out"))) n += e.is_regular_file();
    return n;
  }
  Window ours() {
    for (Window w : clientStacking(dpy())) {
      XClassHint hint{};
      if (!XGetClassHint(dpy(), w, &hint)) continue;
      const bool match = hint.res_class && std::string(hint.res_class) == "DEFAULT";
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      if (match) return w;
    }
    return 0;
  }
  // The frames go on, or stand still, over a second and a half.
  bool drawing() {
    const int before = framesWritten();
    sleepFor(1500ms);
    return framesWritten() > before + 2;
  }
  void shoot(const std::string& name) {
    platform::gdi::Bitmap shot;
    if (platform::gdi::grabX11Screen(shot, server_->display().c_str()))
      platform::gdi::writePng(::testing::TempDir() + name, shot);
  }

  std::unique_ptr<Xvfb> server_;
  std::unique_ptr<WindowManager> wm_;
  std::unique_ptr<OtherProgram> other_;
  pid_t trayer_ = -1;
  TempDir dir_;
  std::string exe_;
  pid_t pid_ = -1;
};

TEST_F(TrayProgram, ClickPausesDoubleClickFrontsMenuEnds) {
  pid_ = startProgram(exe_, {"/s", "--out", dir_.file("out")}, dir_.path());
  ASSERT_GT(pid_, 0);
  std::vector<std::string> at;
  int x = 0, y = 0, size = 0;
  // Where the docked icon is now: a viewable window with _XEMBED_INFO inside the tray.
  auto locate = [&] {
    const Window icon = findEmbedded(dpy(), DefaultRootWindow(dpy()));
    XWindowAttributes a{};
    Window child;
    if (!icon || !XGetWindowAttributes(dpy(), icon, &a) || a.map_state != IsViewable || a.width < 16)
      return false;
    XTranslateCoordinates(dpy(), icon, DefaultRootWindow(dpy()), 0, 0, &x, &y, &child);
    size = a.width;
    at = {std::to_string(x + a.width / 2), std::to_string(y + a.height / 2)};
    return true;
  };
  ASSERT_TRUE(waitUntil(locate, 60s)) << "no icon in the tray";
  ASSERT_TRUE(waitUntil([&] { return ours() != 0 && framesWritten() > 3; }, 60s));
  sleepFor(500ms);
  ASSERT_TRUE(locate());
  shoot("tray_program_icon.png");
  // The icon's pixels are the snowflake's blue on the whole, not the tray's grey.
  platform::gdi::Bitmap screen;
  ASSERT_TRUE(platform::gdi::grabX11Screen(screen, server_->display().c_str()));
  long red = 0, blue = 0;
  for (int j = y; j < y + size; ++j)
    for (int i = x; i < x + size; ++i) {
      red += (screen.pixel(i, j) >> 16) & 0xFF;
      blue += screen.pixel(i, j) & 0xFF;
    }
  EXPECT_GT(blue, red + 40L * size * size) << "red " << red << " blue " << blue;

  // One click: the frames stop once the double-click time has passed; the next one resumes.
  ASSERT_EQ(xdotool({"mousemove", at[0], at[1], "click", "1"}), 0);
  sleepFor(1000ms);
  EXPECT_FALSE(drawing()) << "still drawing after the pause";
  ASSERT_TRUE(locate());
  ASSERT_EQ(xdotool({"mousemove", at[0], at[1]}), 0);
  sleepFor(1500ms);
  shoot("tray_program_tooltip.png");
  ASSERT_EQ(xdotool({"click", "1"}), 0);
  sleepFor(1000ms);
  EXPECT_TRUE(drawing()) << "the frames did not come back";

  // A double click: in front of everything, still drawing; again: back behind.
  const Window w = ours();
  ASSERT_TRUE(locate());
  ASSERT_EQ(xdotool({"mousemove", at[0], at[1], "click", "--repeat", "2", "--delay", "80", "1"}), 0);
  EXPECT_TRUE(waitUntil([&] { return hasState(dpy(), w, "_NET_WM_STATE_ABOVE"); }, 5000ms)) << "not in front";
  EXPECT_TRUE(drawing()) << "a double click paused";
  ASSERT_EQ(xdotool({"mousemove", at[0], at[1], "click", "--repeat", "2", "--delay", "80", "1"}), 0);
  EXPECT_TRUE(waitUntil([&] { return !hasState(dpy(), w, "_NET_WM_STATE_ABOVE"); }, 5000ms))
      << "still in front";

  // The right button: the menu; its submenu for the processor use open for the screenshot.
  sleepFor(800ms);
  ASSERT_TRUE(locate());
  ASSERT_EQ(xdotool({"mousemove", at[0], at[1], "click", "3"}), 0);
  sleepFor(1200ms);
  // Down x11 comes to "GPU使用量" (separators are skipped); Right opens its submenu.
  ASSERT_EQ(xdotool({"key", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down",
                     "Down", "Right"}),
            0);
  sleepFor(800ms);
  shoot("tray_program_menu.png");
  // Back out of the submenu; Up from the top wraps round to the last item, "終了".
  ASSERT_EQ(xdotool({"key", "Left", "Home", "Up", "Return"}), 0);
  EXPECT_EQ(waitExit(pid_, 30s), 0);
  pid_ = -1;
  const std::string ini = dir_.read("vyrel2.ini");
  EXPECT_NE(ini.find("[vyrel2 WallPaperMode]"), std::string::npos);
  EXPECT_NE(ini.find("CPUUSE=7"), std::string::npos);
  EXPECT_NE(ini.find("Movie_Time="), std::string::npos);
}

}  // namespace
