// zuStream on real files: its states and status values, requests, the error box.
#include "gfx/stream/zu_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/media/media.h"
#include "platform/os/os.h"
#include "platform/surface/surface.h"
#include "temp_dir.h"
#include "test_media.h"

namespace {

constexpr int64_t kSecond = platform::media::kUnitsPerSecond;

// TearDown also runs after a failed assertion, so the virtual clock cannot stay on for the next
// test.
class ZuStream : public testing::Test {
 protected:
  void SetUp() override { zuStream::Init(); }
  void TearDown() override {
    zuStream::Exit();
    platform::os::disableVirtualClock();
  }
};

// Walks through the status values: 0 nothing loaded, 1 running, 2 paused, 3 stopped or not yet
// played. TogglePause returns 1 when the stream runs afterwards and 0 when it does not.
TEST_F(ZuStream, StatusThroughItsStates) {
  EXPECT_EQ(zuStream::GetStatus(), 0) << "nothing loaded";
  ASSERT_EQ(zuStream::LoadObject(testmedia::path("h264.mp4").c_str(), 1), 1);
  // A reference that follows the stream, so s.paused further down shows the state after Stop.
  const zuStream::MovieStream& s = zuStream::Stream();
  EXPECT_EQ(s.loaded, 1);
  EXPECT_EQ(s.running, 0);
  EXPECT_EQ(s.frameWidth, 128);
  EXPECT_EQ(s.frameHeight, 32);
  EXPECT_NEAR(double(s.duration) / kSecond, 2.0, 0.05);
  EXPECT_EQ(zuStream::GetStatus(), 3) << "loaded, never played";
  zuStream::Play();
  EXPECT_EQ(zuStream::GetStatus(), 1);
  EXPECT_EQ(zuStream::TogglePause(), 0);
  EXPECT_EQ(zuStream::GetStatus(), 2);
  EXPECT_EQ(zuStream::TogglePause(), 1);
  EXPECT_EQ(zuStream::GetStatus(), 1);
  zuStream::Stop();
  EXPECT_EQ(zuStream::GetStatus(), 3);
  EXPECT_EQ(zuStream::TogglePause(), 0) << "nothing to hold on a stopped stream";
  EXPECT_EQ(s.paused, 0);
  zuStream::Release();
  EXPECT_EQ(zuStream::GetStatus(), 0);
  EXPECT_EQ(zuStream::FrameSurface(), nullptr);
}

TEST_F(ZuStream, AtTheEndEvenWhilePaused) {
  // With the virtual clock the stream moves only when the test advances it, so the end is reached
  // without waiting.
  platform::os::enableVirtualClock(0);
  ASSERT_EQ(zuStream::LoadObject(testmedia::path("h264.mp4").c_str(), 0), 1);
  zuStream::Play();
  // Leaves a tenth of a second, 100 ms, to play; the 200 ms added below go past the end.
  zuStream::Seek(zuStream::Stream().duration - kSecond / 10);
  EXPECT_EQ(zuStream::TogglePause(), 0);
  EXPECT_EQ(zuStream::GetStatus(), 2);
  zuStream::TogglePause();
  platform::os::advanceClock(200);
  EXPECT_EQ(zuStream::GetStatus(), 4);
  zuStream::TogglePause();
  EXPECT_EQ(zuStream::GetStatus(), 4) << "the end is tested first";
  zuStream::TogglePause();
  zuStream::Play();  // rewinds
  EXPECT_EQ(zuStream::GetStatus(), 1);
  EXPECT_LT(zuStream::GetTime(), kSecond / 10);
}

TEST_F(ZuStream, RequestsOnlyWhileRunningAndNotHeld) {
  ASSERT_EQ(zuStream::LoadObject(testmedia::path("h264.mp4").c_str(), 0), 1);
  // The stream has not been played, so this request is dropped: there is nothing to wait for and
  // the end time stays 0.
  zuStream::RequestFrame();
  EXPECT_EQ(zuStream::CompletionStatus(zuStream::COMPSTAT_WAIT, 1000), 0) << "nothing was asked";
  // -1 is no valid time, so a value that was not written would show.
  int64_t start = -1, end = -1;
  zuStream::GetSampleTimes(&start, &end);
  EXPECT_EQ(end, 0) << "no frame yet";
  zuStream::Play();
  zuStream::RequestFrame();
  EXPECT_EQ(zuStream::CompletionStatus(zuStream::COMPSTAT_WAIT, zuStream::INFINITE_WAIT), 0);
  zuStream::GetSampleTimes(&start, &end);
  EXPECT_EQ(start, 0);
  // The file has 25 frames a second; the first one lasts from 0 to 1/25 s.
  EXPECT_EQ(end, kSecond / 25);
  zuStream::TogglePause();
  zuStream::RequestFrame();
  zuStream::GetSampleTimes(&start, &end);
  EXPECT_EQ(zuStream::CompletionStatus(zuStream::COMPSTAT_WAIT, 100), 0);
  zuStream::GetSampleTimes(&start, &end);
  // The start is still that of the first frame, although a request was made during the pause.
  EXPECT_EQ(start, 0) << "a held stream decodes nothing";
  // A busy sample: the second request only polls, and the first one's frame arrives.
  zuStream::TogglePause();
  zuStream::RequestFrame();
  zuStream::RequestFrame();
  EXPECT_EQ(zuStream::CompletionStatus(zuStream::COMPSTAT_WAIT, 2000), 0);
  zuStream::GetSampleTimes(&start, &end);
  // A later frame than the first. The real clock is running, so how much later is left open.
  EXPECT_GE(start, kSecond / 25);
}

TEST_F(ZuStream, StillPictureDecodesAtOnce) {
  ASSERT_EQ(zuStream::LoadObject(testmedia::path("still.png").c_str(), 1), 1);
  EXPECT_EQ(zuStream::Stream().duration, 0);
  zuStream::Play();
  // Read without CompletionStatus: for a still picture the frame is there when RequestFrame
  // returns.
  zuStream::RequestFrame();
  platform::surface::Surface* f = zuStream::FrameSurface();
  ASSERT_NE(f, nullptr);
  platform::PixelBuffer px{};
  ASSERT_EQ(f->lock(nullptr, platform::surface::LockReadOnly, &px), platform::surface::Result::Ok);
  // The first pixel is copied out before unlock, because px.bits counts only while the surface is
  // locked.
  const uint32_t p = *static_cast<const uint32_t*>(px.bits);
  f->unlock();
  // Compares the four bytes of the pixel one by one, allowing a difference of 3 for the colour
  // conversion.
  for (int shift : {0, 8, 16, 24}) {
    EXPECT_NEAR(int((p >> shift) & 0xFF), int((testmedia::kStillColor >> shift) & 0xFF), 3) << shift;
  }
}

TEST_F(ZuStream, FailedOpenIsQuietAndLeavesNothing) {
  // A running stream comes first, so that status 0 at the end shows it was released although the
  // new file failed to open.
  ASSERT_EQ(zuStream::LoadObject(testmedia::path("h264.mp4").c_str(), 0), 1);
  zuStream::Play();
  testing::internal::CaptureStderr();
  EXPECT_EQ(zuStream::LoadObject("/nonexistent/movie.avi", 1), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  // One plain line, without the error box that the next test expects.
  EXPECT_EQ(err, "cannot open the movie \"/nonexistent/movie.avi\": No such file or directory\n");
  EXPECT_EQ(zuStream::GetStatus(), 0) << "the previous stream was released first";
}

TEST_F(ZuStream, NoFrameSurfaceShowsTheBox) {
  TempDir dir;
  // Wider than any surface may be.
  const std::string wide = dir.file("wide.png");
  // Needs the ffmpeg program. The picture is a good file, 16400 wide, so the failure comes when
  // its frame surface is made and not when it is opened.
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -f lavfi -i color=c=red:s=16400x2 -frames:v 1 '" +
                         wide + "'")
                            .c_str()),
            0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(zuStream::LoadObject(wide.c_str(), 0), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("zuStream::LoadObject : DirectShow/ActiveMovieが使えません"), std::string::npos) << err;
  EXPECT_EQ(zuStream::GetStatus(), 0);
}

}  // namespace
