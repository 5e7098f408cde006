// The regular quantiser with SSE2: magnitudes and quotients of all 16
// positions in vectors, then the zero-bin walk in zigzag order. x =
// |coeff| + rounding stays below 65536 for the tables' rounding of
// 0..32767, so pmulhuw on x and the multiplier's 16 bits gives the plain
// product's upper half: for a multiplier read as negative it is x less.
#include <emmintrin.h>

#include "vpk/dsp/vp8_quantize_simd.h"
#include "vpk/dsp/vp8_simd.h"

#define VP8_SSE2 __attribute__((target("sse2")))

VP8_SSE2 void vp8_quantize_block_sse2(vp8_enc_block* b, vp8_block_desc* d) {
  alignas(16) uint16_t magnitude[16];
  alignas(16) int32_t quotient[16];
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 16; i += 8) {
    auto load = [&](const int16_t* p) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    };
    __m128i z = load(b->coeff);
    __m128i sign = _mm_srai_epi16(z, 15);
    __m128i a = _mm_sub_epi16(_mm_xor_si128(z, sign), sign);
    _mm_store_si128(reinterpret_cast<__m128i*>(magnitude + i), a);
    __m128i x = _mm_add_epi16(a, load(b->rounding));
    __m128i m = load(b->quant_mult);
    __m128i high = _mm_mulhi_epu16(x, m);
    // ((x * m) >> 16) + x: x when the multiplier is not negative, else nothing.
    __m128i plus = _mm_andnot_si128(_mm_srai_epi16(m, 15), x);
    __m128i q_lo = _mm_add_epi32(_mm_unpacklo_epi16(high, zero), _mm_unpacklo_epi16(plus, zero));
    __m128i q_hi = _mm_add_epi32(_mm_unpackhi_epi16(high, zero), _mm_unpackhi_epi16(plus, zero));
    _mm_store_si128(reinterpret_cast<__m128i*>(quotient + i), q_lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(quotient + i + 4), q_hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d->qcoeff + i), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d->dqcoeff + i), zero);
  }
  vp8_quantize_zero_run_pass(b, d, magnitude, quotient);
}

#undef VP8_SSE2
