// Keeping other screen savers away and the power events: nothing headless, the
// XScreenSaver extension's suspension on a real display.
#include "platform/shell/shell.h"

#include <gtest/gtest.h>

#include "platform/win/win.h"
#include "support/xvfb.h"

namespace {

namespace win = platform::win;

TEST(Shell, HeadlessHasNoOtherSaversAndNoPowerEvents) {
  win::useHeadlessBackend(320, 200);
  EXPECT_FALSE(platform::shell::suspendOtherSavers(true));
  EXPECT_FALSE(platform::shell::suspendOtherSavers(false));
  EXPECT_FALSE(platform::shell::startPowerEvents(1));
  platform::shell::stopPowerEvents();  // harmless without a start
}

TEST(Shell, DisplaySuspendsItsScreenSaverAndLetsItGo) {
  Xvfb server(320, 200);
  ASSERT_TRUE(server.ok()) << "Xvfb did not start";
  ASSERT_TRUE(win::useX11Backend());
  EXPECT_TRUE(platform::shell::suspendOtherSavers(true));
  EXPECT_TRUE(platform::shell::suspendOtherSavers(true));  // nesting is the server's business
  EXPECT_TRUE(platform::shell::suspendOtherSavers(false));
  EXPECT_TRUE(platform::shell::suspendOtherSavers(false));
  win::useHeadlessBackend(320, 200);  // our connection goes before the server
}

}  // namespace
