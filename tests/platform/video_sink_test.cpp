// The MP4 sink, checked by decoding what it wrote.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include "gl_test_fixture.h"
#include "platform/framesink/frame_sink.h"
#include "platform/os/os.h"
#include "platform/surface/surface.h"
#include "temp_dir.h"

namespace {

using platform::surface::Rect;
using platform::surface::Surface;

class VideoSinkTest : public testsupport::GlTest {};

struct Decoded {
  int frames = 0;
  int width = 0, height = 0;
  double seconds = 0;
  int firstY = -1;  // luma of the centre pixel of the first frame
};

// A file that cannot be opened, or one without a video stream, gives back the default values, so
// the caller sees zero frames and a firstY of -1 rather than an error.
Decoded decode(const std::string& path) {
  Decoded d;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return d;
  avformat_find_stream_info(fmt, nullptr);
  int si = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (si >= 0) {
    AVStream* st = fmt->streams[si];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* cc = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(cc, st->codecpar);
    avcodec_open2(cc, codec, nullptr);
    d.width = cc->width;
    d.height = cc->height;
    // The container counts its duration in AV_TIME_BASE units per second; an unknown duration is
    // not positive and leaves seconds at 0.
    if (fmt->duration > 0) d.seconds = double(fmt->duration) / AV_TIME_BASE;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
      while (avcodec_receive_frame(cc, frame) == 0) {
        // Rows are linesize bytes apart, which can be more than the width because of padding. For
        // 66 x 40 this reads row 20, column 33.
        if (d.frames == 0)
          d.firstY = frame->data[0][(frame->height / 2) * frame->linesize[0] + frame->width / 2];
        ++d.frames;
      }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
      // EAGAIN means the decoder takes no more input until its output is read, so the same packet
      // is offered again after a drain.
      if (pkt->stream_index == si) {
        while (avcodec_send_packet(cc, pkt) == AVERROR(EAGAIN)) drain();
        drain();
      }
      av_packet_unref(pkt);
    }
    // The null packet marks the end of the stream and makes the decoder give out the frames it
    // still holds; without it the count could fall short.
    avcodec_send_packet(cc, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&cc);
  }
  avformat_close_input(&fmt);
  return d;
}

TEST_F(VideoSinkTest, WritesAPlayableH264VideoAtTheProgramsClock) {
  TempDir dir;
  platform::os::enableVirtualClock(5000);
  auto bb = Surface::createBackBuffer(67, 41, 32);  // odd sizes are cut to even ones
  ASSERT_TRUE(bb);
  auto sink = platform::framesink::createVideoSink(dir.file("out.mp4"));
  // The first 15 frames are white and the rest black, so the centre of frame 0 tells whether the
  // order was kept.
  for (int i = 0; i < 30; ++i) {
    bb->colorFill(nullptr, i < 15 ? 0xFFFFFF : 0x000000);
    ASSERT_TRUE(sink->frame(*bb, Rect{0, 0, 67, 41})) << i;
    platform::os::advanceClock(100);
  }
  sink->finish();
  EXPECT_FALSE(sink->failed());
  EXPECT_EQ(sink->frameCount(), 30u);
  platform::os::disableVirtualClock();

  // An MP4 file gets its index when it is completed, so decoding has to wait until finish() has
  // run.
  Decoded d = decode(dir.file("out.mp4"));
  EXPECT_EQ(d.frames, 30);
  EXPECT_EQ(d.width, 66);
  EXPECT_EQ(d.height, 40);
  EXPECT_NEAR(d.seconds, 3.0, 0.15);  // 30 frames 100 ms apart on the virtual clock
  EXPECT_GT(d.firstY, 200);           // the first frames are white
}

// Creating the sink reports nothing; the bad path shows up as a false from the first frame() and
// in failed(). finish() is still called, since a failed sink has to accept it.
TEST_F(VideoSinkTest, AnUnwritablePathFailsQuietly) {
  auto bb = Surface::createBackBuffer(32, 32, 32);
  ASSERT_TRUE(bb);
  auto sink = platform::framesink::createVideoSink("/nonexistent-dir/x/out.mp4");
  EXPECT_FALSE(sink->frame(*bb, Rect{0, 0, 32, 32}));
  EXPECT_TRUE(sink->failed());
  sink->finish();
}

}  // namespace
