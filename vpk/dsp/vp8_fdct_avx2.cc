// The forward DCT of four 4x4 blocks and the residual subtraction with
// AVX2, apart or in one pass, one pair of blocks in each 128-bit lane
// (every step works within a lane). The first pass runs along each pixel
// row as it was loaded and the second down the four rows, so neither needs
// a transpose; both take the plain version's sums and products, so the
// results equal its own. Residuals are -255..255, so the 16-bit differences
// are exact.
#include <immintrin.h>

#include <cstddef>

#include "vpk/dsp/vp8_rows_avx2.h"
#include "vpk/dsp/vp8_simd.h"
#include "vpk/dsp/vp8_simd_inline.h"

#define VP8_AVX2 __attribute__((target("avx2")))

namespace {

using FdctRowsAvx2 = vp8_rows_avx2;

// (a * ka + b * kb + Bias) >> Shift on sixteen lanes, in 32 bits.
template <int16_t Ka, int16_t Kb, int Bias, int Shift>
VP8_AVX2 inline __m256i FdctRotateAvx2(__m256i a, __m256i b) {
  const __m256i k = _mm256_set_epi16(Kb, Ka, Kb, Ka, Kb, Ka, Kb, Ka, Kb, Ka, Kb, Ka, Kb, Ka, Kb, Ka);
  const __m256i round = _mm256_set1_epi32(Bias);
  const __m256i lo =
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k), round),
                        Shift);
  const __m256i hi =
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k), round),
                        Shift);
  return _mm256_packs_epi32(lo, hi);
}

// The first pass over one row of four blocks (one pixel row of each), in
// place, without a transpose: with the row and its reverse in each block's
// four words, the sums x0 + x3, x1 + x2 and the differences t1 = 8 (x1 - x2),
// t0 = 8 (x0 - x3) (negated) lie in word pairs, and two multiply-adds give
// all four outputs in 32 bits: 8 (x0 + x3) +- 8 (x1 + x2) with no rounding,
// and the two rotations of t1, t0, rounded and shifted by 12. The products
// are those of the plain version, so the results equal its own.
VP8_AVX2 inline __m256i FdctFirstPassRowAvx2(__m256i x) {
  const __m256i reverse = _mm256_setr_epi8(6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8, 9, 6,
                                           7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8, 9);
  const __m256i rev = _mm256_shuffle_epi8(x, reverse);
  const __m256i sums = _mm256_add_epi16(x, rev);                         // x0 + x3, x1 + x2, ..
  const __m256i diffs = _mm256_slli_epi16(_mm256_sub_epi16(x, rev), 3);  // .., -t1, -t0
  const __m256i v = _mm256_blend_epi32(sums, diffs, 0xaa);
  const __m256i k02 = _mm256_setr_epi16(8, 8, -2217, -5352, 8, 8, -2217, -5352, 8, 8, -2217,
                                        -5352, 8, 8, -2217, -5352);
  const __m256i k13 = _mm256_setr_epi16(8, -8, 5352, -2217, 8, -8, 5352, -2217, 8, -8, 5352,
                                        -2217, 8, -8, 5352, -2217);
  const __m256i shift = _mm256_setr_epi32(0, 12, 0, 12, 0, 12, 0, 12);
  // Outputs 0 and 1 of both blocks of a lane, then 2 and 3.
  const __m256i round02 = _mm256_setr_epi32(0, 14500, 0, 14500, 0, 14500, 0, 14500);
  const __m256i round13 = _mm256_setr_epi32(0, 7500, 0, 7500, 0, 7500, 0, 7500);
  const __m256i even =
      _mm256_srav_epi32(_mm256_add_epi32(_mm256_madd_epi16(v, k02), round02), shift);
  const __m256i odd =
      _mm256_srav_epi32(_mm256_add_epi32(_mm256_madd_epi16(v, k13), round13), shift);
  // Words 0, 1 of block a, of b, 2, 3 of a, of b: each block's four in order.
  return _mm256_shuffle_epi32(_mm256_packs_epi32(even, odd), 0xd8);
}

// Rows of two 8x4 pieces (one a lane) in, the coefficient rows out.
VP8_AVX2 inline FdctRowsAvx2 FdctRowsOfAvx2(const FdctRowsAvx2& in) {
  const FdctRowsAvx2 m = {{FdctFirstPassRowAvx2(in.r[0]), FdctFirstPassRowAvx2(in.r[1]),
                           FdctFirstPassRowAvx2(in.r[2]), FdctFirstPassRowAvx2(in.r[3])}};
  const __m256i s0 = _mm256_add_epi16(m.r[0], m.r[3]);
  const __m256i s1 = _mm256_add_epi16(m.r[1], m.r[2]);
  const __m256i t1 = _mm256_sub_epi16(m.r[1], m.r[2]);
  const __m256i t0 = _mm256_sub_epi16(m.r[0], m.r[3]);
  const __m256i seven = _mm256_set1_epi16(7);
  // + 1 where t0 is not 0.
  const __m256i nonzero =
      _mm256_add_epi16(_mm256_cmpeq_epi16(t0, _mm256_setzero_si256()), _mm256_set1_epi16(1));
  return {{_mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(s0, s1), seven), 4),
           _mm256_add_epi16(FdctRotateAvx2<2217, 5352, 12000, 16>(t1, t0), nonzero),
           _mm256_srai_epi16(_mm256_add_epi16(_mm256_sub_epi16(s0, s1), seven), 4),
           FdctRotateAvx2<2217, -5352, 51000, 16>(t0, t1)}};
}

// The 8x4 pieces in the low lanes of |in| (to output 0..31) and in the high
// ones (to 32..63).
VP8_AVX2 inline void FdctPiecePairAvx2(const FdctRowsAvx2& in, int16_t* output) {
  const FdctRowsAvx2 out = FdctRowsOfAvx2(in);
  // Row k of block b (0..3) at output 16 b + 4 k: blocks 0 and 2 in the low
  // halves of the lanes, 1 and 3 in the high ones. Each block goes out in
  // one 32-byte store, as the quantiser loads it: a load that spans two
  // stores still in flight waits for both to leave.
  const __m256i r01 = _mm256_unpacklo_epi64(out.r[0], out.r[1]);  // block 0 | block 2
  const __m256i r23 = _mm256_unpacklo_epi64(out.r[2], out.r[3]);
  const __m256i h01 = _mm256_unpackhi_epi64(out.r[0], out.r[1]);  // block 1 | block 3
  const __m256i h23 = _mm256_unpackhi_epi64(out.r[2], out.r[3]);
  auto* o = reinterpret_cast<__m256i*>(output);
  _mm256_storeu_si256(o + 0, _mm256_permute2x128_si256(r01, r23, 0x20));
  _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(h01, h23, 0x20));
  _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(r01, r23, 0x31));
  _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(h01, h23, 0x31));
}

// src - pred of sixteen pixels in 16 bits: one 16-wide row (W 16), or two
// 8-wide rows, the second |src_next| and |pred_next| bytes on (W 8).
template <int W>
VP8_AVX2 inline __m256i DifferencesAvx2(const uint8_t* src, ptrdiff_t src_next,
                                        const uint8_t* pred, ptrdiff_t pred_next) {
  __m128i s, p;
  if constexpr (W == 16) {
    s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pred));
  } else {
    s = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + src_next)));
    p = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred + pred_next)));
  }
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(s), _mm256_cvtepu8_epi16(p));
}

// residual = src - pred over a W-wide block (16 or 8), 16 values a store.
template <int W>
VP8_AVX2 inline void SubtractAvx2(int16_t* residual, const uint8_t* src, int src_stride,
                                  const uint8_t* pred, int pred_stride, int rows) {
  for (int r = 0; r < rows; r += 16 / W) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(residual),
                        DifferencesAvx2<W>(src, src_stride, pred, pred_stride));
    residual += 16;
    src += static_cast<ptrdiff_t>(src_stride) * (16 / W);
    pred += static_cast<ptrdiff_t>(pred_stride) * (16 / W);
  }
}

// The 8x8 block's residual rows in the 8x8 transform's order (row i in the
// low lane, row 4 + i in the high one), taken from the pixels and kept in
// registers, and its 64 coefficients out.
VP8_AVX2 inline void SubtractFdct8x8Avx2(const uint8_t* src, int src_stride, const uint8_t* pred,
                                         int pred_stride, int16_t* coeff) {
  const ptrdiff_t s = src_stride;
  const ptrdiff_t p = pred_stride;
  FdctRowsAvx2 in;
  for (int i = 0; i < 4; ++i) {
    in.r[i] = DifferencesAvx2<8>(src + i * s, 4 * s, pred + i * p, 4 * p);
  }
  FdctPiecePairAvx2(in, coeff);
}

}  // namespace

// The two 8x4 pieces side by side are each row's 16 values: one load a row,
// which the subtraction wrote with one store.
VP8_AVX2 void vp8_fdct_16x4_avx2(const int16_t* input, int16_t* output, int pitch) {
  const ptrdiff_t row_step = pitch / 2;
  FdctRowsAvx2 in;
  for (int i = 0; i < 4; ++i) {
    in.r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + i * row_step));
  }
  FdctPiecePairAvx2(in, output);
}

// The upper 8x4 piece in the low lanes, the lower one in the high lanes.
VP8_AVX2 void vp8_fdct_8x8_avx2(const int16_t* input, int16_t* output, int pitch) {
  const ptrdiff_t row_step = pitch / 2;
  FdctRowsAvx2 in;
  for (int i = 0; i < 4; ++i) {
    in.r[i] = _mm256_inserti128_si256(
        _mm256_castsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i * row_step))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + (4 + i) * row_step)), 1);
  }
  FdctPiecePairAvx2(in, output);
}

// The SSE2 form's Walsh transform, its 32 output bytes written in one
// store, which the quantiser then reads with one load.
VP8_AVX2 void vp8_fwalsh_4x4_avx2(const int16_t* input, int16_t* output, int pitch) {
  const vp8_simd_walsh_out w = vp8_simd_fwalsh_4x4(input, pitch);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(output), _mm256_set_m128i(w.hi, w.lo));
}

VP8_AVX2 void vp8_subtract_mby_16x16_avx2(int16_t* residual, const uint8_t* src, int src_stride,
                                          const uint8_t* pred, int pred_stride) {
  SubtractAvx2<16>(residual, src, src_stride, pred, pred_stride, 16);
}

VP8_AVX2 void vp8_subtract_mbuv_8x8_avx2(int16_t* residual, const uint8_t* u_src,
                                         const uint8_t* v_src, int src_stride,
                                         const uint8_t* u_pred, const uint8_t* v_pred,
                                         int pred_stride) {
  SubtractAvx2<8>(residual + 256, u_src, src_stride, u_pred, pred_stride, 8);
  SubtractAvx2<8>(residual + 320, v_src, src_stride, v_pred, pred_stride, 8);
}

// The subtraction's rows go straight into the transforms: no residual is
// stored and loaded again.
VP8_AVX2 void vp8_subtract_fdct_mby_16x16_avx2(const uint8_t* src, int src_stride,
                                               const uint8_t* pred, int pred_stride,
                                               int16_t* coeff) {
  const ptrdiff_t s = src_stride;
  const ptrdiff_t p = pred_stride;
  for (int row = 0; row < 4; ++row) {
    FdctRowsAvx2 in;
    for (int i = 0; i < 4; ++i) in.r[i] = DifferencesAvx2<16>(src + i * s, 0, pred + i * p, 0);
    FdctPiecePairAvx2(in, coeff + 64 * row);
    src += 4 * s;
    pred += 4 * p;
  }
}

VP8_AVX2 void vp8_subtract_fdct_mbuv_8x8_avx2(const uint8_t* u_src, const uint8_t* v_src,
                                              int src_stride, const uint8_t* u_pred,
                                              const uint8_t* v_pred, int pred_stride,
                                              int16_t* coeff) {
  SubtractFdct8x8Avx2(u_src, src_stride, u_pred, pred_stride, coeff + 256);
  SubtractFdct8x8Avx2(v_src, src_stride, v_pred, pred_stride, coeff + 320);
}

#undef VP8_AVX2
