/*
 * Codes one macroblock's residual: prediction, difference from the source, forward transform,
 * quantisation and the rebuilding of pixels. Blocks 0 to 15 are luma, 16 to 23 chroma, and 24
 * holds the second-order transform of the luma DCs. Except for 4x4 intra blocks, the prediction is
 * written into the destination frame and stays there until a reconstruct call adds the decoded
 * residual to it. The mode in mode_info_context must be set before quantising or reconstructing,
 * because it decides whether block 24 is in use.
 */
#include "vpk/encoder/vp8_encode_mb.h"

#include <algorithm>
#include <cstring>

#include "vpk/core/vp8_alignment.h"
#include "vpk/dsp/vp8_idct.h"
#include "vpk/dsp/vp8_intra4x4.h"
#include "vpk/dsp/vp8_reconinter.h"
#include "vpk/encoder/vp8_trellis.h"

// Predicts from the frame's own pixels around the block, so the neighbours above and to the left
// must already be reconstructed. That is why each block is finished here, pixels included, before
// the next one starts.
void vp8_code_intra4x4_block(vp8_macroblock* x, int ib) {
  vp8_mb_context* xd = &x->e_mbd;
  vp8_enc_block* b = &x->block[ib];
  vp8_block_desc* d = &xd->block[ib];
  const int stride = xd->dst.y_stride;
  uint8_t* dst = xd->dst.y_buffer + d->offset;
  vp8_intra_predict_4x4_from_frame(dst, stride, xd->mode_info_context->bmi[ib].mode,
                                   d->predictor, 16);
  vp8_subtract_block(b, d, 16);
  // The pitch is in bytes: residual rows lie 16 samples of 2 bytes apart.
  x->short_fdct4x4(b->residual, b->coeff, 32);
  x->quantize_b(b, d);
  // An end of 0 or 1 means that no coefficient after the DC is set, so the cheaper DC-only inverse
  // gives the full result.
  if (*d->eob > 1) {
    vp8_idct_4x4_add(d->dqcoeff, d->predictor, 16, dst, stride);
  } else {
    vp8_dc_only_idct_4x4_add(d->dqcoeff[0], d->predictor, 16, dst, stride);
  }
}

void vp8_code_intra4x4_luma(vp8_macroblock* x) {
  vp8_mb_context* xd = &x->e_mbd;
  uint8_t* dst = xd->dst.y_buffer;
  const int stride = xd->dst.y_stride;
  const uint8_t* above_right = dst - stride + 16;
  // Blocks 7, 11 and 15 take their above-right pixels from columns 16 to 19 of rows 3, 7 and 11,
  // which belong to a macroblock not yet coded. The four pixels from the row above the macroblock
  // are put there instead, and this has to happen before the first block is predicted.
  for (int row : {3, 7, 11}) {
    memcpy(dst + row * stride + 16, above_right, 4);
  }
  for (int i = 0; i < 16; ++i) {
    vp8_code_intra4x4_block(x, i);
  }
}

// Leaves the prediction in the destination and the levels in the quantised blocks;
// vp8_reconstruct_luma must follow to complete the pixels.
void vp8_code_intra16x16_luma(vp8_macroblock* x) {
  vp8_mb_context* xd = &x->e_mbd;
  uint8_t* dst = xd->dst.y_buffer;
  const int stride = xd->dst.y_stride;
  vp8_intra_predict_16x16(xd, dst - stride, dst - 1, stride, dst, stride);
  vp8_subtract_mby_16x16(x->src_diff, x->src_y, x->src_y_stride, dst, stride);
  vp8_transform_intra_luma(x);
  vp8_quantize_luma(x);
  // The optimiser revises levels already chosen, so it comes after quantisation.
  if (x->optimize) {
    vp8_optimize_luma(x);
  }
}

void vp8_code_intra_chroma(vp8_macroblock* x) {
  vp8_mb_context* xd = &x->e_mbd;
  uint8_t* u = xd->dst.u_buffer;
  uint8_t* v = xd->dst.v_buffer;
  const int stride = xd->dst.uv_stride;
  vp8_intra_predict_uv_8x8(xd, u - stride, v - stride, u - 1, v - 1, stride, u, v, stride);
  vp8_subtract_mbuv_8x8(x->src_diff, x->src_u, x->src_v, x->src_uv_stride, u, v, stride);
  vp8_transform_chroma(x);
  vp8_quantize_chroma(x);
  if (x->optimize) {
    vp8_optimize_chroma(x);
  }
}

// The difference and transform are one step that writes straight to x->coeff. The luma and chroma
// parts of src_diff are not passed to it, so do not read this macroblock's residual from there
// afterwards.
void vp8_code_inter_macroblock(vp8_macroblock* x) {
  vp8_build_inter_predictors_mb(&x->e_mbd);
  vp8_subtract_transform_macroblock(x);
  vp8_quantize_macroblock(x);
  if (x->optimize) {
    vp8_optimize_macroblock(x);
  }
}

namespace {

// Four blocks a row: their residuals and coefficients lie in order.
void TransformLuma(vp8_macroblock* x) {
  for (int i = 0; i < 16; i += 4) {
    vp8_fdct_16x4(x->block[i].residual, x->block[i].coeff, 32);
  }
}

void TransformSecondOrder(vp8_macroblock* x) {
  // The second-order input follows the 256 luma and 128 chroma residuals.
  int16_t* y2_input = x->src_diff + 384;
  // A row of four DCs at a time, each in one 8-byte store: the transform
  // loads whole rows, and a load that spans several narrower stores waits
  // until they have all left the store buffer.
  for (int r = 0; r < 4; ++r) {
    uint64_t row = 0;
    for (int c = 0; c < 4; ++c) {
      // Going through uint16_t stops sign extension: a DC of -1 must fill only its own 16 bits,
      // not those of the DCs above it. Column 0 takes the low bits, which come first in memory on
      // a little-endian machine.
      row |= static_cast<uint64_t>(static_cast<uint16_t>(x->coeff[16 * (4 * r + c)])) << (16 * c);
    }
    memcpy(y2_input + 4 * r, &row, sizeof(row));
  }
  x->short_walsh4x4(y2_input, x->block[24].coeff, 8);
}

}  // namespace

void vp8_transform_intra_luma(vp8_macroblock* x) {
  TransformLuma(x);
  TransformSecondOrder(x);
}

void vp8_transform_chroma(vp8_macroblock* x) {
  // U, then V, as 8x8 squares.
  vp8_fdct_8x8(x->block[16].residual, x->block[16].coeff, 16);
  vp8_fdct_8x8(x->block[20].residual, x->block[20].coeff, 16);
}

void vp8_transform_macroblock(vp8_macroblock* x) {
  TransformLuma(x);
  // Split-motion macroblocks keep the DCs in their luma blocks and have no second-order block.
  const bool y2 = x->e_mbd.mode_info_context->mode != VP8_SPLITMV;
  vp8_transform_chroma(x);
  if (y2) {
    TransformSecondOrder(x);
  }
}

void vp8_subtract_transform_macroblock(vp8_macroblock* x) {
  const vp8_mb_context* xd = &x->e_mbd;
  vp8_subtract_fdct_mby_16x16(x->src_y, x->src_y_stride, xd->dst.y_buffer, xd->dst.y_stride,
                              x->coeff);
  vp8_subtract_fdct_mbuv_8x8(x->src_u, x->src_v, x->src_uv_stride, xd->dst.u_buffer,
                             xd->dst.v_buffer, xd->dst.uv_stride, x->coeff);
  if (xd->mode_info_context->mode != VP8_SPLITMV) {
    TransformSecondOrder(x);
  }
}

// Uses the regular quantiser whatever x->quantize_b points to.
void vp8_quantize_block_pair(vp8_macroblock* x, int first) {
  vp8_quantize_block(&x->block[first], &x->e_mbd.block[first]);
  vp8_quantize_block(&x->block[first + 1], &x->e_mbd.block[first + 1]);
}

void vp8_quantize_block_pair_fast(vp8_macroblock* x, int first) {
  vp8_quantize_block_fast(&x->block[first], &x->e_mbd.block[first]);
  vp8_quantize_block_fast(&x->block[first + 1], &x->e_mbd.block[first + 1]);
}

namespace {

// Covers blocks from first up to but not including end, so 16 and 24 mean the eight chroma blocks.
// When the fast quantiser is selected, the whole run goes to its batched form in one call.
void QuantizeBlocks(vp8_macroblock* x, int first, int end) {
  if (x->quantize_b == vp8_quantize_block_fast) {
    vp8_quantize_blocks_fast(&x->block[first], &x->e_mbd.block[first], end - first);
    return;
  }
  for (int i = first; i < end; ++i) {
    x->quantize_b(&x->block[i], &x->e_mbd.block[i]);
  }
}

}  // namespace

void vp8_quantize_luma(vp8_macroblock* x) {
  QuantizeBlocks(x, 0, 16);
  if (vp8_mode_has_y2(x->e_mbd.mode_info_context->mode)) {
    QuantizeBlocks(x, 24, 25);
  }
}

void vp8_quantize_chroma(vp8_macroblock* x) { QuantizeBlocks(x, 16, 24); }

void vp8_quantize_macroblock(vp8_macroblock* x) {
  QuantizeBlocks(x, 0, 24);
  if (vp8_mode_has_y2(x->e_mbd.mode_info_context->mode)) {
    QuantizeBlocks(x, 24, 25);
  }
}

// Works in place: with a second-order block, the luma DCs in qcoeff and the ends in eobs are
// overwritten. Anything that needs the quantiser's own values has to read them before this call.
void vp8_reconstruct_luma(vp8_macroblock* x) {
  vp8_mb_context* xd = &x->e_mbd;
  uint8_t* dst = xd->dst.y_buffer;
  const int stride = xd->dst.y_stride;
  if (xd->mode_info_context->mode == VP8_SPLITMV) {
    vp8_dequant_idct_y_16x16_add(xd->qcoeff, xd->dequant_y1, dst, stride, xd->eobs);
    return;
  }
  vp8_block_desc* y2 = &xd->block[24];
  // With only the DC present, one product and the DC-only inverse replace the full second-order
  // path.
  if (xd->eobs[24] < 2) {
    y2->dqcoeff[0] = static_cast<int16_t>(y2->qcoeff[0] * xd->dequant_y2[0]);
    vp8_iwalsh_dc_only_4x4(y2->dqcoeff, xd->qcoeff);
  } else {
    vp8_dequantize_4x4(y2, xd->dequant_y2);
    vp8_iwalsh_4x4(y2->dqcoeff, xd->qcoeff);
  }
  // A block the second-order transform gave a DC counts as coded: end 0
  // becomes 1 (ends are never negative), without a branch a block.
  for (int i = 0; i < 16; ++i) {
    xd->eobs[i] = std::max(xd->eobs[i], static_cast<int8_t>(xd->qcoeff[16 * i] != 0));
  }
  // The DCs come out of the second-order inverse already dequantised, so this path passes
  // dequant_y1_dc where the split path passes dequant_y1.
  vp8_dequant_idct_y_16x16_add(xd->qcoeff, xd->dequant_y1_dc, dst, stride, xd->eobs);
}

void vp8_reconstruct_chroma(vp8_macroblock* x) {
  vp8_mb_context* xd = &x->e_mbd;
  // Skips the 16 luma blocks: 16 × 16 = 256 coefficients and 16 ends.
  vp8_dequant_idct_uv_8x8_add(xd->qcoeff + 256, xd->dequant_uv, xd->dst.u_buffer,
                              xd->dst.v_buffer, xd->dst.uv_stride, xd->eobs + 16);
}

// Returns the sum of squared luma prediction errors under DC prediction. It overwrites the
// macroblock's modes and its destination pixels; the pixels are rebuilt so that macroblocks coded
// later predict from decoded values, not from a bare prediction.
unsigned vp8_intra_coding_energy(vp8_macroblock* x, int use_16x16) {
  vp8_mb_context* xd = &x->e_mbd;
  vp8_mode_info* mi = xd->mode_info_context;
  if (use_16x16) {
    // Set first, because vp8_quantize_luma and vp8_reconstruct_luma read the mode.
    mi->mode = VP8_DC_PRED;
    mi->uv_mode = VP8_DC_PRED;
    mi->ref_frame = VP8_INTRA_FRAME;
    vp8_code_intra16x16_luma(x);
    vp8_reconstruct_luma(x);
  } else {
    // DC prediction of a 4x4 block uses only the pixels above and to the left, so the above-right
    // copy of vp8_code_intra4x4_luma is not needed.
    for (int i = 0; i < 16; ++i) {
      mi->bmi[i].mode = VP8_B_DC_PRED;
      vp8_code_intra4x4_block(x, i);
    }
  }
  return vp8_sum_squares_16x16(x->src_diff);
}
