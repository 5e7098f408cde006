/*
 * Checks the cost table, the tree walks and the mode tables against literal costs or sums of
 * vp8_bit_cost entries, one term per branch on the path. The first test pins the table itself, so
 * when it passes and a later one fails, the cause lies in the walk, the tree or the probabilities.
 */
#include "vpk/core/vp8_cost.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

namespace {

TEST(Vp8CostTest, BitCostRows) {
  const struct {
    int p, cost;
  } rows[] = {{0, 2047}, {1, 2047}, {2, 1791}, {3, 1641}, {64, 511},
              {128, 255}, {127, 257}, {200, 90}, {254, 1}, {255, 1}};
  for (const auto& r : rows) EXPECT_EQ(vp8_bit_cost[r.p], r.cost) << r.p;
  // Equal neighbours are allowed, since entries 254 and 255 both cost 1.
  for (int p = 2; p < 256; ++p) EXPECT_LE(vp8_bit_cost[p], vp8_bit_cost[p - 1]) << p;
}

TEST(Vp8CostTest, TreeWalks) {
  const uint8_t half[3] = {128, 128, 128};
  int costs[4] = {};
  vp8_tree_costs(costs, half, vp8_uv_mode_tree);
  EXPECT_EQ(costs[VP8_DC_PRED], 255);
  // A 1-branch at 128 reads entry 127, which is 257, so the sums are 257 + 255, then 257 + 257 +
  // 255, then 3 * 257.
  EXPECT_EQ(costs[VP8_V_PRED], 512);
  EXPECT_EQ(costs[VP8_H_PRED], 769);
  EXPECT_EQ(costs[VP8_TM_PRED], 771);

  // From index 2 of the token tree: no cost for end of block, and node 0's
  // branch is not counted.
  uint8_t probs[11];
  for (int i = 0; i < 11; ++i) probs[i] = static_cast<uint8_t>(20 + 20 * i);
  int from[12], whole[12];
  // No cost is negative, so a -1 that survives shows that the walk did not write the entry.
  for (int& c : from) c = -1;
  vp8_tree_costs_from(from, probs, vp8_coef_tree, 2);
  vp8_tree_costs(whole, probs, vp8_coef_tree);
  EXPECT_EQ(from[11], -1);
  EXPECT_EQ(whole[11], vp8_bit_cost[20]);
  // For each of these tokens the two walks differ by node 0's 1-branch, entry 235.
  for (int t = 0; t < 11; ++t) EXPECT_EQ(from[t], whole[t] - vp8_bit_cost[255 - 20]) << t;
}

TEST(Vp8CostTest, ModeCostTables) {
  vp8_frame_context fc{};
  memcpy(fc.bmode_prob, vp8_inter_bmode_probs, sizeof(fc.bmode_prob));
  memcpy(fc.ymode_prob, vp8_default_ymode_probs, sizeof(fc.ymode_prob));
  memcpy(fc.uv_mode_prob, vp8_default_uv_mode_probs, sizeof(fc.uv_mode_prob));
  const uint8_t sub_mv[3] = {180, 162, 25};
  memcpy(fc.sub_mv_ref_prob, sub_mv, 3);
  auto costs = std::make_unique<vp8_mode_costs>();
  vp8_fill_mode_costs(costs.get(), &fc);
  // Key-frame sub-block DC after above DC, left DC: one 0-branch at 231.
  EXPECT_EQ(costs->kf_block_mode_costs[0][0][VP8_B_DC_PRED], vp8_bit_cost[231]);
  EXPECT_EQ(costs->block_mode_costs[VP8_B_DC_PRED], vp8_bit_cost[120]);
  EXPECT_EQ(costs->block_mode_costs[VP8_LEFT4X4], vp8_bit_cost[180]);
  // This leaf lies behind three 1-branches, so the terms are entries 75, 93 and 230.
  EXPECT_EQ(costs->block_mode_costs[VP8_NEW4X4],
            vp8_bit_cost[255 - 180] + vp8_bit_cost[255 - 162] + vp8_bit_cost[255 - 25]);
  EXPECT_EQ(costs->luma_mode_costs[0][VP8_B_PRED], vp8_bit_cost[145]);
  EXPECT_EQ(costs->luma_mode_costs[1][VP8_DC_PRED], vp8_bit_cost[112]);
  EXPECT_EQ(costs->chroma_mode_costs[0][VP8_DC_PRED], vp8_bit_cost[142]);
  EXPECT_EQ(costs->chroma_mode_costs[1][VP8_TM_PRED],
            vp8_bit_cost[255 - 162] + vp8_bit_cost[255 - 101] + vp8_bit_cost[255 - 204]);
}

}  // namespace
