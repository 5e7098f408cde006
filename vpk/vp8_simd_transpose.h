// A transpose shared by the 4x4 transform variants: each 64-bit half of
// four registers holds a 4x4 block of 16-bit values, one row per register.
#ifndef VPK_VP8_SIMD_TRANSPOSE_H_
#define VPK_VP8_SIMD_TRANSPOSE_H_

#include <emmintrin.h>

struct vp8_simd_rows {
  __m128i r[4];
};

__attribute__((target("sse2"))) inline vp8_simd_rows vp8_simd_transpose_4x4_pair(
    const vp8_simd_rows& x) {
  __m128i t0 = _mm_unpacklo_epi16(x.r[0], x.r[1]);
  __m128i t1 = _mm_unpacklo_epi16(x.r[2], x.r[3]);
  __m128i t2 = _mm_unpackhi_epi16(x.r[0], x.r[1]);
  __m128i t3 = _mm_unpackhi_epi16(x.r[2], x.r[3]);
  __m128i u0 = _mm_unpacklo_epi32(t0, t1);
  __m128i u1 = _mm_unpackhi_epi32(t0, t1);
  __m128i u2 = _mm_unpacklo_epi32(t2, t3);
  __m128i u3 = _mm_unpackhi_epi32(t2, t3);
  return {{_mm_unpacklo_epi64(u0, u2), _mm_unpackhi_epi64(u0, u2), _mm_unpacklo_epi64(u1, u3),
           _mm_unpackhi_epi64(u1, u3)}};
}

#endif  // VPK_VP8_SIMD_TRANSPOSE_H_
