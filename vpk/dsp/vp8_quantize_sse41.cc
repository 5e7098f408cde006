// The regular quantiser with SSE4.1: the quotients in 32-bit lanes through
// pmulld (|coeff| + rounding times the signed multiplier fits in 32 bits),
// then the zero-bin walk in zigzag order.
#include <smmintrin.h>

#include "vpk/dsp/vp8_quantize_simd.h"
#include "vpk/dsp/vp8_simd.h"

#define VP8_SSE41 __attribute__((target("sse4.1")))

namespace {

// Four 16-bit values widened to 32 bits.
VP8_SSE41 inline __m128i Sse41Load4(const int16_t* p) {
  return _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

}  // namespace

VP8_SSE41 void vp8_quantize_block_sse41(vp8_enc_block* b, vp8_block_desc* d) {
  alignas(16) uint16_t magnitude[16];
  alignas(16) int32_t quotient[16];
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 16; i += 4) {
    __m128i a = _mm_abs_epi32(Sse41Load4(b->coeff + i));
    __m128i x = _mm_add_epi32(a, Sse41Load4(b->rounding + i));
    __m128i q =
        _mm_add_epi32(_mm_srai_epi32(_mm_mullo_epi32(x, Sse41Load4(b->quant_mult + i)), 16), x);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(magnitude + i), _mm_packus_epi32(a, a));
    _mm_store_si128(reinterpret_cast<__m128i*>(quotient + i), q);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d->qcoeff + i), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d->dqcoeff + i), zero);
  }
  vp8_quantize_zero_run_pass(b, d, magnitude, quotient);
}

#undef VP8_SSE41
