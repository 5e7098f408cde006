/*
 * Checks the quantiser set-up against formulas written out independently: the rows per index, the
 * second-order DC delta, the index chosen per segment and the zero-bin extras. The last test runs
 * real coefficients through a block pointed at those rows. Each test starts from a fresh
 * compressor whose block pointers and tables the fixture has set up, and the order of calls inside
 * a test matters because macroblock state carries over from one call to the next.
 */
#include "vpk/encoder/vp8_quantize.h"

#include <memory>

#include <gtest/gtest.h>

#include "vpk/dsp/vp8_fdct.h"

namespace {

class Vp8QuantizerSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cpi_ = std::make_unique<vp8_compressor>();
    cpi_->mb.ss = sites_;
    vp8_block_setup_pointers(&cpi_->mb.e_mbd);
    // Built with the compressor's initial improved_quant, which ImprovedQuantiserDividesExactly
    // expects to be on.
    vp8_quantizer_tables_init(cpi_.get());
  }
  std::unique_ptr<vp8_compressor> cpi_;
  vp8_search_site sites_[kVp8SearchSiteCount] = {};
};

TEST_F(Vp8QuantizerSetupTest, RowsFollowTheFactorsOfEachIndex) {
  const int kBoost[16] = {0, 0, 8, 10, 12, 14, 16, 20, 24, 28, 32, 36, 40, 44, 44, 44};
  // 47 and 48 sit on either side of the switch from zero-bin factor 84 to 80; 0 and 127 are the
  // ends of the table.
  for (int q : {0, 20, 47, 48, 100, 127}) {
    const int zbin_factor = q < 48 ? 84 : 80;
    const int dc = vp8_quant_y1_dc(q, 0);
    const int ac = vp8_quant_y1_ac(q);
    const vp8_quant_rows& y1 = cpi_->y1;
    EXPECT_EQ(y1.dequant[q][0], dc);
    EXPECT_EQ(y1.zbin[q][0], (zbin_factor * dc + 64) >> 7) << q;
    EXPECT_EQ(y1.round[q][0], (48 * dc) >> 7);
    EXPECT_EQ(y1.quant_fast[q][0], 65536 / dc);
    EXPECT_EQ(y1.zrun_zbin_boost[q][0], 0);
    for (int i = 1; i < 16; ++i) {
      EXPECT_EQ(y1.dequant[q][i], ac);
      EXPECT_EQ(y1.zbin[q][i], (zbin_factor * ac + 64) >> 7);
      EXPECT_EQ(y1.zrun_zbin_boost[q][i], (ac * kBoost[i]) >> 7) << q << " " << i;
    }
    EXPECT_EQ(cpi_->y2.dequant[q][1], vp8_quant_y2_ac(q, 0));
    EXPECT_EQ(cpi_->uv.dequant[q][0], vp8_quant_uv_dc(q, 0));
    // The common state keeps its own copy of the factors, which has to agree with the encoder's
    // rows.
    EXPECT_EQ(cpi_->common.y2_dequant[q][1], vp8_quant_y2_ac(q, 0));
  }
}

// The shifted inverse divides exactly: the regular quantiser gives
// (|c| + rounding) / d for every coefficient past the zero bin.
TEST_F(Vp8QuantizerSetupTest, ImprovedQuantiserDividesExactly) {
  EXPECT_EQ(cpi_->y1.quant[0][0], 1);  // d 4: 2^18 / 4 + 1 keeps its low bits
  EXPECT_EQ(cpi_->y1.quant_shift[0][0], 2);
  for (const vp8_quant_rows* rows : {&cpi_->y1, &cpi_->y2, &cpi_->uv}) {
    for (int q = 0; q < kVp8QIndexCount; ++q) {
      // Entries 1 to 15 share the AC factor, so checking 0 and 1 covers the row.
      for (int i : {0, 1}) {
        const int d = rows->dequant[q][i];
        for (int x = 0; x < 2048; x += 7) {
          // Adding x restores the 2^16 that the 16-bit multiplier lost. With d 4 the multiplier is
          // 1, so x 7 gives (0 + 7) >> 2 = 1.
          const int y = (((x * rows->quant[q][i]) >> 16) + x) >> rows->quant_shift[q][i];
          ASSERT_EQ(y, x / d) << q << " " << i << " " << x;
        }
      }
    }
  }
  cpi_->improved_quant = 0;
  // The setting takes effect only when the tables are rebuilt.
  vp8_quantizer_tables_init(cpi_.get());
  for (int q = 0; q < kVp8QIndexCount; ++q) {
    EXPECT_EQ(cpi_->uv.quant_shift[q][3], 0);
    EXPECT_EQ(cpi_->uv.quant[q][3], static_cast<int16_t>(65536 / cpi_->uv.dequant[q][3]));
  }
}

TEST_F(Vp8QuantizerSetupTest, SecondOrderDcDeltaBelowIndexFour) {
  // Pairs of index and expected delta. The order makes the delta fall, stay at 0 from 4 to 60, and
  // rise again, so both the rebuilding and the skipping path run.
  const int kCases[][2] = {{0, 4}, {3, 1}, {4, 0}, {60, 0}, {1, 3}};
  for (const auto& c : kCases) {
    vp8_set_frame_quantizer(cpi_.get(), c[0]);
    EXPECT_EQ(cpi_->common.base_qindex, c[0]);
    EXPECT_EQ(cpi_->common.y2dc_delta_q, c[1]) << c[0];
    EXPECT_EQ(cpi_->y2.dequant[c[0]][0], vp8_quant_y2_dc(c[0], c[1]));
  }
  // 3 then 5 rebuilds (delta 1 → 0): row 3 loses its delta.
  vp8_set_frame_quantizer(cpi_.get(), 3);
  EXPECT_EQ(cpi_->y2.dequant[3][0], vp8_quant_y2_dc(3, 1));
  vp8_set_frame_quantizer(cpi_.get(), 5);
  EXPECT_EQ(cpi_->y2.dequant[3][0], vp8_quant_y2_dc(3, 0));
  EXPECT_EQ(cpi_->common.y2_dequant[3][0], vp8_quant_y2_dc(3, 0));
}

TEST_F(Vp8QuantizerSetupTest, MacroblockTakesItsSegmentIndex) {
  vp8_mode_info mi{};
  vp8_macroblock* x = &cpi_->mb;
  x->e_mbd.mode_info_context = &mi;
  x->e_mbd.segmentation_enabled = 1;
  cpi_->segment_quant[1] = -20;
  cpi_->segment_quant[2] = 90;
  // The segment values must be in place before this call, which copies them into the macroblock
  // context.
  vp8_set_frame_quantizer(cpi_.get(), 10);
  // With base 10: 10 - 20 clamps to 0, 10 + 0 stays 10, an absolute 90 ignores the base, and 10 +
  // 90 gives 100.
  const struct {
    int abs_delta, segment, index;
  } kCases[] = {{0, 1, 0}, {0, 0, 10}, {1, 2, 90}, {0, 2, 100}};
  for (const auto& c : kCases) {
    x->e_mbd.mb_segment_abs_delta = static_cast<uint8_t>(c.abs_delta);
    mi.segment_id = static_cast<uint8_t>(c.segment);
    // Skipping is allowed, yet from the second case on the index differs from the one before, so
    // the blocks must still be pointed anew.
    vp8_mb_quantizer_init(cpi_.get(), x, 1);
    EXPECT_EQ(x->q_index, c.index);
    EXPECT_EQ(x->block[5].quant_mult, cpi_->y1.quant[c.index]);
    EXPECT_EQ(x->block[17].zero_bin, cpi_->uv.zbin[c.index]);
    EXPECT_EQ(x->block[24].rounding, cpi_->y2.round[c.index]);
    EXPECT_EQ(x->e_mbd.dequant_y1[1], cpi_->y1.dequant[c.index][1]);
    EXPECT_EQ(x->e_mbd.dequant_y1_dc[0], 1);
    EXPECT_EQ(x->e_mbd.dequant_uv[0], cpi_->uv.dequant[c.index][0]);
    EXPECT_EQ(x->e_mbd.block[24].dequant, x->e_mbd.dequant_y2);
  }
}

TEST_F(Vp8QuantizerSetupTest, ZeroBinExtrasFollowOverQuantBoostAndActivity) {
  vp8_macroblock* x = &cpi_->mb;
  vp8_set_frame_quantizer(cpi_.get(), 40);
  vp8_frame_quantizer_init(cpi_.get());
  EXPECT_EQ(x->block[0].zero_bin_extra, 0);
  cpi_->zbin_over_quant = 10;
  x->zbin_mode_boost = 12;
  x->act_zbin_adj = -2;
  vp8_mb_quantizer_init(cpi_.get(), x, 1);  // same index, new inputs
  // The sum is 10 + 12 - 2 = 20 for luma and chroma. The second-order block halves the over-quant,
  // giving 5 + 12 - 2 = 15.
  EXPECT_EQ(x->block[3].zero_bin_extra, (cpi_->y1.dequant[40][1] * 20) >> 7);
  EXPECT_EQ(x->block[20].zero_bin_extra, (cpi_->uv.dequant[40][1] * 20) >> 7);
  EXPECT_EQ(x->block[24].zero_bin_extra, (cpi_->y2.dequant[40][1] * 15) >> 7);
  EXPECT_EQ(x->last_zbin_mode_boost, 12);
  x->zbin_mode_boost = 0;
  vp8_mb_zbin_update(cpi_.get(), x);
  // With the boost gone the sum is 10 + 0 - 2 = 8.
  EXPECT_EQ(x->block[3].zero_bin_extra, (cpi_->y1.dequant[40][1] * 8) >> 7);
  vp8_frame_quantizer_init(cpi_.get());
  EXPECT_EQ(x->zbin_mode_boost, 0);
}

// The zero-bin update redoes the extras only when an input changed, so a
// run of updates across segment index changes and repeated boosts must
// leave each macroblock's extras as a fresh computation gives them.
TEST_F(Vp8QuantizerSetupTest, ZeroBinUpdateFollowsIndexAndBoostChanges) {
  vp8_mode_info mi{};
  vp8_macroblock* x = &cpi_->mb;
  x->e_mbd.mode_info_context = &mi;
  x->e_mbd.segmentation_enabled = 1;
  cpi_->segment_quant[1] = 30;
  vp8_set_frame_quantizer(cpi_.get(), 50);
  vp8_frame_quantizer_init(cpi_.get());
  // The steps mix exact repeats, index changes with a kept boost, boost changes at a kept index,
  // and activity changes including negative sums.
  const struct {
    int segment, boost, act;
  } kSteps[] = {{0, 4, 0}, {0, 4, 0}, {1, 4, 0}, {1, 4, 0}, {1, 12, 0},
                {0, 12, 0}, {0, 0, 0}, {0, 0, -3}, {1, 0, -3}, {1, 6, 2}};
  for (const auto& s : kSteps) {
    mi.segment_id = static_cast<uint8_t>(s.segment);
    x->act_zbin_adj = s.act;
    vp8_mb_quantizer_init(cpi_.get(), x, 1);
    // The boost is set after the index, so the call above may have computed the extras from the
    // previous step's boost; the update below has to correct them.
    x->zbin_mode_boost = s.boost;
    vp8_mb_zbin_update(cpi_.get(), x);
    const int q = s.segment == 0 ? 50 : 80;
    // The over-quant stays 0 here, so the second-order block uses the same sum as the others.
    const int extra = s.boost + s.act;
    ASSERT_EQ(x->q_index, q);
    EXPECT_EQ(x->block[7].zero_bin_extra, (cpi_->y1.dequant[q][1] * extra) >> 7)
        << q << " " << extra;
    EXPECT_EQ(x->block[18].zero_bin_extra, (cpi_->uv.dequant[q][1] * extra) >> 7)
        << q << " " << extra;
    EXPECT_EQ(x->block[24].zero_bin_extra, (cpi_->y2.dequant[q][1] * extra) >> 7)
        << q << " " << extra;
  }
}

// A coefficient quantised through a macroblock's rows comes back within
// half a step, with the zero bin keeping small values at 0.
TEST_F(Vp8QuantizerSetupTest, BlocksQuantiseThroughTheirRows) {
  vp8_macroblock* x = &cpi_->mb;
  vp8_set_frame_quantizer(cpi_.get(), 60);
  vp8_frame_quantizer_init(cpi_.get());
  vp8_enc_block* b = &x->block[2];
  vp8_block_desc* d = &x->e_mbd.block[2];
  // The 3 in the last place is small enough to fall in the zero bin and must come back as 0.
  int16_t coeff[16] = {300, -250, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3};
  b->coeff = coeff;
  vp8_quantize_block_plain(b, d);
  const int dc = cpi_->y1.dequant[60][0];
  const int ac = cpi_->y1.dequant[60][1];
  EXPECT_EQ(d->qcoeff[0], (300 + (48 * dc >> 7)) / dc);
  EXPECT_EQ(d->qcoeff[1], -((250 + (48 * ac >> 7)) / ac));
  EXPECT_EQ(d->qcoeff[15], 0);
  EXPECT_EQ(d->dqcoeff[1], d->qcoeff[1] * ac);
  vp8_quantize_block_fast_plain(b, d);
  // The fast path multiplies by a truncated reciprocal, which can land one below true division:
  // for a step of 5, (10 * 13107) >> 16 is 1, not 2. The expected value therefore repeats that
  // arithmetic.
  EXPECT_EQ(d->qcoeff[0], ((300 + (48 * dc >> 7)) * (65536 / dc)) >> 16);
}

}  // namespace
