// The settings dialog's logic on controls kept in memory: what the controls show when the
// dialog opens, what the sliders change, and what OK reads back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/settings.h"
#include "dialog/dialog.h"
#include "platform/win/win.h"
#include "temp_dir.h"

namespace {

namespace win = platform::win;

// Entries are filled from index 0 and `last` is the index of the final one, not a count: five
// modes give last = 4 while count() reports 5, and an empty list would give -1. The list must fit
// the table.
void setModes(std::initializer_list<DisplayMode> modes) {
  int i = 0;
  for (const DisplayMode& m : modes) settings.displayModes.entries[i++] = m;
  settings.displayModes.last = i - 1;
}

class DialogModel : public ::testing::Test {
 protected:
  // `settings` is one global shared by the tests, so it is put back to its defaults and given the
  // same five modes before each of them.
  void SetUp() override {
    resetSettings();
    setModes({{640, 480, 16}, {640, 480, 24}, {640, 480, 32}, {1024, 768, 16}, {1024, 768, 32}});
  }
  MemoryControls c;
  std::vector<std::string>& entries() { return c.controls[1000].entries; }
};

TEST_F(DialogModel, ListsDesktopThenModesWithout24BitOnes) {
  // Table and list positions differ: the desktop line pushes modes down by one and the hidden
  // 24-bit mode pulls the later ones back up. Table entry 0 appears at list index 1, but table
  // entry 2 (640x480,32bit) also at index 2.
  initialiseControls(c);
  EXPECT_EQ(entries(), (std::vector<std::string>{"デスクトップに合わせる", "640x480,16bit", "640x480,32bit",
                                                 "1024x768,16bit", "1024x768,32bit"}));
  EXPECT_EQ(c.selection(1000), 0);
  // The 24-bit mode stays in the table (and so in the file).
  EXPECT_EQ(settings.displayModes.count(), 5);
}

TEST_F(DialogModel, ForcedModeIsSelected) {
  // With forceBits 0 the colour depth is ignored, so the request for 16 bits matches both 1024x768
  // lines (3 and 4) and the later one wins.
  struct Case {
    int width, height, bits, forceBits, expected;
  } cases[] = {
      {1024, 768, 32, 1, 4},  // exact mode
      {640, 480, 16, 1, 1},
      {1024, 768, 16, 0, 4},  // size only: the last mode of that size
  };
  for (const Case& k : cases) {
    // SetUp runs once per test, not per case, so the settings and controls are renewed here;
    // otherwise one case's forced mode would leak into the next.
    resetSettings();
    setModes({{640, 480, 16}, {640, 480, 24}, {640, 480, 32}, {1024, 768, 16}, {1024, 768, 32}});
    settings.FORCESIZE = 1;
    settings.FORCECOLORBIT = k.forceBits;
    settings.WIDTH = k.width;
    settings.HEIGHT = k.height;
    settings.COLORBIT = k.bits;
    MemoryControls m;
    initialiseControls(m);
    EXPECT_EQ(m.selection(1000), k.expected) << k.width << "x" << k.height << "," << k.bits;
    EXPECT_EQ(settings.FORCESIZE, 1);
  }
}

TEST_F(DialogModel, MissingForcedModeFallsBackToDesktop) {
  // 800x600 is not in the table. Opening the dialog clears both force flags at once, without
  // waiting for OK.
  settings.FORCESIZE = settings.FORCECOLORBIT = 1;
  settings.WIDTH = 800;
  settings.HEIGHT = 600;
  settings.COLORBIT = 32;
  initialiseControls(c);
  EXPECT_EQ(c.selection(1000), 0);
  EXPECT_EQ(settings.FORCESIZE, 0);
  EXPECT_EQ(settings.FORCECOLORBIT, 0);

  // A 24-bit forced mode is never offered, so it falls back as well.
  resetSettings();
  setModes({{640, 480, 24}});
  settings.FORCESIZE = settings.FORCECOLORBIT = 1;
  settings.WIDTH = 640;
  settings.HEIGHT = 480;
  settings.COLORBIT = 24;
  MemoryControls m;
  initialiseControls(m);
  EXPECT_EQ(m.controls[1000].entries.size(), 1u);
  EXPECT_EQ(settings.FORCESIZE, 0);
}

TEST_F(DialogModel, ControlsShowTheSettings) {
  settings.FPSLIMITFRAME = 60;
  settings.FPSLIMITER = 1;
  settings.SHADE = 0;
  settings.SAKURA = 0;
  settings.SAKURAEDGE = 1;
  settings.SNOWNUM = 7;
  settings.SNOWSIZE = 3;
  initialiseControls(c);
  EXPECT_EQ(c.controls[1001].text, "60fpsに抑える");
  EXPECT_TRUE(c.checked(1001));
  EXPECT_FALSE(c.checked(1003));
  EXPECT_TRUE(c.checked(1023));
  EXPECT_FALSE(c.controls[1023].enabled);  // the outline follows the petals
  // A meter's id is its slider's id minus one, so 1009 repeats what slider 1010 shows, and 1021
  // follows 1022.
  EXPECT_EQ(c.position(1010), 7);
  EXPECT_EQ(c.position(1009), 7);
  EXPECT_EQ(c.controls[1010].high, 13);
  EXPECT_EQ(c.controls[1022].low, 1);
  EXPECT_EQ(c.controls[1022].high, 9);
  EXPECT_EQ(c.position(1021), 3);
  // The figure equals 100 x 7 x 7 x 7, with SNOWNUM 7. The slider test's 219700 is likewise 100 x
  // 13 cubed.
  EXPECT_EQ(c.controls[1024].text, "34300");
}

TEST_F(DialogModel, SlidersChangeSettingsAndMeters) {
  initialiseControls(c);
  struct Case {
    int slider, value;
    int32_t Settings::*setting;
  } cases[] = {
      {1010, 13, &Settings::SNOWNUM},       {1022, 9, &Settings::SNOWSIZE},
      {1005, 0, &Settings::CPUUSE},         {1013, 2, &Settings::DESKTOPBRIGHTNESS},
      {1015, 8, &Settings::WALLPAPERBLEND}, {1017, 1, &Settings::MOVESPEED},
      {1019, 10, &Settings::FALLSPEED},
  };
  for (const Case& k : cases) {
    // The control is moved before the message is sent, and the message names its slider through
    // the last argument. The member pointer then picks out the one setting that must have
    // followed.
    c.setPosition(k.slider, k.value);
    EXPECT_EQ(handleDialogMessage(c, win::WM_HSCROLL, win::MAKEWPARAM(4, k.value), k.slider), 1);
    EXPECT_EQ(settings.*k.setting, k.value) << k.slider;
    EXPECT_EQ(c.position(k.slider - 1), k.value) << k.slider;
  }
  EXPECT_EQ(c.controls[1024].text, "219700");
  // Other scroll sources change nothing.
  const Settings before = settings;
  // 1004 is the meter belonging to the CPUUSE slider 1005; moving it must not feed back into the
  // setting.
  c.setPosition(1004, 3);
  handleDialogMessage(c, win::WM_HSCROLL, 0, 1004);
  EXPECT_EQ(settings.CPUUSE, before.CPUUSE);
  EXPECT_EQ(handleDialogMessage(c, win::WM_COMMAND, 1000, 0), 0);
}

TEST_F(DialogModel, OkReadsTheControls) {
  initialiseControls(c);
  // List entry 4 must be translated back to 1024x768 at 32 bits, past the 24-bit mode that the
  // list leaves out.
  c.select(1000, 4);
  c.setChecked(1003, false);
  c.setChecked(1011, true);
  c.setPosition(1013, 1);
  readControls(c);
  EXPECT_EQ(settings.FORCESIZE, 1);
  EXPECT_EQ(settings.FORCECOLORBIT, 1);
  EXPECT_EQ(settings.WIDTH, 1024);
  EXPECT_EQ(settings.HEIGHT, 768);
  EXPECT_EQ(settings.COLORBIT, 32);
  EXPECT_EQ(settings.SHADE, 0);
  EXPECT_EQ(settings.SAKURA, 1);
  EXPECT_EQ(settings.DESKTOPBRIGHTNESS, 1);

  c.select(1000, 0);
  readControls(c);
  EXPECT_EQ(settings.FORCESIZE, 0);
  EXPECT_EQ(settings.FORCECOLORBIT, 0);
}

TEST_F(DialogModel, OkThatCannotSaveShowsTheErrorBox) {
  TempDir dir;
  setSettingsDirectory(dir.path());
  dir.write("vyrel2.ini", "[Vyrel2]\nSNOWNUM=9\n");
  ::chmod(dir.file("vyrel2.ini").c_str(), 0444);
  initialiseControls(c);
  c.setPosition(1010, 2);
  // Capturing must begin before the message, because the box is written while OK is handled. The
  // handler still returns 1 although the save fails.
  testing::internal::CaptureStderr();
  EXPECT_EQ(handleDialogMessage(c, win::WM_COMMAND, 1, 0), 1);
  const std::string box = testing::internal::GetCapturedStderr();
  // Headless the box is a line on stderr.
  EXPECT_NE(box.find("writeSettings : " + dir.file("vyrel2.ini") + ": the file is read-only"),
            std::string::npos)
      << box;
  EXPECT_EQ(dir.read("vyrel2.ini"), "[Vyrel2]\nSNOWNUM=9\n");
}

TEST_F(DialogModel, NoModesLeavesTheListEmptyAndOkFitsTheDesktop) {
  // -1 marks an empty table, so opening the dialog has to look for modes itself.
  settings.displayModes.last = -1;
  settings.FORCESIZE = 1;
  MemoryControls m;
  // No display in this test: the enumeration finds nothing.
  const char* display = std::getenv("DISPLAY");
  // The value is copied because unsetenv may invalidate the pointer from getenv. It is restored
  // before the checks, so later tests in this process find the display again.
  std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  initialiseControls(m);
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_TRUE(m.controls[1000].entries.empty());
  EXPECT_EQ(settings.displayModes.last, -1);
  // With no list there is no selection to look up; OK must clear the force flags rather than read
  // a mode from the table.
  readControls(m);
  EXPECT_EQ(settings.FORCESIZE, 0);
  EXPECT_EQ(settings.FORCECOLORBIT, 0);
}

}  // namespace
