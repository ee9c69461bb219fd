// The eight-pixel form's row loop, written once over a vector type: SSE2 (four pixels per
// register, groups of eight) and AVX2 (eight per register, groups of sixteen). Included by the
// files that define the vector operations; everything here has internal linkage, so code built
// for AVX2 never stands in for code built without it.
//
// A group: its pixels and its edge references are loaded, then
//   edge       per pixel the largest channel difference to the reference average decides:
//              64 or more black, 32 or more lightened, else unchanged (what E and K give);
//   posterise  the kept bits plus their copies shifted right by n, 2n, ... within each byte;
//   then, split into one 16-bit lane per pixel and channel,
//   saturation grey from the exact weight multipliers, k x (c - grey) / 10 on c - grey made
//              non-negative, as whole multiples plus a tenth-multiplier;
//   final      brightness as one multiplication of the channel plus an offset, then the sepia
//              multipliers;
// and the group is written. Rows run right to left in groups; what is left at the row's start
// (fewer pixels than a group, or references before the row's start) is the caller's.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "movie/movie_filter_pass.h"

// The steps of a group are one body of code: a call between them would pass the registers
// through memory.
#define VYREL2_STEP __attribute__((always_inline)) inline

namespace {

// Four pixels per register.
struct Sse2 {
  using R = __m128i;
  using C = __m128i;  // a shift count
  static constexpr int kPixels = 4;
  static R load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(uint8_t* p, R v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static R set32(uint32_t v) { return _mm_set1_epi32(int(v)); }
  static R set16(int v) { return _mm_set1_epi16(short(v)); }
  static R zero() { return _mm_setzero_si128(); }
  static R and_(R a, R b) { return _mm_and_si128(a, b); }
  static R or_(R a, R b) { return _mm_or_si128(a, b); }
  static R xor_(R a, R b) { return _mm_xor_si128(a, b); }
  static R andnot(R a, R b) { return _mm_andnot_si128(a, b); }  // ~a & b
  static R add8(R a, R b) { return _mm_add_epi8(a, b); }
  static R add16(R a, R b) { return _mm_add_epi16(a, b); }
  static R add32(R a, R b) { return _mm_add_epi32(a, b); }
  static R sub16(R a, R b) { return _mm_sub_epi16(a, b); }
  static R subsu8(R a, R b) { return _mm_subs_epu8(a, b); }
  static R sub8(R a, R b) { return _mm_sub_epi8(a, b); }
  static R avgu8(R a, R b) { return _mm_avg_epu8(a, b); }
  static R subsu16(R a, R b) { return _mm_subs_epu16(a, b); }
  static R addsu16(R a, R b) { return _mm_adds_epu16(a, b); }
  static R mullo16(R a, R b) { return _mm_mullo_epi16(a, b); }
  static R mulhiu16(R a, R b) { return _mm_mulhi_epu16(a, b); }
  static R min16(R a, R b) { return _mm_min_epi16(a, b); }
  static R max16(R a, R b) { return _mm_max_epi16(a, b); }
  static R cmpeq32(R a, R b) { return _mm_cmpeq_epi32(a, b); }
  static R srl32(R a, int n) { return _mm_srli_epi32(a, n); }
  static R srl16(R a, int n) { return _mm_srli_epi16(a, n); }
  static R sll16(R a, int n) { return _mm_slli_epi16(a, n); }
  static C count(int n) { return _mm_cvtsi32_si128(n); }
  static R srl32v(R a, C n) { return _mm_srl_epi32(a, n); }
  static R sll16v(R a, C n) { return _mm_sll_epi16(a, n); }
  static R packs32(R a, R b) { return _mm_packs_epi32(a, b); }
  static R unpacklo16(R a, R b) { return _mm_unpacklo_epi16(a, b); }
  static R unpackhi16(R a, R b) { return _mm_unpackhi_epi16(a, b); }
};

// Which steps a row runs, fixed at compile time so that a group is straight-line code.
enum Shape : int {
  kEdge = 1,
  kPosterize = 2,
  kGrey = 4,        // saturation 0
  kSaturation = 8,  // any other saturation
  kBrightness = 16,
  kSepia = 32,
  kShapes = 64,
};

template <class V>
class FastKernel {
 public:
  using R = typename V::R;
  static constexpr int kGroup = 2 * V::kPixels;

  explicit FastKernel(const MovieFastRow& p) : p_(p) {
    shape_ = (p.edgeDistance > 0 ? kEdge : 0) | (p.posterize ? kPosterize : 0) |
             (p.saturation ? (p.toGrey ? kGrey : kSaturation) : 0) | (p.brightness ? kBrightness : 0) |
             (p.greenMultiplier || p.blueMultiplier ? kSepia : 0);
    ones_ = V::set32(0x01010101);
    far_ = V::set32(0xC0C0C0);
    near_ = V::set32(0xE0E0E0);
    colour_ = V::set32(0xFFFFFF);
    nibbles_ = V::set32(0x0F0F0F);
    byte_ = V::set32(0xFF);
    keep_ = V::set32(p.keep);
    for (int j = 0; j < p.copies; ++j) {
      shift_[j] = V::count(p.shift[j]);
      shiftMask_[j] = V::set32(p.shiftMask[j]);
    }
    weightR_ = V::set16(p.weightRed);
    weightG_ = V::set16(p.weightGreen);
    weightB_ = V::set16(p.weightBlue);
    satOffset_ = V::set16(p.saturationOffset);
    satMul_ = V::set16(p.saturationMultiplier);
    satShift_ = V::count(p.saturationShift);
    satBase_ = V::set16(p.saturationBase);
    brightOffset_ = V::set16(p.brightnessOffset);
    brightMul_ = V::set16(p.brightnessMultiplier);
    brightAdd_ = V::set16(p.brightnessAdd);
    c255_ = V::set16(255);
    green_ = V::set16(p.greenMultiplier ? p.greenMultiplier : 0xFFFF);
    blue_ = V::set16(p.blueMultiplier ? p.blueMultiplier : 0xFFFF);
  }

  // Groups of pixels [start, end) right to left, start as far left as the groups reach without a
  // reference before the row's start; returns start.
  int row(const uint8_t* row, const uint8_t* above, uint8_t* out, int end) const {
    switch (shape_) {
#define VYREL2_SHAPE(n) \
  case n:               \
    return rowOf<n>(row, above, out, end);
#define VYREL2_SHAPES8(n) \
  VYREL2_SHAPE(n)         \
  VYREL2_SHAPE(n + 1)     \
  VYREL2_SHAPE(n + 2)     \
  VYREL2_SHAPE(n + 3) VYREL2_SHAPE(n + 4) VYREL2_SHAPE(n + 5) VYREL2_SHAPE(n + 6) VYREL2_SHAPE(n + 7)
      VYREL2_SHAPES8(0)
      VYREL2_SHAPES8(8)
      VYREL2_SHAPES8(16)
      VYREL2_SHAPES8(24)
      VYREL2_SHAPES8(32)
      VYREL2_SHAPES8(40)
      VYREL2_SHAPES8(48)
      VYREL2_SHAPES8(56)
#undef VYREL2_SHAPES8
#undef VYREL2_SHAPE
      default:
        return end;
    }
  }

 private:
  template <int S>
  int rowOf(const uint8_t* row, const uint8_t* above, uint8_t* out, int end) const {
    constexpr bool planar = (S & (kGrey | kSaturation | kBrightness | kSepia)) != 0;
    const int e = p_.edgeDistance;
    const int first = (S & kEdge) ? e : 0;
    const int groups = end > first ? (end - first) / kGroup : 0;
    const int start = end - kGroup * groups;
    for (int x = end - kGroup; x >= start; x -= kGroup) {
      const uint8_t* at = row + 4 * x;
      R p0 = V::load(at), p1 = V::load(at + 4 * V::kPixels);
      if constexpr ((S & kEdge) != 0) {
        const uint8_t* q1 = row + 4 * (x - e);
        const uint8_t* q2 = above + 4 * (x - e);
        const R a0 = V::load(q1), a1 = V::load(q1 + 4 * V::kPixels);
        const R b0 = V::load(q2), b1 = V::load(q2 + 4 * V::kPixels);
        p0 = edge(p0, a0, b0);
        p1 = edge(p1, a1, b1);
      }
      if constexpr ((S & kPosterize) != 0) {
        p0 = posterize(p0);
        p1 = posterize(p1);
      }
      if constexpr (planar) {
        channels<S>(p0, p1);
      } else {
        p0 = V::and_(p0, colour_);
        p1 = V::and_(p1, colour_);
      }
      V::store(out + 4 * x, p0);
      V::store(out + 4 * x + 4 * V::kPixels, p1);
    }
    return start;
  }

  VYREL2_STEP R edge(R p, R q1, R q2) const {
    // (q1 >> 1) + (q2 >> 1) per byte: the rounded-up average, less 1 where either is odd. The
    // top byte of the reference is left over; the masks below never look at it.
    const R ref = V::sub8(V::avgu8(q1, q2), V::and_(V::or_(q1, q2), ones_));
    const R diff = V::or_(V::subsu8(p, ref), V::subsu8(ref, p));
    const R zero = V::zero();
    const R keep = V::cmpeq32(V::and_(diff, far_), zero);              // no channel 64 or more apart
    const R same = V::cmpeq32(V::and_(diff, near_), zero);             // every channel within 32
    const R up = V::and_(V::srl32(V::xor_(p, colour_), 4), nibbles_);  // (255 - c) >> 4
    return V::and_(keep, V::add8(p, V::andnot(same, up)));
  }

  VYREL2_STEP R posterize(R p) const {
    const R kept = V::and_(p, keep_);
    R v = kept;
    for (int j = 0; j < p_.copies; ++j) v = V::add8(v, V::and_(V::srl32v(kept, shift_[j]), shiftMask_[j]));
    return v;
  }

  // c' = floor(k x / 10) - (base - grey) limited to 0..255, with x = c + offset - grey; the
  // difference is never negative, so the lower limit is a saturating subtraction.
  VYREL2_STEP R saturated(R c, R dg, R h) const {
    const R x = V::add16(c, dg);
    const R q = V::mulhiu16(V::sll16v(x, satShift_), satMul_);
    return V::min16(V::subsu16(q, h), c255_);
  }

  VYREL2_STEP R brightened(R c) const {
    return V::add16(V::mulhiu16(V::add16(c, brightOffset_), brightMul_), brightAdd_);
  }

  // The channel steps on one 16-bit lane per pixel and channel; the pack and unpack pairs undo
  // each other's lane order, so the order the lanes take in between does not matter to these
  // lane-wise steps.
  template <int S>
  VYREL2_STEP void channels(R& p0, R& p1) const {
    if constexpr ((S & kPosterize) == 0) {
      p0 = V::and_(p0, colour_);
      p1 = V::and_(p1, colour_);
    }
    // With the top byte 0, green is the high byte of the low 16 bits and red the high 16 bits.
    R b = V::packs32(V::and_(p0, byte_), V::and_(p1, byte_));
    R g = V::packs32(V::srl16(p0, 8), V::srl16(p1, 8));
    R r = V::packs32(V::srl32(p0, 16), V::srl32(p1, 16));
    if constexpr ((S & (kGrey | kSaturation)) != 0) {
      const R grey =
          V::add16(V::add16(V::mulhiu16(r, weightR_), V::mulhiu16(g, weightG_)), V::mulhiu16(b, weightB_));
      if constexpr ((S & kGrey) != 0) {
        r = g = b = grey;
      } else {
        const R dg = V::sub16(satOffset_, grey);
        const R h = V::sub16(satBase_, grey);
        r = saturated(r, dg, h);
        g = saturated(g, dg, h);
        b = saturated(b, dg, h);
      }
    }
    if constexpr ((S & kBrightness) != 0) {
      r = brightened(r);
      g = brightened(g);
      b = brightened(b);
    }
    if constexpr ((S & kSepia) != 0) {
      g = V::mulhiu16(g, green_);
      b = V::mulhiu16(b, blue_);
    }
    const R gb = V::or_(V::sll16(g, 8), b);
    p0 = V::unpacklo16(gb, r);
    p1 = V::unpackhi16(gb, r);
  }

  const MovieFastRow p_;  // a copy: stores through the row pointers cannot reach it
  int shape_ = 0;
  R ones_, far_, near_, colour_, nibbles_, byte_, keep_, shiftMask_[8];
  typename V::C shift_[8], satShift_;
  R weightR_, weightG_, weightB_, satOffset_, satMul_, satBase_;
  R brightOffset_, brightMul_, brightAdd_, c255_, green_, blue_;
};

}  // namespace

#undef VYREL2_STEP
