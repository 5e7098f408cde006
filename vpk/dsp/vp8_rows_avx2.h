// Four rows of sixteen 16-bit values, as the AVX2 transforms hold four 4x4
// blocks (a pair of blocks in each 128-bit lane), and their transpose.
#ifndef VPK_VP8_ROWS_AVX2_H_
#define VPK_VP8_ROWS_AVX2_H_

#include <immintrin.h>

struct vp8_rows_avx2 {
  __m256i r[4];
};

// The 4x4 transposes of both block pairs of each lane.
__attribute__((target("avx2"))) inline vp8_rows_avx2 vp8_transpose_rows_avx2(
    const vp8_rows_avx2& x) {
  const __m256i t0 = _mm256_unpacklo_epi16(x.r[0], x.r[1]);
  const __m256i t1 = _mm256_unpacklo_epi16(x.r[2], x.r[3]);
  const __m256i t2 = _mm256_unpackhi_epi16(x.r[0], x.r[1]);
  const __m256i t3 = _mm256_unpackhi_epi16(x.r[2], x.r[3]);
  const __m256i u0 = _mm256_unpacklo_epi32(t0, t1);
  const __m256i u1 = _mm256_unpackhi_epi32(t0, t1);
  const __m256i u2 = _mm256_unpacklo_epi32(t2, t3);
  const __m256i u3 = _mm256_unpackhi_epi32(t2, t3);
  return {{_mm256_unpacklo_epi64(u0, u2), _mm256_unpackhi_epi64(u0, u2),
           _mm256_unpacklo_epi64(u1, u3), _mm256_unpackhi_epi64(u1, u3)}};
}

#endif  // VPK_VP8_ROWS_AVX2_H_
