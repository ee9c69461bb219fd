/*
 * Keeps one process-wide movie stream and wraps each call to it in guards, so callers may use any
 * function while nothing is open. LoadObject fills the shared state, Play and TogglePause change
 * its flags, and RequestFrame followed by CompletionStatus yields a picture for DrawFrame.
 * Platform results are turned into the numeric codes the callers compare with.
 */
#include "gfx/stream/zu_stream.h"

#include <cstdio>
#include <string>

#include "gfx/system/zu_system.h"
#include "platform/media/media.h"
#include "platform/surface/surface.h"

namespace zuStream {
namespace {

using platform::media::Result;

int32_t code(Result r) {
  switch (r) {
    case Result::Ok:
      return S_OK_CODE;
    case Result::Pending:
      return MS_S_PENDING;
    case Result::Busy:
      return MS_E_BUSY;
    case Result::EndOfStream:
      return MS_S_ENDOFSTREAM;
    // NotRunning and Failed both leave the switch and share E_FAIL_CODE, so callers cannot tell
    // them apart.
    case Result::NotRunning:
    case Result::Failed:
      break;
  }
  return E_FAIL_CODE;
}

}  // namespace

MovieStream& Stream() {
  static MovieStream s;
  return s;
}

int32_t Init() {
  MovieStream& s = Stream();
  s.stream.reset();
  s.loaded = s.running = s.paused = 0;
  s.duration = 0;
  s.frameWidth = s.frameHeight = 0;
  return S_OK_CODE;
}

void Exit() { Release(); }

int LoadObject(const char* fileName, int audio) {
  MovieStream& s = Stream();
  // Stop has to come before Release, which leaves the running flag alone. Both precede the open,
  // so a failed load leaves no movie rather than the previous one.
  if (s.running) Stop();
  if (s.loaded) Release();
  std::string error;
  auto stream = platform::media::Stream::open(fileName ? fileName : "", audio != 0, &error);
  if (!stream) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 0;
  }
  // The new stream is still local here: returning destroys it and the shared state stays unloaded.
  // Error returns 0, which becomes this function's result.
  if (!stream->createFrameSurfaces()) {
    return zuSystem::Error("zuStream::LoadObject", "DirectShow/ActiveMovieが使えません");
  }
  // These are read before the move, which leaves the local pointer null.
  s.duration = stream->duration();
  s.frameWidth = stream->width();
  s.frameHeight = stream->height();
  s.stream = std::move(stream);
  s.loaded = 1;
  s.running = 0;
  s.paused = 0;
  return 1;
}

void Release() {
  MovieStream& s = Stream();
  s.stream.reset();
  s.loaded = 0;
}

void Play() {
  MovieStream& s = Stream();
  if (!s.loaded) return;
  Rewind();
  s.stream->run();
  s.running = 1;
  s.paused = 0;
}

int TogglePause() {
  MovieStream& s = Stream();
  const int was = s.paused;
  if (!s.running || !s.stream) return was;
  if (s.paused) {
    s.stream->run();
  } else {
    // Holding uses the same platform stop as Stop does; running staying 1 is what marks the stream
    // as resumable.
    s.stream->stop();
  }
  s.paused = s.paused ? 0 : 1;
  return was;
}

void Stop() {
  MovieStream& s = Stream();
  if (!s.running) return;
  if (s.stream) s.stream->stop();
  s.running = 0;
  s.paused = 0;
}

void Rewind() {
  MovieStream& s = Stream();
  if (s.loaded && s.stream) s.stream->seek(0);
}

int GetStatus() {
  MovieStream& s = Stream();
  if (!s.loaded || !s.stream) return kNothingLoaded;
  s.duration = s.stream->duration();  // shorter once a cut file's data has ended
  // With duration 0, a time of 0 already satisfies this test, so a still picture reports kAtEnd,
  // not kRunning.
  if (s.stream->time() >= s.duration) return kAtEnd;
  if (s.paused) return kPaused;
  if (s.running) return kRunning;
  return kStopped;
}

void RequestFrame() {
  MovieStream& s = Stream();
  if (!s.loaded || !s.running || s.paused || !s.stream) return;
  const Result r = s.stream->requestFrame(s.duration != 0);
  // The zero time-out keeps the poll from waiting, and its result is dropped; callers learn the
  // outcome through CompletionStatus.
  if (r == Result::Busy) s.stream->completionStatus(platform::media::kNoUpdateOk, 0);
}

int64_t GetTime() {
  MovieStream& s = Stream();
  return s.loaded && s.stream ? s.stream->time() : 0;
}

void Seek(int64_t time) {
  MovieStream& s = Stream();
  if (s.loaded && s.stream) s.stream->seek(time);
}

// Both pointers must be valid, since they are zeroed before the loaded check.
void GetSampleTimes(int64_t* start, int64_t* end) {
  MovieStream& s = Stream();
  *start = *end = 0;
  if (s.loaded && s.stream) s.stream->sampleTimes(start, end);
}

int32_t CompletionStatus(uint32_t flags, uint32_t milliseconds) {
  MovieStream& s = Stream();
  if (!s.loaded || !s.stream) return E_FAIL_CODE;
  // Only the endless time-out is translated; flags pass unchanged, so the COMPSTAT_ bits must
  // match the platform's.
  return code(s.stream->completionStatus(
      flags, milliseconds == INFINITE_WAIT ? platform::media::kInfinite : milliseconds));
}

// The pointer is borrowed: Release or another LoadObject ends its life.
platform::surface::Surface* FrameSurface() {
  MovieStream& s = Stream();
  return s.loaded && s.stream ? s.stream->frameSurface() : nullptr;
}

void SetPlanes(int on) {
  MovieStream& s = Stream();
  if (s.loaded && s.stream) s.stream->setPlanes(on != 0);
}

int FramePlanar() {
  MovieStream& s = Stream();
  return s.loaded && s.stream && s.stream->framePlanar() ? 1 : 0;
}

platform::surface::Result DrawFrame(platform::surface::Surface& backBuffer,
                                    const platform::surface::Rect& to) {
  MovieStream& s = Stream();
  if (!s.loaded || !s.stream) return platform::surface::Result::Failed;
  return s.stream->drawFrame(backBuffer, to);
}

void RestoreSurface() {
  MovieStream& s = Stream();
  if (s.stream) s.stream->restoreSurfaces();
}

}  // namespace zuStream
