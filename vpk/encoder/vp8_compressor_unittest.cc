/*
 * Builds encoder instances from small settings and reads their fields back to check what creation,
 * reconfiguration and the run-time setters did. One test injects allocation failures instead and
 * looks only at the reported status and text. Steps within a test depend on their order, because
 * one instance and one settings object carry their state from call to call.
 */
#include "vpk/encoder/vp8_compressor.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/core/vp8_memory.h"

namespace {

// Only the size is set here; the other fields keep the defaults of the settings type.
vp8_encoder_settings Settings(int width, int height) {
  vp8_encoder_settings s;
  s.width = width;
  s.height = height;
  return s;
}

// The 64 public values are spread over indices 0 to 127, so some indices have no exact public
// value and the reverse mapping has to round up.
TEST(Vp8CompressorTest, QuantiserTranslation) {
  EXPECT_EQ(vp8_quantizer_to_index(63), 127);
  EXPECT_EQ(vp8_quantizer_to_index(4), 4);
  EXPECT_EQ(vp8_quantizer_to_index(6), 7);
  EXPECT_EQ(vp8_q_to_public_scale(127), 63);
  EXPECT_EQ(vp8_q_to_public_scale(6), 6);  // 7 is the first index at least 6
  EXPECT_EQ(vp8_q_to_public_scale(0), 0);
}

TEST(Vp8CompressorTest, CreationAppliesTheSettings) {
  vp8_encoder_settings s = Settings(176, 144);
  s.worst_allowed_q = 63;
  s.best_allowed_q = 4;
  s.optimal_buffer_level_ms = 0;
  s.target_bandwidth = 800;
  s.cpu_used = -20;
  vp8_compressor* cpi = vp8_compressor_create(&s);
  ASSERT_NE(cpi, nullptr);
  EXPECT_EQ(cpi->worst_quality, 127);
  EXPECT_EQ(cpi->best_quality, 4);
  // A level of 0 ms selects an eighth of the bandwidth: 800 counts as 800000 bits per second,
  // which gives 100000.
  EXPECT_EQ(cpi->optimal_buffer_level, 800000 / 8);
  EXPECT_EQ(cpi->buffered_mode, 1);
  EXPECT_EQ(cpi->cpu_used, -16);  // real time clamps to -16..16
  EXPECT_EQ(cpi->compressor_speed, 2);
  EXPECT_EQ(cpi->rd_thresh_mult[7].load(), 128);
  EXPECT_EQ(cpi->mb.e_mbd.ref_lf_deltas[0], 2);
  EXPECT_EQ(cpi->mb.e_mbd.mode_lf_deltas[1], -2);
  // 176x144 is 11 by 9 macroblocks, so 98 is the last of the 99 map entries.
  EXPECT_EQ(cpi->active_map[98], 1);
  EXPECT_EQ(cpi->common.mb_rows, 9);
  // A new width forces a key frame and remakes the per-size data.
  s.width = 320;
  vp8_compressor_apply_settings(cpi, &s);
  EXPECT_EQ(cpi->force_next_key_frame, 1);
  EXPECT_EQ(cpi->common.mb_cols, 20);
  EXPECT_EQ(cpi->last_frame_uf.y_width, 320);
  s.end_usage = 1;
  vp8_compressor_apply_settings(cpi, &s);
  // With end_usage 1 the 0 ms setting no longer counts: 60000 ms at 800 bits per ms gives
  // 48000000.
  EXPECT_EQ(cpi->optimal_buffer_level, 60000LL * 800);
  vp8_compressor_apply_settings(cpi, nullptr);  // ignored
  vp8_compressor_remove(&cpi);
  EXPECT_EQ(cpi, nullptr);
}

// Every allocation of creation and of the per-size data fails once:
// creation gives null with the allocation's text, and nothing leaks.
TEST(Vp8CompressorTest, EachAllocationFailureGivesNull) {
  vp8_encoder_settings s = Settings(64, 48);
  s.error_resilient = 1;
  std::vector<std::string> messages;
  // Each pass moves the injected failure one allocation later, until creation succeeds and ends
  // the loop; 200 is only an upper bound.
  for (int n = 0; n < 200; ++n) {
    vp8_mem_fail_after_for_testing(n);
    vp8_error_info error;
    vp8_compressor* cpi = vp8_compressor_create(&s, &error);
    // Injection ends before anything else runs, so it affects creation alone.
    vp8_mem_fail_after_for_testing(-1);
    if (cpi != nullptr) {
      vp8_compressor_remove(&cpi);
      break;
    }
    EXPECT_EQ(error.status, VPK_STATUS_NO_MEMORY) << n;
    // Every failure must carry the status, but the text is optional, so only the texts that exist
    // are collected.
    if (error.has_detail) messages.push_back(error.detail);
  }
  // The texts are looked up in any order, so reordering the allocations does not break this check,
  // while rewording a message does.
  for (const char* expected :
       {"Failed to allocate cpi->mb.ss", "Failed to allocate frame buffers", "Failed to allocate partition data",
        "Failed to allocate last frame buffer", "Failed to allocate scaled source buffer",
        "Failed to allocate cpi->tok", "Failed to allocate cpi->gf_active_flags",
        "Failed to allocate cpi->mb_activity_map", "Failed to allocate cpi->mb_norm_activity_map",
        "Failed to allocate cpi->tplist", "Failed to allocate cpi->lfmv",
        "Failed to allocate cpi->lf_ref_frame_sign_bias", "Failed to allocate cpi->lf_ref_frame",
        "Failed to allocate cpi->segmentation_map", "Failed to allocate cpi->active_map",
        "Failed to allocate cpi->cyclic_refresh_map", "Failed to allocate lag buffers"}) {
    EXPECT_NE(std::find(messages.begin(), messages.end(), expected), messages.end()) << expected;
  }
}

TEST(Vp8CompressorTest, SettersCheckTheirArguments) {
  // The width of 180 rounds up to 12 macroblock columns, so a matching map has 45 * 12 = 540
  // entries.
  vp8_encoder_settings s = Settings(720 / 4, 720);  // 45 macroblock rows
  vp8_compressor* cpi = vp8_compressor_create(&s);
  ASSERT_NE(cpi, nullptr);
  EXPECT_EQ(vp8_compressor_use_references(cpi, 8), -1);
  EXPECT_EQ(vp8_compressor_use_references(cpi, 1), 0);
  EXPECT_EQ(cpi->ref_frame_flags, 1);
  // 9 contains the valid bit 1, but the unknown bit 8 makes the whole call fail.
  EXPECT_EQ(vp8_compressor_refresh_references(cpi, 9), -1);
  // 6 is golden plus alt-ref, so the refresh of last must be cleared as well as the other two set.
  EXPECT_EQ(vp8_compressor_refresh_references(cpi, 6), 0);
  EXPECT_EQ(cpi->common.refresh_last_frame, 0);
  EXPECT_EQ(cpi->common.refresh_alt_ref_frame, 1);
  const int q[4] = {0, -5, 10, 0}, lf[4] = {0, 1, 2, 3};
  const unsigned thresholds[4] = {0, 100, 0, 0};
  std::vector<uint8_t> map(static_cast<size_t>(45) * 12, 1);
  // A map of the wrong size must be refused before any state changes, hence the check that
  // segmentation is still off.
  EXPECT_EQ(vp8_compressor_set_roi(cpi, map.data(), 10, 12, q, lf, thresholds), -1);
  EXPECT_EQ(cpi->mb.e_mbd.segmentation_enabled, 0);
  EXPECT_EQ(vp8_compressor_set_roi(cpi, map.data(), 45, 12, q, lf, thresholds), 0);
  EXPECT_EQ(cpi->mb.e_mbd.segmentation_enabled, 1);
  EXPECT_EQ(cpi->mb.e_mbd.segment_feature_data[0][1], -5);
  EXPECT_EQ(cpi->segment_encode_breakout[1], 100);
  EXPECT_EQ(vp8_compressor_set_active_map(cpi, map.data(), 45, 11), -1);
  EXPECT_EQ(vp8_compressor_set_active_map(cpi, map.data(), 45, 12), 0);
  EXPECT_EQ(vp8_compressor_set_scaling(cpi, 2, 4), -1);
  EXPECT_EQ(cpi->horiz_scale, 2);  // kept
  EXPECT_EQ(vp8_compressor_set_scaling(cpi, 4, 0), -1);
  vp8_frame_buffer fb;
  // The selector is a single reference, not a mask: 3 would be last plus golden and is refused.
  EXPECT_EQ(vp8_compressor_read_reference(cpi, 3, &fb), -1);
  vp8_compressor_remove(&cpi);
}

}  // namespace
