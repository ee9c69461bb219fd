// A whole frame through the library: a loaded bitmap, an overlay line of text and a line,
// presented offscreen into the PNG frame sink, then checked from the file.
// With VYREL2_DEMO_DIR set the frame stays in that directory for a look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gfx/draw/zu_draw.h"
#include "platform/framesink/frame_sink.h"
#include "platform/image/image_file.h"
#include "support/temp_dir.h"
#include "zu_draw_fixture.h"

namespace {

using zudrawtest::DisplayTest;

TEST_F(DisplayTest, DemoFrameGoesToThePngSink) {
  TempDir temp;
  const char* keep = std::getenv("VYREL2_DEMO_DIR");
  const std::string dir = keep && *keep ? keep : temp.path();
  auto sink = platform::framesink::createPngSink(dir);
  zuDraw::SetFrameSink(sink.get());

  ASSERT_EQ(zuDraw::Screen(320, 240), 1);
  ASSERT_EQ(zuDraw::LoadFont(), 1);
  const int logo = zuDraw::LoadObject("LOGO", 2);
  ASSERT_GE(logo, 4);
  const int w = zuDraw::Object(logo).width, h = zuDraw::Object(logo).height;
  const int big = zuDraw::LoadObject("VYREL_L", 2);
  ASSERT_GE(big, 4);

  zuDraw::Clear();
  // The flake bitmap stretched as a backdrop, the logo at 1:1 in the lower right.
  zuDraw::StretchObject(0, 0, big, 0, 0, zuDraw::Object(big).width, zuDraw::Object(big).height, 320, 240);
  const int lx = 320 - w - 4, ly = 240 - h - 4;
  zuDraw::PutObject(lx, ly, logo, 0, 0, w, h);
  zuDraw::Print(4, 4, "vyrel2 zuDraw demo: 320x240, 32 bits");
  zuDraw::Printf(4, 16, "logo %dx%d at (%d, %d)", w, h, lx, ly);
  zuDraw::Line(4, 30, 220, 30, platform::gdi::rgb(255, 255, 0), 2);
  zuDraw::Present();

  EXPECT_EQ(sink->frameCount(), 1u);
  EXPECT_FALSE(sink->failed());
  platform::gdi::Bitmap frame;
  ASSERT_TRUE(platform::gdi::loadImageFile(dir + "/" + platform::framesink::frameFileName(0), frame));
  ASSERT_EQ(frame.width(), 320);
  ASSERT_EQ(frame.height(), 240);
  const auto px = screen();
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(frame.pixel(x, y) & 0xFFFFFF, at(px, x, y)) << x << "," << y;
  const auto logoPixels = pixelsOf(zuDraw::ObjectSurface(logo));
  EXPECT_EQ(frame.pixel(lx + w / 2, ly + h / 2) & 0xFFFFFF, logoPixels[size_t(h / 2) * w + w / 2]);
  EXPECT_EQ(frame.pixel(10, 30) & 0xFFFFFF, 0xFFFF00u);
  EXPECT_EQ(frame.pixel(5, 5) & 0xFFFFFF, 0x000080u);  // the first cell's navy background
  zuDraw::SetFrameSink(nullptr);
}

}  // namespace
