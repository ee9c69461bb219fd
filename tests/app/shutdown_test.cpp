// Shutdown: one release sequence in its order, however often and from wherever it runs,
// and the process's end through close, destroy and quit.
#include "app/shutdown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame_driver.h"
#include "app/frame_state.h"
#include "app/window_proc.h"
#include "config/app_state.h"
#include "config/settings.h"
#include "platform/os/os.h"
#include "platform/win/headless_win.h"
#include "platform/win/win.h"

namespace {

namespace win = platform::win;
namespace hl = platform::win::headless;

// The release steps set in SetUp capture nothing, so they note their names in this global; SetUp
// empties it for each test.
std::vector<std::string> released;

// Each test starts with a real window procedure on a headless 640x480 screen, a virtual clock and
// release steps that only record their names. No flakes and no desktop capture keep the scene out
// of it.
class Shutdown : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::os::enableVirtualClock(1000);
    win::useHeadlessBackend(640, 480);
    resetSettings();
    settings.flakesPerObject = 0;
    settings.captureDesktop = 0;
    resetAppState();
    // This has to come before the recording steps are installed below: the last test calls it
    // again to get the program's own steps back.
    resetShutdown();
    resetWindowProc();
    frameState = FrameState{};
    released.clear();
    releaseSteps() = {[] { released.push_back("movie"); }, [] { released.push_back("3D"); },
                      [] { released.push_back("clip"); },  [] { released.push_back("sound"); },
                      [] { released.push_back("2D"); },    [] { released.push_back("lock"); }};
    win::WndClass wc;
    wc.className = "DEFAULT";
    wc.proc = windowProc;
    ASSERT_NE(win::registerClass(wc), 0);
    appState.mainWindow = win::createWindow("DEFAULT", "vyrel2", win::WS_POPUP, 0, 0, 640, 480);
    ASSERT_NE(appState.mainWindow, 0u);
  }
  void TearDown() override {
    resetShutdown();
    platform::os::disableVirtualClock();
  }
};

// Must match the order of the steps in SetUp, name for name.
const std::vector<std::string> kOrder{"movie", "3D", "clip", "sound", "2D", "lock"};

// Both keys are queued before the loop starts, so the second can arrive when the shutdown has
// already begun; it must not release anything again.
TEST_F(Shutdown, EscapeTwiceReleasesOnceInOrder) {
  hl::keyPress(win::VK_ESCAPE, appState.mainWindow);
  hl::keyPress(win::VK_ESCAPE, appState.mainWindow);
  appState.windowFlags = 2;
  runMessageLoop();  // ends by the close the shutdown posted
  EXPECT_EQ(released, kOrder);
  EXPECT_EQ(appState.closeState, 2);
  EXPECT_FALSE(win::isWindow(appState.mainWindow));
}

TEST_F(Shutdown, DirectCallsAreIdempotentAndPostOneClose) {
  EXPECT_EQ(shutdown(), 1);
  // The second call comes before any message is handled, so it must report 1 again without
  // repeating the steps or posting another close.
  EXPECT_EQ(shutdown(), 1);
  EXPECT_EQ(released, kOrder);
  EXPECT_EQ(appState.closeState, 2);
  int closes = 0;
  win::Msg msg;
  while (win::peekMessage(&msg)) {
    if (msg.message == win::WM_QUIT) break;
    closes += msg.message == win::WM_CLOSE;
    win::dispatchMessage(&msg);
  }
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(win::isWindow(appState.mainWindow));
  // Checked again because handling the posted WM_CLOSE goes through the window procedure, which
  // must not start the sequence anew.
  EXPECT_EQ(released, kOrder);
}

TEST_F(Shutdown, WindowCloseShutsDownWithoutPostingAnotherClose) {
  hl::close(appState.mainWindow);
  std::vector<uint32_t> seen;
  win::Msg msg;
  bool quit = false;
  while (win::peekMessage(&msg)) {
    if (msg.message == win::WM_QUIT) {
      quit = true;
      break;
    }
    // Noted before dispatch, so a second WM_CLOSE posted by the shutdown itself would be counted
    // below.
    seen.push_back(msg.message);
    win::dispatchMessage(&msg);
  }
  EXPECT_TRUE(quit);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), win::WM_CLOSE), 1);
  EXPECT_EQ(released, kOrder);
  EXPECT_EQ(appState.closeState, 2);
}

TEST_F(Shutdown, FailureBeforeTheFirstFrameEndsTheLoopWithoutAFrame) {
  appState.windowFlags = 7;
  appState.runState = 0;  // the flake-field build failed: runState never became 1
  // The close is already waiting when the loop starts, and the loop has to get out through it
  // although runState is 0.
  shutdown();
  runMessageLoop();
  // A drawn frame moves this counter, so 0 means that none was drawn.
  EXPECT_EQ(frameState.cpuPercentCount, 0);
  EXPECT_EQ(released, kOrder);
  EXPECT_FALSE(win::isWindow(appState.mainWindow));
}

TEST_F(Shutdown, KeyDuringFramesEndsTheLoopWithoutAnotherFrame) {
  appState.windowFlags = 7;
  // Unlike the test before, frames are allowed here, and only the waiting key keeps the loop from
  // drawing one.
  appState.runState = 1;
  settings.FPSLIMITER = 0;
  hl::keyPress('Q', appState.mainWindow);
  runMessageLoop();
  EXPECT_EQ(frameState.cpuPercentCount, 0);  // messages come before frames
  EXPECT_EQ(released, kOrder);
}

TEST_F(Shutdown, TheProgramsOwnStepsRunWithoutADisplay) {
  // Drops the recording steps, so released stays empty and shutdownDone is checked instead.
  resetShutdown();
  EXPECT_EQ(shutdown(), 1);
  EXPECT_EQ(shutdownDone, 1);
  win::Rect clip;
  EXPECT_FALSE(win::getClipCursor(&clip));  // the cursor is free
}

}  // namespace
