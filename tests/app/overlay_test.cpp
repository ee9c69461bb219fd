// The status overlay's texts and their refresh rules.
#include "app/overlay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/frame_state.h"
#include "config/app_state.h"
#include "config/settings.h"
#include "gfx/draw/zu_draw.h"
#include "gfx/system/zu_system.h"
#include "platform/os/os.h"
#include "support/gl_test_fixture.h"

namespace {

// None of these tests opens a display. The clock starts at 10000 ms and a test moves it by hand,
// so a refresh period can be met to the millisecond.
class Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::os::enableVirtualClock(10000);
    resetSettings();
    // The count text shows a hundred times this value: 125 gives the "12500" expected below.
    settings.flakesPerObject = 125;
    resetAppState();
    frameState = FrameState{};
    // This has to come after the virtual clock is on, because the refresh periods are measured
    // from the time passed here.
    resetOverlay(platform::os::timeGetTime());
    // The text's own short waits would move the clock; these checks count frames alone.
    zuDraw::SetGlyphYield(&glyphs, &interval, [] {});
  }
  void TearDown() override {
    // zuDraw holds the addresses of this fixture's members, and gtest destroys the fixture after
    // each test, so the pointers have to be withdrawn here.
    zuDraw::SetGlyphYield(nullptr, nullptr, nullptr);
    platform::os::disableVirtualClock();
  }
  // Lent to zuDraw by address in SetUp, so they must live as long as the test and cannot be locals
  // there.
  int glyphs = 0, interval = 10;
};

// CPUUSE and GPUUSE count in tenths: 7 reads as 70%, 0 as 0%, and 10 means no limit. DRAWNUM_PER4
// adds its "x n/4" part below 4 only.
TEST_F(Overlay, LimitTextsFollowTheirSettings) {
  struct Case {
    int32_t limiter, fpsFrame, cpu, gpu, drawNum, waitVB;
    const char *limiterText, *cpuText, *gpuText, *countText, *vsyncText;
  } cases[] = {
      {1, 30, 10, 10, 4, 0, "(Limit 30 fps)", "(No Limit)", "(No Limit)", "12500", "V-Sync off"},
      {0, 30, 7, 3, 2, 1, "(NoLimit)", "(Limit 70%)", "(Limit 30%)", "12500 x 2/4", "V-Sync on"},
      {1, 60, 0, 0, 1, 0, "(Limit 60 fps)", "(Limit 0%)", "(Limit 0%)", "12500 x 1/4", "V-Sync off"},
  };
  for (const Case& c : cases) {
    settings.FPSLIMITER = c.limiter;
    settings.FPSLIMITFRAME = c.fpsFrame;
    settings.CPUUSE = c.cpu;
    settings.GPUUSE = c.gpu;
    settings.DRAWNUM_PER4 = c.drawNum;
    settings.WAITVB = c.waitVB;
    drawOverlay({});  // the cache follows a change at the next overlay
    EXPECT_EQ(overlayState.limiterText, c.limiterText);
    EXPECT_EQ(overlayState.cpuLimitText, c.cpuText);
    EXPECT_EQ(overlayState.gpuLimitText, c.gpuText);
    EXPECT_EQ(overlayState.countText, c.countText);
    EXPECT_EQ(overlayState.vsyncText, c.vsyncText);
  }
}

TEST_F(Overlay, RateStartsAtZeroAndMovesInHalves) {
  drawOverlay({});
  EXPECT_EQ(overlayState.fpsText, "0.0 fps (Limit 30 fps)");
  // 33 ms frames: the text stays until 2000 ms have passed, then shows frames x 0.5.
  const std::string first = overlayState.fpsText;
  // The overlay drawn above is the first frame of the two-second window.
  int frames = 1;
  // Sixty steps of 33 ms reach 1980 ms, which brings the count to 61 frames.
  for (uint32_t t = 33; t < 2000; t += 33) {
    platform::os::advanceClock(33);
    drawOverlay({});
    ++frames;
    EXPECT_EQ(overlayState.fpsText, first) << t;
  }
  platform::os::advanceClock(33);
  drawOverlay({});  // at 2013 ms
  // The frame drawn at 2013 ms closes the window without being counted in it: 61 x 0.5 = 30.5. It
  // becomes the first frame of the next window, hence the 0.5 fps further down.
  EXPECT_EQ(overlayState.fps, frames * 0.5f);
  EXPECT_EQ(overlayState.fpsText, "30.5 fps (Limit 30 fps)");
  settings.FPSLIMITER = 0;
  platform::os::advanceClock(2000);
  drawOverlay({});
  EXPECT_EQ(overlayState.fpsText, "0.5 fps (NoLimit)");  // one frame in the last two seconds
}

TEST_F(Overlay, UseFiguresRefreshAfterHalfASecond) {
  drawOverlay({});
  // Three samples adding up to 150 average 50%, and 30 busy out of 120 wall gives 25%.
  frameState.cpuPercentSum = 150;
  frameState.cpuPercentCount = 3;
  frameState.gpuBusyTotal = 30;
  frameState.wallTotal = 120;
  settings.CPUUSE = 7;
  platform::os::advanceClock(500);
  drawOverlay({});
  EXPECT_EQ(overlayState.cpuText, "");  // not more than 500 ms yet
  platform::os::advanceClock(1);
  drawOverlay({});
  EXPECT_EQ(overlayState.cpuText, "CPU 050% (Limit 70%)");
  EXPECT_EQ(overlayState.gpuText, "GPU 025% (No Limit)");
  EXPECT_EQ(overlayState.vramText, "VRAM Free/Total 0.000 MB/0.000 MB");  // no driver figures here
  // The refresh empties the sums, so the next figures cover their own period alone.
  EXPECT_EQ(frameState.cpuPercentSum, 0);
  EXPECT_EQ(frameState.cpuPercentCount, 0);
  EXPECT_EQ(frameState.gpuBusyTotal, 0);
  EXPECT_EQ(frameState.wallTotal, 0);
  platform::os::advanceClock(501);
  drawOverlay({});
  EXPECT_EQ(overlayState.gpuText, "GPU 100% (No Limit)");  // no wall time measured
  // The draws at 0 and 500 ms refreshed nothing; those at 501 and 1002 ms did.
  EXPECT_EQ(overlayState.refreshCount, 2);
}

TEST_F(Overlay, PolygonLineShowsTheFiguresOfTheFrame) {
  scene::DrawFigures figures;
  // Three indices make a triangle, so 3000 are 1000 polygons per frame; at 30.5 fps that is 30500
  // per second.
  figures.drawnIndices = 3000;
  drawOverlay(figures);
  EXPECT_EQ(overlayState.polygonText, "1000 ppf ( 0 pps )");  // no rate measured yet
  for (int frame = 0; frame < 61; ++frame) {
    platform::os::advanceClock(33);
    drawOverlay(figures);
  }
  EXPECT_EQ(overlayState.fps, 30.5f);
  EXPECT_EQ(overlayState.polygonText, "1000 ppf ( 30500 pps )");
  // The polygon line is rebuilt for each frame, so it drops to zero at once instead of waiting for
  // the next rate.
  drawOverlay({});  // a frame without a scene
  EXPECT_EQ(overlayState.polygonText, "0 ppf ( 0 pps )");
}

// The clock stands still between the two draws, so the new text cannot come from a timed refresh.
TEST_F(Overlay, DrawnObjectChangeShowsAtTheNextFrame) {
  drawOverlay({});
  EXPECT_EQ(overlayState.countText, "12500");
  settings.DRAWNUM_PER4 = 2;
  drawOverlay({});
  EXPECT_EQ(overlayState.countText, "12500 x 2/4");
}

class OverlayOnDisplay : public testsupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // SDL's dummy driver lets the sound code run on a machine without a sound device.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // zuDraw's state outlives a test, so window, preview, full-screen flags and hooks are put back
    // before a display is made.
    zuDraw::SetWindow(0);
    zuDraw::SetFullScreen(0);
    zuDraw::SetPreview(0, 0, 0);
    zuDraw::SetDesktopFullScreen(0);
    zuDraw::SetHooks({});
    resetSettings();
    resetAppState();
    resetOverlay(platform::os::timeGetTime());
  }
  void TearDown() override {
    zuDraw::Release();
    zuSystem::ReleaseSound();
  }
};

TEST_F(OverlayOnDisplay, ColumnStartsAtTheShareOfTheDisplaySize) {
  ASSERT_EQ(zuDraw::Screen(1024, 64), 1);
  zuDraw::LoadFont();
  // The position is a share of the display: 0.5 x 1024 = 512 across and 0.25 x 64 = 16 down.
  settings.SHOWFPS_X = 0.5f;
  settings.SHOWFPS_Y = 0.25f;
  drawOverlay({});
  EXPECT_EQ(overlayState.overlayX, 512);
  EXPECT_EQ(overlayState.overlayY, 16);
}

}  // namespace
