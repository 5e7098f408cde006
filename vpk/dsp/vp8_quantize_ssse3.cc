// The fast quantiser with SSSE3: pabsw for the magnitudes and psignw to
// restore the signs (against coeff | 1, so that a zero coefficient keeps its
// quotient as the plain version does).
#include <tmmintrin.h>

#include "vpk/dsp/vp8_quantize_simd.h"
#include "vpk/dsp/vp8_simd.h"

#define VP8_SSSE3 __attribute__((target("ssse3")))

VP8_SSSE3 void vp8_quantize_block_fast_ssse3(vp8_enc_block* b, vp8_block_desc* d) {
  __m128i eob = _mm_setzero_si128();
  for (int i = 0; i < 16; i += 8) {
    auto load = [&](const int16_t* p) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    };
    __m128i z = load(b->coeff);
    __m128i x = _mm_abs_epi16(z);
    __m128i y = _mm_mulhi_epi16(_mm_add_epi16(x, load(b->rounding)), load(b->quant_mult_fast));
    __m128i q = _mm_sign_epi16(y, _mm_or_si128(z, _mm_set1_epi16(1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d->qcoeff + i), q);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d->dqcoeff + i),
                     _mm_mullo_epi16(q, load(d->dequant)));
    eob = vp8_simd_fast_eob_step(eob, y, i);
  }
  *d->eob = vp8_simd_fast_eob_max(eob);
}

#undef VP8_SSSE3
