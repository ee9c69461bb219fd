// The frame driver's wallpaper steps on the in-memory desktop: the covered-display probe (its
// five positions in order, two sleeps per covered check, counters held while covered), the
// blanked screen, front mode and its way back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/frame_driver.h"
#include "app/frame_state.h"
#include "app/overlay.h"
#include "app/shutdown.h"
#include "app/window_proc.h"
#include "config/app_state.h"
#include "config/settings.h"
#include "gfx/draw/zu_draw.h"
#include "gfx/system/zu_system.h"
#include "platform/os/os.h"
#include "platform/shell/desktop.h"
#include "platform/win/headless_desktop.h"
#include "platform/win/headless_win.h"
#include "platform/win/win.h"
#include "support/gl_test_fixture.h"
#include "support/temp_dir.h"
#include "wallpaper/embedding.h"
#include "wallpaper/tray_menu.h"

namespace {

namespace win = platform::win;
namespace headless = platform::win::headless;
namespace shell = platform::shell;
using platform::os::timeGetTime;

constexpr int kW = 64, kH = 48;

class WallpaperFrames : public testsupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::os::enableVirtualClock(5000);
    win::useHeadlessBackend(kW, kH);
    resetSettings();
    setSettingsDirectory(dir_.path() + "/");  // the tray window's end writes the INI file
    settings.wallpaperMode = 1;
    settings.flakesPerObject = 0;  // no scene: the frames only move time
    settings.captureDesktop = 0;
    settings.FPSLIMITER = 0;
    resetAppState();
    appState.runState = 1;
    appState.stateChanged = 1;
    appState.windowFlags = 7;
    frameState = FrameState{};
    paused = 0;
    resetShutdown();
    resetWindowProc();
    resetEmbedding();
    resetOverlay(timeGetTime());
    zuDraw::SetWindow(0);
    zuDraw::SetFullScreen(0);
    zuDraw::SetPreview(0, 0, 0);
    zuDraw::SetDesktopFullScreen(0);
    zuDraw::SetHooks({});
    ASSERT_EQ(zuDraw::Screen(kW, kH), 1);
    win::WndClass wc;
    wc.className = "DEFAULT";
    wc.proc = windowProc;
    win::registerClass(wc);
    appState.mainWindow =
        win::createWindow("DEFAULT", "vyrel2", win::WS_POPUP | win::WS_SYSMENU, 0, 0, kW, kH);
    ASSERT_NE(appState.mainWindow, 0u);
  }
  void TearDown() override {
    destroyTrayWindow();  // its tray icon goes with it
    zuDraw::Release();
    zuSystem::ReleaseSound();
    platform::os::disableVirtualClock();
  }

  // One frame; true when it was drawn (reached the processor-use bookkeeping).
  static bool frame() {
    const int32_t count = frameState.cpuPercentCount;
    saverFrame();
    appState.stateChanged = 0;
    return frameState.cpuPercentCount != count;
  }
  // The first frame (1-based) of `limit` that was not drawn, 0 when all were.
  static int firstCovered(int limit) {
    for (int n = 1; n <= limit; ++n)
      if (!frame()) return n;
    return 0;
  }
  static win::Hwnd ours() { return appState.mainWindow; }
  TempDir dir_;
};

TEST_F(WallpaperFrames, TheFiveProbesGoInOrderOneEverySecondFrame) {
  // A small maximised window seen by one probe only; probe k runs on frame 2k + 2.
  struct Case {
    const char* probe;
    win::Rect where;
    bool active;
    int coveredOn;
  } cases[] = {
      {"foreground", {30, 20, 34, 24}, true, 2}, {"(0, 0)", {0, 0, 4, 4}, false, 4},
      {"(W-1, 0)", {60, 0, 64, 4}, false, 6},    {"(W-1, H-1)", {60, 44, 64, 48}, false, 8},
      {"(0, H-1)", {0, 44, 4, 48}, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
    SetUp();
    const win::Hwnd w = headless::addClient(headless::ClientKind::Normal, "Gedit", c.where);
    ASSERT_TRUE(headless::setMaximized(w, true));
    if (c.active) headless::setActiveClient(w);
    EXPECT_EQ(firstCovered(12), c.coveredOn);
    TearDown();
  }
}

TEST_F(WallpaperFrames, ACoveredCheckCostsTwoSleepsAndHoldsTheCounters) {
  const win::Hwnd w = headless::addClient(headless::ClientKind::Normal, "Gedit", {0, 0, 4, 4});
  ASSERT_TRUE(headless::setMaximized(w, true));
  ASSERT_EQ(firstCovered(12), 4);
  const FrameState held = frameState;
  for (int check = 0; check < 3; ++check) {
    const uint32_t before = timeGetTime();
    EXPECT_FALSE(frame());
    EXPECT_FALSE(frame());
    EXPECT_EQ(timeGetTime() - before, 200u);  // two sleeps of 100 ms, nothing drawn
    EXPECT_EQ(frameState.probeIndex, held.probeIndex);
    EXPECT_EQ(frameState.pauseProbeFrame, held.pauseProbeFrame);
  }
  // Restored: the next check finds nothing and drawing resumes.
  ASSERT_TRUE(headless::setMaximized(w, false));
  int drawn = 0;
  for (int n = 0; n < 4; ++n) drawn += frame();
  EXPECT_GE(drawn, 3);
}

TEST_F(WallpaperFrames, WhatCountsAsCoveringTheDisplay) {
  struct Case {
    const char* what;
    headless::ClientKind kind;
    win::Rect rect;
    bool maximised, fullscreen, covers;
  } cases[] = {
      {"a window of the display's size", headless::ClientKind::Normal, {0, 0, kW, kH}, false, false, true},
      {"a full-screen window", headless::ClientKind::Normal, {10, 10, 20, 20}, false, true, true},
      {"a smaller window", headless::ClientKind::Normal, {0, 0, kW, kH - 1}, false, false, false},
      {"the icon window", headless::ClientKind::Desktop, {0, 0, kW, kH}, false, false, false},
      {"a panel of the display's size", headless::ClientKind::Dock, {0, 0, kW, kH}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    const win::Hwnd w = headless::addClient(c.kind, "Other", c.rect);
    headless::setMaximized(w, c.maximised);
    headless::setFullscreen(w, c.fullscreen);
    headless::setActiveClient(w);  // the first probe looks at it
    EXPECT_EQ(firstCovered(12) != 0, c.covers);
    TearDown();
  }
}

TEST_F(WallpaperFrames, ABlankedScreenStopsDrawingLikeACoveredOne) {
  headless::setScreenSaverActive(true);
  EXPECT_EQ(firstCovered(4), 2);
  const uint32_t before = timeGetTime();
  EXPECT_FALSE(frame());
  EXPECT_FALSE(frame());
  EXPECT_EQ(timeGetTime() - before, 200u);
  headless::setScreenSaverActive(false);
  int drawn = 0;
  for (int n = 0; n < 4; ++n) drawn += frame();
  EXPECT_GE(drawn, 3);
}

TEST_F(WallpaperFrames, EmbeddedBehindASeeThroughIconWindowOrAboveAnOpaqueOne) {
  struct Case {
    const char* desktop;
    bool iconWindow, seeThrough;
    int32_t showIcon;
    int ourIndex;  // in the stacking, bottom first; the icon window is at 1 - ourIndex
  } cases[] = {
      {"see-through icon window", true, true, 1, 0},
      {"opaque icon window", true, false, 1, 1},
      {"see-through, SHOWICON 0", true, true, 0, 1},
      {"no icon window", false, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktop);
    SetUp();
    settings.SHOWICON = c.showIcon;
    win::Hwnd icon = 0;
    if (c.iconWindow)
      icon = headless::addClient(headless::ClientKind::Desktop, "Xfdesktop", {0, 0, kW, kH}, c.seeThrough);
    const win::Hwnd editor = headless::addClient(headless::ClientKind::Normal, "Gedit", {10, 10, 30, 30});
    embed(ours(), 1);
    ASSERT_NE(trayWindow, 0u);
    frame();  // the warm-up shows the window (and hides the icons when asked)
    std::vector<win::Hwnd> want = {editor};
    if (icon) want.insert(want.begin(), icon);
    want.insert(want.begin() + c.ourIndex, ours());
    EXPECT_EQ(shell::stackingOrder(), want);
    EXPECT_FALSE(win::isWindowEnabled(ours()));
    // The file manager raises its window over ours: put back at once.
    if (icon && c.ourIndex == 1) {
      headless::raiseClient(icon);
      headless::lowerClient(editor);
      headless::raiseClient(editor);
      win::Msg m;
      while (win::peekMessage(&m)) win::dispatchMessage(&m);
      EXPECT_EQ(shell::windowBelow(ours()), icon);
    }
    TearDown();
  }
}

TEST_F(WallpaperFrames, FrontModeEndsWithAKeyOnTheNextFrameAndSinksAfterAClick) {
  const win::Hwnd icon = headless::addClient(headless::ClientKind::Desktop, "Nemo", {0, 0, kW, kH}, true);
  std::vector<win::Hwnd> normal;
  for (int i = 0; i < 3; ++i)
    normal.push_back(headless::addClient(headless::ClientKind::Normal, "Term", {5 * i, 5 * i, 30, 30}));
  embed(ours(), 1);
  frame();
  ASSERT_EQ(shell::stackingOrder().front(), ours());

  // A key: embedded again on the next frame.
  enterFrontMode();
  EXPECT_EQ(frontMode, 1);
  EXPECT_EQ(shell::stackingOrder().back(), ours());
  EXPECT_TRUE(win::isWindowEnabled(ours()));
  win::headless::keyPress('A', ours());
  win::Msg m;
  while (win::peekMessage(&m)) win::dispatchMessage(&m);
  EXPECT_EQ(appState.keyPressed, 'A');
  EXPECT_EQ(shell::stackingOrder().back(), ours());  // nothing happens before the frame
  frame();
  EXPECT_EQ(frontMode, 0);
  EXPECT_EQ(frontCountdown, 0);
  EXPECT_EQ(shell::windowBelow(icon), ours());
  EXPECT_FALSE(win::isWindowEnabled(ours()));

  // A click: one place down per frame, embedded on the 20th.
  enterFrontMode();
  EXPECT_EQ(appState.keyPressed, 0);
  appState.leftClicked = 1;
  std::vector<size_t> places;
  for (int n = 1; n <= 20; ++n) {
    saverFrame();
    appState.leftClicked = 0;
    const std::vector<win::Hwnd> order = shell::stackingOrder();
    places.push_back(static_cast<size_t>(std::find(order.begin(), order.end(), ours()) - order.begin()));
    if (n < 20) {
      EXPECT_EQ(frontCountdown, 20 - n);
    }
  }
  // Bottom first: icon, three terminals, ours on top (4) before the first step.
  EXPECT_EQ(places[0], 3u);
  EXPECT_EQ(places[1], 2u);
  EXPECT_EQ(places[2], 1u);
  EXPECT_EQ(places[3], 0u);  // below the icon window too: nothing further down
  EXPECT_EQ(places[18], 0u);
  EXPECT_EQ(places[19], 0u);  // embedded: directly below the see-through icon window
  EXPECT_EQ(frontCountdown, 0);
  EXPECT_EQ(shell::windowBelow(icon), ours());
}

TEST_F(WallpaperFrames, InFrontABlankedScreenOnlySleeps) {
  embed(ours(), 1);
  frame();
  enterFrontMode();
  headless::setScreenSaverActive(true);
  const FrameState before = frameState;
  const uint32_t t = timeGetTime();
  EXPECT_FALSE(frame());
  EXPECT_EQ(timeGetTime() - t, 100u);
  EXPECT_EQ(frameState.pauseProbeFrame, before.pauseProbeFrame);
}

TEST_F(WallpaperFrames, EscapeInFrontModeEndsTheProgram) {
  embed(ours(), 1);
  frame();
  enterFrontMode();
  win::headless::keyPress(win::VK_ESCAPE, ours());
  int quitCode = -1;
  for (;;) {
    win::Msg m;
    if (!win::peekMessage(&m)) break;
    if (m.message == win::WM_QUIT) {
      quitCode = static_cast<int>(m.wParam);
      break;
    }
    win::dispatchMessage(&m);
  }
  EXPECT_EQ(quitCode, 0);
  EXPECT_FALSE(win::isWindow(ours()));
  EXPECT_EQ(trayWindow, 0u);  // gone with the render window, keeping the settings
  EXPECT_NE(dir_.read("vyrel2.ini").find("[vyrel2 WallPaperMode]"), std::string::npos);
}

// Where the first release step stands, the wallpaper section is on disk already: a session
// that ends may not leave time for the rest of the way out.
std::string gIniPath;
bool gSectionBeforeRelease = false;
void recordSectionThenRelease() {
  FILE* f = fopen(gIniPath.c_str(), "rb");
  std::string ini;
  if (f) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) ini.append(buf, n);
    fclose(f);
  }
  gSectionBeforeRelease = ini.find("[vyrel2 WallPaperMode]") != std::string::npos;
}

TEST_F(WallpaperFrames, ACloseKeepsTheWallpaperSettingsBeforeReleasingAnything) {
  embed(ours(), 1);
  frame();
  gIniPath = dir_.file("vyrel2.ini");
  gSectionBeforeRelease = false;
  releaseSteps().movie = recordSectionThenRelease;
  win::postMessage(ours(), win::WM_CLOSE);  // what a session-end signal or a lost display posts
  win::Msg m;
  while (win::peekMessage(&m) && m.message != win::WM_QUIT) win::dispatchMessage(&m);
  EXPECT_TRUE(gSectionBeforeRelease);
  EXPECT_EQ(trayWindow, 0u);
  EXPECT_FALSE(win::isWindow(ours()));
}

TEST_F(WallpaperFrames, ARightClickInFrontModeOpensTheTrayMenu) {
  embed(ours(), 1);
  frame();
  // The menu's answer comes to the tray window (offscreen at once: nothing chosen).
  auto menusShown = [] {
    int n = 0;
    win::Msg m;
    while (win::peekMessage(&m, trayWindow)) n += m.message == kTrayMenuClosed;
    return n;
  };
  enterFrontMode();
  win::headless::buttonDown(1, 10, 10, ours());
  win::headless::buttonUp(1, 10, 10, ours());
  win::Msg m;
  while (win::peekMessage(&m, ours())) win::dispatchMessage(&m);
  ASSERT_EQ(appState.rightClicked, 1);
  menusShown();
  frame();
  EXPECT_EQ(menusShown(), 1);
  EXPECT_EQ(frontMode, 1);  // a right click does not end front mode
  frame();
  EXPECT_EQ(menusShown(), 0);  // once per click
  // Embedded, a right click is the desktop's: no menu of ours.
  leaveFrontMode();
  appState.rightClicked = 1;
  frame();
  EXPECT_EQ(menusShown(), 0);
}

TEST_F(WallpaperFrames, ASecondStartBringsTheWallpaperOutInFrontMode) {
  // What the first instance's render window does with the second start's request.
  struct Case {
    const char* mode;
    int32_t wallpaperMode, previewMode, runState;
    bool frontModeAfter, activeAfter;
  } cases[] = {
      {"the running wallpaper", 1, 0, 1, true, true},
      {"the wallpaper still starting", 1, 0, 0, false, false},
      {"the saver", 0, 0, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SetUp();
    settings.wallpaperMode = c.wallpaperMode;
    embed(ours(), 1);
    frame();
    appState.runState = c.runState;
    win::headless::activateApp(false);  // another program is in front
    win::Msg m;
    while (win::peekMessage(&m)) win::dispatchMessage(&m);
    ASSERT_EQ(win::getActiveWindow(), 0u);
    ASSERT_TRUE(win::postMessage(ours(), win::registerWindowMessage(kBringToFrontMessage)));
    while (win::peekMessage(&m, ours())) win::dispatchMessage(&m);
    EXPECT_EQ(frontMode == 1, c.frontModeAfter);
    EXPECT_EQ(win::getActiveWindow() == ours(), c.activeAfter);
    if (c.frontModeAfter) {
      EXPECT_EQ(shell::stackingOrder().back(), ours());
      EXPECT_TRUE(win::isWindowEnabled(ours()));
    }
    TearDown();
  }
}

}  // namespace
