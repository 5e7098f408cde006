// Residual subtraction and squared coefficient errors with SSE2. The _mmx
// variants take 4 pixels (or 4 coefficients) per step, the _sse2 variants
// 8 or 16. Residuals are -255..255 and coefficient differences fit 16
// bits, so the 16-bit differences and 32-bit multiply-adds are exact.
#include <emmintrin.h>

#include <cstddef>

#include "vpk/core/vp8_macroblock.h"
#include "vpk/dsp/vp8_fdct.h"
#include "vpk/dsp/vp8_simd.h"
#include "vpk/dsp/vp8_simd_inline.h"

// The attribute enables SSE2 for single functions, whatever the flags of the rest of the build.
// The helpers need it as well as the exported functions, since the intrinsics can only be inlined
// into code compiled for that target.
#define VP8_SSE2 __attribute__((target("sse2")))

namespace {

// residual = src - pred over a W-wide block, Piece (4 or 8) pixels a step.
template <int W, int Piece>
VP8_SSE2 void SubtractBlock(int16_t* residual, int residual_stride, const uint8_t* src,
                            int src_stride, const uint8_t* pred, int pred_stride, int rows) {
  // W must be a multiple of Piece, otherwise the last step of a row would read and write past its
  // end.
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < W; c += Piece) {
      // The pixels are widened to 16 bits before subtracting, so a negative difference keeps its
      // sign: 10 - 200 gives -190 rather than a wrapped byte.
      __m128i d = _mm_sub_epi16(vp8_simd_load_widened<Piece>(src + c), vp8_simd_load_widened<Piece>(pred + c));
      if constexpr (Piece == 4) {
        // Stores just the low 8 bytes, which are the four residuals of this step. A full 16-byte
        // store would also overwrite the four values after them, which a 4-wide block does not
        // own.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(residual + c), d);
      } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(residual + c), d);
      }
    }
    residual += residual_stride;
    src += src_stride;
    pred += pred_stride;
  }
}

// The sum of squared differences of coefficients |first|..15, Piece (4 or
// 8) at a time.
template <int Piece>
VP8_SSE2 inline __m128i SquaredErrors(const int16_t* a, const int16_t* b, int first) {
  // Four 32-bit partial sums; the caller adds the lanes together with SumLanes.
  __m128i acc = _mm_setzero_si128();
  for (int i = 0; i < 16; i += Piece) {
    __m128i va, vb;
    if constexpr (Piece == 4) {
      // The 8-byte load clears the upper half of the register, so lanes 4..7 of the difference are
      // 0 and add nothing to the sum.
      va = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i));
      vb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i));
    } else {
      va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    }
    __m128i d = _mm_sub_epi16(va, vb);
    // With |first| 0 this branch is never taken. With 1 it runs for i = 0 alone, and the mask
    // becomes 0, -1, -1, ..., which clears lane 0 and keeps the others.
    if (i < first) {
      // Coefficients before |first| (only the DC is ever skipped) count 0.
      alignas(16) int16_t keep[8];
      for (int k = 0; k < 8; ++k) keep[k] = i + k >= first ? -1 : 0;
      d = _mm_and_si128(d, _mm_load_si128(reinterpret_cast<const __m128i*>(keep)));
    }
    // Multiplies the differences by themselves and adds neighbouring products into 32-bit lanes:
    // differences 3 and -2 give 9 + 4 = 13 in one lane.
    acc = _mm_add_epi32(acc, _mm_madd_epi16(d, d));
  }
  return acc;
}

VP8_SSE2 inline int SumLanes(__m128i v) {
  // 0x4e swaps the two 64-bit halves and 0xb1 swaps the neighbours within each half. Lanes 1, 2,
  // 3, 4 become 4, 6, 4, 6 and then 10 in every lane, so the lowest one holds the total.
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4e));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xb1));
  return _mm_cvtsi128_si32(v);
}

template <int Piece>
VP8_SSE2 int MbError(vp8_macroblock* mb, int first_index) {
  __m128i acc = _mm_setzero_si128();
  for (int i = 0; i < 16; ++i) {
    // The blocks are accumulated as vectors and the lanes are reduced once at the end, instead of
    // once per block. |first_index| applies to each block separately, so 1 drops sixteen DC terms.
    acc = _mm_add_epi32(
        acc, SquaredErrors<Piece>(mb->block[i].coeff, mb->e_mbd.block[i].dqcoeff, first_index));
  }
  return SumLanes(acc);
}

template <int Piece>
VP8_SSE2 int MbUvError(vp8_macroblock* mb) {
  __m128i acc = _mm_setzero_si128();
  for (int i = 16; i < 24; ++i) {
    // Blocks 16..23 are the chroma blocks. They are compared from coefficient 0, so their DC terms
    // count, unlike luma with a first index of 1.
    acc = _mm_add_epi32(acc, SquaredErrors<Piece>(mb->block[i].coeff,
                                                  mb->e_mbd.block[i].dqcoeff, 0));
  }
  return SumLanes(acc);
}

}  // namespace

// The 4×4 block subtraction uses a step of 4 under both suffixes, because an 8-pixel step would
// run past its rows. The other functions take their step from |piece|.
#define VP8_DEFINE_SUBTRACT(suffix, piece)                                                   \
  VP8_SSE2 void vp8_subtract_block_##suffix(vp8_enc_block* b, vp8_block_desc* d, int pitch) { \
    SubtractBlock<4, 4>(b->residual, pitch, *b->base_src + b->src, b->src_stride,            \
                        d->predictor, pitch, 4);                                             \
  }                                                                                          \
  VP8_SSE2 void vp8_subtract_mby_16x16_##suffix(int16_t* residual, const uint8_t* src,       \
                                                int src_stride, const uint8_t* pred,         \
                                                int pred_stride) {                           \
    SubtractBlock<16, piece>(residual, 16, src, src_stride, pred, pred_stride, 16);          \
  }                                                                                          \
  VP8_SSE2 void vp8_subtract_mbuv_8x8_##suffix(                                              \
      int16_t* residual, const uint8_t* u_src, const uint8_t* v_src, int src_stride,         \
      const uint8_t* u_pred, const uint8_t* v_pred, int pred_stride) {                       \
    SubtractBlock<8, piece>(residual + 256, 8, u_src, src_stride, u_pred, pred_stride, 8);   \
    SubtractBlock<8, piece>(residual + 320, 8, v_src, src_stride, v_pred, pred_stride, 8);   \
  }                                                                                          \
  VP8_SSE2 int vp8_block_error_4x4_##suffix(const int16_t* coeffs, const int16_t* dqcoeffs) { \
    return SumLanes(SquaredErrors<piece>(coeffs, dqcoeffs, 0));                              \
  }                                                                                          \
  VP8_SSE2 int vp8_mb_error_16x16_##suffix(vp8_macroblock* mb, int first_index) {            \
    return MbError<piece>(mb, first_index);                                                  \
  }                                                                                          \
  VP8_SSE2 int vp8_mbuv_error_8x8_##suffix(vp8_macroblock* mb) { return MbUvError<piece>(mb); }
// The mmx set differs in step size only: it is built from the same SSE2 intrinsics and so needs an
// SSE2 processor too.
VP8_DEFINE_SUBTRACT(mmx, 4)
VP8_DEFINE_SUBTRACT(sse2, 8)
#undef VP8_DEFINE_SUBTRACT

#undef VP8_SSE2
