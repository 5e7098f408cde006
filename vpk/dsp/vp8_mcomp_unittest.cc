/*
 * Checks the motion searches against sources cut from a synthetic reference at a known
 * displacement, so the right vector is known beforehand. The fixture builds the reference, limits
 * and cost tables once per test; a test then fills the source with SourceAt or Flat and runs a
 * search on block 0. Whole-pixel searches are given and return whole pixels, while the sub-pixel
 * steps take whole pixels and return eighths, so expected values change unit between tests. The
 * source must be filled before a search, because SetUp leaves it unset.
 */
#include "vpk/dsp/vp8_mcomp.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/core/vp8_frame_buffer.h"
#include "vpk/dsp/vp8_dispatch_setup.h"
#include "vpk/encoder/vp8_encode_mb.h"

namespace {

constexpr int kSize = 96;

// A 96×96 textured reference; the source macroblock is the reference's
// block at a chosen displacement from (32, 32).
class Vp8MotionSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vp8_dispatch_setup_once();
    vp8_block_fn_table_init(&table_);
    fns_ = &table_.fn[VP8_BLOCK_16X16];
    x_ = std::make_unique<vp8_macroblock>();
    // The site tables are written through this pointer, so it is set before
    // vp8_init_search_sites_4 runs below.
    x_->ss = sites_;
    ASSERT_EQ(vp8_frame_buffer_alloc(&ref_, kSize, kSize, 32), 0);
    std::mt19937 rng(3);
    for (int y = 0; y < kSize; ++y) {
      for (int c = 0; c < kSize; ++c) {
        // A cone with a little noise: one clear minimum for greedy searches.
        const double cone = 2.2 * std::hypot(y - 48, c - 44);
        // The farthest corner, (0, 95), is about 70 pixels from the cone's centre, giving at most
        // 20 + 154 + 4 = 178, so the cast to 8 bits never wraps.
        ref_.y_buffer[y * ref_.y_stride + c] = static_cast<uint8_t>(20 + cone + rng() % 5);
      }
    }
    vp8_frame_buffer_extend_borders(&ref_);
    // This copies the descriptor, not the pixels: pre.y_buffer can move to (32, 32) while ref_
    // keeps the frame origin that Flat and TearDown need.
    x_->e_mbd.pre = ref_;
    x_->e_mbd.pre.y_buffer += 32 * ref_.y_stride + 32;  // the macroblock's place
    x_->src_y = src_;
    x_->src_y_stride = 16;
    x_->src_uv_stride = 8;
    vp8_macroblock_setup_blocks(x_.get());
    vp8_block_setup_offsets(&x_->e_mbd);
    // With the block at (32, 32), vectors of ±32 put its 16 pixels between 0 and 80, inside the
    // 96-pixel frame.
    x_->mv_row_min = -32;
    x_->mv_row_max = 32;
    x_->mv_col_min = -32;
    x_->mv_col_max = 32;
    x_->errorperbit = 40;
    vp8_init_mv_sad_costs(x_.get());
    vp8_init_search_sites_4(x_.get(), ref_.y_stride);
    for (int v = -kVp8MvMaxValue; v <= kVp8MvMaxValue; ++v) {
      cost_table_[v + kVp8MvMaxValue] = 20 + 4 * std::abs(v);
    }
    // Both components share one table, and pointing at its middle makes negative differences valid
    // indices.
    mvcost_[0] = mvcost_[1] = cost_table_ + kVp8MvMaxValue;
  }
  void TearDown() override { vp8_frame_buffer_free(&ref_); }

  // The source as the reference displaced by (row, col) eighths, bilinear.
  void SourceAt(int row8, int col8) {
    // The shift rounds down and the mask gives the matching positive fraction: -6 becomes pixel -1
    // plus 2 eighths.
    const uint8_t* at = x_->e_mbd.pre.y_buffer + (row8 >> 3) * ref_.y_stride + (col8 >> 3);
    if ((row8 & 7) == 0 && (col8 & 7) == 0) {
      for (int r = 0; r < 16; ++r) memcpy(src_ + r * 16, at + r * ref_.y_stride, 16);
      return;
    }
    vp8_bilinear_predict_16x16(at, ref_.y_stride, col8 & 7, row8 & 7, src_, 16);
  }
  void Flat() {
    // The 32-pixel border is overwritten too, so every candidate has SAD 0 and only the vector
    // cost separates them.
    for (int y = -32; y < kSize + 32; ++y) {
      memset(ref_.y_buffer + y * ref_.y_stride - 32, 90, kSize + 64);
    }
    memset(src_, 90, sizeof(src_));
  }
  // The start is taken by value because the search clamps it in place.
  int Diamond(vp8_mv start, vp8_mv* best, int step, int* num00) {
    vp8_mv center{0, 0};
    return vp8_diamond_search_plain(x_.get(), &x_->block[0], &x_->e_mbd.block[0], &start, best,
                                    step, 8, num00, fns_, mvcost_, &center);
  }
  int Hexagon(vp8_mv start, vp8_mv* best) {
    vp8_mv center{0, 0};
    return vp8_hexagon_search(x_.get(), &x_->block[0], &x_->e_mbd.block[0], &start, best, 0,
                              8, fns_, x_->mvsadcost, mvcost_, &center);
  }

  vp8_block_fn_table table_;
  const vp8_block_fns* fns_ = nullptr;
  std::unique_ptr<vp8_macroblock> x_;
  vp8_search_site sites_[kVp8SearchSiteCount] = {};
  vp8_frame_buffer ref_;
  alignas(16) uint8_t src_[256];
  int cost_table_[2 * kVp8MvMaxValue + 1];
  int* mvcost_[2];
};

TEST_F(Vp8MotionSearchTest, SadCostsAndSearchSites) {
  EXPECT_EQ(x_->mvsadcost[0][0], 300);
  EXPECT_EQ(x_->mvsadcost[1][1], static_cast<int>(512 * (std::log2(8.0) + 0.6)));
  EXPECT_EQ(x_->mvsadcost[0][-255], static_cast<int>(512 * (std::log2(8.0 * 255) + 0.6)));
  // One centre site plus eight steps of four, with lengths halving from 128 to 1; the n-step table
  // below has 1 + 8 * 8 = 65.
  EXPECT_EQ(x_->ss_count, 33);
  EXPECT_EQ(x_->ss[1].mv.row, -128);
  EXPECT_EQ(x_->ss[4].offset, 128);
  EXPECT_EQ(x_->ss[32].mv.col, 1);
  vp8_init_search_sites_8(x_.get(), ref_.y_stride);
  EXPECT_EQ(x_->ss_count, 65);
  EXPECT_EQ(x_->searches_per_step, 8);
  EXPECT_EQ(x_->ss[8].offset, 128 * ref_.y_stride + 128);
  vp8_mv mv{10, -6}, ref{2, 2};
  // Differences of 8 and -8 eighths are halved to indices 4 and -4, costing 36 each: 72 at weight
  // 128, and 96 * 72 >> 7 = 54 at weight 96.
  EXPECT_EQ(vp8_mv_rate(&mv, &ref, mvcost_, 128), mvcost_[0][4] + mvcost_[1][-4]);
  EXPECT_EQ(vp8_mv_rate(&mv, &ref, mvcost_, 96), (96 * (mvcost_[0][4] + mvcost_[1][-4])) >> 7);
}

TEST_F(Vp8MotionSearchTest, WholePixelSearchesFindTheDisplacement) {
  SourceAt(8 * 5, 8 * -3);
  int num00 = 0;
  vp8_mv best{};
  EXPECT_NE(Diamond(vp8_mv{0, 0}, &best, 0, &num00), kVp8NoVector);
  // One move a step: the diamond ends next to the match.
  EXPECT_LE(std::abs(best.row - 5) + std::abs(best.col + 3), 1);
  const vp8_mv diamond = best;
  // Cleared before each search so that an earlier result cannot satisfy the checks.
  best = {};
  Hexagon(vp8_mv{0, 0}, &best);
  EXPECT_EQ(best.row, 5);
  EXPECT_EQ(best.col, -3);
  // Refining moves one pixel at a time and stops when no neighbour wins, so it starts from the
  // diamond's result, at most one move from the match.
  vp8_mv start = diamond;
  vp8_mv center{0, 0};
  best = {};
  vp8_refining_search_plain(x_.get(), &x_->block[0], &x_->e_mbd.block[0], &start, &best, 8,
                            8, fns_, mvcost_, &center);
  EXPECT_EQ(best.row, 5);
  EXPECT_EQ(best.col, -3);
  start = {0, 0};
  best = {};
  // Range 8 covers -8 to 7, as the window's end is excluded; 5 and -3 both lie inside.
  vp8_full_search_plain(x_.get(), &x_->block[0], &x_->e_mbd.block[0], &start, &best, 8, 8,
                        fns_, mvcost_, &center);
  EXPECT_EQ(best.row, 5);
  EXPECT_EQ(best.col, -3);
}

// The best match lies on the limit line: the diamond's strict bounds never
// reach it, the hexagon's inclusive ones do; a start outside is clamped.
TEST_F(Vp8MotionSearchTest, LimitsAreStrictForDiamondsAndInclusiveForHexagons) {
  x_->mv_col_max = 6;
  SourceAt(0, 8 * 6);
  int num00 = 0;
  vp8_mv best{};
  Diamond(vp8_mv{0, 0}, &best, 0, &num00);
  // Column 5 is the last one strictly below the limit of 6.
  EXPECT_EQ(best.col, 5);
  best = {};
  Hexagon(vp8_mv{0, 40}, &best);
  EXPECT_EQ(best.col, 6);
  EXPECT_EQ(best.row, 0);
}

TEST_F(Vp8MotionSearchTest, StillCentreCountsEveryStep) {
  Flat();
  int num00 = 0;
  vp8_mv best{};
  // The start costs (600 * 8 + 128) >> 8 = 19 with SAD 0, while the nearest site, one pixel away,
  // costs 67. Nothing wins, and each of the 33 / 4 = 8 steps is counted.
  Diamond(vp8_mv{0, 0}, &best, 0, &num00);
  EXPECT_EQ(num00, 8);
  // Skipping seven steps leaves one; the search resets num00, so the earlier 8 is not carried
  // over.
  Diamond(vp8_mv{0, 0}, &best, 7, &num00);
  EXPECT_EQ(num00, 1);  // one step, of length 1
  EXPECT_EQ(best.row, 0);
  EXPECT_EQ(best.col, 0);
}

TEST_F(Vp8MotionSearchTest, SubPixelStepsReachQuarterPixels) {
  const struct {
    int row8, col8;
  } kCases[] = {{8 * 2 + 4, 8 * -1 + 2}, {-6, 8 * 3}, {8 * 4, 8 * 4 - 4}};
  for (const auto& c : kCases) {
    SourceAt(c.row8, c.col8);
    for (auto step : {vp8_subpixel_search_iterative, vp8_subpixel_search_step}) {
      // Rounds to the nearest whole pixel, halves upward: 20 eighths starts at pixel 3, so the
      // step must go back by 4 eighths, while -6 starts at -1 and must go forward by 2.
      vp8_mv best{static_cast<int16_t>((c.row8 + 4) >> 3), static_cast<int16_t>((c.col8 + 4) >> 3)};
      vp8_mv center{0, 0};
      int distortion = -1;
      unsigned sse = 0;
      const int error = step(x_.get(), &x_->block[0], &x_->e_mbd.block[0], &best, &center, 40,
                             fns_, mvcost_, &distortion, &sse);
      EXPECT_EQ(best.row, c.row8) << c.row8 << " " << c.col8;
      EXPECT_EQ(best.col, c.col8);
      // Zero requires the step's prediction to equal SourceAt's bilinear one exactly, not merely
      // come close.
      EXPECT_EQ(distortion, 0);
      EXPECT_GT(error, 0);  // the vector cost
    }
  }
  vp8_mv best{2, -3};
  vp8_mv center{};
  int distortion = 0;
  unsigned sse = 0;
  // The blocks may be null here: the vector is only scaled from whole pixels to eighths, 2 to 16
  // and -3 to -24.
  EXPECT_EQ(vp8_skip_subpixel_step(x_.get(), nullptr, nullptr, &best, &center, 0, fns_,
                                   mvcost_, &distortion, &sse),
            0);
  EXPECT_EQ(best.row, 16);
  EXPECT_EQ(best.col, -24);
}

TEST_F(Vp8MotionSearchTest, HalfPixelStepStopsAtHalves) {
  SourceAt(8 + 4, 0);
  vp8_mv best{1, 0};
  vp8_mv center{};
  int distortion = -1;
  unsigned sse = 0;
  vp8_halfpixel_search_step(x_.get(), &x_->block[0], &x_->e_mbd.block[0], &best, &center, 40,
                            fns_, mvcost_, &distortion, &sse);
  // 12 eighths is one and a half pixels, half a pixel from the start at 1.
  EXPECT_EQ(best.row, 12);
  EXPECT_EQ(best.col, 0);
}

TEST_F(Vp8MotionSearchTest, IterativeStepRefusesFarVectors) {
  SourceAt(0, 0);
  // Widened so that a distance of 256 columns still fits within the limits, leaving the distance
  // to the centre as what is tested.
  x_->mv_col_max = 300;
  x_->mv_col_min = -300;
  vp8_mv best{0, 0};
  vp8_mv center{0, -8 * 256};  // 256 whole pixels away
  int distortion = 0;
  unsigned sse = 0;
  EXPECT_EQ(vp8_subpixel_search_iterative(x_.get(), &x_->block[0], &x_->e_mbd.block[0], &best,
                                          &center, 40, fns_, mvcost_, &distortion, &sse),
            kVp8NoVector);
  // Reset because the step may leave the vector in eighths. At 255 pixels the search must run,
  // which together with the refusal at 256 pins the boundary.
  best = {0, 0};
  center = {0, -8 * 255};
  EXPECT_NE(vp8_subpixel_search_iterative(x_.get(), &x_->block[0], &x_->e_mbd.block[0], &best,
                                          &center, 40, fns_, mvcost_, &distortion, &sse),
            kVp8NoVector);
}

}  // namespace
