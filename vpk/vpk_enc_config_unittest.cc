/*
 * Checks the configuration mapping and what the encoder makes of it. The first tests compare
 * mapped settings with the public defaults and with chosen passes, end usages and layers. The
 * later ones create a compressor from settings and read its rate-control start values,
 * golden-frame limits and coded size. Several expected numbers are derived from the frame rate,
 * the key-frame distance or the target rate, so a changed default moves more than one of them.
 */
#include "vpk/vpk_enc_config.h"

#include <gtest/gtest.h>

#include "vpk/encoder/vp8_compressor.h"
#include "vpk/encoder/vp8_frame_queue.h"
#include "vpk/encoder/vp8_source_scaling.h"

namespace {

TEST(VpkEncConfigTest, DefaultsMapFieldByField) {
  vpk_enc_config cfg;
  vp8_enc_extra_config vp8_cfg;
  vp8_encoder_settings o;
  vp8e_map_config(cfg, vp8_cfg, &o);
  EXPECT_EQ(o.width, 320);
  EXPECT_EQ(o.height, 240);
  EXPECT_EQ(o.timebase_den, 30);
  EXPECT_EQ(o.target_bandwidth, 256);
  EXPECT_EQ(o.cpu_used, 4);
  EXPECT_EQ(o.mode, 2);  // one pass: best, until the encode call
  EXPECT_EQ(o.auto_key, 1);  // automatic, 0 differs from 128
  EXPECT_EQ(o.key_freq, 128);
  EXPECT_EQ(o.end_usage, 1);  // variable rate is local playback
  EXPECT_EQ(o.optimal_buffer_level, 5000);
  EXPECT_EQ(o.maximum_buffer_size_ms, 6000);
  EXPECT_EQ(o.fixed_q, -1);
  EXPECT_EQ(o.worst_allowed_q, 63);
  EXPECT_EQ(o.best_allowed_q, 4);
  EXPECT_EQ(o.cq_level, 10);
  EXPECT_EQ(o.allow_df, 0);
  EXPECT_EQ(o.arnr_strength, 3);
  EXPECT_EQ(o.two_pass_vbrmax_section, 400);
  EXPECT_EQ(o.number_of_layers, 1u);
  EXPECT_EQ(o.two_pass_stats_in, nullptr);
  // The two-pass statistics words are carried over as given.
  char stats[8];
  cfg.rc_stats_buf = stats;
  cfg.rc_stats_size = sizeof(stats);
  // Maps into the same settings object again; the fields are simply overwritten.
  vp8e_map_config(cfg, vp8_cfg, &o);
  EXPECT_EQ(o.two_pass_stats_in, stats);
  EXPECT_EQ(o.two_pass_stats_size, sizeof(stats));
}

TEST(VpkEncConfigTest, PassesEndUsagesKeyFramesAndLayers) {
  // The first five fields go into the configuration, the rest are the expected settings. Row one
  // sets the minimum distance to 128, equal to the default maximum, so auto_key is 0; row two
  // loses its lag of 5 to the first pass; row three keeps it.
  struct Case {
    int pass;
    int end_usage;
    int kf_mode;
    unsigned kf_min;
    unsigned lag;
    int mode, mapped_end_usage, auto_key, lag_out;
  };
  const Case cases[] = {
      {VPK_RC_ONE_PASS, VPK_CONSTANT_RATE, VPK_KF_AUTO, 128, 0, 2, 0, 0, 0},
      {VPK_RC_FIRST_PASS, VPK_CQ, VPK_KF_DISABLED, 0, 5, 3, 2, 0, 0},
      {VPK_RC_LAST_PASS, VPK_VBR, VPK_KF_AUTO, 3, 5, 5, 1, 1, 5},
  };
  for (const Case& c : cases) {
    vpk_enc_config cfg;
    cfg.g_pass = c.pass;
    cfg.rc_end_usage = c.end_usage;
    cfg.kf_mode = c.kf_mode;
    cfg.kf_min_dist = c.kf_min;
    cfg.g_lag_in_frames = c.lag;
    cfg.rc_dropframe_thresh = 30;
    vp8_encoder_settings o;
    vp8e_map_config(cfg, vp8_enc_extra_config{}, &o);
    EXPECT_EQ(o.mode, c.mode) << c.pass;
    EXPECT_EQ(o.end_usage, c.mapped_end_usage) << c.pass;
    EXPECT_EQ(o.auto_key, c.auto_key) << c.pass;
    EXPECT_EQ(o.lag_in_frames, c.lag_out) << c.pass;
    EXPECT_EQ(o.allow_lag, c.lag_out > 0 ? 1 : 0) << c.pass;
    EXPECT_EQ(o.allow_df, 1);
    EXPECT_EQ(o.drop_frames_water_mark, 30);
  }
  // Layer arrays are copied only with more than one layer.
  vpk_enc_config cfg;
  cfg.ts_target_bitrate[0] = 100;
  cfg.ts_layer_id[1] = 1;
  vp8_encoder_settings o;
  // The configuration holds 100 but still has one layer, so the array keeps the zero it was
  // created with.
  vp8e_map_config(cfg, vp8_enc_extra_config{}, &o);
  EXPECT_EQ(o.target_bitrate[0], 0u);
  cfg.ts_number_layers = 2;
  cfg.ts_periodicity = 2;
  vp8e_map_config(cfg, vp8_enc_extra_config{}, &o);
  EXPECT_EQ(o.target_bitrate[0], 100u);
  EXPECT_EQ(o.layer_id[1], 1u);
  EXPECT_EQ(o.periodicity, 2u);
}

// The mapped defaults create an instance with rate control's start values.
TEST(VpkEncConfigTest, MappedConfigurationCreatesTheInstance) {
  vpk_enc_config cfg;
  cfg.g_w = 176;
  cfg.g_h = 144;
  cfg.rc_max_quantizer = 63;
  cfg.rc_min_quantizer = 4;
  cfg.rc_end_usage = VPK_CONSTANT_RATE;
  cfg.rc_buffer_optimal_ms = 0;
  vp8_encoder_settings o;
  vp8e_map_config(cfg, vp8_enc_extra_config{}, &o);
  // Replaces the 2 that the mapping gives for one pass.
  o.mode = 0;
  vp8_compressor* cpi = vp8_compressor_create(&o);
  ASSERT_NE(cpi, nullptr);
  EXPECT_EQ(cpi->oxcf.target_bandwidth, 256000);  // bit/s in place
  // Quantizers are configured from 0 to 63 but kept as indices up to 127: 63 becomes 127, while 4
  // stays 4.
  EXPECT_EQ(cpi->oxcf.worst_allowed_q, 127);
  EXPECT_EQ(cpi->oxcf.best_allowed_q, 4);
  EXPECT_EQ(cpi->oxcf.cq_level, vp8_quantizer_to_index(10));
  // A level of 0 ms stands for an eighth of a second at the target rate, 256000 / 8 = 32000 bits.
  EXPECT_EQ(cpi->optimal_buffer_level, 256000 / 8);  // 0 ms
  EXPECT_EQ(cpi->buffered_mode, 1);
  // 256 kbit/s is 256 bits per millisecond, so 4000 ms make 1024000 bits.
  EXPECT_EQ(cpi->starting_buffer_level, 4000 * 256);
  EXPECT_EQ(cpi->buffer_level, cpi->starting_buffer_level);
  EXPECT_EQ(cpi->bits_off_target, cpi->starting_buffer_level);
  EXPECT_EQ(cpi->active_worst_quality, 127);
  EXPECT_EQ(cpi->active_best_quality, 4);
  EXPECT_EQ(cpi->avg_frame_qindex, 127);
  EXPECT_EQ(cpi->ni_av_qi, 127);
  EXPECT_DOUBLE_EQ(cpi->framerate, 30.0);
  // Integer division: 256000 / 30 gives 8533 bits a frame, also the start value of the rolling
  // averages.
  EXPECT_EQ(cpi->av_per_frame_bandwidth, 256000 / 30);
  EXPECT_EQ(cpi->rolling_actual_bits, 256000 / 30);
  EXPECT_EQ(cpi->long_rolling_target_bits, 256000 / 30);
  // Half the frame rate plus two: 30 / 2 + 2 = 17. The static-scene limit is half the key-frame
  // distance, 128 / 2 = 64.
  EXPECT_EQ(cpi->max_gf_interval, 17);
  EXPECT_EQ(cpi->static_scene_max_gf_interval, 64);
  EXPECT_EQ(cpi->prior_key_frame_distance[4], 30);
  // The largest value, so that whatever time stamp comes first is not later than it.
  EXPECT_EQ(cpi->first_time_stamp_ever, INT64_MAX);
  EXPECT_EQ(cpi->frames_since_key, 8);
  EXPECT_EQ(cpi->key_frame_count, 1);
  EXPECT_EQ(cpi->recent_ref_frame_usage[3], 1);
  EXPECT_EQ(cpi->goldfreq, 7);
  EXPECT_EQ(cpi->auto_worst_q, 1);
  EXPECT_EQ(cpi->base_skip_false_prob[55], 255);
  EXPECT_EQ(cpi->base_skip_false_prob[56], 251);
  EXPECT_EQ(cpi->base_skip_false_prob[127], 16);
  ASSERT_NE(cpi->lookahead, nullptr);
  // Two entries even though the lag is 0.
  EXPECT_EQ(cpi->lookahead->max_sz, 2u);
  EXPECT_EQ(cpi->lookahead->buf[0].img.y_width, 176);
  vp8_compressor_remove(&cpi);
}

TEST(VpkEncConfigTest, FrameRateSetUp) {
  vp8_encoder_settings o;
  o.width = 64;
  o.height = 64;
  o.timebase_den = 1000;  // 1000 frames a second: above 180 is taken as 30
  o.key_freq = 20;
  vp8_compressor* cpi = vp8_compressor_create(&o);
  ASSERT_NE(cpi, nullptr);
  EXPECT_DOUBLE_EQ(cpi->framerate, 30.0);
  cpi->key_frame_frequency = 20;
  vp8_compressor_set_frame_rate(cpi, 0.05);  // below 0.1: 30
  EXPECT_DOUBLE_EQ(cpi->output_framerate, 30.0);
  EXPECT_EQ(cpi->max_gf_interval, 10);  // capped by the static-scene 20 / 2
  vp8_compressor_set_frame_rate(cpi, 10);
  // 256000 bits a second over 10 frames.
  EXPECT_EQ(cpi->per_frame_bandwidth, 25600);
  EXPECT_EQ(cpi->max_gf_interval, 10);
  // A longer key-frame distance lifts the static-scene limit to 100 / 2 = 50, so the rate decides
  // again: 60 / 2 + 2 = 32.
  cpi->key_frame_frequency = 100;
  vp8_compressor_set_frame_rate(cpi, 60);
  EXPECT_EQ(cpi->max_gf_interval, 32);
  cpi->oxcf.play_alternate = 1;
  cpi->oxcf.lag_in_frames = 8;
  vp8_compressor_set_frame_rate(cpi, 60);
  // With alternate references and a lag of 8, both limits come down to 8 - 1 = 7, since a group
  // cannot reach past the queued frames.
  EXPECT_EQ(cpi->max_gf_interval, 7);
  EXPECT_EQ(cpi->static_scene_max_gf_interval, 7);
  vp8_compressor_remove(&cpi);
}

TEST(VpkEncConfigTest, ScalingModesGiveTheCodedSize) {
  // Mode 0 keeps the size, 1 takes 4/5, 2 takes 3/5 and 3 takes 1/2, rounded up: 641 * 3 / 5 =
  // 384.6 gives 385, and 641 / 2 = 320.5 gives 321.
  EXPECT_EQ(vp8_scaled_size(640, 0), 640);
  EXPECT_EQ(vp8_scaled_size(640, 1), 512);
  EXPECT_EQ(vp8_scaled_size(641, 2), 385);
  EXPECT_EQ(vp8_scaled_size(641, 3), 321);
  vp8_encoder_settings o;
  o.width = 320;
  o.height = 240;
  vp8_compressor* cpi = vp8_compressor_create(&o);
  ASSERT_NE(cpi, nullptr);
  // Mode 3 across and 1 down: 320 / 2 = 160 and 240 * 4 / 5 = 192. The size is read after the
  // settings are applied again, which also brings the last-frame buffer to the new width.
  ASSERT_EQ(vp8_compressor_set_scaling(cpi, 3, 1), 0);
  vp8_compressor_apply_settings(cpi, &o);
  EXPECT_EQ(cpi->common.width, 160);
  EXPECT_EQ(cpi->common.height, 192);
  EXPECT_EQ(cpi->last_frame_uf.y_width, 160);
  vp8_compressor_remove(&cpi);
}

}  // namespace
