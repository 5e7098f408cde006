/*
 * Tests the denoiser in three layers: the coefficient tables chosen by motion, the plain filter on
 * one block, and the whole macroblock step with its zero-motion substitution. The last two share a
 * fixture whose buffers hold three by three macroblocks, and they work on the centre one so that
 * it has neighbours on every side.
 */
#include "vpk/encoder/vp8_denoiser.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "vpk/dsp/vp8_dispatch_setup.h"
#include "vpk/encoder/vp8_encode_mb.h"

namespace {

// Class 0 raises the base weight by a third and caps it at 255. For a difference of 10 the base is
// 65280 / 668 = 97, raised by 32 to 129, which leaves 127 for the other weight.
TEST(Vp8DenoiserTest, CoefficientTablesByMotionClass) {
  const uint16_t (*t0)[2] = vp8_denoiser_coefficient_table(0);
  for (int a : {0, 10, 255}) {
    int f = 65280 / (256 + ((a * 330) >> 3));
    f = std::min(f + f / 3, 255);
    EXPECT_EQ(t0[a][0], f) << a;
    EXPECT_EQ(t0[a][0] + t0[a][1], 256);
  }
  // 16384 and above: class 2047, a 2050th above the base value.
  const uint16_t (*top)[2] = vp8_denoiser_coefficient_table(20000);
  EXPECT_EQ(top, vp8_denoiser_coefficient_table(16384));
  EXPECT_EQ(top, vp8_denoiser_coefficient_table(16383));  // 16383 / 8 is 2047 too
  // 16375 / 8 is 2046, the class just below the top one, so it has a table of its own.
  EXPECT_NE(top, vp8_denoiser_coefficient_table(16375));
  const int base = 65280 / (256 + ((40 * 330) >> 3));
  // The base is 65280 / 1906 = 34 and 34 / 2050 is 0, so in this class the weight stays at 34.
  EXPECT_EQ(top[40][0], base + base / 2050);
  EXPECT_EQ(vp8_denoiser_coefficient_table(8), vp8_denoiser_coefficient_table(15));
}

class Vp8DenoiserFixture : public ::testing::Test {
 protected:
  // Dispatch is set up before any test runs prediction or filtering.
  void SetUp() override {
    vp8_dispatch_setup_once();
    ASSERT_EQ(vp8_denoiser_allocate(&denoiser_, 48, 48), 0);
    x_ = std::make_unique<vp8_macroblock>();
  }
  void TearDown() override { vp8_denoiser_free(&denoiser_); }
  vp8_denoiser denoiser_;
  std::unique_ptr<vp8_macroblock> x_;
};

// Small differences are noise: the block moves to the compensated average.
// Large coherent ones sum past 512: the block stays and goes to LAST.
TEST_F(Vp8DenoiserFixture, FilterBlendsNoiseAndKeepsRealChange) {
  // One macroblock down and one to the right, the centre block.
  const int offset = 16 * denoiser_.mc_running_avg.y_stride + 16;
  for (int r = 0; r < 16; ++r) {
    memset(denoiser_.mc_running_avg.y_buffer + offset + r * denoiser_.mc_running_avg.y_stride,
           100, 16);
  }
  // The pixels cycle through 99, 100 and 101, so their differences from 100 nearly cancel out over
  // the block.
  for (int i = 0; i < 256; ++i) x_->thismb[i] = static_cast<uint8_t>(100 + (i % 3) - 1);
  EXPECT_EQ(vp8_denoiser_filter_plain(&denoiser_.mc_running_avg,
                                      &denoiser_.running_avg[VP8_LAST_FRAME], x_.get(), 0,
                                      offset),
            1);
  for (int i = 0; i < 256; ++i) EXPECT_NEAR(x_->thismb[i], 100, 1);
  // Each difference is only 6, but all have the same sign, so together they reach 6 * 256 = 1536.
  for (int i = 0; i < 256; ++i) x_->thismb[i] = 106;  // d² < 75 each, the sum above 512
  EXPECT_EQ(vp8_denoiser_filter_plain(&denoiser_.mc_running_avg,
                                      &denoiser_.running_avg[VP8_LAST_FRAME], x_.get(), 0,
                                      offset),
            0);
  // A refused block must keep its source pixels, since the caller goes on to use them.
  EXPECT_EQ(x_->thismb[0], 106);
}

// The zero-motion test: (15, 20) has magnitude 625 and counts as zero
// motion with a small SSE gain; (16, 20) does not; s_z < s_b keeps it.
TEST_F(Vp8DenoiserFixture, ZeroMotionSubstitution) {
  vp8_mode_info mi{};
  vp8_macroblock* x = x_.get();
  x->e_mbd.mode_info_context = &mi;
  vp8_setup_subpixel_predict(&x->e_mbd, 0);
  x->e_mbd.pre = denoiser_.running_avg[VP8_LAST_FRAME];
  x->e_mbd.dst = denoiser_.mc_running_avg;
  // The distances are in eighths of a pixel, so 128 is the one macroblock that lies on each side
  // of the centre.
  x->e_mbd.mb_to_right_edge = x->e_mbd.mb_to_bottom_edge = 128;
  x->e_mbd.mb_to_left_edge = x->e_mbd.mb_to_top_edge = -128;
  const int offset = 16 * denoiser_.mc_running_avg.y_stride + 16;
  const int uv_offset = 8 * denoiser_.mc_running_avg.uv_stride + 8;
  // (16, 20) has magnitude 656, just over the limit of 625. (8, 8) has only 128, so the last three
  // cases depend on the SSE difference alone, including both sides of 5120.
  const struct {
    int16_t row, col;
    unsigned best, zero;
    bool zero_motion;
  } kCases[] = {{15, 20, 1000, 1200, true},
                {16, 20, 1000, 1200, false},
                {8, 8, 1000, 900, false},
                {8, 8, 1000, 1000 + 5119, true},
                {8, 8, 1000, 1000 + 5120, false}};
  for (const auto& c : kCases) {
    // A nonzero reference is needed for the compensation branch to run at all.
    x->best_zeromv_reference = VP8_GOLDEN_FRAME;
    // Set again for each case because the call may overwrite the mode and vector.
    x->best_sse_inter = {VP8_NEWMV, vp8_mv{c.row, c.col}, 0, VP8_LAST_FRAME};
    vp8_denoise_macroblock(&denoiser_, x, c.best, c.zero, offset, uv_offset);
    EXPECT_EQ(x->best_sse_inter.mode == VP8_ZEROMV, c.zero_motion) << c.row << "," << c.col;
    EXPECT_EQ(mi.mode, 0);  // the record is restored
  }
}

}  // namespace
