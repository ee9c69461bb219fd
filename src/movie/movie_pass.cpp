#include "movie/movie_pass.h"

#include "gfx/draw/zu_draw.h"
#include "gfx/stream/zu_stream.h"
#include "movie/movie_filters.h"
#include "platform/surface/surface.h"

namespace movie_pass {
namespace {

// The filters on the frame surface in place: the decoder never writes the surface being shown.
template <class Pass>
void onFrameSurface(Pass pass) {
  platform::surface::Surface* f = zuStream::FrameSurface();
  if (!f || zuStream::FramePlanar()) return;  // a frame kept as planes was decoded unfiltered
  platform::PixelBuffer px{};
  if (f->lock(nullptr, platform::surface::LockWait, &px) != platform::surface::Result::Ok) return;
  const MovieFrame frame{static_cast<uint8_t*>(px.bits), px.pitch, px.width, px.height};
  const MovieFilterDisplay display{zuDraw::FirstColorBits(), zuDraw::Width(), zuDraw::Height()};
  pass(frame, display);
  f->unlock();
}

}  // namespace

void filterFirstFrame() {
  onFrameSurface([](const MovieFrame& f, const MovieFilterDisplay& d) { filterFirstMovieFrame(f, d); });
}

void filterFrame() {
  onFrameSurface([](const MovieFrame& f, const MovieFilterDisplay& d) { filterMovieFrame(f, d); });
}

bool filtersWouldRun() {
  return zuDraw::FirstColorBits() == 32 && !movieFiltersNeutral(movieFilterSettings());
}

uint32_t filterMs() { return movieFilterMs; }
uint32_t filterMinMs() { return movieFilterMinMs; }

// The minimum stays; the next first frame or table rebuild replaces it.
void reset() { movieFilterMs = 0; }

}  // namespace movie_pass
