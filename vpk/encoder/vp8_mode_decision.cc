#include "vpk/encoder/vp8_mode_decision.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <optional>

#include "vpk/core/vp8_token_values.h"
#include "vpk/dsp/vp8_intra4x4.h"
#include "vpk/dsp/vp8_reconinter.h"
#include "vpk/encoder/vp8_bitstream.h"
#include "vpk/encoder/vp8_denoiser.h"
#include "vpk/encoder/vp8_encode_mb.h"
#include "vpk/encoder/vp8_quantize.h"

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
    xd->mode_info_context->uv_mode = static_cast<uint8_t>(mode);
    vp8_intra_predict_uv_8x8(xd, u - stride, v - stride, u - 1, v - 1, stride, pred[0], pred[1],
                             8);
    const int64_t error = SquaredError8x8(x->src_u, x->src_uv_stride, pred[0]) +
                          SquaredError8x8(x->src_v, x->src_uv_stride, pred[1]);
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

namespace {

struct Candidate {
  uint8_t mode;
  uint8_t slot;
};

// The candidate modes in the order they are tried; slot 0 is intra, slots
// 1-3 the searched references in order.
constexpr Candidate kCandidates[20] = {
    {VP8_ZEROMV, 1},    {VP8_DC_PRED, 0},   {VP8_NEARESTMV, 1}, {VP8_NEARMV, 1},
    {VP8_ZEROMV, 2},    {VP8_NEARESTMV, 2}, {VP8_ZEROMV, 3},    {VP8_NEARESTMV, 3},
    {VP8_NEARMV, 2},    {VP8_NEARMV, 3},    {VP8_V_PRED, 0},    {VP8_H_PRED, 0},
    {VP8_TM_PRED, 0},   {VP8_NEWMV, 1},     {VP8_NEWMV, 2},     {VP8_NEWMV, 3},
    {VP8_SPLITMV, 1},   {VP8_SPLITMV, 2},   {VP8_SPLITMV, 3},   {VP8_B_PRED, 0}};

constexpr int kMaxMultiplier = 512;
constexpr int kMinMultiplier = 32;

void UpdateThreshold(vp8_compressor* cpi, int i) {
  const int baseline = cpi->rd_baseline_thresh[i].load(std::memory_order_relaxed);
  const int mult = cpi->rd_thresh_mult[i].load(std::memory_order_relaxed);
  cpi->rd_threshes[i].store((baseline >> 7) * mult, std::memory_order_relaxed);
}

void RaiseMultiplier(vp8_compressor* cpi, int i) {
  const int m = cpi->rd_thresh_mult[i].load(std::memory_order_relaxed);
  cpi->rd_thresh_mult[i].store(std::min(m + 4, kMaxMultiplier), std::memory_order_relaxed);
}

// One candidate's reference planes and near vectors. Only the slots in use
// are filled (a set is made for every macroblock): the reference's buffer
// and its planes' pointers at the macroblock, not a copy of the buffer
// record, which InstallPlanes writes only when a candidate needs it.
struct ReferenceSet {
  int ref = -1;
  const vp8_frame_buffer* buffer;
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  // The near vectors and their counts. They depend on the reference only
  // through its sign bias, so these point at the first slot's of that bias
  // (a copy would load what the search has just stored piece by piece,
  // which stalls the load).
  const vp8_mv* near_mvs;
  const int* cnt;
  // The vector modes' tree costs under those counts, by mode - NEARESTMV.
  const int* mode_costs;
  vp8_mv own_near_mvs[4];
  int own_cnt[4];
  int own_mode_costs[5];

  // |pre| becomes the reference's buffer record with the planes at the
  // macroblock. The pointers are stored over the copy, never added to it:
  // reading back fields of a copy still being stored stalls the load.
  void InstallPlanes(vp8_frame_buffer* pre) const {
    *pre = *buffer;
    pre->y_buffer = y;
    pre->u_buffer = u;
    pre->v_buffer = v;
  }
};

// The fields of the mode record the fast inter choice sets per candidate.
struct RtChoice {
  uint8_t mode;
  uint8_t uv_mode;
  uint8_t ref_frame;
  uint8_t need_to_clamp;
  vp8_mv mv;
  void WriteTo(vp8_mode_info* mi) const {
    mi->mode = mode;
    mi->uv_mode = uv_mode;
    mi->ref_frame = ref_frame;
    mi->need_to_clamp = need_to_clamp;
    mi->mv = mv;
  }
};

}  // namespace

namespace {

// The walk of every mode down the vector-reference tree: the node and the
// bit of each step, so that costing a mode follows no links.
struct MvRefPaths {
  MvRefPaths() {
    for (int mode = 0; mode < VP8_MB_MODE_COUNT; ++mode) {
      int bits = 0;
      int length = 0;
      if (!vp8_tree_leaf_path(vp8_mv_ref_tree, mode, &bits, &length)) length = 0;
      Path& p = paths[mode];
      p.length = static_cast<uint8_t>(length);
      int node = 0;
      for (int k = 0; k < length; ++k) {
        const int bit = (bits >> (length - 1 - k)) & 1;
        p.node[k] = static_cast<uint8_t>(node >> 1);
        p.bit[k] = static_cast<uint8_t>(bit);
        node = vp8_mv_ref_tree[node + bit];
      }
    }
  }
  struct Path {
    uint8_t length = 0;
    uint8_t node[4] = {};
    uint8_t bit[4] = {};
  };
  Path paths[VP8_MB_MODE_COUNT];
};

}  // namespace

int vp8_mv_ref_cost(int mode, const int cnt[4]) {
  static const MvRefPaths table;
  const MvRefPaths::Path& path = table.paths[mode];
  int cost = 0;
  for (int k = 0; k < path.length; ++k) {
    const int n = path.node[k];
    const int p = vp8_mode_contexts[cnt[n]][n];
    cost += vp8_bit_cost[path.bit[k] ? 255 - p : p];
  }
  return cost;
}

void vp8_mv_ref_costs(const int cnt[4], int costs[5]) {
  // The tree is a chain: ZEROMV leaves at node 0, NEARESTMV at node 1,
  // NEARMV at node 2, NEWMV and SPLITMV at node 3; each mode's cost is the
  // right branches down to its node and its own branch.
  static_assert(VP8_NEARMV == VP8_NEARESTMV + 1 && VP8_ZEROMV == VP8_NEARESTMV + 2 &&
                VP8_NEWMV == VP8_NEARESTMV + 3 && VP8_SPLITMV == VP8_NEARESTMV + 4);
  int left[4], right[4];
  for (int n = 0; n < 4; ++n) {
    const int p = vp8_mode_contexts[cnt[n]][n];
    left[n] = vp8_bit_cost[p];
    right[n] = vp8_bit_cost[255 - p];
  }
  costs[VP8_ZEROMV - VP8_NEARESTMV] = left[0];
  const int past0 = right[0];
  costs[VP8_NEARESTMV - VP8_NEARESTMV] = past0 + left[1];
  const int past1 = past0 + right[1];
  costs[VP8_NEARMV - VP8_NEARESTMV] = past1 + left[2];
  const int past2 = past1 + right[2];
  costs[VP8_NEWMV - VP8_NEARESTMV] = past2 + left[3];
  costs[VP8_SPLITMV - VP8_NEARESTMV] = past2 + right[3];
}

unsigned vp8_inter_prediction_error(const vp8_macroblock* x, vp8_mv mv,
                                    const vp8_block_fns* fns, unsigned* sse) {
  const vp8_frame_buffer& pre = x->e_mbd.pre;
  const uint8_t* at = pre.y_buffer + (mv.row >> 3) * pre.y_stride + (mv.col >> 3);
  if ((mv.row & 7) || (mv.col & 7)) {
    return fns->svf(at, pre.y_stride, mv.col & 7, mv.row & 7, x->src_y, x->src_y_stride, sse);
  }
  return fns->vf(x->src_y, x->src_y_stride, at, pre.y_stride, sse);
}

namespace {

// Sum of the U and V SSEs of the chroma prediction at the luma vector.
unsigned ChromaPredictionSse(const vp8_macroblock* x, vp8_mv mv) {
  auto chroma = [](int v) { return (v + (v < 0 ? -1 : 1)) / 2; };
  const int row = chroma(mv.row);
  const int col = chroma(mv.col);
  const vp8_frame_buffer& pre = x->e_mbd.pre;
  const ptrdiff_t offset = static_cast<ptrdiff_t>(row >> 3) * pre.uv_stride + (col >> 3);
  unsigned total = 0;
  for (int plane = 0; plane < 2; ++plane) {
    const uint8_t* at = (plane == 0 ? pre.u_buffer : pre.v_buffer) + offset;
    const uint8_t* src = plane == 0 ? x->src_u : x->src_v;
    unsigned sse = 0;
    if ((row & 7) || (col & 7)) {
      vp8_subpixel_variance_8x8(at, pre.uv_stride, col & 7, row & 7, src, x->src_uv_stride, &sse);
    } else {
      vp8_variance_8x8(src, x->src_uv_stride, at, pre.uv_stride, &sse);
    }
    total += sse;
  }
  return total;
}

// Cost of an inter candidate at the vector of the mode record; |distortion|
// and |sse| are filled unless the refinement already gave them.
int RtInterModeCost(vp8_compressor* cpi, vp8_macroblock* x, int rate, int* distortion,
                    unsigned* sse, bool measured) {
  const vp8_mode_info* mi = x->e_mbd.mode_info_context;
  if (x->inactive) {
    // Left as the reference shows it.
    *distortion = 0;
    *sse = 0;
    x->skip = 1;
    return INT_MAX;
  }
  if (!measured) {
    *distortion = static_cast<int>(
        vp8_inter_prediction_error(x, mi->mv, &cpi->fn_table.fn[VP8_BLOCK_16X16], sse));
  }
  if (static_cast<int>(*sse) < cpi->encode_breakout) {
    const unsigned chroma = ChromaPredictionSse(x, mi->mv);
    x->skip = static_cast<int>(2 * chroma) < cpi->encode_breakout ? 1 : 0;
  }
  return vp8_rd_cost(x->rd_mult, x->rd_div, rate, *distortion);
}

// Narrows the whole-pixel search limits of |x| to the vectors whose
// difference from |best_ref| can be coded, for as long as it lives.
class CodableSearchRange {
 public:
  CodableSearchRange(vp8_macroblock* x, vp8_mv best_ref)
      : x_(x), saved_{x->mv_col_min, x->mv_col_max, x->mv_row_min, x->mv_row_max} {
    x->mv_col_min = std::max(x->mv_col_min, ((best_ref.col + 7) >> 3) - kVp8MaxFullPelValue);
    x->mv_col_max = std::min(x->mv_col_max, (best_ref.col >> 3) + kVp8MaxFullPelValue);
    x->mv_row_min = std::max(x->mv_row_min, ((best_ref.row + 7) >> 3) - kVp8MaxFullPelValue);
    x->mv_row_max = std::min(x->mv_row_max, (best_ref.row >> 3) + kVp8MaxFullPelValue);
  }
  ~CodableSearchRange() {
    x_->mv_col_min = saved_[0];
    x_->mv_col_max = saved_[1];
    x_->mv_row_min = saved_[2];
    x_->mv_row_max = saved_[3];
  }
  CodableSearchRange(const CodableSearchRange&) = delete;
  CodableSearchRange& operator=(const CodableSearchRange&) = delete;

 private:
  vp8_macroblock* x_;
  int saved_[4];
};

// Whole-pixel diamond searches about |centre|: one at |first_step|, then one
// at each of the |further| smaller steps after it, but for the steps a
// search skips when it found its centre best again (its count of repeats).
// The best vector goes to |best| and its score is the result.
// |room_to_refine|, when given, tells whether no search repeated its centre
// more often than steps remained after it.
int DiamondSearchSteps(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d, vp8_mv* centre,
                       int first_step, int further, int sad_per_bit, const vp8_block_fns* fns,
                       int* mvcost[2], vp8_mv* best_ref, vp8_mv* best,
                       bool* room_to_refine = nullptr) {
  int num00 = 0;
  int best_sme = vp8_diamond_search(x, b, d, centre, best, first_step, sad_per_bit, &num00, fns,
                                    mvcost, best_ref);
  int n = num00;
  bool room = num00 <= further;
  num00 = 0;
  while (n < further) {
    ++n;
    if (num00 > 0) {
      --num00;
      continue;
    }
    vp8_mv candidate{};
    const int sme = vp8_diamond_search(x, b, d, centre, &candidate, first_step + n, sad_per_bit,
                                       &num00, fns, mvcost, best_ref);
    if (num00 > further - n) room = false;
    if (sme < best_sme) {
      best_sme = sme;
      *best = candidate;
    }
  }
  if (room_to_refine != nullptr) *room_to_refine = room;
  return best_sme;
}

// NEWMV: whole-pixel diamond searches about the best reference vector (or
// the predicted start) and the sub-pixel step; false when no vector was
// found.
bool SearchNewMv(vp8_compressor* cpi, vp8_macroblock* x, vp8_mv best_ref, vp8_mv* found,
                 int* distortion, unsigned* sse, const vp8_mv* predicted, int range_hint,
                 bool refine = false) {
  const int adjust = cpi->speed < 6 ? 1 : cpi->speed < 8 ? 2 : 3;
  int first_step = cpi->search_first_step + adjust;
  vp8_mv start_mv = best_ref;
  if (predicted != nullptr) {
    start_mv = *predicted;
    first_step = std::max(first_step, range_hint + adjust);
  }
  std::optional<CodableSearchRange> range(std::in_place, x, best_ref);
  const int further = cpi->speed >= 8 ? 0 : cpi->max_search_steps - 1 - first_step;
  const vp8_block_fns* fns = &cpi->fn_table.fn[VP8_BLOCK_16X16];
  vp8_enc_block* b = &x->block[0];
  vp8_block_desc* d = &x->e_mbd.block[0];
  vp8_mv start{static_cast<int16_t>(start_mv.row >> 3), static_cast<int16_t>(start_mv.col >> 3)};
  vp8_mv best{};
  int best_sme;
  if (cpi->sf.search_method == 2) {
    best_sme = vp8_hexagon_search(x, b, d, &start, &best, first_step, x->sadperbit16, fns,
                                  x->mvsadcost, cpi->mvcost, &best_ref);
  } else {
    bool room_to_refine = false;
    best_sme = DiamondSearchSteps(x, b, d, &start, first_step, further, x->sadperbit16, fns,
                                  cpi->mvcost, &best_ref, &best, &room_to_refine);
    if (refine && room_to_refine && best_sme != kVp8NoVector) {
      vp8_mv from = best;
      vp8_mv refined{};
      const int sme = vp8_refining_search(x, b, d, &from, &refined, 8, x->sadperbit16, fns,
                                          cpi->mvcost, &best_ref);
      if (sme < best_sme) {
        best_sme = sme;
        best = refined;
      }
    }
  }
  range.reset();
  if (best_sme == kVp8NoVector) {
    return false;
  }
  cpi->find_fractional_mv_step(x, b, d, &best, &best_ref, x->errorperbit, fns, cpi->mvcost,
                               distortion, sse);
  *found = best;
  return true;
}

vp8_mv PackedMv(int v) {
  vp8_mv mv;
  memcpy(&mv, &v, sizeof(mv));
  return mv;
}

// |mv| of a reference with sign bias |bias| as seen from one with |wanted|.
vp8_mv ForSignBias(vp8_mv mv, int bias, int wanted) {
  if (bias == wanted) return mv;
  return vp8_mv{static_cast<int16_t>(-mv.row), static_cast<int16_t>(-mv.col)};
}

// Slots 1-3: LAST, GOLDEN and ALTREF as far as the flags allow them, each
// with its reference planes at the macroblock and its near vectors; the
// number of slots used (slot 0 is intra).
int SetUpReferenceSlots(vp8_compressor* cpi, vp8_macroblock* x, int luma_offset,
                        int chroma_offset, ReferenceSet slots[4]) {
  vp8_common* cm = &cpi->common;
  vp8_mb_context* xd = &x->e_mbd;
  const vp8_mode_info* mi = xd->mode_info_context;
  int used = 1;
  const int buffers[4] = {0, cm->last_fb_index, cm->golden_fb_index, cm->altref_fb_index};
  int done_bias = -1;
  const ReferenceSet* done = nullptr;  // the first slot of |done_bias|
  for (int ref = VP8_LAST_FRAME; ref <= VP8_ALTREF_FRAME; ++ref) {
    if (!(cpi->ref_frame_flags & (1 << (ref - 1)))) continue;
    ReferenceSet& s = slots[used++];
    s.ref = ref;
    const vp8_frame_buffer& fb = cm->frame_buffers[buffers[ref]];
    s.buffer = &fb;
    s.y = fb.y_buffer + luma_offset;
    s.u = fb.u_buffer + chroma_offset;
    s.v = fb.v_buffer + chroma_offset;
    if (cm->ref_frame_sign_bias[ref] != done_bias) {
      done_bias = cm->ref_frame_sign_bias[ref];
      vp8_mv* near_mvs = s.own_near_mvs;
      vp8_near_mv_candidates(cm, mi, ref, near_mvs, s.own_cnt);
      for (int k = 0; k < 3; ++k) near_mvs[k] = vp8_clamped_to_umv_border(near_mvs[k], xd);
      vp8_mv_ref_costs(s.own_cnt, s.own_mode_costs);
      if (vp8_near_record* record = vp8_near_record_of(cpi, mi, done_bias)) {
        record->pass = cpi->mode_pass;
        for (int k = 0; k < 4; ++k) record->cnt[k] = static_cast<uint8_t>(s.own_cnt[k]);
        record->best_mv = near_mvs[0];
      }
      done = &s;
    }
    s.near_mvs = done->own_near_mvs;
    s.cnt = done->own_cnt;
    s.mode_costs = done->own_mode_costs;
  }
  return used;
}

// Adds one to a mode-choice counter and gives its old value: an atomic add
// while row threads share it, else a load and a store (a locked add costs
// a single thread some 20 cycles, several times a macroblock).
int AddOne(const vp8_compressor* cpi, std::atomic<int>* counter) {
  if (cpi->mode_counters_shared) return counter->fetch_add(1, std::memory_order_relaxed);
  const int old = counter->load(std::memory_order_relaxed);
  counter->store(old + 1, std::memory_order_relaxed);
  return old;
}

// Bit i set for each candidate i whose slot is among the first |used|
// (slot 0, intra, always is).
unsigned UsableCandidates(int used) {
  static constexpr auto kBySlots = [] {
    std::array<unsigned, 5> masks{};
    for (int n = 1; n <= 4; ++n) {
      for (int i = 0; i < 20; ++i) {
        if (kCandidates[i].slot < n) masks[n] |= 1u << i;
      }
    }
    return masks;
  }();
  return kBySlots[used];
}

// The threshold, slot and frequency tests of candidate |i|, with |usable|
// from UsableCandidates; a candidate tried counts a test hit, one held back
// by its frequency raises its multiplier.
inline __attribute__((always_inline)) bool CandidateTried(vp8_compressor* cpi, int i,
                                                          int best_cost, unsigned usable,
                                                          int tested) {
  if (best_cost <= cpi->rd_threshes[i].load(std::memory_order_relaxed)) return false;
  if (!((usable >> i) & 1)) return false;
  const int freq = cpi->mode_check_freq[i];
  const int hits = cpi->mode_test_hit_counts[i].load(std::memory_order_relaxed);
  if (hits > 0 && freq > 1 && hits * freq >= tested) {
    RaiseMultiplier(cpi, i);
    UpdateThreshold(cpi, i);
    return false;
  }
  AddOne(cpi, &cpi->mode_test_hit_counts[i]);
  return true;
}

// A winning candidate's multiplier: 2 lower, at least the minimum.
void LowerMultiplier(vp8_compressor* cpi, int i) {
  const int m = cpi->rd_thresh_mult[i].load(std::memory_order_relaxed);
  cpi->rd_thresh_mult[i].store(m >= kMinMultiplier + 2 ? m - 2 : kMinMultiplier,
                               std::memory_order_relaxed);
}

// The chosen candidate's multiplier m drops by m >> |shift| when it has a
// usable baseline.
void LowerBestMultiplier(vp8_compressor* cpi, int i, int shift) {
  const int baseline = cpi->rd_baseline_thresh[i].load(std::memory_order_relaxed);
  if (baseline <= 0 || baseline >= (INT_MAX >> 2)) return;
  const int m = cpi->rd_thresh_mult[i].load(std::memory_order_relaxed);
  const int drop = m >> shift;
  cpi->rd_thresh_mult[i].store(m >= kMinMultiplier + drop ? m - drop : kMinMultiplier,
                               std::memory_order_relaxed);
  UpdateThreshold(cpi, i);
}

// The denoiser's records of an inter candidate at the mode record's
// vector: the lowest zero-motion SSE with its reference, the lowest
// new-vector SSE with its record.
void RecordForDenoiser(vp8_macroblock* x, int mode, int ref, unsigned sse, unsigned* zero_mv_sse,
                       unsigned* new_sse, bool* new_recorded) {
  const vp8_mode_info* mi = x->e_mbd.mode_info_context;
  if (mode == VP8_ZEROMV && sse < *zero_mv_sse) {
    *zero_mv_sse = sse;
    x->best_zeromv_reference = ref;
  }
  if (mode == VP8_NEWMV && sse < *new_sse) {
    *new_sse = sse;
    x->best_sse_inter = {VP8_NEWMV, mi->mv, mi->need_to_clamp, static_cast<uint8_t>(ref)};
    *new_recorded = true;
  }
}

// After candidate |i|: a winner's multiplier drops, a loser's rises; the
// threshold follows.
void AdaptMultiplier(vp8_compressor* cpi, int i, bool won) {
  if (won) {
    LowerMultiplier(cpi, i);
  } else {
    RaiseMultiplier(cpi, i);
  }
  UpdateThreshold(cpi, i);
}

// The denoiser on the choice (the best new vector's record, else the best
// candidate's), then, when intra won and a zero-motion reference was
// recorded, zero motion on it costed again by |zero_cost| on the filtered
// source, replacing the choice when cheaper.
template <typename ZeroCost>
void DenoiseChoice(vp8_compressor* cpi, vp8_macroblock* x, const ReferenceSet* slots, int used,
                   bool new_recorded, unsigned best_sse, unsigned best_new_sse,
                   unsigned zero_mv_sse, int luma_offset, int chroma_offset,
                   vp8_mode_info* best_record, int* best_cost, int* best_rate,
                   int* best_distortion, ZeroCost zero_cost) {
  vp8_mb_context* xd = &x->e_mbd;
  vp8_mode_info* mi = xd->mode_info_context;
  if (!new_recorded) {
    x->best_sse_inter = {best_record->mode, best_record->mv, best_record->need_to_clamp,
                         best_record->ref_frame};
    best_new_sse = best_sse;
  }
  vp8_denoise_macroblock(&cpi->denoiser, x, best_new_sse, zero_mv_sse, luma_offset,
                         chroma_offset);
  const int zero_ref = x->best_zeromv_reference;
  if (best_record->ref_frame != VP8_INTRA_FRAME || zero_ref == 0) return;
  const ReferenceSet* s = nullptr;
  for (int k = 1; k < used; ++k) {
    if (slots[k].ref == zero_ref) s = &slots[k];
  }
  if (s == nullptr) return;
  s->InstallPlanes(&xd->pre);
  *mi = *best_record;
  mi->mode = VP8_ZEROMV;
  mi->ref_frame = static_cast<uint8_t>(zero_ref);
  mi->mv = vp8_mv{0, 0};
  mi->uv_mode = VP8_DC_PRED;
  int rate0 = 0;
  int distortion0 = 0;
  const int cost0 = zero_cost(s, &rate0, &distortion0);
  if (cost0 < *best_cost) {
    *best_cost = cost0;
    *best_rate = rate0;
    *best_distortion = distortion0;
    *best_record = *mi;
  }
}

}  // namespace

int vp8_neighbour_sads(const vp8_compressor* cpi, const vp8_macroblock* x, int mb_row, int mb_col,
                       int luma_offset, int sads[8], int order[8]) {
  const vp8_common* cm = &cpi->common;
  const vp8_mb_context* xd = &x->e_mbd;
  const vp8_block_fns& fns = cpi->fn_table.fn[VP8_BLOCK_16X16];
  const uint8_t* src = x->src_y;
  const int src_stride = x->src_y_stride;
  const uint8_t* dst = xd->dst.y_buffer;
  const int dst_stride = xd->dst.y_stride;
  auto sad = [&](const uint8_t* at, int stride) {
    return static_cast<int>(fns.sdf(src, src_stride, at, stride, UINT_MAX));
  };
  for (int i = 0; i < 8; ++i) sads[i] = INT_MAX;
  const int count = vp8_neighbour_count(cpi);
  const uint8_t* at = nullptr;
  int stride = 0;
  if (count == 8) {
    const vp8_frame_buffer& last = cm->frame_buffers[cm->last_fb_index];
    at = last.y_buffer + luma_offset;
    stride = last.y_stride;
  }
  const bool inside =
      mb_row > 0 && mb_col > 0 && mb_row < cm->mb_rows - 1 && mb_col < cm->mb_cols - 1;
  if (count == 8 && inside && stride == dst_stride) {
    // Away from the frame's edges all eight are there: two four-reference
    // SADs (exact, as the single ones without a limit) score them.
    const uint8_t* const first[4] = {dst - dst_stride * 16, dst - 16, dst - dst_stride * 16 - 16,
                                     at};
    const uint8_t* const second[4] = {at - 16 * stride, at - 16, at + 16, at + 16 * stride};
    uint32_t got[8];
    fns.sdx4df(src, src_stride, first, stride, got);
    fns.sdx4df(src, src_stride, second, stride, got + 4);
    for (int i = 0; i < 8; ++i) sads[i] = static_cast<int>(got[i]);
  } else {
    if (mb_row > 0) sads[0] = sad(dst - dst_stride * 16, dst_stride);
    if (mb_col > 0) sads[1] = sad(dst - 16, dst_stride);
    if (mb_row > 0 && mb_col > 0) sads[2] = sad(dst - dst_stride * 16 - 16, dst_stride);
    if (count == 8) {
      sads[3] = sad(at, stride);
      if (mb_row > 0) sads[4] = sad(at - 16 * stride, stride);
      if (mb_col > 0) sads[5] = sad(at - 16, stride);
      if (mb_col < cm->mb_cols - 1) sads[6] = sad(at + 16, stride);
      if (mb_row < cm->mb_rows - 1) sads[7] = sad(at + 16 * stride, stride);
    }
  }
  // The order of a stable sort by SAD: each index goes to its rank, the
  // number of SADs below it plus the equal ones before it. Counting
  // compares keeps the placement free of data-dependent branches.
  for (int i = 0; i < count; ++i) {
    int rank = 0;
    for (int j = 0; j < count; ++j) {
      rank += static_cast<int>(sads[j] < sads[i]) + static_cast<int>(j < i && sads[j] == sads[i]);
    }
    order[rank] = i;
  }
  return count;
}

namespace {

// The element at |count| / 2 of |values| sorted ascending (at most eight):
// an insertion sort, which for so few is quicker than a general sort.
int MedianOf(int* values, int count) {
  for (int i = 1; i < count; ++i) {
    const int v = values[i];
    int j = i;
    for (; j > 0 && values[j - 1] > v; --j) values[j] = values[j - 1];
    values[j] = v;
  }
  return values[count / 2];
}

}  // namespace

namespace {

// The neighbours' vectors as seen from |ref_frame|'s sign bias and their
// references (intra ones zero vectors on no reference), in the order of
// vp8_neighbour_sads: above, left and above-left in the new frame, then, for
// |count| 8, the last frame's co-located, above, left, right and below.
struct StartCandidates {
  vp8_mv mvs[8] = {};
  int refs[8] = {};
  int count = 0;
};

StartCandidates GatherStartCandidates(const vp8_compressor* cpi, const vp8_macroblock* x,
                                      int mb_row, int mb_col, int ref_frame, int count) {
  const vp8_common* cm = &cpi->common;
  const vp8_mode_info* mi = x->e_mbd.mode_info_context;
  const int stride = x->e_mbd.mode_info_stride;
  const int wanted_bias = cm->ref_frame_sign_bias[ref_frame];
  StartCandidates c;
  c.count = count;
  const vp8_mode_info* neighbours[3] = {mi - stride, mi - 1, mi - stride - 1};
  for (int i = 0; i < 3; ++i) {
    const vp8_mode_info* n = neighbours[i];
    if (n->ref_frame == VP8_INTRA_FRAME) continue;
    c.mvs[i] = ForSignBias(n->mv, cm->ref_frame_sign_bias[n->ref_frame], wanted_bias);
    c.refs[i] = n->ref_frame;
  }
  if (count == 8) {
    const int grid = cm->mb_cols + 2;
    const int at = (mb_row + 1) * grid + mb_col + 1;
    const int places[5] = {at, at - grid, at - 1, at + 1, at + grid};
    for (int i = 0; i < 5; ++i) {
      const int p = places[i];
      if (cpi->lf_ref_frame[p] == VP8_INTRA_FRAME) continue;
      c.mvs[3 + i] =
          ForSignBias(PackedMv(cpi->lfmv[p]), cpi->lf_ref_frame_sign_bias[p], wanted_bias);
      c.refs[3 + i] = cpi->lf_ref_frame[p];
    }
  }
  return c;
}

// The component-wise median of all the candidates' vectors.
vp8_mv MedianStart(const StartCandidates& c) {
  int rows[8] = {}, cols[8] = {};
  for (int i = 0; i < c.count; ++i) {
    rows[i] = c.mvs[i].row;
    cols[i] = c.mvs[i].col;
  }
  return vp8_mv{static_cast<int16_t>(MedianOf(rows, c.count)),
                static_cast<int16_t>(MedianOf(cols, c.count))};
}

// Whether the macroblock lies outside the active map (it is then kept as
// the reference shows it).
bool OutsideActiveMap(const vp8_compressor* cpi, int mb_row, int mb_col) {
  return cpi->active_map_enabled &&
         cpi->active_map[static_cast<ptrdiff_t>(mb_row) * cpi->common.mb_cols + mb_col] == 0;
}

// Whether the whole-pixel part of |mv| stays within the macroblock's motion
// limits.
bool WithinMotionLimits(const vp8_macroblock* x, vp8_mv mv) {
  return (mv.row >> 3) >= x->mv_row_min && (mv.row >> 3) <= x->mv_row_max &&
         (mv.col >> 3) >= x->mv_col_min && (mv.col >> 3) <= x->mv_col_max;
}

// The slot of the chosen reference |ref| (slots 1 to 3).
const ReferenceSet& ChosenSlot(const ReferenceSet slots[4], int ref) {
  return slots[1].ref == ref ? slots[1] : slots[2].ref == ref ? slots[2] : slots[3];
}

// A new vector coded as its difference from |ref|, counted for the frame's
// vector probabilities.
void CountNewMv(vp8_macroblock* x, vp8_mv mv, vp8_mv ref) {
  ++x->counts->mv[0][((mv.row - ref.row) >> 1) + kVp8MvMaxValue];
  ++x->counts->mv[1][((mv.col - ref.col) >> 1) + kVp8MvMaxValue];
}

// The fast choice's 16×16 intra candidate |mode|: its cost with the
// reference's rate |*rate| plus the mode's, the distortion and the SSE of
// the prediction. DC prediction is costed without being built: a flat
// prediction's variance is the source's own, whatever its level (the
// level's terms of the sum of squares and of the squared sum cancel), so it
// is measured against zeros and its SSE is left for a reader to measure.
int RtIntra16x16Cost(vp8_compressor* cpi, vp8_macroblock* x, int mode, int* rate,
                     int* distortion, unsigned* sse) {
  vp8_mb_context* xd = &x->e_mbd;
  *rate += cpi->mode_costs.luma_mode_costs[1][mode];
  if (mode == VP8_DC_PRED) {
    alignas(16) static constexpr uint8_t kZeros[16] = {};
    unsigned squares = 0;
    *distortion = static_cast<int>(
        vp8_variance_16x16(x->src_y, x->src_y_stride, kZeros, 0, &squares));
  } else {
    uint8_t* dst = xd->dst.y_buffer;
    const int stride = xd->dst.y_stride;
    vp8_intra_predict_16x16(xd, dst - stride, dst - 1, stride, xd->predictor, 16);
    *distortion = static_cast<int>(
        vp8_variance_16x16(x->src_y, x->src_y_stride, xd->predictor, 16, sse));
  }
  return vp8_rd_cost(x->rd_mult, x->rd_div, *rate, *distortion);
}

// The fast choice's start of the NEWMV search for |ref|, or null for the
// best reference vector: the neighbours' SADs only order the neighbours,
// so they are measured (once per macroblock, into |near_sads|, |sad_order|
// and |*sad_count|) only where the order can change the start (the hexagon
// search takes no range hint).
const vp8_mv* RtNewMvStart(vp8_compressor* cpi, vp8_macroblock* x, int mb_row, int mb_col,
                           int ref, int luma_offset, int near_sads[8], int sad_order[8],
                           int* sad_count, vp8_mv* start, int* range_hint) {
  if (!cpi->sf.improved_mv_pred) return nullptr;
  if (!vp8_search_start_without_order(cpi, x, mb_row, mb_col, ref, cpi->sf.search_method != 2,
                                      start, range_hint)) {
    if (*sad_count == 0) {
      *sad_count = vp8_neighbour_sads(cpi, x, mb_row, mb_col, luma_offset, near_sads, sad_order);
    }
    *start = vp8_predict_search_start_mv(cpi, x, mb_row, mb_col, ref, sad_order, *sad_count,
                                         range_hint);
  }
  return start;
}

// After the rate-distortion choice of an inter mode: the chosen reference's
// planes in the work area and the new vectors counted (a split's new
// sub-block vectors each); any other mode's sub-blocks take its vector.
void RdFinishInterChoice(vp8_macroblock* x, const ReferenceSet slots[4]) {
  vp8_mb_context* xd = &x->e_mbd;
  vp8_mode_info* mi = xd->mode_info_context;
  const ReferenceSet& s = ChosenSlot(slots, mi->ref_frame);
  s.InstallPlanes(&xd->pre);
  if (mi->mode == VP8_NEWMV) {
    CountNewMv(x, mi->mv, s.near_mvs[0]);
  } else if (mi->mode == VP8_SPLITMV) {
    const uint8_t* map = vp8_split_mv_maps[mi->partitioning];
    for (int j = 0; j < vp8_split_mv_counts[mi->partitioning]; ++j) {
      int k = 0;
      while (map[k] != j) ++k;
      const vp8_mv left = vp8_left_block_mv(mi, k);
      const vp8_mv above = vp8_above_block_mv(mi, k, xd->mode_info_stride);
      if (vp8_split_sub_mode(mi->bmi[k].mv, left, above) == VP8_NEW4X4) {
        CountNewMv(x, mi->bmi[k].mv, s.near_mvs[0]);
      }
    }
  } else {
    for (vp8_b_info& b : mi->bmi) b.mv = mi->mv;
  }
}

}  // namespace

vp8_mv vp8_predict_search_start_mv(const vp8_compressor* cpi, const vp8_macroblock* x,
                                   int mb_row, int mb_col, int ref_frame, const int order[8],
                                   int count, int* range_hint) {
  const StartCandidates c = GatherStartCandidates(cpi, x, mb_row, mb_col, ref_frame, count);
  for (int i = 0; i < count; ++i) {
    if (c.refs[order[i]] == ref_frame) {
      *range_hint = i < 3 ? 3 : 2;
      return vp8_clamped_to_umv_border(c.mvs[order[i]], &x->e_mbd);
    }
  }
  *range_hint = 0;
  return vp8_clamped_to_umv_border(MedianStart(c), &x->e_mbd);
}

int vp8_neighbour_count(const vp8_compressor* cpi) { return cpi->last_frame_type != 0 ? 8 : 3; }

bool vp8_search_start_without_order(const vp8_compressor* cpi, const vp8_macroblock* x,
                                    int mb_row, int mb_col, int ref_frame, bool need_hint,
                                    vp8_mv* start, int* range_hint) {
  const StartCandidates c =
      GatherStartCandidates(cpi, x, mb_row, mb_col, ref_frame, vp8_neighbour_count(cpi));
  int first = -1;
  for (int i = 0; i < c.count; ++i) {
    if (c.refs[i] != ref_frame) continue;
    // The hint is the SAD rank of the first such neighbour.
    if (need_hint) return false;
    if (first < 0) {
      first = i;
    } else if (!(c.mvs[i] == c.mvs[first])) {
      return false;
    }
  }
  *start = vp8_clamped_to_umv_border(first >= 0 ? c.mvs[first] : MedianStart(c), &x->e_mbd);
  if (first < 0) *range_hint = 0;
  return true;
}

void vp8_store_frame_mvs(vp8_compressor* cpi) {
  const vp8_common* cm = &cpi->common;
  const int grid = cm->mb_cols + 2;
  for (int row = 0; row < cm->mb_rows; ++row) {
    const vp8_mode_info* mi = cm->mi + static_cast<ptrdiff_t>(row) * cm->mode_info_stride;
    for (int col = 0; col < cm->mb_cols; ++col, ++mi) {
      const int at = (row + 1) * grid + col + 1;
      memcpy(&cpi->lfmv[at], &mi->mv, sizeof(int));
      cpi->lf_ref_frame[at] = mi->ref_frame;
      cpi->lf_ref_frame_sign_bias[at] = cm->ref_frame_sign_bias[mi->ref_frame];
    }
  }
  cpi->last_frame_type = cm->frame_type;
}

void vp8_rt_choose_inter_mode(vp8_compressor* cpi, vp8_macroblock* x, int luma_offset,
                              int chroma_offset, int* rate, int* distortion, int* intra_error,
                              int mb_row, int mb_col) {
  x->inactive = OutsideActiveMap(cpi, mb_row, mb_col);
  vp8_mb_context* xd = &x->e_mbd;
  vp8_mode_info* mi = xd->mode_info_context;
  ReferenceSet slots[4];
  const int used = SetUpReferenceSlots(cpi, x, luma_offset, chroma_offset, slots);
  const unsigned usable = UsableCandidates(used);
  const int* ref_costs = cpi->ref_frame_costs;

  int best_cost = INT_MAX;
  int best_intra_cost = INT_MAX;
  unsigned best_sse = UINT_MAX;
  // DC prediction is costed without being built (below): while it is the
  // best, its SSE is measured only where something reads it.
  bool dc_sse_pending = false;
  auto measure_dc_sse = [&] {
    const uint8_t mode = mi->mode;
    mi->mode = VP8_DC_PRED;
    uint8_t* dst = xd->dst.y_buffer;
    const int stride = xd->dst.y_stride;
    vp8_intra_predict_16x16(xd, dst - stride, dst - 1, stride, xd->predictor, 16);
    vp8_variance_16x16(x->src_y, x->src_y_stride, xd->predictor, 16, &best_sse);
    mi->mode = mode;
    dc_sse_pending = false;
  };
  int best_index = -1;
  int best_rate = 0;
  int best_distortion = 0;
  // The winner is kept as the fields the candidates set (the caller's while
  // none has won), not as a copy of the whole record: the rest of the record
  // stays as the caller left it, but for the 4×4 modes, which B_PRED writes
  // and which are saved before it does.
  RtChoice best{mi->mode, mi->uv_mode, mi->ref_frame, mi->need_to_clamp, mi->mv};
  vp8_b_info saved_modes[16];
  bool modes_saved = false;
  bool modes_won = false;
  const int tested = AddOne(cpi, &cpi->mbs_tested_so_far) + 1;
  *intra_error = INT_MAX;
  x->skip = 0;
  mi->ref_frame = VP8_INTRA_FRAME;
  const bool denoise = cpi->oxcf.noise_sensitivity != 0 && cpi->denoiser.allocated;
  unsigned zero_mv_sse = UINT_MAX;
  unsigned best_new_sse = UINT_MAX;
  x->best_zeromv_reference = 0;
  x->best_sse_inter = {};
  bool new_recorded = false;
  int near_sads[8];
  int sad_order[8];
  int sad_count = 0;  // measured at the first NEWMV
  // The slot whose planes |xd->pre| holds: nothing between candidates
  // changes the record, so it is written only when the reference changes.
  int installed = -1;
  for (int i = 0; i < 20; ++i) {
    const Candidate& c = kCandidates[i];
    if (!CandidateTried(cpi, i, best_cost, usable, tested)) continue;
    const ReferenceSet* s = c.slot > 0 ? &slots[c.slot] : nullptr;
    const int ref = s != nullptr ? s->ref : VP8_INTRA_FRAME;
    if (s != nullptr && c.slot != installed) {
      s->InstallPlanes(&xd->pre);
      installed = c.slot;
    }
    int this_rate = ref_costs[ref];
    int this_distortion = 0;
    unsigned sse = UINT_MAX;
    int cost = INT_MAX;
    RtChoice tried{c.mode, VP8_DC_PRED, static_cast<uint8_t>(ref), 0, vp8_mv{0, 0}};
    tried.WriteTo(mi);
    if (c.mode == VP8_SPLITMV) {
      // Not evaluated by the fast choice: it loses at the largest cost, so
      // its multiplier rises like any loser's.
    } else if (c.mode == VP8_B_PRED) {
      memcpy(saved_modes, mi->bmi, sizeof(saved_modes));
      modes_saved = true;
      int rate4 = 0;
      if (dc_sse_pending) measure_dc_sse();
      int limit = best_sse > INT_MAX ? INT_MAX : static_cast<int>(best_sse);
      if (vp8_rt_choose_4x4_modes(cpi, x, &rate4, &limit) != INT_MAX) {
        this_rate += rate4;
        this_distortion = static_cast<int>(
            vp8_variance_16x16(x->src_y, x->src_y_stride, xd->predictor, 16, &sse));
        cost = vp8_rd_cost(x->rd_mult, x->rd_div, this_rate, this_distortion);
        if (cost < best_intra_cost) {
          best_intra_cost = cost;
          *intra_error = this_distortion;
        }
      }
    } else if (c.mode <= VP8_TM_PRED) {
      // DC's SSE waits for a reader (|dc_sse_pending|).
      cost = RtIntra16x16Cost(cpi, x, c.mode, &this_rate, &this_distortion, &sse);
      if (cost < best_intra_cost) {
        best_intra_cost = cost;
        *intra_error = this_distortion;
      }
    } else {
      vp8_mv mv{0, 0};
      bool measured = false;
      if (c.mode == VP8_NEWMV) {
        vp8_mv start{};
        int range_hint = 0;
        const vp8_mv* predicted = RtNewMvStart(cpi, x, mb_row, mb_col, ref, luma_offset,
                                               near_sads, sad_order, &sad_count, &start,
                                               &range_hint);
        if (!SearchNewMv(cpi, x, s->near_mvs[0], &mv, &this_distortion, &sse, predicted,
                         range_hint)) {
          continue;
        }
        this_rate += vp8_mv_rate(&mv, &s->near_mvs[0], cpi->mvcost, 128);
        measured = true;
      } else if (c.mode == VP8_NEARESTMV || c.mode == VP8_NEARMV) {
        mv = s->near_mvs[c.mode == VP8_NEARESTMV ? 1 : 2];
        if (mv.row == 0 && mv.col == 0) continue;
      }
      if (!WithinMotionLimits(x, mv)) continue;
      this_rate += s->mode_costs[c.mode - VP8_NEARESTMV];
      tried.mv = mv;
      mi->mv = mv;
      cost = RtInterModeCost(cpi, x, this_rate, &this_distortion, &sse, measured);
      if (denoise) {
        RecordForDenoiser(x, c.mode, ref, sse, &zero_mv_sse, &best_new_sse, &new_recorded);
      }
    }
    if (cost < best_cost || x->skip) {
      best_cost = cost;
      best_index = i;
      best_rate = this_rate;
      best_distortion = this_distortion;
      best_sse = sse;
      dc_sse_pending = c.mode == VP8_DC_PRED;
      best = tried;
      modes_won = c.mode == VP8_B_PRED;
    }
    AdaptMultiplier(cpi, i, best_index == i);
    if (x->skip) break;
  }
  if (best_index >= 0) LowerBestMultiplier(cpi, best_index, 3);
  ++x->counts->error_bins[std::min(best_distortion >> 7, 1023)];
  if (modes_saved && !modes_won) memcpy(mi->bmi, saved_modes, sizeof(saved_modes));
  best.WriteTo(mi);
  if (denoise) {
    if (dc_sse_pending) measure_dc_sse();
    vp8_mode_info best_record = *mi;
    DenoiseChoice(cpi, x, slots, used, new_recorded, best_sse, best_new_sse, zero_mv_sse,
                  luma_offset, chroma_offset, &best_record, &best_cost, &best_rate,
                  &best_distortion, [&](const ReferenceSet* s, int* r, int* d) {
                    *r = ref_costs[s->ref] + s->mode_costs[VP8_ZEROMV - VP8_NEARESTMV];
                    unsigned sse0 = 0;
                    return RtInterModeCost(cpi, x, *r, d, &sse0, false);
                  });
    *mi = best_record;
  }
  if (mi->ref_frame == VP8_INTRA_FRAME) {
    vp8_rt_choose_chroma_mode(cpi, x);
  } else {
    const ReferenceSet& s = ChosenSlot(slots, mi->ref_frame);
    s.InstallPlanes(&xd->pre);
    if (mi->mode == VP8_NEWMV) CountNewMv(x, mi->mv, s.near_mvs[0]);
  }
  *rate = best_rate;
  *distortion = best_distortion;
}

namespace {

// Token cost of block |i| quantised, from its first coefficient to its end,
// with the end-of-block token when it ends early; the contexts become
// whether anything was coded.
int RdBlockTokenCost(const vp8_macroblock* x, int i, int type, uint8_t* a, uint8_t* l) {
  const vp8_block_desc* d = &x->e_mbd.block[i];
  const int eob = *d->eob;
  const int first = type == 0 ? 1 : 0;
  const vp8_token_value* tokens = vp8_dct_value_tokens();
  const int* value_costs = vp8_dct_value_costs();
  int ctx = *a + *l;
  int cost = 0;
  int c = first;
  for (; c < eob; ++c) {
    const int v = std::clamp<int>(d->qcoeff[vp8_zigzag[c]], -kVp8DctMaxValue, kVp8DctMaxValue - 1);
    const int t = tokens[v].token;
    cost += x->token_costs[type][vp8_coef_bands[c]][ctx][t] + value_costs[v];
    ctx = vp8_prev_token_class(t);
  }
  if (c < 16) cost += x->token_costs[type][vp8_coef_bands[c]][ctx][kVp8EobToken];
  *a = *l = c != first ? 1 : 0;
  return cost;
}

// Squared error of block |i|'s coefficients against their dequantised
// values from coefficient |first|.
int64_t RdBlockError(const vp8_macroblock* x, int i, int first) {
  const int16_t* coeff = x->block[i].coeff;
  const vp8_block_desc* d = &x->e_mbd.block[i];
  int64_t error = 0;
  for (int k = first; k < 16; ++k) {
    const int diff = coeff[k] - d->qcoeff[k] * d->dequant[k];
    error += static_cast<int64_t>(diff) * diff;
  }
  return error;
}

struct RdPart {
  int rate = 0;
  int distortion = 0;
};

// Luma of a 16 × 16 prediction with the second-order block.
RdPart RdLuma(vp8_macroblock* x, const uint8_t* pred, int pred_stride) {
  vp8_mb_context* xd = &x->e_mbd;
  vp8_subtract_mby_16x16(x->src_diff, x->src_y, x->src_y_stride, pred, pred_stride);
  vp8_transform_intra_luma(x);
  vp8_quantize_luma(x);
  int64_t error = 0;
  for (int i = 0; i < 16; ++i) error += RdBlockError(x, i, 1);
  RdPart part;
  part.distortion = static_cast<int>((4 * error + RdBlockError(x, 24, 0)) / 16);
  vp8_entropy_context a = *xd->above_context;
  vp8_entropy_context l = *xd->left_context;
  for (int i = 0; i < 16; ++i) part.rate += RdBlockTokenCost(x, i, 0, &a.y[i & 3], &l.y[i >> 2]);
  part.rate += RdBlockTokenCost(x, 24, 1, &a.y2, &l.y2);
  return part;
}

// Chroma of the predictions |u|, |v| (|stride| each).
RdPart RdChroma(vp8_macroblock* x, const uint8_t* u, const uint8_t* v, int stride) {
  vp8_mb_context* xd = &x->e_mbd;
  vp8_subtract_mbuv_8x8(x->src_diff, x->src_u, x->src_v, x->src_uv_stride, u, v, stride);
  vp8_transform_chroma(x);
  vp8_quantize_chroma(x);
  RdPart part;
  int64_t error = 0;
  for (int i = 16; i < 24; ++i) error += RdBlockError(x, i, 0);
  part.distortion = static_cast<int>(error / 4);
  vp8_entropy_context a = *xd->above_context;
  vp8_entropy_context l = *xd->left_context;
  for (int j = 0; j < 4; ++j) {
    part.rate += RdBlockTokenCost(x, 16 + j, 2, &a.u[j & 1], &l.u[j >> 1]);
  }
  for (int j = 0; j < 4; ++j) {
    part.rate += RdBlockTokenCost(x, 20 + j, 2, &a.v[j & 1], &l.v[j >> 1]);
  }
  return part;
}

// Whether the coded blocks leave nothing the skip flag could not stand for.
bool RdSkippable(const vp8_mb_context* xd, bool y2) {
  int coded = 0;
  for (int i = 0; i < 16; ++i) coded += xd->eobs[i] > (y2 ? 1 : 0);
  for (int i = 16; i < 24; ++i) coded += xd->eobs[i];
  if (y2) coded += xd->eobs[24];
  return coded == 0;
}

// The best split of a macroblock: its partitioning, per-block vectors,
// cost and parts.
struct SplitChoice {
  int cost = INT_MAX;
  int rate = 0;
  int tokens = 0;
  int distortion = 0;
  int partitioning = 0;
  vp8_mv mvs[16] = {};
};

// Whether |mv| needs no clamping for prediction and stays in the search
// limits, so encoder and decoder predict from the same vector.
bool SplitMvUsable(const vp8_macroblock* x, vp8_mv mv) {
  const vp8_mb_context* xd = &x->e_mbd;
  if ((mv.row >> 3) < x->mv_row_min || (mv.row >> 3) > x->mv_row_max ||
      (mv.col >> 3) < x->mv_col_min || (mv.col >> 3) > x->mv_col_max) {
    return false;
  }
  return mv.col >= xd->mb_to_left_edge - 128 && mv.col <= xd->mb_to_right_edge + 128 &&
         mv.row >= xd->mb_to_top_edge - 128 && mv.row <= xd->mb_to_bottom_edge + 128;
}

// A new vector for the partition whose first block is |k|: diamond steps
// from |start| (1/8 pixel) with the partition's block functions, then the
// sub-pixel step.
bool SplitNewMv(vp8_compressor* cpi, vp8_macroblock* x, int part, int k, vp8_mv start,
                int first_step, vp8_mv best_ref, vp8_mv* found) {
  const vp8_block_fns* fns = &cpi->fn_table.fn[part];
  vp8_enc_block* b = &x->block[k];
  vp8_block_desc* d = &x->e_mbd.block[k];
  vp8_mv centre{static_cast<int16_t>(start.row >> 3), static_cast<int16_t>(start.col >> 3)};
  vp8_mv best{};
  // The vector is coded as its difference from |best_ref|.
  std::optional<CodableSearchRange> range(std::in_place, x, best_ref);
  const int best_sme = DiamondSearchSteps(x, b, d, &centre, first_step, 7 - first_step,
                                          x->sadperbit4, fns, cpi->mvcost, &best_ref, &best);
  range.reset();
  if (best_sme == kVp8NoVector) return false;
  int distortion = 0;
  unsigned sse = 0;
  cpi->find_fractional_mv_step(x, b, d, &best, &best_ref, x->errorperbit, fns, cpi->mvcost,
                               &distortion, &sse);
  *found = best;
  return true;
}

// Luma rate, tokens and distortion of the blocks of partition |label| at
// the vectors in the mode record; contexts advance in |a|, |l|.
void SplitLabelCost(vp8_macroblock* x, const uint8_t* map, int label, vp8_entropy_context* a,
                    vp8_entropy_context* l, int* tokens, int64_t* distortion) {
  vp8_mb_context* xd = &x->e_mbd;
  const vp8_mode_info* mi = xd->mode_info_context;
  const int stride = xd->pre.y_stride;
  for (int blk = 0; blk < 16; ++blk) {
    if (map[blk] != label) continue;
    vp8_block_desc* d = &xd->block[blk];
    vp8_enc_block* b = &x->block[blk];
    const uint8_t* pre = xd->pre.y_buffer + (blk / 4) * 4 * stride + (blk % 4) * 4;
    vp8_build_inter_predictor_4x4_block(pre, stride, mi->bmi[blk].mv, d->predictor, 16,
                                        xd->subpixel_predict);
    vp8_subtract_block(b, d, 16);
    x->short_fdct4x4(b->residual, b->coeff, 32);
    x->quantize_b(b, d);
    *distortion += RdBlockError(x, blk, 0);
    *tokens += RdBlockTokenCost(x, blk, 3, &a->y[blk & 3], &l->y[blk >> 2]);
  }
}

// One partitioning: per partition the sub-block modes left, above, zero and
// new in turn (a vector equal to an earlier one is written as that one),
// the cheapest kept; stops once the running cost reaches the best split.
void CheckSplit(vp8_compressor* cpi, vp8_macroblock* x, int part, const vp8_mv* starts,
                const int* steps, vp8_mv best_ref, int base_rate, int threshold,
                SplitChoice* best) {
  vp8_mb_context* xd = &x->e_mbd;
  vp8_mode_info* mi = xd->mode_info_context;
  const uint8_t* map = vp8_split_mv_maps[part];
  const int labels = vp8_split_mv_counts[part];
  mi->mode = VP8_SPLITMV;
  mi->partitioning = static_cast<uint8_t>(part);
  int split_bits = 0, split_length = 0;
  vp8_tree_leaf_path(vp8_split_mv_tree, part, &split_bits, &split_length);
  int64_t rate = base_rate + vp8_tree_cost(split_length, vp8_split_mv_tree, vp8_split_mv_probs,
                                           split_bits);
  int64_t tokens = 0;
  int64_t distortion = 0;
  vp8_entropy_context a = *xd->above_context;
  vp8_entropy_context l = *xd->left_context;
  const int label_threshold = threshold / labels;
  for (int j = 0; j < labels; ++j) {
    int k = 0;
    while (map[k] != j) ++k;
    const vp8_mv left = vp8_left_block_mv(mi, k);
    const vp8_mv above = vp8_above_block_mv(mi, k, xd->mode_info_stride);
    const uint8_t* probs = vp8_sub_mv_ref_probs[vp8_split_mv_context(left, above)];
    int label_cost = INT_MAX;
    int label_rate = 0, label_tokens = 0;
    int64_t label_distortion = 0;
    vp8_mv label_mv{};
    vp8_entropy_context label_a = a, label_l = l;
    for (int sub = VP8_LEFT4X4; sub <= VP8_NEW4X4; ++sub) {
      vp8_mv mv{};
      if (sub == VP8_LEFT4X4) {
        mv = left;
      } else if (sub == VP8_ABOVE4X4) {
        mv = above;
      } else if (sub == VP8_NEW4X4) {
        if (label_cost < label_threshold) break;
        // Sixteen labels chain: each after the first starts from the vector
        // just chosen for the block left of it (above it in column 0).
        vp8_mv start = starts != nullptr ? starts[j] : best_ref;
        if (part == 3 && j > 0) start = mi->bmi[(j & 3) ? j - 1 : j - 4].mv;
        const int step = steps != nullptr ? steps[j] : 0;
        if (!SplitNewMv(cpi, x, part, k, start, step, best_ref, &mv)) break;
      }
      if (vp8_split_sub_mode(mv, left, above) != sub || !SplitMvUsable(x, mv)) continue;
      for (int blk = 0; blk < 16; ++blk) {
        if (map[blk] == j) mi->bmi[blk].mv = mv;
      }
      int this_bits = 0, this_length = 0;
      vp8_tree_leaf_path(vp8_sub_mv_ref_tree, sub, &this_bits, &this_length);
      int this_rate = vp8_tree_cost(this_length, vp8_sub_mv_ref_tree, probs, this_bits);
      if (sub == VP8_NEW4X4) this_rate += vp8_mv_rate(&mv, &best_ref, cpi->mvcost, 102);
      vp8_entropy_context ta = a, tl = l;
      int this_tokens = 0;
      int64_t this_distortion = 0;
      SplitLabelCost(x, map, j, &ta, &tl, &this_tokens, &this_distortion);
      const int cost =
          vp8_rd_cost(x->rd_mult, x->rd_div, this_rate + this_tokens, this_distortion / 4);
      if (cost < label_cost) {
        label_cost = cost;
        label_rate = this_rate;
        label_tokens = this_tokens;
        label_distortion = this_distortion / 4;
        label_mv = mv;
        label_a = ta;
        label_l = tl;
      }
    }
    if (label_cost == INT_MAX) return;
    for (int blk = 0; blk < 16; ++blk) {
      if (map[blk] == j) mi->bmi[blk].mv = label_mv;
    }
    a = label_a;
    l = label_l;
    rate += label_rate + label_tokens;
    tokens += label_tokens;
    distortion += label_distortion;
    if (vp8_rd_cost(x->rd_mult, x->rd_div, rate, distortion) >= best->cost) return;
  }
  const int cost = vp8_rd_cost(x->rd_mult, x->rd_div, rate, distortion);
  if (cost < best->cost) {
    best->cost = cost;
    best->rate = static_cast<int>(rate);
    best->tokens = static_cast<int>(tokens);
    best->distortion = static_cast<int>(distortion);
    best->partitioning = part;
    for (int blk = 0; blk < 16; ++blk) best->mvs[blk] = mi->bmi[blk].mv;
  }
}

// First step of a half from the spread of the two 8 × 8 vectors it covers.
int SplitHalfStep(vp8_mv a, vp8_mv b) {
  const int spread = std::clamp(std::max(std::abs(a.row - b.row), std::abs(a.col - b.col)) / 8,
                                1, 128);
  int log2 = 0;
  while ((2 << log2) <= spread) ++log2;
  return 7 - log2;
}

}  // namespace

int vp8_rd_choose_chroma_mode(vp8_compressor* cpi, vp8_macroblock* x, int* rate, int* token_rate,
                              int* distortion) {
  vp8_mb_context* xd = &x->e_mbd;
  uint8_t* u = xd->dst.u_buffer;
  uint8_t* v = xd->dst.v_buffer;
  const int stride = xd->dst.uv_stride;
  const int frame_kind = IsKeyFrame(cpi) ? 0 : 1;
  alignas(16) uint8_t pred[2][64];
  int best_cost = INT_MAX;
  int best_mode = VP8_DC_PRED;
  for (int mode = VP8_DC_PRED; mode <= VP8_TM_PRED; ++mode) {
    xd->mode_info_context->uv_mode = static_cast<uint8_t>(mode);
    vp8_intra_predict_uv_8x8(xd, u - stride, v - stride, u - 1, v - 1, stride, pred[0], pred[1],
                             8);
    const RdPart part = RdChroma(x, pred[0], pred[1], 8);
    const int this_rate = part.rate + cpi->mode_costs.chroma_mode_costs[frame_kind][mode];
    const int cost = vp8_rd_cost(x->rd_mult, x->rd_div, this_rate, part.distortion);
    if (cost < best_cost) {
      best_cost = cost;
      best_mode = mode;
      *rate = this_rate;
      *token_rate = part.rate;
      *distortion = part.distortion;
    }
  }
  xd->mode_info_context->uv_mode = static_cast<uint8_t>(best_mode);
  return best_cost;
}

int vp8_rd_choose_4x4_modes(vp8_compressor* cpi, vp8_macroblock* x, int* rate, int* token_rate,
                            int* distortion, int limit) {
  vp8_mb_context* xd = &x->e_mbd;
  vp8_mode_info* mi = xd->mode_info_context;
  const bool key = IsKeyFrame(cpi);
  int64_t total_rate = cpi->mode_costs.luma_mode_costs[key ? 0 : 1][VP8_B_PRED];
  int64_t total_tokens = 0;
  int64_t total_distortion = 0;
  int64_t total_cost = 0;
  uint8_t* dst = xd->dst.y_buffer;
  const int stride = xd->dst.y_stride;
  for (int row : {3, 7, 11}) {
    memcpy(dst + row * stride + 16, dst - stride + 16, 4);
  }
  vp8_entropy_context a = *xd->above_context;
  vp8_entropy_context l = *xd->left_context;
  for (int ib = 0; ib < 16; ++ib) {
    const int* costs = cpi->mode_costs.block_mode_costs;
    if (key) {
      costs = cpi->mode_costs.kf_block_mode_costs[vp8_above_block_mode(mi, ib, xd->mode_info_stride)]
                                                 [vp8_left_block_mode(mi, ib)];
    }
    vp8_block_desc* d = &xd->block[ib];
    vp8_enc_block* b = &x->block[ib];
    uint8_t* ctx_a = &a.y[ib & 3];
    uint8_t* ctx_l = &l.y[ib >> 2];
    int best_cost = INT_MAX, best_rate = 0, best_tokens = 0, best_distortion = 0;
    uint8_t best_mode = VP8_B_DC_PRED;
    for (int mode = VP8_B_DC_PRED; mode <= VP8_B_HU_PRED; ++mode) {
      vp8_intra_predict_4x4_from_frame(dst + d->offset, stride, mode, d->predictor, 16);
      vp8_subtract_block(b, d, 16);
      x->short_fdct4x4(b->residual, b->coeff, 32);
      x->quantize_b(b, d);
      uint8_t ta = *ctx_a, tl = *ctx_l;
      const int tokens = RdBlockTokenCost(x, ib, 3, &ta, &tl);
      const int this_rate = costs[mode] + tokens;
      const int this_distortion = static_cast<int>(RdBlockError(x, ib, 0) / 4);
      const int cost = vp8_rd_cost(x->rd_mult, x->rd_div, this_rate, this_distortion);
      if (cost < best_cost) {
        best_cost = cost;
        best_mode = static_cast<uint8_t>(mode);
        best_rate = this_rate;
        best_tokens = tokens;
        best_distortion = this_distortion;
      }
    }
    mi->bmi[ib].mode = best_mode;
    vp8_code_intra4x4_block(x, ib);  // later blocks predict from it
    *ctx_a = *ctx_l = *d->eob > 0 ? 1 : 0;
    total_rate += best_rate;
    total_tokens += best_tokens;
    total_distortion += best_distortion;
    total_cost += best_cost;
    if (total_cost >= limit) return INT_MAX;
  }
  *rate = static_cast<int>(total_rate);
  *token_rate = static_cast<int>(total_tokens);
  *distortion = static_cast<int>(total_distortion);
  return vp8_rd_cost(x->rd_mult, x->rd_div, total_rate, total_distortion);
}

int vp8_rd_choose_split(vp8_compressor* cpi, vp8_macroblock* x, vp8_mv best_ref, int best_cost,
                        const int cnt[4], int threshold, int* rate, int* tokens,
                        int* distortion) {
  vp8_mb_context* xd = &x->e_mbd;
  vp8_mode_info* mi = xd->mode_info_context;
  const int base_rate = vp8_mv_ref_cost(VP8_SPLITMV, cnt);
  SplitChoice best;
  best.cost = best_cost;
  CheckSplit(cpi, x, 2, nullptr, nullptr, best_ref, base_rate, threshold, &best);  // 8 × 8
  const vp8_mv first_quarter = best.mvs[0];
  if (best.cost < best_cost) {
    const vp8_mv* q = best.mvs;  // blocks 0, 2, 8, 10 hold the quarters
    const vp8_mv columns[2] = {q[0], q[2]};
    const int column_steps[2] = {SplitHalfStep(q[0], q[8]), SplitHalfStep(q[2], q[10])};
    const vp8_mv rows[2] = {q[0], q[8]};
    const int row_steps[2] = {SplitHalfStep(q[0], q[2]), SplitHalfStep(q[8], q[10])};
    const CodableSearchRange range(x, best_ref);
    CheckSplit(cpi, x, 1, columns, column_steps, best_ref, base_rate, threshold, &best);
    CheckSplit(cpi, x, 0, rows, row_steps, best_ref, base_rate, threshold, &best);
  }
  if (best.cost < best_cost && (cpi->sf.no_skip_block4x4_search || best.partitioning == 2)) {
    // The first of the sixteen starts from the first 8 × 8 vector; the
    // others chain from the blocks chosen before them (CheckSplit).
    vp8_mv starts[16];
    int steps[16];
    for (int j = 0; j < 16; ++j) {
      starts[j] = first_quarter;
      steps[j] = j == 0 ? 0 : 2;
    }
    CheckSplit(cpi, x, 3, starts, steps, best_ref, base_rate, threshold, &best);
  }
  if (best.cost >= best_cost) return INT_MAX;
  mi->mode = VP8_SPLITMV;
  mi->partitioning = static_cast<uint8_t>(best.partitioning);
  for (int blk = 0; blk < 16; ++blk) mi->bmi[blk].mv = best.mvs[blk];
  mi->mv = best.mvs[15];
  *rate = best.rate;
  *tokens = best.tokens;
  *distortion = best.distortion;
  return best.cost;
}

void vp8_rd_choose_inter_mode(vp8_compressor* cpi, vp8_macroblock* x, int luma_offset,
                              int chroma_offset, int* rate, int* distortion, int* intra_error,
                              int mb_row, int mb_col) {
  vp8_common* cm = &cpi->common;
  vp8_mb_context* xd = &x->e_mbd;
  vp8_mode_info* mi = xd->mode_info_context;
  x->inactive = OutsideActiveMap(cpi, mb_row, mb_col);
  ReferenceSet slots[4];
  const int used = SetUpReferenceSlots(cpi, x, luma_offset, chroma_offset, slots);
  const unsigned usable = UsableCandidates(used);
  const int* ref_costs = cpi->ref_frame_costs;
  const int intra_penalty = 10 * cpi->y1.dequant[cm->base_qindex][0];
  const int skip_cost[2] = {vp8_bit_cost[cpi->prob_skip_false],
                            vp8_bit_cost[255 - cpi->prob_skip_false]};
  const int y_ac = cpi->y1.dequant[cm->base_qindex][1];
  const int y2_dc = cpi->y2.dequant[cm->base_qindex][0];
  const int breakout = std::max(cpi->encode_breakout, y_ac * y_ac / 16);

  int best_cost = INT_MAX;
  int best_intra_cost = INT_MAX;
  int best_index = -1;
  int best_rate = 0;
  int best_distortion = 0;
  vp8_mode_info best_record = *mi;
  bool chroma_intra_done = false;
  int uv_rate = 0, uv_tokens = 0, uv_distortion = 0;
  uint8_t uv_mode = VP8_DC_PRED;
  int near_sads[8];
  int sad_order[8];
  int sad_count = 0;
  const int tested = AddOne(cpi, &cpi->mbs_tested_so_far) + 1;
  *intra_error = INT_MAX;
  x->skip = 0;
  const bool denoise = cpi->oxcf.noise_sensitivity != 0 && cpi->denoiser.allocated;
  unsigned zero_mv_sse = UINT_MAX;
  unsigned best_new_sse = UINT_MAX;
  unsigned best_sse = UINT_MAX;
  bool new_recorded = false;
  x->best_zeromv_reference = 0;
  x->best_sse_inter = {};
  // Final cost: skip flag, reference, and a macroblock that codes nothing
  // priced by its skip flag alone.
  auto final_cost = [&](int ref, int mode, int r, int tokens, int d, bool accounting,
                        int* rate_out) {
    if (cm->mb_no_coeff_skip) r += skip_cost[0];
    r += ref_costs[ref];
    if (accounting && cm->mb_no_coeff_skip && RdSkippable(xd, vp8_mode_has_y2(mode))) {
      r += skip_cost[1] - skip_cost[0] - tokens;
    }
    *rate_out = r;
    return vp8_rd_cost(x->rd_mult, x->rd_div, r, d);
  };
  // An inter candidate at the mode record's vector, |r| the vector's rate:
  // the encode breakout on variance and SSE, else luma and chroma coded.
  auto inter_cost = [&](const ReferenceSet* s, int mode, int r, int* rate_out, int* d_out,
                        unsigned* sse_out) {
    const vp8_mv mv = mi->mv;
    unsigned sse = 0;
    const unsigned var =
        vp8_inter_prediction_error(x, mv, &cpi->fn_table.fn[VP8_BLOCK_16X16], &sse);
    *sse_out = sse;
    if (static_cast<int>(sse) < breakout &&
        (static_cast<int>(sse - var) < y2_dc * y2_dc / 16 || (var < sse / 2 && sse - var < 64))) {
      const unsigned chroma = ChromaPredictionSse(x, mv);
      if (static_cast<int>(2 * chroma) < breakout) {
        x->skip = 1;
        *d_out = static_cast<int>(sse + chroma);
        return final_cost(s->ref, mode, 500, 0, *d_out, false, rate_out);
      }
    }
    r += s->mode_costs[mode - VP8_NEARESTMV];
    vp8_build_inter_predictors_y_16x16(xd, xd->predictor, 16);
    const RdPart luma = RdLuma(x, xd->predictor, 16);
    vp8_build_inter_predictors_uv_16x16(xd);
    const RdPart chroma = RdChroma(x, xd->predictor + 256, xd->predictor + 320, 8);
    *d_out = luma.distortion + chroma.distortion;
    return final_cost(s->ref, mode, r + luma.rate + chroma.rate, luma.rate + chroma.rate, *d_out,
                      true, rate_out);
  };
  for (int i = 0; i < 20; ++i) {
    const Candidate& c = kCandidates[i];
    if (!CandidateTried(cpi, i, best_cost, usable, tested)) continue;
    const ReferenceSet* s = c.slot > 0 ? &slots[c.slot] : nullptr;
    const int ref = s != nullptr ? s->ref : VP8_INTRA_FRAME;
    if (s != nullptr) s->InstallPlanes(&xd->pre);
    mi->mode = c.mode;
    mi->ref_frame = static_cast<uint8_t>(ref);
    mi->mv = vp8_mv{0, 0};
    mi->need_to_clamp = 0;
    if (cpi->zbin_mode_boost_enabled) {
      x->zbin_mode_boost = ref == VP8_INTRA_FRAME ? 0
                           : c.mode == VP8_ZEROMV ? (ref == VP8_LAST_FRAME ? 6 : 12)
                                                  : 4;
      vp8_mb_zbin_update(cpi, x);
    }
    int this_rate = 0;
    int this_distortion = 0;
    int token_rate = 0;  // luma and chroma tokens, left out when skippable
    unsigned this_sse = UINT_MAX;
    int cost = INT_MAX;
    if (ref == VP8_INTRA_FRAME) {
      if (!chroma_intra_done) {
        vp8_rd_choose_chroma_mode(cpi, x, &uv_rate, &uv_tokens, &uv_distortion);
        uv_mode = mi->uv_mode;
        chroma_intra_done = true;
      }
      mi->uv_mode = uv_mode;
      if (c.mode == VP8_B_PRED) {
        int r = 0, t = 0, d = 0;
        if (vp8_rd_choose_4x4_modes(cpi, x, &r, &t, &d, best_cost) == INT_MAX) continue;
        this_rate = r + uv_rate;
        token_rate = t + uv_tokens;
        this_distortion = d + uv_distortion;
      } else {
        uint8_t* dst = xd->dst.y_buffer;
        const int stride = xd->dst.y_stride;
        vp8_intra_predict_16x16(xd, dst - stride, dst - 1, stride, xd->predictor, 16);
        const RdPart luma = RdLuma(x, xd->predictor, 16);
        this_rate = luma.rate + cpi->mode_costs.luma_mode_costs[1][c.mode] + uv_rate;
        token_rate = luma.rate + uv_tokens;
        this_distortion = luma.distortion + uv_distortion;
      }
      this_sse = static_cast<unsigned>(this_distortion);
      cost = final_cost(ref, c.mode, this_rate, token_rate, this_distortion, true, &this_rate);
      cost = cost > INT_MAX - intra_penalty ? INT_MAX : cost + intra_penalty;
      if (cost < best_intra_cost) {
        best_intra_cost = cost;
        *intra_error = this_distortion;
      }
    } else if (c.mode == VP8_SPLITMV) {
      if (x->inactive) continue;
      int r = 0, t = 0, d = 0;
      const int threshold = cpi->rd_threshes[12 + c.slot].load(std::memory_order_relaxed);
      if (vp8_rd_choose_split(cpi, x, s->near_mvs[0], best_cost, s->cnt, threshold, &r, &t,
                              &d) == INT_MAX) {
        RaiseMultiplier(cpi, i);
        UpdateThreshold(cpi, i);
        continue;
      }
      vp8_build_inter_predictors_split_uv(xd);
      const RdPart chroma = RdChroma(x, xd->predictor + 256, xd->predictor + 320, 8);
      this_distortion = d + chroma.distortion;
      this_sse = static_cast<unsigned>(this_distortion);
      cost = final_cost(ref, VP8_SPLITMV, r + chroma.rate, t + chroma.rate, this_distortion, true,
                        &this_rate);
    } else {
      vp8_mv mv{0, 0};
      if (c.mode == VP8_NEWMV) {
        if (sad_count == 0) {
          sad_count =
              vp8_neighbour_sads(cpi, x, mb_row, mb_col, luma_offset, near_sads, sad_order);
        }
        int range_hint = 0;
        const vp8_mv start = vp8_predict_search_start_mv(cpi, x, mb_row, mb_col, ref, sad_order,
                                                         sad_count, &range_hint);
        int d = 0;
        unsigned e = 0;
        if (!SearchNewMv(cpi, x, s->near_mvs[0], &mv, &d, &e, &start, range_hint, true)) {
          continue;
        }
        this_rate += vp8_mv_rate(&mv, &s->near_mvs[0], cpi->mvcost, 96);
      } else if (c.mode == VP8_NEARESTMV || c.mode == VP8_NEARMV) {
        mv = s->near_mvs[c.mode == VP8_NEARESTMV ? 1 : 2];
        if (mv.row == 0 && mv.col == 0) continue;
      }
      if (!WithinMotionLimits(x, mv)) continue;
      mi->mv = mv;
      if (x->inactive) {
        // Left as the reference shows it.
        x->skip = 1;
        best_index = i;
        best_rate = 0;
        best_distortion = 0;
        best_record = *mi;
        break;
      }
      cost = inter_cost(s, c.mode, this_rate, &this_rate, &this_distortion, &this_sse);
      if (denoise) {
        RecordForDenoiser(x, c.mode, ref, this_sse, &zero_mv_sse, &best_new_sse, &new_recorded);
      }
    }
    if (cost < best_cost || x->skip) {
      best_cost = cost;
      best_index = i;
      best_rate = this_rate;
      best_distortion = this_distortion;
      best_sse = this_sse;
      best_record = *mi;
    }
    AdaptMultiplier(cpi, i, best_index == i);
    if (x->skip) break;
  }
  if (best_index >= 0) LowerBestMultiplier(cpi, best_index, 2);
  ++x->counts->error_bins[std::min(best_distortion >> 7, 1023)];
  if (denoise) {
    DenoiseChoice(cpi, x, slots, used, new_recorded, best_sse, best_new_sse, zero_mv_sse,
                  luma_offset, chroma_offset, &best_record, &best_cost, &best_rate,
                  &best_distortion, [&](const ReferenceSet* s, int* r, int* d) {
                    unsigned sse0 = 0;
                    return inter_cost(s, VP8_ZEROMV, 0, r, d, &sse0);
                  });
  }
  *mi = best_record;
  if (mi->ref_frame != VP8_INTRA_FRAME) RdFinishInterChoice(x, slots);
  *rate = best_rate;
  *distortion = best_distortion;
}
