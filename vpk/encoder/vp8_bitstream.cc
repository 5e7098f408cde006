#include "vpk/encoder/vp8_bitstream.h"

#include <algorithm>
#include <array>
#include <climits>
#include <mutex>
#include <cstring>

#include "vpk/core/vp8_cost.h"
#include "vpk/core/vp8_token_values.h"
#include "vpk/encoder/vp8_mode_decision.h"

namespace {

constexpr size_t kKeyFrameHeaderBytes = 10;
constexpr size_t kInterFrameHeaderBytes = 3;

// Finds the path to |value| below |node|; bits most significant first.
// Sums of the leaf counts below each branch of |node|.
unsigned BranchSums(const vp8_tree_index* tree, int node, const unsigned* counts,
                    unsigned (*branch_counts)[2]) {
  unsigned total = 0;
  for (int bit = 0; bit < 2; ++bit) {
    const int next = tree[node + bit];
    const unsigned sum = next <= 0 ? counts[-next] : BranchSums(tree, next, counts, branch_counts);
    branch_counts[node >> 1][bit] = sum;
    total += sum;
  }
  return total;
}

// The path from node |start| of a tree to each of its leaves 0..N-1: the
// probability index of each branch in the order written and the branch
// taken, so that no branch waits on a walk down the tree. A value without
// a leaf has length 0.
template <int N>
struct TreePaths {
  struct Path {
    uint8_t length = 0;
    uint8_t node[N - 1] = {};  // probability index of branch k
    uint16_t bits = 0;         // branch k taken to the right: bit k
  };
  explicit TreePaths(const vp8_tree_index* tree, int start = 0) {
    for (int value = 0; value < N; ++value) {
      int bits = 0;
      int length = 0;
      if (!vp8_tree_leaf_path(tree, value, &bits, &length, start)) continue;
      Path& path = paths[value];
      path.length = static_cast<uint8_t>(length);
      int node = start;
      for (int k = 0; k < length; ++k) {
        const int bit = (bits >> (length - 1 - k)) & 1;
        path.node[k] = static_cast<uint8_t>(node >> 1);
        path.bits = static_cast<uint16_t>(path.bits | (bit << k));
        node = tree[node + bit];
      }
    }
  }
  Path paths[N];
};

void WriteSignedValue(vp8_bool_encoder* w, int value, int bits, bool sign_for_zero) {
  vp8_write_literal(w, std::abs(value), bits);
  vp8_write_bool(w, value < 0 || (sign_for_zero && value == 0) ? 1 : 0, 128);
}

void WriteQuantDelta(vp8_bool_encoder* w, int delta) {
  if (delta == 0) {
    vp8_write_bool(w, 0, 128);
    return;
  }
  vp8_write_bool(w, 1, 128);
  WriteSignedValue(w, delta, 4, false);
}

void WriteSegmentation(vp8_compressor* cpi, vp8_bool_encoder* w) {
  vp8_mb_context* xd = &cpi->mb.e_mbd;
  vp8_write_bool(w, xd->segmentation_enabled, 128);
  if (!xd->segmentation_enabled) {
    return;
  }
  vp8_write_bool(w, xd->update_mb_segmentation_map, 128);
  vp8_write_bool(w, xd->update_mb_segmentation_data, 128);
  if (xd->update_mb_segmentation_data) {
    vp8_write_bool(w, xd->mb_segment_abs_delta, 128);
    for (int feature = 0; feature < 2; ++feature) {
      for (int s = 0; s < 4; ++s) {
        const int value = xd->segment_feature_data[feature][s];
        if (value == 0) {
          vp8_write_bool(w, 0, 128);
        } else {
          vp8_write_bool(w, 1, 128);
          WriteSignedValue(w, value, vp8_segment_feature_bits[feature], false);
        }
      }
    }
  }
  if (xd->update_mb_segmentation_map) {
    for (uint8_t p : xd->mb_segment_tree_probs) {
      if (p == 255) {
        vp8_write_bool(w, 0, 128);
      } else {
        vp8_write_bool(w, 1, 128);
        vp8_write_literal(w, p, 8);
      }
    }
  }
}

void WriteLoopFilterDeltas(vp8_compressor* cpi, vp8_bool_encoder* w) {
  vp8_mb_context* xd = &cpi->mb.e_mbd;
  vp8_write_bool(w, xd->mode_ref_lf_delta_enabled, 128);
  if (!xd->mode_ref_lf_delta_enabled) {
    return;
  }
  const bool changed =
      memcmp(xd->ref_lf_deltas, cpi->last_ref_lf_deltas, 4) != 0 ||
      memcmp(xd->mode_lf_deltas, cpi->last_mode_lf_deltas, 4) != 0;
  const bool update = changed || cpi->error_resilient != 0;
  vp8_write_bool(w, update, 128);
  if (!update) {
    return;
  }
  auto write_deltas = [&](const int8_t* deltas, int8_t* last) {
    for (int i = 0; i < 4; ++i) {
      if (deltas[i] != last[i] || cpi->error_resilient != 0) {
        last[i] = deltas[i];
        vp8_write_bool(w, 1, 128);
        WriteSignedValue(w, deltas[i], 6, true);
      } else {
        vp8_write_bool(w, 0, 128);
      }
    }
  };
  write_deltas(xd->ref_lf_deltas, cpi->last_ref_lf_deltas);
  write_deltas(xd->mode_lf_deltas, cpi->last_mode_lf_deltas);
}

void WriteKeyFrameModes(vp8_compressor* cpi, vp8_bool_encoder* w) {
  const vp8_common* cm = &cpi->common;
  const vp8_mb_context* xd = &cpi->mb.e_mbd;
  for (int row = 0; row < cm->mb_rows; ++row) {
    const vp8_mode_info* mi = cm->mi + static_cast<ptrdiff_t>(row) * cm->mode_info_stride;
    for (int col = 0; col < cm->mb_cols; ++col, ++mi) {
      if (xd->update_mb_segmentation_map) {
        vp8_write_tree_leaf(w, vp8_segment_tree, xd->mb_segment_tree_probs, mi->segment_id);
      }
      if (cm->mb_no_coeff_skip) {
        vp8_write_bool(w, mi->mb_skip_coeff, cpi->prob_skip_false);
      }
      vp8_write_tree_leaf(w, vp8_kf_ymode_tree, vp8_kf_ymode_probs, mi->mode);
      if (mi->mode == VP8_B_PRED) {
        for (int i = 0; i < 16; ++i) {
          const int above = vp8_above_block_mode(mi, i, cm->mode_info_stride);
          const int left = vp8_left_block_mode(mi, i);
          vp8_write_tree_leaf(w, vp8_bmode_tree, vp8_kf_bmode_probs[above][left],
                              mi->bmi[i].mode);
        }
      }
      vp8_write_tree_leaf(w, vp8_uv_mode_tree, vp8_kf_uv_mode_probs, mi->uv_mode);
    }
  }
}

constexpr int kMvShort = 2;
constexpr int kMvLong = 9;
constexpr int kMvLongBits = 10;

// The paths of the symbols written with every inter-frame macroblock,
// found once.
struct InterModePaths {
  TreePaths<4> segment{vp8_segment_tree};
  TreePaths<VP8_MB_MODE_COUNT> ymode{vp8_ymode_tree};
  TreePaths<VP8_MB_MODE_COUNT> uv_mode{vp8_uv_mode_tree};
  TreePaths<VP8_B_MODE_COUNT> bmode{vp8_bmode_tree};
  TreePaths<VP8_MB_MODE_COUNT> mv_ref{vp8_mv_ref_tree};
  TreePaths<4> split_mv{vp8_split_mv_tree};
  TreePaths<VP8_B_MODE_COUNT> sub_mv_ref{vp8_sub_mv_ref_tree};
  TreePaths<8> small_mv{vp8_small_mv_tree};
};
const InterModePaths& ModePaths() {
  static const InterModePaths paths;
  return paths;
}

void WriteMvComponent(vp8_bool_encoder_local& run, const InterModePaths& paths, int v, const uint8_t* p) {
  const int x = std::abs(v);
  if (x < 8) {
    run.put(0, p[0]);
    run.put_path(paths.small_mv.paths[x], p + kMvShort);
  } else {
    run.put(1, p[0]);
    for (int i = 0; i < 3; ++i) run.put((x >> i) & 1, p[kMvLong + i]);
    for (int i = kMvLongBits - 1; i > 3; --i) run.put((x >> i) & 1, p[kMvLong + i]);
    if (x & 0xfff0) run.put((x >> 3) & 1, p[kMvLong + 3]);
  }
  if (x != 0) run.put(v < 0, p[1]);
}

void WriteMv(vp8_bool_encoder_local& run, const InterModePaths& paths, vp8_mv diff,
             const uint8_t mvc[2][kVp8MvProbCount]) {
  WriteMvComponent(run, paths, diff.row >> 1, mvc[0]);
  WriteMvComponent(run, paths, diff.col >> 1, mvc[1]);
}

// New probability of a two-way decision: a for the 0 branch, b for the 1.
int TwoWayProbability(unsigned a, unsigned b, int old_p) {
  if (a + b == 0) return old_p;
  const int p = static_cast<int>((static_cast<uint64_t>(a) * 255 / (a + b)) & ~1ull);
  return p == 0 ? 1 : p;
}

// Updates of one component's 19 vector probabilities from its counts;
// true when any changed.
bool WriteMvComponentUpdates(vp8_compressor* cpi, vp8_bool_encoder* w, int component) {
  const unsigned* counts = cpi->counts.mv[component] + kVp8MvMaxValue;
  unsigned branch[kVp8MvProbCount][2] = {};
  unsigned short_counts[8] = {};
  for (int v = -kVp8MvMaxValue; v <= kVp8MvMaxValue; ++v) {
    const unsigned c = counts[v];
    if (c == 0) continue;
    const int x = std::abs(v);
    branch[0][x >= 8 ? 1 : 0] += c;
    if (v != 0) branch[1][v < 0 ? 1 : 0] += c;
    if (x < 8) {
      short_counts[x] += c;
    } else {
      for (int i = 0; i < kMvLongBits; ++i) branch[kMvLong + i][(x >> i) & 1] += c;
    }
  }
  unsigned short_branches[7][2];
  BranchSums(vp8_small_mv_tree, 0, short_counts, short_branches);
  for (int i = 0; i < 7; ++i) {
    branch[kMvShort + i][0] = short_branches[i][0];
    branch[kMvShort + i][1] = short_branches[i][1];
  }
  uint8_t* probs = cpi->common.fc.mvc[component];
  bool changed = false;
  for (int i = 0; i < kVp8MvProbCount; ++i) {
    const int old_p = probs[i];
    const int new_p = TwoWayProbability(branch[i][0], branch[i][1], old_p);
    const int u = vp8_mv_update_probs[component][i];
    const int update_cost = ((vp8_bit_cost[255 - u] - vp8_bit_cost[u] + 128) >> 8) + 6;
    if (update_cost < vp8_branch_cost(branch[i], old_p) - vp8_branch_cost(branch[i], new_p)) {
      vp8_write_bool(w, 1, u);
      vp8_write_literal(w, new_p >> 1, 7);
      probs[i] = static_cast<uint8_t>(new_p);
      changed |= new_p != old_p;
    } else {
      vp8_write_bool(w, 0, u);
    }
  }
  return changed;
}

// Luma or chroma mode probabilities from the frame's counts when the new
// ones pay for themselves.
void WriteModeProbUpdates(vp8_bool_encoder* w, int tokens, const vp8_tree_index* tree,
                          const unsigned* counts, uint8_t* probs) {
  uint8_t fresh[4];
  unsigned branches[4][2];
  vp8_tree_probs_from_counts(tokens, tree, fresh, branches, counts);
  int new_cost = 0;
  int old_cost = 0;
  for (int i = 0; i < tokens - 1; ++i) {
    new_cost += vp8_branch_cost(branches[i], fresh[i]);
    old_cost += vp8_branch_cost(branches[i], probs[i]);
  }
  if (new_cost + (tokens - 1) * 256 < old_cost) {
    vp8_write_bool(w, 1, 128);
    for (int i = 0; i < tokens - 1; ++i) {
      probs[i] = fresh[i] == 0 ? 1 : fresh[i];
      vp8_write_literal(w, probs[i], 8);
    }
  } else {
    vp8_write_bool(w, 0, 128);
  }
}

// The partitioning, then per partition its sub-block mode in the context of
// its first block's left and above vectors: the left or above vector when
// equal to it, zero, or a new vector against |best|.
void WriteSplitMvs(vp8_bool_encoder_local& run, const InterModePaths& paths, const vp8_common* cm,
                   const vp8_mode_info* mi, vp8_mv best) {
  const int part = mi->partitioning;
  run.put_path(paths.split_mv.paths[part], vp8_split_mv_probs);
  const uint8_t* map = vp8_split_mv_maps[part];
  for (int j = 0; j < vp8_split_mv_counts[part]; ++j) {
    int k = 0;
    while (map[k] != j) ++k;
    const vp8_mv left = vp8_left_block_mv(mi, k);
    const vp8_mv above = vp8_above_block_mv(mi, k, cm->mode_info_stride);
    const vp8_mv mv = mi->bmi[k].mv;
    const int sub = vp8_split_sub_mode(mv, left, above);
    run.put_path(paths.sub_mv_ref.paths[sub],
                 vp8_sub_mv_ref_probs[vp8_split_mv_context(left, above)]);
    if (sub == VP8_NEW4X4) {
      const vp8_mv diff{static_cast<int16_t>(mv.row - best.row),
                        static_cast<int16_t>(mv.col - best.col)};
      WriteMv(run, paths, diff, cm->fc.mvc);
    }
  }
}

void WriteInterFrameModes(vp8_compressor* cpi, vp8_bool_encoder* w) {
  constexpr int kModesAhead = 8;
  vp8_common* cm = &cpi->common;
  const vp8_mb_context* xd = &cpi->mb.e_mbd;
  vp8_ref_frame_probs(cpi->counts.ref, &cpi->prob_intra_coded, &cpi->prob_last_coded,
                      &cpi->prob_gf_coded);
  vp8_write_literal(w, cpi->prob_intra_coded, 8);
  vp8_write_literal(w, cpi->prob_last_coded, 8);
  vp8_write_literal(w, cpi->prob_gf_coded, 8);
  WriteModeProbUpdates(w, 5, vp8_ymode_tree, cpi->counts.ymode, cm->fc.ymode_prob);
  WriteModeProbUpdates(w, 4, vp8_uv_mode_tree, cpi->counts.uv_mode, cm->fc.uv_mode_prob);
  for (int c = 0; c < 2; ++c) {
    if (WriteMvComponentUpdates(cpi, w, c)) vp8_build_mv_cost_table(cpi, c);
  }
  vp8_mb_context edges = *xd;
  const InterModePaths& paths = ModePaths();
  vp8_bool_encoder_local run(w);
  for (int row = 0; row < cm->mb_rows; ++row) {
    vp8_mode_info* mi = cm->mi + static_cast<ptrdiff_t>(row) * cm->mode_info_stride;
    edges.mb_to_top_edge = -(row * 128);
    edges.mb_to_bottom_edge = (cm->mb_rows - 1 - row) * 128;
    for (int col = 0; col < cm->mb_cols; ++col, ++mi) {
      // The mode records and near-vector records eight macroblocks on: the
      // frame's records are out of the nearer caches when its modes are
      // written, and each macroblock's first test waits on its record.
      // From a row's end, those of the next row's start.
      if (row + 1 < cm->mb_rows || col + kModesAhead < cm->mb_cols) {
        __builtin_prefetch(mi + kModesAhead);
        if (const vp8_near_record* record = vp8_near_record_of(cpi, mi + kModesAhead, 0)) {
          __builtin_prefetch(record);
        }
      }
      edges.mb_to_left_edge = -(col * 128);
      edges.mb_to_right_edge = (cm->mb_cols - 1 - col) * 128;
      if (xd->update_mb_segmentation_map) {
        run.put_path(paths.segment.paths[mi->segment_id], xd->mb_segment_tree_probs);
      }
      if (cm->mb_no_coeff_skip) {
        run.put(mi->mb_skip_coeff, cpi->prob_skip_false);
      }
      if (mi->ref_frame == VP8_INTRA_FRAME) {
        run.put(0, cpi->prob_intra_coded);
        run.put_path(paths.ymode.paths[mi->mode], cm->fc.ymode_prob);
        if (mi->mode == VP8_B_PRED) {
          for (const vp8_b_info& b : mi->bmi) {
            run.put_path(paths.bmode.paths[b.mode], cm->fc.bmode_prob);
          }
        }
        run.put_path(paths.uv_mode.paths[mi->uv_mode], cm->fc.uv_mode_prob);
        continue;
      }
      run.put(1, cpi->prob_intra_coded);
      if (mi->ref_frame == VP8_LAST_FRAME) {
        run.put(0, cpi->prob_last_coded);
      } else {
        run.put(1, cpi->prob_last_coded);
        run.put(mi->ref_frame == VP8_ALTREF_FRAME, cpi->prob_gf_coded);
      }
      vp8_mv near_mvs[4];
      int cnt[4];
      const vp8_near_record* record =
          vp8_near_record_of(cpi, mi, cm->ref_frame_sign_bias[mi->ref_frame]);
      if (record != nullptr && record->pass == cpi->mode_pass) {
        // Mode choice found them for this reference's sign bias in this pass.
        near_mvs[0] = record->best_mv;
        for (int i = 0; i < 4; ++i) cnt[i] = record->cnt[i];
      } else {
        vp8_near_mv_candidates(cm, mi, mi->ref_frame, near_mvs, cnt);
        vp8_clamp_mv_to_umv_border(&near_mvs[0], &edges);
      }
      uint8_t probs[4];
      for (int i = 0; i < 4; ++i) probs[i] = vp8_mode_contexts[cnt[i]][i];
      run.put_path(paths.mv_ref.paths[mi->mode], probs);
      if (mi->mode == VP8_NEWMV) {
        const vp8_mv diff{static_cast<int16_t>(mi->mv.row - near_mvs[0].row),
                          static_cast<int16_t>(mi->mv.col - near_mvs[0].col)};
        WriteMv(run, paths, diff, cm->fc.mvc);
      } else if (mi->mode == VP8_SPLITMV) {
        WriteSplitMvs(run, paths, cm, mi, near_mvs[0]);
      }
    }
  }
  run.store();
}

void PutLe24(uint8_t* p, size_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}

// Raises the truncation error unless |bytes| more fit before the last
// byte of the space.
void CheckSpace(vp8_compressor* cpi, const uint8_t* at, const uint8_t* end, size_t bytes) {
  if (at > end || static_cast<size_t>(end - at) <= bytes) {
    vp8_raise_error(&cpi->common.error, VPK_STATUS_CORRUPT_FRAME,
                    "Truncated packet or corrupt partition ");
  }
}

}  // namespace

void vp8_build_mv_cost_table(vp8_compressor* cpi, int component) {
  const uint8_t* p = cpi->common.fc.mvc[component];
  int short_costs[8];
  vp8_tree_costs(short_costs, p + kMvShort, vp8_small_mv_tree);
  int* cost = cpi->mvcost_table[component] + kVp8MvMaxValue;
  cpi->mvcost[component] = cost;
  cost[0] = short_costs[0] + vp8_bit_cost[p[0]];
  for (int m = 1; m <= kVp8MvMaxValue; ++m) {
    int c;
    if (m < 8) {
      c = short_costs[m] + vp8_bit_cost[p[0]];
    } else {
      c = vp8_bit_cost[255 - p[0]];
      for (int i = 0; i < 3; ++i) c += vp8_branch_cost(p[kMvLong + i], (m >> i) & 1);
      for (int i = kMvLongBits - 1; i > 3; --i) c += vp8_branch_cost(p[kMvLong + i], (m >> i) & 1);
      if (m & 0xfff0) c += vp8_branch_cost(p[kMvLong + 3], (m >> 3) & 1);
    }
    cost[m] = c + vp8_bit_cost[p[1]];
    cost[-m] = c + vp8_bit_cost[255 - p[1]];
  }
}

void vp8_write_mv(vp8_bool_encoder* w, vp8_mv diff, const uint8_t mvc[2][kVp8MvProbCount]) {
  vp8_bool_encoder_local run(w);
  WriteMv(run, ModePaths(), diff, mvc);
  run.store();
}

void vp8_ref_frame_probs(const unsigned counts[VP8_REF_FRAME_COUNT], int* prob_intra,
                         int* prob_last, int* prob_golden) {
  const uint64_t i = counts[0], l = counts[1], g = counts[2], a = counts[3];
  auto ratio = [](uint64_t part, uint64_t whole) {
    if (whole == 0) return 128;
    const int p = static_cast<int>(part * 255 / whole);
    return p == 0 ? 1 : p;
  };
  *prob_intra = ratio(i, i + l + g + a);
  *prob_last = ratio(l, l + g + a);
  *prob_golden = ratio(g, g + a);
}

void vp8_write_tree(vp8_bool_encoder* w, const vp8_tree_index* tree, const uint8_t* probs,
                    int bits, int length, int start) {
  vp8_bool_encoder_local run(w);
  int node = start;
  for (int k = length - 1; k >= 0; --k) {
    const int bit = (bits >> k) & 1;
    run.put(bit, probs[node >> 1]);
    node = tree[node + bit];
  }
  run.store();
}

void vp8_write_tree_leaf(vp8_bool_encoder* w, const vp8_tree_index* tree, const uint8_t* probs,
                         int value, int start) {
  int bits = 0;
  int length = 0;
  vp8_tree_leaf_path(tree, value, &bits, &length, start);
  vp8_write_tree(w, tree, probs, bits, length, start);
}

void vp8_tree_probs_from_counts(int tokens, const vp8_tree_index* tree, uint8_t* probs,
                                unsigned (*branch_counts)[2], const unsigned* counts) {
  BranchSums(tree, 0, counts, branch_counts);
  for (int node = 0; node < tokens - 1; ++node) {
    const unsigned c0 = branch_counts[node][0];
    const unsigned total = c0 + branch_counts[node][1];
    if (total == 0) {
      probs[node] = 128;
      continue;
    }
    const uint64_t p = (total / 2 + 256ull * c0) / total;
    probs[node] = static_cast<uint8_t>(std::clamp<uint64_t>(p, 1, 255));
  }
}

int vp8_branch_cost(const unsigned counts[2], int p) {
  return static_cast<int>((static_cast<int64_t>(counts[0]) * vp8_bit_cost[p] +
                           static_cast<int64_t>(counts[1]) * vp8_bit_cost[255 - p]) >>
                          8);
}

namespace {

// The tokens' tree branches as the packer lays them out: for each start
// (the root, or past the end-of-block branch) and token, its path, and the
// branch taken at step k in byte k of |bits| with their number. Below the
// categories (which leave the tree's spine) the branches' probabilities
// are those of the nodes from the start on, one after another.
struct TokenLayout {
  TokenLayout() {
    for (int start = 0; start < 2; ++start) {
      const TreePaths<kVp8Tokens> paths(vp8_coef_tree, 2 * start);
      for (int token = 0; token < kVp8Tokens; ++token) {
        const auto& path = paths.paths[token];
        tree[start][token] = path;
        for (int k = 0; k < path.length; ++k) {
          bits[start][token][k] = static_cast<uint8_t>((path.bits >> k) & 1u);
        }
        length[start][token] = path.length;
      }
    }
  }
  TreePaths<kVp8Tokens>::Path tree[2][kVp8Tokens];
  uint8_t bits[2][kVp8Tokens][8] = {};
  uint8_t length[2][kVp8Tokens];
};

constexpr int kFirstCategoryToken = 5;
// Tokens laid out per run of booleans: at most 7 tree branches (a category
// from the root), 11 extra bits and the sign each, and room for the 8
// bytes every token stores whole.
constexpr int kPackChunkTokens = 128;
constexpr int kPackChunkBools = kPackChunkTokens * (7 + 11 + 1) + 8;

// The booleans of a run of tokens, one after another: the bit of each, and
// kPackChunkBools bytes on, its probability.
struct LaidOutBools {
  uint8_t bits[kPackChunkBools];
  uint8_t probs[kPackChunkBools];
};
constexpr ptrdiff_t kProbsOffset = offsetof(LaidOutBools, probs);

// The booleans of category token |t| (tree branches with the nodes of
// |row|, extra bits, sign) at |at| on in a LaidOutBools; the place after
// them. Out of line: they come rarely, and inlined they took registers the
// common tokens need.
__attribute__((noinline)) uint8_t* LayOutCategoryToken(const TokenLayout& layout,
                                                       const uint8_t* row, int start,
                                                       const vp8_token* t, uint8_t* at) {
  const int token = t->token;
  const auto& path = layout.tree[start][token];
  for (int k = 0; k < path.length; ++k) {
    at[kProbsOffset] = row[path.node[k]];
    *at++ = static_cast<uint8_t>((path.bits >> k) & 1);
  }
  const int extra_bits = vp8_token_ranges[token][2];
  const int beyond = t->extra >> 1;
  const uint8_t* extra_probs = vp8_cat_extra_probs[token - kFirstCategoryToken];
  for (int k = 0; k < extra_bits; ++k) {
    at[kProbsOffset] = extra_probs[k];
    *at++ = static_cast<uint8_t>((beyond >> (extra_bits - 1 - k)) & 1);
  }
  at[kProbsOffset] = 128;
  *at = static_cast<uint8_t>(t->extra & 1);
  return at + 1;
}

// Lays out the booleans of |t| at |at| on in a LaidOutBools (probabilities
// from the rows |rows|); the place after them.
inline __attribute__((always_inline)) uint8_t* LayOutToken(const TokenLayout& layout,
                                                           const uint8_t* rows, const vp8_token* t,
                                                           uint8_t* at) {
  const int token = t->token;
  // Past the end-of-block branch after a zero token.
  const int start = t->row >> 7;
  const uint8_t* row = rows + (t->row & (kVp8TokenSkipEob - 1)) * kVp8EntropyNodes;
  // One test for the categories: as two, the common tokens took a branch
  // either way, by turns.
  if (static_cast<unsigned>(token - kFirstCategoryToken) <
      static_cast<unsigned>(kVp8EobToken - kFirstCategoryToken)) {
    return LayOutCategoryToken(layout, row, start, t, at);
  }
  // Nodes start.. in turn: 8 bytes from the start node stay in the row.
  memcpy(at + kProbsOffset, row + start, 8);
  memcpy(at, layout.bits[start][token], 8);
  at += layout.length[start][token];
  // The sign, kept only after a token with a value.
  at[kProbsOffset] = 128;
  *at = static_cast<uint8_t>(t->extra & 1);
  return at + (token != kVp8EobToken && token != kVp8ZeroToken ? 1 : 0);
}

}  // namespace

void vp8_pack_tokens(vp8_bool_encoder* w, const vp8_coef_probs& coef_probs, const vp8_token* t,
                     const vp8_token* end) {
  static const TokenLayout layout;
  // The probabilities as one array of rows of kVp8EntropyNodes.
  const uint8_t* rows = reinterpret_cast<const uint8_t*>(&coef_probs);
  vp8_bool_encoder_local run(w);
  // The tokens' booleans are laid out a chunk of tokens at a time, then
  // written one after another. Written token by token, each token's
  // number of branches, and whether it has a sign, were branches the
  // processor mispredicted; laid out, a token stores its first 8 branches
  // whole and steps on by its count. The next chunk is laid out while the
  // last one is written, a token per boolean: the writes wait on each
  // other's range, and the lay-out fills the time.
  LaidOutBools laid[2];
  uint8_t* now = laid[0].bits;
  uint8_t* now_end = now;
  {
    const vp8_token* chunk_end = end - t > kPackChunkTokens ? t + kPackChunkTokens : end;
    for (; t < chunk_end; ++t) now_end = LayOutToken(layout, rows, t, now_end);
  }
  int current = 0;
  while (now < now_end) {
    uint8_t* next = laid[current ^ 1].bits;
    uint8_t* next_end = next;
    const vp8_token* chunk_end = end - t > kPackChunkTokens ? t + kPackChunkTokens : end;
    // Every token codes at least one boolean, so the chunk's tokens end
    // before the last chunk's booleans, unless the tokens run out.
    const vp8_token* together = chunk_end - t < now_end - now ? chunk_end : t + (now_end - now);
    for (; t < together; ++t, ++now) {
      next_end = LayOutToken(layout, rows, t, next_end);
      run.put(now[0], now[kProbsOffset]);
    }
    for (; t < chunk_end; ++t) next_end = LayOutToken(layout, rows, t, next_end);
    for (; now < now_end; ++now) run.put(now[0], now[kProbsOffset]);
    current ^= 1;
    now = next;
    now_end = next_end;
  }
  run.store();
}

void vp8_write_coef_prob_updates(vp8_compressor* cpi, vp8_bool_encoder* w) {
  auto& probs = cpi->common.fc.coef_probs;
  const bool per_band = (cpi->error_resilient & 2) != 0;
  const bool key = cpi->common.frame_type == 0;
  for (int i = 0; i < kVp8BlockTypes; ++i) {
    for (int j = 0; j < kVp8CoefBands; ++j) {
      uint8_t fresh[kVp8PrevCoefContexts][kVp8EntropyNodes];
      unsigned branches[kVp8PrevCoefContexts][kVp8EntropyNodes][2];
      for (int k = 0; k < kVp8PrevCoefContexts; ++k) {
        vp8_tree_probs_from_counts(kVp8Tokens, vp8_coef_tree, fresh[k], branches[k],
                                   cpi->counts.coef[i][j][k]);
      }
      auto savings = [&](int k, int l) {
        const int u = vp8_coef_update_probs[i][j][k][l];
        return vp8_branch_cost(branches[k][l], probs[i][j][k][l]) -
               vp8_branch_cost(branches[k][l], fresh[k][l]) -
               ((vp8_bit_cost[255 - u] - vp8_bit_cost[u]) >> 8) - 8;
      };
      // With independent partitions the decision is per band and node.
      bool band_update[kVp8EntropyNodes] = {};
      if (per_band) {
        for (int l = 0; l < kVp8EntropyNodes; ++l) {
          int sum = 0;
          for (int k = 0; k < kVp8PrevCoefContexts; ++k) sum += savings(k, l);
          band_update[l] = sum > 0;
        }
      }
      for (int k = 0; k < kVp8PrevCoefContexts; ++k) {
        for (int l = 0; l < kVp8EntropyNodes; ++l) {
          const int new_p = fresh[k][l];
          bool update = per_band ? band_update[l] : savings(k, l) > 0;
          if (per_band && key && new_p != probs[i][j][k][l]) update = true;
          vp8_write_bool(w, update, vp8_coef_update_probs[i][j][k][l]);
          if (update) {
            vp8_write_literal(w, new_p, 8);
            probs[i][j][k][l] = static_cast<uint8_t>(new_p);
          }
        }
      }
    }
  }
}

void vp8_pack_bitstream(vp8_compressor* cpi, const vp8_token_list* rows, uint8_t* dest,
                        uint8_t* dest_end, size_t* size) {
  vp8_common* cm = &cpi->common;
  const bool key = cm->frame_type == 0;
  const size_t header = key ? kKeyFrameHeaderBytes : kInterFrameHeaderBytes;
  // A key frame checks its whole 10-byte header, not only the 3-byte tag:
  // the start code and sizes are written next, and a buffer of 3 to 9 bytes
  // would be written past its end.
  CheckSpace(cpi, dest, dest_end, header);
  if (key) {
    dest[3] = 0x9d;
    dest[4] = 0x01;
    dest[5] = 0x2a;
    const int w = cm->width | (cm->horiz_scale << 14);
    const int h = cm->height | (cm->vert_scale << 14);
    dest[6] = static_cast<uint8_t>(w);
    dest[7] = static_cast<uint8_t>(w >> 8);
    dest[8] = static_cast<uint8_t>(h);
    dest[9] = static_cast<uint8_t>(h >> 8);
  }

  vp8_bool_encoder first;
  first.error = &cm->error;
  vp8_bool_encoder_start(&first, dest + header, dest_end);
  vp8_bool_encoder* w = &first;
  if (key) {
    vp8_write_bool(w, cm->color_space, 128);
    vp8_write_bool(w, cm->clamp_type, 128);
  }
  WriteSegmentation(cpi, w);
  vp8_write_bool(w, cm->filter_type, 128);
  vp8_write_literal(w, cm->filter_level, 6);
  vp8_write_literal(w, cm->sharpness_level, 3);
  WriteLoopFilterDeltas(cpi, w);
  vp8_write_literal(w, cm->multi_token_partition, 2);
  vp8_write_literal(w, cm->base_qindex, 7);
  for (int delta : {cm->y1dc_delta_q, cm->y2dc_delta_q, cm->y2ac_delta_q, cm->uvdc_delta_q,
                    cm->uvac_delta_q}) {
    WriteQuantDelta(w, delta);
  }
  if (!key) {
    vp8_write_bool(w, cm->refresh_golden_frame, 128);
    vp8_write_bool(w, cm->refresh_alt_ref_frame, 128);
    if (!cm->refresh_golden_frame) vp8_write_literal(w, cm->copy_buffer_to_gf, 2);
    if (!cm->refresh_alt_ref_frame) vp8_write_literal(w, cm->copy_buffer_to_arf, 2);
    vp8_write_bool(w, cm->ref_frame_sign_bias[VP8_GOLDEN_FRAME], 128);
    vp8_write_bool(w, cm->ref_frame_sign_bias[VP8_ALTREF_FRAME], 128);
  }
  if (cpi->error_resilient & 2) {
    cm->refresh_entropy_probs = key ? 1 : 0;
  }
  vp8_write_bool(w, cm->refresh_entropy_probs, 128);
  if (!key) {
    vp8_write_bool(w, cm->refresh_last_frame, 128);
  }
  if (!cm->refresh_entropy_probs) {
    cm->lfc = cm->fc;  // the next frame starts from these again
  }
  vp8_write_coef_prob_updates(cpi, w);
  vp8_write_bool(w, cm->mb_no_coeff_skip, 128);
  if (cm->mb_no_coeff_skip) {
    const int mbs = cm->mbs > 0 ? cm->mbs : 1;
    cpi->prob_skip_false = std::clamp((mbs - cpi->counts.skip) * 256 / mbs, 1, 255);
    vp8_write_literal(w, cpi->prob_skip_false, 8);
  }
  if (key) {
    WriteKeyFrameModes(cpi, w);
  } else {
    WriteInterFrameModes(cpi, w);
  }
  vp8_bool_encoder_stop(w);

  const size_t first_size = first.position;
  const uint32_t tag = (key ? 0 : 1) | (cm->version << 1) | (cm->show_frame << 4) |
                       (static_cast<uint32_t>(first_size) << 5);
  dest[0] = static_cast<uint8_t>(tag);
  dest[1] = static_cast<uint8_t>(tag >> 8);
  dest[2] = static_cast<uint8_t>(tag >> 16);

  const int partitions = 1 << cm->multi_token_partition;
  uint8_t* at = dest + header + first_size;
  size_t total = header + first_size;
  uint8_t* table = at;
  if (partitions > 1) {
    const size_t table_bytes = 3 * static_cast<size_t>(partitions - 1);
    CheckSpace(cpi, at, dest_end, table_bytes);
    at += table_bytes;
    total += table_bytes;
  }
  cpi->partition_sizes[0] = total;
  cpi->partition_count = partitions + 1;
  for (int p = 0; p < partitions; ++p) {
    vp8_bool_encoder tw;
    tw.error = &cm->error;
    vp8_bool_encoder_start(&tw, at, dest_end);
    for (int r = p; r < cm->mb_rows; r += partitions) {
      vp8_pack_tokens(&tw, cm->fc.coef_probs, rows[r].start, rows[r].stop);
    }
    vp8_bool_encoder_stop(&tw);
    if (p < partitions - 1) {
      PutLe24(table + 3 * p, tw.position);
    }
    cpi->partition_sizes[p + 1] = tw.position;
    at += tw.position;
    total += tw.position;
  }
  *size = total;
}

namespace {

void SplitDown(const vp8_tree_index* tree, const uint8_t* probs, int node, unsigned count,
               unsigned* leaves) {
  const unsigned left = static_cast<unsigned>((static_cast<uint64_t>(count) * probs[node >> 1]) >> 8);
  const unsigned parts[2] = {left, count - left};
  for (int bit = 0; bit < 2; ++bit) {
    const int next = tree[node + bit];
    if (next <= 0) {
      leaves[-next] += parts[bit];
    } else {
      SplitDown(tree, probs, next, parts[bit], leaves);
    }
  }
}

// Savings of one node's probability update, less the update flag's cost.
int NodeSavings(const unsigned branch[2], int old_p, int new_p, int u) {
  return vp8_branch_cost(branch, old_p) - vp8_branch_cost(branch, new_p) -
         ((vp8_bit_cost[255 - u] - vp8_bit_cost[u]) >> 8);
}

}  // namespace

void vp8_default_kf_coef_counts(unsigned counts[kVp8BlockTypes][kVp8CoefBands]
                                               [kVp8PrevCoefContexts][kVp8Tokens]) {
  for (int i = 0; i < kVp8BlockTypes; ++i) {
    for (int j = 0; j < kVp8CoefBands; ++j) {
      for (int k = 0; k < kVp8PrevCoefContexts; ++k) {
        for (int t = 0; t < kVp8Tokens; ++t) counts[i][j][k][t] = 0;
        SplitDown(vp8_coef_tree, vp8_default_coef_probs[i][j][k], 0, 256, counts[i][j][k]);
      }
    }
  }
}

int vp8_estimate_entropy_savings(vp8_compressor* cpi) {
  const vp8_common* cm = &cpi->common;
  const bool key = cm->frame_type == 0;
  int64_t savings = 0;
  if (!key) {
    int new_intra, new_last, new_golden;
    vp8_ref_frame_probs(cpi->counts.ref, &new_intra, &new_last, &new_golden);
    int old_costs[VP8_REF_FRAME_COUNT], new_costs[VP8_REF_FRAME_COUNT];
    vp8_ref_frame_cost_table(old_costs, cpi->prob_intra_coded, cpi->prob_last_coded,
                             cpi->prob_gf_coded);
    vp8_ref_frame_cost_table(new_costs, new_intra, new_last, new_golden);
    int64_t old_total = 0, new_total = 0;
    for (int r = 0; r < VP8_REF_FRAME_COUNT; ++r) {
      old_total += static_cast<int64_t>(cpi->counts.ref[r]) * old_costs[r];
      new_total += static_cast<int64_t>(cpi->counts.ref[r]) * new_costs[r];
    }
    savings += (old_total - new_total) / 256;
  }
  static unsigned defaults[kVp8BlockTypes][kVp8CoefBands][kVp8PrevCoefContexts][kVp8Tokens];
  static std::once_flag defaults_once;
  std::call_once(defaults_once, [] { vp8_default_kf_coef_counts(defaults); });
  const auto& probs = cm->fc.coef_probs;
  const bool per_band = (cpi->error_resilient & 2) != 0;
  for (int i = 0; i < kVp8BlockTypes; ++i) {
    for (int j = 0; j < kVp8CoefBands; ++j) {
      if (per_band) {
        unsigned sums[kVp8Tokens] = {};
        for (int k = 0; k < kVp8PrevCoefContexts; ++k) {
          const unsigned* c = key ? defaults[i][j][k] : cpi->counts.coef[i][j][k];
          for (int t = 0; t < kVp8Tokens; ++t) {
            sums[t] = c[t] > UINT_MAX - sums[t] ? UINT_MAX : sums[t] + c[t];
          }
        }
        uint8_t fresh[kVp8EntropyNodes];
        unsigned band_branches[kVp8EntropyNodes][2];
        vp8_tree_probs_from_counts(kVp8Tokens, vp8_coef_tree, fresh, band_branches, sums);
        for (int l = 0; l < kVp8EntropyNodes; ++l) {
          int64_t sum = 0;
          for (int k = 0; k < kVp8PrevCoefContexts; ++k) {
            const unsigned* c = key ? defaults[i][j][k] : cpi->counts.coef[i][j][k];
            unsigned branches[kVp8EntropyNodes][2];
            uint8_t unused[kVp8EntropyNodes];
            vp8_tree_probs_from_counts(kVp8Tokens, vp8_coef_tree, unused, branches, c);
            if (key && fresh[l] == probs[i][j][k][l]) continue;
            sum += NodeSavings(branches[l], probs[i][j][k][l], fresh[l],
                               vp8_coef_update_probs[i][j][k][l]) -
                   8;
          }
          if (sum > 0 || key) savings += sum;
        }
        continue;
      }
      for (int k = 0; k < kVp8PrevCoefContexts; ++k) {
        uint8_t fresh[kVp8EntropyNodes];
        unsigned branches[kVp8EntropyNodes][2];
        vp8_tree_probs_from_counts(kVp8Tokens, vp8_coef_tree, fresh, branches,
                                   cpi->counts.coef[i][j][k]);
        for (int l = 0; l < kVp8EntropyNodes; ++l) {
          const int s = NodeSavings(branches[l], probs[i][j][k][l], fresh[l],
                                    vp8_coef_update_probs[i][j][k][l]);
          if (s >= 9) savings += s - 8;
        }
      }
    }
  }
  return savings > INT_MAX ? INT_MAX : savings < INT_MIN ? INT_MIN : static_cast<int>(savings);
}
