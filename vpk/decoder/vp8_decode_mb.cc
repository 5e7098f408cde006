#include "vpk/decoder/vp8_decode_mb.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vpk/core/vp8_dispatch.h"
#include "vpk/core/vp8_prefetch.h"
#include "vpk/core/vp8_row_progress.h"
#include "vpk/decoder/vp8_detokenize.h"
#include "vpk/decoder/vp8_error_concealment.h"
#include "vpk/decoder/vp8_frame_header.h"
#include "vpk/dsp/vp8_idct.h"
#include "vpk/dsp/vp8_intra4x4.h"
#include "vpk/dsp/vp8_reconinter.h"

namespace {

// The sixteen 4×4 blocks of a B_PRED macroblock. Pixels above and left of
// the macroblock come from its intra edges (the frame, or the saved rows of
// a filtering thread); those inside from the blocks already built.
void PredictSubBlocks(vp8_mb_context* x) {
  vp8_mode_info* mi = x->mode_info_context;
  uint8_t* dst = x->dst.y_buffer;
  const int stride = x->dst.y_stride;
  const uint8_t* above_row = x->recon_above[0];
  const uint8_t* left_col = x->recon_left[0];
  const int left_stride = x->recon_left_stride[0];
  // Blocks 7, 11 and 15 take the pixels above and right of the macroblock as
  // their above-right pixels.
  for (int row : {3, 7, 11}) {
    memcpy(dst + row * stride + 16, above_row + 16, 4);
  }
  if (mi->mb_skip_coeff) {
    memset(x->eobs, 0, 16);
  }
  for (int i = 0; i < 16; ++i) {
    const int r = i / 4;
    const int c = i % 4;
    uint8_t* at = dst + r * 4 * stride + c * 4;
    const uint8_t* above = r == 0 ? above_row + c * 4 : at - stride;
    const uint8_t* left = c == 0 ? left_col + r * 4 * left_stride : at - 1;
    const uint8_t corner = r == 0   ? above[-1]
                           : c == 0 ? left_col[(r * 4 - 1) * left_stride]
                                    : at[-stride - 1];
    vp8_intra_predict_4x4(above, left, c == 0 ? left_stride : stride, mi->bmi[i].mode, at,
                          stride, corner);
    int16_t* q = x->qcoeff + i * 16;
    if (x->eobs[i] > 1) {
      vp8_dequant_idct_4x4_add(q, x->dequant_y1, at, stride);
    } else if (x->eobs[i] == 1) {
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
    mi->mb_skip_coeff = vp8_decode_mb_tokens(pbi, x) == 0 ? 1 : 0;
  } else {
    // Nothing left to read: the residual is empty.
    memset(x->eobs, 0, sizeof(x->eobs));
  }
  if (x->segmentation_enabled) {
    vp8_decoder_set_mb_dequant(pbi, x);
  }
  bool prediction_only = false;
  if (pbi->ec_active &&
      (vp8_bool_ran_out(x->current_bc) ||
       (pbi->frame_corrupt_residual && !pbi->independent_partitions) ||
       mb_index >= pbi->mvs_corrupt_from_mb)) {
    pbi->frame_corrupt_residual = 1;
    memset(x->qcoeff, 0, sizeof(x->qcoeff));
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
    if (mi->mode != VP8_SPLITMV) {
      vp8_block_desc* y2 = &x->block[24];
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

namespace {

// Asks for the rows of |plane| that a w×h block at |at| moved by |mv|
// (eighth pixels) reads to be brought into the cache: with the six-tap
// margins in a direction whose fraction is set, else the block alone. The
// addresses are only formed, never read, so a vector beyond the frame does
// no harm.
void PrefetchBlock(const uint8_t* plane, ptrdiff_t at, int stride, vp8_mv mv, int w, int h) {
  const int above = (mv.row & 7) != 0 ? 2 : 0;
  const int left = (mv.col & 7) != 0 ? 2 : 0;
  const int rows = h + (above != 0 ? 5 : 0);
  const uintptr_t last = static_cast<uintptr_t>(w - 1 + (left != 0 ? 5 : 0));
  const ptrdiff_t first = at + static_cast<ptrdiff_t>((mv.row >> 3) - above) * stride +
                          (mv.col >> 3) - left;
  uintptr_t p = reinterpret_cast<uintptr_t>(plane) + static_cast<uintptr_t>(first);
  for (int r = 0; r < rows; ++r, p += static_cast<uintptr_t>(static_cast<ptrdiff_t>(stride))) {
    __builtin_prefetch(reinterpret_cast<const void*>(p));
    __builtin_prefetch(reinterpret_cast<const void*>(p + last));
  }
}

// The reference pixels that the inter macroblock |mi| at |y_at| and |uv_at|
// predicts from, fetched while the macroblocks before it are built: the
// reference frames are too large to stay in the cache between frames.
void PrefetchReference(const vp8_mode_info* mi, const vp8_frame_buffer* const refs[],
                       int fullpixel_mask, ptrdiff_t y_at, ptrdiff_t uv_at) {
  if (mi->ref_frame == VP8_INTRA_FRAME || mi->mode == VP8_SPLITMV) {
    return;
  }
  const vp8_frame_buffer* fb = refs[mi->ref_frame & 3];
  PrefetchBlock(fb->y_buffer, y_at, fb->y_stride, mi->mv, 16, 16);
  const vp8_mv uv = vp8_chroma_mv(mi->mv, fullpixel_mask);
  PrefetchBlock(fb->u_buffer, uv_at, fb->uv_stride, uv, 8, 8);
  PrefetchBlock(fb->v_buffer, uv_at, fb->uv_stride, uv, 8, 8);
}

// How many macroblocks ahead of the one being built its reference pixels
// are asked for: a macroblock without residual is built in less time than
// memory takes to answer, and a lead of two or three measured best.
constexpr int kReferenceLead = 3;

// PrefetchReference for the macroblock |lead| places after |col| of |row| in
// the order a thread builds its rows (|row_step| apart).
void PrefetchReferenceAhead(const vp8_common* cm, const vp8_frame_buffer* const refs[],
                            int fullpixel_mask, int y_stride, int uv_stride, int row, int col,
                            int row_step, int lead) {
  int c = col + lead;
  int r = row;
  if (c >= cm->mb_cols) {
    c -= cm->mb_cols;
    r += row_step;
    if (r >= cm->mb_rows || c >= cm->mb_cols) return;
  }
  const ptrdiff_t y_at = static_cast<ptrdiff_t>(r) * 16 * y_stride + c * 16;
  const ptrdiff_t uv_at = static_cast<ptrdiff_t>(r) * 8 * uv_stride + c * 8;
  PrefetchReference(cm->mi + static_cast<ptrdiff_t>(r) * cm->mode_info_stride + c, refs,
                    fullpixel_mask, y_at, uv_at);
}

// How many macroblocks ahead of the one being built its mode info is asked
// for: the modes of the whole frame were read before its rows are built,
// and by then the entries have left the nearer caches.
constexpr int kModeInfoLead = 8;

// Brings the fields before the block infos of the mode info entry
// kModeInfoLead places after |mi| into the cache: the lines of the first
// and the last of those bytes, as an entry may straddle two lines. The
// addresses are only formed, never read, so an entry beyond the frame's
// does no harm.
void PrefetchModeInfoAhead(const vp8_mode_info* mi) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(mi) + kModeInfoLead * sizeof(vp8_mode_info);
  __builtin_prefetch(reinterpret_cast<const void*>(at));
  __builtin_prefetch(reinterpret_cast<const void*>(at + offsetof(vp8_mode_info, bmi) - 1));
}

// Saves the unfiltered pixels that intra prediction of later macroblocks
// needs before this one is filtered: its bottom rows for the row below, its
// right columns for an intra macroblock right of it.
void SaveIntraEdges(vp8_decoder* pbi, const vp8_mb_context* x, int row, int col) {
  const vp8_common* cm = &pbi->common;
  const int y_stride = x->dst.y_stride;
  const int uv_stride = x->dst.uv_stride;
  if (row + 1 < cm->mb_rows) {
    memcpy(pbi->mt_yabove_row[row + 1] + 32 + col * 16, x->dst.y_buffer + 15 * y_stride, 16);
    memcpy(pbi->mt_uabove_row[row + 1] + 16 + col * 8, x->dst.u_buffer + 7 * uv_stride, 8);
    memcpy(pbi->mt_vabove_row[row + 1] + 16 + col * 8, x->dst.v_buffer + 7 * uv_stride, 8);
  }
  if (col + 1 < cm->mb_cols && x->mode_info_context[1].ref_frame == VP8_INTRA_FRAME) {
    for (int i = 0; i < 16; ++i) {
      pbi->mt_yleft_col[row][i] = x->dst.y_buffer[i * y_stride + 15];
    }
    for (int i = 0; i < 8; ++i) {
      pbi->mt_uleft_col[row][i] = x->dst.u_buffer[i * uv_stride + 7];
      pbi->mt_vleft_col[row][i] = x->dst.v_buffer[i * uv_stride + 7];
    }
  }
}

// The end of a row: the pixels right of its last macroblock that blocks of
// the next row read as their above-right pixels.
void ExtendRowRight(vp8_decoder* pbi, vp8_frame_buffer* dst, int row, bool saved_edges) {
  const vp8_common* cm = &pbi->common;
  if (!saved_edges) {
    const ptrdiff_t y_row = static_cast<ptrdiff_t>(row) * 16 * dst->y_stride;
    const ptrdiff_t uv_row = static_cast<ptrdiff_t>(row) * 8 * dst->uv_stride;
    vp8_mb_row_extend_right(dst, dst->y_buffer + y_row + cm->mb_cols * 16,
                            dst->u_buffer + uv_row + cm->mb_cols * 8,
                            dst->v_buffer + uv_row + cm->mb_cols * 8);
    return;
  }
  if (row + 1 >= cm->mb_rows) {
    return;
  }
  uint8_t* y = pbi->mt_yabove_row[row + 1] + 32 + cm->mb_cols * 16;
  uint8_t* u = pbi->mt_uabove_row[row + 1] + 16 + cm->mb_cols * 8;
  uint8_t* v = pbi->mt_vabove_row[row + 1] + 16 + cm->mb_cols * 8;
  memset(y, y[-1], 4);
  memset(u, u[-1], 4);
  memset(v, v[-1], 4);
}

}  // namespace

void vp8_decode_rows(vp8_decoder* pbi, vp8_mb_context* x, int first_row, int row_step,
                     bool threaded) {
  vp8_common* cm = &pbi->common;
  vp8_frame_buffer* dst = &cm->frame_buffers[cm->new_fb_index];
  const vp8_frame_buffer* refs[VP8_REF_FRAME_COUNT] = {
      nullptr, &cm->frame_buffers[cm->last_fb_index], &cm->frame_buffers[cm->golden_fb_index],
      &cm->frame_buffers[cm->altref_fb_index]};
  const int y_stride = dst->y_stride;
  const int uv_stride = dst->uv_stride;
  // Threads filter each macroblock once built and keep unfiltered edges.
  const bool filter_in_loop = threaded && cm->filter_level != 0;
  const int sync = pbi->sync_range;
  const auto yield_time = vp8_mt_row_yield_time(pbi);
  const int last_col = cm->mb_cols - 1;
  // The calling thread keeps its token context in the shared state.
  vp8_entropy_context own_left_context;
  vp8_entropy_context* left_context = x == &pbi->mb ? &cm->left_context : &own_left_context;
  for (int row = first_row; row < cm->mb_rows; row += row_step) {
    if (pbi->token_partitions > 1) {
      x->current_bc = &pbi->mbc[row % pbi->token_partitions];
    }
    *left_context = vp8_entropy_context{};
    x->left_context = left_context;
    x->above_context = cm->above_context;
    x->mode_info_context = cm->mi + static_cast<ptrdiff_t>(row) * cm->mode_info_stride;
    x->up_available = row > 0 ? 1 : 0;
    x->left_available = 0;
    x->mb_to_top_edge = -(row * 128);
    x->mb_to_bottom_edge = (cm->mb_rows - 1 - row) * 128;
    const ptrdiff_t y_row = static_cast<ptrdiff_t>(row) * 16 * y_stride;
    const ptrdiff_t uv_row = static_cast<ptrdiff_t>(row) * 8 * uv_stride;
    if (filter_in_loop) {
      x->recon_left[0] = pbi->mt_yleft_col[row];
      x->recon_left[1] = pbi->mt_uleft_col[row];
      x->recon_left[2] = pbi->mt_vleft_col[row];
      x->recon_left_stride[0] = 1;
      x->recon_left_stride[1] = 1;
    }
    const std::atomic<int>* above_done = threaded && row > 0 ? &pbi->mt_current_mb_col[row - 1].done
                                                             : nullptr;
    for (int col = 0; col < cm->mb_cols; ++col) {
      if (above_done != nullptr && col % sync == 0) {
        vp8_row_progress_wait(*above_done, std::min(col + sync, last_col), yield_time);
      }
      x->mb_to_left_edge = -(col * 128);
      x->mb_to_right_edge = (last_col - col) * 128;
      const ptrdiff_t y_at = y_row + col * 16;
      const ptrdiff_t uv_at = uv_row + col * 8;
      x->dst.y_buffer = dst->y_buffer + y_at;
      x->dst.u_buffer = dst->u_buffer + uv_at;
      x->dst.v_buffer = dst->v_buffer + uv_at;
      if (filter_in_loop) {
        x->recon_above[0] = pbi->mt_yabove_row[row] + 32 + col * 16;
        x->recon_above[1] = pbi->mt_uabove_row[row] + 16 + col * 8;
        x->recon_above[2] = pbi->mt_vabove_row[row] + 16 + col * 8;
      } else {
        x->recon_above[0] = x->dst.y_buffer - y_stride;
        x->recon_above[1] = x->dst.u_buffer - uv_stride;
        x->recon_above[2] = x->dst.v_buffer - uv_stride;
        x->recon_left[0] = x->dst.y_buffer - 1;
        x->recon_left[1] = x->dst.u_buffer - 1;
        x->recon_left[2] = x->dst.v_buffer - 1;
        x->recon_left_stride[0] = y_stride;
        x->recon_left_stride[1] = uv_stride;
      }
      if (pbi->ec_active && x->mode_info_context->ref_frame == VP8_INTRA_FRAME &&
          (vp8_bool_ran_out(x->current_bc) ||
           (pbi->frame_corrupt_residual && !pbi->independent_partitions))) {
        // Its residual is lost: predict it from the last frame instead.
        vp8_ec_interpolate_motion(x, row, col, cm->mb_rows, cm->mb_cols);
      }
      if (col == 0 && !filter_in_loop && x->mode_info_context->ref_frame == VP8_INTRA_FRAME) {
        vp8_mb_row_setup_intra_left(dst, row);
      }
      if (row == first_row && col == 0) {
        for (int lead = 1; lead < kReferenceLead; ++lead) {
          PrefetchReferenceAhead(cm, refs, x->fullpixel_mask, y_stride, uv_stride, row, col,
                                 row_step, lead);
        }
      }
      PrefetchReferenceAhead(cm, refs, x->fullpixel_mask, y_stride, uv_stride, row, col, row_step,
                             kReferenceLead);
      PrefetchModeInfoAhead(x->mode_info_context);
      if ((col & 3) == 0 && col + 4 <= last_col) {
        // The new frame's rows a cache line on, to be written: its buffer
        // last held a frame several frames back.
        vp8_prefetch_rows<true>(x->dst.y_buffer + 64, y_stride, 16);
        if ((col & 7) == 0 && col + 8 <= last_col) {
          vp8_prefetch_rows<true>(x->dst.u_buffer + 64, uv_stride, 8);
          vp8_prefetch_rows<true>(x->dst.v_buffer + 64, uv_stride, 8);
        }
      }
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
      if (filter_in_loop) {
        SaveIntraEdges(pbi, x, row, col);
        vp8_loop_filter_macroblock(cm, x->mode_info_context, row, col, cm->frame_type,
                                   x->dst.y_buffer, x->dst.u_buffer, x->dst.v_buffer,
                                   y_stride, uv_stride);
      }
      if (col == last_col) {
        // Before the row is published: the next row reads these pixels.
        ExtendRowRight(pbi, dst, row, filter_in_loop);
      }
      if (threaded) {
        // The row below waits for multiples of |sync| and for the last column.
        vp8_row_progress_publish(pbi->mt_current_mb_col[row].done, col,
                                 col % sync == 0 || col == last_col);
      }
      ++x->mode_info_context;
      ++x->above_context;
    }
  }
}

void vp8_decode_mb_rows(vp8_decoder* pbi) { vp8_decode_rows(pbi, &pbi->mb, 0, 1, false); }
