// The inverse Walsh transform with SSE2, the whole 4x4 block in two
// registers (two rows each): one butterfly pass down the columns, the
// transpose, the same pass again, then (x + 3) >> 3 and the 16 DCs written
// out. With the sums in 16 bits the results are the plain version's.
#include <emmintrin.h>

#include "vpk/dsp/vp8_simd.h"

#define VP8_SSE2 __attribute__((target("sse2")))

namespace {

// Rows (0 | 1) in |a| and (2 | 3) in |b| to (e0 + e1 | e2 + e3) and
// (e0 - e1 | e3 - e2), e0 = 0 + 3, e1 = 1 + 2, e2 = 1 - 2, e3 = 0 - 3.
VP8_SSE2 inline void WalshPass(__m128i* a, __m128i* b) {
  __m128i reversed = _mm_shuffle_epi32(*b, 0x4e);  // (3 | 2)
  __m128i s = _mm_add_epi16(*a, reversed);         // (e0 | e1)
  __m128i d = _mm_sub_epi16(*a, reversed);         // (e3 | e2)
  __m128i s_swapped = _mm_shuffle_epi32(s, 0x4e);
  __m128i d_swapped = _mm_shuffle_epi32(d, 0x4e);
  *a = _mm_unpacklo_epi64(_mm_add_epi16(s, s_swapped), _mm_add_epi16(d, d_swapped));
  *b = _mm_unpacklo_epi64(_mm_sub_epi16(s, s_swapped), _mm_sub_epi16(d, d_swapped));
}

}  // namespace

VP8_SSE2 void vp8_iwalsh_4x4_sse2(const int16_t* y2, int16_t* mb_coeffs) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y2));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y2 + 8));
  WalshPass(&a, &b);
  __m128i t0 = _mm_unpacklo_epi16(a, b);
  __m128i t1 = _mm_unpackhi_epi16(a, b);
  a = _mm_unpacklo_epi16(t0, t1);  // columns 0 | 1
  b = _mm_unpackhi_epi16(t0, t1);  // columns 2 | 3
  WalshPass(&a, &b);
  const __m128i three = _mm_set1_epi16(3);
  alignas(16) int16_t out[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_srai_epi16(_mm_add_epi16(a, three), 3));
  _mm_store_si128(reinterpret_cast<__m128i*>(out + 8),
                  _mm_srai_epi16(_mm_add_epi16(b, three), 3));
  // Lane i of output k is the DC of block 4i + k.
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 4; ++i) {
      mb_coeffs[16 * (4 * i + k)] = out[4 * k + i];
    }
  }
}

#undef VP8_SSE2
