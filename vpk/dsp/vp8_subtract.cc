/*
 * Subtracts predictions from source pixels and sums squared coefficient differences with scalar
 * loops. Two local helpers do the arithmetic: one writes signed residual rows, the other compares
 * two coefficient arrays over an index range. The subtract functions mainly choose sizes, strides
 * and offsets, while the combined ones keep the residual in a local array and hand it straight to
 * the forward transform.
 */
#include "vpk/dsp/vp8_subtract.h"

#include "vpk/core/vp8_macroblock.h"
#include "vpk/dsp/vp8_fdct.h"

namespace {

void SubtractRows(int16_t* residual, int residual_stride, const uint8_t* src, int src_stride,
                  const uint8_t* pred, int pred_stride, int size) {
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      // Both pixels are promoted to int before subtracting, so the result lies in -255..255 and
      // the narrowing cast loses nothing.
      residual[c] = static_cast<int16_t>(src[c] - pred[c]);
    }
    residual += residual_stride;
    src += src_stride;
    pred += pred_stride;
  }
}

// Both ends of the range are included: 0 and 15 cover a whole 4×4 block, 1 and 15 leave out the DC
// coefficient.
int SquaredDifferences(const int16_t* a, const int16_t* b, int first, int last) {
  int sum = 0;
  for (int i = first; i <= last; ++i) {
    const int d = a[i] - b[i];
    sum += d * d;
  }
  return sum;
}

}  // namespace

void vp8_subtract_block_plain(vp8_enc_block* b, vp8_block_desc* d, int pitch) {
  // base_src is a pointer to a buffer pointer, read at call time; src is the block's offset into
  // that buffer.
  SubtractRows(b->residual, pitch, *b->base_src + b->src, b->src_stride, d->predictor, pitch, 4);
}

void vp8_subtract_mby_16x16_plain(int16_t* residual, const uint8_t* src, int src_stride,
                                  const uint8_t* pred, int pred_stride) {
  SubtractRows(residual, 16, src, src_stride, pred, pred_stride, 16);
}

void vp8_subtract_mbuv_8x8_plain(int16_t* residual, const uint8_t* u_src, const uint8_t* v_src,
                                 int src_stride, const uint8_t* u_pred, const uint8_t* v_pred,
                                 int pred_stride) {
  SubtractRows(residual + 256, 8, u_src, src_stride, u_pred, pred_stride, 8);
  SubtractRows(residual + 320, 8, v_src, src_stride, v_pred, pred_stride, 8);
}

void vp8_subtract_fdct_mby_16x16_plain(const uint8_t* src, int src_stride, const uint8_t* pred,
                                       int pred_stride, int16_t* coeff) {
  alignas(16) int16_t residual[256];
  SubtractRows(residual, 16, src, src_stride, pred, pred_stride, 16);
  for (int row = 0; row < 4; ++row) {
    // Both arrays advance by 64, for different reasons: four residual rows of 16 values, and four
    // blocks of 16 coefficients. The pitch 32 is one 16-value row in bytes.
    vp8_fdct_16x4_plain(residual + 64 * row, coeff + 64 * row, 32);
  }
}

void vp8_subtract_fdct_mbuv_8x8_plain(const uint8_t* u_src, const uint8_t* v_src,
                                      int src_stride, const uint8_t* u_pred,
                                      const uint8_t* v_pred, int pred_stride, int16_t* coeff) {
  alignas(16) int16_t residual[64];
  SubtractRows(residual, 8, u_src, src_stride, u_pred, pred_stride, 8);
  // U must be transformed before the next subtraction, because V reuses the same residual array.
  vp8_fdct_8x8_plain(residual, coeff + 256, 16);
  SubtractRows(residual, 8, v_src, src_stride, v_pred, pred_stride, 8);
  vp8_fdct_8x8_plain(residual, coeff + 320, 16);
}

int vp8_block_error_4x4_plain(const int16_t* coeffs, const int16_t* dqcoeffs) {
  return SquaredDifferences(coeffs, dqcoeffs, 0, 15);
}

int vp8_mb_error_16x16_plain(vp8_macroblock* mb, int first_index) {
  int sum = 0;
  for (int i = 0; i < 16; ++i) {
    sum += SquaredDifferences(mb->block[i].coeff, mb->e_mbd.block[i].dqcoeff, first_index, 15);
  }
  return sum;
}

int vp8_mbuv_error_8x8_plain(vp8_macroblock* mb) {
  int sum = 0;
  for (int i = 16; i < 24; ++i) {
    sum += vp8_block_error_4x4(mb->block[i].coeff, mb->e_mbd.block[i].dqcoeff);
  }
  return sum;
}
