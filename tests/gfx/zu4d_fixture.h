// A display with the 3D device made on it (headless GL), the program directory in a
// temporary directory, and the error boxes collected instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/d3d/zu_4d.h"
#include "gfx/system/zu_system.h"
#include "platform/gdi/gdi.h"
#include "platform/image/bmp_decoder.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"
#include "support/temp_dir.h"
#include "zu_draw_fixture.h"

namespace zu4dtest {

inline std::vector<std::string>& boxes() {
  static std::vector<std::string> texts;
  return texts;
}

class DeviceTest : public zudrawtest::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    boxes().clear();
    zuSystem::ResetErrorBoxes();  // each test's display is a new one
    platform::ui::setMessageBoxHandler([](uintptr_t, const std::string& text, const std::string&, uint32_t) {
      boxes().push_back(text);
      return 1;
    });
    savedProgram_ = platform::os::programPath();
    dir_.write("vyrel2.scr", "");
    platform::os::setProgramPath(dir_.file("vyrel2.scr").c_str());
  }
  void TearDown() override {
    zu4D::Release();
    DisplayTest::TearDown();
    platform::ui::setMessageBoxHandler(nullptr);
    platform::os::setProgramPath(savedProgram_.c_str());
  }

  // The display at w x h and the device on it.
  void open(int w = 64, int h = 64, int bits = 16) {
    zuDraw::SetColorBits(bits, 0, 0);
    zuDraw::SetFullScreen(1);  // the display runs at the depth asked for
    zuDraw::Hooks hooks;
    zu4D::FillHooks(hooks);
    zuDraw::SetHooks(hooks);
    zuDraw::Screen(w, h);
    ASSERT_NE(zu4D::Cache().device, nullptr) << (boxes().empty() ? "" : boxes().back());
  }

  // A 24-bit BMP beside the program, colours 0x00RRGGBB from f(x, y).
  template <class F>
  void writeBmp(const std::string& name, int w, int h, F f) {
    platform::gdi::Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.setPixel(x, y, f(x, y));
    ASSERT_TRUE(platform::gdi::writeBmp24(dir_.file(name), b));
  }

  platform::gpu::Device& device() { return *zu4D::Cache().device; }

  TempDir dir_;
  std::string savedProgram_;
};

}  // namespace zu4dtest
