// The part of the regular quantiser the SIMD variants share: the walk in
// zigzag order that applies the zero bin with its run boost. The vector part
// before it gives, per position, the magnitude |coeff| and the unshifted
// quotient ((x * mult) >> 16) + x with x = |coeff| + rounding, in 32 bits.
#ifndef VPK_VP8_QUANTIZE_SIMD_H_
#define VPK_VP8_QUANTIZE_SIMD_H_

#include <emmintrin.h>

#include <cstdint>

#include "vpk/core/vp8_common.h"
#include "vpk/core/vp8_tables.h"
#include "vpk/dsp/vp8_fdct.h"

inline void vp8_quantize_zero_run_pass(const vp8_enc_block* b, vp8_block_desc* d,
                                       const uint16_t* magnitude, const int32_t* quotient) {
  const int16_t* boost = b->zero_run_boost;
  int last = -1;
  for (int i = 0; i < 16; ++i) {
    int r = vp8_zigzag[i];
    int zb = b->zero_bin[r] + b->zero_bin_extra + *boost;
    ++boost;
    if (magnitude[r] >= zb) {
      int y = quotient[r] >> b->quant_rshift[r];
      int q = b->coeff[r] < 0 ? -y : y;
      d->qcoeff[r] = static_cast<int16_t>(static_cast<uint16_t>(q));
      d->dqcoeff[r] = static_cast<int16_t>(static_cast<uint16_t>(q * d->dequant[r]));
      if (y != 0) {
        last = i;
        boost = b->zero_run_boost;
      }
    }
  }
  *d->eob = static_cast<int8_t>(last + 1);
}

// The fast quantisers' end position: |eob| keeps, per lane, the largest
// zigzag position plus one of a nonzero quotient in |y| (positions i..i+7).
__attribute__((target("sse2"))) inline __m128i vp8_simd_fast_eob_step(__m128i eob, __m128i y,
                                                                     int i) {
  __m128i positions = _mm_set_epi16(
      vp8_zigzag_inverse_plus_one[i + 7], vp8_zigzag_inverse_plus_one[i + 6],
      vp8_zigzag_inverse_plus_one[i + 5], vp8_zigzag_inverse_plus_one[i + 4],
      vp8_zigzag_inverse_plus_one[i + 3], vp8_zigzag_inverse_plus_one[i + 2],
      vp8_zigzag_inverse_plus_one[i + 1], vp8_zigzag_inverse_plus_one[i]);
  __m128i nonzero = _mm_xor_si128(_mm_cmpeq_epi16(y, _mm_setzero_si128()), _mm_set1_epi16(-1));
  return _mm_max_epi16(eob, _mm_and_si128(positions, nonzero));
}

// The largest lane of |eob|.
__attribute__((target("sse2"))) inline int8_t vp8_simd_fast_eob_max(__m128i eob) {
  eob = _mm_max_epi16(eob, _mm_shuffle_epi32(eob, 0x4e));
  eob = _mm_max_epi16(eob, _mm_shuffle_epi32(eob, 0xb1));
  eob = _mm_max_epi16(eob, _mm_shufflelo_epi16(eob, 0xb1));
  return static_cast<int8_t>(_mm_extract_epi16(eob, 0));
}

#endif  // VPK_VP8_QUANTIZE_SIMD_H_
