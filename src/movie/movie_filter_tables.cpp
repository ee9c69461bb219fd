// The filter tables, built in the order and with the arithmetic the filters are defined by:
// products with the decimal constants in double, rounded to a 32-bit float wherever the value is
// held as one, truncation toward zero. Each rebuild also derives the eight-pixel form's figures
// and checks them against the table for every input.
#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "movie/movie_filter_pass.h"

namespace {

constexpr uint32_t kMinimumRestart = 65535;

// ---- Checks of the eight-pixel form ----------------------------------------------------------

// A multiplier m with weights[i] == (i x m) >> 16 for every i, when there is one.
bool exactMultiplier(const std::array<uint8_t, 256>& weights, uint16_t& m) {
  if (weights[0] != 0) return false;
  uint32_t lo = 0, hi = 65535;
  for (uint32_t i = 1; i < 256; ++i) {
    const uint32_t t = weights[i];
    lo = std::max(lo, (t * 65536 + i - 1) / i);
    hi = std::min<uint32_t>(hi, ((t + 1) * 65536 + i - 1) / i - 1);
    if (lo > hi) return false;
  }
  m = static_cast<uint16_t>(lo);
  return true;
}

inline uint32_t mulhi(uint32_t a, uint32_t b) { return (a * b) >> 16; }

// A saturated channel as the eight-pixel form computes it, in 16-bit lanes.
int fastSaturated(const MovieFilterFastForm& f, int c, int grey) {
  if (f.saturationToGrey) return grey;
  const int x = c + f.saturationOffset - grey;
  const int q = int(mulhi(uint32_t(uint16_t(x << f.saturationShift)), f.saturationMultiplier));
  return std::min(std::max(q - (f.saturationBase - grey), 0), 255);
}

// k x / 10 = (x << s) x (k x 65536 / (10 x 2^s)) / 65536, s as small as the multiplier allows.
// Negative factors come only from a hand-edited file; they take the pixel-by-pixel form.
bool deriveSaturation(const MovieFilterTables& t, MovieFilterFastForm& f, int k) {
  if (k < 0 || k > 80) return false;
  const int greyMax = t.weightRed[255] + t.weightGreen[255] + t.weightBlue[255];
  f.saturationToGrey = k == 0;
  if (k > 0) {
    const int offset = std::max(260, 10 * ((greyMax * 10 + 10 * k - 1) / (10 * k)));
    int shift = 0;
    while ((k * 65536 + 10 * (1 << shift) - 1) / (10 * (1 << shift)) > 65535) ++shift;
    if ((255 + offset) << shift > 65535) return false;
    f.saturationOffset = static_cast<uint16_t>(offset);
    f.saturationShift = static_cast<uint8_t>(shift);
    f.saturationMultiplier = static_cast<uint16_t>((k * 65536 + 10 * (1 << shift) - 1) / (10 * (1 << shift)));
    f.saturationBase = static_cast<uint16_t>(k * offset / 10);
  }
  for (int grey = 0; grey <= greyMax; ++grey)
    for (int c = 0; c < 256; ++c)
      if (t.clampTable[grey + t.saturation[c - grey + 255]] != fastSaturated(f, c, grey)) return false;
  return true;
}

int fastBrightness(const MovieFilterFastForm& f, int i) {
  return int(mulhi(uint32_t(i + f.brightnessOffset), f.brightnessMultiplier)) + f.brightnessAdd;
}

bool checkBrightness(const MovieFilterTables& t, const MovieFilterFastForm& f) {
  for (int i = 0; i < 256; ++i)
    if (fastBrightness(f, i) != t.brightness[i]) return false;
  return true;
}

// T follows the line (s x i + b) / d: i x br / 100 below 100, (|200 - br| x i + (br - 100) x 255)
// / 100 above. With b = C x d + s x B that is C + s x (i + B) / d, one multiplication.
bool deriveBrightness(const MovieFilterTables& t, MovieFilterFastForm& f, int br) {
  if (br == 100) return true;  // T is i itself; the eight-pixel form leaves the channels as they are
  // Black, white, or far outside the menu's range: one value throughout.
  f.brightnessOffset = 0;
  f.brightnessMultiplier = 0;
  f.brightnessAdd = t.brightness[0];
  if (checkBrightness(t, f)) return true;
  int s = br <= 100 ? br : std::abs(200 - br);
  int b = br <= 100 ? 0 : (br - 100) * 255;
  int d = 100;
  if (s <= 0 || s >= d || b < 0) return false;
  const int g = std::gcd(std::gcd(s, b), d);
  s /= g;
  b /= g;
  d /= g;
  for (int c = b / d; c >= 0 && b - c * d <= 255 * s; --c) {
    if ((b - c * d) % s != 0) continue;
    f.brightnessOffset = static_cast<uint16_t>((b - c * d) / s);
    f.brightnessAdd = static_cast<int16_t>(c);
    const int m = (s * 65536 + d - 1) / d;
    for (int mult : {m, m - 1, m + 1}) {
      if (mult < 0 || mult > 65535) continue;
      f.brightnessMultiplier = static_cast<uint16_t>(mult);
      if (checkBrightness(t, f)) return true;
    }
  }
  return false;
}

// The posterise table as the eight-pixel form builds it: the kept bits and their shifted copies.
int fastPosterized(int i, int n) {
  const int kept = i & (0xFF00 >> n) & 0xFF;
  int v = kept;
  for (int s = n; s < 8; s += n) v += (kept >> s) & (0xFF >> s);
  return v;
}

// ---- The tables --------------------------------------------------------------------------------

void buildOnce(MovieFilterTables& t) {
  for (int d = -255; d <= 255; ++d) {
    const int a = std::abs(d);
    const int m = (a & 0xC0) + ((a & 0x20) >> 1);
    const int v = std::min(6 * m, 255);
    t.edgeClass[d + 255] = static_cast<uint8_t>((255 - v) >> 6);
  }
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      for (int c = 0; c < 4; ++c) {
        const int k = std::min({a, b, c});
        t.edgeCombination[a][b][c] = static_cast<uint8_t>(k == 2 ? 1 : k);
      }
  for (int i = 0; i < 256; ++i) {
    t.weightRed[i] = static_cast<uint8_t>(i * 0.23);
    t.weightGreen[i] = static_cast<uint8_t>(i * 0.45);
    t.weightBlue[i] = static_cast<uint8_t>(i * 0.32);
  }
  for (int j = 0; j < 768; ++j) t.clampTable[j] = static_cast<uint8_t>(std::clamp(j - 255, 0, 255));
  MovieFilterFastForm& f = t.fast;
  f.weightsExact = exactMultiplier(t.weightRed, f.redMultiplier) &&
                   exactMultiplier(t.weightGreen, f.greenMultiplier) &&
                   exactMultiplier(t.weightBlue, f.blueMultiplier);
  t.builtOnce = true;
}

void buildPosterize(MovieFilterTables& t, int32_t value) {
  const int n = std::clamp(value / 10, 1, 8);
  for (int i = 0; i < 256; ++i) {
    int p = i;
    switch (n) {
      case 1:
        p = (i >> 7) * 255;
        break;
      case 2:
        p = (i >> 6) * 85;
        break;
      case 3:
        p = (i & 0xE0) + ((i & 0xE0) >> 3) + (i >> 6);
        break;
      case 4:
        p = (i >> 4) * 17;
        break;
      case 5:
        p = (i & 0xF8) + (i >> 5);
        break;
      case 6:
        p = (i & 0xFC) + (i >> 6);
        break;
      case 7:
        p = (i & 0xFE) + (i >> 7);
        break;
      default:
        break;  // every bit kept
    }
    t.posterize[i] = static_cast<uint8_t>(p);
  }
  bool exact = true;
  for (int i = 0; i < 256 && exact; ++i) exact = t.posterize[i] == fastPosterized(i, n);
  t.fast.posterizeExact = exact;
  t.fast.posterizeBits = static_cast<int8_t>(n);
  ++t.builds.posterize;
}

void buildSaturation(MovieFilterTables& t, int32_t value) {
  const int k = value / 10;
  for (int d = -255; d <= 255; ++d) {
    float v = static_cast<float>(k * d);
    v = static_cast<float>(v * 0.1);
    v = std::clamp(v, -255.0f, 255.0f);
    t.saturation[d + 255] = static_cast<int32_t>(255.0f + v);
  }
  t.fast.saturationExact = deriveSaturation(t, t.fast, k);
  ++t.builds.saturation;
}

void buildBrightness(MovieFilterTables& t, int32_t br) {
  for (int i = 0; i < 256; ++i) {
    int v;
    if (br == 100) {
      v = i;
    } else if (br < 100) {
      v = static_cast<int>(static_cast<float>(i * br * 0.01));
    } else {
      const float u = static_cast<float>(std::abs(200 - br) * 0.01 * i);
      const float w = std::clamp(static_cast<float>((br - 100) * 0.01 * 255 + u), 0.0f, 255.0f);
      v = static_cast<int>(w);
    }
    t.brightness[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));  // below 0: black, not wrapped
  }
  t.fast.brightnessExact = deriveBrightness(t, t.fast, br);
  ++t.builds.brightness;
}

void buildFinal(MovieFilterTables& t, int32_t sepia) {
  const int mr = sepia != 0 ? static_cast<int>(256 * 1.0) : 256;
  const int mg = sepia != 0 ? static_cast<int>(256 * 0.8) : 256;
  const int mb = sepia != 0 ? static_cast<int>(256 * 0.6) : 256;
  for (int i = 0; i < 256; ++i) {
    t.finalRed[i] = static_cast<uint8_t>((t.brightness[i] * mr) >> 8);
    t.finalGreen[i] = static_cast<uint8_t>((t.brightness[i] * mg) >> 8);
    t.finalBlue[i] = static_cast<uint8_t>((t.brightness[i] * mb) >> 8);
  }
  ++t.builds.final;
}

}  // namespace

MovieFilterSteps movieFilterSteps(const MovieFilterSettings& s, int32_t edgeDistance) {
  MovieFilterSteps steps;
  steps.edge = s.edge != 0;
  steps.posterize = s.posterize != 80;
  steps.saturation = s.saturation != 100;
  steps.toGrey = s.saturation == 0;
  steps.final = s.brightness != 100 || s.sepia != 0;
  steps.edgeDistance = std::max(edgeDistance, 1);
  return steps;
}

void updateMovieFilterTables(MovieFilterTables& t, uint32_t& minMs, const MovieFilterSettings& s) {
  if (!t.builtOnce) {
    minMs = kMinimumRestart;
    buildOnce(t);
  }
  if (s.posterize != t.lastPosterize) {
    minMs = kMinimumRestart;
    buildPosterize(t, s.posterize);
    t.lastPosterize = s.posterize;
  }
  if (s.saturation != t.lastSaturation) {
    minMs = kMinimumRestart;
    buildSaturation(t, s.saturation);
    t.lastSaturation = s.saturation;
  }
  if (s.brightness != t.lastBrightness) {
    minMs = kMinimumRestart;
    buildBrightness(t, s.brightness);
  }
  if (s.brightness != t.lastBrightness || s.sepia != t.lastSepia) {
    minMs = kMinimumRestart;
    buildFinal(t, s.sepia);
    t.lastBrightness = s.brightness;
    t.lastSepia = s.sepia;
  }
}

bool movieFastFormCovers(const MovieFilterFastForm& f, const MovieFilterSteps& steps) {
  if (steps.posterize && !f.posterizeExact) return false;
  if (steps.saturation && !f.weightsExact) return false;
  if (steps.saturation && !steps.toGrey && !f.saturationExact) return false;
  if (steps.final && !f.brightnessExact) return false;
  return true;
}
