// The fast quantiser with AVX2: the arithmetic of the SSSE3 form on all 16
// coefficients of a block in one register.
#include <immintrin.h>

#include "vpk/vp8_common.h"
#include "vpk/vp8_fdct.h"
#include "vpk/vp8_simd.h"

#define VP8_AVX2 __attribute__((target("avx2")))

namespace {

VP8_AVX2 inline __m256i QuantLoadAvx2(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Quantises magnitudes and then puts the signs back, so rounding is symmetric about zero. For a
// coefficient of -100 with rounding 5, multiplier 6554 and dequant 10, (105 * 6554) >> 16 is 10,
// giving qcoeff -10 and dqcoeff -100.
VP8_AVX2 inline void QuantizeFastAvx2(vp8_enc_block* b, vp8_block_desc* d) {
  const __m256i z = QuantLoadAvx2(b->coeff);
  const __m256i x = _mm256_abs_epi16(z);
  const __m256i y =
      _mm256_mulhi_epi16(_mm256_add_epi16(x, QuantLoadAvx2(b->rounding)), QuantLoadAvx2(b->quant_mult_fast));
  // The sign instruction clears lanes whose sign operand is zero. Setting bit 0 avoids that
  // without changing any sign, so q is nonzero exactly where y is, as the end position below
  // relies on.
  const __m256i q = _mm256_sign_epi16(y, _mm256_or_si256(z, _mm256_set1_epi16(1)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d->qcoeff), q);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d->dqcoeff),
                      _mm256_mullo_epi16(q, QuantLoadAvx2(d->dequant)));
  // The largest zigzag position plus one of a nonzero quotient.
  const __m256i positions = _mm256_cvtepu8_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(vp8_zigzag_inverse_plus_one)));
  // This mask is set where the quotient is zero, and the andnot clears those positions.
  const __m256i nonzero = _mm256_cmpeq_epi16(y, _mm256_setzero_si256());
  __m128i eob = _mm_max_epi16(_mm256_castsi256_si128(_mm256_andnot_si256(nonzero, positions)),
                              _mm256_extracti128_si256(_mm256_andnot_si256(nonzero, positions), 1));
  // Three folds bring the largest of the eight lanes to lane 0; a block with no nonzero quotient
  // gives 0.
  eob = _mm_max_epi16(eob, _mm_shuffle_epi32(eob, 0x4e));
  eob = _mm_max_epi16(eob, _mm_shuffle_epi32(eob, 0xb1));
  eob = _mm_max_epi16(eob, _mm_shufflelo_epi16(eob, 0xb1));
  *d->eob = static_cast<int8_t>(_mm_extract_epi16(eob, 0));
}

}  // namespace

VP8_AVX2 void vp8_quantize_block_fast_avx2(vp8_enc_block* b, vp8_block_desc* d) {
  QuantizeFastAvx2(b, d);
}

VP8_AVX2 void vp8_quantize_blocks_fast_avx2(vp8_enc_block* b, vp8_block_desc* d, int count) {
  for (int i = 0; i < count; ++i) QuantizeFastAvx2(&b[i], &d[i]);
}

#undef VP8_AVX2
