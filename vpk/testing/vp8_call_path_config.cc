/*
 * Overwrites the listed size, timing, rate-control and key-frame fields of the caller's
 * configuration and leaves its other fields as they were, so changes to the listed ones must come
 * after the call.
 */
#include "vpk/testing/vp8_call_path_config.h"

void vp8_call_path_config(vpk_enc_config* cfg, unsigned width, unsigned height, unsigned kbps) {
  cfg->g_w = width;
  cfg->g_h = height;
  cfg->g_timebase = {1, 90000};
  cfg->g_threads = 1;
  cfg->g_lag_in_frames = 0;
  cfg->rc_end_usage = VPK_CONSTANT_RATE;
  cfg->rc_dropframe_thresh = 30;
  cfg->rc_target_kbps = kbps;
  cfg->rc_min_quantizer = 8;
  cfg->rc_max_quantizer = 56;
  cfg->rc_undershoot_pct = 100;
  cfg->rc_overshoot_pct = 15;
  cfg->rc_buffer_ms = 1000;
  cfg->rc_buffer_initial_ms = 500;
  cfg->rc_buffer_optimal_ms = 600;
  cfg->kf_mode = VPK_KF_AUTO;
  cfg->kf_min_dist = 0;
  cfg->kf_max_dist = 3000;
}
