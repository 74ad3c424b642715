#pragma once
// PNG's row predictors, which the writer's filters and the reader's
// unfiltering must compute alike: byte by byte and, on x86-64, in SSE2
// vectors.
#include <cstdint>
#include <cstdlib>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace common {

// The Paeth prediction of a byte from its left (a), upper (b) and upper-left
// (c) neighbours.
inline uint8_t paeth_predictor(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  if (pb <= pc) return uint8_t(b);
  return uint8_t(c);
}

#if defined(__x86_64__)
namespace sse2 {

inline __m128i select(__m128i mask, __m128i if_set, __m128i if_clear) {
  return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}
inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// Paeth on 16-bit lanes; ties go to a, then b, as in the plain form.
inline __m128i paeth16(__m128i a, __m128i b, __m128i c) {
  const __m128i pa_signed = _mm_sub_epi16(b, c);
  const __m128i pb_signed = _mm_sub_epi16(a, c);
  const __m128i pa = abs16(pa_signed), pb = abs16(pb_signed);
  const __m128i pc = abs16(_mm_add_epi16(pa_signed, pb_signed));
  const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  const __m128i not_b = _mm_cmpgt_epi16(pb, pc);
  return select(not_a, select(not_b, c, b), a);
}

// Floor of (a + b) / 2 per byte (pavgb rounds up).
inline __m128i average8(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

}  // namespace sse2
#endif

}  // namespace common
