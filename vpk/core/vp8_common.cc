/*
 * Holds the state a frame's coding shares: default probabilities, frame buffers, macroblock
 * records, quantiser steps, block pointers, neighbour contexts and the loop filter.
 * vp8_common_alloc_frame_buffers() lays out the records with a zeroed border row and column, and
 * the mode and vector lookups rely on it when they step to the macroblock above or to the left.
 * The loop filter works from tables: vp8_loop_filter_init() builds them once,
 * vp8_loop_filter_frame_init() turns a frame's level and deltas into a level table, and the filter
 * passes then look up one level per macroblock.
 */
#include "vpk/core/vp8_common.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "vpk/core/vp8_alignment.h"
#include "vpk/core/vp8_memory.h"
#include "vpk/core/vp8_prefetch.h"

namespace {

// An index plus its delta may fall outside the quantiser tables; clamping here lets the step
// functions below take any such sum.
int ClampQIndex(int index) { return std::clamp(index, 0, kVp8QIndexCount - 1); }

// The result indexes the limit tables, which have a row for each level from 0 to
// kVp8MaxLoopFilter.
int ClampLevel(int level) { return std::clamp(level, 0, kVp8MaxLoopFilter); }

}  // namespace

// Allocates nothing and leaves the coefficient probabilities alone; those come from
// vp8_default_coef_probs_load().
void vp8_common_create(vp8_common* cm) {
  vp8_default_mode_probs(cm);
  vp8_default_bmode_probs(cm->fc.bmode_prob);
  cm->mb_no_coeff_skip = 1;
  cm->no_lpf = 0;
  cm->filter_type = 0;
  cm->use_bilinear_mc_filter = 0;
  cm->full_pixel = 0;
  cm->multi_token_partition = 0;
  cm->clamp_type = 0;
  for (int& bias : cm->ref_frame_sign_bias) {
    bias = 0;
  }
  cm->copy_buffer_to_gf = 0;
  cm->copy_buffer_to_arf = 0;
  // The colour type of each frame buffer starts as 0 with its record.
}

// Also the clean-up path of vp8_common_alloc_frame_buffers(), so it has to cope with a state that
// is only partly allocated. The pointers are cleared afterwards so that a second call does not see
// freed addresses.
void vp8_common_free_frame_buffers(vp8_common* cm) {
  for (vp8_frame_buffer& fb : cm->frame_buffers) {
    vp8_frame_buffer_free(&fb);
  }
  vp8_frame_buffer_free(&cm->temp_scale_frame);
  vp8_frame_buffer_free(&cm->post_proc_buffer);
  if (cm->post_proc_buffer_int_used) {
    vp8_frame_buffer_free(&cm->post_proc_buffer_int);
    cm->post_proc_buffer_int_used = 0;
  }
  vp8_mem_free(cm->above_context);
  vp8_mem_free(cm->mip);
  vp8_mem_free(cm->prev_mip);
  cm->above_context = nullptr;
  cm->mip = nullptr;
  // mi and prev_mi point into mip and prev_mip and own nothing, so they are cleared without being
  // freed.
  cm->mi = nullptr;
  cm->prev_mip = nullptr;
  cm->prev_mi = nullptr;
  cm->frame_to_show = nullptr;
}

void vp8_common_remove(vp8_common* cm) { vp8_common_free_frame_buffers(cm); }

// Returns 0, or 1 on a bad size or a failed allocation. The old buffers go first, so after a
// failure the state holds no buffers at all, not the previous ones.
int vp8_common_alloc_frame_buffers(vp8_common* cm, int width, int height) {
  vp8_common_free_frame_buffers(cm);
  if (width <= 0 || height <= 0 || width > kVp8MaxFrameDimension ||
      height > kVp8MaxFrameDimension) {
    return 1;
  }
  // Rounds up to whole macroblocks: 175 becomes 190 & ~15 = 176, while 176 stays 176.
  width = (width + 15) & ~15;
  height = (height + 15) & ~15;
  for (int i = 0; i < kVp8FrameBuffers; ++i) {
    cm->fb_ref_count[i] = 0;
    if (vp8_frame_buffer_alloc(&cm->frame_buffers[i], width, height, kVp8FrameBorder) < 0) {
      vp8_common_free_frame_buffers(cm);
      return 1;
    }
  }
  cm->new_fb_index = 0;
  cm->last_fb_index = 1;
  cm->golden_fb_index = 2;
  cm->altref_fb_index = 3;
  // New, last, golden and altref start on different buffers, so each buffer begins with one
  // holder.
  for (int& count : cm->fb_ref_count) {
    count = 1;
  }
  if (vp8_frame_buffer_alloc(&cm->temp_scale_frame, width, 16, kVp8FrameBorder) < 0 ||
      vp8_frame_buffer_alloc(&cm->post_proc_buffer, width, height, kVp8FrameBorder) < 0) {
    vp8_common_free_frame_buffers(cm);
    return 1;
  }
  cm->post_proc_buffer_int_used = 0;
  cm->postproc_state = vp8_postproc_state{};
  // 128 is mid grey in luma and neutral in chroma, so the buffer starts as a plain grey picture.
  memset(cm->post_proc_buffer.buffer_alloc, 128, cm->post_proc_buffer.frame_size);

  cm->mb_rows = height >> 4;
  cm->mb_cols = width >> 4;
  cm->mbs = cm->mb_rows * cm->mb_cols;
  // The extra entry per row is the border column. With 11 columns and 9 rows the stride is 12 and
  // there are 12 * 10 = 120 entries; mi starts at entry 13, and the last macroblock is 13 + 8 * 12
  // + 10 = 119, the last entry.
  cm->mode_info_stride = cm->mb_cols + 1;
  size_t entries = static_cast<size_t>(cm->mb_cols + 1) * (cm->mb_rows + 1);
  cm->mip = static_cast<vp8_mode_info*>(vp8_mem_calloc(entries, sizeof(vp8_mode_info)));
  cm->prev_mip = static_cast<vp8_mode_info*>(vp8_mem_calloc(entries, sizeof(vp8_mode_info)));
  cm->above_context = static_cast<vp8_entropy_context*>(
      vp8_mem_calloc(cm->mb_cols, sizeof(vp8_entropy_context)));
  if (cm->mip == nullptr || cm->prev_mip == nullptr || cm->above_context == nullptr) {
    vp8_common_free_frame_buffers(cm);
    return 1;
  }
  // Skips the border row and the border column, so that mi - 1 and mi - mode_info_stride stay
  // inside the allocation for macroblocks on the frame's left and top edges.
  cm->mi = cm->mip + cm->mode_info_stride + 1;
  cm->prev_mi = cm->prev_mip + cm->mode_info_stride + 1;
  return 0;
}

// Each case writes all four settings, so nothing is left over from an earlier version number. A
// number outside 1..3 gets the normal loop filter and no bilinear prediction. filter_type 1
// selects the simple filter in FilterOneMacroblock().
void vp8_common_setup_version(vp8_common* cm) {
  switch (cm->version) {
    case 1:
      cm->no_lpf = 0;
      cm->filter_type = 1;
      cm->use_bilinear_mc_filter = 1;
      cm->full_pixel = 0;
      break;
    case 2:
      cm->no_lpf = 1;
      cm->filter_type = 0;
      cm->use_bilinear_mc_filter = 1;
      cm->full_pixel = 0;
      break;
    case 3:
      cm->no_lpf = 1;
      cm->filter_type = 1;
      cm->use_bilinear_mc_filter = 1;
      cm->full_pixel = 1;
      break;
    default:
      cm->no_lpf = 0;
      cm->filter_type = 0;
      cm->use_bilinear_mc_filter = 0;
      cm->full_pixel = 0;
      break;
  }
}

// The fc copies are the adaptable set, while the kf_ fields are kept apart from it. Each copy
// takes its size from the destination, so the source tables must be at least that large.
void vp8_default_mode_probs(vp8_common* cm) {
  memcpy(cm->fc.ymode_prob, vp8_default_ymode_probs, sizeof(cm->fc.ymode_prob));
  memcpy(cm->kf_ymode_prob, vp8_kf_ymode_probs, sizeof(cm->kf_ymode_prob));
  memcpy(cm->fc.uv_mode_prob, vp8_default_uv_mode_probs, sizeof(cm->fc.uv_mode_prob));
  memcpy(cm->kf_uv_mode_prob, vp8_kf_uv_mode_probs, sizeof(cm->kf_uv_mode_prob));
  static const uint8_t kDefaultSubMvRefProbs[3] = {180, 162, 25};
  memcpy(cm->fc.sub_mv_ref_prob, kDefaultSubMvRefProbs, sizeof(cm->fc.sub_mv_ref_prob));
}

void vp8_default_bmode_probs(uint8_t probabilities[VP8_B_INTRA_MODE_COUNT - 1]) {
  // The size is taken from the source table: the array parameter is really a pointer, and its
  // sizeof would be the pointer's size.
  memcpy(probabilities, vp8_inter_bmode_probs, sizeof(vp8_inter_bmode_probs));
}

void vp8_default_kf_bmode_probs(
    uint8_t table[VP8_B_INTRA_MODE_COUNT][VP8_B_INTRA_MODE_COUNT][VP8_B_INTRA_MODE_COUNT - 1]) {
  memcpy(table, vp8_kf_bmode_probs, sizeof(vp8_kf_bmode_probs));
}

void vp8_default_coef_probs_load(vp8_common* cm) {
  memcpy(cm->fc.coef_probs, vp8_default_coef_probs, sizeof(cm->fc.coef_probs));
}

int vp8_quant_y1_dc(int index, int delta) {
  return vp8_dc_quant_table[ClampQIndex(index + delta)];
}

// The second-order DC step is twice the table's entry.
int vp8_quant_y2_dc(int index, int delta) {
  return vp8_dc_quant_table[ClampQIndex(index + delta)] * 2;
}

// Chroma DC steps stop growing at 132, however high the index.
int vp8_quant_uv_dc(int index, int delta) {
  return std::min<int>(vp8_dc_quant_table[ClampQIndex(index + delta)], 132);
}

int vp8_quant_y1_ac(int index) { return vp8_ac_quant_table[ClampQIndex(index)]; }

int vp8_quant_y2_ac(int index, int delta) {
  // The scaling is in integers and rounds down before the floor of 8 applies: an entry of 4 gives
  // 620 / 100 = 6 and is raised to 8, an entry of 100 gives 155.
  return std::max(vp8_ac_quant_table[ClampQIndex(index + delta)] * 155 / 100, 8);
}

int vp8_quant_uv_ac(int index, int delta) {
  return vp8_ac_quant_table[ClampQIndex(index + delta)];
}

void vp8_clear_simd_state() {}

// Derives the block pointers from the buffers of |x|, so it must run again if those buffers move.
// Blocks 0..15 are luma, 16..19 U, 20..23 V, and block 24 has coefficients but no predictor.
void vp8_block_setup_pointers(vp8_mb_context* x) {
  VP8_ASSERT_ALIGNED(x->predictor, kVp8RowAlignment);
  VP8_ASSERT_ALIGNED(x->qcoeff, kVp8RowAlignment);
  VP8_ASSERT_ALIGNED(x->dqcoeff, kVp8RowAlignment);
  VP8_ASSERT_ALIGNED(x->dequant_y1, kVp8RowAlignment);
  VP8_ASSERT_ALIGNED(x->dequant_y1_dc, kVp8RowAlignment);
  VP8_ASSERT_ALIGNED(x->dequant_y2, kVp8RowAlignment);
  VP8_ASSERT_ALIGNED(x->dequant_uv, kVp8RowAlignment);
  for (int i = 0; i < 25; ++i) {
    x->block[i].qcoeff = x->qcoeff + 16 * i;
    x->block[i].dqcoeff = x->dqcoeff + 16 * i;
    x->block[i].eob = x->eobs + i;
  }
  for (int i = 0; i < 16; ++i) {
    // Luma prediction has 16 bytes a row, so a row of blocks is 64 bytes. Block 6 lies at 1 * 64 +
    // 2 * 4 = 72, which is pixel row 4, column 8.
    x->block[i].predictor = x->predictor + (i / 4) * 64 + (i % 4) * 4;
  }
  for (int i = 16; i < 24; ++i) {
    int j = (i - 16) % 4;
    // U follows the 256 luma bytes and V the 64 bytes of U, both with 8 bytes a row. Block 23 has
    // j = 3 and lies at 320 + 32 + 4 = 356.
    int plane = i < 20 ? 256 : 320;
    x->block[i].predictor = x->predictor + plane + (j / 2) * 32 + (j % 2) * 4;
  }
}

// Blocks 4..15 look inside their own macroblock, whose earlier modes must already be set. The top
// row looks at the bottom row of the macroblock above, so block 2 reads its block 14. A neighbour
// without per-block modes stands in with the mode its own implies, or with DC when its mode is not
// one of the first four.
uint8_t vp8_above_block_mode(const vp8_mode_info* mi, int block, int stride) {
  if (block >= 4) return mi->bmi[block - 4].mode;
  const vp8_mode_info* above = mi - stride;
  if (above->mode == VP8_B_PRED) return above->bmi[block + 12].mode;
  return above->mode < 4 ? vp8_implied_bmode[above->mode] : uint8_t{VP8_B_DC_PRED};
}

// The same rule sideways: a block in column 0 reads column 3 of the macroblock to the left, so
// block 4 reads its block 7.
uint8_t vp8_left_block_mode(const vp8_mode_info* mi, int block) {
  if (block & 3) return mi->bmi[block - 1].mode;
  const vp8_mode_info* left = mi - 1;
  if (left->mode == VP8_B_PRED) return left->bmi[block + 3].mode;
  return left->mode < 4 ? vp8_implied_bmode[left->mode] : uint8_t{VP8_B_DC_PRED};
}

namespace {

// Puts row and column into one word, so that two vectors compare in one step. The copy needs
// vp8_mv to be at least 4 bytes.
uint32_t PackMv(vp8_mv mv) {
  uint32_t v;
  memcpy(&v, &mv, sizeof(v));
  return v;
}

}  // namespace

// The candidates are worked out in registers and written whole at the end:
// callers read them back as whole vectors, which narrow stores of their
// parts would hold up.
void vp8_near_mv_candidates(const vp8_common* cm, const vp8_mode_info* mi, int ref_frame,
                            vp8_mv near_mvs[4], int cnt[4]) {
  // Above, left, then above-left. The order decides which slot a vector takes, and the diagonal
  // neighbour has half the weight of the others.
  const vp8_mode_info* neighbours[3] = {mi - cm->mode_info_stride, mi - 1,
                                        mi - cm->mode_info_stride - 1};
  const int weights[3] = {2, 2, 1};
  const int wanted_bias = cm->ref_frame_sign_bias[ref_frame];
  uint32_t m1 = 0, m2 = 0, m3 = 0;  // the candidates found, in order
  int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
  int at = 0;  // index of the last candidate written
  uint32_t last = 0;  // that candidate
  for (int n = 0; n < 3; ++n) {
    const vp8_mode_info* m = neighbours[n];
    if (m->ref_frame == VP8_INTRA_FRAME) continue;
    // A zero vector takes no slot and only adds weight to the zero count.
    if (m->mv.row == 0 && m->mv.col == 0) {
      c0 += weights[n];
      continue;
    }
    vp8_mv mv = m->mv;
    // A vector to a reference with the opposite sign bias points the other way in time, so it is
    // negated before it is compared or stored.
    if (cm->ref_frame_sign_bias[m->ref_frame] != wanted_bias) {
      mv.row = static_cast<int16_t>(-mv.row);
      mv.col = static_cast<int16_t>(-mv.col);
    }
    const uint32_t v = PackMv(mv);
    // Only the latest candidate is compared. Above A, left B and above-left A therefore fill three
    // slots, with counts 2, 2 and 1.
    if (n == 0 || v != last) {
      last = v;
      ++at;
      if (at == 1) {
        m1 = v;
      } else if (at == 2) {
        m2 = v;
      } else {
        m3 = v;
      }
    }
    if (at == 1) {
      c1 += weights[n];
    } else if (at == 2) {
      c2 += weights[n];
    } else {
      c3 += weights[n];
    }
  }
  // Makes up for the comparison with the latest candidate only: in the A, B, A case the first
  // count rises from 2 to 3. c3 is nonzero only when all three slots were filled.
  if (c3 && m3 == m1) {
    c1 += 1;
  }
  // From here c3 is a different count, the weight of the split neighbours (0..5), so the test
  // above has to come first.
  c3 = (neighbours[0]->mode == VP8_SPLITMV) * 2 + (neighbours[1]->mode == VP8_SPLITMV) * 2 +
       (neighbours[2]->mode == VP8_SPLITMV);
  // On a tie the earlier neighbour keeps first place. Counts and vectors must be swapped together.
  if (c2 > c1) {
    std::swap(c1, c2);
    std::swap(m1, m2);
  }
  // Slot 0 is the best guess: the leading vector unless zero outweighs it. Above zero and left A
  // tie at 2 and give A; a zero above-left as well makes it 3 to 2 and gives zero.
  const uint32_t m0 = c1 >= c0 ? m1 : 0;
  using Vector = uint32_t __attribute__((vector_size(16)));
  const Vector mvs = {m0, m1, m2, m3};
  const Vector counts = {static_cast<uint32_t>(c0), static_cast<uint32_t>(c1),
                         static_cast<uint32_t>(c2), static_cast<uint32_t>(c3)};
  memcpy(near_mvs, &mvs, sizeof(mvs));
  memcpy(cnt, &counts, sizeof(counts));
}

// The order of the tests settles overlaps: a zero vector whose left neighbour is also zero is
// coded as left, and zero is chosen only when neither neighbour matches.
int vp8_split_sub_mode(vp8_mv mv, vp8_mv left, vp8_mv above) {
  if (mv == left) return VP8_LEFT4X4;
  if (mv == above) return VP8_ABOVE4X4;
  if (mv.row == 0 && mv.col == 0) return VP8_ZERO4X4;
  return VP8_NEW4X4;
}

// Per-block vectors are read only from a split neighbour; otherwise its single vector serves. The
// neighbour's reference is not looked at, so the mv of an intra macroblock is used as it stands.
vp8_mv vp8_left_block_mv(const vp8_mode_info* mi, int block) {
  if (block & 3) return mi->bmi[block - 1].mv;
  const vp8_mode_info* left = mi - 1;
  return left->mode == VP8_SPLITMV ? left->bmi[block + 3].mv : left->mv;
}

vp8_mv vp8_above_block_mv(const vp8_mode_info* mi, int block, int stride) {
  if (block >= 4) return mi->bmi[block - 4].mv;
  const vp8_mode_info* above = mi - stride;
  return above->mode == VP8_SPLITMV ? above->bmi[block + 12].mv : above->mv;
}

int vp8_split_mv_context(vp8_mv left, vp8_mv above) {
  const bool left_zero = left.row == 0 && left.col == 0;
  const bool above_zero = above.row == 0 && above.col == 0;
  // Equality is tested first, so two zero vectors give 4 and not 2. Further down the vectors
  // differ, and at most one of them can be zero.
  if (left == above) return above_zero ? 4 : 3;
  if (above_zero) return 2;
  if (left_zero) return 1;
  return 0;
}

void vp8_setup_subpixel_predict(vp8_mb_context* x, int bilinear) {
  if (bilinear) {
    x->subpixel_predict = vp8_bilinear_predict_4x4;
    x->subpixel_predict8x4 = vp8_bilinear_predict_8x4;
    x->subpixel_predict8x8 = vp8_bilinear_predict_8x8;
    // There is no bilinear version of the joint chroma predictor, so a caller must test this
    // pointer before using it.
    x->subpixel_predict_uv8x8 = nullptr;
    x->subpixel_predict16x16 = vp8_bilinear_predict_16x16;
  } else {
    x->subpixel_predict = vp8_sixtap_predict_4x4;
    x->subpixel_predict8x4 = vp8_sixtap_predict_8x4;
    x->subpixel_predict8x8 = vp8_sixtap_predict_8x8;
    x->subpixel_predict_uv8x8 = vp8_sixtap_predict_uv_8x8;
    x->subpixel_predict16x16 = vp8_sixtap_predict_16x16;
  }
}

// Offsets into the destination frame depend on its strides and must be worked out again when these
// change. Block 6 lies 4 luma rows down and 8 pixels in.
void vp8_block_setup_offsets(vp8_mb_context* x) {
  for (int i = 0; i < 16; ++i) {
    x->block[i].offset = ((i / 4) * x->dst.y_stride + (i % 4)) * 4;
  }
  const int uv_offsets[4] = {0, 4, 4 * x->dst.uv_stride, 4 * x->dst.uv_stride + 4};
  for (int i = 0; i < 4; ++i) {
    x->block[16 + i].offset = uv_offsets[i];
    x->block[20 + i].offset = uv_offsets[i];
  }
}

// Higher sharpness lowers the interior limit, by a shift and then by a cap. Level 40 at sharpness
// 5 gives 40 >> 2 = 10, capped to 9 - 5 = 4, so the block edge limit is 84 and the macroblock edge
// limit 88.
void vp8_loop_filter_update_sharpness(vp8_loop_filter_info* lfi, int sharpness) {
  for (int level = 0; level <= kVp8MaxLoopFilter; ++level) {
    int interior = level >> ((sharpness > 0) + (sharpness > 4));
    if (sharpness > 0 && interior > 9 - sharpness) {
      interior = 9 - sharpness;
    }
    // The floor of 1 keeps low levels from ending up with an interior limit of 0, as level 1 would
    // after any shift.
    interior = std::max(interior, 1);
    // Each limit is repeated over 16 bytes, so that a filter can load it as a whole vector.
    memset(lfi->interior_limit[level], interior, 16);
    memset(lfi->block_edge_limit[level], 2 * level + interior, 16);
    memset(lfi->mb_edge_limit[level], 2 * level + 4 + interior, 16);
  }
}

// The first index of the threshold table is the frame type: level 25 gives 1 for type 0 and 2 for
// type 1. The mode table sorts modes into the delta classes 0..3 that index the last dimension of
// lvl; class 0 belongs to VP8_B_PRED alone.
void vp8_loop_filter_init_luts(vp8_loop_filter_info* lfi) {
  for (int level = 0; level <= kVp8MaxLoopFilter; ++level) {
    lfi->hev_threshold_lut[0][level] = level >= 40 ? 2 : level >= 15 ? 1 : 0;
    lfi->hev_threshold_lut[1][level] = level >= 40 ? 3 : level >= 20 ? 2 : level >= 15 ? 1 : 0;
  }
  lfi->mode_lf_lut[VP8_DC_PRED] = 1;
  lfi->mode_lf_lut[VP8_V_PRED] = 1;
  lfi->mode_lf_lut[VP8_H_PRED] = 1;
  lfi->mode_lf_lut[VP8_TM_PRED] = 1;
  lfi->mode_lf_lut[VP8_B_PRED] = 0;
  lfi->mode_lf_lut[VP8_ZEROMV] = 1;
  lfi->mode_lf_lut[VP8_NEARESTMV] = 2;
  lfi->mode_lf_lut[VP8_NEARMV] = 2;
  lfi->mode_lf_lut[VP8_NEWMV] = 2;
  lfi->mode_lf_lut[VP8_SPLITMV] = 3;
}

// Has to run before the first vp8_loop_filter_frame_init(), which rebuilds the limits only when
// the sharpness changes and never touches the lookup tables or thresholds.
void vp8_loop_filter_init(vp8_common* cm) {
  vp8_loop_filter_info* lfi = &cm->lf_info;
  vp8_loop_filter_update_sharpness(lfi, cm->sharpness_level);
  cm->last_sharpness_level = cm->sharpness_level;
  vp8_loop_filter_init_luts(lfi);
  for (int i = 0; i < 4; ++i) {
    memset(lfi->hev_threshold[i], i, 16);
  }
}

namespace {

// The level of segment |segment| before reference and mode deltas.
int SegmentLevel(const vp8_mb_context* x, int segment, int default_level) {
  if (!x->segmentation_enabled) {
    return default_level;
  }
  int value = x->segment_feature_data[VP8_MB_LVL_ALT_LF][segment];
  // An absolute value replaces the frame's level; a delta is added to it, so a level of 20 with a
  // value of -30 ends at 0.
  if (x->mb_segment_abs_delta) {
    return value;
  }
  return ClampLevel(default_level + value);
}

}  // namespace

// Fills lvl[segment][reference][mode class] for one frame, and must run before anything reads a
// level from it. The limits are rebuilt only if the sharpness has changed since they were last
// made.
void vp8_loop_filter_frame_init(vp8_common* cm, vp8_mb_context* x, int default_level) {
  vp8_loop_filter_info* lfi = &cm->lf_info;
  if (cm->last_sharpness_level != cm->sharpness_level) {
    vp8_loop_filter_update_sharpness(lfi, cm->sharpness_level);
    cm->last_sharpness_level = cm->sharpness_level;
  }
  for (int s = 0; s < 4; ++s) {
    int level = SegmentLevel(x, s, default_level);
    if (!x->mode_ref_lf_delta_enabled) {
      memset(lfi->lvl[s], ClampLevel(level), sizeof(lfi->lvl[s]));
      continue;
    }
    int intra = level + x->ref_lf_deltas[VP8_INTRA_FRAME];
    // Only VP8_B_PRED, class 0, gets a mode delta among the intra modes; class 1 takes the
    // reference delta alone. Intra modes have no other class, so entries 2 and 3 are not written.
    lfi->lvl[s][VP8_INTRA_FRAME][0] = ClampLevel(intra + x->mode_lf_deltas[0]);
    lfi->lvl[s][VP8_INTRA_FRAME][1] = ClampLevel(intra);
    for (int r = VP8_LAST_FRAME; r < VP8_REF_FRAME_COUNT; ++r) {
      int ref = level + x->ref_lf_deltas[r];
      for (int m = 1; m < 4; ++m) {
        // Clamped only after both deltas are in: level 5 with deltas -10 and +8 gives 3, where
        // clamping in between would give 8.
        lfi->lvl[s][r][m] = ClampLevel(ref + x->mode_lf_deltas[m]);
      }
    }
  }
}

namespace {

// Which planes and which levels one pass of the frame loop filter uses.
struct LoopFilterPass {
  bool chroma;        // normal filter also on U and V
  bool band_levels;   // segment level only, no reference or mode deltas
  int first_row;
  int row_count;
};

// One macroblock's edges at |level| in the frame drivers' order: left edge,
// inner vertical edges, top edge, inner horizontal edges.
void FilterOneMacroblock(const vp8_common* cm, int frame_type, int level, bool skip_inner,
                         int row, int col, uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                         int uv_stride) {
  const vp8_loop_filter_info* lfi = &cm->lf_info;
  // The frame's own top edge is never filtered, in a band neither: the
  // decoder never filters it, so the encoder's level search must not count
  // a filter against the border rows above the frame.
  const bool filter_top = row != 0;
  // The simple filter works on luma alone and needs neither the interior limit nor the threshold.
  if (cm->filter_type == 1) {
    const uint8_t* mb_limit = lfi->mb_edge_limit[level];
    const uint8_t* b_limit = lfi->block_edge_limit[level];
    if (col != 0) vp8_loop_filter_simple_mb_vertical(y, y_stride, mb_limit);
    if (!skip_inner) vp8_loop_filter_simple_block_vertical(y, y_stride, b_limit);
    if (filter_top) vp8_loop_filter_simple_mb_horizontal(y, y_stride, mb_limit);
    if (!skip_inner) vp8_loop_filter_simple_block_horizontal(y, y_stride, b_limit);
    return;
  }
  VP8_ASSERT_ALIGNED(lfi->mb_edge_limit[level], kVp8RowAlignment);
  VP8_ASSERT_ALIGNED(lfi->block_edge_limit[level], kVp8RowAlignment);
  VP8_ASSERT_ALIGNED(lfi->interior_limit[level], kVp8RowAlignment);
  VP8_ASSERT_ALIGNED(lfi->hev_threshold[0], kVp8RowAlignment);
  VP8_ASSERT_MULTIPLE(y_stride, kVp8FrameAlignment);
  VP8_ASSERT_MULTIPLE(uv_stride, kVp8RowAlignment);
  vp8_loop_filter_limits limits;
  limits.mb_edge_limit = lfi->mb_edge_limit[level];
  limits.block_edge_limit = lfi->block_edge_limit[level];
  limits.interior_limit = lfi->interior_limit[level];
  limits.hev_threshold = lfi->hev_threshold[lfi->hev_threshold_lut[frame_type][level]];
  // With inner edges wanted, one call does all the edges and the flags leave out those on the
  // frame's border. Without them only the macroblock's left and top edges remain, in that order.
  if (!skip_inner) {
    vp8_loop_filter_mb_edges(y, u, v, y_stride, uv_stride, &limits,
                             (col != 0 ? VP8_LF_LEFT_EDGE : 0) |
                                 (filter_top ? VP8_LF_TOP_EDGE : 0));
    return;
  }
  if (col != 0) vp8_loop_filter_mb_vertical(y, u, v, y_stride, uv_stride, &limits);
  if (filter_top) vp8_loop_filter_mb_horizontal(y, u, v, y_stride, uv_stride, &limits);
}

// Inner edges can be left out only when the macroblock has no coefficients and was predicted as a
// whole; per-block prediction can itself leave steps between blocks.
bool SkipsInnerEdges(const vp8_mode_info* mi) {
  return mi->mode != VP8_B_PRED && mi->mode != VP8_SPLITMV && mi->mb_skip_coeff;
}

// Filters in place in raster order. Each macroblock works on pixels its left and upper neighbours
// have already changed, so another order would give another picture.
void FilterFrameRows(vp8_common* cm, vp8_mb_context* x, int frame_type, int default_level,
                     const LoopFilterPass& pass) {
  const vp8_loop_filter_info* lfi = &cm->lf_info;
  vp8_frame_buffer* fb = cm->frame_to_show;
  const int y_stride = fb->y_stride;
  const int uv_stride = pass.chroma ? fb->uv_stride : 0;
  for (int row = pass.first_row; row < pass.first_row + pass.row_count; ++row) {
    // Starting each row from the stride steps over the border column, which ++mi alone would run
    // into.
    const vp8_mode_info* mi = cm->mi + static_cast<ptrdiff_t>(row) * cm->mode_info_stride;
    uint8_t* y = fb->y_buffer + static_cast<ptrdiff_t>(row) * 16 * y_stride;
    uint8_t* u = fb->u_buffer + static_cast<ptrdiff_t>(row) * 8 * fb->uv_stride;
    uint8_t* v = fb->v_buffer + static_cast<ptrdiff_t>(row) * 8 * fb->uv_stride;
    for (int col = 0; col < cm->mb_cols; ++col, ++mi, y += 16, u += 8, v += 8) {
      // The frame was reconstructed long before it is filtered: the rows
      // of the macroblocks ahead are fetched while this one is filtered
      // (every second macroblock touches each of their cache lines).
      if ((col & 1) == 0 && col + 4 < cm->mb_cols) {
        // 64 luma pixels are four macroblocks ahead, and the test on col keeps that inside the
        // row.
        vp8_prefetch_rows<true>(y + 64, y_stride, 16);
        if (pass.chroma) {
          vp8_prefetch_rows<true>(u + 32, uv_stride, 8);
          vp8_prefetch_rows<true>(v + 32, uv_stride, 8);
        }
      }
      int level;
      if (pass.band_levels) {
        level = SegmentLevel(x, mi->segment_id, default_level);
      } else {
        level = lfi->lvl[mi->segment_id][mi->ref_frame][lfi->mode_lf_lut[mi->mode]];
      }
      if (level == 0) {
        continue;
      }
      FilterOneMacroblock(cm, frame_type, level, SkipsInnerEdges(mi), row, col, y,
                          pass.chroma ? u : nullptr, pass.chroma ? v : nullptr, y_stride,
                          uv_stride);
    }
  }
}

}  // namespace

// Filters a single macroblock with the table made by vp8_loop_filter_frame_init(). The caller has
// to keep the raster order that FilterFrameRows() follows.
void vp8_loop_filter_macroblock(const vp8_common* cm, const vp8_mode_info* mi, int row, int col,
                                int frame_type, uint8_t* y, uint8_t* u, uint8_t* v,
                                int y_stride, int uv_stride) {
  const vp8_loop_filter_info* lfi = &cm->lf_info;
  const int level = lfi->lvl[mi->segment_id][mi->ref_frame][lfi->mode_lf_lut[mi->mode]];
  if (level != 0) {
    FilterOneMacroblock(cm, frame_type, level, SkipsInnerEdges(mi), row, col, y, u, v, y_stride,
                        uv_stride);
  }
}

void vp8_loop_filter_frame(vp8_common* cm, vp8_mb_context* x, int frame_type) {
  vp8_loop_filter_frame_init(cm, x, cm->filter_level);
  FilterFrameRows(cm, x, frame_type, cm->filter_level,
                  LoopFilterPass{true, false, 0, cm->mb_rows});
}

// Tries |default_level| on luma without changing cm->filter_level. The frame is altered in place,
// so another try needs the unfiltered luma put back first.
void vp8_loop_filter_frame_luma(vp8_common* cm, vp8_mb_context* x, int default_level) {
  vp8_loop_filter_frame_init(cm, x, default_level);
  FilterFrameRows(cm, x, cm->frame_type, default_level,
                  LoopFilterPass{false, false, 0, cm->mb_rows});
}

void vp8_loop_filter_frame_band(vp8_common* cm, vp8_mb_context* x, int default_level) {
  // The band starts halfway down and covers an eighth of the macroblock rows, at least one. A
  // height of 720 has 45 rows and gives first = 22 and count = 5, rows 22..26.
  int first = cm->frame_to_show->y_height / 32;
  int count = std::max((cm->frame_to_show->y_height / 16) / 8, 1);
  count = std::min(count, cm->mb_rows - first);
  if (count <= 0) {
    return;
  }
  // The band takes its levels straight from the segments, but still needs this call to bring the
  // limits up to date after a change of sharpness.
  vp8_loop_filter_frame_init(cm, x, default_level);
  FilterFrameRows(cm, x, cm->frame_type, default_level,
                  LoopFilterPass{false, true, first, count});
}
