/*
 * Checks the numbers that steer the frame pass: rate-distortion multipliers and thresholds, SAD
 * weights, token costs, segment probabilities, activity masking, reference order and the adaptive
 * speed. The tests call the functions directly with small inputs and compare compressor fields or
 * output arrays with hand-worked values; none of them encodes a picture. Those that need speed
 * features or token costs first point the compressor at a stack array of search sites, run
 * vp8_machine_setup and vp8_common_create, and end with vp8_common_remove. Compressors are built
 * per test or per case, so no state passes between tests.
 */
#include "vpk/encoder/vp8_encode_frame.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "vpk/dsp/vp8_dispatch_setup.h"
#include "vpk/encoder/vp8_speed_features.h"

namespace {

// The indices sit on both sides of a step, so a table shifted by one entry fails: the 4x4 weight
// goes from 2 to 3 between 5 and 6, the 16x16 weight from 2 to 3 between 15 and 16.
TEST(Vp8EncodeFrameTest, SadPerBitSteps) {
  vp8_macroblock x;
  const int kCases[][3] = {{0, 2, 2},    {15, 2, 3},   {16, 3, 3},  {5, 2, 2},
                           {6, 2, 3},    {125, 13, 20}, {126, 14, 20}, {127, 14, 20},
                           {124, 13, 19}, {60, 6, 7},   {61, 6, 8}};
  for (const auto& c : kCases) {
    vp8_select_sad_per_bit(&x, c[0]);
    EXPECT_EQ(x.sadperbit16, c[1]) << c[0];
    EXPECT_EQ(x.sadperbit4, c[2]) << c[0];
  }
}

// Real time at speed 6 (S 13): slot 13 has multiplier 2000, slot 16 the
// largest int, slot 0 none.
TEST(Vp8EncodeFrameTest, RdConstantsSwitchDivisorAbove1000) {
  auto cpi = std::make_unique<vp8_compressor>();
  vp8_search_site sites[kVp8SearchSiteCount] = {};
  cpi->mb.ss = sites;
  vp8_machine_setup(&cpi->common);
  vp8_common_create(&cpi->common);
  vp8_default_coef_probs_load(&cpi->common);
  // Both speed fields must be set before the call, which also fills the speed features:
  // sf.thresh_mult[13] is read straight after it.
  cpi->compressor_speed = 2;
  cpi->speed = 6;
  vp8_setup_rd_constants(cpi.get(), 18);  // 2.80 × 18² = 907
  EXPECT_EQ(cpi->sf.thresh_mult[13], 2000);
  // 907 does not exceed 1000, so the multiplier stays whole over a divisor of 100. The
  // error-per-bit weight is 907 / 110 = 8.
  EXPECT_EQ(cpi->frame_rd_div, 100);
  EXPECT_EQ(cpi->frame_rd_mult, 907);
  EXPECT_EQ(cpi->mb.errorperbit, 907 / 110);
  const int qm18 = static_cast<int>(std::pow(18, 1.25));
  // 18^1.25 is about 37.08, cut to 37, which makes the threshold 74000.
  EXPECT_EQ(cpi->rd_threshes[13], 2000 * qm18);
  EXPECT_EQ(cpi->rd_threshes[16], INT_MAX);
  EXPECT_EQ(cpi->rd_threshes[0], 0);
  // Past 1000 the multiplier and the thresholds are both divided by 100, which keeps them in
  // proportion to the divisor of 1: 1010 becomes 10, and 2000 × 39 = 78000 becomes 780.
  vp8_setup_rd_constants(cpi.get(), 19);  // 1010
  EXPECT_EQ(cpi->frame_rd_div, 1);
  EXPECT_EQ(cpi->frame_rd_mult, 10);
  EXPECT_EQ(cpi->rd_threshes[13], 2000 * static_cast<int>(std::pow(19, 1.25)) / 100);
  EXPECT_EQ(cpi->rd_baseline_thresh[13], cpi->rd_threshes[13]);
  // A disabled slot has to stay at INT_MAX; dividing it by 100 too would give it a finite
  // threshold and let the mode back in.
  EXPECT_EQ(cpi->rd_threshes[16], INT_MAX);
  // 2^1.25 is about 2.4, so the floor of 8 applies. The multiplier is only 11 here, hence no
  // division by 100.
  vp8_setup_rd_constants(cpi.get(), 2);  // qm at least 8
  EXPECT_EQ(cpi->rd_threshes[13], 2000 * 8);
  vp8_setup_rd_constants(cpi.get(), 400);  // held at 160
  EXPECT_EQ(cpi->frame_rd_mult, static_cast<int>(2.80 * 160 * 160) / 100);
  vp8_common_remove(&cpi->common);
}

// The token costs come from the probabilities saved with the reference the
// frame refreshes (alt-ref before golden before last), not the current ones.
TEST(Vp8EncodeFrameTest, TokenCostsFollowTheRefreshedReferencesSavedProbabilities) {
  auto cpi = std::make_unique<vp8_compressor>();
  vp8_search_site sites[kVp8SearchSiteCount] = {};
  cpi->mb.ss = sites;
  vp8_common* cm = &cpi->common;
  vp8_machine_setup(cm);
  vp8_common_create(cm);
  vp8_default_coef_probs_load(cm);
  cpi->compressor_speed = 2;
  cpi->speed = 6;
  // The three saved contexts start as copies of the current one, then get flat probabilities of
  // 200, 100 and 20. Each yields its own cost table, so picking the wrong context fails the
  // comparison.
  cpi->lfc_last = cpi->lfc_golden = cpi->lfc_altref = cm->fc;
  memset(cpi->lfc_last.coef_probs, 200, sizeof(cpi->lfc_last.coef_probs));
  memset(cpi->lfc_golden.coef_probs, 100, sizeof(cpi->lfc_golden.coef_probs));
  memset(cpi->lfc_altref.coef_probs, 20, sizeof(cpi->lfc_altref.coef_probs));
  const struct {
    int golden, altref;
    const vp8_frame_context* want;
  } kCases[] = {
      {0, 0, &cpi->lfc_last},
      {1, 0, &cpi->lfc_golden},
      {0, 1, &cpi->lfc_altref},
      {1, 1, &cpi->lfc_altref},
  };
  // One compressor serves all rows, so each call has to rebuild the costs for the flags just set.
  for (const auto& c : kCases) {
    cm->refresh_golden_frame = c.golden;
    cm->refresh_alt_ref_frame = c.altref;
    vp8_setup_rd_constants(cpi.get(), 40);
    vp8_token_costs want = {};
    vp8_fill_coef_token_costs(want, c.want->coef_probs);
    EXPECT_EQ(memcmp(want, cpi->mb.token_costs, sizeof(want)), 0)
        << "golden " << c.golden << " alt-ref " << c.altref;
  }
  vp8_common_remove(cm);
}

TEST(Vp8EncodeFrameTest, SegmentTreeProbabilities) {
  uint8_t probs[3];
  // With nothing counted there is no total to divide by, and the probabilities checked stay at
  // 255.
  const int none[4] = {0, 0, 0, 0};
  vp8_segment_tree_probs(none, probs);
  EXPECT_EQ(probs[0], 255);
  EXPECT_EQ(probs[2], 255);
  // The first node parts segments 0 and 1 from 2 and 3: 2550 / 310 = 8. The other nodes part 0
  // from 1 and 2 from 3, and both have a zero count on their first side.
  const int some[4] = {0, 10, 0, 300};
  vp8_segment_tree_probs(some, probs);
  EXPECT_EQ(probs[0], 10 * 255 / 310);
  EXPECT_EQ(probs[1], 1);  // 0 is sent as 1
  EXPECT_EQ(probs[2], 1);
}

TEST(Vp8EncodeFrameTest, FlatActivityShrinksTheMultiplier) {
  auto cpi = std::make_unique<vp8_compressor>();
  vp8_search_site sites[kVp8SearchSiteCount] = {};
  cpi->mb.ss = sites;
  vp8_macroblock* x = &cpi->mb;
  x->rd_mult = 3000;
  x->rd_div = 1;
  // The expected value takes 100000 as the average activity. The multiplier is scaled by (2 × 64 +
  // 100000) / (64 + 2 × 100000), rounded to nearest, so 3000 becomes 1501, about half.
  vp8_apply_activity_masking(cpi.get(), x, 64);
  EXPECT_LT(x->rd_mult, 3000);
  EXPECT_EQ(x->rd_mult, static_cast<int>((3000LL * (128 + 100000) + (64 + 200000) / 2) /
                                         (64 + 200000)));
  EXPECT_LT(x->act_zbin_adj, 0);
  // 450192 / 100256 truncates to 4, giving 1 - 4 = -3. Activity above the average turns the sign.
  EXPECT_EQ(vp8_activity_zbin_adjust(64, 100000), 1 - (64 + 400000 + 100256 / 2) / 100256);
  EXPECT_GT(vp8_activity_zbin_adjust(1000000, 100000), 0);
}

TEST(Vp8EncodeFrameTest, ReferenceSearchOrder) {
  auto cpi = std::make_unique<vp8_compressor>();
  vp8_search_site sites[kVp8SearchSiteCount] = {};
  cpi->mb.ss = sites;
  const struct {
    int flags;
    int order[4];
  } kCases[] = {{1, {0, 1, -1, -1}}, {2, {0, 2, -1, -1}}, {7, {0, 1, 2, 3}}, {5, {0, 1, 3, -1}}};
  // The flag bits are 1 for LAST, 2 for GOLDEN and 4 for ALTREF. Allowed references are packed
  // without gaps, so flags 5 give 0, 1, 3 and then -1.
  for (const auto& c : kCases) {
    cpi->ref_frame_flags = c.flags;
    int order[4];
    vp8_ref_search_order(order, cpi.get());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(order[i], c.order[i]) << c.flags;
  }
}

}  // namespace

namespace {

TEST(Vp8SpeedFeaturesTest, ContinuousSpeedAndTables) {
  EXPECT_EQ(vp8_continuous_speed(2, -16), -9);
  EXPECT_EQ(vp8_continuous_speed(2, 16), 23);
  EXPECT_EQ(vp8_continuous_speed(1, 9), 6);
  EXPECT_EQ(vp8_continuous_speed(0, 9), 0);
  // Values alternate with the speeds at which they stop applying: 10 below 3, 20 for 3 and 4, 30
  // from 5 on. INT_MAX closes the last range.
  const int table[] = {10, 3, 20, 5, 30, INT_MAX};
  EXPECT_EQ(vp8_step_table_value(table, -9), 10);
  EXPECT_EQ(vp8_step_table_value(table, 3), 20);
  EXPECT_EQ(vp8_step_table_value(table, 4), 20);
  EXPECT_EQ(vp8_step_table_value(table, 5), 30);
}

// A non-negative CPU-usage value adapts the speed to the averaged encode
// and mode-choice times against the frame's share of time (30 fps: 33333
// us at usage 0, 16666 at usage 8).
TEST(Vp8SpeedFeaturesTest, SpeedFollowsTheEncodeTime) {
  const struct {
    int cpu_used, speed;
    int64_t encode_time, pick_time;
    int want_speed;
    bool reset;
  } kCases[] = {
      {0, 10, 0, 0, 4, false},             // no mode-choice time yet: speed 4
      {0, 6, 40000, 10000, 7, true},       // over 95% of the budget: +2, then -1
      {0, 6, 20000, 10000, 5, true},       // well within: one step down
      {0, 6, 30000, 10000, 6, false},      // between both marks: kept
      {0, 4, 2000, 1000, 4, true},         // never below 4
      {0, 14, 50000, 40000, 16, true},     // mode choice alone over budget: +4, at most 16
      {0, 6, 60000, 20000, 10, true},      // the rest over budget: +4
      {8, 5, 15000, 5000, 5, false},       // usage 8 halves the budget
      {8, 5, 12000, 5000, 4, true},
  };
  // A new compressor for each row, since the call writes back the speed and may clear the
  // averages.
  for (const auto& c : kCases) {
    auto cpi = std::make_unique<vp8_compressor>();
    cpi->framerate = 30;
    cpi->cpu_used = c.cpu_used;
    cpi->speed = c.speed;
    cpi->avg_encode_time = c.encode_time;
    cpi->avg_pick_mode_time = c.pick_time;
    vp8_adapt_encoder_speed(cpi.get());
    EXPECT_EQ(cpi->speed, c.want_speed) << c.speed << " " << c.encode_time;
    // A change of speed clears both averages, so times measured at the old speed do not count
    // against the new one. The first row starts with them at zero, which the encode_time test
    // allows for.
    EXPECT_EQ(cpi->avg_encode_time == 0 && cpi->avg_pick_mode_time == 0, c.reset || c.encode_time == 0)
        << c.speed << " " << c.encode_time;
  }
}

TEST(Vp8SpeedFeaturesTest, RealTimeSpeeds) {
  auto cpi = std::make_unique<vp8_compressor>();
  vp8_search_site sites[kVp8SearchSiteCount] = {};
  cpi->mb.ss = sites;
  vp8_machine_setup(&cpi->common);
  vp8_common_create(&cpi->common);
  cpi->compressor_speed = 2;
  cpi->speed = -16;  // as at creation: S -9, every table's first value
  vp8_compressor_set_speed_features(cpi.get());
  EXPECT_EQ(cpi->sf.thresh_mult[16], 2500);
  EXPECT_EQ(cpi->sf.thresh_mult[19], 2000);
  EXPECT_EQ(cpi->sf.improved_quant, 1);
  EXPECT_EQ(cpi->sf.first_step, 0);
  EXPECT_EQ(cpi->sf.rd, 1);
  cpi->speed = 16;  // S 23
  vp8_compressor_set_speed_features(cpi.get());
  // At S 23 these slots are switched off by the largest threshold.
  for (int slot : {10, 11, 12, 16, 17, 18, 19}) EXPECT_EQ(cpi->sf.thresh_mult[slot], INT_MAX);
  EXPECT_EQ(cpi->sf.half_pixel_search, 0);
  EXPECT_EQ(cpi->sf.quarter_pixel_search, 0);
  EXPECT_EQ(cpi->common.filter_type, 1);
  EXPECT_EQ(cpi->sf.search_method, 2);
  EXPECT_EQ(cpi->sf.rd, 0);
  EXPECT_EQ(cpi->find_fractional_mv_step, &vp8_skip_subpixel_step);
  EXPECT_EQ(cpi->mode_check_freq[14], 32);
  // The same compressor drops from speed 16 to 6, so the filter type and the fractional search
  // step must be assigned anew on each call, not left as the faster setting had them.
  cpi->speed = 6;
  vp8_compressor_set_speed_features(cpi.get());
  EXPECT_EQ(cpi->common.filter_type, 0);
  EXPECT_EQ(cpi->find_fractional_mv_step, &vp8_subpixel_search_step);
  vp8_common_remove(&cpi->common);
}

TEST(Vp8SpeedFeaturesTest, HistogramThreshold) {
  unsigned bins[1024] = {};
  // All 99 macroblocks lie in the lowest bin, and the result is the floor of 2000, not 0.
  bins[0] = 99;
  EXPECT_EQ(vp8_histogram_threshold(bins, 99, 7, 0), 2000);
  unsigned spread[1024] = {};
  // Bins are 128 wide, and the threshold is the lower edge of the bin before the one where the
  // running sum reaches the speed's share. At speed 7 the tenth macroblock is in bin 29, giving 28
  // × 128 = 3584.
  for (int i = 0; i < 100; ++i) spread[20 + i] = 1;  // 100 macroblocks in bins 20..119
  // Speed 16: all of them (10 × sum reaches 10 × 100 at bin 119).
  EXPECT_EQ(vp8_histogram_threshold(spread, 100, 16, 0), 118 * 128);
  // Speed 7: a tenth (bin 29).
  EXPECT_EQ(vp8_histogram_threshold(spread, 100, 7, 0), 28 * 128);
}

}  // namespace
