#include "vpk/encoder/vp8_mode_decision.h"

#include <climits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/core/vp8_cost.h"
#include "vpk/encoder/vp8_encode_frame.h"
#include "vpk/encoder/vp8_encoder_threads.h"
#include "vpk/testing/vp8_test_encoder.h"

namespace {

// A baseline whose threshold no cost reaches once one candidate has been
// costed: the candidate is held back by the threshold test.
constexpr int kModeDecisionHeldBack = 536870911;

struct ModeDecisionSetup {
  int index;
  int mult, baseline;
  int freq = 0, hits = 0;
};

struct ModeDecisionWant {
  int index;
  int mult, hits;
};

struct ModeDecisionCase {
  const char* name;
  bool rd;        // the rate-distortion chooser, else the fast one
  int ref_flags;  // 1 LAST, 2 GOLDEN, 4 ALTREF
  int tested_before;
  std::vector<ModeDecisionSetup> setup;
  std::vector<ModeDecisionWant> want;
  int want_ref;
};

// One inter macroblock of a 16 × 16 picture whose source is the LAST
// reference itself, so zero motion on the first searched reference
// (candidate 0) costs its rate alone and wins; intra candidates pay the
// texture's variance. Every candidate starts at multiplier 128, held back by
// its threshold, unless the case sets it up.
TEST(Vp8ModeDecisionTest, ThresholdsAdaptFromMacroblockToMacroblock) {
  const ModeDecisionCase kCases[] = {
      {"winner at 33 drops to 32, not 31 (no baseline: no final drop)", false, 7, 0,
       {{0, 33, 0}}, {{0, 32, 1}}, VP8_LAST_FRAME},
      {"winner 2 lower", false, 7, 0, {{0, 35, 0}}, {{0, 33, 1}}, VP8_LAST_FRAME},
      {"fast: the best then drops by m / 8", false, 7, 0, {{0, 100, 12800}}, {{0, 86, 1}},
       VP8_LAST_FRAME},
      {"fast: m / 8 down to 32", false, 7, 0, {{0, 36, 12800}}, {{0, 32, 1}}, VP8_LAST_FRAME},
      {"fast: a baseline just below the limit drops", false, 7, 0,
       {{0, 100, kModeDecisionHeldBack - 1}}, {{0, 86, 1}}, VP8_LAST_FRAME},
      {"fast: a baseline at the limit does not", false, 7, 0,
       {{0, 100, kModeDecisionHeldBack}}, {{0, 98, 1}}, VP8_LAST_FRAME},
      {"rd: the best drops by m / 4", true, 7, 0, {{0, 100, 12800}}, {{0, 74, 1}},
       VP8_LAST_FRAME},
      {"rd: m / 4 down to 32", true, 7, 0, {{0, 40, 12800}}, {{0, 32, 1}}, VP8_LAST_FRAME},
      {"rd: a baseline at the limit does not drop", true, 7, 0,
       {{0, 100, kModeDecisionHeldBack}}, {{0, 98, 1}}, VP8_LAST_FRAME},
      {"losers rise by 4 up to 512; held back by the threshold: unchanged", false, 7, 0,
       {{0, 128, 0}, {1, 128, 0}, {10, 510, 0}, {11, 512, 0}, {12, 509, 0}},
       {{0, 126, 1}, {1, 132, 1}, {10, 512, 1}, {11, 512, 1}, {12, 512, 1}, {13, 128, 0}},
       VP8_LAST_FRAME},
      {"NEARESTMV and NEARMV with a zero vector: counted, not costed", false, 7, 0,
       {{0, 128, 0}, {2, 100, 0}, {3, 100, 0}, {5, 100, 0}, {8, 100, 0}},
       {{2, 100, 1}, {3, 100, 1}, {5, 100, 1}, {8, 100, 1}}, VP8_LAST_FRAME},
      {"fast: SPLITMV is counted and loses at the largest cost", false, 7, 0,
       {{0, 128, 0}, {16, 100, 0}, {17, 510, 0}}, {{0, 126, 1}, {16, 104, 1}, {17, 512, 1}},
       VP8_LAST_FRAME},
      {"frequency: tested often enough rises by 4 without a test", false, 7, 0,
       {{0, 128, 0}, {12, 200, 0, 4, 1}, {19, 200, 0, 2, 0}}, {{12, 204, 1}, {19, 204, 1}},
       VP8_LAST_FRAME},
      {"frequency: 2 tests x 4 reach the 8 macroblocks tested: held back", false, 7, 7,
       {{0, 128, 0}, {12, 200, 0, 4, 2}}, {{12, 204, 2}}, VP8_LAST_FRAME},
      {"frequency: 2 tests x 4 short of 9 macroblocks: tested (and loses)", false, 7, 8,
       {{0, 128, 0}, {12, 200, 0, 4, 2}}, {{12, 204, 3}}, VP8_LAST_FRAME},
      {"LAST off: slot 1 is GOLDEN, slots 2 and 3 are empty", false, 2, 0,
       {{0, 128, 0}, {4, 100, 0}, {5, 100, 0}, {14, 100, 0}},
       {{0, 126, 1}, {4, 100, 0}, {5, 100, 0}, {14, 100, 0}}, VP8_GOLDEN_FRAME},
      {"only LAST: slots 2 and 3 are empty", false, 1, 0,
       {{0, 128, 0}, {4, 100, 0}, {6, 100, 0}, {9, 100, 0}},
       {{0, 126, 1}, {4, 100, 0}, {6, 100, 0}, {9, 100, 0}}, VP8_LAST_FRAME},
      {"rd, LAST off: the first zero motion is on GOLDEN", true, 2, 0, {{0, 128, 0}},
       {{0, 126, 1}}, VP8_GOLDEN_FRAME},
      {"fast: B_PRED tried after zero motion loses", false, 7, 0, {{0, 128, 0}, {19, 100, 0}},
       {{0, 126, 1}, {19, 104, 1}}, VP8_LAST_FRAME},
  };
  std::vector<uint8_t> planes(16 * 16 + 2 * 8 * 8);
  uint32_t seed = 12345;
  for (size_t i = 0; i < 16 * 16; ++i) {
    seed = seed * 1664525u + 1013904223u;
    planes[i] = static_cast<uint8_t>(40 + (i % 16) * 6 + (i / 16) * 3 + (seed >> 26));
  }
  for (size_t i = 16 * 16; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(90 + i % 7);
  const vp8_raw_picture picture{planes.data(), planes.data() + 256, planes.data() + 320, 16, 8};
  for (const ModeDecisionCase& c : kCases) {
    vp8_test_encoder_settings settings;
    settings.width = settings.height = 16;
    auto encoder = vp8_test_encoder::Create(settings);
    ASSERT_NE(encoder, nullptr);
    std::vector<uint8_t> packet;
    ASSERT_EQ(encoder->Encode(picture, true, 1 << 16, &packet), VPK_STATUS_OK);
    vp8_compressor* cpi = encoder->cpi();
    vp8_common* cm = &cpi->common;
    vp8_encoder_loop_filter_wait(cpi);
    // GOLDEN in a buffer of its own holding the same picture, so that
    // the planes show which reference the macroblock was predicted from.
    int golden = 0;
    while (golden == cm->last_fb_index || golden == cm->golden_fb_index ||
           golden == cm->altref_fb_index) {
      ++golden;
    }
    // One buffer must stay free for the inter frame.
    ASSERT_LT(golden, kVp8FrameBuffers - 1) << c.name;
    vp8_frame_buffer_copy(&cm->frame_buffers[cm->last_fb_index], &cm->frame_buffers[golden]);
    cm->golden_fb_index = golden;
    // An inter frame into a free buffer, from the reconstruction.
    cm->frame_type = 1;
    cm->new_fb_index = 0;
    while (cm->new_fb_index == cm->last_fb_index || cm->new_fb_index == cm->golden_fb_index ||
           cm->new_fb_index == cm->altref_fb_index) {
      ++cm->new_fb_index;
    }
    cpi->source = &cm->frame_buffers[cm->last_fb_index];
    cpi->ref_frame_flags = c.ref_flags;
    cpi->encode_breakout = 0;
    vp8_encode_frame_setup(cpi);
    cpi->sf.rd = c.rd ? 1 : 0;
    cpi->mbs_tested_so_far.store(c.tested_before);
    int baseline[20];
    for (int i = 0; i < 20; ++i) {
      baseline[i] = kModeDecisionHeldBack;
      cpi->rd_thresh_mult[i].store(128);
      cpi->mode_check_freq[i] = 0;
      cpi->mode_test_hit_counts[i].store(0);
    }
    for (const ModeDecisionSetup& s : c.setup) {
      baseline[s.index] = s.baseline;
      cpi->rd_thresh_mult[s.index].store(s.mult);
      cpi->mode_check_freq[s.index] = s.freq;
      cpi->mode_test_hit_counts[s.index].store(s.hits);
    }
    for (int i = 0; i < 20; ++i) {
      cpi->rd_baseline_thresh[i].store(baseline[i]);
      cpi->rd_threshes[i].store((baseline[i] >> 7) * cpi->rd_thresh_mult[i].load());
    }
    int before[20];
    for (int i = 0; i < 20; ++i) before[i] = cpi->rd_thresh_mult[i].load();

    vp8_token* tok = cpi->tok;
    vp8_encode_macroblock_row(cpi, &cpi->mb, 0, &tok, nullptr);

    EXPECT_EQ(cm->mi->ref_frame, c.want_ref) << c.name;
    EXPECT_EQ(cm->mi->mode, VP8_ZEROMV) << c.name;
    // The macroblock was predicted from the chosen reference's planes, and
    // the 4 × 4 modes of a losing B_PRED did not stay in its record.
    const int buffer = c.want_ref == VP8_LAST_FRAME ? cm->last_fb_index : cm->golden_fb_index;
    const vp8_frame_buffer& pre = cpi->mb.e_mbd.pre;
    EXPECT_EQ(pre.y_buffer, cm->frame_buffers[buffer].y_buffer) << c.name;
    EXPECT_EQ(pre.u_buffer, cm->frame_buffers[buffer].u_buffer) << c.name;
    EXPECT_EQ(pre.v_buffer, cm->frame_buffers[buffer].v_buffer) << c.name;
    for (int b = 0; b < 16; ++b) {
      EXPECT_EQ(cm->mi->bmi[b].mv.row, 0) << c.name << ": block " << b;
      EXPECT_EQ(cm->mi->bmi[b].mv.col, 0) << c.name << ": block " << b;
    }
    for (const ModeDecisionWant& w : c.want) {
      EXPECT_EQ(cpi->rd_thresh_mult[w.index].load(), w.mult) << c.name << ": " << w.index;
      EXPECT_EQ(cpi->mode_test_hit_counts[w.index].load(), w.hits) << c.name << ": " << w.index;
    }
    // Every threshold follows its multiplier; the rest stay as they were.
    for (int i = 0; i < 20; ++i) {
      const int mult = cpi->rd_thresh_mult[i].load();
      EXPECT_EQ(cpi->rd_threshes[i].load(), (baseline[i] >> 7) * mult) << c.name << ": " << i;
      bool named = false;
      for (const ModeDecisionSetup& s : c.setup) named = named || s.index == i;
      if (!named) {
        EXPECT_EQ(mult, before[i]) << c.name << ": " << i;
      }
    }
  }
}

// The cost of one inter mode, alone or among all five, is that mode's entry
// of the whole tree's costs for every count context.
TEST(Vp8ModeDecisionTest, InterModeCostIsItsTreeCost) {
  for (int c = 0; c < 6 * 6 * 6 * 6; ++c) {
    const int cnt[4] = {c % 6, c / 6 % 6, c / 36 % 6, c / 216};
    uint8_t probs[4];
    for (int i = 0; i < 4; ++i) probs[i] = vp8_mode_contexts[cnt[i]][i];
    int costs[VP8_MB_MODE_COUNT] = {};
    vp8_tree_costs(costs, probs, vp8_mv_ref_tree);
    int all[5] = {};
    vp8_mv_ref_costs(cnt, all);
    for (int mode : {VP8_ZEROMV, VP8_NEARESTMV, VP8_NEARMV, VP8_NEWMV, VP8_SPLITMV}) {
      ASSERT_EQ(costs[mode], vp8_mv_ref_cost(mode, cnt)) << "mode " << mode << " counts " << c;
      ASSERT_EQ(costs[mode], all[mode - VP8_NEARESTMV]) << "mode " << mode << " counts " << c;
    }
  }
}

}  // namespace
