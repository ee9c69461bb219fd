#include "config/forced_display.h"

#include <gtest/gtest.h>

namespace {

struct ForcedCase {
  int forceSize, width, height, forceBits, bits;
  bool offered;
  const char* reason;  // part of the text when it falls back
};

TEST(ForcedDisplay, StandsOnlyWhenTheScreenOffersIt) {
  const DisplayMode modes[] = {{1024, 768, 16}, {1024, 768, 32}, {640, 480, 32}};
  const ForcedCase cases[] = {
      {0, 0, 0, 0, 0, true, ""},
      {1, 1024, 768, 0, 0, true, ""},
      {1, 640, 480, 0, 8, true, ""},  // COLORBIT counts only with FORCECOLORBIT
      {1, 640, 480, 1, 32, true, ""},
      {0, 0, 0, 1, 16, true, ""},  // a depth at the desktop's size
      {2, 0, 0, 0, 0, true, ""},   // only FORCESIZE=1 asks for WIDTH x HEIGHT
      {1, 640, 480, 1, 16, false, "640x480,16bit"},
      {1, 800, 600, 0, 0, false, "800x600"},
      {1, 0, 0, 0, 0, false, "0x0"},
      {1, -1024, 768, 0, 0, false, "-1024x768"},
      {0, 0, 0, 1, 0, false, " 0bit"},
      {0, 0, 0, 1, 8, false, " 8bit"},
      {0, 0, 0, 1, 24, false, " 24bit"},
      {0, 1024, 768, 7, 1, false, " 1bit"},
  };
  for (const ForcedCase& c : cases) {
    Settings s;
    s.FORCESIZE = c.forceSize;
    s.WIDTH = c.width;
    s.HEIGHT = c.height;
    s.FORCECOLORBIT = c.forceBits;
    s.COLORBIT = c.bits;
    SCOPED_TRACE(std::to_string(c.forceSize) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + " " + std::to_string(c.forceBits) + " " + std::to_string(c.bits));
    EXPECT_EQ(forcedDisplayOffered(s, modes), c.offered);
    const std::string reason = fitForcedDisplay(s, modes);
    if (c.offered) {
      EXPECT_EQ(reason, "");
      EXPECT_EQ(s.FORCESIZE, c.forceSize);
      EXPECT_EQ(s.FORCECOLORBIT, c.forceBits);
    } else {
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
      EXPECT_EQ(s.FORCESIZE, 0);
      EXPECT_EQ(s.FORCECOLORBIT, 0);
    }
    EXPECT_EQ(s.WIDTH, c.width);  // only the flags change
    EXPECT_EQ(s.COLORBIT, c.bits);
  }
  Settings s;
  s.FORCESIZE = 1;
  EXPECT_FALSE(forcedDisplayOffered(s, {}));  // no list at all: nothing to stand on
}

}  // namespace
