// The inverse transforms of a macroblock with AVX2, a row of four blocks
// at a time (four luma blocks, or two U beside two V): the arithmetic of
// the SSE2 pairs with blocks 0 and 1 in the low 128-bit lane and 2 and 3 in
// the high one (every step works within a lane), so the results equal the
// plain version's as the SSE2 form's do. A row whose four blocks hold a DC
// at most adds the four DC values in one step a pixel row; in a row that
// mixes both kinds the DC-only blocks take the DC value in place of the
// transform's (which for a large DC wraps where the DC form does not).
#include <immintrin.h>

#include <cstddef>

#include "vpk/dsp/vp8_rows_avx2.h"
#include "vpk/dsp/vp8_simd.h"

#define VP8_AVX2 __attribute__((target("avx2")))

namespace {

using IdctRowsAvx2 = vp8_rows_avx2;

// One butterfly pass (see the SSE2 form).
VP8_AVX2 inline IdctRowsAvx2 IdctPassAvx2(const IdctRowsAvx2& x) {
  const __m256i k1 = _mm256_set1_epi16(static_cast<int16_t>(35468 - 65536));
  const __m256i k2 = _mm256_set1_epi16(20091);
  const __m256i e0 = _mm256_add_epi16(x.r[0], x.r[2]);
  const __m256i e1 = _mm256_sub_epi16(x.r[0], x.r[2]);
  const __m256i x1k1 = _mm256_add_epi16(_mm256_mulhi_epi16(x.r[1], k1), x.r[1]);
  const __m256i x3k1 = _mm256_add_epi16(_mm256_mulhi_epi16(x.r[3], k1), x.r[3]);
  const __m256i e2 =
      _mm256_sub_epi16(x1k1, _mm256_add_epi16(x.r[3], _mm256_mulhi_epi16(x.r[3], k2)));
  const __m256i e3 =
      _mm256_add_epi16(_mm256_add_epi16(x.r[1], _mm256_mulhi_epi16(x.r[1], k2)), x3k1);
  return {{_mm256_add_epi16(e0, e3), _mm256_add_epi16(e1, e2), _mm256_sub_epi16(e1, e2),
           _mm256_sub_epi16(e0, e3)}};
}

// Where a row of four blocks lies: the 8 pixels of blocks 0 and 1 at
// |low|, those of 2 and 3 at |high|; the coefficients of blocks 0 and 1 at
// |low_coeffs|, of 2 and 3 at |high_coeffs| (16 a block).
struct IdctFourPlace {
  uint8_t* low;
  uint8_t* high;
  int stride;
  int16_t* low_coeffs;
  int16_t* high_coeffs;
  // A luma row: |high| is |low| + 8.
  bool joined;
  int16_t* coeffs(int k) const { return (k < 2 ? low_coeffs : high_coeffs) + 16 * (k & 1); }
};

// Adds 16 residuals to the pixels of row |i|.
VP8_AVX2 inline void IdctAddRowAvx2(const IdctFourPlace& at, int i, __m256i residual) {
  uint8_t* low = at.low + static_cast<ptrdiff_t>(i) * at.stride;
  uint8_t* high = at.high + static_cast<ptrdiff_t>(i) * at.stride;
  const __m128i pixels =
      at.joined
          ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(low))
          : _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(low)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(high)));
  const __m256i sum = _mm256_adds_epi16(_mm256_cvtepu8_epi16(pixels), residual);
  const __m128i bytes =
      _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(sum, sum), 0x08));
  if (at.joined) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(low), bytes);
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(low), bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(high), _mm_unpackhi_epi64(bytes, bytes));
  }
}

// (DC + 4) >> 3 of each of the four blocks over its 4 columns (block k in
// words 4k..4k + 3), from the DC before it is cleared.
VP8_AVX2 inline __m256i IdctDcResidualsAvx2(const IdctFourPlace& at, const int16_t* factors) {
  int16_t add[4];
  for (int k = 0; k < 4; ++k) {
    const int16_t dc = static_cast<int16_t>(at.coeffs(k)[0] * factors[0]);
    add[k] = static_cast<int16_t>((dc + 4) >> 3);
  }
  return _mm256_setr_epi16(add[0], add[0], add[0], add[0], add[1], add[1], add[1], add[1], add[2],
                           add[2], add[2], add[2], add[3], add[3], add[3], add[3]);
}

// The DC and the coefficient after it of a block with a DC at most cleared.
inline void IdctClearDc(int16_t* c) {
  c[0] = 0;
  c[1] = 0;
}

// Four blocks dequantised, transformed, added and cleared. The blocks of
// |dc_only| (bit k for block k) hold a DC at most: they take the DC form's
// residual in place of the transform's and only their DC pair is cleared,
// so each block ends as it would alone.
VP8_AVX2 void IdctFourAvx2(const IdctFourPlace& at, const int16_t* factors, int dc_only) {
  const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(factors));
  __m256i d[4];  // block k: rows 0, 1 | rows 2, 3
  for (int k = 0; k < 4; ++k) {
    d[k] = _mm256_mullo_epi16(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at.coeffs(k))), f);
  }
  const __m256i even01 = _mm256_unpacklo_epi64(d[0], d[1]);  // rows 0 | 2 of blocks 0, 1
  const __m256i odd01 = _mm256_unpackhi_epi64(d[0], d[1]);   // rows 1 | 3
  const __m256i even23 = _mm256_unpacklo_epi64(d[2], d[3]);
  const __m256i odd23 = _mm256_unpackhi_epi64(d[2], d[3]);
  // Row i of blocks 0, 1 in the low lane and of 2, 3 in the high one.
  const IdctRowsAvx2 in = {{_mm256_permute2x128_si256(even01, even23, 0x20),
                            _mm256_permute2x128_si256(odd01, odd23, 0x20),
                            _mm256_permute2x128_si256(even01, even23, 0x31),
                            _mm256_permute2x128_si256(odd01, odd23, 0x31)}};
  const IdctRowsAvx2 out =
      vp8_transpose_rows_avx2(IdctPassAvx2(vp8_transpose_rows_avx2(IdctPassAvx2(in))));
  const __m256i four = _mm256_set1_epi16(4);
  // Block k's words are 64-bit element k of a row.
  const __m256i take_dc = _mm256_setr_epi64x(-(dc_only & 1), -((dc_only >> 1) & 1),
                                             -((dc_only >> 2) & 1), -((dc_only >> 3) & 1));
  const __m256i dc = dc_only ? IdctDcResidualsAvx2(at, factors) : _mm256_setzero_si256();
  for (int i = 0; i < 4; ++i) {
    const __m256i full = _mm256_srai_epi16(_mm256_add_epi16(out.r[i], four), 3);
    IdctAddRowAvx2(at, i, _mm256_blendv_epi8(full, dc, take_dc));
  }
  for (int k = 0; k < 4; ++k) {
    if ((dc_only >> k) & 1) {
      IdctClearDc(at.coeffs(k));
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at.coeffs(k)), _mm256_setzero_si256());
    }
  }
}

// Four blocks with a DC at most: (DC + 4) >> 3 of each over its 4 columns;
// the DC and the coefficient after it are cleared.
VP8_AVX2 void IdctFourDcAvx2(const IdctFourPlace& at, const int16_t* factors) {
  const __m256i residual = IdctDcResidualsAvx2(at, factors);
  for (int k = 0; k < 4; ++k) IdctClearDc(at.coeffs(k));
  for (int i = 0; i < 4; ++i) IdctAddRowAvx2(at, i, residual);
}

// A row of four blocks, those of |dc_only| (bit k for block k) with a DC
// at most: a row of DC-only blocks takes the DC form, any other the
// transform of all four.
VP8_AVX2 void IdctRowOfFourAvx2(const IdctFourPlace& at, const int16_t* factors, int dc_only) {
  if (dc_only == 15) {
    IdctFourDcAvx2(at, factors);
  } else {
    IdctFourAvx2(at, factors, dc_only);
  }
}

// Bit b set where end position |eobs[b]| is 0 or 1, from one load of the
// 16 (or, |half|, 8) positions.
VP8_AVX2 inline int IdctDcOnlyMask(const int8_t* eobs, bool half) {
  const __m128i e = half ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(eobs))
                         : _mm_loadu_si128(reinterpret_cast<const __m128i*>(eobs));
  const int full = _mm_movemask_epi8(_mm_cmpgt_epi8(e, _mm_set1_epi8(1)));
  return ~full & (half ? 0xff : 0xffff);
}

}  // namespace

VP8_AVX2 void vp8_dequant_idct_y_16x16_add_avx2(int16_t* coeffs, const int16_t* factors,
                                                uint8_t* dst, int stride, const int8_t* eobs) {
  const int dc_only = IdctDcOnlyMask(eobs, false);
  for (int r = 0; r < 4; ++r) {
    uint8_t* at = dst + static_cast<ptrdiff_t>(r) * 4 * stride;
    int16_t* c = coeffs + 64 * r;
    IdctRowOfFourAvx2({at, at + 8, stride, c, c + 32, true}, factors, (dc_only >> 4 * r) & 15);
  }
}

// The U and V blocks of a row side by side.
VP8_AVX2 void vp8_dequant_idct_uv_8x8_add_avx2(int16_t* coeffs, const int16_t* factors,
                                               uint8_t* dst_u, uint8_t* dst_v, int stride,
                                               const int8_t* eobs) {
  const int dc_only = IdctDcOnlyMask(eobs, true);  // U blocks in bits 0..3, V in 4..7
  for (int r = 0; r < 2; ++r) {
    const ptrdiff_t row = static_cast<ptrdiff_t>(r) * 4 * stride;
    const int row_mask = ((dc_only >> 2 * r) & 3) | ((dc_only >> (4 + 2 * r)) & 3) << 2;
    IdctRowOfFourAvx2({dst_u + row, dst_v + row, stride, coeffs + 32 * r, coeffs + 64 + 32 * r,
                       false},
                      factors, row_mask);
  }
}

#undef VP8_AVX2
