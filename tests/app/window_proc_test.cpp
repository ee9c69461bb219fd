// The render window's procedure through the headless window backend: input injected as a
// display would deliver it, messages pumped as the loop does.
#include "app/window_proc.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/frame_driver.h"
#include "app/frame_state.h"
#include "app/shutdown.h"
#include "config/app_state.h"
#include "config/settings.h"
#include "platform/os/os.h"
#include "platform/win/headless_win.h"
#include "platform/win/win.h"

namespace {

namespace win = platform::win;
namespace hl = platform::win::headless;

// Checks a window procedure by feeding it input and reading back the globals it writes. Input
// arrives either through the headless backend's queue, which pump() empties into the procedure, or
// through sendMessage, whose return value is the procedure's answer. The tests then compare
// appState, shutdownDone, paused and paintCount with the values expected. All of that state is
// global, so SetUp resets it, and the tests that loop over cases call SetUp again for each one.
int releases = 0;
void countRelease() { ++releases; }

class WindowProc : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::os::enableVirtualClock(1000);
    win::useHeadlessBackend(800, 600);
    resetSettings();
    resetAppState();
    resetShutdown();
    resetWindowProc();
    frameState = FrameState{};
    paused = 0;
    releases = 0;
    quit = false;
    // Only the second of the six steps does anything here, so releases counts how often the whole
    // list was run.
    releaseSteps() = {nullptr, countRelease, nullptr, nullptr, nullptr, nullptr};
    win::WndClass wc;
    // CS_DBLCLKS is what makes a window class receive double clicks as messages of their own.
    wc.style = win::CS_VREDRAW | win::CS_HREDRAW | win::CS_DBLCLKS;
    wc.proc = windowProc;
    wc.className = "DEFAULT";
    wc.cursor = "arrow";
    wc.background = win::kBlackBackground;
    ASSERT_NE(win::registerClass(wc), 0);
    hwnd = win::createWindow("DEFAULT", "vyrel2", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 800, 600);
    ASSERT_NE(hwnd, 0u);
    appState.mainWindow = hwnd;
    win::setForegroundWindow(hwnd);
    // Empties the queue, so what a test pumps later is its own input. It also brings paintCount to
    // 11, which the paint test starts from.
    pump();  // the paints of showing the window
  }
  void TearDown() override {
    resetShutdown();
    platform::os::disableVirtualClock();
  }

  // Handles every waiting message as the loop does; returns the messages seen, and
  // whether the quit message came.
  std::vector<uint32_t> pump() {
    std::vector<uint32_t> seen;
    win::Msg msg;
    // Ends when nothing is waiting or at the quit message, which is not added to the result. The
    // quit flag then stays set until the next SetUp.
    while (win::peekMessage(&msg)) {
      if (msg.message == win::WM_QUIT) {
        quit = true;
        break;
      }
      seen.push_back(msg.message);
      win::translateMessage(&msg);
      win::dispatchMessage(&msg);
    }
    return seen;
  }

  win::Hwnd hwnd = 0;
  bool quit = false;
};

// A move counts only when x and y both differ from the last position, and the last position
// follows uncounted moves too. In "mixed", (10, 10) counts 1, (20, 10) changes only x, (30, 20)
// counts 2, (40, 20) changes only x and (50, 30) counts 3, which ends the saver.
TEST_F(WindowProc, ThreeMovesChangingBothCoordinatesEndTheSaver) {
  struct Case {
    const char* what;
    std::vector<win::Point> moves;
    int32_t counted;
    bool ends;
  } cases[] = {
      {"diagonal", {{10, 10}, {20, 20}, {30, 30}}, 3, true},
      {"two moves", {{10, 10}, {20, 20}}, 2, false},
      // The first move counts against (0, 0); then only x changes.
      {"horizontal", {{10, 10}, {20, 10}, {30, 10}, {40, 10}, {50, 10}}, 1, false},
      {"vertical", {{10, 10}, {10, 20}, {10, 30}, {10, 40}}, 1, false},
      {"mixed", {{10, 10}, {20, 10}, {30, 20}, {40, 20}, {50, 30}}, 3, true},
  };
  for (const Case& c : cases) {
    // The framework has already run SetUp once; running it again gives each case a new window, a
    // zero count and a last position of (0, 0).
    SetUp();
    appState.exitOnMouse = 1;
    for (win::Point p : c.moves) hl::mouseMove(p.x, p.y);
    pump();
    EXPECT_EQ(appState.mouseMoveCount, c.counted) << c.what;
    EXPECT_EQ(shutdownDone, c.ends ? 1 : 0) << c.what;
    EXPECT_EQ(quit, c.ends) << c.what;
    // Holds in the ending cases as well, because there the third counted move is also the last one
    // sent.
    EXPECT_EQ(appState.lastMouseX, c.moves.back().x) << c.what;
    EXPECT_EQ(appState.lastMouseY, c.moves.back().y) << c.what;
  }
}

// Mouse input and ordinary keys each obey their own flag, while Escape ends the saver even with
// both flags 0. The lambdas capture nothing, so they convert to the plain function pointer in the
// table.
TEST_F(WindowProc, ExitRulesByCheckMouseAndCheckKeyboard) {
  struct Case {
    const char* what;
    int32_t exitOnMouse, exitOnKey;
    void (*input)();
    bool ends;
  } cases[] = {
      {"moves, CHECKMOUSE 0", 0, 1,
       [] {
         for (int i = 1; i <= 5; ++i) hl::mouseMove(10 * i, 10 * i);
       },
       false},
      {"left click, CHECKMOUSE 0", 0, 1, [] { hl::buttonDown(0, 5, 5); }, false},
      {"right click, CHECKMOUSE 0", 0, 1, [] { hl::buttonDown(1, 5, 5); }, false},
      {"left click, CHECKMOUSE 1", 1, 1, [] { hl::buttonDown(0, 5, 5); }, true},
      {"any key, CHECKKEYBOARD 1", 0, 1, [] { hl::keyPress('A'); }, true},
      {"any key, CHECKKEYBOARD 0", 0, 0, [] { hl::keyPress('A'); }, false},
      {"Escape, CHECKKEYBOARD 0", 0, 0, [] { hl::keyPress(win::VK_ESCAPE); }, true},
      {"Escape, both 0", 0, 0, [] { hl::keyPress(win::VK_ESCAPE); }, true},
  };
  for (const Case& c : cases) {
    SetUp();
    appState.exitOnMouse = c.exitOnMouse;
    appState.exitOnKey = c.exitOnKey;
    c.input();
    pump();
    EXPECT_EQ(shutdownDone, c.ends ? 1 : 0) << c.what;
    EXPECT_EQ(quit, c.ends) << c.what;
    // Exactly 1, so a shutdown that ran the release steps twice would fail here.
    EXPECT_EQ(releases, c.ends ? 1 : 0) << c.what;
  }
}

TEST_F(WindowProc, KeysAndClicksAreRecorded) {
  // With both exit flags off the input is only recorded, and the window lives on for the later key
  // releases.
  appState.exitOnMouse = appState.exitOnKey = 0;
  hl::keyDown('K');
  hl::buttonDown(0, 3, 4);
  hl::buttonDown(1, 3, 4);
  pump();
  // The two fields part on release: lastKey goes back to 0 when that same key comes up, keyPressed
  // keeps its value.
  EXPECT_EQ(appState.keyPressed, 'K');
  EXPECT_EQ(appState.lastKey, 'K');
  EXPECT_EQ(appState.leftClicked, 1);
  EXPECT_EQ(appState.rightClicked, 1);
  hl::keyUp('J');  // another key's release leaves it
  pump();
  EXPECT_EQ(appState.lastKey, 'K');
  hl::keyUp('K');
  pump();
  EXPECT_EQ(appState.lastKey, 0);
  EXPECT_EQ(appState.keyPressed, 'K');  // sticky
  EXPECT_EQ(shutdownDone, 0);
}

TEST_F(WindowProc, HotKeysEndOrStoreTheirKey) {
  appState.exitOnKey = 0;
  // The hot key's id travels in wParam and is stored as a different number: 0xBF01 becomes 44 and
  // 0xBF02 becomes 257.
  EXPECT_EQ(win::sendMessage(hwnd, win::WM_HOTKEY, 0xBF01, 0), 0);
  EXPECT_EQ(appState.keyPressed, 44);
  EXPECT_EQ(win::sendMessage(hwnd, win::WM_HOTKEY, 0xBF02, 0), 0);
  EXPECT_EQ(appState.keyPressed, 257);
  EXPECT_EQ(shutdownDone, 0);
  // The id that was merely stored above now ends the saver, so the flag alone decides.
  appState.exitOnKey = 1;
  win::sendMessage(hwnd, win::WM_HOTKEY, 0xBF01, 0);
  EXPECT_EQ(shutdownDone, 1);
}

TEST_F(WindowProc, SuspendRequestEndsTheSaverAndIsGranted) {
  EXPECT_EQ(win::sendMessage(hwnd, win::WM_POWERBROADCAST, win::PBT_APMQUERYSUSPEND, 0), 1);
  EXPECT_EQ(paused, 1);
  // Holds the value paused had before the request, 0 here, so that the resume can restore it.
  EXPECT_EQ(pauseBeforeSuspend, 0);
  EXPECT_EQ(shutdownDone, 1);
  EXPECT_FALSE(win::isWindow(hwnd));  // closed and destroyed
  // The quit message is still queued after the window is gone. The calls below go straight to
  // windowProc because hwnd no longer names a window that could be sent a message.
  pump();
  EXPECT_TRUE(quit);
  // The resume puts the pause flag back as it was.
  EXPECT_EQ(windowProc(hwnd, win::WM_POWERBROADCAST, win::PBT_APMRESUMESUSPEND, 0), 1);
  EXPECT_EQ(paused, 0);
  EXPECT_EQ(windowProc(hwnd, win::WM_POWERBROADCAST, win::PBT_APMPOWERSTATUSCHANGE, 0), 1);
}

TEST_F(WindowProc, PowerEventsFromTheSystemArriveAsMessages) {
  // Unlike the test above, the event waits in the queue, so nothing happens until pump()
  // dispatches it.
  hl::powerEvent(win::PBT_APMQUERYSUSPEND);
  pump();
  EXPECT_EQ(shutdownDone, 1);
  EXPECT_TRUE(quit);
}

TEST_F(WindowProc, ScreenSaverCommandIsSwallowedInEveryMode) {
  // Mode 0 is the plain saver with both exit flags on, 1 the preview, 2 the wallpaper mode.
  for (int mode = 0; mode < 3; ++mode) {
    SetUp();
    appState.previewMode = mode == 1;
    settings.wallpaperMode = mode == 2;
    appState.exitOnMouse = appState.exitOnKey = mode == 0;
    EXPECT_EQ(win::sendMessage(hwnd, win::WM_SYSCOMMAND, win::SC_SCREENSAVE, 0), 0);
    // Windows uses the low four bits of a system command internally, so the command must be
    // recognised with them set too.
    EXPECT_EQ(win::sendMessage(hwnd, win::WM_SYSCOMMAND, win::SC_SCREENSAVE | 0x2, 0), 0);
    hl::sysCommand(win::SC_SCREENSAVE);
    pump();
    EXPECT_EQ(shutdownDone, 0);
    EXPECT_TRUE(win::isWindow(hwnd));
  }
  // Other commands go on to the default handling: the close command closes.
  hl::sysCommand(win::SC_CLOSE);
  // This acts on the window left by the last pass, so closing is tried in wallpaper mode with both
  // exit flags 0.
  pump();
  EXPECT_EQ(shutdownDone, 1);
  EXPECT_TRUE(quit);
}

TEST_F(WindowProc, FirstElevenPaintsAreLeftAloneThenEveryPaintPresents) {
  // SetUp pumped the paints of the shown window: eleven left invalid, the twelfth validated.
  EXPECT_EQ(paintCount, 11);
  win::invalidateRect(hwnd);
  const std::vector<uint32_t> seen = pump();
  // A window left invalid gets WM_PAINT again at the next peek. One message therefore means that
  // this paint validated the window at once, the count being at 11 already.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), win::WM_PAINT), 1);

  SetUp();  // again, counted message by message
  resetWindowProc();
  win::invalidateRect(hwnd);
  const std::vector<uint32_t> again = pump();
  // From a fresh count, eleven paints leave the window invalid and the twelfth validates it, which
  // ends the repetition. The counter stops at 11 and does not count the twelfth.
  EXPECT_EQ(std::count(again.begin(), again.end(), win::WM_PAINT), 12);
  EXPECT_EQ(paintCount, 11);
}

TEST_F(WindowProc, MoveActivationCursorAndErase) {
  win::moveWindow(hwnd, -5, 7, 800, 600);
  // Win32 packs the position into 16-bit halves of lParam: -5 travels as 0xFFFB and would read as
  // 65531 without sign extension.
  EXPECT_EQ(appState.windowX, -5);  // signed
  EXPECT_EQ(appState.windowY, 7);
  // A result of 1 tells the system that the background needs no further erasing.
  EXPECT_EQ(win::sendMessage(hwnd, win::WM_ERASEBKGND, 0, 0), 1);
  EXPECT_EQ(win::sendMessage(hwnd, win::WM_LBUTTONDBLCLK, 0, 0), 0);

  appState.exclusiveFullScreen = 1;
  // Sets a visible shape first, so the empty one checked below must come from the message.
  win::setCursor("arrow");
  EXPECT_EQ(win::sendMessage(hwnd, win::WM_SETCURSOR, hwnd, win::HTCLIENT), 1);
  EXPECT_EQ(hl::cursorShape(), "");

  appState.appActive = 1;
  // The cursor is hidden both in the flag and in the backend, so the test sees deactivation
  // restore the two together.
  appState.cursorShown = 0;
  win::showCursor(false);
  win::sendMessage(hwnd, win::WM_ACTIVATEAPP, 0, 0);
  EXPECT_EQ(appState.appActive, 0);
  EXPECT_EQ(appState.cursorShown, 1);
  EXPECT_TRUE(hl::cursorVisible());
  appState.dialogOpen = 1;
  win::sendMessage(hwnd, win::WM_ACTIVATEAPP, 1, 0);
  EXPECT_EQ(appState.appActive, 0);  // the dialog keeps the saver inactive
  appState.dialogOpen = 0;
  win::sendMessage(hwnd, win::WM_ACTIVATEAPP, 1, 0);
  EXPECT_EQ(appState.appActive, 1);
}

}  // namespace
