// The decoder behind a stream: demuxer, picture and sound decoders, conversions.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/media/internal.h"

namespace platform::media::detail {
namespace {

constexpr AVRational kUnits{1, int(kUnitsPerSecond)};
// Packets of the other kind kept while looking for the next picture or sound packet; beyond
// this a badly interleaved file gets its sound dropped rather than its memory grown.
constexpr size_t kMaxQueuedPackets = 600;
constexpr int64_t kMaxPixels = int64_t(8192) * 8192;
// Chroma for every pixel and exact rounding: the converter's fast paths are up to 2 levels
// off (75 % green of BT.709 came out 00BD00), these give the colour to the level.
// Behind the clock by more than this, the pictures that are only passed over go undecoded: a
// jump to a later key frame where there is one, else the frames nothing refers to.
constexpr int64_t kFarBehind = kUnitsPerSecond / 2;
constexpr int kConvertFlags = SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND;

std::string errorText(const ffmpeg::Library& ff, int code) {
  char buf[128] = {};
  ff.av_strerror(code, buf, sizeof buf);
  return buf;
}

int openNested(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary**) {
  const auto* self = static_cast<const NestedOpen*>(s->opaque);
  if (!self || (flags & AVIO_FLAG_WRITE) || !url || self->url != url) return AVERROR(EPERM);
  *pb = newReader(*self->ff, self->fd);
  return *pb ? 0 : AVERROR(ENOMEM);
}

int closeNested(AVFormatContext* s, AVIOContext* pb) {
  if (const auto* self = static_cast<const NestedOpen*>(s->opaque)) freeReader(*self->ff, &pb);
  return 0;
}

int64_t frameDuration(const AVFrame* f) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
  return f->duration;
#else
  return f->pkt_duration;
#endif
}

int64_t avio_size_of(AVIOContext* pb) {
  // The reader's own seek callback answers AVSEEK_SIZE.
  return pb->seek ? pb->seek(pb->opaque, 0, AVSEEK_SIZE) : -1;
}

bool isImageDemuxer(const char* name) {
  const std::string n = name ? name : "";
  return n == "image2" || (n.size() > 5 && n.compare(n.size() - 5, 5, "_pipe") == 0);
}

}  // namespace

Decoder::~Decoder() {
  closeDemuxer();
  if (ff_) {
    ff_->av_packet_free(&packet_);
    ff_->av_frame_free(&current_);
    ff_->av_frame_free(&next_);
    ff_->av_frame_free(&sound_);
  }
}

bool Decoder::open(const ffmpeg::Library& ff, int fd, const std::string& absolute, bool wantSound,
                   std::string* why) {
  ff_ = &ff;
  fd_ = fd;
  url_ = "file:" + absolute;
  extension_ = probeExtension(absolute);
  wantSound_ = wantSound;
  nested_ = {&ff, fd, url_};
  packet_ = ff.av_packet_alloc();
  current_ = ff.av_frame_alloc();
  next_ = ff.av_frame_alloc();
  sound_ = ff.av_frame_alloc();
  if (!packet_ || !current_ || !next_ || !sound_) {
    *why = "out of memory";
    return false;
  }
  if (!openDemuxer(why)) return false;

  AVStream* st = fc_->streams[videoIndex_];
  codedWidth_ = video_->width;
  codedHeight_ = video_->height;
  if (codedWidth_ <= 0 || codedHeight_ <= 0) {
    *why = "the picture has no size";
    return false;
  }
  displaySize(st);
  const bool image = isImageDemuxer(fc_->iformat->name) || st->nb_frames == 1;
  if (image) {
    still_ = true;
    duration_ = 0;
  } else {
    if (fc_->duration != AV_NOPTS_VALUE && fc_->duration > 0) {
      duration_ = fc_->duration * (kUnitsPerSecond / AV_TIME_BASE);
    } else if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
      duration_ = ff.av_rescale_q(st->duration, st->time_base, kUnits);
    }
    if (duration_ > 0) duration_ = std::max(duration_, lastPictureEnd());
  }

  // The first picture, kept for the first request: a file without one is no movie.
  haveCurrent_ = decodePicture(current_);
  if (!haveCurrent_) {
    *why = "no picture could be decoded";
    return false;
  }
  currentStart_ = pictureTime(current_, &currentDuration_);
  if (!still_ && duration_ == 0) {
    // No length in the headers: read the whole file once for the last picture's end.
    int64_t end = currentStart_ + currentDuration_;
    int pictures = 1;
    AVFrame* f = next_;
    while (decodePicture(f)) {
      int64_t d = 0;
      const int64_t t = pictureTime(f, &d);
      end = std::max(end, t + d);
      ++pictures;
      ff.av_frame_unref(f);
    }
    if (pictures <= 1) {
      still_ = true;
    } else {
      duration_ = end;
      seek(0);
    }
  }
  if (still_) {
    currentStart_ = 0;
    currentDuration_ = 0;
    audioIndex_ = -1;
    wantSound_ = false;
  }
  return true;
}

void Decoder::displaySize(const AVStream* st) {
  // The shape it is shown in: non-square pixels widen (or heighten) the picture, never
  // narrow it, so no detail is lost; the container's aspect wins over the codec's.
  AVRational sar = st->sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) sar = video_->sample_aspect_ratio;
  int64_t w = codedWidth_, h = codedHeight_;
  if (sar.num > 0 && sar.den > 0) {
    if (sar.num > sar.den) w = (w * sar.num + sar.den / 2) / sar.den;
    if (sar.den > sar.num) h = (h * sar.den + sar.num / 2) / sar.num;
  }
  if (w * h > kMaxPixels) {
    w = codedWidth_;
    h = codedHeight_;
  }
  // A display matrix (phones) turns it in quarter turns, clockwise as players show it.
  quarterTurns_ = 0;
  size_t size = 0;
  const uint8_t* matrix = ff_->av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (matrix && size >= 9 * sizeof(int32_t)) {
    const double angle = -ff_->av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (angle == angle) {  // not NaN
      const long turns = std::lround(angle / 90.0);
      quarterTurns_ = int(((turns % 4) + 4) % 4);
    }
  }
  const bool sideways = quarterTurns_ == 1 || quarterTurns_ == 3;
  width_ = int(sideways ? h : w);
  height_ = int(sideways ? w : h);
}

bool Decoder::openDemuxer(std::string* why) {
  const ffmpeg::Library& ff = *ff_;
  fc_ = ff.avformat_alloc_context();
  reader_ = newReader(ff, fd_);
  if (!fc_ || !reader_) {
    *why = "out of memory";
    return false;
  }
  fc_->pb = reader_;
  // The reader is ours to free, also when the context is closed before it was ever opened.
  fc_->flags |= AVFMT_FLAG_CUSTOM_IO;
  fc_->opaque = &nested_;
  fc_->io_open = openNested;
  fc_->io_close2 = closeNested;

  // The format from the content; the extension (and nothing else of the name) helps for the
  // formats that have no signature.
  const AVInputFormat* format = nullptr;
  const std::string probeName = extension_.empty() ? std::string("movie") : "movie." + extension_;
  int r = ff.av_probe_input_buffer2(reader_, &format, probeName.c_str(), nullptr, 0, 0);
  if (r < 0 || !format) {
    *why = "not a movie or picture file FFmpeg knows";
    return false;
  }
  AVDictionary* options = nullptr;
  ff.av_dict_set(&options, "pattern_type", "none", 0);
  r = ff.avformat_open_input(&fc_, url_.c_str(), format, &options);
  ff.av_dict_free(&options);
  if (r < 0) {
    // avformat_open_input freed the context on failure; the reader is still ours.
    fc_ = nullptr;
    *why = "cannot read it (" + errorText(ff, r) + ")";
    return false;
  }
  r = ff.avformat_find_stream_info(fc_, nullptr);
  if (r < 0) {
    *why = "cannot read its streams (" + errorText(ff, r) + ")";
    return false;
  }
  videoIndex_ = ff.av_find_best_stream(fc_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (videoIndex_ < 0) {
    *why = "it has no video track";
    return false;
  }
  if (!openDecoder(videoIndex_, &video_, why)) return false;
  audioIndex_ = -1;
  if (wantSound_) {
    for (unsigned i = 0; i < fc_->nb_streams; ++i) {
      if (fc_->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
      std::string ignored;
      if (openDecoder(int(i), &audio_, &ignored)) audioIndex_ = int(i);
      break;  // the first audio track or none
    }
  }
  for (unsigned i = 0; i < fc_->nb_streams; ++i) {
    if (int(i) != videoIndex_ && int(i) != audioIndex_) fc_->streams[i]->discard = AVDISCARD_ALL;
  }
  origin_ = fc_->start_time != AV_NOPTS_VALUE ? fc_->start_time : 0;
  demuxEnd_ = videoDrained_ = audioDrained_ = false;
  return true;
}

int64_t Decoder::lastPictureEnd() {
  // Only for lengths FFmpeg guessed (from the first and last timestamps it saw, or from the
  // bit rate): MPEG programme streams end in pictures without a PTS, which it then misses.
  if (fc_->duration_estimation_method == AVFMT_DURATION_FROM_STREAM) return 0;
  if (fc_->iformat->flags & AVFMT_NO_BYTE_SEEK) return 0;
  const int64_t size = reader_ ? avio_size_of(reader_) : -1;
  if (size <= 0) return 0;
  constexpr int64_t kTail = 4 << 20;
  const AVStream* st = fc_->streams[videoIndex_];
  if (ff_->av_seek_frame(fc_, -1, std::max<int64_t>(0, size - kTail), AVSEEK_FLAG_BYTE) < 0) return 0;
  int64_t end = 0;
  while (ff_->av_read_frame(fc_, packet_) >= 0) {
    if (packet_->stream_index == videoIndex_) {
      const int64_t t = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
      if (t != AV_NOPTS_VALUE) {
        const int64_t at =
            ff_->av_rescale_q(t + std::max<int64_t>(packet_->duration, 0), st->time_base, kUnits) -
            origin_ * (kUnitsPerSecond / AV_TIME_BASE);
        end = std::max(end, at);
      }
    }
    ff_->av_packet_unref(packet_);
  }
  ff_->av_seek_frame(fc_, -1, 0, AVSEEK_FLAG_BYTE);
  return end;
}

bool Decoder::openDecoder(int index, AVCodecContext** ctx, std::string* why) {
  const ffmpeg::Library& ff = *ff_;
  AVStream* st = fc_->streams[index];
  const AVCodec* codec = ff.avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) {
    *why = "no decoder for its video";
    return false;
  }
  *ctx = ff.avcodec_alloc_context3(codec);
  if (!*ctx || ff.avcodec_parameters_to_context(*ctx, st->codecpar) < 0) {
    *why = "out of memory";
    return false;
  }
  (*ctx)->pkt_timebase = st->time_base;
  // Two frame surfaces of a larger picture would take more than half a gigabyte.
  (*ctx)->max_pixels = kMaxPixels;
  if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
    // Large pictures decode on every core; small ones are not worth the threads.
    const bool large = int64_t(st->codecpar->width) * st->codecpar->height >= 1280 * 720;
    (*ctx)->thread_count = large ? 0 : 1;
    (*ctx)->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  }
  const int r = ff.avcodec_open2(*ctx, codec, nullptr);
  if (r < 0) {
    ff.avcodec_free_context(ctx);
    *why = "cannot open its decoder (" + errorText(ff, r) + ")";
    return false;
  }
  return true;
}

void Decoder::closeDemuxer() {
  if (!ff_) return;
  dropQueues();
  ff_->sws_freeContext(sws_);
  sws_ = nullptr;
  swsApplied_ = Applied{};
  ff_->swr_free(&swr_);
  ff_->avcodec_free_context(&video_);
  ff_->avcodec_free_context(&audio_);
  if (fc_) ff_->avformat_close_input(&fc_);
  freeReader(*ff_, &reader_);
}

void Decoder::dropQueues() {
  for (auto* q : {&videoPackets_, &audioPackets_}) {
    for (AVPacket* p : *q) ff_->av_packet_free(&p);
    q->clear();
  }
}

Decoder::Read Decoder::readPacket() {
  if (demuxEnd_) return Read::End;
  if (videoPackets_.size() >= kMaxQueuedPackets || audioPackets_.size() >= kMaxQueuedPackets)
    return Read::Full;
  for (;;) {
    const int r = ff_->av_read_frame(fc_, packet_);
    if (r < 0) {
      demuxEnd_ = true;
      // A file cut short (a download or copy that stopped) claims a length its data does
      // not have: its real end is where the data ends.
      if (dataEnd_ > 0 && dataEnd_ < duration_) duration_ = dataEnd_;
      return Read::End;
    }
    if (packet_->stream_index == videoIndex_ || packet_->stream_index == audioIndex_) {
      const AVStream* st = fc_->streams[packet_->stream_index];
      const int64_t t = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
      if (t != AV_NOPTS_VALUE) {
        const int64_t end =
            ff_->av_rescale_q(t + std::max<int64_t>(packet_->duration, 0), st->time_base, kUnits) -
            origin_ * (kUnitsPerSecond / AV_TIME_BASE);
        dataEnd_ = std::max(dataEnd_, end);
      }
    }
    std::deque<AVPacket*>* q = nullptr;
    if (packet_->stream_index == videoIndex_) q = &videoPackets_;
    if (packet_->stream_index == audioIndex_ && swr_) q = &audioPackets_;
    if (!q) {
      ff_->av_packet_unref(packet_);
      continue;
    }
    AVPacket* p = ff_->av_packet_alloc();
    if (!p) {
      ff_->av_packet_unref(packet_);
      return Read::End;
    }
    ff_->av_packet_move_ref(p, packet_);
    q->push_back(p);
    return Read::Packet;
  }
}

bool Decoder::decodePicture(AVFrame* out) {
  const ffmpeg::Library& ff = *ff_;
  for (;;) {
    const int r = ff.avcodec_receive_frame(video_, out);
    if (r == 0) {
      ++framesDecoded_;
      return true;
    }
    if (r != AVERROR(EAGAIN)) return false;  // the end, or a decoder that gave up
    if (videoPackets_.empty()) {
      Read got = readPacket();
      if (got == Read::Full) {
        // Sound packets nobody takes (the device is held): the picture comes first.
        for (AVPacket* p : audioPackets_) ff.av_packet_free(&p);
        audioPackets_.clear();
        got = readPacket();
      }
      if (got != Read::Packet) {
        if (videoDrained_) return false;
        videoDrained_ = true;
        ff.avcodec_send_packet(video_, nullptr);
        continue;
      }
      if (videoPackets_.empty()) continue;
    }
    AVPacket* p = videoPackets_.front();
    const int s = ff.avcodec_send_packet(video_, p);
    if (s == AVERROR(EAGAIN)) continue;  // take a frame out first; the packet stays
    videoPackets_.pop_front();
    ff.av_packet_free(&p);
    // Other errors are damaged data: skip the packet and go on with the next.
  }
}

int64_t Decoder::pictureTime(const AVFrame* f, int64_t* duration) {
  const AVStream* st = fc_->streams[videoIndex_];
  int64_t d = frameDuration(f) > 0 ? ff_->av_rescale_q(frameDuration(f), st->time_base, kUnits) : 0;
  if (d <= 0) {
    AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    d = rate.num > 0 && rate.den > 0 ? kUnitsPerSecond * rate.den / rate.num : kUnitsPerSecond / 25;
  }
  *duration = d;
  int64_t t;
  if (f->best_effort_timestamp != AV_NOPTS_VALUE) {
    t = ff_->av_rescale_q(f->best_effort_timestamp, st->time_base, kUnits) -
        origin_ * (kUnitsPerSecond / AV_TIME_BASE);
  } else {
    t = lastStart_ < 0 ? 0 : lastStart_ + d;
  }
  // Windows must follow one another: a picture never starts before the one shown last.
  if (t <= lastStart_) t = lastStart_ + 1;
  lastStart_ = t;
  return t;
}

bool Decoder::skipToKeyFrame(int64_t target) {
  // Only without sound: the sound comes from the same reading of the file, and a jump would
  // drop what is about to be heard. The key frame must lie after the picture in hand, so the
  // picture never goes back.
  if (swr_ || still_) return false;
  const int64_t perUnit = kUnitsPerSecond / AV_TIME_BASE;
  const int64_t from = (currentStart_ + 1) / perUnit + origin_ + 1;
  const int64_t to = target / perUnit + origin_;
  if (to <= from || ff_->avformat_seek_file(fc_, -1, from, to, to, 0) < 0) return false;
  dropQueues();
  const int64_t keep = lastStart_;
  afterDemuxerSeek();
  if (!haveCurrent_) return false;
  if (currentStart_ <= keep) currentStart_ = lastStart_ = keep + 1;
  ++keyFrameSkips_;
  return true;
}

Result Decoder::nextFrame(uint8_t* pixels, int pitch, Frame* window, const std::atomic<int64_t>* catchUp,
                          AVFrame* planes) {
  if (still_) {
    if (!haveCurrent_) return Result::EndOfStream;
    window->start = window->end = 0;
    return convert(current_, pixels, pitch) ? Result::Ok : Result::Failed;
  }
  if (!haveCurrent_) return Result::EndOfStream;
  // The picture after this one tells where this one's window ends. Pictures that end before
  // the seek target, or before the stream clock (`catchUp`, read again at every picture: the
  // display is slower than the movie), are decoded and passed over without being converted.
  bool haveNext = false;
  int64_t nextStart = 0, nextDuration = 0;
  bool triedKeyFrame = false;
  for (;;) {
    const int64_t clock = catchUp ? catchUp->load(std::memory_order_relaxed) : -1;
    const int64_t passUntil = afterSeek_ ? std::max(seekTarget_, clock) : clock;
    // Far behind: the pictures in between need not be decoded at all.
    const bool far = passUntil - currentStart_ > kFarBehind;
    video_->skip_frame = far ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    if (far && !triedKeyFrame) {
      triedKeyFrame = true;
      if (skipToKeyFrame(passUntil)) continue;
    }
    haveNext = decodePicture(next_);
    if (haveNext) nextStart = pictureTime(next_, &nextDuration);
    if (haveNext && nextStart <= passUntil) {
      ff_->av_frame_unref(current_);
      ff_->av_frame_move_ref(current_, next_);
      currentStart_ = nextStart;
      currentDuration_ = nextDuration;
      ++framesDropped_;
      continue;
    }
    break;
  }
  video_->skip_frame = AVDISCARD_DEFAULT;
  window->start = afterSeek_ ? std::min(currentStart_, seekTarget_) : currentStart_;
  window->end = haveNext ? nextStart : std::max(currentStart_ + currentDuration_, duration_);
  afterSeek_ = false;
  bool ok = false;
  const AVPixelFormat fmt = AVPixelFormat(current_->format);
  if (planes && (fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUVJ420P || fmt == AV_PIX_FMT_YUV420P10LE) &&
      current_->width == codedWidth_ && current_->height == codedHeight_) {
    ff_->av_frame_unref(planes);
    const Colour c = colourOf(current_);
    window->planar = true;
    window->form = {c.matrix, c.fullRange, fmt == AV_PIX_FMT_YUV420P10LE ? 10 : 8, quarterTurns_};
    ok = ff_->av_frame_ref(planes, current_) >= 0;
  } else {
    ok = convert(current_, pixels, pitch);
  }
  ff_->av_frame_unref(current_);
  if (haveNext) {
    ff_->av_frame_move_ref(current_, next_);
    currentStart_ = nextStart;
    currentDuration_ = nextDuration;
  }
  haveCurrent_ = haveNext;
  return ok ? Result::Ok : Result::Failed;
}

Decoder::Colour Decoder::colourOf(const AVFrame* f) const {
  Colour c;
  AVColorSpace space = f->colorspace != AVCOL_SPC_UNSPECIFIED ? f->colorspace : video_->colorspace;
  switch (space) {
    case AVCOL_SPC_BT709:
      c.matrix = SWS_CS_ITU709;
      break;
    case AVCOL_SPC_FCC:
      c.matrix = SWS_CS_FCC;
      break;
    case AVCOL_SPC_SMPTE240M:
      c.matrix = SWS_CS_SMPTE240M;
      break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      c.matrix = SWS_CS_BT2020;
      break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      c.matrix = SWS_CS_ITU601;
      break;
    default:
      // Untagged: HD sizes are BT.709, smaller ones BT.601, as players guess.
      c.matrix = codedWidth_ >= 1280 || codedHeight_ > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
      break;
  }
  const AVPixelFormat fmt = AVPixelFormat(f->format);
  const bool jpegFormat = fmt == AV_PIX_FMT_YUVJ420P || fmt == AV_PIX_FMT_YUVJ422P ||
                          fmt == AV_PIX_FMT_YUVJ444P || fmt == AV_PIX_FMT_YUVJ440P ||
                          fmt == AV_PIX_FMT_YUVJ411P;
  const AVColorRange range = f->color_range != AVCOL_RANGE_UNSPECIFIED ? f->color_range : video_->color_range;
  c.fullRange = jpegFormat || range == AVCOL_RANGE_JPEG;
  return c;
}

void Decoder::applyColour(SwsContext* ctx, const Colour& c, Applied* applied) {
  if (!ctx || (applied->context == ctx && applied->colour == c)) return;
  applied->context = ctx;
  applied->colour = c;
  // RGB sources have no matrix; the converter refuses the call for them, which changes nothing.
  ff_->sws_setColorspaceDetails(ctx, ff_->sws_getCoefficients(c.matrix), c.fullRange ? 1 : 0,
                                ff_->sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
}

namespace {

// X8R8G8B8 rows of `from` (w x h) turned clockwise by `quarter` quarter turns into `to`, the top
// byte cleared. Tiles keep both sides in the cache.
void turnPicture(const uint8_t* from, int fromPitch, int w, int h, int quarter, uint8_t* to, int toPitch) {
  const auto in = [&](int x, int y) {
    return reinterpret_cast<const uint32_t*>(from + size_t(y) * size_t(fromPitch))[x] & 0x00FFFFFFu;
  };
  const int ow = quarter == 2 ? w : h, oh = quarter == 2 ? h : w;
  constexpr int kTile = 32;
  for (int ty = 0; ty < oh; ty += kTile) {
    for (int tx = 0; tx < ow; tx += kTile) {
      const int yEnd = std::min(oh, ty + kTile), xEnd = std::min(ow, tx + kTile);
      for (int y = ty; y < yEnd; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(to + size_t(y) * size_t(toPitch));
        for (int x = tx; x < xEnd; ++x) {
          switch (quarter) {
            case 1:
              out[x] = in(y, h - 1 - x);
              break;
            case 2:
              out[x] = in(w - 1 - x, h - 1 - y);
              break;
            default:
              out[x] = in(w - 1 - y, x);
              break;
          }
        }
      }
    }
  }
}

}  // namespace

bool Decoder::convert(const AVFrame* f, uint8_t* pixels, int pitch) {
  // A damaged stream can hand over a frame with no picture in it (no size, no format), which
  // the converter would abort on.
  if (f->width <= 0 || f->height <= 0 || f->format < 0) return false;
  // The picture at its display size (the sample aspect applied) before any turn.
  const bool sideways = quarterTurns_ == 1 || quarterTurns_ == 3;
  const int cw = sideways ? height_ : width_, ch = sideways ? width_ : height_;
  const Colour colour = colourOf(f);
  sws_ = ff_->sws_getCachedContext(sws_, f->width, f->height, AVPixelFormat(f->format), cw, ch,
                                   AV_PIX_FMT_BGR0, kConvertFlags, nullptr, nullptr, nullptr);
  if (!sws_) return false;
  applyColour(sws_, colour, &swsApplied_);
  // The converter fills the unused byte with 255; the frame's pixels keep it 0, as the movie
  // filters and the display's X8R8G8B8 expect. It is cleared band by band, while the band the
  // converter has just written is still in the cache.
  // (The width is a local: a store through a uint32_t pointer may alias an int member, which
  // would keep the loop from being vectorised.)
  const int width = cw;
  const auto clearTopByte = [width, pixels, pitch](const uint8_t* from, int fromStride, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const auto* in = reinterpret_cast<const uint32_t*>(from + size_t(y) * size_t(fromStride));
      auto* out = reinterpret_cast<uint32_t*>(pixels + size_t(y) * size_t(pitch));
      for (int x = 0; x < width; ++x) out[x] = in[x] & 0x00FFFFFFu;
    }
  };
  const AVPixFmtDescriptor* desc = ff_->av_pix_fmt_desc_get(AVPixelFormat(f->format));
  // The converter's vector loops write whole blocks of pixels, past the end of a row whose
  // width is not a multiple of the block: such pictures go through a padded buffer. So does a
  // picture of another size than the surface (scaled), whose rows do not follow its bands, and
  // one that is turned afterwards.
  const bool direct = quarterTurns_ == 0 && cw % 64 == 0 && f->width == cw && f->height == ch && desc &&
                      !(desc->flags & AV_PIX_FMT_FLAG_HWACCEL);
  if (!direct) {
    const int stride = (cw * 4 + 63) / 64 * 64 + 64;
    convertScratch_.resize(size_t(stride) * size_t(ch + 1));
    uint8_t* dst[4] = {convertScratch_.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    ff_->sws_scale(sws_, f->data, f->linesize, 0, f->height, dst, dstStride);
    if (quarterTurns_ != 0) {
      turnPicture(convertScratch_.data(), stride, cw, ch, quarterTurns_, pixels, pitch);
    } else {
      clearTopByte(convertScratch_.data(), stride, 0, ch);
    }
    return true;
  }
  uint8_t* dst[4] = {pixels, nullptr, nullptr, nullptr};
  int dstStride[4] = {pitch, 0, 0, 0};
  const int step = 32;  // rows per band; a multiple of every chroma subsampling
  for (int y = 0; y < ch; y += step) {
    const int h = std::min(step, ch - y);
    const uint8_t* src[4] = {};
    for (int p = 0; p < 4; ++p) {
      if (!f->data[p]) continue;
      const bool chroma =
          (p == 1 || p == 2) && desc->nb_components > 2 && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
      const int rows = chroma ? (y >> desc->log2_chroma_h) : y;
      src[p] = f->data[p] + ptrdiff_t(rows) * f->linesize[p];
    }
    ff_->sws_scale(sws_, src, f->linesize, y, h, dst, dstStride);
    clearTopByte(pixels, pitch, y, y + h);
  }
  return true;
}

bool Decoder::seekDemuxer(int64_t target) {
  const int64_t ts = target / (kUnitsPerSecond / AV_TIME_BASE) + origin_;
  if (ff_->avformat_seek_file(fc_, -1, INT64_MIN, ts, ts, 0) >= 0) return true;
  if (target > 0) return false;
  return restart();
}

bool Decoder::restart() {
  // Some demuxers cannot seek at all; the start is always there when the file is read again.
  closeDemuxer();
  std::string ignored;
  return openDemuxer(&ignored) &&
         (!wantSound_ || audioIndex_ < 0 || outRate_ == 0 || setSoundFormat(outRate_, outChannels_));
}

void Decoder::afterDemuxerSeek() {
  demuxEnd_ = videoDrained_ = audioDrained_ = false;
  if (video_) ff_->avcodec_flush_buffers(video_);
  if (audio_) ff_->avcodec_flush_buffers(audio_);
  lastStart_ = -1;
  ff_->av_frame_unref(current_);
  haveCurrent_ = decodePicture(current_);
  if (haveCurrent_) currentStart_ = pictureTime(current_, &currentDuration_);
}

void Decoder::seek(int64_t target) {
  target = std::clamp<int64_t>(target, 0, std::max<int64_t>(duration_, 0));
  seekTarget_ = target;
  afterSeek_ = true;
  soundSkipUntil_ = target;
  soundNext_ = -1;
  if (still_) return;
  // Key frame at or before the target, then forward. Demuxers that seek by estimates (MPEG
  // programme streams) may land after it: step further back until the first picture starts
  // at or before the target, at worst from the start.
  static constexpr int64_t kBackSteps[] = {0, kUnitsPerSecond, 5 * kUnitsPerSecond, 30 * kUnitsPerSecond,
                                           INT64_MAX / 2};
  for (int64_t back : kBackSteps) {
    const int64_t at = back >= target ? 0 : target - back;
    dropQueues();
    if (!seekDemuxer(at)) {
      if (at > 0) continue;
      haveCurrent_ = false;
      return;
    }
    afterDemuxerSeek();
    if (haveCurrent_ && currentStart_ <= target) break;
    if (at == 0) {
      // The start by timestamp can land past the only key frame (MPEG-TS with B-frames: the
      // key frame's decoding time is before the first presentation time): read from the top.
      dropQueues();
      if (restart()) afterDemuxerSeek();
      break;
    }
  }
  if (swr_) {
    // Drop what the resampler holds from before the seek.
    ff_->swr_init(swr_);
  }
}

bool Decoder::setSoundFormat(int rate, int channels) {
  if (audioIndex_ < 0 || !audio_) return false;
  outRate_ = rate;
  outChannels_ = channels;
  ff_->swr_free(&swr_);
  AVChannelLayout out{};
  ff_->av_channel_layout_default(&out, channels);
  AVChannelLayout in{};
  if (audio_->ch_layout.nb_channels > 0 && audio_->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) {
    ff_->av_channel_layout_copy(&in, &audio_->ch_layout);
  } else {
    ff_->av_channel_layout_default(&in, std::max(audio_->ch_layout.nb_channels, 1));
  }
  const int r = ff_->swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, rate, &in, audio_->sample_fmt,
                                         audio_->sample_rate, 0, nullptr);
  ff_->av_channel_layout_uninit(&in);
  ff_->av_channel_layout_uninit(&out);
  if (r < 0 || !swr_ || ff_->swr_init(swr_) < 0) {
    ff_->swr_free(&swr_);
    return false;
  }
  return true;
}

bool Decoder::decodeSound(std::vector<int16_t>* out, int64_t* endTime) {
  if (!swr_ || !audio_) return false;
  const ffmpeg::Library& ff = *ff_;
  for (;;) {
    const int r = ff.avcodec_receive_frame(audio_, sound_);
    if (r == 0) break;
    if (r != AVERROR(EAGAIN)) return false;
    if (audioPackets_.empty()) {
      const Read got = readPacket();
      if (got == Read::Full) return false;  // pictures first; the sound waits
      if (got == Read::End) {
        if (audioDrained_) return false;
        audioDrained_ = true;
        ff.avcodec_send_packet(audio_, nullptr);
        continue;
      }
      if (audioPackets_.empty()) continue;
    }
    AVPacket* p = audioPackets_.front();
    if (ff.avcodec_send_packet(audio_, p) == AVERROR(EAGAIN)) continue;
    audioPackets_.pop_front();
    ff.av_packet_free(&p);
  }

  const AVStream* st = fc_->streams[audioIndex_];
  int64_t start = soundNext_;
  if (sound_->best_effort_timestamp != AV_NOPTS_VALUE && (soundNext_ < 0)) {
    start = ff.av_rescale_q(sound_->best_effort_timestamp, st->time_base, kUnits) -
            origin_ * (kUnitsPerSecond / AV_TIME_BASE);
  }
  if (start < 0 && soundNext_ < 0) start = 0;

  const int capacity = ff.swr_get_out_samples(swr_, sound_->nb_samples);
  if (capacity <= 0) {
    ff.av_frame_unref(sound_);
    *endTime = soundNext_ < 0 ? start : soundNext_;
    return true;
  }
  soundScratch_.resize(size_t(capacity) * size_t(outChannels_) * sizeof(int16_t));
  uint8_t* dst[1] = {soundScratch_.data()};
  const int got = ff.swr_convert(swr_, dst, capacity, const_cast<const uint8_t**>(sound_->extended_data),
                                 sound_->nb_samples);
  ff.av_frame_unref(sound_);
  if (got < 0) return false;
  const int64_t length = int64_t(got) * kUnitsPerSecond / outRate_;
  int first = 0;
  if (start < soundSkipUntil_) {
    // Sound from before the seek target is not played.
    const int64_t skip = soundSkipUntil_ - start;
    first = int(std::min<int64_t>(got, skip * outRate_ / kUnitsPerSecond));
  }
  const auto* samples = reinterpret_cast<const int16_t*>(soundScratch_.data());
  out->insert(out->end(), samples + size_t(first) * size_t(outChannels_),
              samples + size_t(got) * size_t(outChannels_));
  soundNext_ = start + length;
  if (soundNext_ >= soundSkipUntil_) soundSkipUntil_ = 0;
  *endTime = soundNext_;
  return true;
}

}  // namespace platform::media::detail
