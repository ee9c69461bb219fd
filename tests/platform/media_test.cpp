// The multimedia stream on real files made by ffmpeg.
#include "platform/media/media.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/os/os.h"
#include "platform/surface/surface.h"
#include "temp_dir.h"
#include "test_media.h"

namespace {

using platform::media::Result;
using platform::media::Stream;
// Opens movie and still files through Stream and checks the pictures, sample times, clock and
// sound it gives against what testmedia knows of each clip. The usual path is open,
// createFrameSurfaces, run, requestFrame, completionStatus, and then a read-only lock of
// frameSurface to read the picture's number or pixels. Tests that walk a clip frame by frame set
// up VirtualClock before the stream, so that machine speed cannot skip frames; others sleep on the
// real clock because real time is what they measure. The virtual clock, the audio device and the
// current directory belong to the whole process, so a test that changes one has to leave it fit
// for the next test.
constexpr int64_t kSecond = platform::media::kUnitsPerSecond;
// One picture at 25 per second. A time divided by this gives the frame number, so 3 s is frame 75;
// bframes.ts runs at 30 per second and works out its own times.
constexpr int64_t kFrame = kSecond / 25;

// Failures are recorded with EXPECT because ASSERT cannot return a value from a function. The
// result can therefore be null, and callers check it before use.
std::unique_ptr<Stream> openClip(const std::string& name, bool audio = false) {
  std::string error;
  auto s = Stream::open(testmedia::path(name), audio, &error);
  EXPECT_TRUE(s) << error;
  if (s) {
    EXPECT_TRUE(s->createFrameSurfaces());
  }
  return s;
}

// Requests the next frame and waits for it: the frame number it shows, -1 at the end.
int nextNumber(Stream& s) {
  // With true the request may return while the frame is still being decoded; the result is
  // collected by completionStatus below. The end of the stream can be reported at either step, so
  // both are checked.
  Result r = s.requestFrame(true);
  if (r == Result::EndOfStream) return -1;  // the virtual clock's requests are done when they return
  EXPECT_EQ(r, Result::Ok);
  r = s.completionStatus(platform::media::kWait, 5000);
  if (r == Result::EndOfStream) return -1;
  EXPECT_EQ(r, Result::Ok);
  platform::PixelBuffer px{};
  platform::surface::Surface* f = s.frameSurface();
  EXPECT_EQ(f->lock(nullptr, platform::surface::LockReadOnly, &px), platform::surface::Result::Ok);
  // The number is read before unlock, since px.bits is valid only while the surface is locked.
  const int n = testmedia::frameNumber(static_cast<const uint8_t*>(px.bits), px.pitch, px.width, px.height);
  f->unlock();
  return n;
}

// The second half of nextNumber, for a request the caller has already made. The end of the stream
// counts as a failure here, so a further frame must exist.
int nextNumberAfterWait(Stream& s) {
  EXPECT_EQ(s.completionStatus(platform::media::kWait, 5000), Result::Ok);
  platform::PixelBuffer px{};
  platform::surface::Surface* f = s.frameSurface();
  EXPECT_EQ(f->lock(nullptr, platform::surface::LockReadOnly, &px), platform::surface::Result::Ok);
  const int n = testmedia::frameNumber(static_cast<const uint8_t*>(px.bits), px.pitch, px.width, px.height);
  f->unlock();
  return n;
}

// Reads the surface shown now, without requesting or waiting for a frame. The pitch counts bytes
// and x counts four-byte pixels: with a pitch of 1280, pixel (10, 2) lies at byte 2 * 1280 + 10 *
// 4 = 2600. The coordinates are not checked against the size.
uint32_t pixelAt(Stream& s, int x, int y) {
  platform::PixelBuffer px{};
  platform::surface::Surface* f = s.frameSurface();
  EXPECT_EQ(f->lock(nullptr, platform::surface::LockReadOnly, &px), platform::surface::Result::Ok);
  const uint32_t p =
      reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(px.bits) + y * px.pitch)[x];
  f->unlock();
  return p;
}

// The virtual clock for a test that walks a stream frame by frame: on the real clock a request
// wants the frame for the moment it is made, so a slow (loaded) machine would see frames skipped.
struct VirtualClock {
  // The tests declare this before their stream, so the stream is destroyed first and lives its
  // whole life on the virtual clock.
  VirtualClock() { platform::os::enableVirtualClock(1000); }
  // Runs also when an ASSERT leaves the test early, so the next test starts on the real clock.
  ~VirtualClock() { platform::os::disableVirtualClock(); }
};

// The parameter is a file name, used both to open the clip and to look up its expected size and
// length.
class MediaClips : public testing::TestWithParam<const char*> {};

TEST_P(MediaClips, LengthSizeAndFramesInTimeOrder) {
  VirtualClock clock;
  const testmedia::Clip& c = testmedia::clip(GetParam());
  auto s = openClip(GetParam());
  ASSERT_TRUE(s);
  // The 0.1 s of slack is two and a half frames, as containers differ in how they state a length.
  EXPECT_NEAR(double(s->duration()) / kSecond, c.seconds, 0.1);
  EXPECT_EQ(s->width(), c.width);
  EXPECT_EQ(s->height(), c.height);
  EXPECT_EQ(s->frameSurface()->format(), platform::PixelFormat::X8R8G8B8);
  s->run();
  int64_t lastEnd = 0;
  for (int n = 0; n < 50; ++n) {
    // ASSERT ends the walk at the first wrong number; after one skipped frame all later
    // comparisons would fail too.
    ASSERT_EQ(nextNumber(*s), n) << "frame " << n;
    int64_t start = 0, end = 0;
    s->sampleTimes(&start, &end);
    // Each window starts where the one before ended; frame n starts at n / 25 s.
    EXPECT_EQ(start, lastEnd) << "frame " << n;
    // The start is compared with n * kFrame and not with the previous start, so rounding cannot
    // add up: frame 7 has to lie within 1 ms of 280 ms.
    EXPECT_NEAR(double(start), double(n * kFrame), double(kSecond / 1000)) << "frame " << n;
    EXPECT_GT(end, start);
    lastEnd = end;
    // The top byte is 0 whatever the source (GIF has transparency).
    EXPECT_EQ(pixelAt(*s, 0, 0) >> 24, 0u);
  }
  // Fifty frames at 25 per second fill the 2 s, so the next request has to report the end and not
  // repeat frame 49.
  EXPECT_EQ(nextNumber(*s), -1) << "a frame after the last";
  EXPECT_GE(lastEnd, s->duration() - kFrame);
}

INSTANTIATE_TEST_SUITE_P(Formats, MediaClips,
                         testing::Values("h264.mp4", "h264.mkv", "h264.mov", "vp8.webm", "vp9.webm",
                                         "mpeg4.avi", "mpeg2.mpg", "wmv2.wmv", "anim.gif", "sound.mp4"),
                         [](const auto& info) {
                           // Test names in GoogleTest may hold only letters, digits and
                           // underscores, and must be unique: h264.mp4 becomes h264_mp4. A new
                           // clip must not collide with another after this replacement.
                           std::string n = info.param;
                           // The cast is needed because isalnum is undefined for negative char
                           // values.
                           for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return n;
                         });

class MediaStills : public testing::TestWithParam<const char*> {};

TEST_P(MediaStills, OneFrameOfTheColourAndNoLength) {
  const testmedia::Clip& c = testmedia::clip(GetParam());
  auto s = openClip(GetParam());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->duration(), 0);
  EXPECT_EQ(s->width(), c.width);
  EXPECT_EQ(s->height(), c.height);
  s->run();
  // With false the picture is complete on return, so the pixel is read below without a call to
  // completionStatus.
  EXPECT_EQ(s->requestFrame(false), Result::Ok);
  // The bottom-right pixel also shows that the last row and column were filled.
  const uint32_t p = pixelAt(*s, c.width - 1, c.height - 1);
  EXPECT_EQ(p >> 24, 0u);
  // The expected colour is red 200, green 100, blue 50 (0xC86432). The slack of 6 allows for lossy
  // formats such as JPEG.
  EXPECT_NEAR(int((p >> 16) & 0xFF), 200, 6);
  EXPECT_NEAR(int((p >> 8) & 0xFF), 100, 6);
  EXPECT_NEAR(int(p & 0xFF), 50, 6);
  // Starting from -1 proves that the zeros below were written by sampleTimes.
  int64_t start = -1, end = -1;
  s->sampleTimes(&start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(s->time(), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, MediaStills,
                         testing::Values("still.png", "still.jpg", "still.bmp", "still.gif", "still.tga",
                                         "still.webp", "odd.png"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return n;
                         });

// The first picture of a clip, as the stream converts it.
std::vector<uint32_t> firstPicture(const std::string& name) {
  // An empty result means the clip did not open; callers compare the size before they index into
  // it.
  std::vector<uint32_t> out;
  auto s = openClip(name);
  if (!s) return out;
  s->run();
  EXPECT_EQ(s->requestFrame(true), Result::Ok);
  EXPECT_EQ(s->completionStatus(platform::media::kWait, 5000), Result::Ok) << name;
  platform::PixelBuffer px{};
  platform::surface::Surface* f = s->frameSurface();
  EXPECT_EQ(f->lock(nullptr, platform::surface::LockReadOnly, &px), platform::surface::Result::Ok);
  // Rows are copied one at a time because the pitch may be larger than the visible width. The
  // result is packed, so pixel (x, y) is at y * width + x.
  for (int y = 0; y < px.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(px.bits) + y * px.pitch);
    out.insert(out.end(), row, row + px.width);
  }
  f->unlock();
  return out;
}

// The largest difference in red, green or blue; the top byte is ignored. For 0xBF0000 and 0xBD0102
// the differences are 2, 1 and 2, so the distance is 2. The casts to int keep a negative
// difference from wrapping.
int channelDistance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift : {16, 8, 0}) d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return d;
}

struct ColourRow {
  const char* clip;
  const char* reference;  // ffmpeg's conversion of the same picture
};

// Each clip's patches within one level of ffmpeg converting them with the matrix and range
// they were made with, and near the colours they were made from (so the tags, or the guess
// by size, were not ignored on both sides).
TEST(Media, ColoursFollowTheMatrixAndRangeOfTheStream) {
  const ColourRow rows[] = {
      {"bt709.mp4", "scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int"},
      {"bt709full.mp4", "scale=in_color_matrix=bt709:in_range=pc:flags=accurate_rnd+full_chroma_int"},
      {"bt709-10bit.mkv", "scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int"},
      {"bt601.mp4", "scale=in_color_matrix=bt601:in_range=tv:flags=accurate_rnd+full_chroma_int"},
      {"untagged-hd.mp4", "scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int"},
      {"untagged-sd.mp4", "scale=in_color_matrix=bt601:in_range=tv:flags=accurate_rnd+full_chroma_int"},
      {"bt2020-10bit.mkv", "scale=in_color_matrix=bt2020:in_range=tv:flags=accurate_rnd+full_chroma_int"},
  };
  // The patches from left to right: red, green, blue and grey, at level 191 of 255.
  const uint32_t made[4] = {0xBF0000, 0x00BF00, 0x0000BF, 0xBFBFBF};
  for (const ColourRow& row : rows) {
    const testmedia::Clip& c = testmedia::clip(row.clip);
    const std::vector<uint32_t> ours = firstPicture(row.clip);
    const std::vector<uint32_t> theirs =
        testmedia::ffmpegPicture(testmedia::path(row.clip), row.reference, c.width, c.height);
    // The sizes are asserted before the loops below index into both pictures.
    ASSERT_EQ(ours.size(), size_t(c.width) * c.height) << row.clip;
    ASSERT_EQ(theirs.size(), ours.size()) << row.clip;
    for (int patch = 0; patch < 4; ++patch) {
      for (int y : {c.height / 4, c.height / 2, c.height * 3 / 4}) {
        // The middle of a patch, away from edges where chroma is blended. In a picture 640 wide,
        // patch 2 spans columns 320 to 479 and is read at 80 + 320 = 400.
        const size_t at = size_t(y) * c.width + size_t(c.width / 8 + patch * c.width / 4);
        EXPECT_LE(channelDistance(ours[at], theirs[at]), 1)
            << row.clip << " patch " << patch << std::hex << ": ours " << ours[at] << ", ffmpeg "
            << theirs[at];
        // The wider limit of 3 leaves room for the loss of encoding, while the limit of 1 above
        // compares two conversions of the same encoded data.
        EXPECT_LE(channelDistance(ours[at], made[patch]), 3)
            << row.clip << " patch " << patch << std::hex << ": " << ours[at] << " made from " << made[patch];
      }
    }
  }
}

struct ShapeRow {
  const char* clip;
  uint32_t corners[4];  // top-left, top-right, bottom-left, bottom-right as players show them
};

// Non-square pixels are shown at the display aspect and a display matrix turns the picture.
TEST(Media, PicturesTakeTheirAspectAndTurn) {
  constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF;
  // Unturned, the corners read R G over B W. phone.mp4 shows them after a quarter turn to the
  // left, phone180.mp4 after a half turn and phone270.mp4 after a quarter turn to the right.
  const ShapeRow rows[] = {
      {"dvd-wide.mpg", {R, G, B, W}}, {"dvd-43.mpg", {R, G, B, W}},   {"phone.mp4", {G, W, R, B}},
      {"phone180.mp4", {W, B, G, R}}, {"phone270.mp4", {B, R, W, G}},
  };
  for (const ShapeRow& row : rows) {
    const testmedia::Clip& c = testmedia::clip(row.clip);
    auto s = openClip(row.clip);
    ASSERT_TRUE(s);
    // The reported size is the one after aspect and turn, and the picture must have exactly that
    // many pixels.
    EXPECT_EQ(s->width(), c.width) << row.clip;
    EXPECT_EQ(s->height(), c.height) << row.clip;
    const std::vector<uint32_t> picture = firstPicture(row.clip);
    ASSERT_EQ(picture.size(), size_t(c.width) * c.height) << row.clip;
    const int xs[2] = {c.width / 4, c.width * 3 / 4}, ys[2] = {c.height / 4, c.height * 3 / 4};
    for (int i = 0; i < 4; ++i) {
      // i / 2 picks the row and i % 2 the column: i = 2 gives ys[1] and xs[0], the bottom-left
      // corner.
      const uint32_t p = picture[size_t(ys[i / 2]) * c.width + size_t(xs[i % 2])];
      EXPECT_LE(channelDistance(p, row.corners[i]), 12)
          << row.clip << " corner " << i << std::hex << ": " << p;
    }
  }
}

// A transport stream whose only key frame decodes before the first picture's time plays from
// its start, also after every rewind.
TEST(Media, TransportStreamWithBFramesPlaysAndLoops) {
  VirtualClock clock;
  auto s = openClip("bframes.ts");
  ASSERT_TRUE(s);
  EXPECT_NEAR(double(s->duration()) / kSecond, 2.0, 0.1);
  s->run();
  // The second round seeks back after frames were already taken, which the first round's seek does
  // not cover.
  for (int round = 0; round < 2; ++round) {
    s->seek(0);
    for (int n = 0; n < 3; ++n) {
      ASSERT_EQ(s->requestFrame(true), Result::Ok);
      ASSERT_EQ(s->completionStatus(platform::media::kWait, 5000), Result::Ok)
          << "round " << round << " frame " << n;
      int64_t start = 0, end = 0;
      s->sampleTimes(&start, &end);
      // At 30 pictures per second frame 2 starts at about 66.7 ms.
      EXPECT_NEAR(double(start), double(n * kSecond / 30), double(kSecond / 1000)) << "frame " << n;
      EXPECT_NE(pixelAt(*s, 10, 10), 0u) << "a picture, not black";
    }
  }
}

TEST(Media, SeekIsExact) {
  VirtualClock clock;
  auto s = openClip("long.mp4");
  ASSERT_TRUE(s);
  EXPECT_NEAR(double(s->duration()) / kSecond, 60.0, 0.1);
  s->run();
  // The second time lies in the middle of a frame: 42.02 s is 1050.5 frames and must show frame
  // 1050. The third goes backwards, the last far forwards.
  for (int64_t at : {42 * kSecond, 42 * kSecond + kFrame / 2, 3 * kSecond, 59 * kSecond}) {
    s->seek(at);
    const int n = nextNumber(*s);
    EXPECT_EQ(n, int(at / kFrame)) << "seek to " << at;
    int64_t start = 0, end = 0;
    s->sampleTimes(&start, &end);
    EXPECT_LE(start, at);
    EXPECT_GT(end, at);
    // After a seek the stream continues from the new place without repeating or losing a frame.
    EXPECT_EQ(nextNumber(*s), n + 1);
  }
}

// A request far behind the clock jumps to the last key frame before it (every 10 s in this
// clip) instead of decoding the 25 s in between.
TEST(Media, FarBehindTheClockSkipsToAKeyFrame) {
  VirtualClock clock;
  auto s = openClip("long.mp4");
  ASSERT_TRUE(s);
  s->run();
  ASSERT_EQ(nextNumber(*s), 0);
  // Taken after frame 0, so that the difference below counts just the work of the jump.
  const int64_t before = s->framesDecoded();
  platform::os::advanceClock(25000);
  EXPECT_EQ(nextNumber(*s), 25 * 25) << "the picture for the clock";
  // At 25 s the last key frame is the one at 20 s, frame 500, so reaching frame 625 takes about
  // 126 pictures. The limit of 250 leaves room for decoding ahead, but not for the 625 since the
  // start.
  EXPECT_LT(s->framesDecoded() - before, 10 * 25) << "not every picture since the start";
  EXPECT_EQ(nextNumber(*s), 25 * 25 + 1);
}

TEST(Media, ClockRunsOnlyWhileRunning) {
  auto s = openClip("long.mp4");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->time(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(s->time(), 0) << "a stream that was never run";
  s->run();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const int64_t t1 = s->time();
  // The lower bound is under the 60 ms slept, to allow for clock rounding. There is no upper
  // bound, as a loaded machine may sleep much longer.
  EXPECT_GE(t1, 50 * kSecond / 1000);
  s->stop();
  const int64_t held = s->time();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(s->time(), held) << "a held stream's clock stands still";
  s->run();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Running again continues from the held time and does not start at zero.
  EXPECT_GE(s->time(), held + 20 * kSecond / 1000);
  EXPECT_LT(s->time(), held + 1000 * kSecond / 1000);
  // Seeking a running stream moves its clock as well, and the clock runs on from there, hence a
  // range and not an exact time.
  s->seek(10 * kSecond);
  EXPECT_GE(s->time(), 10 * kSecond);
  EXPECT_LT(s->time(), 11 * kSecond);
}

TEST(Media, VirtualClockDrivesTheStreamTime) {
  platform::os::enableVirtualClock(1000);
  auto s = openClip("long.mp4");
  ASSERT_TRUE(s);
  s->run();
  platform::os::advanceClock(250);
  // The stream counts from its own run call: the clock went from 1000 to 1250, and the stream time
  // is 250 ms.
  EXPECT_EQ(s->time(), 250 * kSecond / 1000);
  // Offscreen, a request is done when it returns.
  EXPECT_EQ(s->requestFrame(true), Result::Ok);
  EXPECT_EQ(s->completionStatus(platform::media::kNoUpdateOk, 0), Result::Ok);
  platform::os::disableVirtualClock();
}

TEST(Media, DecodingWritesTheBackSurfaceOnly) {
  auto s = openClip("h264.mp4");
  ASSERT_TRUE(s);
  s->run();
  ASSERT_EQ(nextNumber(*s), 0);
  // Kept to tell the two surfaces apart: each completed frame swaps the one shown with the one
  // decoded into.
  platform::surface::Surface* shown = s->frameSurface();
  ASSERT_EQ(s->requestFrame(true), Result::Ok);
  // Until its completion is seen, the drawn surface is the old one with the old picture.
  EXPECT_EQ(s->frameSurface(), shown);
  // Gives the decoder time to finish, so that the surface is seen to stay the same even with a new
  // frame ready.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(s->frameSurface(), shown);
  platform::PixelBuffer px{};
  ASSERT_EQ(shown->lock(nullptr, platform::surface::LockReadOnly, &px), platform::surface::Result::Ok);
  EXPECT_EQ(testmedia::frameNumber(static_cast<const uint8_t*>(px.bits), px.pitch, px.width, px.height), 0);
  shown->unlock();
  // Seeing the completion is what swaps the surfaces; the check after it relies on this call.
  EXPECT_EQ(s->completionStatus(platform::media::kNoUpdateOk, 0), Result::Ok);
  EXPECT_NE(s->frameSurface(), shown);
  EXPECT_EQ(s->completionStatus(platform::media::kWait, 0), Result::Ok) << "nothing pending";
  // A request made before the last one was seen done takes its frame over first.
  ASSERT_EQ(s->requestFrame(true), Result::Ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(s->requestFrame(true), Result::Ok);
  // The second request first took over frame 2, and this swap brings back the surface that showed
  // frame 0.
  EXPECT_EQ(s->frameSurface(), shown);
  // Frame 3, or a later one when the clock has passed it meanwhile (a loaded machine).
  EXPECT_GE(nextNumberAfterWait(*s), 3);
}

TEST(Media, RequestsNeedARunningStream) {
  auto s = openClip("h264.mp4");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->requestFrame(true), Result::NotRunning);
  std::string error;
  // Opened without openClip, which would create the frame surfaces.
  auto bare = Stream::open(testmedia::path("h264.mp4"), false, &error);
  ASSERT_TRUE(bare);
  // Running first rules out NotRunning, so that Failed below can come from nothing but the absent
  // surfaces.
  bare->run();
  EXPECT_EQ(bare->frameSurface(), nullptr);
  EXPECT_EQ(bare->requestFrame(true), Result::Failed) << "no frame surfaces";
}

// make puts the file in place, if the row needs one, and returns the name to open. It is a plain
// function pointer, so the lambdas in the table cannot capture anything.
struct BadFile {
  const char* label;
  std::string (*make)(const TempDir&);
  const char* reason;  // part of the message
};

// The url and protocol rows expect "No such file" because a name is always taken as a file name,
// even when it looks like an address.
const BadFile kBadFiles[] = {
    {"missing", [](const TempDir& d) { return d.file("none.mp4"); }, "No such file"},
    {"corrupt",
     [](const TempDir& d) {
       std::string junk(20000, '\0');
       // Computed bytes make the same junk on each run: i = 1 gives 7919 >> 3 = 989, which is
       // stored as 221.
       for (size_t i = 0; i < junk.size(); ++i) junk[i] = char((i * 7919) >> 3);
       d.write("junk.mp4", junk);
       return d.file("junk.mp4");
     },
     ""},
    {"truncated",
     [](const TempDir& d) {
       std::ifstream in(testmedia::path("h264.mp4"), std::ios::binary);
       std::string bytes((std::istreambuf_iterator<char>(in)), {});
       d.write("cut.mp4", bytes.substr(0, 300));
       return d.file("cut.mp4");
     },
     ""},
    {"empty",
     [](const TempDir& d) {
       d.write("empty.avi", "");
       return d.file("empty.avi");
     },
     ""},
    {"no video track", [](const TempDir&) { return testmedia::path("silent.m4a"); }, "no video track"},
    {"directory",
     [](const TempDir& d) {
       std::filesystem::create_directory(d.file("dir.mp4"));
       return d.file("dir.mp4");
     },
     "directory"},
    {"fifo",
     [](const TempDir& d) {
       // Opening a pipe for reading blocks until a writer comes, and none does here. The file type
       // has to be checked before such an open, or the time limit in the test is missed.
       mkfifo(d.file("pipe.mp4").c_str(), 0600);
       return d.file("pipe.mp4");
     },
     "not a regular file"},
    {"device", [](const TempDir&) { return std::string("/dev/zero"); }, "not a regular file"},
    {"url", [](const TempDir&) { return std::string("http://127.0.0.1:9/movie.mp4"); }, "No such file"},
    {"protocol", [](const TempDir&) { return std::string("concat:/etc/hostname|/etc/hostname"); },
     "No such file"},
    {"empty name", [](const TempDir&) { return std::string(); }, "no file name"},
};

TEST(Media, BadFilesFailWithOneLine) {
  for (const BadFile& b : kBadFiles) {
    // A fresh directory for each row, so that no row sees the files of another.
    TempDir dir;
    const std::string name = b.make(dir);
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    auto s = Stream::open(name, true, &error);
    EXPECT_FALSE(s) << b.label;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << b.label;
    EXPECT_NE(error.find(b.reason), std::string::npos) << b.label << ": " << error;
    // The message quotes the name exactly as it was passed, so a user can tell which file failed.
    EXPECT_NE(error.find("\"" + name + "\""), std::string::npos) << b.label << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << b.label << ": " << error;
  }
}

TEST(Media, AnyFileNameOpens) {
  TempDir dir;
  const std::string movie = testmedia::path("h264.mp4");
  const std::string still = testmedia::path("still.tga");
  // FFmpeg can read a colon as the end of a protocol name, and a percent sign, star or question
  // mark as a pattern for a series of images. Such names have to reach the one file they spell.
  for (const char* name : {"with space.mp4", "a:b.mp4", "100%d.mp4", "what?.mp4", "star*.mp4", "pipe|.mp4",
                           "-leading.mp4", "日本語の動画.mp4", "http:x.mp4", "%03d*?.tga"}) {
    const std::string target = dir.file(name);
    // A .tga name gets a still picture, so that content and extension agree.
    const std::string& source = std::string(name).ends_with(".tga") ? still : movie;
    std::filesystem::copy_file(source, target);
    std::string error;
    auto s = Stream::open(target, false, &error);
    ASSERT_TRUE(s) << name << ": " << error;
    ASSERT_TRUE(s->createFrameSurfaces());
    s->run();
    EXPECT_EQ(s->requestFrame(false), Result::Ok) << name;
  }
  // A relative name is taken from the current directory.
  const auto cwd = std::filesystem::current_path();
  // The file is the copy the loop above made under this name.
  std::filesystem::current_path(dir.path());
  std::string error;
  EXPECT_TRUE(Stream::open("with space.mp4", false, &error)) << error;
  // The directory is process-wide, and this one is deleted when dir goes out of scope, so the old
  // one is put back first.
  std::filesystem::current_path(cwd);
}

TEST(Media, SoundPlaysThroughTheDevice) {
  platform::audio::setDriver("dummy");
  ASSERT_TRUE(platform::audio::open());
  {
    // The inner block destroys the stream before the device is closed.
    auto s = openClip("sound.mp4", true);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->hasSound());
    std::string error;
    auto second = Stream::open(testmedia::path("sound.mp4"), true, &error);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->hasSound()) << "one stream plays sound at a time";
    second.reset();
    // The device's count covers more than this stream, so the checks compare against a starting
    // value.
    const uint64_t before = platform::audio::framesTaken();
    s->run();
    int64_t last = 0;
    // Forty sleeps of 15 ms take at least 600 ms, well above the 400 ms the stream time must have
    // passed at the end.
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      const int64_t now = s->time();
      EXPECT_GE(now, last) << "the clock never goes back";
      last = now;
    }
    EXPECT_GT(platform::audio::framesTaken(), before + 4800) << "the device took the movie's sound";
    EXPECT_GT(s->time(), 400 * kSecond / 1000);
    s->stop();
    const uint64_t held = platform::audio::framesTaken();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The limit is not zero, because the device may still take some frames around the stop.
    EXPECT_LT(platform::audio::framesTaken(), held + 4800) << "held sound stops with the picture";
  }
  platform::audio::close();
}

TEST(Media, NoSoundDeviceLeavesThePicture) {
  // An earlier test may have left the device open.
  platform::audio::close();
  ASSERT_FALSE(platform::audio::isOpen());
  auto s = openClip("sound.mp4", true);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->hasSound());
  s->run();
  EXPECT_EQ(nextNumber(*s), 0);
  EXPECT_EQ(nextNumber(*s), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Without sound the stream's clock still runs on in real time; the bound is a little under the
  // 50 ms slept.
  EXPECT_GE(s->time(), 40 * kSecond / 1000);
}

}  // namespace
