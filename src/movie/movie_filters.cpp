// The movie filters as a whole: the gate, the lazily built tables, the edge distance, the
// process-wide state and the timed pass.
#include "movie/movie_filters.h"

#include <algorithm>

#include "config/settings.h"
#include "movie/movie_filter_pass.h"
#include "platform/os/os.h"

MovieFilterTables movieFilterTables;
uint32_t movieFilterMs = 0;
// 65535 stands for no pass timed yet, so a shorter pass replaces it in timedPass.
uint32_t movieFilterMinMs = 65535;

MovieFilterSettings movieFilterSettings() {
  MovieFilterSettings s;
  s.edge = settings.Movie_EDGE;
  s.posterize = settings.Movie_POSTERIZE;
  s.saturation = settings.Movie_SATURATION;
  s.brightness = settings.Movie_BRIGHTNESS;
  s.sepia = settings.Movie_SEPIA;
  return s;
}

bool movieFiltersNeutral(const MovieFilterSettings& s) {
  return s.edge == 0 && s.posterize == 80 && s.saturation == 100 && s.brightness == 100 && s.sepia == 0;
}

// For a 4:3 frame both rules agree: 640 x 480 gives 480 / 60 = 8 and 640 / 80 = 8. A 1280 x 720
// frame on a 4:3 display takes 1280 / 80 = 16. The size test guards both divisions, and the final
// max keeps e at 1 where a small frame would divide down to 0.
int32_t movieEdgeDistance(int32_t frameWidth, int32_t frameHeight, const MovieFilterDisplay& display) {
  bool displayWider = false;
  if (display.width > 0 && display.height > 0 && frameHeight > 0) {
    const float displayAspect = float(display.width) / float(display.height);
    const float frameAspect = float(frameWidth) / float(frameHeight);
    displayWider = displayAspect > frameAspect;
  }
  return std::max(displayWider ? frameHeight / 60 : frameWidth / 80, 1);
}

namespace {

bool usable(const MovieFrame& f) {
  // Widening to 64 bits keeps 4 x width from overflowing for a huge width. A negative pitch fails
  // the comparison too.
  return f.pixels != nullptr && f.width > 0 && f.height > 0 && f.pitch >= 4 * int64_t(f.width);
}

}  // namespace

int applyMovieFilters(MovieFilterTables& tables, uint32_t& minMs, const MovieFilterSettings& s,
                      const MovieFilterDisplay& display, const MovieFrame& source, const MovieFrame& target,
                      const MovieFilterOptions& options) {
  if (display.bitsPerPixel != 32 || movieFiltersNeutral(s)) return 0;
  if (!usable(source) || !usable(target) || source.width != target.width || source.height != target.height)
    return 0;
  // In place, row y must have the same address in both frames; with differing pitches, writing one
  // row would overwrite pixels of another that may still have to be read.
  if (source.pixels == target.pixels && source.pitch != target.pitch) return 0;
  // Comes after every early return, so a refused frame neither builds tables nor restarts the
  // minimum.
  updateMovieFilterTables(tables, minMs, s);
  const int32_t e = options.edgeDistance > 0 ? options.edgeDistance
                                             : movieEdgeDistance(source.width, source.height, display);
  runMovieFilterPass(tables, movieFilterSteps(s, e), source, target, options.threads, options.form);
  return 1;
}

int applyMovieFilters(const MovieFrame& source, const MovieFrame& target, const MovieFilterDisplay& display) {
  return applyMovieFilters(movieFilterTables, movieFilterMinMs, movieFilterSettings(), display, source,
                           target);
}

int applyMovieFilters(const MovieFrame& frame, const MovieFilterDisplay& display) {
  return applyMovieFilters(frame, frame, display);
}

namespace {

int timedPass(const MovieFrame& source, const MovieFrame& target, const MovieFilterDisplay& display,
              bool first) {
  const uint32_t start = platform::os::timeGetTime();
  const int result = applyMovieFilters(source, target, display);
  // Unsigned subtraction stays right when the clock wraps: from 4294967290 to 4 gives 10 ms.
  movieFilterMs = platform::os::timeGetTime() - start;
  // Must follow the pass: a table rebuild inside it has just put the minimum back to 65535, so
  // this time starts the new one. A first frame replaces the minimum even when it took longer.
  if (first || movieFilterMs < movieFilterMinMs) movieFilterMinMs = movieFilterMs;
  return result;
}

}  // namespace

int filterMovieFrame(const MovieFrame& source, const MovieFrame& target, const MovieFilterDisplay& display) {
  return timedPass(source, target, display, false);
}

int filterMovieFrame(const MovieFrame& frame, const MovieFilterDisplay& display) {
  return timedPass(frame, frame, display, false);
}

int filterFirstMovieFrame(const MovieFrame& source, const MovieFrame& target,
                          const MovieFilterDisplay& display) {
  return timedPass(source, target, display, true);
}

int filterFirstMovieFrame(const MovieFrame& frame, const MovieFilterDisplay& display) {
  return timedPass(frame, frame, display, true);
}
