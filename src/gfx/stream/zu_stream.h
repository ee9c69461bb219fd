// zuStream: the graphics library's movie stream, one per process (MovieStream).
//
// A thin layer over platform::media: a file opened as a read stream whose video frames are
// decoded one at a time on request into a frame surface owned by the stream, while its first
// audio track plays through the sound device. The program reads the frame surface only after
// the request's completion has been seen (CompletionStatus).
//
// States: empty (Init) -> loaded (LoadObject; not running) -> running (Play) <-> paused
// (TogglePause) -> stopped (Stop: loaded, not running) -> empty (Release). A new LoadObject
// stops and releases the previous stream first, so only one movie is ever open.
//
// Results keep the conventions of the streaming interface the program was written against:
// LoadObject 1/0; CompletionStatus 0 (S_OK) when the frame is done, else one of the codes below.
#pragma once

#include <cstdint>
#include <memory>

namespace platform::media {
class Stream;
}
namespace platform::surface {
class Surface;
struct Rect;
enum class Result : uint8_t;
}  // namespace platform::surface

namespace zuStream {

// Results of CompletionStatus and of the update behind RequestFrame.
enum : int32_t {
  S_OK_CODE = 0,
  MS_S_PENDING = 0x00040001,
  MS_S_NOUPDATE = 0x00040002,
  MS_S_ENDOFSTREAM = 0x00040003,
  MS_E_BUSY = int32_t(0x80040406),
  E_FAIL_CODE = int32_t(0x80004005),
};
// CompletionStatus flags and the endless time-out.
constexpr uint32_t COMPSTAT_NOUPDATEOK = 1;
constexpr uint32_t COMPSTAT_WAIT = 2;
constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

// GetStatus values.
enum Status : int { kNothingLoaded = 0, kRunning = 1, kPaused = 2, kStopped = 3, kAtEnd = 4 };

struct MovieStream {
  std::unique_ptr<platform::media::Stream> stream;  // null when none
  int32_t loaded = 0;
  int32_t running = 0;
  int32_t paused = 0;
  int64_t duration = 0;  // 100 ns; 0 for a still picture
  int32_t frameWidth = 0, frameHeight = 0;
};

MovieStream& Stream();

// All pointers null and flags 0; the result is 0 (S_OK). Called by zuDraw::Screen.
int32_t Init();
// Release. Called by the shutdown.
void Exit();
// Opens `fileName` (a path; it is always opened as a local file). audio != 0: with its sound.
// 1 on success; 0 on failure: without a message when the file cannot be opened (its reason goes
// to stderr as one line), with the error box when it opened but no frame surface can be made.
int LoadObject(const char* fileName, int audio);
void Release();
// When loaded: Rewind, run; running = 1, paused = 0.
void Play();
// When running: resumes a held stream or holds a running one; returns the previous paused flag.
int TogglePause();
// When running: stops; running = 0, paused = 0.
void Stop();
// When loaded: seeks to 0.
void Rewind();
// 0 nothing loaded; 4 when the stream time has reached the duration (tested first), else 2
// paused, 1 running, 3 loaded and not running.
int GetStatus();
// When loaded, running and not paused: asks for the next frame (asynchronously, or at once for a
// still picture); a busy sample is only polled.
void RequestFrame();

// The rest of what the program reads: 0 when nothing is loaded.
int64_t GetTime();
void Seek(int64_t time);
void GetSampleTimes(int64_t* start, int64_t* end);
int32_t CompletionStatus(uint32_t flags, uint32_t milliseconds);
// The frame surface (the newest finished frame); null when none.
platform::surface::Surface* FrameSurface();
// Frames from the next one on kept as their decoded planes (YUV 4:2:0) and converted while
// drawn (on != 0), or converted into the frame surface; the filters need the latter.
void SetPlanes(int on);
// The newest frame is kept as planes: the frame surface does not hold it.
int FramePlanar();
// Draws the newest frame into `to` of the back buffer; Lost, Failed, or Ok.
platform::surface::Result DrawFrame(platform::surface::Surface& backBuffer,
                                    const platform::surface::Rect& to);
// zuDraw::Restore's seam: the frame surfaces when lost.
void RestoreSurface();

}  // namespace zuStream
