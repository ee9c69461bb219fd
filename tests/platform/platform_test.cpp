// The backend switch: one call puts every concern on the same backend, and a failed
// start changes nothing.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"
#include "platform/win/win.h"
#include "support/xvfb.h"

namespace {

int boxesSeen = 0;
// Returns the running count, so the first box answered here gives 1. A return value of 1 therefore
// does not show who handled the box; boxesSeen does.
int countBox(uintptr_t, const std::string&, const std::string&, uint32_t) { return ++boxesSeen; }

class PlatformStart : public ::testing::Test {
 protected:
  // The backend, grabber, message box handler and clock are process-wide, so a test that left one
  // set would change the next. gtest runs this after a failed ASSERT too.
  void TearDown() override {
    platform::win::useHeadlessBackend(64, 64);  // any X connection goes before its server
    platform::gdi::setScreenGrabber(nullptr);
    platform::ui::setMessageBoxHandler(nullptr);
    platform::os::disableVirtualClock();
  }
};

TEST_F(PlatformStart, HeadlessPutsEveryConcernOffscreen) {
  // What a display backend would have left behind.
  platform::gdi::setScreenGrabber([](platform::gdi::Bitmap& out) {
    out = platform::gdi::Bitmap(8, 8);
    return true;
  });
  platform::ui::setMessageBoxHandler(countBox);
  boxesSeen = 0;

  platform::startHeadless(320, 200, {.clockStartMs = 7000});
  EXPECT_EQ(platform::win::backendName(), "headless");
  EXPECT_EQ(platform::win::getSystemMetrics(platform::win::SM_CXSCREEN), 320);
  EXPECT_EQ(platform::win::getSystemMetrics(platform::win::SM_CYSCREEN), 200);
  EXPECT_TRUE(platform::os::virtualClockEnabled());
  EXPECT_EQ(platform::os::timeGetTime(), 7000u);
  EXPECT_FALSE(platform::gdi::hasScreenGrabber());
  EXPECT_EQ(platform::gdi::getDC(), nullptr);
  // countBox would return 1 here as well, so the count on the next line is what proves that the
  // handler left by the display backend is gone.
  EXPECT_EQ(platform::ui::messageBox(0, "text", "title", platform::ui::MB_OK), 1);  // to stderr
  EXPECT_EQ(boxesSeen, 0);
}

TEST_F(PlatformStart, X11PutsEveryConcernOnTheDisplay) {
  Xvfb server(320, 200);
  ASSERT_TRUE(server.ok()) << "Xvfb did not start";
  // Begins from a headless 64x64 desktop with the clock on, so the 320 and the disabled clock
  // below can come only from startX11.
  platform::startHeadless(64, 64, {.clockStartMs = 5000});
  ASSERT_TRUE(platform::startX11());
  EXPECT_EQ(platform::win::backendName(), "x11");
  EXPECT_EQ(platform::win::getSystemMetrics(platform::win::SM_CXSCREEN), 320);
  EXPECT_FALSE(platform::os::virtualClockEnabled());
  ASSERT_TRUE(platform::gdi::hasScreenGrabber());
  auto screen = platform::gdi::getDC();  // the root window's pixels
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->width(), 320);
  EXPECT_EQ(screen->height(), 200);
}

TEST_F(PlatformStart, X11WithoutADisplayChangesNothing) {
  platform::startHeadless(100, 50, {.clockStartMs = 3000});
  const char* old = std::getenv("DISPLAY");
  // setenv may invalidate the pointer getenv returned, so the text is copied first. Afterwards old
  // only tells whether the variable existed.
  const std::string saved = old ? old : "";
  setenv("DISPLAY", ":9999", 1);
  EXPECT_FALSE(platform::startX11());
  // A variable that was unset is removed again instead of being left empty.
  if (old)
    setenv("DISPLAY", saved.c_str(), 1);
  else
    unsetenv("DISPLAY");
  EXPECT_EQ(platform::win::backendName(), "headless");
  EXPECT_EQ(platform::win::getSystemMetrics(platform::win::SM_CXSCREEN), 100);
  EXPECT_TRUE(platform::os::virtualClockEnabled());
  EXPECT_FALSE(platform::gdi::hasScreenGrabber());
}

}  // namespace
