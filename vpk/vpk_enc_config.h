// The public encoder configuration and the VP8 settings beside it, with
// their defaults, and their mapping onto the encoder's internal settings.
#ifndef VPK_VPK_ENC_CONFIG_H_
#define VPK_VPK_ENC_CONFIG_H_

#include <cstddef>

#include "vpk/encoder/vp8_encoder.h"

// Passes.
constexpr int VPK_RC_ONE_PASS = 0;
constexpr int VPK_RC_FIRST_PASS = 1;
constexpr int VPK_RC_LAST_PASS = 2;
// End usages.
constexpr int VPK_VBR = 0;
constexpr int VPK_CONSTANT_RATE = 1;
constexpr int VPK_CQ = 2;
// Key-frame modes.
constexpr int VPK_KF_DISABLED = 0;
constexpr int VPK_KF_AUTO = 1;
// Encoding modes and token partitions of the VP8 settings.
constexpr int VP8_BEST_QUALITY_ENCODING = 0;
constexpr int VP8_GOOD_QUALITY_ENCODING = 1;
constexpr int VP8_REAL_TIME_ENCODING = 2;
constexpr int VP8_ONE_TOKENPARTITION = 0;
constexpr int VP8_TWO_TOKENPARTITION = 1;
constexpr int VP8_FOUR_TOKENPARTITION = 2;
constexpr int VP8_EIGHT_TOKENPARTITION = 3;

constexpr int kVpkMaxLayers = 5;
constexpr int kVpkMaxLayerPattern = 16;

struct vpk_rational {
  int num;
  int den;
};

// The caller's configuration; the defaults are the encoder's (usage 0).
struct vpk_enc_config {
  unsigned g_usage_mode = 0;
  unsigned g_threads = 0;
  unsigned g_profile = 0;
  unsigned g_w = 320;
  unsigned g_h = 240;
  vpk_rational g_timebase = {1, 30};
  unsigned g_error_resilience = 0;
  int g_pass = VPK_RC_ONE_PASS;
  unsigned g_lag_in_frames = 0;
  unsigned rc_dropframe_thresh = 0;
  unsigned rc_resize_allowed = 0;
  unsigned rc_resize_up_thresh = 60;
  unsigned rc_resize_down_thresh = 30;
  int rc_end_usage = VPK_VBR;
  // Two-pass statistics: not read by the real-time encoder.
  void* rc_stats_buf = nullptr;
  size_t rc_stats_size = 0;
  unsigned rc_target_kbps = 256;
  unsigned rc_min_quantizer = 4;
  unsigned rc_max_quantizer = 63;
  unsigned rc_undershoot_pct = 100;
  unsigned rc_overshoot_pct = 100;
  unsigned rc_buffer_ms = 6000;
  unsigned rc_buffer_initial_ms = 4000;
  unsigned rc_buffer_optimal_ms = 5000;
  unsigned rc_2pass_vbr_bias_pct = 50;
  unsigned rc_vbr_min_section_pct = 0;
  unsigned rc_vbr_max_section_pct = 400;
  int kf_mode = VPK_KF_AUTO;
  unsigned kf_min_dist = 0;
  unsigned kf_max_dist = 128;
  unsigned ts_number_layers = 1;
  unsigned ts_target_bitrate[kVpkMaxLayers] = {};
  unsigned ts_rate_decimator[kVpkMaxLayers] = {};
  unsigned ts_periodicity = 0;
  unsigned ts_layer_id[kVpkMaxLayerPattern] = {};
};

// The VP8 settings kept beside the configuration, with their defaults.
struct vp8_enc_extra_config {
  vpk_packet_list* packet_list = nullptr;
  int encoding_mode = VP8_REAL_TIME_ENCODING;
  int cpu_used = 4;
  unsigned enable_auto_alt_ref = 0;
  unsigned noise_sensitivity = 0;
  unsigned Sharpness = 0;
  unsigned static_threshold = 0;
  int token_partitions = VP8_ONE_TOKENPARTITION;
  unsigned arnr_max_frames = 0;
  unsigned arnr_strength = 3;
  unsigned arnr_type = 3;
  int tuning = 0;
  unsigned cq_level = 10;
  unsigned max_intra_bitrate_pct = 0;
};

// Fills |oxcf| from the configuration and the VP8 settings, field by field;
// the layer arrays only with more than one layer.
void vp8e_map_config(const vpk_enc_config& cfg, const vp8_enc_extra_config& vp8_cfg,
                     vp8_encoder_settings* oxcf);

#endif  // VPK_VPK_ENC_CONFIG_H_
