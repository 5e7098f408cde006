// The fast quantiser with AVX2: the arithmetic of the SSSE3 form on all 16
// coefficients of a block in one register.
#include <immintrin.h>

#include "vpk/core/vp8_common.h"
#include "vpk/dsp/vp8_fdct.h"
#include "vpk/dsp/vp8_simd.h"

#define VP8_AVX2 __attribute__((target("avx2")))

namespace {

VP8_AVX2 inline __m256i QuantLoadAvx2(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The complements of the zigzag positions plus one, hoisted by the callers'
// loops.
VP8_AVX2 inline __m256i PositionComplementsAvx2() {
  const __m256i positions = _mm256_cvtepu8_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(vp8_zigzag_inverse_plus_one)));
  return _mm256_xor_si256(positions, _mm256_set1_epi16(-1));
}

VP8_AVX2 inline void QuantizeFastAvx2(vp8_enc_block* b, vp8_block_desc* d, __m256i complements) {
  const __m256i z = QuantLoadAvx2(b->coeff);
  const __m256i x = _mm256_abs_epi16(z);
  const __m256i y =
      _mm256_mulhi_epi16(_mm256_add_epi16(x, QuantLoadAvx2(b->rounding)), QuantLoadAvx2(b->quant_mult_fast));
  const __m256i q = _mm256_sign_epi16(y, _mm256_or_si256(z, _mm256_set1_epi16(1)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d->qcoeff), q);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d->dqcoeff),
                      _mm256_mullo_epi16(q, QuantLoadAvx2(d->dequant)));
  // The largest zigzag position plus one of a nonzero quotient: a zero
  // quotient's lane all ones, a nonzero one's the complement of its
  // position, the smallest of them found with one instruction and its
  // complement the end of block (0 when every lane is all ones).
  const __m256i lanes = _mm256_or_si256(_mm256_cmpeq_epi16(y, _mm256_setzero_si256()), complements);
  const __m128i least = _mm_minpos_epu16(
      _mm_min_epu16(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1)));
  *d->eob = static_cast<int8_t>(~_mm_cvtsi128_si32(least));
}

}  // namespace

VP8_AVX2 void vp8_quantize_block_fast_avx2(vp8_enc_block* b, vp8_block_desc* d) {
  QuantizeFastAvx2(b, d, PositionComplementsAvx2());
}

VP8_AVX2 void vp8_quantize_blocks_fast_avx2(vp8_enc_block* b, vp8_block_desc* d, int count) {
  const __m256i complements = PositionComplementsAvx2();
  for (int i = 0; i < count; ++i) QuantizeFastAvx2(&b[i], &d[i], complements);
}

#undef VP8_AVX2
