/*
 * Picks the intra prediction modes of one macroblock by trial: it predicts from neighbouring
 * pixels in the frame buffer, measures the error against the source and keeps the cheapest mode.
 * vp8_rt_choose_intra_mode settles chroma first, then tries the whole-block luma modes, and
 * finally lets the 4x4 search compete under the best whole-block error. The trials share the
 * macroblock's mode info, which ends up holding the choice. The 4x4 blocks run in order, since on
 * key frames a block's mode costs depend on the modes above and to its left.
 */
#include "vpk/vp8_mode_decision.h"

#include <climits>
#include <cstring>

#include "vpk/vp8_encode_mb.h"
#include "vpk/vp8_intra4x4.h"

namespace {

// Σ of squared differences of an 8×8 source block and its prediction.
int64_t SquaredError8x8(const uint8_t* src, int src_stride, const uint8_t* pred) {
  int64_t sum = 0;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      const int d = src[r * src_stride + c] - pred[r * 8 + c];
      sum += d * d;
    }
  }
  return sum;
}

bool IsKeyFrame(const vp8_compressor* cpi) { return cpi->common.frame_type == 0; }

}  // namespace

// Weighs rate in units of 1/256, rounded, and adds the scaled distortion. With rate 300, rd_mult
// 100, rd_div 1 and distortion 500, (128 + 30000) >> 8 is 117 and the cost 617. The cap at INT_MAX
// is also the searches' starting best, so a capped cost never wins.
int vp8_rd_cost(int rd_mult, int rd_div, int64_t rate, int64_t distortion) {
  const int64_t cost = ((128 + rate * rd_mult) >> 8) + static_cast<int64_t>(rd_div) * distortion;
  return cost > INT_MAX ? INT_MAX : static_cast<int>(cost);
}

void vp8_rt_choose_chroma_mode(vp8_compressor*, vp8_macroblock* x) {
  vp8_mb_context* xd = &x->e_mbd;
  uint8_t* u = xd->dst.u_buffer;
  uint8_t* v = xd->dst.v_buffer;
  const int stride = xd->dst.uv_stride;
  alignas(16) uint8_t pred[2][64];
  int64_t best = INT64_MAX;
  int best_mode = VP8_DC_PRED;
  for (int mode = VP8_DC_PRED; mode <= VP8_TM_PRED; ++mode) {
    // The predictor is passed no mode, so each candidate goes into the mode info before the call.
    xd->mode_info_context->uv_mode = static_cast<uint8_t>(mode);
    vp8_intra_predict_uv_8x8(xd, u - stride, v - stride, u - 1, v - 1, stride, pred[0], pred[1],
                             8);
    const int64_t error = SquaredError8x8(x->src_u, x->src_uv_stride, pred[0]) +
                          SquaredError8x8(x->src_v, x->src_uv_stride, pred[1]);
    // Chroma is judged on error alone, without a rate; on a tie the lower-numbered mode stays.
    if (error < best) {
      best = error;
      best_mode = mode;
    }
  }
  xd->mode_info_context->uv_mode = static_cast<uint8_t>(best_mode);
}

int vp8_rt_choose_4x4_block_mode(vp8_macroblock* x, int ib, const int* mode_costs, int* rate,
                                 int* error) {
  static constexpr uint8_t kModes[4] = {VP8_B_DC_PRED, VP8_B_TM_PRED, VP8_B_VE_PRED,
                                        VP8_B_HE_PRED};
  vp8_mb_context* xd = &x->e_mbd;
  vp8_block_desc* d = &xd->block[ib];
  const vp8_enc_block* b = &x->block[ib];
  const int stride = xd->dst.y_stride;
  const uint8_t* at = xd->dst.y_buffer + d->offset;
  const uint8_t* src = *b->base_src + b->src;
  int best_cost = INT_MAX;
  uint8_t best_mode = VP8_B_DC_PRED;
  for (uint8_t mode : kModes) {
    vp8_intra_predict_4x4_from_frame(at, stride, mode, d->predictor, 16);
    const int e = static_cast<int>(vp8_sse_4x4(src, b->src_stride, d->predictor, 16));
    const int cost = vp8_rd_cost(x->rd_mult, x->rd_div, mode_costs[mode], e);
    if (cost < best_cost) {
      best_cost = cost;
      best_mode = mode;
      *rate = mode_costs[mode];
      *error = e;
    }
  }
  // Stored before the coding call, which is passed only the block index. At this point
  // d->predictor holds the last candidate, not necessarily the winner.
  xd->mode_info_context->bmi[ib].mode = best_mode;
  vp8_code_intra4x4_block(x, ib);
  return best_cost;
}

int vp8_rt_choose_4x4_modes(vp8_compressor* cpi, vp8_macroblock* x, int* rate, int* limit) {
  vp8_mb_context* xd = &x->e_mbd;
  vp8_mode_info* mi = xd->mode_info_context;
  const bool key = IsKeyFrame(cpi);
  const int frame_kind = key ? 0 : 1;
  int64_t total_rate = cpi->mode_costs.luma_mode_costs[frame_kind][VP8_B_PRED];
  int64_t distortion = 0;
  uint8_t* dst = xd->dst.y_buffer;
  const int stride = xd->dst.y_stride;
  // Blocks 7, 11 and 15 take their above-right pixels from columns 16 to 19 of rows 3, 7 and 11,
  // outside this macroblock. Those are filled from the row above the macroblock before any block
  // is predicted.
  for (int row : {3, 7, 11}) {
    memcpy(dst + row * stride + 16, dst - stride + 16, 4);
  }
  int i = 0;
  for (; i < 16; ++i) {
    const int* costs = cpi->mode_costs.block_mode_costs;
    if (key) {
      const int above = vp8_above_block_mode(mi, i, xd->mode_info_stride);
      const int left = vp8_left_block_mode(mi, i);
      costs = cpi->mode_costs.kf_block_mode_costs[above][left];
    }
    int block_rate = 0;
    int block_error = 0;
    vp8_rt_choose_4x4_block_mode(x, i, costs, &block_rate, &block_error);
    total_rate += block_rate;
    distortion += block_error;
    // The limit comes in as the largest squared error allowed and goes out as the error reached. A
    // break, even at block 15, leaves i below 16 and so returns INT_MAX; an error equal to the
    // limit goes on.
    if (distortion > *limit) {
      break;
    }
  }
  *rate = static_cast<int>(total_rate);
  *limit = distortion > INT_MAX ? INT_MAX : static_cast<int>(distortion);
  if (i < 16) {
    return INT_MAX;
  }
  return vp8_rd_cost(x->rd_mult, x->rd_div, total_rate, distortion);
}

void vp8_rt_choose_intra_mode(vp8_compressor* cpi, vp8_macroblock* x, int* rate) {
  vp8_mb_context* xd = &x->e_mbd;
  vp8_mode_info* mi = xd->mode_info_context;
  mi->ref_frame = VP8_INTRA_FRAME;
  mi->mv = vp8_mv{0, 0};
  vp8_rt_choose_chroma_mode(cpi, x);
  const int frame_kind = IsKeyFrame(cpi) ? 0 : 1;
  uint8_t* dst = xd->dst.y_buffer;
  const int stride = xd->dst.y_stride;
  int best_cost = INT_MAX;
  int best_mode = VP8_DC_PRED;
  int best_rate = 0;
  unsigned best_sse = UINT_MAX;
  for (int mode = VP8_DC_PRED; mode <= VP8_TM_PRED; ++mode) {
    mi->mode = static_cast<uint8_t>(mode);
    vp8_intra_predict_16x16(xd, dst - stride, dst - 1, stride, xd->predictor, 16);
    unsigned sse = 0;
    // The cost uses the returned variance, while the sse is kept apart as the limit for the 4x4
    // search.
    const int distortion = static_cast<int>(
        vp8_variance_16x16(x->src_y, x->src_y_stride, xd->predictor, 16, &sse));
    const int mode_rate = cpi->mode_costs.luma_mode_costs[frame_kind][mode];
    const int cost = vp8_rd_cost(x->rd_mult, x->rd_div, mode_rate, distortion);
    if (cost < best_cost) {
      best_cost = cost;
      best_mode = mode;
      best_rate = mode_rate;
      best_sse = sse;
    }
  }
  int sub_rate = 0;
  int limit = best_sse > INT_MAX ? INT_MAX : static_cast<int>(best_sse);
  mi->mode = VP8_B_PRED;
  const int sub_cost = vp8_rt_choose_4x4_modes(cpi, x, &sub_rate, &limit);
  if (sub_cost < best_cost) {
    best_mode = VP8_B_PRED;
    best_rate = sub_rate;
  }
  mi->mode = static_cast<uint8_t>(best_mode);
  *rate = best_rate;
}
