// Small SSE2 pieces the SIMD variants share: loads and stores of 4, 8 or
// 16 bytes and the 4x4 transpose of the transform variants.
#ifndef VPK_VP8_SIMD_INLINE_H_
#define VPK_VP8_SIMD_INLINE_H_

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

// The first N (4, 8 or 16) bytes at |p| in the low bytes, the rest zero.
template <int N>
__attribute__((target("sse2"))) inline __m128i vp8_simd_load_bytes(const uint8_t* p) {
  if constexpr (N == 4) {
    int32_t word;
    memcpy(&word, p, 4);
    return _mm_cvtsi32_si128(word);
  } else if constexpr (N == 8) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  } else {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
}

// The first N (4 or 8) bytes at |p| as 16-bit values.
template <int N>
__attribute__((target("sse2"))) inline __m128i vp8_simd_load_widened(const uint8_t* p) {
  return _mm_unpacklo_epi8(vp8_simd_load_bytes<N>(p), _mm_setzero_si128());
}

// Stores the low N (4, 8 or 16) bytes of |v|.
template <int N>
__attribute__((target("sse2"))) inline void vp8_simd_store_bytes(uint8_t* p, __m128i v) {
  if constexpr (N == 4) {
    int32_t word = _mm_cvtsi128_si32(v);
    memcpy(p, &word, 4);
  } else if constexpr (N == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
}

// Each 64-bit half of four registers holds a 4x4 block of 16-bit values,
// one row per register.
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

#endif  // VPK_VP8_SIMD_INLINE_H_
