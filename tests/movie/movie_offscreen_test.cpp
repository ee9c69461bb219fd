// The program itself in wallpaper mode offscreen with a movie: the frames show it letterboxed
// under the snow, and it loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/image/image_file.h"
#include "run_program.h"
#include "temp_dir.h"
#include "test_media.h"

namespace {

// The median of one channel (shift 16 red, 8 green, 0 blue) over a rectangle.
int medianOf(const platform::gdi::Bitmap& b, int shift, int left, int top, int right, int bottom) {
  std::vector<int> v;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) v.push_back(int((b.pixel(x, y) >> shift) & 0xFF));
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

TEST(MovieOffscreen, LetterboxedUnderTheSnowAndLooping) {
  TempDir dir;
  std::filesystem::create_symlink(VYREL2_EXE, dir.file("vyrel2.exe"));
  dir.write("vyrel2.ini",
            "[vyrel2 WallPaperMode]\nMovie_FileName=\"" + testmedia::path("redblue.mp4") + "\"\n");
  // 160 x 120 (4:3) on 320 x 180: drawn at 240 x 180 from x = 40, bars left and right.
  const ProgramResult r = runProgramFile(
      dir.file("vyrel2.exe"),
      {"/s", "--offscreen", "320x180", "--frames", "90", "--out", dir.file("out"), "--frame-ms", "40"},
      dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int changes = 0;
  char last = 0;
  for (int i = 0; i < 90; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "out/frame-%05d.png", i);
    platform::gdi::Bitmap frame;
    ASSERT_TRUE(platform::gdi::loadImageFile(dir.file(name), frame)) << name;
    ASSERT_EQ(frame.width(), 320);
    // The movie stays inside its rectangle: the bars hold only black, snow and frost (grey).
    const int red = medianOf(frame, 16, 80, 40, 240, 140), blue = medianOf(frame, 0, 80, 40, 240, 140);
    const char now = red > blue + 80 ? 'r' : blue > red + 80 ? 'b' : '?';
    EXPECT_NE(now, '?') << name << ": red " << red << ", blue " << blue;
    for (const int x : {12, 290}) {
      const int shift = now == 'r' ? 16 : 0;
      EXPECT_LT(medianOf(frame, shift, x, 20, x + 18, 160) - medianOf(frame, 8, x, 20, x + 18, 160), 30)
          << name << " bar at " << x;
    }
    if (i == 80) {
      int white = 0;
      for (int y = 40; y < 140; ++y)
        for (int x = 80; x < 240; ++x) white += (frame.pixel(x, y) & 0xE0E0E0) == 0xE0E0E0;
      EXPECT_GT(white, 50) << "snow over the movie";
    }
    if (last && now != last) ++changes;
    last = now;
  }
  // About 3.6 s of a 2 s loop: red, blue, red (the loop), blue.
  EXPECT_GE(changes, 3);
}

}  // namespace
