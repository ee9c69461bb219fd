// The Wayland window backend against a private headless sway: the outputs as the screen, a
// full-screen window as one layer surface per output with EGL drawing across them, input from
// the seat as window messages, the screen's pixels by screencopy, and what the backend does
// without a compositor.
#include "platform/win/wayland_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gpu/context.h"
#include "platform/gpu/gl.h"
#include "platform/platform.h"
#include "platform/win/backend.h"
#include "platform/win/desktop_backend.h"
#include "platform/win/win.h"
#include "sway.h"

using namespace platform::win;

namespace {

// One message as the window procedure received it, with the arguments untouched, so tests can
// unpack lParam themselves.
struct Call {
  Hwnd hwnd;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};
// Filled while messages are dispatched and cleared by start(), so a test that uses start() sees
// messages from its own run.
std::vector<Call> gCalls;

// The call is recorded before the default handling, so a message sent from inside defWindowProc
// lands after the one that caused it.
intptr_t recordingProc(Hwnd h, uint32_t m, uintptr_t w, intptr_t l) {
  gCalls.push_back({h, m, w, l});
  return defWindowProc(h, m, w, l);
}

// Returns copies in order of arrival, so a result stays valid when later pumping grows gCalls.
std::vector<Call> callsOf(uint32_t message) {
  std::vector<Call> out;
  for (const Call& c : gCalls)
    if (c.message == message) out.push_back(c);
  return out;
}

// Runs the message loop on the calling thread until the condition holds or the time is up. The
// queue is emptied before the condition is asked, so the condition is checked at least once, even
// with a limit of 0 seconds.
bool pumpUntil(const std::function<bool()>& done, int seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    Msg m;
    while (peekMessage(&m)) {
      translateMessage(&m);
      dispatchMessage(&m);
    }
    // Asked before the deadline, so a condition that comes true on the last pass still counts as
    // success.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class WaylandBackendTest : public ::testing::Test {
 protected:
  void start(const HeadlessSway::Options& options = {}) {
    sway_ = std::make_unique<HeadlessSway>(options);
    if (!sway_->ok()) GTEST_SKIP() << sway_->problem();
    sway_->use();
    ASSERT_TRUE(platform::startWayland());
    gCalls.clear();
    WndClass wc;
    wc.className = "DEFAULT";
    wc.proc = recordingProc;
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.cursor = "arrow";
    ASSERT_NE(registerClass(wc), 0);
  }
  // Takes things down from the dependent to what it depends on: the EGL context first, then the
  // Wayland backend by switching to the headless one, and the compositor last.
  void TearDown() override {
    platform::gpu::destroy();
    platform::startHeadless(64, 64);
    sway_.reset();
  }
  // Takes its size from the system metrics, so the backend must be started first. With two outputs
  // that is the whole of both, such as 720x300. The window is created hidden; the caller shows it.
  Hwnd fullScreenWindow() {
    return createWindow("DEFAULT", "vyrel2", WS_POPUP, 0, 0, getSystemMetrics(SM_CXSCREEN),
                        getSystemMetrics(SM_CYSCREEN));
  }
  // Presents one frame of a colour per surface: red, then green, ...
  int presentColours(Hwnd w) {
    // Without surfaces the loop is skipped and the result is 0; -1 means a surface could not be
    // selected or presented.
    const int n = platform::gpu::surfaceCount();
    static const float colours[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < n; ++i) {
      platform::gpu::SurfacePlace p;
      // Drawing and swapping apply to the selected surface, so each one is selected, cleared and
      // swapped before the next. Framebuffer 0 is that surface's own.
      if (!platform::gpu::selectSurface(i, &p)) return -1;
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glClearColor(colours[i % 3][0], colours[i % 3][1], colours[i % 3][2], 1);
      glClear(GL_COLOR_BUFFER_BIT);
      if (!platform::gpu::swapBuffers()) return -1;
    }
    (void)w;
    return n;
  }
  std::unique_ptr<HeadlessSway> sway_;
};

TEST_F(WaylandBackendTest, TheOutputsAreTheScreen) {
  HeadlessSway::Options o;
  o.width = 800;
  o.height = 600;
  start(o);
  if (!sway_) return;
  EXPECT_EQ(backendName(), "wayland");
  EXPECT_EQ(getSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_EQ(getSystemMetrics(SM_CYSCREEN), 600);
  const auto outputs = wayland::outputs();
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].name, "HEADLESS-1");
  EXPECT_EQ(outputs[0].logical, (Rect{0, 0, 800, 600}));
  Rect desktop;
  ASSERT_TRUE(getWindowRect(getDesktopWindow(), &desktop));
  EXPECT_EQ(desktop, (Rect{0, 0, 800, 600}));
}

TEST_F(WaylandBackendTest, AFullScreenWindowHasOneSurfacePerOutputAndDrawsOnEach) {
  HeadlessSway::Options o;
  o.width = 320;
  o.height = 240;
  sway_ = std::make_unique<HeadlessSway>(o);
  if (!sway_->ok()) GTEST_SKIP() << sway_->problem();
  // The second output has to exist before the backend starts, which is why this test does its own
  // setup instead of calling start().
  sway_->addOutput(400, 300);
  sway_->use();
  ASSERT_TRUE(platform::startWayland());
  WndClass wc;
  wc.className = "DEFAULT";
  wc.proc = recordingProc;
  ASSERT_NE(registerClass(wc), 0);
  // Two outputs side by side: the screen holds both.
  ASSERT_EQ(getSystemMetrics(SM_CXSCREEN), 720);
  // The screen is as high as the taller output, max(240, 300), and 320 + 400 wide.
  ASSERT_EQ(getSystemMetrics(SM_CYSCREEN), 300);

  const Hwnd w = fullScreenWindow();
  ASSERT_NE(w, 0u);
  const uint64_t native = nativeHandle(w);
  // Creating the window makes no surfaces; showing it does.
  EXPECT_TRUE(wayland::surfacesOf(native).empty()) << "not shown yet";
  showWindow(w, SW_SHOW);
  auto surfaces = wayland::surfacesOf(native);
  ASSERT_EQ(surfaces.size(), 2u);
  // Sorted by left edge, so index 0 is the 320x240 output and index 1 the 400x300 one whatever
  // order the list came in.
  std::sort(surfaces.begin(), surfaces.end(), [](auto& a, auto& b) { return a.place.left < b.place.left; });
  EXPECT_EQ(surfaces[0].place, (Rect{0, 0, 320, 240}));
  // A place is in screen coordinates with right and bottom exclusive: 320 + 400 = 720.
  EXPECT_EQ(surfaces[1].place, (Rect{320, 0, 720, 300}));
  EXPECT_EQ(surfaces[1].width, 400);
  EXPECT_EQ(surfaces[1].height, 300);

  ASSERT_TRUE(platform::gpu::createForWayland(wayland::display(), native)) << platform::gpu::lastError();
  int ww = 0, wh = 0;
  // The GPU side reports the size of the whole window, not that of one surface.
  ASSERT_TRUE(platform::gpu::windowSize(&ww, &wh));
  EXPECT_EQ(ww, 720);
  EXPECT_EQ(wh, 300);
  ASSERT_EQ(presentColours(w), 2);
  // The compositor answers each surface's frame callback once it showed it.
  ASSERT_TRUE(pumpUntil([&] {
    return std::all_of(surfaces.begin(), surfaces.end(),
                       [](auto& s) { return wayland::frameReady(s.surface); });
  }));
  // Each surface's colour on its output, as another program sees the screen.
  platform::gdi::Bitmap shot;
  ASSERT_TRUE(sway_->grab(shot, ::testing::TempDir() + "wayland_two_outputs.png"));
  ASSERT_EQ(shot.width(), 720);
  // The centre of each output: (160, 120) on the left one and (320 + 200, 150) on the right one.
  // The mask drops the top byte, leaving RGB.
  std::vector<uint32_t> colours = {shot.pixel(160, 120) & 0xFFFFFF, shot.pixel(520, 150) & 0xFFFFFF};
  // Which surface came first is the compositor's order; one is red, the other green.
  std::sort(colours.begin(), colours.end());
  EXPECT_EQ(colours, (std::vector<uint32_t>{0x00FF00, 0xFF0000}));

  // Hidden, the window has no surfaces, and nothing is presented.
  showWindow(w, SW_HIDE);
  EXPECT_TRUE(wayland::surfacesOf(native).empty());
  EXPECT_EQ(platform::gpu::surfaceCount(), 0);
  destroyWindow(w);
}

TEST_F(WaylandBackendTest, OnlyAWindowOverTheWholeScreenIsShown) {
  start();
  if (!sway_) return;
  const Hwnd small = createWindow("DEFAULT", "vyrel2", WS_CAPTION | WS_SYSMENU, 10, 10, 200, 100);
  const Hwnd child = createWindow("DEFAULT", "c", WS_CHILD, 0, 0, 50, 50, small);
  showWindow(small, SW_SHOW);
  showWindow(child, SW_SHOW);
  // Both windows have been told to show, so an empty list here does not come from their being
  // hidden.
  EXPECT_TRUE(wayland::surfacesOf(nativeHandle(small)).empty());
  EXPECT_TRUE(wayland::surfacesOf(nativeHandle(child)).empty());
  destroyWindow(small);
}

TEST_F(WaylandBackendTest, KeysAndThePointerBecomeWindowMessages) {
  start();
  if (!sway_) return;
  const Hwnd w = fullScreenWindow();
  showWindow(w, SW_SHOW);
  ASSERT_TRUE(platform::gpu::createForWayland(wayland::display(), nativeHandle(w)));
  ASSERT_EQ(presentColours(w), 1);  // mapped: the overlay takes the keyboard

  // Typing runs on its own thread so that this one can pump messages meanwhile. The thread does
  // not touch gCalls, which therefore needs no lock.
  std::thread typist([&] { sway_->type({"q", "-k", "Escape", "5"}); });
  const bool typed = pumpUntil([] { return callsOf(WM_KEYUP).size() >= 3; });
  // Joined before the assertion: a failing ASSERT returns from the test, and destroying a joinable
  // thread ends the process.
  typist.join();
  ASSERT_TRUE(typed);
  std::vector<uintptr_t> downs;
  for (const Call& c : callsOf(WM_KEYDOWN)) downs.push_back(c.wParam);
  // Key messages carry virtual key codes, so a typed "q" arrives as 'Q'.
  EXPECT_EQ(downs, (std::vector<uintptr_t>{'Q', VK_ESCAPE, '5'}));
  EXPECT_FALSE(callsOf(WM_ACTIVATEAPP).empty()) << "the keyboard's arrival activates the program";

  ASSERT_TRUE(sway_->pointerTo(100, 50));
  ASSERT_TRUE(pumpUntil([] { return !callsOf(WM_MOUSEMOVE).empty(); }));
  ASSERT_TRUE(sway_->pointerTo(300, 200));
  // One pointer step may give several moves, so the wait is for the latest one to reach x = 300; y
  // is compared only after that.
  ASSERT_TRUE(pumpUntil([] {
    auto moves = callsOf(WM_MOUSEMOVE);
    return !moves.empty() && GET_X_LPARAM(moves.back().lParam) == 300;
  }));
  EXPECT_EQ(GET_Y_LPARAM(callsOf(WM_MOUSEMOVE).back().lParam), 200);
  ASSERT_TRUE(sway_->click(0));
  ASSERT_TRUE(sway_->click(1));
  // The right button's release is the last event sent, so once it is here the left click before it
  // has arrived too.
  ASSERT_TRUE(pumpUntil([] { return !callsOf(WM_RBUTTONUP).empty(); }));
  EXPECT_EQ(callsOf(WM_LBUTTONDOWN).size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(callsOf(WM_LBUTTONDOWN)[0].lParam), 300);
  Point cursor;
  ASSERT_TRUE(getCursorPos(&cursor));
  EXPECT_EQ(cursor.x, 300);
  EXPECT_EQ(cursor.y, 200);
  destroyWindow(w);
}

TEST_F(WaylandBackendTest, TheScreenIsCopiedFromTheOutputs) {
  HeadlessSway::Options o;
  o.extraConfig = "output * bg #2050C0 solid_color";
  start(o);
  if (!sway_) return;
  if (!wayland::canCaptureScreen()) GTEST_SKIP() << "no screencopy";
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  // swaybg draws the colour a moment after the start.
  bool blue = false;
  // At most 100 tries with 50 ms between them, about 5 seconds. Only a wrong colour is tried
  // again; a failed capture ends the test at once.
  for (int i = 0; i < 100 && !blue; ++i) {
    ASSERT_TRUE(wayland::captureScreen(pixels, w, h));
    // The centre pixel in rows of w pixels: at 640x480 that is 240 * 640 + 320 = 153920. There is
    // no mask, so the top byte must be zero.
    blue = !pixels.empty() && pixels[size_t(h / 2) * size_t(w) + size_t(w / 2)] == 0x2050C0;
    if (!blue) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_TRUE(blue);
}

TEST(WaylandStart, WithoutACompositorNothingChanges) {
  platform::startHeadless(64, 64);
  TempDir empty;
  const char* before = std::getenv("WAYLAND_DISPLAY");
  // Copied at once, because setenv may invalidate the pointer getenv returned. An unset variable
  // and an empty one both become "".
  const std::string saved = before ? before : "";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = runtime ? runtime : "";
  // The variables are changed for the whole process, so the checks below are EXPECTs: a failure
  // still reaches the lines that restore them.
  setenv("XDG_RUNTIME_DIR", empty.path().c_str(), 1);
  setenv("WAYLAND_DISPLAY", "wayland-none", 1);
  EXPECT_FALSE(platform::startWayland());
  EXPECT_EQ(backendName(), "headless");
  EXPECT_EQ(wayland::display(), nullptr);
  // Without a name libwayland falls back to "wayland-0" in the runtime directory, which holds no
  // socket here.
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(platform::startWayland());
  if (!saved.empty()) setenv("WAYLAND_DISPLAY", saved.c_str(), 1);
  if (savedRuntime.empty())
    unsetenv("XDG_RUNTIME_DIR");
  else
    setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
}

}  // namespace

namespace {

// foot, floating at a size of its own, as a client of the compositor; killed with the compositor.
void startFoot(HeadlessSway& sway) {
  // The rule is given before foot starts, so it is in force when the window appears.
  sway.msg({"for_window [app_id=\"foot\"] floating enable"});
  sway.run("foot -o font=monospace:size=8 sh -c 'echo from foot; sleep 60' >/dev/null 2>&1 &");
}

// A plain text search in the tree's JSON, so the space after the colon has to match what swaymsg
// prints.
bool footShows(HeadlessSway& sway) {
  return sway.msg({"-t", "get_tree"}).find("\"app_id\": \"foot\"") != std::string::npos;
}

// The same fixture under a second suite name.
class WaylandDesktopTest : public WaylandBackendTest {};

TEST_F(WaylandDesktopTest, AFullScreenWindowOfAnotherProgramCoversTheDisplayAndHidesOurs) {
  start();
  if (!sway_) return;
  const Hwnd w = fullScreenWindow();
  ASSERT_TRUE(platform::gpu::createForWayland(wayland::display(), nativeHandle(w)));
  DesktopBackend* desktop = currentBackend()->desktop();
  ASSERT_NE(desktop, nullptr);
  // The layer is chosen while the window is still hidden.
  ASSERT_TRUE(desktop->setLayer(nativeHandle(w), DesktopLayer::Desktop));
  showWindow(w, SW_SHOWNA);
  startFoot(*sway_);
  // Being in the compositor's tree is not enough: the backend must also have heard of the window
  // and report a foreground handle.
  ASSERT_TRUE(pumpUntil([&] { return footShows(*sway_) && desktop->foreground() != 0; }));
  const uint64_t foot = desktop->foreground();
  EXPECT_FALSE(desktop->maximized(foot));
  NativeInfo info;
  ASSERT_TRUE(currentBackend()->nativeInfo(foot, &info));
  EXPECT_EQ(info.className, "foot");
  // Frames go on behind a floating window.
  auto frames = [&](int ms) {
    // Presents about every 16 ms for the given time. The always-true condition makes pumpUntil
    // empty the queue once and return without sleeping.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      presentColours(w);
      pumpUntil([] { return true; });
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
  };
  frames(300);
  EXPECT_TRUE(desktop->seen(nativeHandle(w)));

  sway_->msg({"[app_id=\"foot\"] fullscreen enable"});
  ASSERT_TRUE(pumpUntil([&] { return desktop->maximized(foot); }));
  EXPECT_EQ(currentBackend()->nativeAt({10, 10}), foot);
  ASSERT_TRUE(currentBackend()->nativeInfo(foot, &info));
  EXPECT_EQ(info.window, (Rect{0, 0, 640, 480}));
  // The compositor stops answering our frame callbacks: not seen.
  frames(1500);
  // Our window was not hidden; it counts as unseen only because it is covered.
  EXPECT_FALSE(desktop->seen(nativeHandle(w)));

  sway_->msg({"[app_id=\"foot\"] fullscreen disable"});
  ASSERT_TRUE(pumpUntil([&] { return !desktop->maximized(foot); }));
  // Frames have to be presented again before the compositor can answer them and the window counts
  // as seen.
  frames(300);
  EXPECT_TRUE(desktop->seen(nativeHandle(w)));
  destroyWindow(w);
}

}  // namespace
