// The build's abort check on headless windows: mouse moves, keys, Escape and a replaced
// preview. The check counter is process-wide, so each test runs enough calls to cover
// both parities.
#include <gtest/gtest.h>

#include "config/app_state.h"
#include "platform/win/headless_win.h"
#include "platform/win/win.h"
#include "scene/scene.h"

namespace {

namespace win = platform::win;

intptr_t plainProc(win::Hwnd h, uint32_t m, uintptr_t w, intptr_t l) {
  return win::defWindowProc(h, m, w, l);
}

class BuildTick : public ::testing::Test {
 protected:
  void SetUp() override {
    win::useHeadlessBackend(800, 600);
    win::WndClass wc;
    wc.className = "DEFAULT";
    wc.proc = plainProc;
    ASSERT_NE(win::registerClass(wc), 0);
    resetAppState();
    appState.mainWindow =
        win::createWindow("DEFAULT", "vyrel2", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 100, 80);
    ASSERT_NE(appState.mainWindow, 0u);
    win::setForegroundWindow(appState.mainWindow);
    appState.exitOnMouse = 0;
    appState.exitOnKey = 0;
  }
  void TearDown() override {
    resetAppState();
    win::useHeadlessBackend(800, 600);
  }
  // Calls until one returns 0; the number of calls made, or -1 when none did within n.
  static int callsUntilAbort(int n, void (*between)(int) = nullptr) {
    for (int i = 0; i < n; ++i) {
      if (between) between(i);
      if (!buildTick()) return i + 1;
    }
    return -1;
  }
};

TEST_F(BuildTick, MouseMovesEndTheBuildAfterFive) {
  appState.exitOnMouse = 1;
  win::headless::mouseMove(7, 7);
  EXPECT_EQ(callsUntilAbort(40), -1);  // one move from the stored origin at most
  const int calls = callsUntilAbort(40, [](int i) { win::headless::mouseMove(10 + i, 20); });
  // Five more moves counted on every second call: at least ten calls, at most fourteen.
  EXPECT_GE(calls, 9);
  EXPECT_LE(calls, 14);
}

TEST_F(BuildTick, KeysPressedDuringTheBuildEndIt) {
  appState.exitOnKey = 1;
  EXPECT_EQ(callsUntilAbort(4), -1);
  win::headless::keyPress('B', appState.mainWindow);
  EXPECT_GT(callsUntilAbort(2), 0);
}

TEST_F(BuildTick, AKeyPressedBeforeTheBuildIsNotLost) {
  // Pressed as the window showed: the build ends at its next check, and the key is still
  // waiting for the message loop, which ends the saver with it.
  appState.exitOnKey = 1;
  win::headless::keyPress(win::VK_ESCAPE, appState.mainWindow);
  EXPECT_GT(callsUntilAbort(6), 0);
  win::Msg m;
  ASSERT_TRUE(win::peekMessage(&m, 0, win::WM_KEYDOWN, win::WM_KEYDOWN, win::PM_NOREMOVE));
  EXPECT_EQ(m.wParam, uintptr_t(win::VK_ESCAPE));
}

TEST_F(BuildTick, EscapeEndsItWhenKeysDoNotEndTheSaver) {
  win::headless::keyPress('C', appState.mainWindow);
  EXPECT_EQ(callsUntilAbort(4), -1);
  win::Msg m;
  while (win::peekMessage(&m, 0, win::WM_KEYDOWN, win::WM_KEYUP, win::PM_REMOVE)) {
  }
  win::headless::keyDown(win::VK_ESCAPE, appState.mainWindow);
  EXPECT_GT(callsUntilAbort(2), 0);
}

TEST_F(BuildTick, PreviewReplacedOrGoneEndsIt) {
  // The preview inside a host window, as a settings page or xscreensaver gives it.
  win::destroyWindow(appState.mainWindow);
  const win::Hwnd host = win::createWindow("DEFAULT", "host", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 100, 80);
  appState.previewParent = host;
  appState.mainWindow =
      win::createWindow("DEFAULT", "vyrel2", win::WS_CHILD | win::WS_VISIBLE, 0, 0, 100, 80, host);
  appState.previewMode = 1;
  EXPECT_EQ(callsUntilAbort(4), -1);
  // Another program of ours beside it (a live wallpaper's window) leaves it alone.
  const win::Hwnd beside = win::createWindow("DEFAULT", "vyrel2", win::WS_POPUP, 0, 0, 10, 10);
  EXPECT_EQ(callsUntilAbort(4), -1);
  // A new preview in the same host replaces it.
  const win::Hwnd other = win::createWindow("DEFAULT", "vyrel2", win::WS_CHILD, 0, 0, 10, 10, host);
  EXPECT_GT(callsUntilAbort(2), 0);
  win::destroyWindow(other);
  win::destroyWindow(beside);
  EXPECT_EQ(callsUntilAbort(4), -1);
  win::destroyWindow(appState.mainWindow);
  EXPECT_GT(callsUntilAbort(2), 0);
}

}  // namespace
