#include "platform/shell/xscreensaver_prefs.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

TEST(XscreensaverPrefs, GrabDesktopImagesAsXscreensaverReadsIt) {
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {"grabDesktopImages:\tTrue\n", true},
      {"grabDesktopImages:  false\n", false},
      {"*grabDesktopImages:\tFalse\n", false},                         // the app-defaults' form
      {"XScreenSaver.grabDesktopImages: on\n", true},                  // with a class before it
      {"grabDesktopImages: yes\r\n", true},                            // a DOS line end
      {"grabDesktopImages: maybe\n", false},                           // not a boolean: off
      {"grabDesktopImages: True\ngrabDesktopImages: False\n", false},  // the last one counts
      {"grabVideoFrames: True\nmode: one\n", std::nullopt},
      {"! grabDesktopImages: True\n", std::nullopt},  // a comment
      {"notgrabDesktopImages: True\n", std::nullopt},
      // A line of a value continued with backslashes is not a resource of its own.
      {"programs:\t\\\n grabDesktopImages: True \\n\\\n  maze -root \\n\\\n\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(platform::shell::grabDesktopImagesIn(text), expected) << text;
}

TEST(XscreensaverPrefs, TheUsersFileBeforeTheSystemDefaults) {
  TempDir home;
  home.write(".xscreensaver", "mode:\tone\ngrabDesktopImages:\tTrue\n");
  EXPECT_TRUE(platform::shell::xscreensaverGrabsDesktop(home.path()));
  home.write(".xscreensaver", "mode:\tone\ngrabDesktopImages:\tFalse\n");
  EXPECT_FALSE(platform::shell::xscreensaverGrabsDesktop(home.path()));
  // A file without the line leaves it to the app-defaults (Debian's say False), and without
  // those it is off.
  home.write(".xscreensaver", "mode:\tone\n");
  EXPECT_FALSE(platform::shell::xscreensaverGrabsDesktop(home.path()));
}

}  // namespace
