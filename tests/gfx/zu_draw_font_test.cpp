/*
 * Checks printed text pixel by pixel against the font's own bitmap, a strip of 6x12 cells stacked
 * by character code. A test calls open first: it sets up the screen, loads the font, copies the
 * strip into strip_ and fills the back buffer with a colour foreign to the font. The test then
 * prints, reads the back buffer with screen and compares cells with glyph; a pixel that still has
 * the fill colour was not drawn. The last two tests look instead at the yield counter and at
 * printing when the font found no entry.
 */
#include <gtest/gtest.h>

#include <string>

#include "gfx/draw/zu_draw.h"
#include "zu_draw_fixture.h"

namespace {

using zudrawtest::DisplayTest;

class FontTest : public DisplayTest {
 protected:
  void open(int w, int h) {
    ASSERT_EQ(zuDraw::Screen(w, h), 1);
    ASSERT_EQ(zuDraw::LoadFont(), 1);
    ASSERT_GE(zuDraw::FontObject(), 4);
    strip_ = pixelsOf(zuDraw::ObjectSurface(zuDraw::FontObject()));
    // A colour the font never has, so untouched pixels show.
    fillScreen(0x203040);
  }
  static void fillScreen(uint32_t xrgb) { zuDraw::BackBuffer()->colorFill(nullptr, xrgb); }
  // Cell c starts at row 12 * c, so 'A' (65) starts at row 780. The strip has 1536 rows, which
  // makes 128 cells, so c must stay below 128.
  uint32_t glyph(int c, int x, int y) const { return strip_[size_t(12 * c + y) * 6 + x]; }
  std::vector<uint32_t> strip_;
};

TEST_F(FontTest, OneCellCopiesTwelveRowsOfTheStrip) {
  open(64, 48);
  zuDraw::Print(10, 20, "A");
  const auto px = screen();
  bool anyGlyph = false;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 6; ++x) {
      ASSERT_EQ(at(px, 10 + x, 20 + y), glyph('A', x, y)) << x << "," << y;  // rows 780..791
      anyGlyph |= glyph('A', x, y) == 0xFFFFFF;
    }
  EXPECT_TRUE(anyGlyph);
  EXPECT_EQ(glyph('A', 5, 0), 0x000080u);  // navy background, cell included
  EXPECT_EQ(at(px, 9, 20), 0x203040u);
  EXPECT_EQ(at(px, 16, 20), 0x203040u);
  EXPECT_EQ(at(px, 10, 32), 0x203040u);
  EXPECT_EQ(at(px, 10, 19), 0x203040u);
}

TEST_F(FontTest, LongLineIsCutAtTheClipEdge) {
  open(640, 16);
  const std::string line(120, 'W');
  zuDraw::Print(0, 0, line.c_str());
  const auto px = screen();
  // 106 whole cells and 4 columns of the 107th reach x = 639.
  for (int y = 0; y < 12; ++y) {
    // Column 2 of cell 105, the last whole one, which covers x = 630..635.
    ASSERT_EQ(at(px, 6 * 105 + 2, y), glyph('W', 2, y));
    ASSERT_EQ(at(px, 636, y), glyph('W', 0, y));
    ASSERT_EQ(at(px, 639, y), glyph('W', 3, y));
  }
  EXPECT_EQ(at(px, 0, 12), 0x203040u);
}

TEST_F(FontTest, HighBytesDrawNothingButAdvance) {
  open(64, 16);
  // Two literals, because a hex escape takes in the hex digits that follow it, and B is one.
  zuDraw::Print(0, 0,
                "A\xE9"
                "B");
  const auto px = screen();
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 6; ++x) {
      ASSERT_EQ(at(px, 6 + x, y), 0x203040u);
      ASSERT_EQ(at(px, 12 + x, y), glyph('B', x, y));
    }
}

TEST_F(FontTest, PrintfFormatsIntoTheBuffer) {
  open(128, 16);
  zuDraw::Printf(0, 0, "%3d%s%.1f", 7, "x", 2.25);  // "  7x2.2" or "  7x2.3"
  const auto px = screen();
  const std::string want = [] {
    char b[32];
    std::snprintf(b, sizeof b, "%3d%s%.1f", 7, "x", 2.25);
    return std::string(b);
  }();
  for (size_t i = 0; i < want.size(); ++i)
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 6; ++x)
        ASSERT_EQ(at(px, int(6 * i) + x, y), glyph(static_cast<unsigned char>(want[i]), x, y)) << i;
}

// The cells of every line are kept back and drawn in one go when the back buffer is next
// used; the clip rectangle cuts them as it cuts any copy.
TEST_F(FontTest, AColumnOfLinesIsOneDrawCutByTheClip) {
  open(64, 48);
  zuDraw::SetClip(8, 4, 60, 40);
  const char* lines[] = {"AB", "xyz", "0123456789"};
  const uint64_t before = platform::surface::queuedCopyDraws();
  for (int i = 0; i < 3; ++i) zuDraw::Print(5, i * 12, lines[i]);
  EXPECT_EQ(platform::surface::queuedCopyDraws(), before);
  const auto px = screen();
  EXPECT_EQ(platform::surface::queuedCopyDraws(), before + 1);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; lines[i][k]; ++k)
      for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 6; ++x) {
          const int sx = 5 + 6 * k + x, sy = 12 * i + y;
          // The right and bottom edges are exclusive. The first cell covers x = 5..10 and y =
          // 0..11, so it loses columns 5..7 and rows 0..3.
          const bool inside = sx >= 8 && sx < 60 && sy >= 4 && sy < 40;
          ASSERT_EQ(at(px, sx, sy), inside ? glyph(lines[i][k], x, y) : 0x203040u) << sx << "," << sy;
        }
}

int waits = 0;

TEST_F(FontTest, GlyphYieldCounterWaitsOnceIntervalIsExceeded) {
  open(256, 16);
  int counter = 0;
  const int interval = 10;
  waits = 0;
  // The library keeps these addresses and counts through them in later prints; TearDown takes them
  // back with null pointers.
  zuDraw::SetGlyphYield(&counter, &interval, [] { ++waits; });
  zuDraw::Print(0, 0, "abcdefghijklmnopqrstuvwxy");  // 25 characters
  EXPECT_EQ(waits, 1);
  // One wait with 4 left over fits a count that started again from zero after the 21st of the 25
  // characters.
  EXPECT_EQ(counter, 4);
  zuDraw::Print(0, 0, "\xE9\xE9");  // bytes that draw nothing still count
  EXPECT_EQ(counter, 6);
}

TEST_F(FontTest, FailedFontPrintsFromTheBuffer) {
  ASSERT_EQ(zuDraw::Screen(32, 16), 1);
  // Takes the 20 free entries, 4..23, so that LoadFont finds none for the strip. It still returns
  // 1, and the font index stays 0.
  for (int i = 4; i < 24; ++i) zuDraw::CreateObject(2, 2, 2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(zuDraw::LoadFont(), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(zuDraw::FontObject(), 0);
  zuDraw::Print(0, 0, "\x01");  // cell 1 of the Buffer: rows 12..23, drawn as they are
}

}  // namespace
