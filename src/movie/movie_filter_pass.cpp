// The pass over a frame: the pixel-by-pixel form straight from the tables, and the eight-pixel
// form (SSE2, always there on x86-64) that computes the same figures with shifts and
// multiplications. Rows run from the bottom up and pixels from right to left, every group of
// pixels read before it is written, so that in place the edge references (left of and above the
// pixel) are still unfiltered. A pass split over threads runs in bands of rows; in place, a band
// reads the rows just above it from a copy taken before any band starts.
#include "movie/movie_filter_pass.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/os/os.h"

#if defined(__SSE2__)
#include "movie/movie_filter_kernel.h"
#endif

namespace {

// Below this many pixels per band a thread costs more than it saves.
constexpr int64_t kPixelsPerBand = 32768;

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

struct Pass {
  const MovieFilterTables* t = nullptr;
  MovieFilterSteps steps;
  const int32_t* columns = nullptr;  // off[x] = max(x - e, 0)
};

// ---- Pixel by pixel ----------------------------------------------------------------------------

inline uint32_t filterPixel(const Pass& pass, uint32_t p, uint32_t q1, uint32_t q2) {
  const MovieFilterTables& t = *pass.t;
  const MovieFilterSteps& s = pass.steps;
  int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  if (s.edge) {
    const uint32_t ref = ((q1 >> 1) & 0x7F7F7F) + ((q2 >> 1) & 0x7F7F7F);
    if ((p & 0xE0E0E0) != (ref & 0xE0E0E0)) {
      const int k = t.edgeCombination[t.edgeClass[r - int((ref >> 16) & 0xFF) + 255]]
                                     [t.edgeClass[g - int((ref >> 8) & 0xFF) + 255]]
                                     [t.edgeClass[b - int(ref & 0xFF) + 255]];
      if (k == 0) {
        r = g = b = 0;
      } else if (k == 1) {
        r += (255 - r) >> 4;
        g += (255 - g) >> 4;
        b += (255 - b) >> 4;
      }
    }
  }
  if (s.posterize) {
    r = t.posterize[r];
    g = t.posterize[g];
    b = t.posterize[b];
  }
  if (s.saturation) {
    const int grey = t.weightRed[r] + t.weightGreen[g] + t.weightBlue[b];
    if (s.toGrey) {
      r = g = b = grey;
    } else {
      r = t.clampTable[grey + t.saturation[r - grey + 255]];
      g = t.clampTable[grey + t.saturation[g - grey + 255]];
      b = t.clampTable[grey + t.saturation[b - grey + 255]];
    }
  }
  if (s.final) {
    r = t.finalRed[r];
    g = t.finalGreen[g];
    b = t.finalBlue[b];
  }
  return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Pixels [0, end) of a row, right to left. row: the unfiltered row; above: the unfiltered row the
// upward references lie in; out: where the row is written (row itself in place).
void rowPixels(const Pass& pass, const uint8_t* row, const uint8_t* above, uint8_t* out, int end) {
  if (pass.steps.edge) {
    for (int x = end - 1; x >= 0; --x) {
      const int o = pass.columns[x];
      store32(out + 4 * x,
              filterPixel(pass, load32(row + 4 * x), load32(row + 4 * o), load32(above + 4 * o)));
    }
  } else {
    for (int x = end - 1; x >= 0; --x) store32(out + 4 * x, filterPixel(pass, load32(row + 4 * x), 0, 0));
  }
}

// ---- Eight pixels at a time ----------------------------------------------------------------------

MovieFastRow fastRow(const MovieFilterTables& t, const MovieFilterSteps& s) {
  const MovieFilterFastForm& f = t.fast;
  MovieFastRow p;
  p.edgeDistance = s.edge ? s.edgeDistance : 0;
  const int n = f.posterizeBits;
  p.posterize = s.posterize && n < 8;
  p.keep = 0x010101u * ((0xFF00u >> n) & 0xFF);
  for (int shift = n; shift < 8 && p.posterize; shift += n) {
    p.shift[p.copies] = shift;
    p.shiftMask[p.copies] = 0x010101u * (0xFFu >> shift);
    ++p.copies;
  }
  p.topClear = p.posterize;
  p.saturation = s.saturation;
  p.toGrey = s.toGrey || f.saturationToGrey;
  p.weightRed = f.redMultiplier;
  p.weightGreen = f.greenMultiplier;
  p.weightBlue = f.blueMultiplier;
  p.saturationOffset = f.saturationOffset;
  p.saturationMultiplier = f.saturationMultiplier;
  p.saturationBase = f.saturationBase;
  p.saturationShift = f.saturationShift;
  p.brightness = s.final && t.lastBrightness != 100;
  p.brightnessOffset = f.brightnessOffset;
  p.brightnessMultiplier = f.brightnessMultiplier;
  p.brightnessAdd = f.brightnessAdd;
  if (s.final && t.lastSepia != 0) {
    p.greenMultiplier = 204 << 8;  // (c x 204) >> 8 as the high half of c x (204 << 8)
    p.blueMultiplier = 153 << 8;
  }
  p.planar = p.saturation || p.brightness || p.greenMultiplier || p.blueMultiplier;
  return p;
}

// ---- Bands ---------------------------------------------------------------------------------------

enum class Form { Pixels, Sse2, Avx2 };

bool processorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = movieFastRowsAvx2Built && __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

// Rows [y0, y1), bottom up. copy: in place and split, the rows [copyFirst, y0) as they were
// before the pass; otherwise null.
void runBand(const Pass& pass, Form form, const MovieFastRow& fast, const MovieFrame& source,
             const MovieFrame& target, int y0, int y1, const uint8_t* copy, int copyFirst) {
  const int e = pass.steps.edgeDistance;
  const int w = source.width;
#if defined(__SSE2__)
  const FastKernel<Sse2> kernel(fast);
#else
  (void)fast;
#endif
  for (int y = y1 - 1; y >= y0; --y) {
    const uint8_t* row = source.pixels + int64_t(y) * source.pitch;
    const int ya = y - e > 0 ? y - e : y;
    const uint8_t* above = source.pixels + int64_t(ya) * source.pitch;
    if (copy && ya < y0) above = copy + int64_t(ya - copyFirst) * w * 4;
    uint8_t* out = target.pixels + int64_t(y) * target.pitch;
    int start = w;
    if (form == Form::Avx2) start = movieFastRowAvx2(fast, row, above, out, w);
#if defined(__SSE2__)
    if (form == Form::Sse2) start = kernel.row(row, above, out, w);
#endif
    rowPixels(pass, row, above, out, start);
  }
}

}  // namespace

void runMovieFilterPass(const MovieFilterTables& tables, const MovieFilterSteps& steps,
                        const MovieFrame& source, const MovieFrame& target, int32_t threads,
                        MovieFilterForm requested) {
  const int w = source.width, h = source.height;
  Pass pass;
  pass.t = &tables;
  pass.steps = steps;
  std::vector<int32_t> columns;
  if (steps.edge) {
    columns.resize(size_t(w));
    for (int x = 0; x < w; ++x) columns[size_t(x)] = std::max(x - steps.edgeDistance, 0);
    pass.columns = columns.data();
  }
  Form form = Form::Pixels;
  MovieFastRow fast;
  if (requested != MovieFilterForm::PixelByPixel && movieFastFormCovers(tables.fast, steps)) {
    fast = fastRow(tables, steps);
#if defined(__SSE2__)
    form = Form::Sse2;
#endif
    if (requested == MovieFilterForm::Fastest && processorHasAvx2()) form = Form::Avx2;
  }

  // Bands are handed out one at a time, so more bands than threads keep every thread busy when
  // some run slower; in place with edges each band costs a copy of e rows, so there it is one
  // band per thread.
  const int threadCount = threads > 0 ? threads : platform::os::processorCount();
  const bool copyAbove = steps.edge && source.pixels == target.pixels;
  const int64_t byWork = std::max<int64_t>(1, int64_t(w) * h / kPixelsPerBand);
  int bands = copyAbove ? threadCount : 4 * threadCount;
  if (threads <= 0) bands = int(std::min<int64_t>(bands, byWork));
  bands = std::clamp(bands, 1, h);
  if (bands == 1 || threadCount == 1) {
    runBand(pass, form, fast, source, target, 0, h, nullptr, 0);
    return;
  }

  auto bandStart = [&](int i) { return int(int64_t(h) * i / bands); };
  // In place, a band's upward references reach up to e rows into the band above, which may be
  // filtered first: those rows are copied before any band starts.
  const int e = steps.edgeDistance;
  std::vector<std::vector<uint8_t>> copies(static_cast<size_t>(bands));
  std::vector<int> copyFirst(size_t(bands), 0);
  if (copyAbove) {
    for (int i = 1; i < bands; ++i) {
      const int y0 = bandStart(i);
      const int first = std::max(0, y0 - e);
      copyFirst[size_t(i)] = first;
      copies[size_t(i)].resize(size_t(y0 - first) * size_t(w) * 4);
      for (int y = first; y < y0; ++y)
        std::memcpy(copies[size_t(i)].data() + size_t(y - first) * size_t(w) * 4,
                    source.pixels + int64_t(y) * source.pitch, size_t(w) * 4);
    }
  }
  platform::os::parallelFor(
      bands,
      [&](int i) {
        const uint8_t* copy = copyAbove && i > 0 ? copies[size_t(i)].data() : nullptr;
        runBand(pass, form, fast, source, target, bandStart(i), bandStart(i + 1), copy, copyFirst[size_t(i)]);
      },
      threadCount);
}
