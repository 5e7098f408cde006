/*
 * Reads the segment, skip flag, prediction mode and motion vectors of a frame's macroblocks from
 * the first partition into the mode array, in raster order. Frame-wide probabilities come first,
 * straight from the decoder's reader; the macroblock loop then works on a local copy of it, which
 * is stored back on both ways out. Contexts and candidate vectors come from entries already filled
 * to the left and above, so the order of reading cannot change. Vector limits are relative to the
 * current macroblock and slide as the loop advances.
 */
#include "vpk/decoder/vp8_decode_modes.h"

#include <cstring>

#include "vpk/core/vp8_tables.h"

namespace {

constexpr int kMvMargin = 128;  // 16 pixels in 1/8 pixel
constexpr int kMvProbShort = 2;
constexpr int kMvProbLong = 9;

struct EdgeBounds {
  int left, right, top, bottom;
};

int ReadMvComponent(vp8_bool_local* bc, const uint8_t* p) {
  int x = 0;
  if (bc->read(p[0])) {
    for (int i = 0; i < 3; ++i) {
      x += bc->read(p[kMvProbLong + i]) << i;
    }
    for (int i = 9; i > 3; --i) {
      x += bc->read(p[kMvProbLong + i]) << i;
    }
    // Bit 3 comes last and is read only when a higher bit is set. Otherwise it is implied, since
    // values below 8 have the short form: low bits of 5 with nothing above give 13 without a read,
    // while 21 reads the bit and becomes 29 if it is set.
    if (!(x & 0xfff0) || bc->read(p[kMvProbLong + 3])) {
      x += 8;
    }
  } else {
    x = bc->read_tree(vp8_small_mv_tree, p + kMvProbShort);
  }
  // Zero has no sign bit; reading one would put the reader out of step with the stream.
  if (x != 0 && bc->read(p[1])) {
    x = -x;
  }
  return x;
}

// The row is coded before the column. Components are doubled into the units of the bounds: a coded
// 5 on a base of 12 gives 22.
vp8_mv ReadMv(vp8_bool_local* bc, const uint8_t mvc[2][kVp8MvProbCount], vp8_mv base) {
  vp8_mv mv;
  mv.row = static_cast<int16_t>(ReadMvComponent(bc, mvc[0]) * 2 + base.row);
  mv.col = static_cast<int16_t>(ReadMvComponent(bc, mvc[1]) * 2 + base.col);
  return mv;
}

// A vector may point one macroblock beyond the frame's edge. In column 2 of 10, left is -256 and
// right is 896, so mv.col passes from -384 to 1024.
bool OutsideBounds(vp8_mv mv, const EdgeBounds& b) {
  return mv.col < b.left - kMvMargin || mv.col > b.right + kMvMargin ||
         mv.row < b.top - kMvMargin || mv.row > b.bottom + kMvMargin;
}

vp8_mv Clamped(vp8_mv mv, const EdgeBounds& b) {
  auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); };
  mv.col = static_cast<int16_t>(clamp(mv.col, b.left - kMvMargin, b.right + kMvMargin));
  mv.row = static_cast<int16_t>(clamp(mv.row, b.top - kMvMargin, b.bottom + kMvMargin));
  return mv;
}

void ReadMvProbs(vp8_bool_decoder* bc, uint8_t mvc[2][kVp8MvProbCount]) {
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < kVp8MvProbCount; ++j) {
      if (vp8_bool_read(bc, vp8_mv_update_probs[i][j])) {
        const int v = vp8_bool_read_literal(7, bc);
        // Seven bits give even probabilities up to 254; a coded 0 becomes 1, so a probability read
        // here is never zero.
        mvc[i][j] = static_cast<uint8_t>(v ? v << 1 : 1);
      }
    }
  }
}

void ModesFrameInit(vp8_decoder* pbi) {
  vp8_common* cm = &pbi->common;
  vp8_bool_decoder* bc = &pbi->first_bc;
  pbi->mvs_corrupt_from_mb = 0xffffffffu;
  pbi->prob_skip_false = cm->mb_no_coeff_skip ? vp8_bool_read_literal(8, bc) : 0;
  if (cm->frame_type == 0) {
    return;
  }
  pbi->prob_intra = vp8_bool_read_literal(8, bc);
  pbi->prob_last = vp8_bool_read_literal(8, bc);
  pbi->prob_gf = vp8_bool_read_literal(8, bc);
  // These updates change the frame context in place and carry over to later frames, unless
  // vp8_decode_frame puts the saved context back.
  if (vp8_bool_read(bc, 128)) {
    for (uint8_t& p : cm->fc.ymode_prob) p = static_cast<uint8_t>(vp8_bool_read_literal(8, bc));
  }
  if (vp8_bool_read(bc, 128)) {
    for (uint8_t& p : cm->fc.uv_mode_prob) p = static_cast<uint8_t>(vp8_bool_read_literal(8, bc));
  }
  ReadMvProbs(bc, cm->fc.mvc);
}

void ReadKfModes(vp8_decoder* pbi, vp8_bool_local* bc, vp8_mode_info* mi) {
  vp8_common* cm = &pbi->common;
  mi->ref_frame = VP8_INTRA_FRAME;
  mi->mv = vp8_mv{0, 0};
  mi->mode = static_cast<uint8_t>(bc->read_tree(vp8_kf_ymode_tree, cm->kf_ymode_prob));
  if (mi->mode == VP8_B_PRED) {
    mi->has_no_y2 = 1;
    // The modes above and to the left select the probabilities, and for inner blocks they belong
    // to this same macroblock, so each mode is stored before the next is read.
    for (int i = 0; i < 16; ++i) {
      const uint8_t a = vp8_above_block_mode(mi, i, cm->mode_info_stride);
      const uint8_t l = vp8_left_block_mode(mi, i);
      mi->bmi[i].mode =
          static_cast<uint8_t>(bc->read_tree(vp8_bmode_tree, cm->kf_bmode_prob[a][l]));
    }
  }
  mi->uv_mode = static_cast<uint8_t>(bc->read_tree(vp8_uv_mode_tree, cm->kf_uv_mode_prob));
}

void ReadSplitMvs(vp8_decoder* pbi, vp8_bool_local* bc, vp8_mode_info* mi, vp8_mv best,
                  const EdgeBounds& bounds) {
  vp8_common* cm = &pbi->common;
  const int s = bc->read_tree(vp8_split_mv_tree, vp8_split_mv_probs);
  const uint8_t* map = vp8_split_mv_maps[s];
  for (int j = 0; j < vp8_split_mv_counts[s]; ++j) {
    // The partition's first block in raster order supplies the neighbours for the whole partition.
    int k = 0;
    while (map[k] != j) ++k;
    const vp8_mv left = vp8_left_block_mv(mi, k);
    const vp8_mv above = vp8_above_block_mv(mi, k, cm->mode_info_stride);
    const int context = vp8_split_mv_context(left, above);
    vp8_mv mv{0, 0};
    switch (bc->read_tree(vp8_sub_mv_ref_tree, vp8_sub_mv_ref_probs[context])) {
      case VP8_LEFT4X4:
        mv = left;
        break;
      case VP8_ABOVE4X4:
        mv = above;
        break;
      case VP8_NEW4X4:
        mv = ReadMv(bc, cm->fc.mvc, best);
        break;
      default:
        break;
    }
    // Every vector is checked from this macroblock's place: one taken from
    // the macroblock to the left or above was checked from there, up to a
    // macroblock further from the edge it points to.
    mi->need_to_clamp |= OutsideBounds(mv, bounds) ? 1 : 0;
    // Filled before the next partition is read, which may have this one as its neighbour: in a top
    // and bottom split, block 8 looks up at block 4.
    for (int b = 0; b < 16; ++b) {
      if (map[b] == j) mi->bmi[b].mv = mv;
    }
  }
  mi->partitioning = static_cast<uint8_t>(s);
  mi->mv = mi->bmi[15].mv;
  mi->mode = VP8_SPLITMV;
  mi->has_no_y2 = 1;
}

void ReadInterModes(vp8_decoder* pbi, vp8_bool_local* bc, vp8_mode_info* mi,
                    const EdgeBounds& bounds) {
  vp8_common* cm = &pbi->common;
  if (!bc->read(pbi->prob_intra)) {
    mi->ref_frame = VP8_INTRA_FRAME;
    mi->mv = vp8_mv{0, 0};
    mi->mode = static_cast<uint8_t>(bc->read_tree(vp8_ymode_tree, cm->fc.ymode_prob));
    if (mi->mode == VP8_B_PRED) {
      mi->has_no_y2 = 1;
      for (vp8_b_info& b : mi->bmi) {
        b.mode = static_cast<uint8_t>(bc->read_tree(vp8_bmode_tree, cm->fc.bmode_prob));
      }
    }
    mi->uv_mode = static_cast<uint8_t>(bc->read_tree(vp8_uv_mode_tree, cm->fc.uv_mode_prob));
    return;
  }
  int ref = VP8_LAST_FRAME;
  if (bc->read(pbi->prob_last)) {
    ref = bc->read(pbi->prob_gf) ? VP8_ALTREF_FRAME : VP8_GOLDEN_FRAME;
  }
  mi->ref_frame = static_cast<uint8_t>(ref);
  mi->uv_mode = VP8_DC_PRED;
  vp8_mv near_mvs[4];
  int cnt[4];
  vp8_near_mv_candidates(cm, mi, ref, near_mvs, cnt);
  uint8_t probs[4];
  for (int i = 0; i < 4; ++i) probs[i] = vp8_mode_contexts[cnt[i]][i];
  mi->mode = static_cast<uint8_t>(bc->read_tree(vp8_mv_ref_tree, probs));
  switch (mi->mode) {
    case VP8_NEARESTMV:
      mi->mv = Clamped(near_mvs[1], bounds);
      break;
    case VP8_NEARMV:
      mi->mv = Clamped(near_mvs[2], bounds);
      break;
    case VP8_ZEROMV:
      mi->mv = vp8_mv{0, 0};
      break;
    case VP8_NEWMV:
      mi->mv = ReadMv(bc, cm->fc.mvc, Clamped(near_mvs[0], bounds));
      // A new vector is kept as coded and only flagged when it goes too far; nearest and near
      // vectors are clamped on the spot and leave the flag at 0.
      mi->need_to_clamp = OutsideBounds(mi->mv, bounds) ? 1 : 0;
      break;
    default:
      ReadSplitMvs(pbi, bc, mi, Clamped(near_mvs[0], bounds), bounds);
      return;
  }
  // Split macroblocks have returned by now with their own block vectors; with concealment enabled
  // the others get their single vector in all 16 blocks.
  if (pbi->ec_enabled) {
    for (vp8_b_info& b : mi->bmi) b.mv = mi->mv;
  }
}

}  // namespace

void vp8_decode_modes_and_mvs(vp8_decoder* pbi) {
  vp8_common* cm = &pbi->common;
  vp8_mb_context* x = &pbi->mb;
  // Has to run before the local copy is made, because it advances first_bc itself.
  ModesFrameInit(pbi);
  // The first partition's state stays in registers over the frame's modes.
  vp8_bool_local bc(pbi->first_bc);
  vp8_mode_info* mi = cm->mi;
  EdgeBounds bounds;
  bounds.top = 0;
  bounds.bottom = (cm->mb_rows - 1) * 128;
  for (int row = 0; row < cm->mb_rows; ++row) {
    bounds.left = 0;
    bounds.right = (cm->mb_cols - 1) * 128;
    for (int col = 0; col < cm->mb_cols; ++col, ++mi) {
      const unsigned index = static_cast<unsigned>(row * cm->mb_cols + col);
      if (x->update_mb_segmentation_map) {
        mi->segment_id =
            static_cast<uint8_t>(bc.read_tree(vp8_segment_tree, x->mb_segment_tree_probs));
      } else if (cm->frame_type == 0) {
        // An inter frame without a map update keeps the segment its entry already holds; a key
        // frame starts again from 0.
        mi->segment_id = 0;
      }
      mi->mb_skip_coeff = cm->mb_no_coeff_skip ? static_cast<uint8_t>(bc.read(pbi->prob_skip_false)) : 0;
      mi->has_no_y2 = 0;
      mi->need_to_clamp = 0;
      mi->partitioning = 0;
      if (cm->frame_type == 0) {
        ReadKfModes(pbi, &bc, mi);
      } else {
        ReadInterModes(pbi, &bc, mi, bounds);
      }
      // Tested once the macroblock is read, so the index recorded is the first whose modes may
      // rest on bits past the partition's end. Later entries keep what they held before.
      if (bc.ran_out() && index < pbi->mvs_corrupt_from_mb) {
        pbi->mvs_corrupt_from_mb = index;
        bc.store(&pbi->first_bc);
        return;
      }
      bounds.left -= 128;
      bounds.right -= 128;
    }
    ++mi;  // the border entry
    bounds.top -= 128;
    bounds.bottom -= 128;
  }
  bc.store(&pbi->first_bc);
}
