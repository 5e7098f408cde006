#include "vpk/core/vp8_tables.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Walks a tree from node 0: every leaf value must appear exactly once, every
// branch must point forward at a pair inside the tree, and every pair must
// be reached.
std::vector<int> TreeLeaves(const vp8_tree_index* tree, int size) {
  std::vector<int> leaves;
  std::set<int> reached{0};
  for (int i = 0; i < size; ++i) {
    int t = tree[i];
    if (t <= 0) {
      leaves.push_back(-t);
    } else {
      EXPECT_EQ(t % 2, 0) << "entry " << i;
      EXPECT_GT(t, i - i % 2) << "entry " << i;
      EXPECT_LT(t, size) << "entry " << i;
      reached.insert(t);
    }
  }
  EXPECT_EQ(static_cast<int>(reached.size()), size / 2);
  std::sort(leaves.begin(), leaves.end());
  return leaves;
}

std::vector<int> Range(int first, int count) {
  std::vector<int> v(count);
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(Vp8TablesTest, TreesHaveEachLeafOnce) {
  struct Case {
    const char* name;
    const vp8_tree_index* tree;
    int size;
    std::vector<int> leaves;
  } cases[] = {
      {"coef", vp8_coef_tree, 22, Range(0, 12)},
      {"kf ymode", vp8_kf_ymode_tree, 8, Range(0, 5)},
      {"ymode", vp8_ymode_tree, 8, Range(0, 5)},
      {"uv mode", vp8_uv_mode_tree, 6, Range(0, 4)},
      {"bmode", vp8_bmode_tree, 18, Range(0, 10)},
      {"segment", vp8_segment_tree, 6, Range(0, 4)},
      {"mv ref", vp8_mv_ref_tree, 8, Range(VP8_NEARESTMV, 5)},
      {"split", vp8_split_mv_tree, 6, Range(0, 4)},
      {"sub mv ref", vp8_sub_mv_ref_tree, 6, Range(VP8_LEFT4X4, 4)},
      {"small mv", vp8_small_mv_tree, 14, Range(0, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TreeLeaves(c.tree, c.size), c.leaves);
  }
  // Decoding starts at node 0 with end of block; the key-frame luma tree
  // decides B first, the motion-vector reference tree ZERO first.
  EXPECT_EQ(vp8_coef_tree[0], -11);
  EXPECT_EQ(vp8_kf_ymode_tree[0], -VP8_B_PRED);
  EXPECT_EQ(vp8_mv_ref_tree[0], -VP8_ZEROMV);
}

TEST(Vp8TablesTest, ProbabilitiesAreInRange) {
  auto in_range = [](const uint8_t* p, size_t n, int low) {
    for (size_t i = 0; i < n; ++i) {
      if (p[i] < low) return false;
    }
    return true;
  };
  EXPECT_TRUE(in_range(&vp8_default_coef_probs[0][0][0][0], 4 * 8 * 3 * 11, 1));
  EXPECT_TRUE(in_range(&vp8_coef_update_probs[0][0][0][0], 4 * 8 * 3 * 11, 1));
  EXPECT_TRUE(in_range(&vp8_kf_bmode_probs[0][0][0], 900, 1));
  EXPECT_TRUE(in_range(&vp8_default_mv_probs[0][0], 38, 1));
  EXPECT_TRUE(in_range(&vp8_mv_update_probs[0][0], 38, 1));
  EXPECT_TRUE(in_range(&vp8_mode_contexts[0][0], 24, 1));
  EXPECT_TRUE(in_range(&vp8_sub_mv_ref_probs[0][0], 15, 1));
  // Spot values at both ends of the large tables.
  EXPECT_EQ(vp8_default_coef_probs[1][0][0][0], 198);
  EXPECT_EQ(vp8_default_coef_probs[3][7][2][10], 128);
  EXPECT_EQ(vp8_coef_update_probs[0][1][0][0], 176);
  EXPECT_EQ(vp8_kf_bmode_probs[0][0][0], 231);
  EXPECT_EQ(vp8_kf_bmode_probs[9][9][8], 24);
  EXPECT_EQ(vp8_default_mv_probs[1][18], 254);
}

TEST(Vp8TablesTest, TokenTablesAgree) {
  // Token ranges follow from base and extra bits; categories 1..6 have as
  // many extra-bit probabilities as extra bits.
  for (int t = 0; t < 11; ++t) {
    EXPECT_EQ(vp8_token_ranges[t][0], t);
    EXPECT_EQ(vp8_token_ranges[t][3], vp8_token_ranges[t][1]);
    if (t < 10) {
      EXPECT_EQ(vp8_token_ranges[t][4], vp8_token_ranges[t][1] + (1 << vp8_token_ranges[t][2]) - 1);
    }
    if (t >= 5) {
      int bits = vp8_token_ranges[t][2];
      for (int k = 0; k < 11; ++k) {
        EXPECT_EQ(vp8_cat_extra_probs[t - 5][k] != 0, k < bits) << t << " " << k;
      }
    }
  }
  // The zig-zag order is a permutation; bands rise along it.
  std::set<int> seen(vp8_zigzag, vp8_zigzag + 16);
  EXPECT_EQ(seen.size(), 16u);
  EXPECT_TRUE(std::is_sorted(vp8_coef_bands, vp8_coef_bands + 4));
  EXPECT_EQ(vp8_coef_bands[15], 7);
}

TEST(Vp8TablesTest, FiltersAndQuantisers) {
  for (int k = 0; k < 8; ++k) {
    int sum = 0;
    for (int t = 0; t < 6; ++t) sum += vp8_sixtap_taps[k][t];
    EXPECT_EQ(sum, 128) << k;
    EXPECT_GE(vp8_sixtap_taps[k][0], 0);
    EXPECT_GE(vp8_sixtap_taps[k][5], 0);
    EXPECT_LE(vp8_sixtap_taps[k][1], 0);
    EXPECT_LE(vp8_sixtap_taps[k][4], 0);
    EXPECT_EQ(vp8_bilinear_taps[k][0], 128 - 16 * k);
    EXPECT_EQ(vp8_bilinear_taps[k][1], 16 * k);
  }
  EXPECT_TRUE(std::is_sorted(vp8_dc_quant_table, vp8_dc_quant_table + 128));
  EXPECT_TRUE(std::is_sorted(vp8_ac_quant_table, vp8_ac_quant_table + 128));
  EXPECT_EQ(vp8_dc_quant_table[0], 4);
  EXPECT_EQ(vp8_dc_quant_table[127], 157);
  EXPECT_EQ(vp8_ac_quant_table[127], 284);
  // Split maps name pieces 0 .. count - 1.
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(*std::max_element(vp8_split_mv_maps[s], vp8_split_mv_maps[s] + 16) + 1,
              vp8_split_mv_counts[s]);
  }
  EXPECT_EQ(vp8_idct_multipliers[0], 20091);
  EXPECT_EQ(vp8_idct_multipliers[1], 35468);
}

}  // namespace
