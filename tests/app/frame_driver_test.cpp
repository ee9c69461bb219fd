// The frame driver on the virtual clock with the headless window backend: throttles,
// limiter, fade-in, the stepwise change of drawn objects and the warm-up (the wallpaper
// mode's steps: wallpaper_frames_test.cpp).
#include "app/frame_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/frame_state.h"
#include "app/overlay.h"
#include "app/shutdown.h"
#include "config/app_state.h"
#include "config/settings.h"
#include "gfx/draw/zu_draw.h"
#include "gfx/system/zu_system.h"
#include "platform/framesink/frame_sink.h"
#include "platform/os/os.h"
#include "platform/win/headless_win.h"
#include "platform/win/win.h"
#include "scene/scene.h"
#include "support/gl_test_fixture.h"

namespace {

namespace win = platform::win;
using platform::os::timeGetTime;

void resetFrameDriver() {
  resetSettings();
  settings.flakesPerObject = 0;  // no scene: the frames only move time
  settings.captureDesktop = 0;
  resetAppState();
  appState.runState = 1;
  appState.stateChanged = 1;
  frameState = FrameState{};
  paused = 0;
  resetShutdown();
  resetOverlay(timeGetTime());
}

class FrameDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::os::enableVirtualClock(5000);
    win::useHeadlessBackend(1024, 768);
    resetFrameDriver();
  }
  void TearDown() override { platform::os::disableVirtualClock(); }

  // Runs `n` frames and returns the period of each (end to end, limiterMark to limiterMark).
  static std::vector<int32_t> periods(int n) {
    std::vector<int32_t> out;
    saverFrame();
    appState.stateChanged = 0;
    for (int i = 0; i < n; ++i) {
      const uint32_t mark = frameState.limiterMark;
      saverFrame();
      out.push_back(static_cast<int32_t>(frameState.limiterMark - mark));
    }
    return out;
  }
};

// ---- Formulas ------------------------------------------------------------------------------

TEST(Throttles, ProcessorWaitFollowsTheTargetShare) {
  struct Case {
    int32_t frameMs, cpuUse, wait;
  } cases[] = {
      {20, 5, 20},     // 50 %: as long again
      {20, 0, 200},    // 0: ten times the frame
      {20, 1, 180},    // 10 %
      {20, 10, 0},     // no limit
      {1000, 0, 0},    // a frame of a second or more never waits
      {1500, 5, 0},    //
      {999, 5, 999},   //
      {150, 0, 1000},  // at most a second
      {7, 3, 16},      // (70 - 21) / 3, truncated
  };
  for (const Case& c : cases)
    EXPECT_EQ(cpuThrottleWait(c.frameMs, c.cpuUse), c.wait) << c.frameMs << " ms, CPUUSE " << c.cpuUse;
}

TEST(Throttles, GraphicsWaitFollowsTheTargetShare) {
  struct Case {
    int32_t busy, elapsed, gpuUse, wait;
  } cases[] = {
      {10, 12, 5, 8},       // (100 - 50) / 5 - (12 - 10)
      {10, 12, 0, 98},      // 10 x 10 - 2
      {3, 3, 7, 1},         // (30 - 21) / 7 truncates to 1
      {1, 50, 5, 0},        // the frame already took long enough: no wait
      {200, 200, 1, 1000},  // 1800, at most a second
      {10, 10, 10, 0},      // no limit left
  };
  for (const Case& c : cases)
    EXPECT_EQ(gpuThrottleWait(c.busy, c.elapsed, c.gpuUse), c.wait)
        << "B " << c.busy << " E " << c.elapsed << " GPUUSE " << c.gpuUse;
}

TEST(Throttles, LimiterIntervalIsIntegerDivisionAndZeroMeansNoLimit) {
  EXPECT_EQ(limiterInterval(30), 33);
  EXPECT_EQ(limiterInterval(7), 142);
  EXPECT_EQ(limiterInterval(0), 0);
  EXPECT_EQ(limiterInterval(1000), 1);
}

// ---- Whole frames ---------------------------------------------------------------------------

TEST_F(FrameDriver, LimiterPacesFrames) {
  struct Case {
    int32_t limiter, fpsFrame;
    std::vector<int32_t> periods;  // from the second frame on
  } cases[] = {
      {1, 30, {33, 34, 33, 33, 34, 33}},  // 1000 / 30 and the remainder's millisecond every third frame
      {1, 60, {17, 17, 16, 17, 17, 16}},  // 50 ms every three frames: 60 a second
      {1, 7, {143, 143, 143, 143, 143, 143, 142}},  // 142.857 on average
      {1, 1000, {1, 1, 1}},
      {1, 0, {0, 0, 0}},  // 0 frames per second: no limit; the frame's one yield is a microsecond
      {0, 30, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    resetFrameDriver();
    settings.FPSLIMITER = c.limiter;
    settings.FPSLIMITFRAME = c.fpsFrame;
    EXPECT_EQ(periods(int(c.periods.size())), c.periods) << "FPSLIMITER " << c.limiter << " / " << c.fpsFrame;
  }
  // Over a second the periods add up to the second, whatever the rate.
  for (int32_t fps : {7, 24, 30, 60, 75, 144}) {
    resetFrameDriver();
    settings.FPSLIMITFRAME = fps;
    int32_t total = 0;
    for (int32_t p : periods(fps)) total += p;
    EXPECT_NEAR(total, 1000, 1) << fps << " fps";
  }
}

// Without a display a frame is only its yield after the background, a microsecond: the
// yields never make a frame longer, so nothing is left for the processor throttle to
// stretch (a frame that takes time is below, with a display).
TEST_F(FrameDriver, YieldsDoNotLengthenAFrame) {
  for (int32_t cpuUse : {10, 5, 0}) {
    resetFrameDriver();
    settings.FPSLIMITER = 0;
    settings.CPUUSE = cpuUse;
    for (int32_t p : periods(2)) EXPECT_EQ(p, 0) << "CPUUSE " << cpuUse;
    EXPECT_EQ(frameState.frameBusyMs, 0);
    EXPECT_EQ(frameState.cpuPercent, 100);  // a period of 0 counts as all of it
  }
}

TEST_F(FrameDriver, FadeInTakesExactlyTwoSeconds) {
  settings.FPSLIMITFRAME = 30;
  saverFrame();
  const uint32_t start = frameState.fadeInStart;
  EXPECT_EQ(frameState.fadeIn, 0.0f);
  EXPECT_NEAR(fadeInAt(start + 1000), 1.0f - std::cos(45.0 * M_PI / 180.0), 1e-5);
  EXPECT_LT(fadeInAt(start + 1999), 1.0f);
  EXPECT_GT(fadeInAt(start + 1999), 0.99f);
  EXPECT_EQ(fadeInAt(start + 2000), 1.0f);
  EXPECT_EQ(fadeInAt(start + 60000), 1.0f);
  // Frame by frame: below 1 until 2000 ms have passed since the first frame, then 1.
  appState.stateChanged = 0;
  for (int i = 0; i < 70; ++i) {
    saverFrame();
    const uint32_t t = frameState.gpuMark - start;  // the time fadeIn was taken at
    if (t < 2000)
      EXPECT_LT(frameState.fadeIn, 1.0f) << t;
    else
      EXPECT_EQ(frameState.fadeIn, 1.0f) << t;
  }
}

TEST_F(FrameDriver, HandPaintedAndLogoModeShowTheSceneAtOnce) {
  for (int which = 0; which < 2; ++which) {
    resetFrameDriver();
    (which ? settings.LOGOMODE : settings.HANDPAINTED) = 1;
    saverFrame();
    EXPECT_EQ(frameState.fadeIn, 1.0f);
  }
}

TEST_F(FrameDriver, WarmUpSetsLevelsFromTheMaskAndShowsTheWindow) {
  win::WndClass wc;
  wc.className = "DEFAULT";
  wc.proc = win::defWindowProc;
  win::registerClass(wc);
  appState.mainWindow = win::createWindow("DEFAULT", "vyrel2", win::WS_POPUP, 0, 0, 1024, 768);
  ASSERT_FALSE(win::headless::nativeState(appState.mainWindow).visible);
  settings.DRAWNUM_PER4 = 2;
  settings.drawMask = drawMaskFor(2);
  const uint32_t before = timeGetTime();
  saverFrame();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(frameState.objectFade[i], i & 1 ? 10 : 0) << i;
  EXPECT_EQ(frameState.fadeHead, 100);
  EXPECT_EQ(frameState.fadeTail, 100);            // the band is at rest
  EXPECT_EQ(frameState.fadeInStart, before + 1);  // after the warm-up's 1 ms sleep
  EXPECT_TRUE(win::headless::nativeState(appState.mainWindow).visible);
  EXPECT_EQ(frameState.gpuMeasured, 1);
  EXPECT_EQ(frameState.selfCopied, 1);
}

TEST_F(FrameDriver, PausedFramesOnlySleep) {
  paused = 1;
  const uint32_t before = timeGetTime();
  saverFrame();
  EXPECT_EQ(timeGetTime() - before, 101u);  // the warm-up's 1 ms, then 100 ms
  EXPECT_EQ(frameState.cpuPercentCount, 0);
  paused = 0;
}

// ---- The stepwise change of drawn objects ---------------------------------------------------

struct SlotHistory {
  std::vector<int> firstChange, settled;
};

// Runs the band until it stops; for every slot the frame (1-based) of its first change and
// of its last one (0: never changed).
SlotHistory runBand(int frames) {
  SlotHistory h{std::vector<int>(100, 0), std::vector<int>(100, 0)};
  for (int frame = 1; frame <= frames; ++frame) {
    int32_t before[100];
    std::copy(std::begin(frameState.objectFade), std::end(frameState.objectFade), before);
    stepDrawnObjects();
    for (int i = 0; i < 100; ++i)
      if (frameState.objectFade[i] != before[i]) {
        if (!h.firstChange[i]) h.firstChange[i] = frame;
        h.settled[i] = frame;
      }
  }
  return h;
}

TEST_F(FrameDriver, HalvingTheDrawnObjectsFadesEvenSlotsOutFromSlotZero) {
  for (int i = 0; i < 100; ++i) frameState.objectFade[i] = 10;  // warm-up with all drawn
  frameState.fadeHead = frameState.fadeTail = 100;
  restartDrawFade(2);
  EXPECT_EQ(settings.drawMask, 1);
  EXPECT_EQ(frameState.fadeOrder, 1);
  const SlotHistory h = runBand(200);
  int last = 0;
  for (int i = 0; i < 100; ++i) {
    if (i & 1) {
      EXPECT_EQ(frameState.objectFade[i], 10) << i;
      EXPECT_EQ(h.firstChange[i], 0) << i;
      continue;
    }
    EXPECT_EQ(frameState.objectFade[i], 0) << i;
    EXPECT_EQ(h.firstChange[i], i + 2) << i;             // one slot per frame, from slot 0 upwards
    EXPECT_EQ(h.settled[i] - h.firstChange[i], 9) << i;  // ten frames from 10 to 0
    last = std::max(last, h.settled[i]);
  }
  EXPECT_EQ(last, 109);  // about 110 frames in all
  EXPECT_EQ(frameState.fadeTail, 100);
}

TEST_F(FrameDriver, RestoringAllObjectsFadesEvenSlotsInFromSlot98) {
  settings.DRAWNUM_PER4 = 2;
  settings.drawMask = 1;
  for (int i = 0; i < 100; ++i) frameState.objectFade[i] = i & 1 ? 10 : 0;
  frameState.fadeHead = frameState.fadeTail = 100;
  restartDrawFade(4);
  EXPECT_EQ(settings.drawMask, 0);
  EXPECT_EQ(frameState.fadeOrder, -1);
  const SlotHistory h = runBand(200);
  for (int i = 0; i < 100; i += 2) {
    EXPECT_EQ(frameState.objectFade[i], 10) << i;
    EXPECT_EQ(h.firstChange[i], (99 - i) + 2) << i;  // slot 98 first, then 96, ...
    EXPECT_EQ(h.settled[i] - h.firstChange[i], 9) << i;
  }
  EXPECT_EQ(h.firstChange[99], 0);
}

// ---- A frame with a display: the processor throttle after a 20 ms frame ---------------------

// Presentation hands the frame here; the clock moves on as if drawing had taken `ms`.
class SlowSink final : public platform::framesink::FrameSink {
 public:
  uint32_t ms = 0, presentedAt = 0;
  uint32_t frames = 0;
  bool frame(platform::surface::Surface&, const platform::surface::Rect&) override {
    platform::os::advanceClock(ms);
    presentedAt = timeGetTime();
    ++frames;
    return true;
  }
  uint32_t frameCount() const override { return frames; }
  bool failed() const override { return false; }
};

class FrameWithDisplay : public testsupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::os::enableVirtualClock(5000);
    win::useHeadlessBackend(64, 48);
    zuDraw::SetWindow(0);
    zuDraw::SetFullScreen(0);
    zuDraw::SetPreview(0, 0, 0);
    zuDraw::SetDesktopFullScreen(0);
    zuDraw::SetHooks({});
    ASSERT_EQ(zuDraw::Screen(64, 48), 1);
    zuDraw::SetFrameSink(&sink);
  }
  void TearDown() override {
    zuDraw::SetFrameSink(nullptr);
    zuDraw::Release();
    zuSystem::ReleaseSound();
    platform::os::disableVirtualClock();
  }
  SlowSink sink;
};

TEST_F(FrameWithDisplay, ProcessorThrottleAfterA20msFrame) {
  struct Case {
    int32_t cpuUse, wait;
  } cases[] = {{5, 20}, {0, 200}, {1, 180}, {10, 0}};
  for (const Case& c : cases) {
    resetFrameDriver();
    settings.FPSLIMITER = 0;
    settings.CPUUSE = c.cpuUse;
    // The warm-up's 1 ms makes the rest; the yield after the background is a microsecond.
    sink.ms = 19;
    if (zuDraw::BackBuffer()) zuDraw::BackBuffer()->frameFence().wait(2000000000ull);
    saverFrame();
    ASSERT_EQ(frameState.frameBusyMs, 20);
    EXPECT_EQ(static_cast<int32_t>(frameState.limiterMark - sink.presentedAt), c.wait)
        << "CPUUSE " << c.cpuUse;
  }
  // A frame of a second or more never waits.
  resetFrameDriver();
  settings.FPSLIMITER = 0;
  settings.CPUUSE = 0;
  sink.ms = 1000;
  zuDraw::BackBuffer()->frameFence().wait(2000000000ull);
  saverFrame();
  EXPECT_EQ(frameState.limiterMark, sink.presentedAt);
}

}  // namespace
