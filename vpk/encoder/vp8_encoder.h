// The encoder instance: the common codec state shared with the decoder, the
// calling thread's macroblock coder state, the quantiser tables and the
// frame-level quantiser inputs.
#ifndef VPK_VP8_ENCODER_H_
#define VPK_VP8_ENCODER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vpk/core/vp8_bool_encoder.h"
#include "vpk/core/vp8_common.h"
#include "vpk/core/vp8_cost.h"
#include "vpk/core/vp8_macroblock.h"
#include "vpk/dsp/vp8_mcomp.h"
#include "vpk/dsp/vp8_variance.h"

// One coded token in four bytes: its extra bits (sign in bit 0), the token,
// and the row of the frame's coefficient probabilities it is coded with
// (vp8_token_row), with kVp8TokenSkipEob when the end-of-block branch is
// left out after a zero. A frame's tokens then stay in the cache between
// tokenizing and packing.
struct vp8_token {
  int16_t extra;
  uint8_t token;
  uint8_t row;
};

constexpr uint8_t kVp8TokenSkipEob = 0x80;

using vp8_coef_probs =
    uint8_t[kVp8BlockTypes][kVp8CoefBands][kVp8PrevCoefContexts][kVp8EntropyNodes];

// The row of block type, band and context in the coefficient
// probabilities taken as one array of rows.
constexpr int vp8_token_row(int type, int band, int context) {
  return (type * kVp8CoefBands + band) * kVp8PrevCoefContexts + context;
}
static_assert(vp8_token_row(kVp8BlockTypes - 1, kVp8CoefBands - 1, kVp8PrevCoefContexts - 1) <
                  kVp8TokenSkipEob,
              "a token row fits below the skip flag");

// Tokens per macroblock at most: 24 blocks of 16 and the second order's.
constexpr int kVp8TokensPerMacroblock = 25 * 16;

// The first and one-past-last token of a macroblock row.
struct vp8_token_list {
  vp8_token* start;
  vp8_token* stop;
};

// One plane kind's quantiser rows for every index; entry 0 is the DC
// coefficient's, entries 1..15 the AC coefficients'.
struct vp8_quant_rows {
  alignas(16) int16_t quant[kVp8QIndexCount][16];
  alignas(16) uint8_t quant_shift[kVp8QIndexCount][16];
  alignas(16) int16_t quant_fast[kVp8QIndexCount][16];
  alignas(16) int16_t zbin[kVp8QIndexCount][16];
  alignas(16) int16_t round[kVp8QIndexCount][16];
  alignas(16) int16_t dequant[kVp8QIndexCount][16];
  alignas(16) int16_t zrun_zbin_boost[kVp8QIndexCount][16];
};

// What one thread's macroblocks add to the frame's statistics; threads
// keep their own and the sums are taken after the rows.
struct vp8_frame_counts {
  unsigned coef[kVp8BlockTypes][kVp8CoefBands][kVp8PrevCoefContexts][kVp8Tokens];
  // The tokens of odd coefficient positions while the rows are coded, so
  // that a run of equal tokens adds to two cells by turns and no count
  // waits on the one before; added into |coef| by FoldCoefCounts().
  unsigned coef_odd[kVp8BlockTypes][kVp8CoefBands][kVp8PrevCoefContexts][kVp8Tokens];
  unsigned mv[2][2 * kVp8MvMaxValue + 1];  // (difference / 2) + 1023
  unsigned ymode[VP8_B_PRED + 1];
  unsigned uv_mode[VP8_TM_PRED + 1];
  unsigned ref[VP8_REF_FRAME_COUNT];
  unsigned error_bins[1024];
  int segment[4];
  int skip;
  int zero_motion;
  int64_t total_rate;
  int64_t prediction_error;
  int64_t intra_error;

  void Clear() { *this = vp8_frame_counts{}; }
  void Add(const vp8_frame_counts& other);
  // |coef_odd| into |coef|, and cleared.
  void FoldCoefCounts();
};

struct vp8_speed_features {
  int rd = 1;
  int search_method = 1;  // 0 four sites a step, 1 eight, 2 hexagon
  int improved_quant = 1;
  int improved_dct = 1;
  int full_filter_search = 1;
  int recode_loop = 1;
  int iterative_sub_pixel = 1;
  int half_pixel_search = 1;
  int quarter_pixel_search = 1;
  int thresh_mult[20] = {};
  int max_step_search_steps = 8;
  int first_step = 0;
  int optimize_coefficients = 1;
  int use_fastquant_for_pick = 0;
  int no_skip_block4x4_search = 1;
  int improved_mv_pred = 1;
};

struct vpk_packet_list;
struct vp8_frame_queue;
struct vp8_encoder_threads;

// The internal settings the instance is created and reconfigured with,
// mapped from the public configuration (vpk/vpk_enc_config.h).
struct vp8_encoder_settings {
  int version = 0;
  int width = 0;
  int height = 0;
  int timebase_num = 1;
  int timebase_den = 30;
  int target_bandwidth = 256;  // kbit/s; bit/s in the instance's copy
  int noise_sensitivity = 0;
  int sharpness = 0;
  int cpu_used = -6;
  unsigned max_intra_bitrate_pct = 0;
  int mode = 0;  // 0 real time, 1 good, 2 best, 3 first pass, 4 and 5 second pass
  int auto_key = 1;
  int key_freq = 128;
  int allow_lag = 0;
  int lag_in_frames = 0;
  int end_usage = 0;  // 0 streaming, 1 local playback, 2 constrained quality
  int under_shoot_pct = 100;
  int over_shoot_pct = 100;
  // Milliseconds; bits in the instance's copy.
  int64_t starting_buffer_level = 4000;
  int64_t optimal_buffer_level = 5000;
  int64_t maximum_buffer_size = 6000;
  int64_t starting_buffer_level_ms = 4000;
  int64_t optimal_buffer_level_ms = 5000;
  int64_t maximum_buffer_size_ms = 6000;
  int fixed_q = -1;
  int worst_allowed_q = 63;  // public 0..63 scale
  int best_allowed_q = 4;
  int cq_level = 10;
  int allow_spatial_resampling = 0;
  int resample_down_water_mark = 30;
  int resample_up_water_mark = 60;
  int allow_df = 0;
  int drop_frames_water_mark = 0;
  int two_pass_vbrbias = 50;
  int two_pass_vbrmin_section = 0;
  int two_pass_vbrmax_section = 400;
  int play_alternate = 0;
  int alt_freq = 0;
  int thread_count = 1;
  int token_partitions = 0;  // code 0..3
  int encode_breakout = 0;
  int error_resilient = 0;
  int arnr_max_frames = 0;
  int arnr_strength = 3;
  int arnr_type = 3;
  const void* two_pass_stats_in = nullptr;
  size_t two_pass_stats_size = 0;
  vpk_packet_list* output_pkt_list = nullptr;
  int tuning = 0;
  unsigned number_of_layers = 1;
  unsigned target_bitrate[16] = {};
  unsigned rate_decimator[16] = {};
  unsigned periodicity = 0;
  unsigned layer_id[16] = {};
};


// What rate control keeps per temporal layer, moved in and out of the
// instance around each frame of the layer.
struct vp8_layer_context {
  int64_t target_bandwidth = 0;  // bit/s
  int64_t starting_buffer_level = 0;  // bits
  int64_t optimal_buffer_level = 0;
  int64_t maximum_buffer_size = 0;
  int64_t starting_buffer_level_ms = 0;
  int64_t optimal_buffer_level_ms = 0;
  int64_t maximum_buffer_size_ms = 0;
  double framerate = 30;
  int avg_frame_size_for_layer = 0;
  int64_t buffer_level = 0;
  int64_t bits_off_target = 0;
  int64_t total_actual_bits = 0;
  int64_t total_target_vs_actual = 0;
  int worst_quality = 127;
  int active_worst_quality = 127;
  int best_quality = 0;
  int active_best_quality = 0;
  int ni_av_qi = 127;
  int64_t ni_tot_qi = 0;
  int ni_frames = 0;
  int avg_frame_qindex = 127;
  double rate_correction_factor = 1.0;
  double key_frame_rate_correction_factor = 1.0;
  double gf_rate_correction_factor = 1.0;
  int zbin_over_quant = 0;
  int inter_frame_target = 0;
  int64_t total_byte_count = 0;
  int filter_level = 0;
  int last_percent_intra = 0;
  unsigned ref_frame_usage[VP8_REF_FRAME_COUNT] = {};
};

constexpr int kVp8MaxLayers = 5;

// What mode choice found of a macroblock's near vectors for references of
// one sign bias (they depend on the reference only through it): the best
// reference vector clamped to the border and the neighbour counts, which the
// bitstream writer needs too. Good only in the mode-choice pass |pass|: the
// writer works out any other again.
struct vp8_near_record {
  uint32_t pass;
  uint8_t cnt[4];
  vp8_mv best_mv;
};

// Partition record of one macroblock: the split's sub-block vectors.
struct vp8_partition_info {
  int count;
  vp8_mv mvs[16];
};

// The temporal denoiser's running averages by reference and the
// motion-compensated average of the current macroblock.
struct vp8_denoiser {
  vp8_frame_buffer running_avg[VP8_REF_FRAME_COUNT];
  vp8_frame_buffer mc_running_avg;
  bool allocated = false;
};

struct vp8_compressor {
  vp8_macroblock mb;
  vp8_common common;
  vp8_quant_rows y1;
  vp8_quant_rows y2;
  vp8_quant_rows uv;
  int improved_quant = 1;  // speed feature: the regular quantiser's shifted inverse
  int zbin_over_quant = 0;  // from rate control
  // Segment quantiser values (absolute or delta by the work area's mode).
  int8_t segment_quant[4] = {};
  vp8_mode_costs mode_costs = {};  // of the frame's probabilities

  // The frame's statistics (the calling thread's, then the sums).
  vp8_frame_counts counts = {};
  int prob_skip_false = 128;
  // Loop-filter deltas as last sent.
  int8_t last_ref_lf_deltas[4] = {};
  int8_t last_mode_lf_deltas[4] = {};
  int error_resilient = 0;
  // Bytes of the first partition (with the frame header) and of each token
  // partition of the last packed frame.
  size_t partition_sizes[9] = {};
  int partition_count = 0;

  // Vector costs by quarter-pixel difference -1023..1023, per component.
  int mvcost_table[2][2 * kVp8MvMaxValue + 1] = {};
  int* mvcost[2] = {};
  int prob_intra_coded = 63;  // reference probabilities of the last frame
  int prob_last_coded = 128;
  int prob_gf_coded = 128;
  int ref_frame_flags = 1;  // 1 last, 2 golden, 4 alt-ref may be searched
  // Reference costs of the frame's macroblocks (intra, last, golden,
  // alt-ref), set when the macroblock pass starts.
  int ref_frame_costs[VP8_REF_FRAME_COUNT] = {};
  unsigned current_layer = 0;  // temporal layer of the frame
  int last_frame_type = 0;  // of the previous coded frame

  // Candidate modes of the inter choosers with their adaptive thresholds,
  // shared by the row threads (relaxed atomics: each thread adapts them in
  // its own order).
  std::atomic<int> rd_threshes[20] = {};
  std::atomic<int> rd_baseline_thresh[20] = {};
  std::atomic<int> rd_thresh_mult[20] = {};
  int mode_check_freq[20] = {};
  std::atomic<int> mode_test_hit_counts[20] = {};
  std::atomic<int> mbs_tested_so_far{0};
  // Whether row threads share the mode-choice counters above while the
  // frame's macroblocks are coded (else one thread adds to them alone).
  bool mode_counters_shared = true;
  // Search settings.
  int search_first_step = 0;
  int max_search_steps = 8;
  int speed = 6;
  int encode_breakout = 0;
  vp8_block_fn_table fn_table = {};
  vp8_subpixel_step_fn find_fractional_mv_step = vp8_subpixel_search_iterative;

  // The frame pass: its source, token buffer and row lists, and what it
  // leaves for the writer and rate control.
  const vp8_frame_buffer* source = nullptr;
  vp8_token* tok = nullptr;  // kVp8TokensPerMacroblock per macroblock
  vp8_token_list* tplist = nullptr;  // one per macroblock row
  int cpu_used = -6;
  int tuning = 0;  // 1: structural similarity (activity masking)
  int frame_rd_mult = 0;
  int frame_rd_div = 100;
  int zbin_mode_boost_enabled = 0;
  uint8_t* segmentation_map = nullptr;  // one per macroblock, or null
  // Two per mode-info entry of the macroblock rows (entry - mi), by sign bias.
  vp8_near_record* near_records = nullptr;
  uint32_t mode_pass = 0;  // counts the frames' mode-choice passes (never 0)
  unsigned* mb_activity_map = nullptr;  // one per macroblock with activity masking
  int64_t activity_avg = 100000;
  int projected_frame_size = 0;
  int percent_intra = 0;
  int token_count = 0;
  // Speed features and what they are computed from.
  vp8_speed_features sf;
  int compressor_speed = 2;  // 0 best, 1 good, 2 real time
  int pass = 0;
  int version = 0;
  unsigned error_histogram[1024] = {};  // the chooser's error bins, across frames

  // Instance state of creation and configuration.
  vp8_encoder_settings oxcf;
  int worst_quality = 127;  // internal 0..127 indexes
  int best_quality = 0;
  int cq_target_quality = 0;
  int64_t starting_buffer_level = 0;  // bits
  int64_t optimal_buffer_level = 0;
  int64_t maximum_buffer_size = 0;
  int buffered_mode = 0;
  int drop_frames_allowed = 0;
  int force_next_key_frame = 0;
  // Golden-frame policy.
  int auto_gold = 1;
  int auto_adjust_gold_quantizer = 1;
  int goldfreq = 7;
  int auto_worst_q = 0;
  int baseline_gf_interval = 7;
  int max_gf_interval = 12;
  int static_scene_max_gf_interval = 64;
  int frames_till_gf_update_due = 0;
  int gf_overspend_bits = 0;
  int non_gf_bitrate_adjustment = 0;
  int kf_overspend_bits = 0;
  int kf_bitrate_adjustment = 0;
  int recent_ref_frame_usage[VP8_REF_FRAME_COUNT] = {};
  int gold_is_last = 0;
  int alt_is_last = 0;
  int gold_is_alt = 0;
  // Frame rate and the rate-control start values.
  double framerate = 30;
  double ref_framerate = 30;
  double output_framerate = 30;
  int per_frame_bandwidth = 0;
  int av_per_frame_bandwidth = 0;
  int min_frame_bandwidth = 0;
  int active_worst_quality = 127;
  int active_best_quality = 0;
  int avg_frame_qindex = 127;
  int64_t buffer_level = 0;
  int64_t bits_off_target = 0;
  int rolling_target_bits = 0;
  int rolling_actual_bits = 0;
  int long_rolling_target_bits = 0;
  int long_rolling_actual_bits = 0;
  int64_t total_actual_bits = 0;
  int64_t total_target_vs_actual = 0;
  double rate_correction_factor = 1.0;
  double key_frame_rate_correction_factor = 1.0;
  double gf_rate_correction_factor = 1.0;
  int prior_key_frame_distance[5] = {};
  // Key-frame, alt-ref and time-stamp state of the frame driver.
  int frames_since_key = 8;
  int key_frame_frequency = 128;
  int key_frame_count = 1;
  int this_key_frame_forced = 0;
  int next_key_frame_forced = 0;
  int source_alt_ref_pending = 0;
  int source_alt_ref_active = 0;
  int is_src_frame_alt_ref = 0;
  const vp8_frame_buffer* alt_ref_source = nullptr;
  int64_t first_time_stamp_ever = 0;
  int64_t last_time_stamp_seen = 0;  // start and end of the last frame
  int64_t last_end_time_stamp_seen = 0;
  int ni_av_qi = 127;
  int64_t ni_tot_qi = 0;
  int ni_frames = 0;
  int64_t total_byte_count = 0;
  int64_t avg_encode_time = 0;
  int64_t avg_pick_mode_time = 0;
  vpk_packet_list* output_pkt_list = nullptr;
  int psnr_packets = 0;  // a quality packet after each shown frame
  int output_partitions = 0;  // the caller takes each partition apart
  // Skip probabilities: the base by quantiser index, and the last ones of
  // last, golden and alt-ref frames with their quantisers.
  int base_skip_false_prob[128] = {};
  int last_skip_false_probs[3] = {};
  int last_skip_probs_q[3] = {};
  // Cyclic refresh (with error resilience).
  int cyclic_refresh_mode_max_mbs_perframe = 0;
  int cyclic_refresh_mode_index = 0;
  int cyclic_refresh_q = 32;
  vp8_frame_queue* lookahead = nullptr;
  int horiz_scale = 0;
  int vert_scale = 0;
  int active_map_enabled = 0;
  int cyclic_refresh_mode_enabled = 0;
  int segment_encode_breakout[4] = {};
  // Per-macroblock maps and per-size data.
  int* lfmv = nullptr;  // (rows + 2) × (columns + 2) entries each
  int* lf_ref_frame_sign_bias = nullptr;
  int* lf_ref_frame = nullptr;
  uint8_t* active_map = nullptr;
  uint8_t* cyclic_refresh_map = nullptr;
  uint8_t* gf_active_flags = nullptr;
  int gf_active_count = 0;
  unsigned* mb_norm_activity_map = nullptr;
  vp8_partition_info* partition_info = nullptr;
  vp8_frame_buffer last_frame_uf;  // the last frame for the filter search
  vp8_frame_buffer scaled_source;
  vp8_denoiser denoiser;
  // Row workers beside the calling thread and the rows' sync range.
  int worker_count = 0;  // fixed at creation
  vp8_encoder_threads* threads = nullptr;  // null without workers
  int mt_sync_range = 1;

  // Rate control of the frame being coded and what it keeps between frames.
  int this_frame_target = 0;
  int inter_frame_target = 0;
  int drop_frame = 0;
  int decimation_factor = 0;
  int decimation_count = 0;
  int last_q[2] = {};  // by frame type
  int last_boost = 0;
  int current_gf_interval = 0;
  int frames_since_golden = 0;
  int last_percent_intra = 0;
  int gf_update_recommended = 0;
  int gf_bad_count = 0;
  int last_gf_usage_pct = 0;
  int64_t last_intra_error = 0;
  int64_t last_prediction_error = 0;
  int frame_flags = 0;  // bit 0 key, bit 1 golden refreshed, bit 2 alt-ref refreshed
  int droppable = 0;
  // What the last produced frame refreshed: entropy, and last, golden,
  // alt-ref.
  int refreshed_entropy = 1;
  int refreshed[3] = {};
  int refreshed_only_altref = 0;
  vp8_layer_context layer_context[kVp8MaxLayers];
  int64_t kf_group_bits = 0;  // two-pass group counters, kept but not read
  int64_t gf_group_bits = 0;
  // Probabilities as each reference last refreshed them.
  vp8_frame_context lfc_last;
  vp8_frame_context lfc_golden;
  vp8_frame_context lfc_altref;
  // Microseconds spent receiving and compressing frames.
  int64_t time_receive_data = 0;
  int64_t time_compress_data = 0;
};

// The near record of macroblock |mi| for references of sign bias |bias|, or
// null when the compressor keeps none.
inline vp8_near_record* vp8_near_record_of(const vp8_compressor* cpi, const vp8_mode_info* mi,
                                           int bias) {
  if (cpi->near_records == nullptr) return nullptr;
  return &cpi->near_records[2 * (mi - cpi->common.mi) + (bias != 0)];
}

#endif  // VPK_VP8_ENCODER_H_
