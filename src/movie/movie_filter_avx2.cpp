// The eight-pixel form's row loop with AVX2 registers, built with AVX2 enabled for this file
// only and chosen at run time on processors that have it (the choice is made elsewhere, in code
// built without AVX2). Nothing from a library header is used here, so no shared inline code is
// built for AVX2.
#include "movie/movie_filter_pass.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include "movie/movie_filter_kernel.h"

namespace {

// Eight pixels per register. Packs and unpacks work within 128-bit halves, which the kernel's
// pack and unpack pairs undo.
struct Avx2 {
  using R = __m256i;
  using C = __m128i;  // a shift count
  static constexpr int kPixels = 8;
  static R load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(uint8_t* p, R v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static R set32(uint32_t v) { return _mm256_set1_epi32(int(v)); }
  static R set16(int v) { return _mm256_set1_epi16(short(v)); }
  static R zero() { return _mm256_setzero_si256(); }
  static R and_(R a, R b) { return _mm256_and_si256(a, b); }
  static R or_(R a, R b) { return _mm256_or_si256(a, b); }
  static R xor_(R a, R b) { return _mm256_xor_si256(a, b); }
  static R andnot(R a, R b) { return _mm256_andnot_si256(a, b); }
  static R add8(R a, R b) { return _mm256_add_epi8(a, b); }
  static R add16(R a, R b) { return _mm256_add_epi16(a, b); }
  static R add32(R a, R b) { return _mm256_add_epi32(a, b); }
  static R sub16(R a, R b) { return _mm256_sub_epi16(a, b); }
  static R subsu8(R a, R b) { return _mm256_subs_epu8(a, b); }
  static R sub8(R a, R b) { return _mm256_sub_epi8(a, b); }
  static R avgu8(R a, R b) { return _mm256_avg_epu8(a, b); }
  static R subsu16(R a, R b) { return _mm256_subs_epu16(a, b); }
  static R addsu16(R a, R b) { return _mm256_adds_epu16(a, b); }
  static R mullo16(R a, R b) { return _mm256_mullo_epi16(a, b); }
  static R mulhiu16(R a, R b) { return _mm256_mulhi_epu16(a, b); }
  static R min16(R a, R b) { return _mm256_min_epi16(a, b); }
  static R max16(R a, R b) { return _mm256_max_epi16(a, b); }
  static R cmpeq32(R a, R b) { return _mm256_cmpeq_epi32(a, b); }
  static R srl32(R a, int n) { return _mm256_srli_epi32(a, n); }
  static R srl16(R a, int n) { return _mm256_srli_epi16(a, n); }
  static R sll16(R a, int n) { return _mm256_slli_epi16(a, n); }
  static C count(int n) { return _mm_cvtsi32_si128(n); }
  static R srl32v(R a, C n) { return _mm256_srl_epi32(a, n); }
  static R sll16v(R a, C n) { return _mm256_sll_epi16(a, n); }
  static R packs32(R a, R b) { return _mm256_packs_epi32(a, b); }
  static R unpacklo16(R a, R b) { return _mm256_unpacklo_epi16(a, b); }
  static R unpackhi16(R a, R b) { return _mm256_unpackhi_epi16(a, b); }
};

}  // namespace

extern const bool movieFastRowsAvx2Built = true;

int movieFastRowAvx2(const MovieFastRow& p, const uint8_t* row, const uint8_t* above, uint8_t* out, int end) {
  const FastKernel<Avx2> wide(p);
  const FastKernel<Sse2> narrow(p);
  return narrow.row(row, above, out, wide.row(row, above, out, end));
}

#else

extern const bool movieFastRowsAvx2Built = false;

int movieFastRowAvx2(const MovieFastRow&, const uint8_t*, const uint8_t*, uint8_t*, int end) { return end; }

#endif
