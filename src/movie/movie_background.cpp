// The movie in every frame: advancing it with its clock, drawing it letterboxed, filtering
// each decoded frame once.
#include <algorithm>

#include "config/settings.h"
#include "gfx/draw/zu_draw.h"
#include "gfx/stream/zu_stream.h"
#include "movie/movie.h"
#include "movie/movie_pass.h"
#include "platform/os/os.h"
#include "platform/surface/surface.h"

namespace {

constexpr int kCatchUpRequests = 11;
constexpr uint32_t kDrawWaitMs = 3000;

// Duration 0 marks a still picture, which has no clock to follow.
bool playingStream() { return movieActive == 1 && zuStream::Stream().duration != 0; }

}  // namespace

int32_t advanceMovie() {
  frameRequested = 0;
  if (!playingStream()) return 0;
  // The end: from the start again.
  if (zuStream::GetStatus() == zuStream::kAtEnd) {
    // Play rewinds before it runs, so the time read below belongs to the new round.
    zuStream::Play();
    zuStream::RequestFrame();
    frameRequested = 1;
  }
  int64_t now = zuStream::GetTime();
  settings.movieStartTime = now;
  // Timing starts here, so the request made after a restart above is not part of movieDecodeMs.
  const uint32_t t0 = platform::os::timeGetTime();
  // At time 0 nothing can be late, so the catch-up is skipped.
  if (now != 0) {
    int64_t start = 0, end = 0;
    zuStream::GetSampleTimes(&start, &end);
    now = zuStream::GetTime();
    // Until the decoded frame is the one for the present moment: frames are skipped rather
    // than the movie slowed down, at most eleven requests a frame.
    for (int i = 0; i < kCatchUpRequests; ++i) {
      // With a sample window of 400000 to 733333, a clock at 700000 ends the loop at once, while
      // one at 1000000 asks for another frame.
      if (start <= now && now <= end) break;
      // Polls the request already made in this advance, without waiting, before the next one is
      // issued.
      if (frameRequested == 1) zuStream::CompletionStatus(zuStream::COMPSTAT_NOUPDATEOK, 0);
      zuStream::RequestFrame();
      frameRequested = 1;
      zuStream::GetSampleTimes(&start, &end);
      now = zuStream::GetTime();
      settings.movieStartTime = now;
      // Requests past the end bring nothing; the restart is left to the test at the top of the
      // next advance.
      if (zuStream::GetStatus() == zuStream::kAtEnd) break;
    }
  }
  movieDecodeMs = platform::os::timeGetTime() - t0;
  return frameRequested;
}

int32_t waitMovieFrame(uint32_t timeoutMs) {
  // The 0 here also means that nothing was requested, so callers that filter on 0 test
  // frameRequested as well.
  if (frameRequested != 1) return 0;
  return zuStream::CompletionStatus(zuStream::COMPSTAT_WAIT, timeoutMs);
}

MovieLetterbox movieLetterbox(int32_t W, int32_t H, int32_t w, int32_t h) {
  MovieLetterbox b;
  // Without a frame size there is nothing to scale: the rectangle stays empty, there are no bars,
  // and the divisions below are never reached with zero.
  if (w <= 0 || h <= 0) return b;
  const float sx = float(W) / float(w), sy = float(H) / float(h);
  // The epsilon keeps an exact fit from truncating a pixel short.
  const float s = std::min(sx, sy) + 1.1920929e-7f;
  const int32_t dw = int32_t(float(w) * s), dh = int32_t(float(h) * s);
  MovieRect& p = b.picture;
  p.left = (W - dw) / 2;
  p.top = (H - dh) / 2;
  p.right = p.left + dw;
  p.bottom = p.top + dh;
  // The wider display gets side bars: 640 x 480 on 1920 x 1080 gives ratios 3 and 2.25, a picture
  // 1440 wide from 240 to 1680, and bars 0 to 240 and 1680 to 1920.
  if (sx > sy) {
    b.barCount = 2;
    b.bars[0] = {0, 0, p.left, p.bottom};
    b.bars[1] = {p.right, 0, W, p.bottom};
  } else if (sx < sy) {
    // The taller display gets bars above and below: 1920 x 800 on 1920 x 1080 puts the picture
    // from 140 to 940.
    b.barCount = 2;
    b.bars[0] = {0, 0, W, p.top};
    b.bars[1] = {0, p.bottom, W, H};
  }
  return b;
}

void drawMovieBackground() {
  const zuStream::MovieStream& s = zuStream::Stream();
  const bool still = s.duration == 0;
  int32_t w = s.frameWidth, h = s.frameHeight;
  if (still && stillSurface != 0) {
    const zuDraw::DrawObject& o = zuDraw::Object(stillSurface);
    w = o.width;
    h = o.height;
  }
  const MovieLetterbox box = movieLetterbox(zuDraw::Width(), zuDraw::Height(), w, h);
  for (int i = 0; i < box.barCount; ++i)
    zuDraw::ClearRect(box.bars[i].left, box.bars[i].top, box.bars[i].right, box.bars[i].bottom);
  const MovieRect& p = box.picture;
  if (still) {
    if (stillSurface != 0)
      zuDraw::StretchObject(p.left, p.top, stillSurface, 0, 0, w, h, p.right - p.left, p.bottom - p.top);
    return;
  }
  // Without a filter pass the frames stay as the decoder's planes and are converted while drawn:
  // far less to upload than the converted picture.
  zuStream::SetPlanes(movie_pass::filtersWouldRun() ? 0 : 1);
  if (frameRequested == 1 && frameFiltered == 0 && waitMovieFrame(kDrawWaitMs) == 0) {
    movie_pass::filterFrame();
    frameFiltered = 1;
  }
  platform::surface::Surface* back = zuDraw::BackBuffer();
  if (!back) return;
  const platform::surface::Rect to{p.left, p.top, p.right, p.bottom};
  if (zuStream::DrawFrame(*back, to) == platform::surface::Result::Lost) zuDraw::Restore();
}

void filterFinishedMovieFrame() {
  // A time-out of 0 makes this a poll, so a frame still decoding is left for drawMovieBackground
  // to wait for and filter.
  if (frameRequested == 1 && waitMovieFrame(0) == 0 && frameFiltered == 0) {
    movie_pass::filterFrame();
    frameFiltered = 1;
  }
}

MovieFigures movieFigures() {
  MovieFigures f;
  const zuStream::MovieStream& s = zuStream::Stream();
  f.width = s.frameWidth;
  f.height = s.frameHeight;
  f.decodeMs = movieDecodeMs;
  f.filterMs = movie_pass::filterMs();
  f.filterMinMs = movie_pass::filterMinMs();
  return f;
}
