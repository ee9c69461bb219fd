// A display of the zuDraw library on the headless GL context for the zuDraw tests, with
// helpers to read the back buffer and to fill objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gfx/draw/zu_draw.h"
#include "gfx/system/zu_system.h"
#include "platform/gdi/gdi.h"
#include "platform/surface/surface.h"
#include "support/gl_test_fixture.h"

namespace zudrawtest {

class DisplayTest : public testsupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    zuDraw::SetWindow(0);
    zuDraw::SetFullScreen(0);
    zuDraw::SetPreview(0, 0, 0);
    zuDraw::SetDesktopFullScreen(0);
    zuDraw::SetWindowOrigin(0, 0);
    zuDraw::SetColorBits(16, 0, 0);
    zuDraw::SetWaitVB(1);
    zuDraw::SetKeyColor(0);
    zuDraw::SetHooks({});
    zuDraw::SetFrameSink(nullptr);
    zuDraw::TextureCapabilities() = {};
  }
  void TearDown() override {
    zuDraw::Release();
    zuSystem::ReleaseSound();
    zuDraw::SetHooks({});
    zuDraw::SetGlyphYield(nullptr, nullptr, nullptr);
  }

  // The back buffer as 0x00RRGGBB words, top row first.
  static std::vector<uint32_t> screen() {
    platform::surface::Surface* bb = zuDraw::BackBuffer();
    std::vector<uint32_t> px(size_t(bb->width()) * bb->height());
    platform::PixelBuffer out{px.data(), bb->width(), bb->height(), bb->width() * 4,
                              platform::PixelFormat::X8R8G8B8};
    EXPECT_EQ(platform::surface::readBack(*bb, out), platform::surface::Result::Ok);
    for (uint32_t& p : px) p &= 0xFFFFFF;
    return px;
  }
  static uint32_t at(const std::vector<uint32_t>& px, int x, int y) {
    return px[size_t(y) * zuDraw::Width() + x];
  }

  // The surface's pixels as 0x00RRGGBB words, top row first.
  static std::vector<uint32_t> pixelsOf(platform::surface::Surface* s) {
    std::vector<uint32_t> px(size_t(s->width()) * s->height());
    platform::PixelBuffer out{px.data(), s->width(), s->height(), s->width() * 4,
                              platform::PixelFormat::X8R8G8B8};
    EXPECT_EQ(platform::surface::readBack(*s, out), platform::surface::Result::Ok);
    for (uint32_t& p : px) p &= 0xFFFFFF;
    return px;
  }

  // Fills a surface with 0x00RRGGBB colours given by f(x, y), through a device context.
  template <class F>
  static void paint(platform::surface::Surface* s, F f) {
    platform::PixelBuffer pb;
    ASSERT_EQ(s->lock(nullptr, 0, &pb), platform::surface::Result::Ok);
    auto dc = platform::gdi::createDC(pb);
    for (int y = 0; y < s->height(); ++y)
      for (int x = 0; x < s->width(); ++x) dc->setPixelV(x, y, platform::gdi::colorFromXrgb(f(x, y)));
    dc.reset();
    ASSERT_EQ(s->unlock(), platform::surface::Result::Ok);
  }
};

}  // namespace zudrawtest
