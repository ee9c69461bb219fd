// The frame rate on the virtual clock: the whole program's frames (scene, overlay or not)
// set up as an offscreen run has them, at 640 x 360, counted over the clock the program's
// own waits move. The drawing code's yields must not lengthen a frame, so the limiter alone
// decides the rate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/frame_driver.h"
#include "app/frame_state.h"
#include "app/initialise.h"
#include "app/overlay.h"
#include "background/background_build.h"
#include "background/desktop_capture.h"
#include "config/app_state.h"
#include "config/settings.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "gfx/system/zu_system.h"
#include "platform/framesink/frame_sink.h"
#include "platform/gpu/context.h"
#include "platform/os/os.h"
#include "platform/win/win.h"
#include "support/gl_test_fixture.h"

namespace {

// Takes every presented frame's pixels, as the PNG and video sinks do: the graphics
// processor has finished each frame before the next one starts.
class ReadingSink final : public platform::framesink::FrameSink {
 public:
  uint32_t frames = 0;
  bool frame(platform::surface::Surface& bb, const platform::surface::Rect&) override {
    platform::PixelBuffer pixels;
    const platform::surface::Rect one{0, 0, 1, 1};
    if (bb.lock(&one, platform::surface::LockReadOnly, &pixels) == platform::surface::Result::Ok) bb.unlock();
    ++frames;
    return true;
  }
  uint32_t frameCount() const override { return frames; }
  bool failed() const override { return false; }
};

class FrameRate : public testsupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::os::enableVirtualClock(0);
    platform::win::useHeadlessBackend(640, 360);
    resetSettings();
  }
  void TearDown() override {
    zuDraw::SetFrameSink(nullptr);
    zu4D::Release();
    zuDraw::Release();
    zuSystem::ReleaseSound();
    // Mesa keeps some objects of the last frames' textures until its context goes.
    platform::gpu::destroy();
    platform::os::disableVirtualClock();
  }

  // Starts the program with the settings made so far; false when it could not start.
  bool start() {
    settings.flakesPerObject = flakesPerObjectFor(settings.SNOWNUM);
    settings.drawMask = drawMaskFor(settings.DRAWNUM_PER4);
    resetAppState();
    appState.windowFlags = 7;
    std::string error;
    if (!setupDesktopSource("", error) || !captureDesktopScreen()) return false;
    zuDraw::Hooks hooks;
    zu4D::FillHooks(hooks);
    zuDraw::SetHooks(hooks);
    zuDraw::SetFullScreen(0);
    zuDraw::SetDesktopFullScreen(1);
    zuDraw::SetFrameSink(&sink);
    initialise();
    resetOverlay(platform::os::timeGetTime());
    return appState.runState == 1 && zuDraw::Width() == 640;
  }

  // Frames per second over `frames` frames after a warm-up, on the virtual clock.
  double measure(int frames) {
    for (int i = 0; i < 10; ++i) runIdlePass();
    const uint32_t first = frameState.limiterMark;
    const uint32_t before = sink.frames;
    for (int i = 0; i < frames; ++i) runIdlePass();
    const uint32_t ms = frameState.limiterMark - first;
    EXPECT_EQ(sink.frames - before, uint32_t(frames));
    return ms ? frames * 1000.0 / ms : 0.0;
  }

  ReadingSink sink;
};

TEST_F(FrameRate, FollowsTheLimiter) {
  struct Case {
    const char* what;
    int32_t fpsLimitFrame, showFps;
    double fps;
  } cases[] = {
      {"the defaults", 30, 0, 30},
      {"FPSLIMITFRAME 60", 60, 0, 60},
      {"FPSLIMITFRAME 60 with the overlay", 60, 1, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetSettings();
    settings.FPSLIMITFRAME = c.fpsLimitFrame;
    settings.SHOWFPS = c.showFps;
    ASSERT_TRUE(start());
    EXPECT_NEAR(measure(90), c.fps, 1.0);
    zu4D::Release();
    zuDraw::Release();
  }
}

}  // namespace
