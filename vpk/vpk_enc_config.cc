/*
 * Translates the public encoder configuration and the VP8 extras into the encoder's internal
 * settings, in one pass without validation or failure. Most values are carried over with a cast;
 * pass, end usage, key-frame mode, lag and frame dropping are turned into the encoder's own codes
 * and switches. Pointers are copied as pointers, so the statistics buffer and packet list stay the
 * caller's and must live as long as the settings use them.
 */
#include "vpk/vpk_enc_config.h"

#include <algorithm>

void vp8e_map_config(const vpk_enc_config& cfg, const vp8_enc_extra_config& vp8_cfg,
                     vp8_encoder_settings* oxcf) {
  vp8_encoder_settings& o = *oxcf;
  o.version = static_cast<int>(cfg.g_profile);
  o.width = static_cast<int>(cfg.g_w);
  o.height = static_cast<int>(cfg.g_h);
  o.timebase_num = cfg.g_timebase.num;
  o.timebase_den = cfg.g_timebase.den;
  o.target_bandwidth = static_cast<int>(cfg.rc_target_kbps);
  o.noise_sensitivity = static_cast<int>(vp8_cfg.noise_sensitivity);
  o.sharpness = static_cast<int>(vp8_cfg.Sharpness);
  o.cpu_used = vp8_cfg.cpu_used;
  o.max_intra_bitrate_pct = vp8_cfg.max_intra_bitrate_pct;
  // The encode call switches to real time.
  if (cfg.g_pass == VPK_RC_FIRST_PASS) {
    o.mode = 3;
  } else if (cfg.g_pass == VPK_RC_LAST_PASS) {
    o.mode = 5;
  } else {
    o.mode = 2;
  }
  // Equal distances leave the encoder no room to choose, so automatic placement is off: 0 and 128
  // give 1, 128 and 128 give 0.
  o.auto_key = (cfg.kf_mode == VPK_KF_AUTO && cfg.kf_min_dist != cfg.kf_max_dist) ? 1 : 0;
  o.key_freq = static_cast<int>(cfg.kf_max_dist);
  // The first pass ignores the configured lag: 5 becomes 0, and allow_lag follows from the result.
  const bool analysis = cfg.g_pass == VPK_RC_FIRST_PASS;
  o.lag_in_frames = analysis ? 0 : static_cast<int>(cfg.g_lag_in_frames);
  o.allow_lag = o.lag_in_frames > 0 ? 1 : 0;
  // The two numberings are crossed: VBR is 0 outside and 1 inside, constant rate 1 outside and 0
  // inside. Any other value, known or not, becomes 2.
  switch (cfg.rc_end_usage) {
    case VPK_VBR: o.end_usage = 1; break;
    case VPK_CONSTANT_RATE: o.end_usage = 0; break;
    default: o.end_usage = 2; break;
  }
  o.under_shoot_pct = static_cast<int>(cfg.rc_undershoot_pct);
  o.over_shoot_pct = static_cast<int>(cfg.rc_overshoot_pct);
  o.starting_buffer_level = cfg.rc_buffer_initial_ms;
  o.optimal_buffer_level = cfg.rc_buffer_optimal_ms;
  o.maximum_buffer_size = cfg.rc_buffer_ms;
  // The same three levels again under the _ms names; both sets are in milliseconds at this point.
  o.starting_buffer_level_ms = cfg.rc_buffer_initial_ms;
  o.optimal_buffer_level_ms = cfg.rc_buffer_optimal_ms;
  o.maximum_buffer_size_ms = cfg.rc_buffer_ms;
  o.fixed_q = -1;
  o.worst_allowed_q = static_cast<int>(cfg.rc_max_quantizer);
  o.best_allowed_q = static_cast<int>(cfg.rc_min_quantizer);
  o.cq_level = static_cast<int>(vp8_cfg.cq_level);
  o.allow_spatial_resampling = static_cast<int>(cfg.rc_resize_allowed);
  o.resample_down_water_mark = static_cast<int>(cfg.rc_resize_down_thresh);
  o.resample_up_water_mark = static_cast<int>(cfg.rc_resize_up_thresh);
  // One threshold serves as switch and level: 0 turns dropping off, 30 gives allow_df 1 and a mark
  // of 30.
  o.allow_df = cfg.rc_dropframe_thresh != 0 ? 1 : 0;
  o.drop_frames_water_mark = static_cast<int>(cfg.rc_dropframe_thresh);
  o.two_pass_vbrbias = static_cast<int>(cfg.rc_2pass_vbr_bias_pct);
  o.two_pass_vbrmin_section = static_cast<int>(cfg.rc_vbr_min_section_pct);
  o.two_pass_vbrmax_section = static_cast<int>(cfg.rc_vbr_max_section_pct);
  o.play_alternate = static_cast<int>(vp8_cfg.enable_auto_alt_ref);
  o.alt_freq = 0;
  o.thread_count = static_cast<int>(cfg.g_threads);
  o.token_partitions = vp8_cfg.token_partitions;
  o.encode_breakout = static_cast<int>(vp8_cfg.static_threshold);
  o.error_resilient = static_cast<int>(cfg.g_error_resilience);
  o.arnr_max_frames = static_cast<int>(vp8_cfg.arnr_max_frames);
  o.arnr_strength = static_cast<int>(vp8_cfg.arnr_strength);
  o.arnr_type = static_cast<int>(vp8_cfg.arnr_type);
  o.two_pass_stats_in = cfg.rc_stats_buf;
  o.two_pass_stats_size = cfg.rc_stats_size;
  o.output_pkt_list = vp8_cfg.packet_list;
  o.tuning = vp8_cfg.tuning;
  o.number_of_layers = cfg.ts_number_layers;
  // With one layer the arrays in |oxcf| keep what they held before, which matters when a settings
  // object is reused. Otherwise the arrays are copied at full length, whatever the layer count.
  if (o.number_of_layers > 1) {
    std::copy(cfg.ts_target_bitrate, cfg.ts_target_bitrate + kVpkMaxLayers, o.target_bitrate);
    std::copy(cfg.ts_rate_decimator, cfg.ts_rate_decimator + kVpkMaxLayers, o.rate_decimator);
    std::copy(cfg.ts_layer_id, cfg.ts_layer_id + kVpkMaxLayerPattern, o.layer_id);
  }
  o.periodicity = cfg.ts_periodicity;
}
