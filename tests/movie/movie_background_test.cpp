// The movie background: opening, advancing with the clock, looping, falling back, stills, the
// letterbox and the recent list, on a headless display with real clips.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "gfx/stream/zu_stream.h"
#include "gfx/zu_draw_fixture.h"
#include "movie/movie.h"
#include "platform/media/media.h"
#include "platform/os/os.h"
#include "temp_dir.h"
#include "test_media.h"

namespace {

constexpr int64_t kSecond = platform::media::kUnitsPerSecond;
constexpr int64_t kFrame = kSecond / 25;

class MovieBackground : public zudrawtest::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    zuDraw::SetColorBits(32, 0, 0);
    ASSERT_EQ(zuDraw::Screen(320, 240), 1);
    zuStream::Init();
    settings = Settings{};
    resetMovieState();
    setMoviePauseFlag(&paused_);
    platform::os::enableVirtualClock(1000);
  }
  void TearDown() override {
    resetMovieState();
    zuStream::Exit();
    setMoviePauseFlag(nullptr);
    platform::os::disableVirtualClock();
    DisplayTest::TearDown();
  }

  // The frame number the stream's frame surface shows.
  static int shownNumber() {
    platform::surface::Surface* f = zuStream::FrameSurface();
    if (!f) return -1;
    platform::PixelBuffer px{};
    EXPECT_EQ(f->lock(nullptr, platform::surface::LockReadOnly, &px), platform::surface::Result::Ok);
    const int n = testmedia::frameNumber(static_cast<const uint8_t*>(px.bits), px.pitch, px.width, px.height);
    f->unlock();
    return n;
  }

  // One frame's movie steps as the frame driver runs them.
  static void frameSteps(uint32_t ms) {
    platform::os::advanceClock(ms);
    if (frameRequested == 1 && frameFiltered == 0 && waitMovieFrame(3000) == 0) frameFiltered = 1;
    if (advanceMovie() == 1) frameFiltered = 0;
    EXPECT_EQ(waitMovieFrame(3000), 0);
  }

  int32_t paused_ = 0;
};

TEST_F(MovieBackground, EachFrameCoversTheStreamTimeAndSkipsWhenBehind) {
  ASSERT_EQ(openMovie(testmedia::path("h264.mp4"), 0), 1);
  EXPECT_EQ(movieActive, 1);
  EXPECT_EQ(settings.movieFile, testmedia::path("h264.mp4"));
  EXPECT_EQ(settings.recentMovies[0], testmedia::path("h264.mp4"));
  int last = -1;
  // 40 ms a frame, then a slow display: 130 ms a frame skips frames and keeps the pace.
  for (uint32_t step : {40u, 40u, 40u, 40u, 40u, 130u, 130u, 130u, 20u, 20u}) {
    frameSteps(step);
    const int64_t now = zuStream::GetTime();
    int64_t start = 0, end = 0;
    zuStream::GetSampleTimes(&start, &end);
    EXPECT_LE(start, now);
    EXPECT_GE(end, now);
    const int n = shownNumber();
    // The window holds both its ends: at a boundary the earlier frame still counts.
    EXPECT_LE(n * kFrame, now);
    EXPECT_GE((n + 1) * kFrame, now);
    EXPECT_GE(n, last) << "frames in time order";
    last = n;
    EXPECT_EQ(settings.movieStartTime, now) << "Movie_Time follows the movie";
  }
}

// On the real clock with a display slower than the movie (7 frames a second under a 25 frames a
// second movie, as FPSLIMITFRAME 7 throttles it): the picture shown is always the one for the
// stream clock (frames in between are dropped), so the movie keeps its real pace.
TEST_F(MovieBackground, ASlowDisplayShowsThePictureForTheClock) {
  platform::os::disableVirtualClock();
  ASSERT_EQ(openMovie(testmedia::path("long.mp4"), 0), 1);
  const auto started = std::chrono::steady_clock::now();
  int last = -1;
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(143));
    if (frameRequested == 1 && frameFiltered == 0 && waitMovieFrame(3000) == 0) frameFiltered = 1;
    if (advanceMovie() == 1) frameFiltered = 0;
    ASSERT_EQ(waitMovieFrame(3000), 0);
    const int64_t now = zuStream::GetTime();
    const int n = shownNumber();
    // The advance asks for the frame after the one for the clock, so the picture may be one
    // frame ahead once it is in.
    EXPECT_LE(n * kFrame, now + kFrame) << "step " << i << ": picture " << n;
    // Behind the clock by at most the time the request took (one picture was 0.36-0.64 of the
    // clock's pace before, seconds behind after these 20 frames).
    EXPECT_LT(now - (n + 1) * kFrame, 300 * kSecond / 1000) << "step " << i << ": picture " << n;
    EXPECT_GE(n, last);
    last = n;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GT(double(zuStream::GetTime()) / kSecond, wall * 0.9) << "the clock keeps real time";
  EXPECT_GT(double(last) * 0.04, wall * 0.8) << "and the picture keeps up with it";
  EXPECT_GT(zuStream::Stream().stream->framesDropped(), 20)
      << "frames the display could not show, unconverted";
}

// A file cut short (here at 60 % of its bytes) claims 2 s but has pictures for about 1.2 s: the
// movie starts over where its data ends, not after holding the last picture to the claimed end.
TEST_F(MovieBackground, ACutFileLoopsAtTheEndOfItsData) {
  TempDir dir;
  std::ifstream in(testmedia::path("h264.mkv"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  dir.write("cut.mkv", bytes.substr(0, bytes.size() * 6 / 10));
  ASSERT_EQ(openMovie(dir.file("cut.mkv"), 0), 1);
  EXPECT_NEAR(double(zuStream::Stream().duration) / kSecond, 2.0, 0.1) << "the length the header claims";
  int highest = -1, loopedAt = -1;
  for (int step = 1; step <= 60 && loopedAt < 0; ++step) {
    frameSteps(40);
    const int n = shownNumber();
    if (n < highest) loopedAt = step;
    highest = std::max(highest, n);
  }
  ASSERT_GT(loopedAt, 0) << "it loops";
  EXPECT_LT(highest, 45) << "the last picture in the data";
  EXPECT_LE(loopedAt, highest + 3) << "right after it, not at the claimed 2 s (step 50)";
  EXPECT_LT(zuStream::Stream().duration, 2 * kSecond - 4 * kFrame);
}

TEST_F(MovieBackground, TheEndStartsOver) {
  ASSERT_EQ(openMovie(testmedia::path("h264.mp4"), 100 * kSecond), 1);
  const int64_t duration = zuStream::Stream().duration;
  EXPECT_EQ(settings.movieStartTime, duration) << "a start beyond the end is the end";
  EXPECT_EQ(zuStream::GetStatus(), zuStream::kAtEnd);
  frameSteps(0);
  EXPECT_EQ(frameRequested, 1);
  EXPECT_LT(zuStream::GetTime(), kFrame);
  EXPECT_EQ(shownNumber(), 0) << "the next frame starts over";
  frameSteps(100);
  EXPECT_EQ(shownNumber(), 2);
}

TEST_F(MovieBackground, AFailingOpenGoesBackToTheMovieAtItsTime) {
  ASSERT_EQ(openMovie(testmedia::path("long.mp4"), 42 * kSecond), 1);
  frameSteps(40);
  const int64_t at = zuStream::GetTime();
  EXPECT_NEAR(double(at) / kSecond, 42.04, 0.01);
  testing::internal::CaptureStderr();
  EXPECT_EQ(openMovie("/nonexistent/other.avi", 0), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("/nonexistent/other.avi"), std::string::npos) << err;
  EXPECT_EQ(movieActive, 1);
  EXPECT_EQ(settings.movieFile, testmedia::path("long.mp4"));
  EXPECT_EQ(zuStream::GetTime(), at) << "the first movie goes on where it was";
  frameSteps(50);
  EXPECT_EQ(shownNumber(), int((at + 50 * kSecond / 1000) / kFrame));
  EXPECT_EQ(settings.recentMovies[0], testmedia::path("long.mp4"));
  EXPECT_EQ(settings.recentMovies[1], "") << "a failed file is not remembered";
}

// A chosen name with a line break cannot be kept in the settings: it is refused with one line
// before anything is opened, and the movie that plays goes on.
TEST_F(MovieBackground, ANameWithALineBreakIsRefusedWhenChosen) {
  ASSERT_EQ(openMovie(testmedia::path("long.mp4"), 3 * kSecond), 1);
  TempDir dir;
  const std::string odd = dir.file("two\nlines.mp4");
  std::filesystem::copy_file(testmedia::path("h264.mp4"), odd);
  testing::internal::CaptureStderr();
  EXPECT_EQ(openMovie(odd, 0), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("two\\nlines.mp4"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(settings.movieFile, testmedia::path("long.mp4"));
  EXPECT_EQ(zuStream::GetTime(), 3 * kSecond) << "the movie was not touched";
  EXPECT_EQ(settings.recentMovies[1], "");
}

TEST_F(MovieBackground, NoPreviousMovieLeavesTheDesktop) {
  testing::internal::CaptureStderr();
  for (const char* bad : {"/nonexistent.mp4", "/tmp", "/dev/null"}) EXPECT_EQ(openMovie(bad, 0), 0) << bad;
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(movieActive, 0);
  EXPECT_EQ(zuStream::GetStatus(), 0);
  EXPECT_EQ(advanceMovie(), 0);
}

TEST_F(MovieBackground, AStillPictureLeavesNoStream) {
  ASSERT_EQ(openMovie(testmedia::path("still.jpg"), 5 * kSecond), 1);
  EXPECT_EQ(movieActive, 1);
  EXPECT_EQ(zuStream::GetStatus(), 0) << "no stream stays open";
  ASSERT_NE(stillSurface, 0);
  const auto px = pixelsOf(zuDraw::ObjectSurface(stillSurface));
  EXPECT_NEAR(int((px[100] >> 16) & 0xFF), 200, 6);
  EXPECT_NEAR(int((px[100] >> 8) & 0xFF), 100, 6);
  EXPECT_NEAR(int(px[100] & 0xFF), 50, 6);
  EXPECT_EQ(advanceMovie(), 0);
  // A movie after it releases the picture.
  ASSERT_EQ(openMovie(testmedia::path("h264.mp4"), 0), 1);
  EXPECT_EQ(stillSurface, 0);
  EXPECT_EQ(zuDraw::Object(zuDraw::kFirstLoadedObject).surface, nullptr);
}

TEST_F(MovieBackground, OpensHeldWhilePaused) {
  paused_ = 1;
  ASSERT_EQ(openMovie(testmedia::path("h264.mp4"), 0), 1);
  EXPECT_EQ(zuStream::GetStatus(), zuStream::kPaused);
  const int64_t t = zuStream::GetTime();
  frameSteps(500);
  EXPECT_EQ(zuStream::GetTime(), t);
  EXPECT_EQ(shownNumber(), 0);
}

TEST_F(MovieBackground, DrawsLetterboxedBetweenBlackBars) {
  zuDraw::SetColorBits(32, 0, 0);
  // The still is 64 x 48 (4:3) on 320 x 240: equal aspects, the whole display.
  ASSERT_EQ(openMovie(testmedia::path("still.png"), 0), 1);
  zuDraw::ClearRect(0, 0, 320, 240);
  drawMovieBackground();
  auto px = screen();
  EXPECT_NEAR(int((at(px, 2, 2) >> 16) & 0xFF), 200, 6);
  EXPECT_NEAR(int((at(px, 317, 237) >> 16) & 0xFF), 200, 6);
  // A 128 x 32 movie is wider: bars above and below, (0, 0)-(320, 80) and (0, 160)-(320, 240).
  ASSERT_EQ(openMovie(testmedia::path("h264.mp4"), 0), 1);
  frameSteps(50);
  zuDraw::BackBuffer()->colorFill(nullptr, 0xFFFFFF);
  drawMovieBackground();
  px = screen();
  EXPECT_EQ(at(px, 160, 79), 0u);
  EXPECT_EQ(at(px, 160, 160), 0u);
  // Frame 1 shows bit 0: the first cell (movie x 0..7, display x 0..19) is white.
  EXPECT_EQ(shownNumber(), 1);
  EXPECT_GT(int((at(px, 10, 120) >> 8) & 0xFF), 200);
  EXPECT_LT(int((at(px, 30, 120) >> 8) & 0xFF), 50);
}

int channelDistance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift : {16, 8, 0}) d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return d;
}

// Without a filter the frames are drawn from the decoder's planes, converted in the shader with
// the stream's matrix and range: the patches within one level of ffmpeg's conversion, 8 and 10
// bits, limited and full range; and turned like the converted picture.
TEST_F(MovieBackground, UnfilteredFramesAreDrawnFromTheirPlanes) {
  struct Row {
    const char* clip;
    const char* reference;
  };
  const Row rows[] = {
      {"bt709.mp4", "scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int"},
      {"bt709full.mp4", "scale=in_color_matrix=bt709:in_range=pc:flags=accurate_rnd+full_chroma_int"},
      {"bt709-10bit.mkv", "scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int"},
      {"untagged-hd.mp4", "scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int"},
      {"bt2020-10bit.mkv", "scale=in_color_matrix=bt2020:in_range=tv:flags=accurate_rnd+full_chroma_int"},
  };
  for (const Row& row : rows) {
    const testmedia::Clip& c = testmedia::clip(row.clip);
    ASSERT_EQ(openMovie(testmedia::path(row.clip), 0), 1) << row.clip;
    // Planes are asked for from the next decode on; a frame decoded ahead is converted.
    for (int i = 0; i < 8 && zuStream::FramePlanar() == 0; ++i) {
      drawMovieBackground();
      frameSteps(40);
    }
    drawMovieBackground();
    EXPECT_EQ(zuStream::FramePlanar(), 1) << row.clip;
    const auto px = screen();
    const std::vector<uint32_t> theirs =
        testmedia::ffmpegPicture(testmedia::path(row.clip), row.reference, c.width, c.height);
    ASSERT_EQ(theirs.size(), size_t(c.width) * c.height);
    // 1280 x 720 on 320 x 240: the picture at (0, 30)-(320, 210).
    for (int patch = 0; patch < 4; ++patch) {
      const uint32_t ours = at(px, 40 + 80 * patch, 120);
      const uint32_t ref = theirs[size_t(c.height / 2) * c.width + size_t(c.width / 8 + patch * c.width / 4)];
      EXPECT_LE(channelDistance(ours & 0xFFFFFF, ref), 1)
          << row.clip << " patch " << patch << std::hex << ": ours " << ours << ", ffmpeg " << ref;
    }
  }
  // A phone clip turned a quarter counter-clockwise (240 x 320 shown, centred between bars).
  ASSERT_EQ(openMovie(testmedia::path("phone.mp4"), 0), 1);
  for (int i = 0; i < 8 && zuStream::FramePlanar() == 0; ++i) {
    drawMovieBackground();
    frameSteps(40);
  }
  drawMovieBackground();
  EXPECT_EQ(zuStream::FramePlanar(), 1);
  const auto px = screen();
  // 240 x 320 scaled to 180 x 240 at x = 70: corners green, white / red, blue.
  const uint32_t corners[4] = {0x00FF00, 0xFFFFFF, 0xFF0000, 0x0000FF};
  const int xs[2] = {70 + 45, 70 + 135}, ys[2] = {60, 180};
  for (int i = 0; i < 4; ++i)
    EXPECT_LE(channelDistance(at(px, xs[i % 2], ys[i / 2]), corners[i]), 12) << "corner " << i;
}

TEST_F(MovieBackground, FramesGoThroughTheFiltersOnce) {
  settings.Movie_BRIGHTNESS = 50;  // every channel halved
  ASSERT_EQ(openMovie(testmedia::path("still.png"), 0), 1);
  const auto still = pixelsOf(zuDraw::ObjectSurface(stillSurface));
  EXPECT_NEAR(int((still[100] >> 16) & 0xFF), 100, 4) << "the still picture's one pass";
  ASSERT_EQ(openMovie(testmedia::path("h264.mp4"), 0), 1);
  frameSteps(50);
  ASSERT_EQ(frameRequested, 1);
  EXPECT_EQ(frameFiltered, 0);
  filterFinishedMovieFrame();
  EXPECT_EQ(frameFiltered, 1);
  // Frame 1: the first cell white, now grey.
  platform::surface::Surface* f = zuStream::FrameSurface();
  platform::PixelBuffer px{};
  ASSERT_EQ(f->lock(nullptr, platform::surface::LockReadOnly, &px), platform::surface::Result::Ok);
  const uint32_t p = static_cast<const uint32_t*>(px.bits)[size_t(px.pitch / 4) * 16 + 4];
  f->unlock();
  EXPECT_NEAR(int((p >> 8) & 0xFF), 127, 4);
  EXPECT_LT(movieFigures().filterMinMs, 65535u) << "a pass was timed";
}

struct LetterboxCase {
  int W, H, w, h;
  MovieRect picture;
  int bars;
  MovieRect bar0, bar1;
};

TEST(MovieLetterbox, Rectangles) {
  const LetterboxCase cases[] = {
      // equal aspects: the whole display, no bars
      {1024, 768, 320, 240, {0, 0, 1024, 768}, 0, {}, {}},
      // a fit exact only in theory (1000 / 300 is not a float)
      {1000, 500, 300, 150, {0, 0, 1000, 500}, 0, {}, {}},
      // a narrower movie: bars left and right
      {1280, 720, 320, 240, {160, 0, 1120, 720}, 2, {0, 0, 160, 720}, {1120, 0, 1280, 720}},
      // a wider movie: bars above and below
      {1024, 768, 640, 360, {0, 96, 1024, 672}, 2, {0, 0, 1024, 96}, {0, 672, 1024, 768}},
      // odd leftovers round toward zero
      {801, 600, 400, 400, {100, 0, 700, 600}, 2, {0, 0, 100, 600}, {700, 0, 801, 600}},
  };
  for (const LetterboxCase& c : cases) {
    const MovieLetterbox b = movieLetterbox(c.W, c.H, c.w, c.h);
    const auto same = [](const MovieRect& a, const MovieRect& e) {
      return a.left == e.left && a.top == e.top && a.right == e.right && a.bottom == e.bottom;
    };
    EXPECT_TRUE(same(b.picture, c.picture))
        << c.W << "x" << c.H << " " << c.w << "x" << c.h << ": " << b.picture.left << "," << b.picture.top
        << "," << b.picture.right << "," << b.picture.bottom;
    EXPECT_EQ(b.barCount, c.bars);
    if (c.bars == 2) {
      EXPECT_TRUE(same(b.bars[0], c.bar0));
      EXPECT_TRUE(same(b.bars[1], c.bar1));
    }
  }
}

TEST(RecentMovies, MovesToTheFrontAndDropsTheOldest) {
  settings = Settings{};
  EXPECT_EQ(addRecentMovie("/a"), "/a");
  EXPECT_EQ(settings.recentMovies[1], "");
  for (const char* p : {"/b", "/c", "/d", "/e"}) addRecentMovie(p);
  // [/e /d /c /b /a]: /b is entry 3 and moves to the front, 0..2 shift down.
  addRecentMovie("/b");
  const std::array<std::string, 8> expected{"/b", "/e", "/d", "/c", "/a", "", "", ""};
  EXPECT_EQ(settings.recentMovies, expected);
  for (const char* p : {"/f", "/g", "/h"}) addRecentMovie(p);
  addRecentMovie("/new");
  const std::array<std::string, 8> full{"/new", "/h", "/g", "/f", "/b", "/e", "/d", "/c"};
  EXPECT_EQ(settings.recentMovies, full) << "the old entry 7 (/a) is dropped";
  // An entry starting with '*' ends the list.
  settings.recentMovies = {"/x", "*", "/y", "", "", "", "", ""};
  addRecentMovie("/z");
  EXPECT_EQ(settings.recentMovies[0], "/z");
  EXPECT_EQ(settings.recentMovies[1], "/x");
  EXPECT_EQ(settings.recentMovies[2], "/y");
}

}  // namespace
