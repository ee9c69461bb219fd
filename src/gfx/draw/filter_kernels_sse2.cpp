// The speed-critical 32-bit loops. On x86-64 they use SSE2 (always present
// there); elsewhere the scalar loops below give the same figures.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "gfx/draw/filter_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zuDraw::filter_detail {

namespace {

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// One pixel of the fast forms: per colour byte min(255, hi16((2c + 1) x F)
// [+ hi16((2t + 1) x G)]); byte 3 becomes 0.
inline uint32_t blendPixel(uint32_t s, uint32_t t, int F, int G) {
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) {
    const uint32_t a = (s >> (8 * c)) & 0xFF, b = (t >> (8 * c)) & 0xFF;
    const uint32_t v = (((2 * a + 1) * uint32_t(F)) >> 16) + (((2 * b + 1) * uint32_t(G)) >> 16);
    out |= std::min(v, 255u) << (8 * c);
  }
  return out;
}

inline uint32_t brightPixel(uint32_t s, int F) {
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) {
    const uint32_t v = ((2 * ((s >> (8 * c)) & 0xFF) + 1) * uint32_t(F)) >> 16;
    out |= std::min(v, 255u) << (8 * c);
  }
  return out;
}

#if defined(__SSE2__)
// The weight in the three colour lanes of each pixel, 0 in the fourth.
inline __m128i laneWeights(int F) {
  const short w = short(F);
  return _mm_set_epi16(0, w, w, w, 0, w, w, w);
}
inline __m128i doubledPlusOne(__m128i v) { return _mm_or_si128(_mm_add_epi16(v, v), _mm_set1_epi16(1)); }
#endif

// A multiplier m with weights[v] == (v x m) >> 16 for every v, when there is
// one. Weights that are truncated products (all the ones this program builds)
// have one, and the grey is then computed by multiplying with exactly the
// figures of the lookup.
bool exactMultiplier(const uint8_t* weights, uint32_t& m) {
  if (weights[0] != 0) return false;
  uint32_t lo = 0, hi = 65535;
  for (uint32_t v = 1; v < 256; ++v) {
    const uint32_t t = weights[v];
    lo = std::max(lo, (t * 65536 + v - 1) / v);
    hi = std::min<uint32_t>(hi, ((t + 1) * 65536 + v - 1) / v - 1);
    if (lo > hi) return false;
  }
  m = lo;
  return true;
}

}  // namespace

void Blend32Fast(const uint8_t* source, int sourcePitch, uint8_t* target, int targetPitch, int w, int h,
                 int F, int G) {
#if defined(__SSE2__)
  const __m128i wf = laneWeights(F), wg = laneWeights(G), zero = _mm_setzero_si128();
#endif
  for (int y = 0; y < h; ++y, source += sourcePitch, target += targetPitch) {
    int x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= w; x += 4) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * x));
      const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target + 4 * x));
      const __m128i lo = _mm_adds_epu16(_mm_mulhi_epi16(doubledPlusOne(_mm_unpacklo_epi8(s, zero)), wf),
                                        _mm_mulhi_epi16(doubledPlusOne(_mm_unpacklo_epi8(t, zero)), wg));
      const __m128i hi = _mm_adds_epu16(_mm_mulhi_epi16(doubledPlusOne(_mm_unpackhi_epi8(s, zero)), wf),
                                        _mm_mulhi_epi16(doubledPlusOne(_mm_unpackhi_epi8(t, zero)), wg));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 4 * x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < w; ++x)
      store32(target + 4 * x, blendPixel(load32(source + 4 * x), load32(target + 4 * x), F, G));
  }
}

void Brightness32Fast(const uint8_t* source, int sourcePitch, uint8_t* target, int targetPitch, int w, int h,
                      int F) {
#if defined(__SSE2__)
  const __m128i wf = laneWeights(F), zero = _mm_setzero_si128();
#endif
  for (int y = 0; y < h; ++y, source += sourcePitch, target += targetPitch) {
    int x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= w; x += 4) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * x));
      const __m128i lo = _mm_mulhi_epi16(doubledPlusOne(_mm_unpacklo_epi8(s, zero)), wf);
      const __m128i hi = _mm_mulhi_epi16(doubledPlusOne(_mm_unpackhi_epi8(s, zero)), wf);
      __m128i out = _mm_packus_epi16(lo, hi);
      // Zero source pixels leave the target as it is.
      const __m128i skip = _mm_cmpeq_epi32(s, zero);
      __m128i* t = reinterpret_cast<__m128i*>(target + 4 * x);
      if (_mm_movemask_epi8(skip) != 0)
        out = _mm_or_si128(_mm_and_si128(skip, _mm_loadu_si128(t)), _mm_andnot_si128(skip, out));
      _mm_storeu_si128(t, out);
    }
#endif
    for (; x < w; ++x) {
      const uint32_t s = load32(source + 4 * x);
      if (s != 0) store32(target + 4 * x, brightPixel(s, F));
    }
  }
}

void Monochrome32(const uint8_t* source, int sourcePitch, uint8_t* target, int targetPitch, int w, int h,
                  const uint8_t* const byteWeights[3]) {
  const int top = *std::max_element(byteWeights[0], byteWeights[0] + 256) +
                  *std::max_element(byteWeights[1], byteWeights[1] + 256) +
                  *std::max_element(byteWeights[2], byteWeights[2] + 256);
  if (top > 255) {
    // Weights that can pass 255: hold the grey there.
    for (int y = 0; y < h; ++y, source += sourcePitch, target += targetPitch)
      for (int x = 0; x < w; ++x) {
        const uint32_t p = load32(source + 4 * x);
        if (p == 0) continue;
        const uint32_t grey =
            std::min<uint32_t>(255, byteWeights[0][p & 0xFF] + byteWeights[1][(p >> 8) & 0xFF] +
                                        byteWeights[2][(p >> 16) & 0xFF]);
        store32(target + 4 * x, grey * 0x010101u | (p & 0xFF000000u));
      }
    return;
  }
  // The grey already spread over the three colour bytes: the sums cannot carry.
  // Three small tables stay in the first-level cache whatever the picture.
  uint32_t spread[3][256];
  for (int b = 0; b < 3; ++b)
    for (int i = 0; i < 256; ++i) spread[b][i] = byteWeights[b][i] * 0x010101u;
  auto grey = [&](uint32_t p) {
    return (spread[0][p & 0xFF] + spread[1][(p >> 8) & 0xFF] + spread[2][(p >> 16) & 0xFF]) |
           (p & 0xFF000000u);
  };
#if defined(__SSE2__)
  uint32_t m[3];
  const bool multiply = exactMultiplier(byteWeights[0], m[0]) && exactMultiplier(byteWeights[1], m[1]) &&
                        exactMultiplier(byteWeights[2], m[2]);
  // Bytes 0 and 2 share one multiply (the low and high halves of each pixel), byte 1 takes another.
  const __m128i m02 = _mm_set1_epi32(int(m[0] | m[2] << 16)), m1 = _mm_set1_epi32(int(m[1]));
  const __m128i evenBytes = _mm_set1_epi32(0x00FF00FF), lowByte = _mm_set1_epi32(0xFF);
  const __m128i ones = _mm_set1_epi16(1), twoBytes = _mm_set1_epi16(0x0101);
  const __m128i fourth = _mm_set1_epi32(int(0xFF000000u)), zero = _mm_setzero_si128();
#endif
  for (int y = 0; y < h; ++y, source += sourcePitch, target += targetPitch) {
    int x = 0;
#if defined(__SSE2__)
    if (multiply)
      for (; x + 4 <= w; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * x));
        const __m128i w02 = _mm_mulhi_epu16(_mm_and_si128(s, evenBytes), m02);
        const __m128i w1 = _mm_mulhi_epu16(_mm_and_si128(_mm_srli_epi32(s, 8), lowByte), m1);
        const __m128i sum = _mm_add_epi16(w02, w1);  // per pixel: words w0 + w1 and w2
        // grey x 0x010101 as grey x 0x0101 plus grey << 16.
        const __m128i grey =
            _mm_or_si128(_mm_madd_epi16(sum, twoBytes), _mm_slli_epi32(_mm_madd_epi16(sum, ones), 16));
        __m128i out = _mm_or_si128(grey, _mm_and_si128(s, fourth));
        const __m128i skip = _mm_cmpeq_epi32(s, zero);
        __m128i* t = reinterpret_cast<__m128i*>(target + 4 * x);
        if (_mm_movemask_epi8(skip) != 0)
          out = _mm_or_si128(_mm_and_si128(skip, _mm_loadu_si128(t)), _mm_andnot_si128(skip, out));
        _mm_storeu_si128(t, out);
      }
#endif
    // Two pixels a step; zero pixels are rare, so one test covers both.
    for (; x + 2 <= w; x += 2) {
      const uint32_t p0 = load32(source + 4 * x), p1 = load32(source + 4 * x + 4);
      if ((p0 != 0) & (p1 != 0)) {
        store32(target + 4 * x, grey(p0));
        store32(target + 4 * x + 4, grey(p1));
      } else {
        if (p0 != 0) store32(target + 4 * x, grey(p0));
        if (p1 != 0) store32(target + 4 * x + 4, grey(p1));
      }
    }
    if (x < w) {
      const uint32_t p = load32(source + 4 * x);
      if (p != 0) store32(target + 4 * x, grey(p));
    }
  }
}

void Shade32Bytes(uint8_t* area, int pitch, int w, int h) {
  // Each pixel needs its left neighbour's new value, so a row is a chain; the
  // upper, lower and right neighbours (their sum S) do not depend on it.
  //
  // Four chain steps fold into one: since floor(floor(n / 4) / 4) = floor(n / 16),
  // pixel k of a block after pixel v is floor((v + P_k) / 4^k) with
  // P_k = S_1 + 4 S_2 + ... + 4^(k-1) S_k. S is at most 765, so P_4 + v stays
  // below 65536 in 16-bit lanes. A block reads its right neighbours before it
  // writes, and the next block's pixels are still unwritten, so one pass does.
  for (int y = 1; y < h - 1; ++y) {
    uint8_t* row = area + std::ptrdiff_t(y) * pitch;
    const uint8_t* up = row - pitch;
    const uint8_t* down = row + pitch;
    int x = 1;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), colour = _mm_set1_epi32(0x00FFFFFF);
    auto load = [&](const uint8_t* p) {
      return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), colour);
    };
    const __m128i weights12 = _mm_set_epi16(4, 4, 4, 4, 1, 1, 1, 1);
    const __m128i weights34 = _mm_set_epi16(64, 64, 64, 64, 16, 16, 16, 16);
    // x >> k as the high half of x * 2^(16 - k): four divisions at once.
    const __m128i by4and16 = _mm_set_epi16(4096, 4096, 4096, 4096, 16384, 16384, 16384, 16384);
    const __m128i by64and256 = _mm_set_epi16(256, 256, 256, 256, 1024, 1024, 1024, 1024);
    // The left pixel, in both halves.
    __m128i left = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(load32(row) & 0x00FFFFFF)), zero);
    left = _mm_unpacklo_epi64(left, left);
    for (; x + 4 <= w - 1; x += 4) {
      const __m128i u = load(up + 4 * x), d = load(down + 4 * x), r = load(row + 4 * (x + 1));
      const __m128i s12 = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(u, zero), _mm_unpacklo_epi8(d, zero)),
                                        _mm_unpacklo_epi8(r, zero));
      const __m128i s34 = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(u, zero), _mm_unpackhi_epi8(d, zero)),
                                        _mm_unpackhi_epi8(r, zero));
      const __m128i w12 = _mm_mullo_epi16(s12, weights12), w34 = _mm_mullo_epi16(s34, weights34);
      const __m128i p12 = _mm_add_epi16(w12, _mm_slli_si128(w12, 8));  // P1, P2
      const __m128i p34 =
          _mm_add_epi16(_mm_add_epi16(w34, _mm_slli_si128(w34, 8)), _mm_unpackhi_epi64(p12, p12));  // P3, P4
      const __m128i v12 = _mm_mulhi_epu16(_mm_add_epi16(left, p12), by4and16);
      const __m128i v34 = _mm_mulhi_epu16(_mm_add_epi16(left, p34), by64and256);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * x), _mm_packus_epi16(v12, v34));
      left = _mm_srli_epi16(_mm_add_epi16(left, _mm_unpackhi_epi64(p34, p34)), 8);
    }
    auto spread = [&](const uint8_t* p) {
      return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(load32(p) & 0x00FFFFFF)), zero);
    };
    for (; x < w - 1; ++x) {
      const __m128i sum =
          _mm_add_epi16(_mm_add_epi16(spread(up + 4 * x), spread(down + 4 * x)), spread(row + 4 * x + 4));
      left = _mm_srli_epi16(_mm_add_epi16(left, sum), 2);
      store32(row + 4 * x, uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(left, left))));
    }
#else
    uint32_t l[3] = {row[0], row[1], row[2]};
    for (; x < w - 1; ++x) {
      for (int c = 0; c < 3; ++c) l[c] = (l[c] + up[4 * x + c] + down[4 * x + c] + row[4 * x + 4 + c]) >> 2;
      store32(row + 4 * x, l[0] | l[1] << 8 | l[2] << 16);
    }
#endif
  }
}

}  // namespace zuDraw::filter_detail
