// Inside the media module: the local file FFmpeg reads through, and the decoder that the
// stream's thread drives. Nothing here is thread-safe: a Decoder belongs to one thread at
// a time (the opener, then the stream's decoder thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/ffmpeg/library.h"
#include "platform/media/media.h"
#include "platform/surface/surface.h"

namespace platform::media::detail {

// ---- The local file -------------------------------------------------------------------------

// `path` made absolute against the current directory (by text: nothing is resolved).
std::string absolutePath(const std::string& path);

// Opens `absolute` for reading when it is a regular file (never blocking on a FIFO or a
// device); -1 with the reason in *why otherwise.
int openRegularFile(const std::string& absolute, std::string* why);

// The extension of the name's last component, lower case, letters and digits only ("" when
// there is none or it holds anything else): what the format probe may look at.
std::string probeExtension(const std::string& path);

// An FFmpeg reader over `fd` (pread at its own position; fd stays ours).
AVIOContext* newReader(const ffmpeg::Library& ff, int fd);
void freeReader(const ffmpeg::Library& ff, AVIOContext** reader);

// What a nested open (an image demuxer opening its file by name, a playlist, a reference
// inside a container) is checked against: only the movie file itself is given out.
struct NestedOpen {
  const ffmpeg::Library* ff = nullptr;
  int fd = -1;
  std::string url;
};

// ---- The decoder ----------------------------------------------------------------------------

// How a picture kept as its planes is turned into colours (YUV 4:2:0 of 8 or 10 bits).
struct PlaneForm {
  int matrix = SWS_CS_ITU601;  // the converter's matrix numbers
  bool fullRange = false;
  int bits = 8;
  int quarterTurns = 0;  // clockwise
};

struct Frame {
  int64_t start = 0, end = 0;  // the window, 100 ns
  bool planar = false;         // the picture went into the planes, not the pixels
  PlaneForm form;
};

// Draws `f` (its planes) into `dst` of the back buffer; `serial` names the picture, so one
// already uploaded is not uploaded again. False without a usable GL context.
bool drawPlanes(const AVFrame* f, const PlaneForm& form, uint64_t serial, surface::Surface& bb,
                const surface::Rect& dst);

class Decoder {
 public:
  Decoder() = default;
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Opens the file behind fd (`url` is the name nested opens must match) and decodes its
  // first picture. wantSound: decode the first audio track as well.
  bool open(const ffmpeg::Library& ff, int fd, const std::string& absolute, bool wantSound, std::string* why);

  // The length: the container's, until the data is found to end before it (a cut file).
  int64_t duration() const { return duration_; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool still() const { return still_; }
  bool hasAudioTrack() const { return audioIndex_ >= 0; }

  // The next frame into `pixels` (X8R8G8B8 rows of `pitch` bytes): Ok, EndOfStream. With
  // `catchUp` (the stream clock, which may move meanwhile), the first frame whose window
  // reaches it: the ones before are dropped unconverted.
  // With `planes`, a picture in YUV 4:2:0 (8 or 10 bits) is referenced there as it was
  // decoded instead (window->planar), for the shader to convert.
  Result nextFrame(uint8_t* pixels, int pitch, Frame* window, const std::atomic<int64_t>* catchUp = nullptr,
                   AVFrame* planes = nullptr);
  // Exact seek: the next frame covers `target`.
  void seek(int64_t target);
  int64_t framesDecoded() const { return framesDecoded_; }
  int64_t framesDropped() const { return framesDropped_; }
  int64_t keyFrameSkips() const { return keyFrameSkips_; }

  // Sound, in the output format given once with setSoundFormat. decodeSound() appends the
  // next piece of sound (interleaved S16) to *out and returns the stream time at its end;
  // false when there is none left or no packet can be read without queueing too many
  // pictures' packets. Sound before the last seek target is dropped.
  bool setSoundFormat(int rate, int channels);
  bool decodeSound(std::vector<int16_t>* out, int64_t* endTime);
  bool soundReady() const { return swr_ != nullptr; }

 private:
  bool openDemuxer(std::string* why);
  void closeDemuxer();
  bool openDecoder(int index, AVCodecContext** ctx, std::string* why);
  enum class Read { Packet, End, Full };
  Read readPacket();
  bool decodePicture(AVFrame* out);  // the next picture in presentation order
  int64_t pictureTime(const AVFrame* f, int64_t* duration);
  bool seekDemuxer(int64_t target);
  bool restart();
  bool skipToKeyFrame(int64_t target);  // the demuxer and decoders opened again, at the start of the file
  void afterDemuxerSeek();
  int64_t lastPictureEnd();
  void dropQueues();
  bool convert(const AVFrame* f, uint8_t* pixels, int pitch);
  void displaySize(const AVStream* st);

  // The colour conversion a picture's tags ask for (matrix as the converter numbers them).
  struct Colour {
    int matrix = SWS_CS_ITU601;
    bool fullRange = false;
    bool operator==(const Colour&) const = default;
  };
  struct Applied {
    SwsContext* context = nullptr;
    Colour colour;
  };
  Colour colourOf(const AVFrame* f) const;
  void applyColour(SwsContext* ctx, const Colour& c, Applied* applied);

  const ffmpeg::Library* ff_ = nullptr;
  int fd_ = -1;
  std::string url_;
  NestedOpen nested_;
  std::string extension_;
  bool wantSound_ = false;

  AVFormatContext* fc_ = nullptr;
  AVIOContext* reader_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  SwsContext* sws_ = nullptr;
  SwrContext* swr_ = nullptr;
  int videoIndex_ = -1, audioIndex_ = -1;
  int64_t origin_ = 0;  // the container's start, AV_TIME_BASE units
  int64_t duration_ = 0;
  int64_t dataEnd_ = 0;                   // the latest end of a packet read so far
  int width_ = 0, height_ = 0;            // as shown: the aspect and the turn applied
  int codedWidth_ = 0, codedHeight_ = 0;  // as decoded
  int quarterTurns_ = 0;                  // clockwise, from the display matrix
  bool still_ = false;
  Applied swsApplied_;

  std::deque<AVPacket*> videoPackets_, audioPackets_;
  AVPacket* packet_ = nullptr;
  bool demuxEnd_ = false;
  bool videoDrained_ = false;  // the end was sent to the video decoder
  bool audioDrained_ = false;

  AVFrame* current_ = nullptr;  // decoded, not yet delivered
  bool haveCurrent_ = false;
  int64_t currentStart_ = 0, currentDuration_ = 0;
  AVFrame* next_ = nullptr;
  int64_t lastStart_ = -1;
  int64_t seekTarget_ = 0;
  bool afterSeek_ = true;
  int64_t framesDecoded_ = 0;
  int64_t framesDropped_ = 0;
  int64_t keyFrameSkips_ = 0;

  AVFrame* sound_ = nullptr;
  int outRate_ = 0, outChannels_ = 0;
  int64_t soundNext_ = -1;  // stream time of the next output sample; -1: from the next frame
  int64_t soundSkipUntil_ = 0;
  std::vector<uint8_t> soundScratch_;
  std::vector<uint8_t> convertScratch_;
};

}  // namespace platform::media::detail
