// The luma inverse transforms of a macroblock with AVX2, a row of four
// blocks at a time: the arithmetic of the SSE2 pairs with blocks 0 and 1 in
// the low 128-bit lane and 2 and 3 in the high one (every step works within
// a lane), so the results equal the plain version's as the SSE2 form's do.
// A row whose four blocks hold a DC at most adds the four DC values in one
// 16-pixel step a row; a row that mixes both kinds goes block by block as
// the SSE2 form does.
#include <immintrin.h>

#include <cstddef>

#include "vpk/vp8_simd.h"

#define VP8_AVX2 __attribute__((target("avx2")))

namespace {

struct IdctRowsAvx2 {
  __m256i r[4];
};

VP8_AVX2 inline IdctRowsAvx2 IdctTransposeAvx2(const IdctRowsAvx2& x) {
  const __m256i t0 = _mm256_unpacklo_epi16(x.r[0], x.r[1]);
  const __m256i t1 = _mm256_unpacklo_epi16(x.r[2], x.r[3]);
  const __m256i t2 = _mm256_unpackhi_epi16(x.r[0], x.r[1]);
  const __m256i t3 = _mm256_unpackhi_epi16(x.r[2], x.r[3]);
  const __m256i u0 = _mm256_unpacklo_epi32(t0, t1);
  const __m256i u1 = _mm256_unpackhi_epi32(t0, t1);
  const __m256i u2 = _mm256_unpacklo_epi32(t2, t3);
  const __m256i u3 = _mm256_unpackhi_epi32(t2, t3);
  return {{_mm256_unpacklo_epi64(u0, u2), _mm256_unpackhi_epi64(u0, u2),
           _mm256_unpacklo_epi64(u1, u3), _mm256_unpackhi_epi64(u1, u3)}};
}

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

// Adds 16 residuals to the 16 pixels at |at|.
VP8_AVX2 inline void IdctAddRowAvx2(uint8_t* at, __m256i residual) {
  const __m256i pred =
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
  const __m256i sum = _mm256_adds_epi16(pred, residual);
  const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(sum, sum), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(bytes));
}

// Four blocks that each code more than the DC: dequantised, transformed,
// added and cleared.
VP8_AVX2 void IdctFourAvx2(int16_t* coeffs, const int16_t* factors, uint8_t* at, int stride) {
  const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(factors));
  __m256i d[4];  // block k: rows 0, 1 | rows 2, 3
  for (int k = 0; k < 4; ++k) {
    d[k] = _mm256_mullo_epi16(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coeffs + 16 * k)), f);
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
      IdctTransposeAvx2(IdctPassAvx2(IdctTransposeAvx2(IdctPassAvx2(in))));
  const __m256i four = _mm256_set1_epi16(4);
  for (int i = 0; i < 4; ++i) {
    IdctAddRowAvx2(at + static_cast<ptrdiff_t>(i) * stride,
                   _mm256_srai_epi16(_mm256_add_epi16(out.r[i], four), 3));
  }
  for (int k = 0; k < 4; ++k) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(coeffs + 16 * k), _mm256_setzero_si256());
  }
}

// Four blocks with a DC at most: (DC + 4) >> 3 of each over its 4 columns;
// the DC and the coefficient after it are cleared.
VP8_AVX2 void IdctFourDcAvx2(int16_t* coeffs, const int16_t* factors, uint8_t* at, int stride) {
  int16_t add[4];
  for (int k = 0; k < 4; ++k) {
    const int16_t dc = static_cast<int16_t>(coeffs[16 * k] * factors[0]);
    add[k] = static_cast<int16_t>((dc + 4) >> 3);
    coeffs[16 * k] = 0;
    coeffs[16 * k + 1] = 0;
  }
  const __m256i residual =
      _mm256_setr_epi16(add[0], add[0], add[0], add[0], add[1], add[1], add[1], add[1], add[2],
                        add[2], add[2], add[2], add[3], add[3], add[3], add[3]);
  for (int i = 0; i < 4; ++i) IdctAddRowAvx2(at + static_cast<ptrdiff_t>(i) * stride, residual);
}

}  // namespace

VP8_AVX2 void vp8_dequant_idct_y_16x16_add_avx2(int16_t* coeffs, const int16_t* factors,
                                                uint8_t* dst, int stride, const int8_t* eobs) {
  for (int r = 0; r < 4; ++r) {
    uint8_t* at = dst + static_cast<ptrdiff_t>(r) * 4 * stride;
    const int8_t* e = eobs + 4 * r;
    int16_t* c = coeffs + 64 * r;
    const int full = (e[0] > 1) + (e[1] > 1) + (e[2] > 1) + (e[3] > 1);
    if (full == 4) {
      IdctFourAvx2(c, factors, at, stride);
    } else if (full == 0) {
      IdctFourDcAvx2(c, factors, at, stride);
    } else {
      for (int k = 0; k < 4; ++k) {
        if (e[k] > 1) {
          vp8_dequant_idct_4x4_add_mmx(c + 16 * k, factors, at + 4 * k, stride);
        } else {
          vp8_dc_only_idct_4x4_add_mmx(static_cast<int16_t>(c[16 * k] * factors[0]),
                                       at + 4 * k, stride, at + 4 * k, stride);
          c[16 * k] = 0;
          c[16 * k + 1] = 0;
        }
      }
    }
  }
}

#undef VP8_AVX2
