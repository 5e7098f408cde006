/*
 * Rebuilds a frame macroblock by macroblock in raster order. The row loop aims one shared work
 * area at each macroblock's destination, neighbours and reference planes, then the macroblock
 * decoder reads its tokens, predicts and adds the residual. Intra prediction reads pixels from the
 * buffer being written, so the macroblocks above and to the left must be finished first. With
 * error concealment on, a token reader that has run dry makes macroblocks fall back to prediction
 * alone.
 */
#include "vpk/vp8_decode_mb.h"

#include <cstring>

#include "vpk/vp8_detokenize.h"
#include "vpk/vp8_dispatch.h"
#include "vpk/vp8_frame_header.h"
#include "vpk/vp8_idct.h"
#include "vpk/vp8_intra4x4.h"
#include "vpk/vp8_reconinter.h"

namespace {

// Prediction and residual alternate block by block, because each 4x4 block predicts from the
// finished pixels of its neighbours. The luma residual is therefore complete on return, and the
// caller adds chroma only.
void PredictSubBlocks(vp8_mb_context* x) {
  vp8_mode_info* mi = x->mode_info_context;
  uint8_t* dst = x->dst.y_buffer;
  const int stride = x->dst.y_stride;
  // Blocks 7, 11 and 15 take the pixels above and right of the macroblock as
  // their above-right pixels.
  const uint8_t* above_right = dst - stride + 16;
  // Rows 3, 7 and 11 lie directly above the second, third and fourth block rows. The four bytes at
  // column 16 belong to the macroblock on the right, which overwrites them when its turn comes.
  for (int row : {3, 7, 11}) {
    memcpy(dst + row * stride + 16, above_right, 4);
  }
  // No tokens were read for a skipped macroblock, so its counts may be left over from an earlier
  // one.
  if (mi->mb_skip_coeff) {
    memset(x->eobs, 0, 16);
  }
  for (int i = 0; i < 16; ++i) {
    // Block 6, for example, is in block row 1 and column 2, so it starts at dst + 4 * stride + 8.
    uint8_t* at = dst + (i / 4) * 4 * stride + (i % 4) * 4;
    const uint8_t* above = at - stride;
    vp8_intra_predict_4x4(above, at - 1, stride, mi->bmi[i].mode, at, stride, above[-1]);
    int16_t* q = x->qcoeff + i * 16;
    if (x->eobs[i] > 1) {
      vp8_dequant_idct_4x4_add(q, x->dequant_y1, at, stride);
    } else if (x->eobs[i] == 1) {
      // With a count of 1 only the DC can be nonzero, so one product replaces the full transform.
      // Clearing q[0] then leaves the block's coefficients zero for the next macroblock.
      vp8_dc_only_idct_4x4_add(static_cast<int16_t>(q[0] * x->dequant_y1[0]), at, stride, at,
                               stride);
      q[0] = 0;
    }
  }
}

}  // namespace

void vp8_decode_macroblock(vp8_mb_context* x, vp8_decoder* pbi, unsigned mb_index) {
  vp8_mode_info* mi = x->mode_info_context;
  if (mi->mb_skip_coeff) {
    vp8_reset_mb_token_contexts(x);
  } else if (!vp8_bool_ran_out(x->current_bc)) {
    // A macroblock whose tokens turn out to be all empty is marked as skipped too, which takes the
    // early return after prediction.
    mi->mb_skip_coeff = vp8_decode_mb_tokens(pbi, x) == 0 ? 1 : 0;
  } else {
    // Nothing left to read: the residual is empty.
    memset(x->eobs, 0, sizeof(x->eobs));
  }
  if (x->segmentation_enabled) {
    vp8_decoder_set_mb_dequant(pbi, x);
  }
  bool prediction_only = false;
  // This test follows token reading, so it also catches the macroblock that exhausted the reader.
  // Setting frame_corrupt_residual makes later macroblocks fail it as well, unless the partitions
  // are independent.
  if (pbi->ec_active &&
      (vp8_bool_ran_out(x->current_bc) ||
       (pbi->frame_corrupt_residual && !pbi->independent_partitions) ||
       mb_index >= pbi->mvs_corrupt_from_mb)) {
    pbi->frame_corrupt_residual = 1;
    memset(x->qcoeff, 0, sizeof(x->qcoeff));
    // The 4x4 intra path adds its residual before prediction_only is tested, so zero counts are
    // what keep it to pure prediction.
    memset(x->eobs, 0, sizeof(x->eobs));
    prediction_only = true;
  }

  uint8_t* dst_y = x->dst.y_buffer;
  uint8_t* dst_u = x->dst.u_buffer;
  uint8_t* dst_v = x->dst.v_buffer;
  if (mi->ref_frame != VP8_INTRA_FRAME) {
    vp8_build_inter_predictors_mb(x);
  } else {
    vp8_intra_predict_uv_8x8(x, x->recon_above[1], x->recon_above[2], x->recon_left[1],
                             x->recon_left[2], x->recon_left_stride[1], dst_u, dst_v,
                             x->dst.uv_stride);
    if (mi->mode != VP8_B_PRED) {
      vp8_intra_predict_16x16(x, x->recon_above[0], x->recon_left[0], x->recon_left_stride[0],
                              dst_y, x->dst.y_stride);
    } else {
      PredictSubBlocks(x);
    }
  }
  if (prediction_only || mi->mb_skip_coeff) {
    return;
  }
  if (mi->mode != VP8_B_PRED) {
    const int16_t* y_factors = x->dequant_y1;
    // A split macroblock has no second-order block: its luma DCs are in the blocks themselves and
    // use the plain factors.
    if (mi->mode != VP8_SPLITMV) {
      vp8_block_desc* y2 = &x->block[24];
      // The inverse Walsh transform spreads block 24 over the DCs of the 16 luma blocks in qcoeff,
      // so it must run before the luma pass. Those DCs are already dequantized, hence the switch
      // to dequant_y1_dc.
      if (x->eobs[24] > 1) {
        vp8_dequantize_4x4(y2, x->dequant_y2);
        vp8_iwalsh_4x4(y2->dqcoeff, x->qcoeff);
        memset(y2->qcoeff, 0, 16 * sizeof(int16_t));
      } else {
        y2->dqcoeff[0] = static_cast<int16_t>(y2->qcoeff[0] * x->dequant_y2[0]);
        vp8_iwalsh_dc_only_4x4(y2->dqcoeff, x->qcoeff);
        y2->qcoeff[0] = 0;
      }
      y_factors = x->dequant_y1_dc;
    }
    vp8_dequant_idct_y_16x16_add(x->qcoeff, y_factors, dst_y, x->dst.y_stride, x->eobs);
  }
  vp8_dequant_idct_uv_8x8_add(x->qcoeff + 16 * 16, x->dequant_uv, dst_u, dst_v,
                              x->dst.uv_stride, x->eobs + 16);
}

void vp8_decode_mb_rows(vp8_decoder* pbi) {
  vp8_common* cm = &pbi->common;
  vp8_mb_context* x = &pbi->mb;
  vp8_frame_buffer* dst = &cm->frame_buffers[cm->new_fb_index];
  const vp8_frame_buffer* refs[VP8_REF_FRAME_COUNT] = {
      nullptr, &cm->frame_buffers[cm->last_fb_index], &cm->frame_buffers[cm->golden_fb_index],
      &cm->frame_buffers[cm->altref_fb_index]};
  const int y_stride = dst->y_stride;
  const int uv_stride = dst->uv_stride;
  x->mode_info_context = cm->mi;
  x->up_available = 0;
  for (int row = 0; row < cm->mb_rows; ++row) {
    if (pbi->token_partitions > 1) {
      // Rows share the partitions in turn: with 4 partitions, row 5 reads from mbc[1]. With a
      // single partition current_bc stays as the caller set it.
      x->current_bc = &pbi->mbc[row % pbi->token_partitions];
    }
    cm->left_context = vp8_entropy_context{};
    x->left_context = &cm->left_context;
    x->above_context = cm->above_context;
    x->left_available = 0;
    // Edge distances count 128 per 16-pixel macroblock, an eighth of a pixel each. Row 2 of 30
    // gives -256 to the top and 3456 to the bottom.
    x->mb_to_top_edge = -(row * 128);
    x->mb_to_bottom_edge = (cm->mb_rows - 1 - row) * 128;
    const ptrdiff_t y_row = static_cast<ptrdiff_t>(row) * 16 * y_stride;
    const ptrdiff_t uv_row = static_cast<ptrdiff_t>(row) * 8 * uv_stride;
    for (int col = 0; col < cm->mb_cols; ++col) {
      x->mb_to_left_edge = -(col * 128);
      x->mb_to_right_edge = (cm->mb_cols - 1 - col) * 128;
      const ptrdiff_t y_at = y_row + col * 16;
      const ptrdiff_t uv_at = uv_row + col * 8;
      x->dst.y_buffer = dst->y_buffer + y_at;
      x->dst.u_buffer = dst->u_buffer + uv_at;
      x->dst.v_buffer = dst->v_buffer + uv_at;
      // In row 0 and column 0 these point outside the picture, into the frame buffer's border.
      x->recon_above[0] = x->dst.y_buffer - y_stride;
      x->recon_above[1] = x->dst.u_buffer - uv_stride;
      x->recon_above[2] = x->dst.v_buffer - uv_stride;
      x->recon_left[0] = x->dst.y_buffer - 1;
      x->recon_left[1] = x->dst.u_buffer - 1;
      x->recon_left[2] = x->dst.v_buffer - 1;
      x->recon_left_stride[0] = y_stride;
      x->recon_left_stride[1] = uv_stride;
      if (pbi->ec_active && x->mode_info_context->ref_frame == VP8_INTRA_FRAME &&
          (vp8_bool_ran_out(x->current_bc) ||
           (pbi->frame_corrupt_residual && !pbi->independent_partitions))) {
        // Its residual is lost: predict it from the last frame instead.
        vp8_ec_interpolate_motion(x, row, col, cm->mb_rows, cm->mb_cols);
      }
      // Read after the concealment step, which may have turned an intra macroblock into an inter
      // one.
      const int ref = x->mode_info_context->ref_frame;
      if (ref != VP8_INTRA_FRAME) {
        const vp8_frame_buffer* fb = refs[ref & 3];
        x->pre.y_buffer = fb->y_buffer + y_at;
        x->pre.u_buffer = fb->u_buffer + uv_at;
        x->pre.v_buffer = fb->v_buffer + uv_at;
        x->corrupted |= fb->corrupted;
      }
      vp8_decode_macroblock(x, pbi, static_cast<unsigned>(row * cm->mb_cols + col));
      x->left_available = 1;
      x->corrupted |= vp8_bool_ran_out(x->current_bc) ? 1 : 0;
      ++x->mode_info_context;
      ++x->above_context;
    }
    // The last macroblock of the next row can read four above-right pixels beyond this row's right
    // edge, so this must happen before that row starts.
    vp8_mb_row_extend_right(dst, dst->y_buffer + y_row + cm->mb_cols * 16,
                            dst->u_buffer + uv_row + cm->mb_cols * 8,
                            dst->v_buffer + uv_row + cm->mb_cols * 8);
    // The mode info array has one extra entry per row, which is stepped over here.
    ++x->mode_info_context;
    x->up_available = 1;
  }
}
