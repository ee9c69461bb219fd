// The multimedia stream: one local movie or picture file read frame by frame, on FFmpeg.
//
// Opening. Only ever a local regular file: the name is made absolute (against the current
// directory) and opened with open() + fstat() before FFmpeg sees it; a FIFO, a directory or
// a device is refused at once, without blocking. FFmpeg reads through our own I/O on that
// descriptor and may open nothing else: every further open it asks for (image files,
// playlists, references inside a container) is refused unless it names the same file, so
// no protocol, network or otherwise, is ever used whatever the name holds. Image sequences
// are off (pattern_type=none), so '%', '*', '?' in a name are just characters. The format
// is found from the content (and the extension, for formats without a signature).
// Open also decodes the first picture: a file that gives none fails to open. Pictures of more
// than 64 megapixels are refused (their two frame surfaces alone would take 512 MB).
//
// What opens: every container and video codec the system's FFmpeg decodes (H.264, H.265,
// VP8, VP9, AV1, MPEG-1/2/4, WMV in mp4, mkv, webm, avi, mpg, wmv, mov, ogv, ...). An
// animated GIF plays as a movie. A still picture (jpg, bmp, gif of one frame, tga, png,
// webp) has duration 0 and gives a single frame.
//
// Times are signed 64-bit counts of 100 ns, from the start of the file (its first frame
// starts at 0). The stream time runs while the stream runs and stands still while it is
// stopped (held); seek() sets it. While sound plays it follows the sound that is heard (the
// audio clock; it is corrected toward it when the two drift apart by more than 80 ms),
// otherwise the monotonic clock of platform::os, so offscreen runs keep to the virtual
// clock. It never goes backwards except by a seek.
//
// Frames. requestFrame() hands the next frame to the decoder thread and returns at once;
// completionStatus() tells when it is done (waiting up to a time-out). The frame goes into a
// 32-bit surface (X8R8G8B8: red in bits 16-23, the top byte 0) of the movie's coded size.
// There are two such surfaces: the decoder writes the back one while frameSurface() (the one
// drawn and filtered in place) stays untouched; a finished frame becomes frameSurface() when
// its completion is seen. The decoder works one frame ahead: as soon as the back surface is
// free it decodes the next frame into it, so a request mostly finds its frame done. A finished frame's time
// window (sampleTimes) runs from its start to the next frame's start (the last one to the end of the stream);
// the first frame after a seek starts at the seek target, so the windows leave no gap. seek() is exact: the
// decoder goes to the key frame before the target and decodes forward to the frame that covers it. Under the
// virtual clock (offscreen) requests complete before they return, so a run is reproducible.
//
// Sound. With `audio` on and the sound device open (platform::audio), the first audio track
// is decoded, resampled (libswresample) to the device's format and queued about 0.3 s ahead;
// it is held and resumed with the stream and dropped at a seek. One stream plays sound at a
// time (the first that asks); others stay silent. Sound that cannot play (no device, a
// device that takes nothing) never holds up the picture: the clock then falls back to the
// monotonic one.
//
// Threads: every method is for one thread (the program's); the decoder thread is internal.
// FFmpeg's libraries are opened on first use (platform/ffmpeg/library.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform::surface {
class Surface;
struct Rect;
enum class Result : uint8_t;
}  // namespace platform::surface

namespace platform::media {

constexpr int64_t kUnitsPerSecond = 10000000;  // 100 ns units

// Results of requestFrame and completionStatus.
enum class Result : uint8_t {
  Ok,           // done (a new frame is in frameSurface()), or nothing was pending
  Pending,      // the frame is still being decoded (the time-out ran out)
  Busy,         // requestFrame while an earlier request is pending
  EndOfStream,  // no frame left before the end; frameSurface() keeps its frame
  NotRunning,   // requestFrame on a stopped stream
  Failed,       // the frame surface could not be written (lost, locked), or no surfaces
};

// Flags of completionStatus, with the values of the streaming interface the program knew.
enum CompletionFlags : uint32_t {
  kNoUpdateOk = 1,  // with time-out 0: only look
  kWait = 2,        // wait up to the time-out
};
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class Stream {
 public:
  // Opens `path`; null on failure, with a one-line reason in *error (which file, why).
  static std::unique_ptr<Stream> open(const std::string& path, bool audio, std::string* error);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // The two frame surfaces (video memory, X8R8G8B8, the movie's size). False when they
  // cannot be made (a size beyond the surfaces' limits); requests then fail.
  bool createFrameSurfaces();

  int64_t duration() const;  // 0 for a still picture
  int width() const;
  int height() const;
  bool hasSound() const;  // this stream's sound is playing through the device

  // Running and held. run() on a running stream does nothing; so does stop() on a stopped one.
  void run();
  void stop();
  bool running() const;
  // Sets the stream time (clamped to 0..duration); the next requested frame covers it.
  void seek(int64_t time);
  int64_t time();

  // The next frame. async false: decodes and returns when done (for a still picture).
  Result requestFrame(bool async);
  // kWait with a time-out (kInfinite: no limit), or kNoUpdateOk with 0 to poll. Ok when the
  // last request is done (or none is pending), EndOfStream when it found no frame, Pending
  // when it is still being decoded.
  Result completionStatus(uint32_t flags, uint32_t timeoutMs);
  // The window of the frame in frameSurface(); (0, 0) before the first one.
  void sampleTimes(int64_t* start, int64_t* end) const;
  // The surface holding the newest finished frame; null before createFrameSurfaces().
  surface::Surface* frameSurface();
  // From the next frame decoded on: a picture in YUV 4:2:0 (8 or 10 bits) is kept as it was
  // decoded, its planes, and drawFrame converts it in the shader with the stream's matrix and
  // range; frameSurface() then does not hold it (framePlanar()). Off by default, and for a
  // still picture or without a GL context; other pictures are always converted.
  void setPlanes(bool on);
  bool framePlanar() const;
  // Draws the newest frame into `dst` of the back buffer, scaled: its planes, or the frame surface.
  surface::Result drawFrame(surface::Surface& backBuffer, const surface::Rect& dst);
  // Restores both frame surfaces when lost (their contents come back with the next frame).
  void restoreSurfaces();

  // Frames decoded so far, and those of them passed over for the clock (tests, benchmarks).
  int64_t framesDecoded() const;
  int64_t framesDropped() const;

 private:
  struct Impl;
  explicit Stream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::media
