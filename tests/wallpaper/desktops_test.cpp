// The live wallpaper on the desktops users run, each brought up with its own programs (xfwm4
// and xfdesktop, marco and caja, each with its compositor off and on; openbox and pcmanfm;
// openbox and feh): one harness, a table of desktops, and the steps a user takes on each. What
// is checked is what the display has (the root's children in their stacking order, the focus,
// the screen's pixels), never what the program says of itself.
//
// VYREL2_DESKTOP_SHOTS=DIR keeps a screenshot (PPM) of each step there, to look at.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/real_desktop.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/x11_desktop.h"
#include "support/xvfb.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct DesktopRow {
  const char* name;
  DesktopKind kind;
  int iconX, iconY;  // one of the files' icons on the desktop
};

std::string rowName(const ::testing::TestParamInfo<DesktopRow>& info) { return info.param.name; }

constexpr int kWidth = 640, kHeight = 480;
// How long the end of a session may take. Far above the real figures (a tenth to a half of a
// second), for loaded machines: held by an open menu, the end used to take 10 to 15 s. The
// sanitizer build also runs its leak check at the exit.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kEndBoundMs = 30000;
#else
constexpr long kEndBoundMs = 5000;
#endif
constexpr unsigned long kPicture = 0x2E8B57;
// A spot of the desktop with no icon on it.
constexpr int kEmptyX = 470, kEmptyY = 300;

class DesktopTable : public ::testing::TestWithParam<DesktopRow> {
 protected:
  void SetUp() override {
    // The programs' windows come and go between two requests of the test's.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    server_ = std::make_unique<Xvfb>(kWidth, kHeight);
    ASSERT_TRUE(server_->ok());
    writeSolidBmp(dir_.file("desk.bmp"), 64, 48, kPicture);
    desktop_ = std::make_unique<RealDesktop>(GetParam().kind, dir_.file("desk.bmp"));
    ASSERT_TRUE(desktop_->ok()) << desktop_->failure();
    other_ = std::make_unique<OtherProgram>();
    ASSERT_TRUE(other_->ok());
    before_ = screenPixels(dpy());
    exe_ = dir_.file("vyrel2.exe");
    std::filesystem::copy_file(VYREL2_EXE, exe_);
    std::filesystem::permissions(exe_, std::filesystem::perms::owner_all);
    std::filesystem::create_directory(dir_.file("out"));
  }
  void TearDown() override {
    program_.reset();
    other_.reset();
    desktop_.reset();
    server_.reset();
  }

  ::Display* dpy() const { return other_->display(); }
  std::vector<std::string> env() const {
    std::vector<std::string> e = desktop_->env();
    e.push_back("SDL_AUDIODRIVER=dummy");
    return e;
  }
  void startWallpaper(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"/s"};
    args.insert(args.end(), extra.begin(), extra.end());
    program_ = std::make_unique<RunningProgram>(exe_, args, RunningProgram::Options{dir_.path(), env()});
    ASSERT_TRUE(waitUntil([&] { return (ours_ = ours()) != 0; }, 60s))
        << "the wallpaper's window never showed: " << program_->err();
  }
  // Our render window: class "DEFAULT", shown.
  Window ours() {
    for (Window w : rootChildren(dpy())) {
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
  long indexOf(const std::vector<Window>& order, Window w) {
    auto it = std::find(order.begin(), order.end(), w);
    return it == order.end() ? -1 : it - order.begin();
  }
  // Where the desktop puts the snow: directly above the file manager's opaque icon window,
  // else below every window; at the root's size.
  bool inPlace() {
    const std::vector<Window> order = visibleStacking(dpy());
    const long at = indexOf(order, ours_);
    if (at < 0 || !exactlyOverTheScreen()) return false;
    if (!desktop_->hasIconWindow()) return at == 0;
    const Window icon = desktop_->iconWindow(dpy());
    return icon && at == indexOf(order, icon) + 1;
  }
  bool exactlyOverTheScreen() {
    XWindowAttributes a;
    Window child = 0;
    int x = -1, y = -1;
    return XGetWindowAttributes(dpy(), ours_, &a) &&
           XTranslateCoordinates(dpy(), ours_, DefaultRootWindow(dpy()), 0, 0, &x, &y, &child) && x == 0 &&
           y == 0 && a.width == kWidth && a.height == kHeight;
  }
  bool focused() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy(), &focus, &revert);
    return focus == ours_;
  }
  // The snow is on the screen: it is not the desktop as it was before (whose picture lies under
  // it now, so a tenth of the pixels differing is the flakes), and it moves.
  bool snowShows() {
    const std::vector<unsigned long> a = screenPixels(dpy());
    sleepFor(400ms);
    const std::vector<unsigned long> b = screenPixels(dpy());
    const int x0 = kWidth / 4, y0 = kHeight / 4, x1 = 3 * kWidth / 4, y1 = 3 * kHeight / 4;
    return differingShare(b, before_, kWidth, x0, y0, x1, y1) > 0.1 &&
           differingShare(a, b, kWidth, x0, y0, x1, y1) > 0.005;
  }
  bool staysInPlace(const char* after) {
    const bool placed = waitUntil([&] { return inPlace(); }, 20s);
    EXPECT_TRUE(placed) << "not in place after " << after;
    // The first snow comes after the flakes are built and fade in.
    const bool snow = placed && waitUntil([&] { return snowShows(); }, 30s);
    EXPECT_TRUE(snow) << "no snow on the screen after " << after;
    shot(after);
    return placed && snow;
  }
  // A good part of the screen's middle is the desktop's picture, between the flakes.
  bool pictureShows() {
    const std::vector<unsigned long> px = screenPixels(dpy());
    long near = 0, all = 0;
    for (int y = kHeight / 4; y < 3 * kHeight / 4; ++y)
      for (int x = kWidth / 4; x < 3 * kWidth / 4; ++x) {
        const unsigned long p = px[static_cast<size_t>(y) * kWidth + x];
        int d = 0;
        for (int sh = 0; sh < 24; sh += 8)
          d = std::max(
              d, std::abs(static_cast<int>((p >> sh) & 0xFF) - static_cast<int>((kPicture >> sh) & 0xFF)));
        near += d <= 40;
        ++all;
      }
    return near * 10 > all;  // a tenth
  }
  void shot(const std::string& step) {
    const char* dir = std::getenv("VYREL2_DESKTOP_SHOTS");
    if (!dir || !*dir) return;
    std::filesystem::create_directories(dir);
    writePpm(std::string(dir) + "/" + GetParam().name + "-" + step + ".ppm", screenPixels(dpy()), kWidth,
             kHeight);
  }
  static void xdotool(const std::vector<std::string>& args) {
    ASSERT_EQ(runProgramFile("/usr/bin/xdotool", args).exitCode, 0);
  }
  // Windows of other programs that were not there before: what a double click opened.
  std::vector<Window> openedWindows(const std::vector<Window>& before) {
    std::vector<Window> out;
    for (Window w : visibleStacking(dpy())) {
      if (w == ours_ || w == desktop_->iconWindow(dpy()) ||
          std::find(before.begin(), before.end(), w) != before.end())
        continue;
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy(), w, &a) && !a.override_redirect) out.push_back(w);
    }
    return out;
  }

  // Windows shown now, of every program.
  std::vector<Window> shownWindows() {
    std::vector<Window> out;
    for (Window w : rootChildren(dpy())) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy(), w, &a) && a.map_state == IsViewable && a.c_class == InputOutput)
        out.push_back(w);
    }
    return out;
  }
  // A window of another program that was not shown before and now is, over the spot: the
  // desktop's menu (the file manager's, or the window manager's on the bare root).
  bool menuAt(const std::vector<Window>& before, int x, int y) {
    for (Window w : shownWindows()) {
      if (w == ours_ || std::find(before.begin(), before.end(), w) != before.end()) continue;
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy(), w, &a) && a.width > 20 && a.height > 20 && x >= a.x - 8 &&
          x < a.x + a.width + 8 && y >= a.y - 8 && y < a.y + a.height + 8)
        return true;
    }
    return false;
  }
  bool newWindowShown(const std::vector<Window>& before) {
    for (Window w : shownWindows())
      if (w != ours_ && std::find(before.begin(), before.end(), w) == before.end()) return true;
    return false;
  }
  int framesWritten() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("out"))) n += e.is_regular_file();
    return n;
  }
  // The frame count comes to rest: a second without a new frame.
  bool framesStop() {
    int seen = framesWritten();
    auto still = Clock::now();
    return waitUntil(
        [&] {
          if (const int n = framesWritten(); n != seen) {
            seen = n;
            still = Clock::now();
          }
          return Clock::now() - still > 1s;
        },
        30s);
  }

  void menuOpenThenTheSessionEnds(bool killServer);

  std::unique_ptr<Xvfb> server_;
  TempDir dir_;
  std::unique_ptr<RealDesktop> desktop_;
  std::unique_ptr<OtherProgram> other_;
  std::vector<unsigned long> before_;
  std::string exe_;
  std::unique_ptr<RunningProgram> program_;
  Window ours_ = 0;
};

TEST_P(DesktopTable, TheSnowStaysThroughClicksMenusAndARestartOfTheFileManager) {
  const DesktopRow& row = GetParam();
  shot("desktop");
  startWallpaper();
  ASSERT_TRUE(staysInPlace("start"));
  // Under the snow, the picture the desktop's own settings name.
  EXPECT_TRUE(waitUntil([&] { return pictureShows(); }, 20s)) << "not the desktop's picture under the snow";
  if (desktop_->hasIconWindow()) {
    // What the README says of each desktop: the snow goes over an opaque icon window.
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy(), desktop_->iconWindow(dpy()), &a));
    std::printf("%s: the icon window is %d bits deep: icons %s\n", row.name, a.depth,
                a.depth == 32 ? "over the snow" : "under the snow");
  }

  // Clicks on the empty desktop: the file manager's window takes the focus.
  xdotool({"mousemove", std::to_string(kEmptyX), std::to_string(kEmptyY), "click", "1"});
  sleepFor(1s);
  EXPECT_TRUE(staysInPlace("left-click"));
  xdotool({"mousemove", "300", "400", "click", "1"});
  sleepFor(500ms);
  EXPECT_TRUE(staysInPlace("second-click"));

  if (desktop_->hasIconWindow()) {
    // An icon's double click reaches the icon and opens what it opens; that goes again.
    const std::vector<Window> before = visibleStacking(dpy());
    xdotool({"mousemove", std::to_string(row.iconX), std::to_string(row.iconY), "click", "--repeat", "2",
             "--delay", "80", "1"});
    sleepFor(2s);
    shot("double-click");
    for (Window w : openedWindows(before)) askToClose(dpy(), w);
    waitUntil([&] { return openedWindows(before).empty(); }, 10s);
    EXPECT_TRUE(staysInPlace("icon-double-click"));
  }

  // The right button opens the desktop's menu (the file manager's, or the window manager's on
  // the bare root), above the snow; Escape closes it.
  const std::vector<Window> before = shownWindows();
  xdotool({"mousemove", std::to_string(kEmptyX), std::to_string(kEmptyY), "click", "3"});
  EXPECT_TRUE(waitUntil([&] { return menuAt(before, kEmptyX, kEmptyY); }, 10s)) << "no desktop menu";
  sleepFor(500ms);  // painted
  shot("menu");
  xdotool({"key", "Escape"});
  waitUntil([&] { return !menuAt(before, kEmptyX, kEmptyY); }, 5s);
  EXPECT_TRUE(staysInPlace("menu"));

  if (desktop_->hasIconWindow()) {
    ASSERT_TRUE(desktop_->restartFileManager()) << desktop_->failure();
    EXPECT_TRUE(staysInPlace("file-manager-restart"));
  }

  // Another workspace: the snow is the background of every one.
  xdotool({"set_desktop", "1"});
  sleepFor(1s);
  EXPECT_TRUE(staysInPlace("workspace-2"));
  xdotool({"set_desktop", "0"});
  sleepFor(500ms);

  // The window manager restarted with its compositor switched over (on where it was off, and
  // off again), as the desktop's settings do it.
  if (desktop_->canComposite()) {
    const bool on = row.kind == DesktopKind::Xfce || row.kind == DesktopKind::Mate;
    ASSERT_TRUE(desktop_->restartWindowManager(on)) << desktop_->failure();
    EXPECT_TRUE(staysInPlace(on ? "compositor-on" : "compositor-off"));
    ASSERT_TRUE(desktop_->restartWindowManager(!on)) << desktop_->failure();
    EXPECT_TRUE(staysInPlace(on ? "compositor-off-again" : "compositor-on-again"));
  }

  kill(program_->pid(), SIGTERM);
  EXPECT_EQ(program_->wait(30s), 0) << program_->err();
}

// Milliseconds until pred() holds, or -1 after `limit`.
template <typename Pred>
long msUntil(Pred pred, std::chrono::milliseconds limit) {
  const auto start = Clock::now();
  if (!waitUntil(pred, limit)) return -1;
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST_P(DesktopTable, FrontModeComesAndGoesAtOnceAndBackToThePixel) {
  startWallpaper();
  ASSERT_TRUE(waitUntil([&] { return inPlace(); }, 20s));
  for (int round = 0; round < 2; ++round) {
    // A second start brings it in front of every window, panels included, at its place.
    // Timed from the second start's end: it has posted its message by then.
    const ProgramResult second = runProgramFile(exe_, {"/s"}, dir_.path(), env(), 60);
    const auto start = Clock::now();
    EXPECT_EQ(second.exitCode, 0) << second.err;
    const bool front = waitUntil(
        [&] {
          const std::vector<Window> order = visibleStacking(dpy());
          return !order.empty() && order.back() == ours_ && focused() && exactlyOverTheScreen();
        },
        20s);
    const long toFront = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    ASSERT_TRUE(front) << "not in front";
    shot("front");
    // A key puts it back, where it was to the pixel.
    xdotool({"key", "a"});
    const long back = msUntil([&] { return inPlace() && !focused(); }, 20s);
    ASSERT_GE(back, 0) << "not back in place";
    std::printf("%s: in front %ld ms after the second start ended, back %ld ms after the key\n",
                GetParam().name, toFront, back);
    // A window manager's wait that runs to its end (5 s) is what is ruled out here; a loaded
    // machine may take a second.
    EXPECT_LT(toFront, 3000);
    EXPECT_LT(back, 3000);
  }
  kill(program_->pid(), SIGTERM);
  EXPECT_EQ(program_->wait(30s), 0) << program_->err();
}

TEST_P(DesktopTable, NoFramesWhileWindowsCoverAllOfIt) {
  startWallpaper({"--out", dir_.file("out")});
  ASSERT_TRUE(waitUntil([&] { return inPlace(); }, 20s));
  ASSERT_TRUE(waitUntil([&] { return framesWritten() > 5; }, 60s));
  // Two windows of another program, neither maximised nor of the screen's size, that together
  // cover it.
  const Window left = other_->makeWindow("NORMAL", 0, 0, kWidth / 2 + 80, kHeight + 40, 0x808080);
  const Window right =
      other_->makeWindow("NORMAL", kWidth / 2 - 80, 0, kWidth / 2 + 80, kHeight + 40, 0x909090);
  ASSERT_TRUE(left && right);
  shot("covered");
  EXPECT_TRUE(framesStop()) << "still drawing under windows that cover it";
  const int paused = framesWritten();
  other_->destroy(right);
  EXPECT_TRUE(waitUntil([&] { return framesWritten() > paused + 3; }, 20s)) << "drawing did not resume";
  other_->destroy(left);
  // Unmapped by another program: nothing to be seen, nothing drawn; mapped again, it goes on.
  XUnmapWindow(dpy(), ours_);
  XSync(dpy(), False);
  EXPECT_TRUE(framesStop()) << "still drawing while unmapped";
  const int unmapped = framesWritten();
  XMapWindow(dpy(), ours_);
  XSync(dpy(), False);
  EXPECT_TRUE(waitUntil([&] { return framesWritten() > unmapped + 3; }, 20s)) << "drawing did not resume";
  EXPECT_TRUE(waitUntil([&] { return inPlace(); }, 20s));
  kill(program_->pid(), SIGTERM);
  EXPECT_EQ(program_->wait(30s), 0) << program_->err();
}

// The tray icon's menu in the desktop's own panel: frames go on under it, and the session's end
// with the menu open ends the program at once (a signal: 0, the wallpaper section written; the
// X server gone: 1 and one line, the section written if the 120 ms the loss leaves allow).
void DesktopTable::menuOpenThenTheSessionEnds(bool killServer) {
  startWallpaper({"--out", dir_.file("out")});
  ASSERT_TRUE(waitUntil([&] { return inPlace(); }, 20s));
  int x = 0, y = 0;
  ASSERT_TRUE(waitUntil([&] { return trayIconOf(dpy(), program_->pid(), &x, &y) != 0; }, 30s))
      << "no icon in " << desktop_->panelName() << ": " << program_->err();
  ASSERT_TRUE(waitUntil([&] { return framesWritten() > 5; }, 60s));
  const std::vector<Window> before = shownWindows();
  xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "3"});
  ASSERT_TRUE(waitUntil([&] { return newWindowShown(before); }, 10s)) << "no menu at the icon";
  sleepFor(500ms);  // painted
  shot("tray-menu");
  const int open = framesWritten();
  EXPECT_TRUE(waitUntil([&] { return framesWritten() > open + 3; }, 20s)) << "no frames under the menu";
  const auto start = Clock::now();
  if (killServer) {
    other_.reset();  // no connection of the test's may outlive the server
    desktop_.reset();
    server_->kill();
  } else {
    kill(program_->pid(), SIGTERM);
  }
  const int code = program_->wait(30s);
  const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::printf("%s: ended %ld ms after %s with the menu open\n", GetParam().name, ms,
              killServer ? "the X server's end" : "SIGTERM");
  EXPECT_LT(ms, kEndBoundMs);
  if (killServer) {
    EXPECT_EQ(code, 1) << program_->err();
    const std::string err = program_->err();
    EXPECT_NE(err.find("vyrel2: lost the connection to the X display"), std::string::npos) << err;
  } else {
    EXPECT_EQ(code, 0) << program_->err();
    EXPECT_NE(dir_.read("vyrel2.ini").find("Movie_Time="), std::string::npos);
  }
}

TEST_P(DesktopTable, TheTrayMenuInThePanelLetsTheSnowGoOnAndASignalEndsIt) {
  menuOpenThenTheSessionEnds(false);
}

TEST_P(DesktopTable, TheXServersEndWithTheTrayMenuOpenEndsIt) { menuOpenThenTheSessionEnds(true); }

// The xscreensaver hack beside the wallpaper: a program of its own on xscreensaver's window,
// which leaves the wallpaper where it is.
TEST_P(DesktopTable, TheXscreensaverHackRunsBesideIt) {
  startWallpaper();
  ASSERT_TRUE(waitUntil([&] { return inPlace(); }, 20s));
  // xscreensaver's window: unmanaged, over everything.
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = 0;
  const Window saver =
      XCreateWindow(dpy(), DefaultRootWindow(dpy()), 0, 0, kWidth, kHeight, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XMapRaised(dpy(), saver);
  XSync(dpy(), False);
  std::vector<std::string> hackEnv = env();
  hackEnv.push_back("XSCREENSAVER_WINDOW=" + std::to_string(saver));
  // xscreensaver starts the program by its own name, which is not the wallpaper's.
  RunningProgram hack(VYREL2_EXE, {"--root"}, RunningProgram::Options{dir_.path(), hackEnv});
  // It draws there: the window's pixels are no longer its black background.
  EXPECT_TRUE(waitUntil(
      [&] {
        const std::vector<unsigned long> px = screenPixels(dpy());
        return std::count_if(px.begin(), px.end(), [](unsigned long p) { return p != 0; }) >
               static_cast<long>(px.size() / 4);
      },
      60s))
      << "the hack draws nothing: " << hack.err();
  EXPECT_TRUE(hack.running()) << hack.err();
  EXPECT_TRUE(inPlace()) << "the wallpaper left its place";
  EXPECT_FALSE(focused());
  shot("xscreensaver-hack");
  // Ended as xscreensaver ends its hacks: by the signal, after its own clean shutdown.
  kill(hack.pid(), SIGTERM);
  EXPECT_EQ(hack.wait(30s), -2) << hack.err();
  EXPECT_EQ(hack.termSignal(), SIGTERM);
  XDestroyWindow(dpy(), saver);
  XSync(dpy(), False);
  EXPECT_TRUE(staysInPlace("xscreensaver-hack-ended"));
  kill(program_->pid(), SIGTERM);
  EXPECT_EQ(program_->wait(30s), 0) << program_->err();
}

TEST_P(DesktopTable, StopEndsItAsTheMenusEndDoes) {
  startWallpaper();
  ASSERT_TRUE(waitUntil([&] { return inPlace(); }, 20s));
  const ProgramResult stop = runProgramFile(exe_, {"--stop"}, dir_.path(), env(), 60);
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_EQ(program_->wait(30s), 0) << program_->err();
  EXPECT_NE(dir_.read("vyrel2.ini").find("Movie_Time="), std::string::npos);
  // None runs now: said in one line.
  const ProgramResult again = runProgramFile(exe_, {"--stop"}, dir_.path(), env(), 60);
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(std::count(again.err.begin(), again.err.end(), '\n'), 1) << again.err;
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopTable,
                         ::testing::Values(DesktopRow{"Xfce", DesktopKind::Xfce, 68, 45},
                                           DesktopRow{"XfceComposited", DesktopKind::XfceComposited, 68, 45},
                                           DesktopRow{"Mate", DesktopKind::Mate, 88, 45},
                                           DesktopRow{"MateComposited", DesktopKind::MateComposited, 88, 45},
                                           DesktopRow{"Lxde", DesktopKind::Lxde, 60, 35},
                                           DesktopRow{"OpenboxFeh", DesktopKind::Feh, 0, 0}),
                         rowName);

}  // namespace
