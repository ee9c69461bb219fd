/*
 * Checks context creation, renderer thread counts, fences and window presentation by running them
 * against a live OpenGL driver. The gpu functions take no context handle, so the tests act on
 * state shared by the process and call gpu::destroy() to leave none behind. The thread tests first
 * check the arithmetic alone, then count the threads a real context starts. The window test goes
 * the whole way, from filling a back buffer through present to reading pixels back from the X
 * server.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/gpu/context.h"
#include "platform/gpu/renderer_threads.h"
#include "platform/surface/surface.h"
#include "support/gl_test_fixture.h"
#include "xvfb.h"

// Xlib last: its macros (None, Bool, ...) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gpu = platform::gpu;
namespace surface = platform::surface;

namespace {

TEST(GpuContext, HeadlessContextReportsTheRenderer) {
  ASSERT_TRUE(gpu::createHeadless()) << gpu::lastError();
  EXPECT_EQ(gpu::kind(), gpu::Kind::Headless);
  EXPECT_TRUE(gpu::active());
  const gpu::Info& info = gpu::info();
  EXPECT_FALSE(info.renderer.empty());
  int major = 0, minor = 0;
  ASSERT_EQ(std::sscanf(info.version.c_str(), "%d.%d", &major, &minor), 2) << info.version;
  // Folds the version into one number, so 3.3 gives 33 and passes while 3.2 gives 32 and fails.
  EXPECT_GE(major * 10 + minor, 33) << info.version;
  EXPECT_GE(info.maxTextureSize, 2048);
  EXPECT_GE(info.maxSamples, 0);
  // No window: nothing to swap or pace.
  EXPECT_FALSE(gpu::swapBuffers());
  EXPECT_FALSE(gpu::setSwapInterval(1));
  EXPECT_FALSE(gpu::windowSize(nullptr, nullptr));
  gpu::destroy();
  EXPECT_FALSE(gpu::active());
  EXPECT_EQ(gpu::kind(), gpu::Kind::NoContext);
}

// The rate scales the pixels before rounding up: 1920 x 1080 is 2,073,600 pixels, so 3 threads at
// 30, but 4,147,200 at 60, so 5 and not 6. The floor of one thread wins over the processor cap, as
// the row with 0 processors shows.
TEST(RendererThreads, OnePerMillionPixelsAtThirtyFramesUpToTheProcessors) {
  struct Row {
    int width, height, rate, processors, want;
  } rows[] = {
      {1920, 1080, 30, 15, 3},  // 2.07 million pixels
      {1920, 1080, 30, 2, 2},   // no more than the processors
      {1920, 1080, 0, 15, 3},   // no limit: as for the default 30
      {1920, 1080, 60, 15, 5},  // twice the rate, twice the work a second
      {1280, 720, 30, 15, 1},   // 0.92 million
      {1000, 1000, 30, 15, 1},  // exactly one million
      {3840, 2160, 30, 15, 9}, {3840, 2160, 30, 4, 4}, {152, 112, 30, 15, 1},  // a preview
      {1, 1, 30, 0, 1},                                                        // at least one
  };
  for (const Row& r : rows)
    EXPECT_EQ(gpu::rendererThreads(r.width, r.height, r.rate, r.processors), r.want)
        << r.width << "x" << r.height << " at " << r.rate << " on " << r.processors;
}

// The threads llvmpipe started: they are named "llvmpipe-N".
int rasteriserThreads() {
  int n = 0;
  // Linux lists one directory per thread here. If a thread ends before its comm is read, the name
  // stays empty and is not counted.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // rfind from position 0 can match only at the start, so this adds 1 for a name with the prefix
    // and 0 otherwise.
    n += name.rfind("llvmpipe-", 0) == 0;
  }
  return n;
}

TEST(RendererThreads, LlvmpipeStartsTheCountChosenUnlessTheUserSetOne) {
  const char* before = std::getenv("LP_NUM_THREADS");
  // Copied into a string because the setenv and unsetenv calls below may invalidate the pointer
  // getenv returned.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  // A run that keeps llvmpipe on the calling thread (the thread sanitizer's) starts no workers.
  if (saved && *saved == "0") GTEST_SKIP() << "LP_NUM_THREADS=0: no rasteriser threads in this run";
  const int processors = gpu::availableProcessors();
  struct Row {
    const char* user;  // LP_NUM_THREADS as the user left it; null: unset
    int width, height;
    int want;
  } rows[] = {
      {nullptr, 1920, 1080, std::min(3, processors)},
      {nullptr, 640, 480, 1},  // a later context takes the latest workload
      {"2", 1920, 1080, 2},
  };
  for (const Row& r : rows) {
    if (r.user)
      setenv("LP_NUM_THREADS", r.user, 1);
    else
      unsetenv("LP_NUM_THREADS");
    // The environment and the workload are both in place before the context is created, because
    // the worker count is checked against what that creation starts.
    gpu::setWorkload(r.width, r.height, 30);
    ASSERT_TRUE(gpu::createHeadless()) << gpu::lastError();
    if (gpu::info().renderer.find("llvmpipe") == std::string::npos) {
      gpu::destroy();
      GTEST_SKIP() << "the renderer is " << gpu::info().renderer;
    }
    // Each thread names itself once it runs, which on a busy machine may take a moment.
    int seen = rasteriserThreads();
    // Polls for about 3 seconds at most (300 waits of 10 ms). Testing for inequality also waits
    // out a count that is too high, not just one still growing.
    for (int wait = 0; wait < 300 && seen != r.want; ++wait) {
      usleep(10000);
      seen = rasteriserThreads();
    }
    EXPECT_EQ(seen, r.want) << (r.user ? r.user : "unset") << ", " << r.width << "x" << r.height;
    // Creating the context must leave the user's own setting as it was.
    if (r.user) {
      EXPECT_STREQ(std::getenv("LP_NUM_THREADS"), r.user);
    }
    gpu::destroy();
  }
  gpu::setWorkload(1920, 1080, 30);
  if (saved)
    setenv("LP_NUM_THREADS", saved->c_str(), 1);
  else
    unsetenv("LP_NUM_THREADS");
}

TEST(GpuContext, EveryNewContextHasANewGeneration) {
  ASSERT_TRUE(gpu::createHeadless()) << gpu::lastError();
  uint32_t first = gpu::generation();
  // Made while the first context is still active, so creation must succeed without a destroy in
  // between. The generation only has to differ; no order is assumed.
  ASSERT_TRUE(gpu::createHeadless()) << gpu::lastError();
  EXPECT_NE(gpu::generation(), first);
  gpu::destroy();
}

TEST(GpuContext, WindowContextNeedsADisplayAndWindow) {
  EXPECT_FALSE(gpu::createForWindow(nullptr, 0));
  EXPECT_FALSE(gpu::lastError().empty());
  EXPECT_FALSE(gpu::active());
}

class FenceTest : public testsupport::GlTest {};

TEST_F(FenceTest, FenceIsReachedAndThenNoLongerPending) {
  gpu::Fence empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_FALSE(empty.pending());

  gpu::Fence f;
  f.insert();
  EXPECT_FALSE(f.empty());
  EXPECT_TRUE(f.wait(10'000'000'000ull));
  EXPECT_FALSE(f.pending());

  gpu::Fence moved;
  // The same fence is inserted again after being reached, then moved: the source must become empty
  // and the target must still be able to wait.
  f.insert();
  moved = std::move(f);
  EXPECT_TRUE(f.empty());
  EXPECT_TRUE(moved.wait(10'000'000'000ull));
}

TEST_F(FenceTest, FenceOfADestroyedContextIsNotPending) {
  gpu::Fence f;
  f.insert();
  // The fence outlives its context, so both pending() and its destructor run after the context is
  // gone.
  gpu::destroy();
  EXPECT_FALSE(f.pending());
}

// --- the X11 window path, under a private Xvfb ---

TEST(GpuWindow, PresentShowsTheBackBufferInTheWindow) {
  // Declared first, so the server is still running when the display is closed at the end. Its
  // screen is larger than the 64 x 48 window, which XGetImage needs to lie wholly on screen.
  Xvfb server(320, 240);
  ASSERT_TRUE(server.ok()) << "Xvfb did not start";
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 64, 48, 0, 0, 0);
  XMapWindow(dpy, win);
  XSync(dpy, False);

  ASSERT_TRUE(gpu::createForWindow(dpy, win)) << gpu::lastError();
  EXPECT_EQ(gpu::kind(), gpu::Kind::Window);
  int w = 0, h = 0;
  ASSERT_TRUE(gpu::windowSize(&w, &h));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_TRUE(gpu::setSwapInterval(0));

  {
    // The inner block releases the back buffer while its context still exists.
    auto bb = surface::Surface::createBackBuffer(64, 48, 32);
    ASSERT_TRUE(bb);
    ASSERT_EQ(bb->colorFill(nullptr, 0x0000FF), surface::Result::Ok);
    surface::Rect top{0, 0, 64, 8};
    ASSERT_EQ(bb->colorFill(&top, 0xFF0000), surface::Result::Ok);
    surface::Rect all{0, 0, 64, 48};
    ASSERT_EQ(surface::present(*bb, all, all), surface::Result::Ok);
    // Waits for the frame's GPU work, so that the window is not read too early.
    ASSERT_TRUE(bb->frameFence().wait(10'000'000'000ull));
  }
  XSync(dpy, False);
  XImage* img = XGetImage(dpy, win, 0, 0, 64, 48, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(XGetPixel(img, 10, 2) & 0xFFFFFF, 0xFF0000u);  // the top band stays on top
  // In an upside-down picture row 40 would come from row 7, the last red one, so this sample
  // catches a flip too.
  EXPECT_EQ(XGetPixel(img, 10, 40) & 0xFFFFFF, 0x0000FFu);
  XDestroyImage(img);

  {
    // Multisampled and scaled into the top-left quarter (the preview's way); the rest is black.
    auto bb = surface::Surface::createBackBuffer(64, 48, 16);
    ASSERT_TRUE(bb);
    ASSERT_EQ(bb->setSampleCount(4), surface::Result::Ok);
    // In 5-6-5, 0x07E0 is full green and 0xF800 full red, read back below as 0x00FF00 and
    // 0xFF0000.
    ASSERT_EQ(bb->colorFill(nullptr, 0x07E0), surface::Result::Ok);
    surface::Rect top{0, 0, 64, 16};
    ASSERT_EQ(bb->colorFill(&top, 0xF800), surface::Result::Ok);
    ASSERT_EQ(surface::present(*bb, {0, 0, 64, 48}, {0, 0, 32, 24}), surface::Result::Ok);
    ASSERT_TRUE(bb->frameFence().wait(10'000'000'000ull));
  }
  XSync(dpy, False);
  img = XGetImage(dpy, win, 0, 0, 64, 48, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  // Halving the picture shrinks the 16-row red band to 8 rows, so row 2 is red and row 20 is
  // green.
  EXPECT_EQ(XGetPixel(img, 10, 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(XGetPixel(img, 10, 20) & 0xFFFFFF, 0x00FF00u);
  // This pixel was blue in the previous frame, so black shows that present cleared the area
  // outside the target rectangle.
  EXPECT_EQ(XGetPixel(img, 40, 30) & 0xFFFFFF, 0u);
  XDestroyImage(img);

  // The context goes before the window and display it was created from.
  gpu::destroy();
  XDestroyWindow(dpy, win);
  XCloseDisplay(dpy);
}

}  // namespace
