// Opening a movie file as the background, and letting its work finish.
#include <algorithm>
#include <cstdio>

#include "config/settings.h"
#include "gfx/draw/zu_draw.h"
#include "gfx/stream/zu_stream.h"
#include "movie/movie.h"
#include "movie/movie_pass.h"
#include "platform/os/os.h"
#include "platform/surface/surface.h"

int32_t movieActive = 0;
int32_t stillSurface = 0;
int32_t frameRequested = 0;
int32_t frameFiltered = 0;
uint32_t movieDecodeMs = 0;

namespace {

const int32_t* pauseFlag = nullptr;
constexpr uint32_t kFirstFrameWaitMs = 3000;

// The still picture's frame into a surface of its own; the stream then goes.
void keepStillPicture() {
  const zuStream::MovieStream& s = zuStream::Stream();
  stillSurface = zuDraw::CreateObject(unsigned(s.frameWidth), unsigned(s.frameHeight), 2);
  platform::surface::Surface* target = zuDraw::ObjectSurface(stillSurface);
  platform::surface::Surface* frame = zuStream::FrameSurface();
  if (stillSurface && target && frame) {
    const platform::surface::Rect all{0, 0, s.frameWidth, s.frameHeight};
    if (target->bltFast(0, 0, *frame, &all, false) == platform::surface::Result::Lost) zuDraw::Restore();
  }
  zuStream::Stop();
  zuStream::Release();
}

// The previous movie again at `at`, after a file that could not be played; 0.
int fallBack(int64_t at) {
  if (movieActive == 1) {
    movieActive = 0;
    const std::string previous = settings.movieFile;
    openMovie(previous, at);
  }
  return 0;
}

}  // namespace

void setMoviePauseFlag(const int32_t* paused) { pauseFlag = paused; }

int openMovie(const std::string& path, int64_t start) {
  // The settings file keeps the name on one line: a name with a line break is refused when it
  // is chosen, and whatever plays goes on.
  if (path.find_first_of("\r\n") != std::string::npos) {
    std::string shown;
    for (char c : path)
      shown += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    std::fprintf(
        stderr, "cannot open the movie \"%s\": its name holds a line break, which the settings cannot keep\n",
        shown.c_str());
    return 0;
  }

  // 1: where the present movie is, to go back to it if the new one fails.
  int64_t fallback = 0;
  if (movieActive == 1 && zuStream::Stream().duration != 0) fallback = zuStream::GetTime();

  // 2, 3: the stream takes the whole path (it opens every name as a local file).
  const int r = zuStream::LoadObject(path.c_str(), 1);

  // 5: the previous movie again, at its time.
  if (r != 1) return fallBack(fallback);

  // 6: the start position, never beyond the end.
  const zuStream::MovieStream& s = zuStream::Stream();
  if (start > s.duration) start = s.duration;
  settings.movieStartTime = start;
  zuStream::Play();
  if (start != 0) zuStream::Seek(start);

  // 7: the first frame, timed. A movie whose start gives no picture is no background: the
  // desktop (or the previous movie) stays, and one line says why.
  const uint32_t t0 = platform::os::timeGetTime();
  zuStream::RequestFrame();
  if (s.duration != 0 &&
      zuStream::CompletionStatus(zuStream::COMPSTAT_WAIT, kFirstFrameWaitMs) == zuStream::MS_S_ENDOFSTREAM) {
    std::fprintf(stderr, "cannot play the movie \"%s\": no picture could be decoded from its start\n",
                 path.c_str());
    zuStream::Stop();
    zuStream::Release();
    return fallBack(fallback);
  }
  movieDecodeMs = platform::os::timeGetTime() - t0;

  // 8
  if (stillSurface != 0) {
    zuDraw::ReleaseObject(stillSurface);
    stillSurface = 0;
  }

  // 9: the first filter pass; its time is the new minimum.
  movie_pass::filterFirstFrame();

  // 10
  if (s.duration == 0) {
    keepStillPicture();
  } else if (pauseFlag && *pauseFlag == 1) {
    zuStream::TogglePause();
  }

  // 11
  movieActive = 1;
  settings.movieFile = path;
  addRecentMovie(path);
  return 1;
}

int finishMovieWork() {
  if (movieActive == 1 && zuStream::Stream().duration != 0)
    zuStream::CompletionStatus(zuStream::COMPSTAT_WAIT, zuStream::INFINITE_WAIT);
  // A one-pixel lock returns once the display has done its queued work on the target.
  if (platform::surface::Surface* target = zuDraw::DrawingTarget()) {
    const platform::surface::Rect pixel{0, 0, 1, 1};
    platform::PixelBuffer px{};
    if (target->lock(&pixel, platform::surface::LockWait, &px) == platform::surface::Result::Ok)
      target->unlock();
  }
  return 1;
}

const std::string& addRecentMovie(const std::string& path) {
  auto& list = settings.recentMovies;
  size_t n = list.size() - 1;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].empty() || list[i][0] == '*' || list[i] == path) {
      n = i;
      break;
    }
  }
  for (size_t i = n; i > 0; --i) list[i] = list[i - 1];
  list[0] = path;
  return list[0];
}

void resetMovieState() {
  zuStream::Release();
  if (stillSurface != 0) zuDraw::ReleaseObject(stillSurface);
  movieActive = stillSurface = frameRequested = frameFiltered = 0;
  movieDecodeMs = 0;
  movie_pass::reset();
}
