/*
 * Prices coding decisions in 1/256 bit by adding up table entries along the paths of binary coding
 * trees. A tree is an array of pairs: an entry above 0 is the index of the next pair, and an entry
 * of 0 or below is a leaf holding its negated value. Probabilities are stored one per pair, so
 * both the pricing of one known path and the recursion that prices all leaves look them up at half
 * the pair's index. The mode tables are filled by that recursion.
 */
#include "vpk/core/vp8_cost.h"

// max(1, floor(256 * log2(256 / p) - 0.95)) for p = 1..255.
const int vp8_bit_cost[256] = {
    2047, 2047, 1791, 1641, 1535, 1452, 1385, 1328, 1279, 1235, 1196, 1161,
    1129, 1099, 1072, 1046, 1023, 1000, 979, 959, 940, 922, 905, 889,
    873, 858, 843, 829, 816, 803, 790, 778, 767, 755, 744, 733,
    723, 713, 703, 693, 684, 675, 666, 657, 649, 641, 633, 625,
    617, 609, 602, 594, 587, 580, 573, 567, 560, 553, 547, 541,
    534, 528, 522, 516, 511, 505, 499, 494, 488, 483, 477, 472,
    467, 462, 457, 452, 447, 442, 437, 433, 428, 424, 419, 415,
    410, 406, 401, 397, 393, 389, 385, 381, 377, 373, 369, 365,
    361, 357, 353, 349, 346, 342, 338, 335, 331, 328, 324, 321,
    317, 314, 311, 307, 304, 301, 297, 294, 291, 288, 285, 281,
    278, 275, 272, 269, 266, 263, 260, 257, 255, 252, 249, 246,
    243, 240, 238, 235, 232, 229, 227, 224, 221, 219, 216, 214,
    211, 208, 206, 203, 201, 198, 196, 194, 191, 189, 186, 184,
    181, 179, 177, 174, 172, 170, 168, 165, 163, 161, 159, 156,
    154, 152, 150, 148, 145, 143, 141, 139, 137, 135, 133, 131,
    129, 127, 125, 123, 121, 119, 117, 115, 113, 111, 109, 107,
    105, 103, 101, 99, 97, 95, 93, 92, 90, 88, 86, 84,
    82, 81, 79, 77, 75, 73, 72, 70, 68, 66, 65, 63,
    61, 60, 58, 56, 55, 53, 51, 50, 48, 46, 45, 43,
    41, 40, 38, 37, 35, 33, 32, 30, 29, 27, 25, 24,
    22, 21, 19, 18, 16, 15, 13, 12, 10, 9, 7, 6,
    4, 3, 1, 1
};

namespace {

// Depth-first search that appends each branch taken to |*bits| and takes it back when the subtree
// lacks |value|, so a failed call leaves both outputs as they were on entry.
bool LeafPath(const vp8_tree_index* tree, int node, int value, int* bits, int* length) {
  for (int bit = 0; bit < 2; ++bit) {
    const int next = tree[node + bit];
    *bits = (*bits << 1) | bit;
    ++*length;
    // The test is <= 0 because leaf 0 is stored as 0, which means that no link can lead back to
    // pair 0.
    if (next <= 0 ? -next == value : LeafPath(tree, next, value, bits, length)) {
      return true;
    }
    *bits >>= 1;
    --*length;
  }
  return false;
}

}  // namespace

bool vp8_tree_leaf_path(const vp8_tree_index* tree, int value, int* bits, int* length,
                        int start) {
  *bits = 0;
  *length = 0;
  return LeafPath(tree, start, value, bits, length);
}

// |length| must not run past the leaf: there |node| is a negated leaf value, no longer a pair
// index. A length of 0 costs 0.
int vp8_tree_cost(int length, const vp8_tree_index* tree, const uint8_t* probs, int bits,
                  int start) {
  int cost = 0;
  int node = start;
  for (int k = length - 1; k >= 0; --k) {
    const int bit = (bits >> k) & 1;
    cost += vp8_branch_cost(probs[node >> 1], bit);
    node = tree[node + bit];
  }
  return cost;
}

// With all three probabilities at 128, intra costs 255, LAST 257 + 255 = 512, GOLDEN 257 + 257 +
// 255 = 769 and ALTREF 3 * 257 = 771.
void vp8_ref_frame_cost_table(int costs[VP8_REF_FRAME_COUNT], int prob_intra, int prob_last,
                              int prob_golden) {
  costs[VP8_INTRA_FRAME] = vp8_bit_cost[prob_intra];
  const int inter = vp8_bit_cost[255 - prob_intra];
  costs[VP8_LAST_FRAME] = inter + vp8_bit_cost[prob_last];
  costs[VP8_GOLDEN_FRAME] = inter + vp8_bit_cost[255 - prob_last] + vp8_bit_cost[prob_golden];
  costs[VP8_ALTREF_FRAME] =
      inter + vp8_bit_cost[255 - prob_last] + vp8_bit_cost[255 - prob_golden];
}

void vp8_tree_costs_walk(int* costs, const vp8_tree_index* tree, const uint8_t* probabilities,
                         int index, int cost) {
  const int p = probabilities[index >> 1];
  // The 1-branch uses 255 - p because 256 - p would read past the table's end for p = 0.
  const int branch_costs[2] = {cost + vp8_bit_cost[p], cost + vp8_bit_cost[255 - p]};
  for (int branch = 0; branch < 2; ++branch) {
    const int next = tree[index + branch];
    if (next <= 0) {
      // Entries whose value is not a leaf below the starting pair keep their old contents.
      costs[-next] = branch_costs[branch];
    } else {
      vp8_tree_costs_walk(costs, tree, probabilities, next, branch_costs[branch]);
    }
  }
}

void vp8_tree_costs(int* costs, const uint8_t* probabilities, const vp8_tree_index* tree) {
  vp8_tree_costs_walk(costs, tree, probabilities, 0, 0);
}

void vp8_tree_costs_from(int* costs, const uint8_t* probabilities, const vp8_tree_index* tree,
                         int start) {
  vp8_tree_costs_walk(costs, tree, probabilities, start, 0);
}

void vp8_fill_mode_costs(vp8_mode_costs* costs, const vp8_frame_context* fc) {
  for (int above = 0; above < VP8_B_INTRA_MODE_COUNT; ++above) {
    for (int left = 0; left < VP8_B_INTRA_MODE_COUNT; ++left) {
      vp8_tree_costs(costs->kf_block_mode_costs[above][left], vp8_kf_bmode_probs[above][left],
                     vp8_bmode_tree);
    }
  }
  vp8_tree_costs(costs->block_mode_costs, fc->bmode_prob, vp8_bmode_tree);
  // Shares its array with the call above: the leaves are 10..13 here and 0..9 there, so neither
  // call overwrites the other.
  vp8_tree_costs(costs->block_mode_costs, fc->sub_mv_ref_prob, vp8_sub_mv_ref_tree);
  vp8_tree_costs(costs->luma_mode_costs[1], fc->ymode_prob, vp8_ymode_tree);
  // Key frames have their own luma tree as well as fixed probabilities, while chroma uses one tree
  // for both frame kinds.
  vp8_tree_costs(costs->luma_mode_costs[0], vp8_kf_ymode_probs, vp8_kf_ymode_tree);
  vp8_tree_costs(costs->chroma_mode_costs[1], fc->uv_mode_prob, vp8_uv_mode_tree);
  vp8_tree_costs(costs->chroma_mode_costs[0], vp8_kf_uv_mode_probs, vp8_uv_mode_tree);
}
