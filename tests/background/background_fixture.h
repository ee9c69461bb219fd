// A configuration directory of its own for each test: $XDG_CONFIG_HOME with a vyrel2/
// folder for desktop.ini, and the settings directory for vyrel2.ini, made before the
// test's SetUp and undone after its TearDown; pictures written as files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "background/desktop_capture.h"
#include "config/settings.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image_file.h"
#include "support/temp_dir.h"

namespace backgroundtest {

class ConfigDir {
 public:
  ConfigDir() {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    hadConfig_ = old != nullptr;
    if (old) oldConfig_ = old;
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    dir.write("vyrel2/.keep", "");
    setSettingsDirectory(dir.path() + "/");
    resetSettings();
    releaseDesktopCapture();
  }
  ~ConfigDir() {
    releaseDesktopCapture();
    desktopCapture.width = desktopCapture.height = 0;
    if (hadConfig_)
      setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  void writeDesktopIni(const std::string& text) { dir.write("vyrel2/desktop.ini", text); }
  void writeProgramIni(const std::string& text) { dir.write("vyrel2.ini", text); }
  // A PNG of w x h whose pixel (x, y) is f(x, y) (0x00RRGGBB); returns its path.
  std::string writePicture(const std::string& name, int w, int h,
                           const std::function<uint32_t(int, int)>& f) {
    platform::gdi::Bitmap bm(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bm.setPixel(x, y, f(x, y));
    const std::string path = dir.file(name);
    EXPECT_TRUE(platform::gdi::writePng(path, bm));
    return path;
  }

  TempDir dir;

 private:
  bool hadConfig_ = false;
  std::string oldConfig_;
};

class ConfigDirTest : public ::testing::Test, public ConfigDir {};

}  // namespace backgroundtest
