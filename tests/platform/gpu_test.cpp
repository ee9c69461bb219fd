/*
 * Drives the GPU layer from outside: contexts without a window, contexts bound to an X11 window,
 * fences, and the way from a back buffer to the screen. The context is shared state behind free
 * functions, so a test that creates one also destroys it at its end. The window test starts its
 * own X server, fills a surface, presents it, waits for the frame's fence and reads the pixels
 * back through Xlib, so it judges what the server holds.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gpu/context.h"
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
  // Folds the version into one number, so 3.3 gives 33, the lowest accepted, and 4.6 gives 46.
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

TEST(GpuContext, EveryNewContextHasANewGeneration) {
  ASSERT_TRUE(gpu::createHeadless()) << gpu::lastError();
  uint32_t first = gpu::generation();
  // Created while the first context still exists: a replacement without destroy() must change the
  // generation too.
  ASSERT_TRUE(gpu::createHeadless()) << gpu::lastError();
  EXPECT_NE(gpu::generation(), first);
  gpu::destroy();
}

TEST(GpuContext, WindowContextNeedsADisplayAndWindow) {
  EXPECT_FALSE(gpu::createForWindow(nullptr, 0));
  EXPECT_FALSE(gpu::lastError().empty());
  EXPECT_FALSE(gpu::active());
}

// The tests insert fences without creating a context, so they rely on the base fixture for a
// current one.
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
  // A fence that was already reached can be inserted again. The move must then leave the source
  // empty, so that only one object owns the pending fence.
  f.insert();
  moved = std::move(f);
  EXPECT_TRUE(f.empty());
  EXPECT_TRUE(moved.wait(10'000'000'000ull));
}

TEST_F(FenceTest, FenceOfADestroyedContextIsNotPending) {
  gpu::Fence f;
  f.insert();
  // Nobody waited for the fence, so only the loss of its context can end the pending state. A
  // caller polling pending() would otherwise never finish.
  gpu::destroy();
  EXPECT_FALSE(f.pending());
}

// --- the X11 window path, under a private Xvfb ---

TEST(GpuWindow, PresentShowsTheBackBufferInTheWindow) {
  // Declared first so that it is destroyed last, after the display connection is closed.
  Xvfb server(320, 240);
  ASSERT_TRUE(server.ok()) << "Xvfb did not start";
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 64, 48, 0, 0, 0);
  XMapWindow(dpy, win);
  // Makes the server handle the create and map requests before the context is built on the window.
  // XGetImage below also needs a mapped window.
  XSync(dpy, False);

  ASSERT_TRUE(gpu::createForWindow(dpy, win)) << gpu::lastError();
  EXPECT_EQ(gpu::kind(), gpu::Kind::Window);
  int w = 0, h = 0;
  ASSERT_TRUE(gpu::windowSize(&w, &h));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_TRUE(gpu::setSwapInterval(0));

  {
    // The inner scope releases the surface while its context still exists, since destroy() comes
    // later.
    auto bb = surface::Surface::createBackBuffer(64, 48, 32);
    ASSERT_TRUE(bb);
    ASSERT_EQ(bb->colorFill(nullptr, 0x0000FF), surface::Result::Ok);
    surface::Rect top{0, 0, 64, 8};
    ASSERT_EQ(bb->colorFill(&top, 0xFF0000), surface::Result::Ok);
    surface::Rect all{0, 0, 64, 48};
    ASSERT_EQ(surface::present(*bb, all, all), surface::Result::Ok);
    ASSERT_TRUE(bb->frameFence().wait(10'000'000'000ull));
  }
  XSync(dpy, False);
  XImage* img = XGetImage(dpy, win, 0, 0, 64, 48, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  // Row 2 lies in the red band of rows 0 to 7. An upside-down image would put that band at rows 40
  // to 47, so the sample at row 40 would catch it.
  EXPECT_EQ(XGetPixel(img, 10, 2) & 0xFFFFFF, 0xFF0000u);  // the top band stays on top
  EXPECT_EQ(XGetPixel(img, 10, 40) & 0xFFFFFF, 0x0000FFu);
  XDestroyImage(img);

  {
    // Multisampled and scaled into the top-left quarter (the preview's way); the rest is black.
    auto bb = surface::Surface::createBackBuffer(64, 48, 16);
    ASSERT_TRUE(bb);
    ASSERT_EQ(bb->setSampleCount(4), surface::Result::Ok);
    ASSERT_EQ(bb->colorFill(nullptr, 0x07E0), surface::Result::Ok);
    surface::Rect top{0, 0, 64, 16};
    ASSERT_EQ(bb->colorFill(&top, 0xF800), surface::Result::Ok);
    // Halving both sides turns the 16-row band into 8 rows, so row 2 is red and row 20 green;
    // flipped, row 20 would be red.
    ASSERT_EQ(surface::present(*bb, {0, 0, 64, 48}, {0, 0, 32, 24}), surface::Result::Ok);
    ASSERT_TRUE(bb->frameFence().wait(10'000'000'000ull));
  }
  XSync(dpy, False);
  img = XGetImage(dpy, win, 0, 0, 64, 48, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(XGetPixel(img, 10, 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(XGetPixel(img, 10, 20) & 0xFFFFFF, 0x00FF00u);
  // The first frame left this pixel blue, so black shows that present also clears the area outside
  // the destination.
  EXPECT_EQ(XGetPixel(img, 40, 30) & 0xFFFFFF, 0u);
  XDestroyImage(img);

  // The context goes before the window and the connection it was created on.
  gpu::destroy();
  XDestroyWindow(dpy, win);
  XCloseDisplay(dpy);
}

}  // namespace
