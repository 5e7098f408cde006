// Small SSE2 pieces the SIMD variants share: loads and stores of 4, 8 or
// 16 bytes, the 4x4 transpose of the transform variants and the Walsh
// transform of the forward ones.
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

// The Walsh transform of the 16 luma DCs (each within -2040..2040): the
// first pass in 16 bits, the second, whose sums can pass 16 bits, in 32.
// Output rows 0-1 in the first register, 2-3 in the second.
struct vp8_simd_walsh_out {
  __m128i lo;
  __m128i hi;
};

__attribute__((target("sse2"))) inline vp8_simd_walsh_out vp8_simd_fwalsh_4x4(
    const int16_t* input, int pitch) {
  const int row_step = pitch / 2;
  vp8_simd_rows in;
  for (int i = 0; i < 4; ++i) {
    in.r[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(input + i * row_step));
  }
  vp8_simd_rows c = vp8_simd_transpose_4x4_pair(in);
  __m128i s0 = _mm_slli_epi16(_mm_add_epi16(c.r[0], c.r[2]), 2);
  __m128i s1 = _mm_slli_epi16(_mm_add_epi16(c.r[1], c.r[3]), 2);
  __m128i t1 = _mm_slli_epi16(_mm_sub_epi16(c.r[1], c.r[3]), 2);
  __m128i t0 = _mm_slli_epi16(_mm_sub_epi16(c.r[0], c.r[2]), 2);
  // + 1 where s0 is not 0.
  __m128i nonzero = _mm_add_epi16(_mm_cmpeq_epi16(s0, _mm_setzero_si128()), _mm_set1_epi16(1));
  vp8_simd_rows mid = {{_mm_add_epi16(_mm_add_epi16(s0, s1), nonzero), _mm_add_epi16(t0, t1),
                        _mm_sub_epi16(t0, t1), _mm_sub_epi16(s0, s1)}};
  vp8_simd_rows m = vp8_simd_transpose_4x4_pair(mid);
  __m128i y[4];
  for (int k = 0; k < 4; ++k) {
    y[k] = _mm_srai_epi32(_mm_unpacklo_epi16(m.r[k], m.r[k]), 16);
  }
  __m128i a0 = _mm_add_epi32(y[0], y[2]);
  __m128i a1 = _mm_add_epi32(y[1], y[3]);
  __m128i b1 = _mm_sub_epi32(y[1], y[3]);
  __m128i b0 = _mm_sub_epi32(y[0], y[2]);
  const __m128i p[4] = {_mm_add_epi32(a0, a1), _mm_add_epi32(b0, b1), _mm_sub_epi32(b0, b1),
                        _mm_sub_epi32(a0, a1)};
  const __m128i three = _mm_set1_epi32(3);
  __m128i out[4];
  for (int k = 0; k < 4; ++k) {
    // Negative sums move one towards zero first.
    __m128i v = _mm_sub_epi32(p[k], _mm_cmplt_epi32(p[k], _mm_setzero_si128()));
    out[k] = _mm_srai_epi32(_mm_add_epi32(v, three), 3);
  }
  return {_mm_packs_epi32(out[0], out[1]), _mm_packs_epi32(out[2], out[3])};
}


#endif  // VPK_VP8_SIMD_INLINE_H_
