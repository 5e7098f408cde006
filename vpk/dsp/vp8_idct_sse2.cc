// The inverse transforms with SSE2. A 4x4 block lives in the low 64 bits
// of four registers (one row each); the _sse2 macroblock loops put two
// horizontally adjacent blocks side by side in the two halves. All sums
// stay in 16 bits, as they do for the streams the codec decodes; the
// products keep the plain version's rounding (mulhi gives the exact floor
// of the product shifted by 16).
#include <emmintrin.h>

#include <cstddef>

#include "vpk/core/vp8_common.h"
#include "vpk/dsp/vp8_simd.h"
#include "vpk/dsp/vp8_simd_inline.h"

#define VP8_SSE2 __attribute__((target("sse2")))

namespace {

using IdctRows = vp8_simd_rows;

VP8_SSE2 inline IdctRows IdctTranspose(const IdctRows& x) {
  return vp8_simd_transpose_4x4_pair(x);
}

// One butterfly pass: x[k] is input k of every lane; the outputs are
// e0 + e3, e1 + e2, e1 - e2, e0 - e3.
VP8_SSE2 inline IdctRows IdctPass(const IdctRows& x) {
  const __m128i k1 = _mm_set1_epi16(static_cast<int16_t>(35468 - 65536));
  const __m128i k2 = _mm_set1_epi16(20091);
  __m128i e0 = _mm_add_epi16(x.r[0], x.r[2]);
  __m128i e1 = _mm_sub_epi16(x.r[0], x.r[2]);
  // (x * 35468) >> 16 is mulhi(x, 35468 - 65536) + x.
  __m128i x1k1 = _mm_add_epi16(_mm_mulhi_epi16(x.r[1], k1), x.r[1]);
  __m128i x3k1 = _mm_add_epi16(_mm_mulhi_epi16(x.r[3], k1), x.r[3]);
  __m128i e2 = _mm_sub_epi16(x1k1, _mm_add_epi16(x.r[3], _mm_mulhi_epi16(x.r[3], k2)));
  __m128i e3 = _mm_add_epi16(_mm_add_epi16(x.r[1], _mm_mulhi_epi16(x.r[1], k2)), x3k1);
  return {{_mm_add_epi16(e0, e3), _mm_add_epi16(e1, e2), _mm_sub_epi16(e1, e2),
           _mm_sub_epi16(e0, e3)}};
}

// The residual rows of the block(s) in |in| (rows of coefficients).
VP8_SSE2 inline IdctRows IdctResidual(const IdctRows& in) {
  IdctRows out = IdctTranspose(IdctPass(IdctTranspose(IdctPass(in))));
  const __m128i four = _mm_set1_epi16(4);
  for (__m128i& row : out.r) {
    row = _mm_srai_epi16(_mm_add_epi16(row, four), 3);
  }
  return out;
}

// Adds residual rows to Width (4 or 8) predicted pixels per row.
template <int Width>
VP8_SSE2 inline void IdctAddRows(const IdctRows& residual, const uint8_t* pred, int pred_stride,
                                 uint8_t* dst, int dst_stride) {
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    const uint8_t* p = pred + static_cast<ptrdiff_t>(i) * pred_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(i) * dst_stride;
    __m128i sum = _mm_adds_epi16(vp8_simd_load_widened<Width>(p), residual.r[i]);
    vp8_simd_store_bytes<Width>(d, _mm_packus_epi16(sum, zero));
  }
}

VP8_SSE2 inline IdctRows IdctLoadBlock(const int16_t* coeffs) {
  IdctRows x;
  for (int i = 0; i < 4; ++i) {
    x.r[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(coeffs + 4 * i));
  }
  return x;
}

// Dequantises 16 coefficients in place (the low 16 bits of each product).
VP8_SSE2 inline void IdctDequantize(const int16_t* coeffs, const int16_t* factors,
                                    int16_t* out) {
  for (int i = 0; i < 16; i += 8) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coeffs + i));
    __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(factors + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_mullo_epi16(c, f));
  }
}

VP8_SSE2 inline void IdctClear(int16_t* coeffs) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(coeffs), _mm_setzero_si128());
  _mm_storeu_si128(reinterpret_cast<__m128i*>(coeffs + 8), _mm_setzero_si128());
}

// One block of a macroblock loop, as the plain loop does it: the full
// transform when more than the DC is coded, otherwise the DC alone.
VP8_SSE2 void IdctOneBlock(int16_t* coeffs, const int16_t* factors, uint8_t* at, int stride,
                           int8_t eob) {
  if (eob > 1) {
    vp8_dequant_idct_4x4_add_mmx(coeffs, factors, at, stride);
  } else {
    vp8_dc_only_idct_4x4_add_mmx(static_cast<int16_t>(coeffs[0] * factors[0]), at, stride, at,
                                 stride);
    coeffs[0] = 0;
    coeffs[1] = 0;
  }
}

// Blocks per row 4 (luma) or 2 (one chroma plane); Pairs runs two full
// transforms at once where both blocks of a pair need one.
template <bool Pairs>
VP8_SSE2 void IdctBlocks(int16_t* coeffs, const int16_t* factors, uint8_t* dst, int stride,
                         const int8_t* eobs, int blocks_per_row) {
  for (int r = 0; r < blocks_per_row; ++r) {
    for (int c = 0; c < blocks_per_row; c += Pairs ? 2 : 1) {
      uint8_t* at = dst + static_cast<ptrdiff_t>(r) * 4 * stride + c * 4;
      if (Pairs && eobs[0] > 1 && eobs[1] > 1) {
        alignas(16) int16_t dq[32];
        IdctDequantize(coeffs, factors, dq);
        IdctDequantize(coeffs + 16, factors, dq + 16);
        IdctRows a = IdctLoadBlock(dq);
        IdctRows b = IdctLoadBlock(dq + 16);
        IdctRows x;
        for (int i = 0; i < 4; ++i) {
          x.r[i] = _mm_unpacklo_epi64(a.r[i], b.r[i]);
        }
        IdctAddRows<8>(IdctResidual(x), at, stride, at, stride);
        IdctClear(coeffs);
        IdctClear(coeffs + 16);
      } else {
        IdctOneBlock(coeffs, factors, at, stride, eobs[0]);
        if (Pairs) {
          IdctOneBlock(coeffs + 16, factors, at + 4, stride, eobs[1]);
        }
      }
      coeffs += Pairs ? 32 : 16;
      eobs += Pairs ? 2 : 1;
    }
  }
}

}  // namespace

VP8_SSE2 void vp8_idct_4x4_add_mmx(const int16_t* coeffs, const uint8_t* pred, int pred_stride,
                                   uint8_t* dst, int dst_stride) {
  IdctAddRows<4>(IdctResidual(IdctLoadBlock(coeffs)), pred, pred_stride, dst, dst_stride);
}

VP8_SSE2 void vp8_dc_only_idct_4x4_add_mmx(int16_t dc, const uint8_t* pred, int pred_stride,
                                           uint8_t* dst, int dst_stride) {
  const __m128i r = _mm_set1_epi16(static_cast<int16_t>((dc + 4) >> 3));
  IdctAddRows<4>({{r, r, r, r}}, pred, pred_stride, dst, dst_stride);
}

VP8_SSE2 void vp8_dequantize_4x4_mmx(vp8_block_desc* d, const int16_t* factors) {
  IdctDequantize(d->qcoeff, factors, d->dqcoeff);
}

VP8_SSE2 void vp8_dequant_idct_4x4_add_mmx(int16_t* coeffs, const int16_t* factors,
                                           uint8_t* dst, int stride) {
  IdctDequantize(coeffs, factors, coeffs);
  vp8_idct_4x4_add_mmx(coeffs, dst, stride, dst, stride);
  IdctClear(coeffs);
}

VP8_SSE2 void vp8_dequant_idct_y_16x16_add_mmx(int16_t* coeffs, const int16_t* factors,
                                               uint8_t* dst, int stride, const int8_t* eobs) {
  IdctBlocks<false>(coeffs, factors, dst, stride, eobs, 4);
}

VP8_SSE2 void vp8_dequant_idct_y_16x16_add_sse2(int16_t* coeffs, const int16_t* factors,
                                                uint8_t* dst, int stride, const int8_t* eobs) {
  IdctBlocks<true>(coeffs, factors, dst, stride, eobs, 4);
}

VP8_SSE2 void vp8_dequant_idct_uv_8x8_add_mmx(int16_t* coeffs, const int16_t* factors,
                                              uint8_t* dst_u, uint8_t* dst_v, int stride,
                                              const int8_t* eobs) {
  IdctBlocks<false>(coeffs, factors, dst_u, stride, eobs, 2);
  IdctBlocks<false>(coeffs + 64, factors, dst_v, stride, eobs + 4, 2);
}

VP8_SSE2 void vp8_dequant_idct_uv_8x8_add_sse2(int16_t* coeffs, const int16_t* factors,
                                               uint8_t* dst_u, uint8_t* dst_v, int stride,
                                               const int8_t* eobs) {
  IdctBlocks<true>(coeffs, factors, dst_u, stride, eobs, 2);
  IdctBlocks<true>(coeffs + 64, factors, dst_v, stride, eobs + 4, 2);
}

VP8_SSE2 void vp8_iwalsh_4x4_mmx(const int16_t* y2, int16_t* mb_coeffs) {
  IdctRows x = IdctLoadBlock(y2);
  // Vertical pass on the rows, then the horizontal pass on the transposed
  // rows; the outputs are the columns of the result.
  for (int pass = 0; pass < 2; ++pass) {
    __m128i e0 = _mm_add_epi16(x.r[0], x.r[3]);
    __m128i e1 = _mm_add_epi16(x.r[1], x.r[2]);
    __m128i e2 = _mm_sub_epi16(x.r[1], x.r[2]);
    __m128i e3 = _mm_sub_epi16(x.r[0], x.r[3]);
    x = {{_mm_add_epi16(e0, e1), _mm_add_epi16(e2, e3), _mm_sub_epi16(e0, e1),
          _mm_sub_epi16(e3, e2)}};
    if (pass == 0) {
      x = IdctTranspose(x);
    }
  }
  const __m128i three = _mm_set1_epi16(3);
  alignas(16) int16_t out[4][8];
  for (int k = 0; k < 4; ++k) {
    _mm_store_si128(reinterpret_cast<__m128i*>(out[k]),
                    _mm_srai_epi16(_mm_add_epi16(x.r[k], three), 3));
  }
  // Output k of row i is the DC of block 4i + k.
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) {
      mb_coeffs[16 * (4 * i + k)] = out[k][i];
    }
  }
}

#undef VP8_SSE2
