#include "vpk/encoder/vp8_ratectl.h"

#include <gtest/gtest.h>

#include "vpk/encoder/vp8_compressor.h"
#include "vpk/vpk_enc_config.h"

namespace {

// An instance of the default configuration (320×240, 30 frames a second,
// 256 kbit/s) with |edit| applied to it first.
struct RateInstance {
  vp8_compressor* cpi = nullptr;
  template <typename Edit>
  explicit RateInstance(Edit edit) {
    vpk_enc_config cfg;
    vp8_enc_extra_config vp8_cfg;
    edit(&cfg, &vp8_cfg);
    vp8_encoder_settings settings;
    vp8e_map_config(cfg, vp8_cfg, &settings);
    settings.mode = 0;
    cpi = vp8_compressor_create(&settings);
  }
  RateInstance() : RateInstance([](vpk_enc_config*, vp8_enc_extra_config*) {}) {}
  ~RateInstance() { vp8_compressor_remove(&cpi); }
};

TEST(Vp8RateControlTest, KeyFrameTargets) {
  struct Case {
    const char* name;
    unsigned intra_pct;
    int frame, since_key, inter_q, target;
  };
  const Case cases[] = {
      // Half the starting level (512000) capped at 3/2 of the bandwidth.
      {"first", 0, 0, 0, 127, 384000},
      // Boost 44 × 168 / 100 = 73 at Q 40: (16 + 73) × 8533 >> 4.
      {"later", 0, 300, 300, 40, (16 + 73) * 8533 >> 4},
      // Ten frames after the last: the boost shrinks with the distance.
      {"near", 0, 310, 10, 40, (16 + 73 * 10 / 15) * 8533 >> 4},
      {"capped", 300, 0, 0, 127, 8533 * 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RateInstance e([&](vpk_enc_config* cfg, vp8_enc_extra_config* v) {
      cfg->rc_end_usage = VPK_CONSTANT_RATE;
      v->max_intra_bitrate_pct = c.intra_pct;
    });
    ASSERT_NE(e.cpi, nullptr);
    EXPECT_EQ(e.cpi->per_frame_bandwidth, 8533);
    e.cpi->common.frame_type = 0;
    e.cpi->common.current_video_frame = c.frame;
    e.cpi->frames_since_key = c.since_key;
    e.cpi->ni_av_qi = c.inter_q;
    EXPECT_EQ(vp8_rc_pick_frame_size(e.cpi), 1);
    EXPECT_NEAR(e.cpi->this_frame_target, c.target, c.intra_pct ? 3 : 0);
    EXPECT_LE(e.cpi->this_frame_target, c.intra_pct ? 3 * 8533 : 384000);
  }
}

// Local playback keeps a minute of bandwidth whatever the buffer settings.
TEST(Vp8RateControlTest, LocalPlaybackBufferLevels) {
  RateInstance e([](vpk_enc_config* cfg, vp8_enc_extra_config*) {
    cfg->rc_end_usage = VPK_VBR;
    cfg->rc_buffer_ms = 1000;
    cfg->rc_buffer_initial_ms = 500;
    cfg->rc_buffer_optimal_ms = 600;
  });
  ASSERT_NE(e.cpi, nullptr);
  EXPECT_EQ(e.cpi->starting_buffer_level, 60 * 256000);
  EXPECT_EQ(e.cpi->optimal_buffer_level, 60 * 256000);
  EXPECT_EQ(e.cpi->maximum_buffer_size, 240 * 256000);
}

// In streaming with dropping allowed an empty buffer drops inter frames
// and credits the buffer; key frames are always coded.
TEST(Vp8RateControlTest, NegativeBufferDropsInterFramesOnly) {
  RateInstance e([](vpk_enc_config* cfg, vp8_enc_extra_config*) {
    cfg->rc_end_usage = VPK_CONSTANT_RATE;
    cfg->rc_dropframe_thresh = 30;
  });
  ASSERT_NE(e.cpi, nullptr);
  vp8_compressor* cpi = e.cpi;
  cpi->common.current_video_frame = 5;
  for (int type : {1, 0}) {
    SCOPED_TRACE(type);
    cpi->common.frame_type = type;
    cpi->buffer_level = cpi->bits_off_target = -1000;
    EXPECT_EQ(vp8_rc_pick_frame_size(cpi), type == 0 ? 1 : 0);
    EXPECT_EQ(cpi->buffer_level, type == 0 ? -1000 : -1000 + cpi->av_per_frame_bandwidth);
    EXPECT_EQ(cpi->drop_frame, 0);
  }
}

// A target no quantiser reaches gives the active worst; at index 127 the
// zero-bin over-quant rises to 192 on inter frames and stays 0 on key frames.
TEST(Vp8RateControlTest, QuantiserChoice) {
  RateInstance e;
  ASSERT_NE(e.cpi, nullptr);
  vp8_compressor* cpi = e.cpi;
  cpi->active_best_quality = 4;
  cpi->active_worst_quality = 127;
  struct Case {
    int type, target, q_low, q_high, zbin;
  };
  const Case cases[] = {
      {1, 1, 127, 127, 192},
      {0, 1, 127, 127, 0},
      {1, 1 << 30, 4, 4, 0},
      // About 40000 per macroblock: index 61 (39583) is nearer than 60 (40714).
      {1, 300 * 40000 / 512, 61, 61, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    cpi->common.frame_type = c.type;
    const int q = vp8_rc_choose_q(cpi, c.target);
    EXPECT_GE(q, c.q_low);
    EXPECT_LE(q, c.q_high);
    EXPECT_EQ(cpi->zbin_over_quant, c.zbin);
  }
  EXPECT_EQ(vp8_rc_bits_at_q(false, 0, 300, 1.0), 712500 * 300 >> 9);
  EXPECT_EQ(vp8_rc_bits_at_q(true, 127, 4096, 1.0), (28662 >> 9) * 4096);
}

// A frame bigger than expected raises the factor of its kind, a smaller one
// lowers it, within 0.01..50; other kinds keep theirs.
TEST(Vp8RateControlTest, CorrectionFactorFollowsTheFrame) {
  RateInstance e;
  ASSERT_NE(e.cpi, nullptr);
  vp8_compressor* cpi = e.cpi;
  cpi->common.frame_type = 1;
  cpi->common.base_qindex = 60;
  const int expected = vp8_rc_bits_at_q(false, 60, cpi->common.mbs, 1.0);
  cpi->projected_frame_size = expected * 2;
  vp8_rc_update_correction(cpi, 0);
  EXPECT_NEAR(cpi->rate_correction_factor, 1.745, 0.006);  // three quarters of the way
  EXPECT_EQ(cpi->key_frame_rate_correction_factor, 1.0);
  cpi->projected_frame_size = 0;
  for (int i = 0; i < 100; ++i) vp8_rc_update_correction(cpi, 0);
  EXPECT_EQ(cpi->rate_correction_factor, 0.01);
}

// A key frame's overspend is paid back over the estimated key interval;
// the buffer gains a frame's share less what each frame took.
TEST(Vp8RateControlTest, BookkeepingAfterFrames) {
  RateInstance e;
  ASSERT_NE(e.cpi, nullptr);
  vp8_compressor* cpi = e.cpi;
  cpi->common.frame_type = 0;
  cpi->common.show_frame = 1;
  const int64_t level = cpi->bits_off_target;
  cpi->projected_frame_size = 8533 + 8000;
  vp8_rc_after_frame(cpi);
  EXPECT_EQ(cpi->kf_overspend_bits, 7000);
  EXPECT_EQ(cpi->gf_overspend_bits, 1000);
  // The first estimate is the key-frame frequency (128) when below 2 × 30.
  EXPECT_EQ(cpi->kf_bitrate_adjustment, 7000 / 60);
  EXPECT_EQ(cpi->frames_since_key, 0);
  EXPECT_EQ(cpi->buffer_level, level - 8000);
  cpi->common.frame_type = 1;
  cpi->common.base_qindex = 50;
  cpi->projected_frame_size = 8533;
  vp8_rc_after_frame(cpi);
  EXPECT_EQ(cpi->ni_frames, 1);
  EXPECT_EQ(cpi->ni_av_qi, (50 + 127 + 1) / 2);  // blended with the worst early on
  EXPECT_EQ(cpi->buffer_level, level - 8000);
}

}  // namespace

namespace {

// Two layers at 100 and 200 kbit/s, the base at half the frame rate: each
// layer's rate, levels and frame size, and a context that survives another
// layer's frame.
TEST(Vp8RateControlTest, LayerContexts) {
  RateInstance e([](vpk_enc_config* cfg, vp8_enc_extra_config*) {
    cfg->rc_end_usage = VPK_CONSTANT_RATE;
    cfg->ts_number_layers = 2;
    cfg->ts_target_bitrate[0] = 100;
    cfg->ts_target_bitrate[1] = 200;
    cfg->ts_rate_decimator[0] = 2;
    cfg->ts_rate_decimator[1] = 1;
    cfg->ts_periodicity = 2;
    cfg->ts_layer_id[0] = 0;
    cfg->ts_layer_id[1] = 1;
  });
  ASSERT_NE(e.cpi, nullptr);
  vp8_compressor* cpi = e.cpi;
  const vp8_layer_context& base = cpi->layer_context[0];
  const vp8_layer_context& top = cpi->layer_context[1];
  EXPECT_DOUBLE_EQ(base.framerate, 15.0);
  EXPECT_DOUBLE_EQ(top.framerate, 30.0);
  EXPECT_EQ(base.target_bandwidth, 100000);
  EXPECT_EQ(base.starting_buffer_level, 4000 * 100);
  EXPECT_EQ(top.optimal_buffer_level, 5000 * 200);
  EXPECT_EQ(base.avg_frame_size_for_layer, 100000 / 15);
  EXPECT_EQ(top.avg_frame_size_for_layer, 100000 / 15);
  EXPECT_EQ(top.buffer_level, top.starting_buffer_level);
  vp8_layer_restore(cpi, 0);
  EXPECT_EQ(cpi->oxcf.target_bandwidth, 100000);
  cpi->buffer_level = 1234;
  cpi->ni_frames = 7;
  vp8_layer_save(cpi);
  vp8_layer_restore(cpi, 1);
  EXPECT_EQ(cpi->buffer_level, top.starting_buffer_level);
  EXPECT_EQ(cpi->ni_frames, 0);
  // A frame of the base layer credits the layer above with its share.
  vp8_layer_restore(cpi, 0);
  EXPECT_EQ(cpi->buffer_level, 1234);
  const int64_t before = top.bits_off_target;
  vp8_layer_credit_higher(cpi, 5000, false);
  EXPECT_EQ(top.bits_off_target, before + 200000 / 30 - 5000);
}

}  // namespace
