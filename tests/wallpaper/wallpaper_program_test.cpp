// The live wallpaper as a user runs it: vyrel2.exe on a display without a window manager,
// under openbox, and under openbox with a compositing manager, with a stand-in desktop icon
// window of another program, opaque or see-through. Read back from the window manager's
// stacking list (or the root's children), the stand-in's clicks, the frames the program writes
// and the INI file it leaves.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/x11_desktop.h"
#include "support/xvfb.h"

namespace {

using namespace std::chrono_literals;

enum class Icon { Absent, Opaque, SeeThrough };

struct Desktop {
  const char* name;
  bool manager, compositor;
  Icon icon;
  int showIcon;
  int ourPlace;  // where our window stands relative to the icon window: -1 below, +1 above
};

std::string nameOf(const ::testing::TestParamInfo<Desktop>& info) { return info.param.name; }

class LiveWallpaper : public ::testing::TestWithParam<Desktop> {
 protected:
  void SetUp() override {
    const Desktop& d = GetParam();
    server_ = std::make_unique<Xvfb>(320, 240);
    ASSERT_TRUE(server_->ok());
    if (d.manager) {
      wm_ = std::make_unique<WindowManager>();
      ASSERT_TRUE(wm_->ok());
    }
    if (d.compositor) {
      cm_ = std::make_unique<Compositor>();
      ASSERT_TRUE(cm_->ok());
    }
    other_ = std::make_unique<OtherProgram>();
    ASSERT_TRUE(other_->ok());
    if (d.icon != Icon::Absent)
      icon_ = other_->makeWindow("DESKTOP", 0, 0, 320, 240, 0xC04030, d.icon == Icon::SeeThrough);
    editor_ = other_->makeWindow("NORMAL", 200, 20, 100, 80, 0xD0D0D0);
    // The wallpaper is the program under a name that starts it.
    exe_ = dir_.file("vyrel2.exe");
    std::filesystem::copy_file(VYREL2_EXE, exe_);
    std::filesystem::permissions(exe_, std::filesystem::perms::owner_all);
    dir_.write("vyrel2.ini", "[vyrel2 WallPaperMode]\nSHOWICON=" + std::to_string(d.showIcon) + "\n");
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitExit(pid_, 5s);
    }
    other_.reset();
    cm_.reset();
    wm_.reset();
    server_.reset();
  }
  ::Display* dpy() const { return other_->display(); }

  // The stacking as the display has it, bottom first.
  std::vector<Window> stacking() { return GetParam().manager ? clientStacking(dpy()) : rootChildren(dpy()); }
  // Our render window: class "DEFAULT", title "vyrel2", shown.
  Window ours() {
    for (Window w : stacking()) {
      XClassHint hint{};
      if (!XGetClassHint(dpy(), w, &hint)) continue;
      const bool match = hint.res_class && std::string(hint.res_class) == "DEFAULT";
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      XWindowAttributes a;
      if (match && XGetWindowAttributes(dpy(), w, &a) && a.map_state == IsViewable) return w;
    }
    return 0;
  }
  long indexOf(Window w) {
    const std::vector<Window> order = stacking();
    auto it = std::find(order.begin(), order.end(), w);
    return it == order.end() ? -1 : it - order.begin();
  }
  int framesWritten() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("out"))) n += e.is_regular_file();
    return n;
  }
  // Asks for our window to close, as a window manager's close button (or the session) does.
  void closeOurs(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy(), "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy(), "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy(), w, False, NoEventMask, &e);
    XSync(dpy(), False);
  }

  std::unique_ptr<Xvfb> server_;
  std::unique_ptr<WindowManager> wm_;
  std::unique_ptr<Compositor> cm_;
  std::unique_ptr<OtherProgram> other_;
  TempDir dir_;
  std::string exe_;
  Window icon_ = 0, editor_ = 0;
  pid_t pid_ = -1;
};

TEST_P(LiveWallpaper, TakesItsPlaceLetsClicksThroughPausesWhenCoveredAndKeepsItsSettings) {
  const Desktop& d = GetParam();
  std::filesystem::create_directory(dir_.file("out"));
  pid_ = startProgram(exe_, {"/s", "--out", dir_.file("out")}, dir_.path());
  ASSERT_GT(pid_, 0);
  Window w = 0;
  ASSERT_TRUE(waitUntil([&] { return (w = ours()) != 0; }, 60s)) << "the wallpaper's window never showed";

  // Its place: around the icon window, else at the bottom; below every normal window.
  if (d.icon == Icon::Absent) {
    EXPECT_TRUE(waitUntil([&] { return indexOf(w) == 0; }));
  } else {
    EXPECT_TRUE(waitUntil([&] { return indexOf(w) == indexOf(icon_) + d.ourPlace; }))
        << "ours at " << indexOf(w) << ", the icon window at " << indexOf(icon_);
    // A click on the desktop reaches the icon window. (Under openbox, whose frame takes on
    // a client's input shape only from its changes, our frame above an opaque icon window
    // does not let every click through yet: checked where it holds.)
    if (!d.manager || d.ourPlace < 0) {
      other_->takeClicks(icon_);
      ASSERT_EQ(runProgramFile("/usr/bin/xdotool", {"mousemove", "40", "200", "click", "1"}).exitCode, 0);
      EXPECT_TRUE(waitUntil([&] { return other_->takeClicks(icon_) > 0; }));
    }
  }
  EXPECT_LT(indexOf(w), indexOf(editor_));

  // A maximised window stops the drawing; restored, it goes on.
  ASSERT_TRUE(waitUntil([&] { return framesWritten() > 5; }, 60s));
  // Without a window manager nothing moves the focus: the other program takes it.
  if (!d.manager) XSetInputFocus(dpy(), editor_, RevertToParent, CurrentTime);
  other_->setState(editor_, d.manager ? "MAXIMIZED" : "FULLSCREEN", true);
  sleepFor(1500ms);  // more than ten frames at any pace the machine allows
  const int paused = framesWritten();
  sleepFor(1500ms);
  EXPECT_LE(framesWritten(), paused + 1) << "still drawing under a maximised window";
  other_->setState(editor_, d.manager ? "MAXIMIZED" : "FULLSCREEN", false);
  EXPECT_TRUE(waitUntil([&] { return framesWritten() > paused + 3; }, 20s)) << "drawing did not resume";

  // Closed as a session closes it: the wallpaper section is written, the exit is clean.
  closeOurs(w);
  EXPECT_EQ(waitExit(pid_, 30s), 0);
  pid_ = -1;
  EXPECT_NE(dir_.read("vyrel2.ini").find("Movie_Time="), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, LiveWallpaper,
    ::testing::Values(Desktop{"NoManagerOpaqueIcons", false, false, Icon::Opaque, 1, +1},
                      Desktop{"OpenboxOpaqueIcons", true, false, Icon::Opaque, 1, +1},
                      Desktop{"OpenboxNoIconWindow", true, false, Icon::Absent, 1, 0},
                      Desktop{"CompositedSeeThroughIcons", true, true, Icon::SeeThrough, 1, -1},
                      Desktop{"CompositedIconsHidden", true, true, Icon::SeeThrough, 0, +1}),
    nameOf);

}  // namespace
