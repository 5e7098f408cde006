#include "vpk/encoder/vp8_encode_frame.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <vector>
#include <climits>
#include <cmath>
#include <cstring>

#include "vpk/core/vp8_prefetch.h"
#include "vpk/core/vp8_row_progress.h"
#include "vpk/dsp/vp8_reconinter.h"
#include "vpk/encoder/vp8_encode_mb.h"
#include "vpk/encoder/vp8_mode_decision.h"
#include "vpk/encoder/vp8_quantize.h"
#include "vpk/encoder/vp8_speed_features.h"
#include "vpk/encoder/vp8_tokenize.h"

namespace {

// Upper index of each SAD-per-bit step, from weight 2 up.
constexpr int kSadPerBit16Ends[] = {15, 29, 41, 53, 65, 77, 89, 101, 109, 115, 121, 125, 127};
constexpr int kSadPerBit4Ends[] = {5,  19, 29, 35,  47,  60,  65,  71,  79,  87,
                                   95, 102, 107, 111, 115, 118, 121, 124, 127};

template <size_t N>
int StepWeight(const int (&ends)[N], int qindex) {
  for (size_t i = 0; i < N; ++i) {
    if (qindex <= ends[i]) return static_cast<int>(i) + 2;
  }
  return static_cast<int>(N) + 1;
}

vp8_frame_buffer* NewFrame(vp8_compressor* cpi) {
  return &cpi->common.frame_buffers[cpi->common.new_fb_index];
}

}  // namespace

void vp8_frame_counts::FoldCoefCounts() {
  unsigned* into = &coef[0][0][0][0];
  unsigned* from = &coef_odd[0][0][0][0];
  for (size_t i = 0; i < sizeof(coef) / sizeof(coef[0][0][0][0]); ++i) {
    into[i] += from[i];
    from[i] = 0;
  }
}

void vp8_frame_counts::Add(const vp8_frame_counts& o) {
  auto add = [](auto* into, const auto* from, size_t n) {
    for (size_t i = 0; i < n; ++i) into[i] += from[i];
  };
  add(&coef[0][0][0][0], &o.coef[0][0][0][0], sizeof(coef) / sizeof(coef[0][0][0][0]));
  add(&coef_odd[0][0][0][0], &o.coef_odd[0][0][0][0], sizeof(coef_odd) / sizeof(coef[0][0][0][0]));
  add(&mv[0][0], &o.mv[0][0], sizeof(mv) / sizeof(mv[0][0]));
  add(ymode, o.ymode, std::size(ymode));
  add(uv_mode, o.uv_mode, std::size(uv_mode));
  add(ref, o.ref, std::size(ref));
  add(error_bins, o.error_bins, std::size(error_bins));
  add(segment, o.segment, std::size(segment));
  skip += o.skip;
  zero_motion += o.zero_motion;
  total_rate += o.total_rate;
  prediction_error += o.prediction_error;
  intra_error += o.intra_error;
}

int vp8_encoder_sync_range(int width) {
  if (width < 640) return 1;
  if (width <= 1280) return 4;
  if (width <= 2560) return 8;
  return 16;
}

void vp8_select_sad_per_bit(vp8_macroblock* x, int qindex) {
  x->sadperbit16 = StepWeight(kSadPerBit16Ends, qindex);
  x->sadperbit4 = StepWeight(kSadPerBit4Ends, qindex);
}

void vp8_setup_rd_constants(vp8_compressor* cpi, int q) {
  const int cq = std::min(q, 160);
  cpi->frame_rd_mult = static_cast<int>(2.80 * cq * cq);
  if (cpi->zbin_over_quant > 0) {
    const int m = static_cast<int>(cq * (1.0 + 0.0015625 * cpi->zbin_over_quant));
    cpi->frame_rd_mult = static_cast<int>(2.80 * m * m);
  }
  cpi->mb.errorperbit = std::max(cpi->frame_rd_mult / 110, 1);
  vp8_compressor_set_speed_features(cpi);
  const int qm = std::max(static_cast<int>(std::pow(q, 1.25)), 8);
  for (int i = 0; i < 20; ++i) {
    const int mult = cpi->sf.thresh_mult[i];
    int threshold;
    if (cpi->frame_rd_mult > 1000) {
      threshold = mult == INT_MAX ? INT_MAX
                                  : static_cast<int>(static_cast<int64_t>(mult) * qm / 100);
    } else {
      threshold = mult < INT_MAX / qm ? mult * qm : INT_MAX;
    }
    cpi->rd_threshes[i].store(threshold, std::memory_order_relaxed);
    cpi->rd_baseline_thresh[i].store(threshold, std::memory_order_relaxed);
  }
  if (cpi->frame_rd_mult > 1000) {
    cpi->frame_rd_div = 1;
    cpi->frame_rd_mult /= 100;
  } else {
    cpi->frame_rd_div = 100;
  }
  // Token costs follow the probabilities saved with the reference this frame
  // refreshes: alt-ref first, then golden, else last.
  const vp8_common* cm = &cpi->common;
  const vp8_frame_context& saved = cm->refresh_alt_ref_frame ? cpi->lfc_altref
                                   : cm->refresh_golden_frame ? cpi->lfc_golden
                                                              : cpi->lfc_last;
  vp8_fill_coef_token_costs(cpi->mb.token_costs, saved.coef_probs);
  vp8_fill_mode_costs(&cpi->mode_costs, &cpi->common.fc);
}

void vp8_ref_search_order(int order[4], const vp8_compressor* cpi) {
  int n = 0;
  order[n++] = VP8_INTRA_FRAME;
  for (int ref = VP8_LAST_FRAME; ref <= VP8_ALTREF_FRAME; ++ref) {
    if (cpi->ref_frame_flags & (1 << (ref - 1))) order[n++] = ref;
  }
  while (n < 4) order[n++] = -1;
}

void vp8_segment_tree_probs(const int counts[4], uint8_t probs[3]) {
  probs[0] = probs[1] = probs[2] = 255;
  const int64_t total = static_cast<int64_t>(counts[0]) + counts[1] + counts[2] + counts[3];
  if (total <= 0) return;
  auto ratio = [](int64_t part, int64_t whole) {
    const int p = static_cast<int>(part * 255 / whole);
    return static_cast<uint8_t>(p == 0 ? 1 : p);
  };
  probs[0] = ratio(counts[0] + counts[1], total);
  if (counts[0] + counts[1] > 0) probs[1] = ratio(counts[0], counts[0] + counts[1]);
  if (counts[2] + counts[3] > 0) probs[2] = ratio(counts[2], counts[2] + counts[3]);
}

int vp8_activity_zbin_adjust(int64_t activity, int64_t average) {
  const int64_t a = activity + 4 * average;
  const int64_t b = 4 * activity + average;
  if (activity > average) return static_cast<int>((b + a / 2) / a - 1);
  return static_cast<int>(1 - (a + b / 2) / b);
}

void vp8_apply_activity_masking(vp8_compressor* cpi, vp8_macroblock* x, unsigned activity) {
  const int64_t act = activity;
  const int64_t avg = cpi->activity_avg;
  x->rd_mult = static_cast<int>((x->rd_mult * (2 * act + avg) + (act + 2 * avg) / 2) /
                                (act + 2 * avg));
  x->errorperbit = std::max(x->rd_mult * 100 / (110 * x->rd_div), 1);
  x->act_zbin_adj = vp8_activity_zbin_adjust(act, avg);
}

void vp8_init_frame_mb_context(vp8_compressor* cpi) {
  vp8_common* cm = &cpi->common;
  vp8_macroblock* x = &cpi->mb;
  vp8_mb_context* xd = &x->e_mbd;
  x->act_zbin_adj = 0;
  xd->mode_info_context = cm->mi;
  xd->mode_info_stride = cm->mode_info_stride;
  xd->frame_type = cm->frame_type;
  if (cm->frame_type == 0) {
    vp8_default_mode_probs(cm);
  }
  vp8_frame_buffer* fresh = NewFrame(cpi);
  xd->pre = cm->frame_buffers[cm->last_fb_index];
  xd->dst = *fresh;
  vp8_frame_setup_intra_border(fresh);
  x->src_y_stride = 16;  // luma is coded from the macroblock's copy
  x->src_y = x->thismb;
  x->src_uv_stride = cpi->source->uv_stride;
  vp8_block_setup_offsets(xd);
  vp8_macroblock_setup_blocks(x);
  cm->mi->mode = VP8_DC_PRED;
  cm->mi->uv_mode = VP8_DC_PRED;
  memset(cm->above_context, 0, sizeof(vp8_entropy_context) * cm->mb_cols);
  xd->fullpixel_mask = cm->full_pixel ? -8 : -1;
  // A frame that may use only last, or a layered stream that may use only
  // golden or only alt-ref, prices the other inter references out.
  int prob_last = cpi->prob_last_coded;
  int prob_golden = cpi->prob_gf_coded;
  if (cpi->ref_frame_flags == 1) {
    prob_last = 255;
    prob_golden = 128;
  } else if (cpi->oxcf.number_of_layers > 1 && cpi->ref_frame_flags == 2) {
    prob_last = 1;
    prob_golden = 255;
  } else if (cpi->oxcf.number_of_layers > 1 && cpi->ref_frame_flags == 4) {
    prob_last = 1;
    prob_golden = 1;
  }
  vp8_ref_frame_cost_table(cpi->ref_frame_costs, cpi->prob_intra_coded, prob_last, prob_golden);
}

bool vp8_cyclic_refresh_applies(const vp8_compressor* cpi) {
  return cpi->current_layer == 0 && cpi->cyclic_refresh_mode_enabled &&
         cpi->cyclic_refresh_map != nullptr && cpi->mb.e_mbd.segmentation_enabled;
}

void vp8_update_golden_usage_map(vp8_compressor* cpi) {
  vp8_common* cm = &cpi->common;
  const int cols = cm->mb_cols;
  const int mbs = cm->mb_rows * cols;
  if (cm->frame_type == 0 || cm->refresh_golden_frame) {
    memset(cpi->gf_active_flags, 1, static_cast<size_t>(mbs));
    cpi->gf_active_count = mbs;
    return;
  }
  for (int row = 0; row < cm->mb_rows; ++row) {
    const vp8_mode_info* mi = cm->mi + static_cast<ptrdiff_t>(row) * cm->mode_info_stride;
    uint8_t* flag = cpi->gf_active_flags + static_cast<ptrdiff_t>(row) * cols;
    for (int col = 0; col < cols; ++col, ++mi, ++flag) {
      if (mi->ref_frame == VP8_GOLDEN_FRAME || mi->ref_frame == VP8_ALTREF_FRAME) {
        if (*flag == 0) {
          *flag = 1;
          ++cpi->gf_active_count;
        }
      } else if (mi->mode != VP8_ZEROMV && *flag != 0) {
        *flag = 0;
        --cpi->gf_active_count;
      }
    }
  }
}

int vp8_code_key_frame_mb(vp8_compressor* cpi, vp8_macroblock* x, vp8_token** tok) {
  vp8_mb_context* xd = &x->e_mbd;
  int rate = 0;
  vp8_rt_choose_intra_mode(cpi, x, &rate);
  if (cpi->tuning == 1) {
    vp8_mb_zbin_update(cpi, x);
  }
  const vp8_mode_info* mi = xd->mode_info_context;
  if (mi->mode == VP8_B_PRED) {
    vp8_code_intra4x4_luma(x);
  } else {
    vp8_code_intra16x16_luma(x);
  }
  vp8_code_intra_chroma(x);
  ++x->counts->ymode[mi->mode];
  ++x->counts->uv_mode[mi->uv_mode];
  vp8_tokenize_macroblock(cpi, x, tok);
  if (!mi->mb_skip_coeff) {
    if (mi->mode != VP8_B_PRED) vp8_reconstruct_luma(x);
    vp8_reconstruct_chroma(x);
  }
  return rate;
}

int vp8_code_inter_frame_mb(vp8_compressor* cpi, vp8_macroblock* x, vp8_token** tok,
                            int luma_offset, int chroma_offset, int mb_row, int mb_col) {
  vp8_mb_context* xd = &x->e_mbd;
  // The macroblock's rows of the new frame, for writing, while the mode is
  // chosen: the row loop's prefetches a few macroblocks ahead have often
  // left the nearest cache again by the time the predictions are stored,
  // and stores that miss there hold up the residual's loads behind them.
  vp8_prefetch_rows<true>(xd->dst.y_buffer, xd->dst.y_stride, 16);
  vp8_prefetch_rows<true>(xd->dst.u_buffer, xd->dst.uv_stride, 8);
  vp8_prefetch_rows<true>(xd->dst.v_buffer, xd->dst.uv_stride, 8);
  x->skip = 0;
  int rate = 0;
  int distortion = 0;
  int intra_error = 0;
  if (cpi->sf.rd) {
    vp8_rd_choose_inter_mode(cpi, x, luma_offset, chroma_offset, &rate, &distortion,
                             &intra_error, mb_row, mb_col);
  } else {
    vp8_rt_choose_inter_mode(cpi, x, luma_offset, chroma_offset, &rate, &distortion,
                             &intra_error, mb_row, mb_col);
  }
  x->counts->prediction_error += distortion;
  x->counts->intra_error += intra_error;
  vp8_mode_info* mi = xd->mode_info_context;
  if (vp8_cyclic_refresh_applies(cpi) && mi->segment_id == 1 &&
      !(mi->mode == VP8_ZEROMV && mi->ref_frame == VP8_LAST_FRAME)) {
    // Only still macroblocks stay in the refresh segment.
    mi->segment_id = 0;
    vp8_mb_quantizer_init(cpi, x, 1);
  }
  if (cpi->zbin_mode_boost_enabled) {
    int boost = 0;
    if (mi->ref_frame != VP8_INTRA_FRAME) {
      boost = mi->mode == VP8_ZEROMV ? (mi->ref_frame == VP8_LAST_FRAME ? 6 : 12)
              : mi->mode == VP8_SPLITMV ? 0
                                        : 4;
    }
    x->zbin_mode_boost = boost;
    vp8_mb_zbin_update(cpi, x);
  }
  ++x->counts->ref[mi->ref_frame];
  if (mi->ref_frame == VP8_INTRA_FRAME) {
    vp8_code_intra_chroma(x);
    if (mi->mode == VP8_B_PRED) {
      vp8_code_intra4x4_luma(x);
    } else {
      vp8_code_intra16x16_luma(x);
    }
    ++x->counts->ymode[mi->mode];
    ++x->counts->uv_mode[mi->uv_mode];
  } else {
    // Mode choice left |xd->pre| at the chosen reference's planes at this
    // macroblock.
    if (!x->skip) {
      vp8_code_inter_macroblock(x);
    } else {
      vp8_build_inter_predictors_mb(xd);
    }
  }
  if (!x->skip) {
    vp8_tokenize_macroblock(cpi, x, tok);
    if (!mi->mb_skip_coeff) {
      if (mi->mode != VP8_B_PRED) vp8_reconstruct_luma(x);
      vp8_reconstruct_chroma(x);
    }
  } else {
    mi->mb_skip_coeff = 1;
    if (cpi->common.mb_no_coeff_skip) {
      ++x->counts->skip;
      vp8_reset_mb_contexts(xd);
    } else {
      vp8_stuff_macroblock(cpi, x, tok);
    }
  }
  return rate;
}

void vp8_encode_macroblock_row(vp8_compressor* cpi, vp8_macroblock* x, int row, vp8_token** tok,
                               vp8_row_counter* progress) {
  vp8_common* cm = &cpi->common;
  vp8_mb_context* xd = &x->e_mbd;
  vp8_frame_buffer* dst = NewFrame(cpi);
  const vp8_frame_buffer* src = cpi->source;
  const int rows = cm->mb_rows;
  const int cols = cm->mb_cols;
  const ptrdiff_t y_row = static_cast<ptrdiff_t>(row) * 16 * dst->y_stride;
  const ptrdiff_t uv_row = static_cast<ptrdiff_t>(row) * 8 * dst->uv_stride;
  cpi->tplist[row].start = *tok;
  x->mv_row_min = -(16 * row + 16);
  x->mv_row_max = 16 * (rows - 1 - row) + 16;
  xd->mb_to_top_edge = -128 * row;
  xd->mb_to_bottom_edge = 128 * (rows - 1 - row);
  xd->up_available = row != 0;
  vp8_entropy_context left{};
  xd->left_context = &left;
  xd->above_context = cm->above_context;
  const int sync = cpi->mt_sync_range;
  for (int col = 0; col < cols; ++col) {
    if (progress != nullptr) {
      // The previous macroblock is done; the row above must be |sync| ahead.
      // The row below waits for multiples of |sync|.
      vp8_row_progress_publish(progress[row].done, col - 1, col > 0 && (col - 1) % sync == 0);
      if (row > 0 && col % sync == 0) {
        vp8_row_progress_wait(progress[row - 1].done, col + sync);
      }
    }
    xd->mode_info_context = cm->mi + static_cast<ptrdiff_t>(row) * cm->mode_info_stride + col;
    x->mv_col_min = -(16 * col + 16);
    x->mv_col_max = 16 * (cols - 1 - col) + 16;
    xd->mb_to_left_edge = -128 * col;
    xd->mb_to_right_edge = 128 * (cols - 1 - col);
    const ptrdiff_t y_at = y_row + col * 16;
    const ptrdiff_t uv_at = uv_row + col * 8;
    xd->dst.y_buffer = dst->y_buffer + y_at;
    xd->dst.u_buffer = dst->u_buffer + uv_at;
    xd->dst.v_buffer = dst->v_buffer + uv_at;
    xd->left_available = col != 0;
    x->rd_div = cpi->frame_rd_div;
    x->rd_mult = cpi->frame_rd_mult;
    const uint8_t* src_y =
        src->y_buffer + static_cast<ptrdiff_t>(row) * 16 * src->y_stride + col * 16;
    x->src_u = src->u_buffer + static_cast<ptrdiff_t>(row) * 8 * src->uv_stride + col * 8;
    x->src_v = src->v_buffer + static_cast<ptrdiff_t>(row) * 8 * src->uv_stride + col * 8;
    if ((col & 3) == 0) {
      // The source rows of the next four macroblocks, a cache line on; from
      // the row's last four, those of the next row's first four, which
      // would otherwise start every row waiting on memory.
      const uint8_t* ahead = col + 4 < cols   ? src_y + 64
                             : row + 1 < rows ? src_y - col * 16 + 16 * src->y_stride
                                              : nullptr;
      if (ahead != nullptr) {
        vp8_prefetch_rows(ahead, src->y_stride, 16);
      }
      // The rows of the new frame the next four macroblocks' predictions
      // and reconstructions are stored into, fetched for writing: the frame
      // was last written frames ago, and stores that miss fill the store
      // queue and hold up the mode choice behind them.
      if (col + 4 < cols) {
        vp8_prefetch_rows<true>(dst->y_buffer + y_at + 64, dst->y_stride, 16);
      }
      // The last frame's luma rows eight macroblocks on, where zero motion,
      // every macroblock's first candidate, reads: the reference too is out
      // of the cache by the time the next frame codes. With them the rows
      // of the macroblock below, which the new-vector search's neighbour
      // SADs and vectors pointing down read before the next row comes to
      // fetch them.
      if (cm->frame_type != 0 && col + 8 < cols) {
        const vp8_frame_buffer& last = cm->frame_buffers[cm->last_fb_index];
        const uint8_t* ref = last.y_buffer + y_at + 128;
        vp8_prefetch_rows(ref, last.y_stride, row + 1 < rows ? 32 : 16);
      }
    }
    if ((col & 7) == 0) {
      // The last frame's vector records of the macroblock below, sixteen
      // on (a line holds sixteen): the start-vector prediction of a new
      // vector reads them, and they have left the cache since the last
      // frame stored them.
      if (cm->frame_type != 0 && cpi->lfmv != nullptr) {
        const int grid = cols + 2;
        const int below = std::min((row + 2) * grid + col + 17, (rows + 2) * grid - 1);
        __builtin_prefetch(cpi->lf_ref_frame + below);
        __builtin_prefetch(cpi->lfmv + below);
        __builtin_prefetch(cpi->lf_ref_frame_sign_bias + below);
      }
      // The chroma source the same way, a line covering eight macroblocks.
      const ptrdiff_t uv_stride = src->uv_stride;
      const ptrdiff_t step = col + 8 < cols   ? 64
                             : row + 1 < rows ? 8 * uv_stride - col * 8
                                              : 0;
      if (step != 0) {
        vp8_prefetch_rows(x->src_u + step, uv_stride, 8);
        vp8_prefetch_rows(x->src_v + step, uv_stride, 8);
      }
      // And the new frame's chroma rows of those eight, for writing, as
      // the luma rows above.
      if (col + 8 < cols) {
        const ptrdiff_t dst_uv_stride = dst->uv_stride;
        vp8_prefetch_rows<true>(dst->u_buffer + uv_at + 64, dst_uv_stride, 8);
        vp8_prefetch_rows<true>(dst->v_buffer + uv_at + 64, dst_uv_stride, 8);
      }
    }
    const ptrdiff_t mi_ahead = static_cast<ptrdiff_t>(row) * cm->mode_info_stride + col + 6;
    if (mi_ahead < static_cast<ptrdiff_t>(rows) * cm->mode_info_stride) {
      // The mode record and the near-vector records six macroblocks on
      // (on into the next row), for writing: both arrays are out of the
      // cache by the next frame, and the mode choice stores into them.
      __builtin_prefetch(cm->mi + mi_ahead, 1);
      // The record above it, which the near vectors and the start-vector
      // prediction read: a row of records back, it has left the cache too.
      __builtin_prefetch(cm->mi + mi_ahead - cm->mode_info_stride);
      if (const vp8_near_record* record = vp8_near_record_of(cpi, cm->mi + mi_ahead, 0)) {
        __builtin_prefetch(record, 1);
      }
    }
    // The stride in a local: the byte stores would otherwise reload it.
    const ptrdiff_t src_y_stride = src->y_stride;
    for (int r = 0; r < 16; ++r) memcpy(x->thismb + r * 16, src_y + r * src_y_stride, 16);
    const int index = row * cols + col;
    if (cpi->tuning == 1 && cpi->mb_activity_map != nullptr) {
      vp8_apply_activity_masking(cpi, x, cpi->mb_activity_map[index]);
    }
    vp8_mode_info* mi = xd->mode_info_context;
    // The record's old segment is read only where it is kept: the record
    // was last written a frame ago, and a load of it waits on memory where
    // the stores that clear it do not.
    uint8_t id = 0;
    if (xd->segmentation_enabled) {
      id = cpi->segmentation_map != nullptr ? cpi->segmentation_map[index] : mi->segment_id;
      id = id > 3 ? 0 : id;
    }
    *mi = vp8_mode_info{};
    mi->segment_id = id;
    vp8_mb_quantizer_init(cpi, x, 1);
    if (cm->frame_type == 0) {
      x->counts->total_rate += vp8_code_key_frame_mb(cpi, x, tok);
    } else {
      x->counts->total_rate += vp8_code_inter_frame_mb(cpi, x, tok, static_cast<int>(y_at),
                                                       static_cast<int>(uv_at), row, col);
      const bool still = mi->mode == VP8_ZEROMV && mi->ref_frame == VP8_LAST_FRAME;
      if (still) ++x->counts->zero_motion;
      if (vp8_cyclic_refresh_applies(cpi)) {
        // The refresh map: -1 while refreshed, 0 once still again, 1 moving.
        cpi->segmentation_map[index] = mi->segment_id;
        uint8_t& refresh = cpi->cyclic_refresh_map[index];
        if (mi->segment_id != 0) {
          refresh = 255;
        } else if (still) {
          if (refresh == 1) refresh = 0;
        } else {
          refresh = 1;
        }
      }
    }
    ++x->counts->segment[mi->segment_id];
    ++xd->above_context;
  }
  cpi->tplist[row].stop = *tok;
  vp8_mb_row_extend_right(dst, dst->y_buffer + y_row + cols * 16,
                          dst->u_buffer + uv_row + cols * 8, dst->v_buffer + uv_row + cols * 8);
  if (progress != nullptr) {
    vp8_row_progress_publish(progress[row].done, cols + sync, true);  // never waited on again
  }
}

void vp8_build_mb_activity_map(vp8_compressor* cpi) {
  vp8_common* cm = &cpi->common;
  vp8_macroblock* x = &cpi->mb;
  vp8_mb_context* xd = &x->e_mbd;
  vp8_frame_buffer* dst = NewFrame(cpi);
  const vp8_frame_buffer* src = cpi->source;
  for (int row = 0; row < cm->mb_rows; ++row) {
    xd->up_available = row != 0;
    for (int col = 0; col < cm->mb_cols; ++col) {
      xd->mode_info_context = cm->mi + static_cast<ptrdiff_t>(row) * cm->mode_info_stride + col;
      xd->left_available = col != 0;
      xd->dst.y_buffer =
          dst->y_buffer + static_cast<ptrdiff_t>(row) * 16 * dst->y_stride + col * 16;
      const uint8_t* src_y =
          src->y_buffer + static_cast<ptrdiff_t>(row) * 16 * src->y_stride + col * 16;
      for (int r = 0; r < 16; ++r) memcpy(x->thismb + r * 16, src_y + r * src->y_stride, 16);
      const bool edge = (row == 0) != (col == 0);
      unsigned activity = vp8_intra_coding_energy(x, edge ? 1 : 0);
      cpi->mb_activity_map[row * cm->mb_cols + col] = std::max(activity, 64u);
    }
    const ptrdiff_t y_row = static_cast<ptrdiff_t>(row) * 16 * dst->y_stride;
    const ptrdiff_t uv_row = static_cast<ptrdiff_t>(row) * 8 * dst->uv_stride;
    vp8_mb_row_extend_right(dst, dst->y_buffer + y_row + cm->mb_cols * 16,
                            dst->u_buffer + uv_row + cm->mb_cols * 8,
                            dst->v_buffer + uv_row + cm->mb_cols * 8);
  }
  cpi->activity_avg = 100000;
}

void vp8_adapt_encoder_speed(vp8_compressor* cpi) {
  // Per speed: the percentage of the budget the encode time must stay
  // under before the speed steps down again.
  static constexpr int kThresholds[17] = {1000, 200, 150, 130, 150, 125, 120, 115, 115,
                                          115,  115, 115, 115, 115, 115, 115, 105};
  const int64_t budget =
      static_cast<int64_t>(static_cast<int>(1000000 / cpi->framerate)) * (16 - cpi->cpu_used) / 16;
  int64_t& encode_time = cpi->avg_encode_time;
  int64_t& pick_time = cpi->avg_pick_mode_time;
  if (pick_time < budget && encode_time - pick_time < budget) {
    if (pick_time == 0) {
      cpi->speed = 4;
      return;
    }
    if (budget * 100 < encode_time * 95) {
      cpi->speed = std::min(cpi->speed + 2, 16);
      encode_time = pick_time = 0;
    }
    if (budget * 100 > encode_time * kThresholds[std::clamp(cpi->speed, 0, 16)]) {
      cpi->speed = std::max(cpi->speed - 1, 4);
      encode_time = pick_time = 0;
    }
  } else {
    cpi->speed = std::min(cpi->speed + 4, 16);
    encode_time = pick_time = 0;
  }
}

void vp8_encode_frame_setup(vp8_compressor* cpi) {
  vp8_common* cm = &cpi->common;
  vp8_macroblock* x = &cpi->mb;
  vp8_mb_context* xd = &x->e_mbd;
  if (cpi->cpu_used < 0) {
    cpi->speed = -cpi->cpu_used;
  } else {
    vp8_adapt_encoder_speed(cpi);
  }
  vp8_setup_subpixel_predict(xd, cm->use_bilinear_mc_filter);
  cpi->counts.Clear();
  // Near records of earlier passes (zeroed ones have pass 0) stop counting.
  if (++cpi->mode_pass == 0) cpi->mode_pass = 1;
  cpi->mbs_tested_so_far.store(0, std::memory_order_relaxed);
  for (auto& hits : cpi->mode_test_hit_counts) hits.store(0, std::memory_order_relaxed);
  x->counts = &cpi->counts;
  vp8_frame_quantizer_init(cpi);
  vp8_setup_rd_constants(cpi, vp8_quant_y1_dc(cm->base_qindex, cm->y1dc_delta_q));
  vp8_select_sad_per_bit(x, cm->base_qindex);
  if (cpi->tuning == 1 && cpi->mb_activity_map != nullptr) {
    vp8_init_frame_mb_context(cpi);
    vp8_build_mb_activity_map(cpi);
  }
  vp8_init_frame_mb_context(cpi);
  vp8_init_search_sites_4(x, cm->frame_buffers[cm->last_fb_index].y_stride);
  cpi->mt_sync_range = vp8_encoder_sync_range((cm->width + 15) & ~15);
}
