// The video sink: presented frames encoded as H.264 into an MP4 file through FFmpeg.
//
// Frames carry the program's own clock (timeGetTime, virtual offscreen) as their
// time stamps, so the video plays at the speed the saver ran at, whatever the
// encoding cost. Odd sizes are cut to even ones (4:2:0 needs them).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ffmpeg/library.h"
#include "platform/framesink/frame_sink.h"
#include "platform/os/os.h"

namespace platform::framesink {
namespace {

class VideoSink final : public FrameSink {
 public:
  explicit VideoSink(std::string path) : path_(std::move(path)) {}
  ~VideoSink() override {
    finish();
    release();
  }

  bool frame(surface::Surface& bb, const surface::Rect& src) override {
    if (failed_ || finished_) return false;
    const int w = bb.width(), h = bb.height();
    surface::Rect r = src;
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > w) r.right = w;
    if (r.bottom > h) r.bottom = h;
    const int outW = r.width() & ~1, outH = r.height() & ~1;
    if (outW <= 0 || outH <= 0) return false;
    if (!codec_ && !start(outW, outH))
      return fail(startError_.empty() ? "the encoder cannot start" : startError_);
    if (outW != codec_->width || outH != codec_->height) return false;  // one size per video

    if (size_t(w) * size_t(h) != pixels_.size()) pixels_.assign(size_t(w) * size_t(h), 0);
    PixelBuffer all{pixels_.data(), w, h, w * 4, PixelFormat::X8R8G8B8};
    if (surface::readBack(bb, all) != surface::Result::Ok) return false;

    if (const int r = ff_->av_frame_make_writable(yuv_); r < 0) return fail(reasonOf(r));
    const uint8_t* planes[1] = {
        reinterpret_cast<const uint8_t*>(pixels_.data() + size_t(r.top) * w + r.left)};
    const int strides[1] = {w * 4};
    ff_->sws_scale(scaler_, planes, strides, 0, outH, yuv_->data, yuv_->linesize);

    int64_t now = int64_t(os::timeGetTime());
    if (count_ == 0) firstMs_ = now;
    int64_t pts = now - firstMs_;
    if (count_ > 0 && pts <= lastPts_) pts = lastPts_ + 1;  // time stamps must increase
    lastPts_ = pts;
    yuv_->pts = pts;
    if (const int r = encode(yuv_); r < 0) return fail(reasonOf(r));
    ++count_;
    return true;
  }

  void finish() override {
    if (finished_) return;
    finished_ = true;
    if (!codec_ || failed_) return;
    // The end of the file goes out here: a disk that fills now loses the video as well.
    int r = encode(nullptr);
    if (r >= 0) r = ff_->av_write_trailer(format_);
    if (r >= 0 && format_->pb) r = ff_->avio_closep(&format_->pb);
    if (r < 0) fail(reasonOf(r));
  }

  uint32_t frameCount() const override { return count_; }
  bool failed() const override { return failed_; }
  std::string error() const override { return error_; }

 private:
  bool fail(const std::string& reason) {
    if (!failed_) error_ = path_ + ": " + reason;
    failed_ = true;
    return false;
  }

  // FFmpeg's codes for system errors are the negated errno values.
  static std::string reasonOf(int code) {
    if (code < 0 && code > -4096) return std::strerror(-code);
    return "the encoder failed (" + std::to_string(code) + ")";
  }

  bool startFailed(const std::string& reason) {
    startError_ = reason;
    return false;
  }

  bool start(int width, int height) {
    std::string error;
    ff_ = ffmpeg::library(&error);
    if (!ff_) return startFailed(error);
    ff_->av_log_set_level(AV_LOG_ERROR);
    if (ff_->avformat_alloc_output_context2(&format_, nullptr, "mp4", path_.c_str()) < 0 || !format_)
      return startFailed("no MP4 writer in FFmpeg");
    const AVCodec* codec = ff_->avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) return startFailed("no H.264 encoder in FFmpeg");
    stream_ = ff_->avformat_new_stream(format_, nullptr);
    codec_ = ff_->avcodec_alloc_context3(codec);
    if (!stream_ || !codec_) return false;
    codec_->width = width;
    codec_->height = height;
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    codec_->time_base = AVRational{1, 1000};
    codec_->framerate = AVRational{30, 1};
    codec_->gop_size = 60;
    // No reordering: every frame keeps the time stamp it was presented at.
    codec_->max_b_frames = 0;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ff_->av_opt_set(codec_->priv_data, "preset", "veryfast", 0);
    ff_->av_opt_set(codec_->priv_data, "crf", "20", 0);
    if (const int r = ff_->avcodec_open2(codec_, codec, nullptr); r < 0) return startFailed(reasonOf(r));
    if (ff_->avcodec_parameters_from_context(stream_->codecpar, codec_) < 0) return false;
    stream_->time_base = codec_->time_base;
    // A plain local file: no protocol prefix of the name is ever interpreted.
    if (const int r =
            ff_->avio_open2(&format_->pb, ("file:" + path_).c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
        r < 0)
      return startFailed(reasonOf(r));
    if (const int r = ff_->avformat_write_header(format_, nullptr); r < 0) return startFailed(reasonOf(r));
    yuv_ = ff_->av_frame_alloc();
    packet_ = ff_->av_packet_alloc();
    if (!yuv_ || !packet_) return false;
    yuv_->format = codec_->pix_fmt;
    yuv_->width = width;
    yuv_->height = height;
    if (ff_->av_frame_get_buffer(yuv_, 0) < 0) return false;
    scaler_ = ff_->sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
    return scaler_ != nullptr;
  }

  // 0, or FFmpeg's negative code of the failure.
  int encode(AVFrame* frame) {
    if (const int r = ff_->avcodec_send_frame(codec_, frame); r < 0) return r;
    for (;;) {
      int r = ff_->avcodec_receive_packet(codec_, packet_);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
      if (r < 0) return r;
      // The container needs every frame's duration, the last one's too, or players drop
      // it: take the step from the frame before (frames arrive at a steady pace).
      if (packet_->pts != AV_NOPTS_VALUE) {
        if (lastPacketPts_ != AV_NOPTS_VALUE && packet_->pts > lastPacketPts_)
          step_ = packet_->pts - lastPacketPts_;
        lastPacketPts_ = packet_->pts;
      }
      packet_->duration = step_;
      ff_->av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      if (const int w = ff_->av_interleaved_write_frame(format_, packet_); w < 0) return w;
    }
  }

  void release() {
    if (!ff_) return;  // nothing was made
    ff_->sws_freeContext(scaler_);
    ff_->av_frame_free(&yuv_);
    ff_->av_packet_free(&packet_);
    ff_->avcodec_free_context(&codec_);
    if (format_) {
      if (format_->pb) ff_->avio_closep(&format_->pb);
      ff_->avformat_free_context(format_);
      format_ = nullptr;
    }
  }

  std::string path_;
  std::string error_, startError_;
  const ffmpeg::Library* ff_ = nullptr;
  std::vector<uint32_t> pixels_;
  AVFormatContext* format_ = nullptr;
  AVStream* stream_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVFrame* yuv_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  uint32_t count_ = 0;
  int64_t firstMs_ = 0;
  int64_t lastPts_ = 0;
  int64_t lastPacketPts_ = AV_NOPTS_VALUE;
  int64_t step_ = 33;
  bool failed_ = false;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<FrameSink> createVideoSink(const std::string& path) {
  return std::make_unique<VideoSink>(path);
}

}  // namespace platform::framesink
