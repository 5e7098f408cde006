/*
 * Builds, configures, resizes and tears down a VP8 encoder instance, and offers small setters and
 * getters on it. Creation runs the settings through the same routine that later changes use; it
 * turns public units into internal ones, derives the coded size and remakes the size-dependent
 * buffers when that size no longer fits them. Failed allocations of those buffers raise an error
 * held in the instance, which creation catches before undoing the partly built instance. The
 * control calls at the end mostly write fields for later frames, and applying settings again
 * resets several of them.
 */
#include "vpk/encoder/vp8_compressor.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "vpk/core/vp8_memory.h"
#include "vpk/dsp/vp8_dispatch_setup.h"
#include "vpk/dsp/vp8_mcomp.h"
#include "vpk/encoder/vp8_denoiser.h"
#include "vpk/encoder/vp8_encode_frame.h"
#include "vpk/encoder/vp8_encode_mb.h"
#include "vpk/encoder/vp8_encoder_threads.h"
#include "vpk/encoder/vp8_frame_queue.h"
#include "vpk/encoder/vp8_quantize.h"
#include "vpk/encoder/vp8_ratectl.h"
#include "vpk/encoder/vp8_source_scaling.h"
#include "vpk/encoder/vp8_speed_features.h"

namespace {

// Maps the public quantiser, 0 to 63, to the internal index, 0 to 127. The entries must stay
// strictly ascending, because vp8_q_to_public_scale searches for the first one that is large
// enough.
constexpr int kQuantizerIndex[64] = {
    0,  1,  2,  3,  4,  5,  7,  8,  9,  10, 12, 13, 15, 17, 18,  19,  20,  21,  23,  24,  25, 26,
    27, 28, 29, 30, 31, 33, 35, 37, 39, 41, 43, 45, 47, 49, 51,  53,  55,  57,  59,  61,  64, 67,
    70, 73, 76, 79, 82, 85, 88, 91, 94, 97, 100, 103, 106, 109, 112, 115, 118, 121, 124, 127};

// The skip-probability base by quantiser index.
constexpr int kBaseSkipFalseProb[128] = {
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 251,
    248, 244, 240, 236, 232, 229, 225, 221, 217, 213, 208, 204, 199, 194, 190, 187, 183, 179, 175,
    172, 168, 164, 160, 157, 153, 149, 145, 142, 138, 134, 130, 127, 124, 120, 117, 114, 110, 107,
    104, 101, 98,  95,  92,  89,  86,  83,  80,  77,  74,  71,  68,  65,  62,  59,  56,  53,  50,
    47,  44,  41,  38,  35,  32,  30,  28,  26,  24,  22,  20,  18,  16};

// Zeroed memory for |count| entries of |size| bytes; raises |message|.
void* AllocZeroed(vp8_compressor* cpi, size_t count, size_t size, const char* message) {
  // Callers store and use the result with no null check of their own, so they depend on the raise
  // not returning here.
  void* p = vp8_mem_calloc(count, size);
  if (p == nullptr) {
    // The message is passed as an argument to "%s", so a percent sign in it would be printed as it
    // stands.
    vp8_raise_error(&cpi->common.error, VPK_STATUS_NO_MEMORY, "%s", message);
  }
  return p;
}

}  // namespace

// The queue takes the picture size from the settings, not the scaled coded size in the common
// state, since it holds frames before any scaling. A failed creation leaves the pointer null, not
// aimed at the queue just freed, so a later teardown does not free that queue twice.
void vp8_compressor_alloc_lookahead(vp8_compressor* cpi) {
  vp8_frame_queue_free(cpi->lookahead);
  cpi->lookahead =
      vp8_frame_queue_create(cpi->oxcf.width, cpi->oxcf.height, cpi->oxcf.lag_in_frames);
  if (cpi->lookahead == nullptr) {
    vp8_raise_error(&cpi->common.error, VPK_STATUS_NO_MEMORY, "Failed to allocate lag buffers");
  }
}

namespace {

// Settings taken once at creation: the golden policy, the version, the frame
// rate of the time base, then the applied settings and rate control's start.
void InitSettings(vp8_compressor* cpi, const vp8_encoder_settings* settings) {
  vp8_common* cm = &cpi->common;
  // Copied before the full apply step so that the fields read below are in place; that step copies
  // the settings again and converts their units.
  cpi->oxcf = *settings;
  cpi->auto_gold = 1;
  cpi->auto_adjust_gold_quantizer = 1;
  cpi->goldfreq = 7;
  cm->version = settings->version;
  vp8_common_setup_version(cm);
  // The frame rate is guessed from the time base. A base of 1/30 gives 30, while 1/90000 gives
  // 90000, which is a clock tick and not a plausible frame rate, so anything above 180 falls back
  // to 30. It must be set before the apply step, which divides the bandwidth by it.
  double rate = 30;
  if (settings->timebase_num > 0 && settings->timebase_den > 0) {
    rate = static_cast<double>(settings->timebase_den) / settings->timebase_num;
  }
  if (rate > 180) rate = 30;
  cpi->framerate = rate;
  cpi->ref_framerate = rate;
  vp8_compressor_apply_settings(cpi, settings);
  // From here on the values come from what the apply step worked out: quality bounds already on
  // the internal index scale and buffer levels already in bits. The rolling target and actual
  // figures start equal, so rate control begins with no apparent overshoot or undershoot.
  cpi->active_worst_quality = cpi->worst_quality;
  cpi->active_best_quality = cpi->best_quality;
  cpi->avg_frame_qindex = cpi->worst_quality;
  cpi->buffer_level = cpi->starting_buffer_level;
  cpi->bits_off_target = cpi->starting_buffer_level;
  cpi->rolling_target_bits = cpi->av_per_frame_bandwidth;
  cpi->rolling_actual_bits = cpi->av_per_frame_bandwidth;
  cpi->long_rolling_target_bits = cpi->av_per_frame_bandwidth;
  cpi->long_rolling_actual_bits = cpi->av_per_frame_bandwidth;
  cpi->total_actual_bits = 0;
  cpi->total_target_vs_actual = 0;
}

// The per-macroblock maps of the coded size, zeroed (the active map all
// active); a size change makes them again.
void FreeFrameMaps(vp8_compressor* cpi) {
  vp8_mem_free(cpi->lfmv);
  vp8_mem_free(cpi->lf_ref_frame_sign_bias);
  vp8_mem_free(cpi->lf_ref_frame);
  vp8_mem_free(cpi->segmentation_map);
  vp8_mem_free(cpi->active_map);
  vp8_mem_free(cpi->cyclic_refresh_map);
  vp8_mem_free(cpi->near_records);
  // The pointers are cleared because AllocFrameMaps may raise partway through; a later teardown
  // then finds null, not freed addresses, for the maps it had not reached.
  cpi->near_records = nullptr;
  cpi->lfmv = cpi->lf_ref_frame_sign_bias = cpi->lf_ref_frame = nullptr;
  cpi->segmentation_map = cpi->active_map = cpi->cyclic_refresh_map = nullptr;
}

// Needs mb_rows and mb_cols of the new coded size, so the frame buffers must have been made first.
// Earlier map contents are lost: the active map goes back to all ones and is switched off, and the
// refresh position returns to the start.
void AllocFrameMaps(vp8_compressor* cpi) {
  vp8_common* cm = &cpi->common;
  FreeFrameMaps(cpi);
  // Two extra rows and columns go to the maps sized by the grid. For 640x480, 40 by 30
  // macroblocks, mbs is 1200 and grid is 42 * 32 = 1344.
  const size_t grid = static_cast<size_t>(cm->mb_rows + 2) * (cm->mb_cols + 2);
  const size_t mbs = static_cast<size_t>(cm->mb_rows) * cm->mb_cols;
  cpi->lfmv = static_cast<int*>(AllocZeroed(cpi, grid, sizeof(int), "Failed to allocate cpi->lfmv"));
  cpi->lf_ref_frame_sign_bias = static_cast<int*>(
      AllocZeroed(cpi, grid, sizeof(int), "Failed to allocate cpi->lf_ref_frame_sign_bias"));
  cpi->lf_ref_frame = static_cast<int*>(
      AllocZeroed(cpi, grid, sizeof(int), "Failed to allocate cpi->lf_ref_frame"));
  cpi->segmentation_map = static_cast<uint8_t*>(
      AllocZeroed(cpi, mbs, 1, "Failed to allocate cpi->segmentation_map"));
  cpi->active_map =
      static_cast<uint8_t*>(AllocZeroed(cpi, mbs, 1, "Failed to allocate cpi->active_map"));
  // The mode-info rows hold a column more than the macroblocks.
  cpi->near_records = static_cast<vp8_near_record*>(
      AllocZeroed(cpi, 2 * static_cast<size_t>(cm->mb_rows) * (cm->mb_cols + 1),
                  sizeof(vp8_near_record), "Failed to allocate cpi->near_records"));
  memset(cpi->active_map, 1, mbs);
  cpi->active_map_enabled = 0;
  cpi->cyclic_refresh_mode_enabled = cpi->oxcf.error_resilient ? 1 : 0;
  // One fortieth of the picture, rounded down, is the limit for a frame: 1200 macroblocks give 30.
  cpi->cyclic_refresh_mode_max_mbs_perframe = static_cast<int>(mbs / 40);
  cpi->cyclic_refresh_mode_index = 0;
  cpi->cyclic_refresh_q = 32;
  // The map exists only with the mode enabled; otherwise it keeps the null that FreeFrameMaps
  // left. Code that uses the map has to check the mode first.
  if (cpi->cyclic_refresh_mode_enabled) {
    cpi->cyclic_refresh_map = static_cast<uint8_t*>(
        AllocZeroed(cpi, mbs, 1, "Failed to allocate cpi->cyclic_refresh_map"));
  }
}

// Releases what vp8_compressor_alloc_data makes. The lookahead queue, the frame maps and the
// denoiser have their own release calls. Pointers are nulled so that a raise halfway through the
// next allocation leaves nothing stale for teardown to free again.
void FreeSizeData(vp8_compressor* cpi) {
  vp8_common_free_frame_buffers(&cpi->common);
  vp8_mem_free(cpi->partition_info);
  vp8_mem_free(cpi->tok);
  vp8_mem_free(cpi->gf_active_flags);
  vp8_mem_free(cpi->mb_activity_map);
  vp8_mem_free(cpi->mb_norm_activity_map);
  vp8_mem_free(cpi->tplist);
  vp8_frame_buffer_free(&cpi->last_frame_uf);
  vp8_frame_buffer_free(&cpi->scaled_source);
  cpi->partition_info = nullptr;
  cpi->tok = nullptr;
  cpi->gf_active_flags = nullptr;
  cpi->mb_activity_map = nullptr;
  cpi->mb_norm_activity_map = nullptr;
  cpi->tplist = nullptr;
}

// Runs each time settings are applied, so segmentation turned on by vp8_compressor_set_roi is
// switched off again and the caller has to set the regions anew.
void ResetFeatures(vp8_compressor* cpi) {
  vp8_mb_context* xd = &cpi->mb.e_mbd;
  xd->segmentation_enabled = 0;
  xd->update_mb_segmentation_map = 0;
  xd->update_mb_segmentation_data = 0;
  // 255 is the value VP8 gives a segment tree probability that the stream does not carry.
  memset(xd->mb_segment_tree_probs, 255, sizeof(xd->mb_segment_tree_probs));
  memset(xd->segment_feature_data, 0, sizeof(xd->segment_feature_data));
  xd->mode_ref_lf_delta_enabled = 1;
  xd->mode_ref_lf_delta_update = 1;
  const int8_t ref_deltas[4] = {2, 0, -2, -2};
  const int8_t mode_deltas[4] = {4, -2, 2, 4};
  memcpy(xd->ref_lf_deltas, ref_deltas, 4);
  memcpy(xd->mode_lf_deltas, mode_deltas, 4);
  // Zeroing the previous deltas makes them differ from the non-zero ones just set, so a comparison
  // of the two sees a change.
  memset(cpi->last_ref_lf_deltas, 0, 4);
  memset(cpi->last_mode_lf_deltas, 0, 4);
}

// Turns a reference selector into the frame buffer that currently plays that role. The values 1, 2
// and 4 match the bits of the reference flags, but only one may be given: 3 is refused, and the
// output pointer is then left untouched.
bool SelectorBuffer(vp8_compressor* cpi, int selector, vp8_frame_buffer** buffer) {
  vp8_common* cm = &cpi->common;
  int index;
  switch (selector) {
    case 1: index = cm->last_fb_index; break;
    case 2: index = cm->golden_fb_index; break;
    case 4: index = cm->altref_fb_index; break;
    default: return false;
  }
  *buffer = &cm->frame_buffers[index];
  return true;
}

}  // namespace

// Derives the per-frame budget and the golden frame interval limits. It expects target_bandwidth
// already in bits per second and must run again whenever the bandwidth or the lag changes.
void vp8_compressor_set_frame_rate(vp8_compressor* cpi, double framerate) {
  // Rates below 0.1, zero and negatives included, become 30, which also keeps the division below
  // away from zero.
  if (framerate < 0.1) framerate = 30;
  cpi->framerate = framerate;
  cpi->output_framerate = framerate;
  // At 256000 bits per second and 30 frames per second this is 8533 bits a frame, the fraction
  // dropped.
  cpi->per_frame_bandwidth = static_cast<int>(cpi->oxcf.target_bandwidth / framerate);
  cpi->av_per_frame_bandwidth = cpi->per_frame_bandwidth;
  cpi->min_frame_bandwidth = static_cast<int>(static_cast<int64_t>(cpi->av_per_frame_bandwidth) *
                                              cpi->oxcf.two_pass_vbrmin_section / 100);
  // Half a second of frames plus two, but at least 12: 30 frames per second give 17, while 10 give
  // 7 and are raised to 12.
  cpi->max_gf_interval = std::max(static_cast<int>(framerate / 2) + 2, 12);
  cpi->static_scene_max_gf_interval = cpi->key_frame_frequency >> 1;
  // With alternate references and a lag in use, both limits are held to one less than the lag, the
  // number of frames that can be looked at ahead.
  if (cpi->oxcf.play_alternate && cpi->oxcf.lag_in_frames) {
    cpi->max_gf_interval = std::min(cpi->max_gf_interval, cpi->oxcf.lag_in_frames - 1);
    cpi->static_scene_max_gf_interval =
        std::min(cpi->static_scene_max_gf_interval, cpi->oxcf.lag_in_frames - 1);
  }
  cpi->max_gf_interval = std::min(cpi->max_gf_interval, cpi->static_scene_max_gf_interval);
}

// Out-of-range input is clamped first, so the table is not read past its ends: -3 gives index 0
// and 70 gives 127.
int vp8_quantizer_to_index(int q) { return kQuantizerIndex[std::clamp(q, 0, 63)]; }

// Finds the smallest public value whose index is not below the given one. Index 12 gives 10, and
// index 11, which is not in the table, also gives 10. A value that came from
// vp8_quantizer_to_index converts back exactly; anything above 127 gives 63.
int vp8_q_to_public_scale(int index) {
  for (int i = 0; i < 64; ++i) {
    if (kQuantizerIndex[i] >= index) return i;
  }
  return 63;
}

// Remakes every buffer that depends on the coded size, which the caller must already have stored
// in the common state. Old contents are dropped, not copied. Any failure raises, so it has to run
// where a raise is caught.
void vp8_compressor_alloc_data(vp8_compressor* cpi) {
  vp8_common* cm = &cpi->common;
  FreeSizeData(cpi);
  // Rounds up to whole macroblocks of 16 pixels: 170 becomes 176, and 176 stays 176.
  const int width = (cm->width + 15) & ~15;
  const int height = (cm->height + 15) & ~15;
  if (vp8_common_alloc_frame_buffers(cm, cm->width, cm->height) != 0) {
    vp8_raise_error(&cm->error, VPK_STATUS_NO_MEMORY, "Failed to allocate frame buffers");
  }
  // Nothing here sets mb_rows or mb_cols, so they are read only after the frame buffer call has
  // been given the new size.
  const size_t mbs = static_cast<size_t>(cm->mb_rows) * cm->mb_cols;
  cpi->partition_info = static_cast<vp8_partition_info*>(
      AllocZeroed(cpi, static_cast<size_t>(cm->mb_rows + 1) * (cm->mb_cols + 1),
                  sizeof(vp8_partition_info), "Failed to allocate partition data"));
  if (vp8_frame_buffer_alloc(&cpi->last_frame_uf, width, height, kVp8FrameBorder) != 0) {
    vp8_raise_error(&cm->error, VPK_STATUS_NO_MEMORY, "Failed to allocate last frame buffer");
  }
  if (vp8_frame_buffer_alloc(&cpi->scaled_source, width, height, kVp8FrameBorder) != 0) {
    vp8_raise_error(&cm->error, VPK_STATUS_NO_MEMORY, "Failed to allocate scaled source buffer");
  }
  cpi->tok = static_cast<vp8_token*>(
      AllocZeroed(cpi, mbs * kVp8TokensPerMacroblock, sizeof(vp8_token),
                  "Failed to allocate cpi->tok"));
  cpi->gf_active_flags = static_cast<uint8_t*>(
      AllocZeroed(cpi, mbs, 1, "Failed to allocate cpi->gf_active_flags"));
  // The flags and the count have to agree: every macroblock starts flagged, so the count starts at
  // the full number.
  memset(cpi->gf_active_flags, 1, mbs);
  cpi->gf_active_count = static_cast<int>(mbs);
  cpi->mb_activity_map = static_cast<unsigned*>(
      AllocZeroed(cpi, mbs, sizeof(unsigned), "Failed to allocate cpi->mb_activity_map"));
  cpi->mb_norm_activity_map = static_cast<unsigned*>(
      AllocZeroed(cpi, mbs, sizeof(unsigned), "Failed to allocate cpi->mb_norm_activity_map"));
  cpi->mt_sync_range = vp8_encoder_sync_range(width);
  cpi->tplist = static_cast<vp8_token_list*>(AllocZeroed(
      cpi, static_cast<size_t>(cm->mb_rows), sizeof(vp8_token_list),
      "Failed to allocate cpi->tplist"));
}

// For a change of coded size between frames, with the new size already in the common state. Unlike
// vp8_compressor_apply_settings it leaves the lookahead queue alone, because the picture size has
// not changed.
void vp8_compressor_resize_coded(vp8_compressor* cpi) {
  vp8_compressor_alloc_data(cpi);
  // The frame set-up reads the macroblock context before the loop places
  // it: never into the mode info just freed.
  cpi->mb.e_mbd.mode_info_context = cpi->common.mi;
  AllocFrameMaps(cpi);
  // The denoiser is remade only if it was in use; its averages have the coded size and must follow
  // it.
  if (cpi->denoiser.allocated) {
    vp8_denoiser_free(&cpi->denoiser);
    vp8_denoiser_allocate(&cpi->denoiser, cpi->common.width, cpi->common.height);
  }
}

// Takes settings in public units and converts them in the instance's own copy. Passing that copy
// back in would convert twice: the bandwidth would be multiplied by 1000 again and the quantisers
// mapped a second time. Null arguments are ignored.
void vp8_compressor_apply_settings(vp8_compressor* cpi, const vp8_encoder_settings* settings) {
  if (cpi == nullptr || settings == nullptr) return;
  // The loop filter may still be working on a reference frame, and the steps below can free the
  // frame buffers.
  vp8_encoder_loop_filter_wait(cpi);
  vp8_common* cm = &cpi->common;
  if (settings->version != cm->version) {
    cm->version = settings->version;
    vp8_common_setup_version(cm);
  }
  // The old sizes are saved before the copy overwrites them; the key frame decision further down
  // compares against them.
  const int old_width = cpi->oxcf.width;
  const int old_height = cpi->oxcf.height;
  const int old_coded_width = cm->width;
  const int old_coded_height = cm->height;
  cpi->oxcf = *settings;
  vp8_encoder_settings& o = cpi->oxcf;
  // The mode picks the pass and the speed class. The range of cpu_used depends on it: 10 stays 10
  // in mode 0 but becomes 5 in modes 1 and 4, and the other modes leave it as given.
  switch (o.mode) {
    case 0:
      cpi->pass = 0;
      cpi->compressor_speed = 2;
      o.cpu_used = std::clamp(o.cpu_used, -16, 16);
      break;
    case 1:
      cpi->pass = 0;
      cpi->compressor_speed = 1;
      o.cpu_used = std::clamp(o.cpu_used, -5, 5);
      break;
    case 3:
      cpi->pass = 1;
      cpi->compressor_speed = 1;
      break;
    case 4:
      cpi->pass = 2;
      cpi->compressor_speed = 1;
      o.cpu_used = std::clamp(o.cpu_used, -5, 5);
      break;
    case 5:
      cpi->pass = 2;
      cpi->compressor_speed = 0;
      break;
    default:  // 2, best quality
      cpi->pass = 0;
      cpi->compressor_speed = 0;
      break;
  }
  if (cpi->pass == 0) cpi->auto_worst_q = 1;
  // From here the three quantisers are on the internal scale; a public 10 becomes 12.
  o.worst_allowed_q = vp8_quantizer_to_index(o.worst_allowed_q);
  o.best_allowed_q = vp8_quantizer_to_index(o.best_allowed_q);
  o.cq_level = vp8_quantizer_to_index(o.cq_level);
  cpi->baseline_gf_interval = o.alt_freq != 0 ? o.alt_freq : 7;
  // All three references are allowed again, which undoes an earlier vp8_compressor_use_references.
  cpi->ref_frame_flags = 7;
  cm->refresh_golden_frame = 0;
  cm->refresh_last_frame = 1;
  cm->refresh_entropy_probs = 1;
  // A value outside 0 to 3 is ignored and the previous partition setting stays.
  if (o.token_partitions >= 0 && o.token_partitions <= 3) {
    cm->multi_token_partition = o.token_partitions;
  }
  ResetFeatures(cpi);
  for (int& t : cpi->segment_encode_breakout) t = o.encode_breakout;
  cpi->encode_breakout = o.encode_breakout;
  // This usage replaces the caller's buffer times with fixed ones: 60 seconds for the start and
  // optimal levels and 240 for the maximum.
  if (o.end_usage == 1) {
    o.starting_buffer_level_ms = 60000;
    o.optimal_buffer_level_ms = 60000;
    o.maximum_buffer_size_ms = 240000;
  }
  // Kilobits become bits per second. The buffer levels below multiply in 64 bits, since 60000 ms
  // at 256000 bits per second already passes the 32-bit range before the division by 1000.
  o.target_bandwidth *= 1000;
  const int64_t bandwidth = o.target_bandwidth;
  // A time of 0 stands for an eighth of a second. At 256000 bits per second, 0 gives 32000 bits
  // and 600 ms gives 153600. The starting level does not use this rule, so 0 there means an empty
  // buffer.
  auto level = [bandwidth](int64_t ms) { return ms == 0 ? bandwidth / 8 : ms * bandwidth / 1000; };
  o.starting_buffer_level = o.starting_buffer_level_ms * bandwidth / 1000;
  o.optimal_buffer_level = level(o.optimal_buffer_level_ms);
  o.maximum_buffer_size = level(o.maximum_buffer_size_ms);
  cpi->starting_buffer_level = o.starting_buffer_level;
  cpi->optimal_buffer_level = o.optimal_buffer_level;
  cpi->maximum_buffer_size = o.maximum_buffer_size;
  // Must follow the bandwidth conversion, because the frame budget is computed from the converted
  // value.
  vp8_compressor_set_frame_rate(cpi, cpi->framerate);
  cpi->worst_quality = o.worst_allowed_q;
  cpi->best_quality = o.best_allowed_q;
  // On a running instance the active bounds are pulled into the new range only where they fall
  // outside it, so rate control otherwise carries on from where it was.
  if (cpi->active_worst_quality > o.worst_allowed_q) {
    cpi->active_worst_quality = o.worst_allowed_q;
  } else if (cpi->active_worst_quality < o.best_allowed_q) {
    cpi->active_worst_quality = o.best_allowed_q;
  }
  if (cpi->active_best_quality < o.best_allowed_q) {
    cpi->active_best_quality = o.best_allowed_q;
  } else if (cpi->active_best_quality > o.worst_allowed_q) {
    cpi->active_best_quality = o.worst_allowed_q;
  }
  cpi->buffered_mode = cpi->optimal_buffer_level > 0 ? 1 : 0;
  cpi->drop_frames_allowed = o.allow_df && cpi->buffered_mode ? 1 : 0;
  cpi->cq_target_quality = o.cq_level;
  cm->width = o.width;
  cm->height = o.height;
  cm->sharpness_level = std::min(o.sharpness, 7);
  // The coded size is the picture size unless a scaling mode is set; the picture size itself stays
  // in the settings.
  if (cpi->horiz_scale != 0 || cpi->vert_scale != 0) {
    cm->width = vp8_scaled_size(o.width, cpi->horiz_scale);
    cm->height = vp8_scaled_size(o.height, cpi->vert_scale);
  }
  // A new coded size (a new picture size or scaling modes) starts with a
  // key frame, where only a new picture size would: the stream carries its
  // size in key frames alone, so an inter frame of a size that scaling
  // changed would be decoded against reference frames of the old size.
  if (old_width != 0 && (o.width != old_width || o.height != old_height ||
                         cm->width != old_coded_width || cm->height != old_coded_height)) {
    cpi->force_next_key_frame = 1;
  }
  // The size of this buffer serves as the record of what is allocated. Sizes that round to the
  // same macroblocks, such as widths 170 and 176, keep the buffers, and a width of 0 means nothing
  // has been made yet, as during creation.
  const vp8_frame_buffer& last = cpi->last_frame_uf;
  if (last.y_width != ((cm->width + 15) & ~15) || last.y_height != ((cm->height + 15) & ~15) ||
      last.y_width == 0) {
    vp8_compressor_alloc_lookahead(cpi);
    vp8_compressor_alloc_data(cpi);
    // The running averages follow the new size: buffers kept from the old
    // size, as the denoiser's set-up alone would keep them, would be read and
    // written past their end by a larger frame.
    vp8_denoiser_free(&cpi->denoiser);
    // The maps of a running instance follow its new size, for the same
    // reason: maps of the old grid would be indexed past their end.
    if (cpi->lfmv != nullptr) AllocFrameMaps(cpi);
  }
  cpi->cpu_used = o.cpu_used;
  cpi->speed = o.cpu_used;
  if (o.lag_in_frames == 0) {
    o.allow_lag = 0;
  } else if (o.lag_in_frames > 1) {
    o.lag_in_frames = 1;
  }
  cpi->alt_ref_source = nullptr;
  cpi->is_src_frame_alt_ref = 0;
  cpi->error_resilient = o.error_resilient;
  // A size change above has freed the denoiser, so this also remakes it at the new coded size.
  // Setting the sensitivity to 0 keeps buffers that already exist.
  if (o.noise_sensitivity != 0 && !cpi->denoiser.allocated) {
    // Without the buffers the frames are coded undenoised.
    vp8_denoiser_allocate(&cpi->denoiser, cm->width, cm->height);
  }
}

// Returns null on failure. The error is filled in when the caller supplied one, except for null
// settings, which return at once without touching it.
vp8_compressor* vp8_compressor_create(const vp8_encoder_settings* settings,
                                      vp8_error_info* error) {
  if (settings == nullptr) return nullptr;
  void* block = vp8_mem_alloc_aligned(32, sizeof(vp8_compressor));
  if (block == nullptr) {
    if (error != nullptr) error->status = VPK_STATUS_NO_MEMORY;
    return nullptr;
  }
  memset(block, 0, sizeof(vp8_compressor));
  vp8_compressor* cpi = new (block) vp8_compressor();
  vp8_common* cm = &cpi->common;
  // Everything that may raise runs inside this guarded body. A raise ends it at that point and
  // comes back as a status, so later steps can rely on the earlier ones having succeeded.
  const int status = vp8_run_guarded(&cm->error, [&] {
    cpi->mb.ss = static_cast<vp8_search_site*>(AllocZeroed(
        cpi, kVp8SearchSiteCount, sizeof(vp8_search_site), "Failed to allocate cpi->mb.ss"));
    vp8_machine_setup(cm);
    vp8_common_create(cm);
    InitSettings(cpi, settings);
    memcpy(cpi->base_skip_false_prob, kBaseSkipFalseProb, sizeof(kBaseSkipFalseProb));
    cm->current_video_frame = 0;
    cpi->kf_overspend_bits = 0;
    cpi->kf_bitrate_adjustment = 0;
    cpi->gf_overspend_bits = 0;
    cpi->non_gf_bitrate_adjustment = 0;
    cpi->frames_till_gf_update_due = 0;
    for (int& n : cpi->recent_ref_frame_usage) n = 1;
    cpi->baseline_gf_interval = 7;
    cpi->gold_is_last = 0;
    cpi->alt_is_last = 0;
    cpi->gold_is_alt = 0;
    // Applying settings remakes the maps only for an instance that already has them, so the first
    // set is made here, after InitSettings has allocated the frame buffers and fixed the
    // macroblock counts.
    AllocFrameMaps(cpi);
    // VP8 probabilities are out of 256, so the first estimate is about one intra macroblock in
    // four, and 128 is an even chance.
    cpi->prob_intra_coded = 63;
    cpi->prob_last_coded = 128;
    cpi->prob_gf_coded = 128;
    // Marks motion vectors into the alternate reference as pointing the opposite way, so they are
    // inverted when they predict vectors for the other references.
    cm->ref_frame_sign_bias[VP8_ALTREF_FRAME] = 1;
    cpi->activity_avg = 90 << 12;
    cpi->frames_since_key = 8;
    cpi->key_frame_frequency = cpi->oxcf.key_freq;
    cpi->this_key_frame_forced = 0;
    cpi->next_key_frame_forced = 0;
    cpi->source_alt_ref_pending = 0;
    cpi->source_alt_ref_active = 0;
    cm->refresh_alt_ref_frame = 0;
    // The largest value, so that any real time stamp compares as earlier.
    cpi->first_time_stamp_ever = INT64_MAX;
    cpi->key_frame_count = 1;
    cpi->ni_av_qi = cpi->worst_quality;
    cpi->ni_tot_qi = 0;
    cpi->ni_frames = 0;
    cpi->total_byte_count = 0;
    cpi->rate_correction_factor = 1.0;
    cpi->key_frame_rate_correction_factor = 1.0;
    cpi->gf_rate_correction_factor = 1.0;
    // Starts with one second of frames as the assumed key frame distance, 30 at 30 frames per
    // second; the output rate was set while the settings were applied.
    for (int& d : cpi->prior_key_frame_distance) d = static_cast<int>(cpi->output_framerate);
    cpi->output_pkt_list = cpi->oxcf.output_pkt_list;
    if (cpi->compressor_speed == 2) {
      cpi->avg_encode_time = 0;
      cpi->avg_pick_mode_time = 0;
    }
    vp8_init_mv_sad_costs(&cpi->mb);
    vp8_compressor_set_speed_features(cpi);
    // Relaxed stores are enough, as the encoder threads do not exist yet.
    for (auto& m : cpi->rd_thresh_mult) m.store(128, std::memory_order_relaxed);
    vp8_block_fn_table_init(&cpi->fn_table);
    // Puts every macroblock in the first bin, so the histogram's total matches the picture from
    // the start.
    cpi->error_histogram[0] = static_cast<unsigned>(cm->mbs);
    vp8_quantizer_tables_init(cpi);
    vp8_loop_filter_init(cm);
    vp8_layer_contexts_init(cpi);
    // Comes last so that the threads begin with a fully prepared instance.
    vp8_encoder_threads_create(cpi);
  });
  if (status != VPK_STATUS_OK) {
    // The error lives inside the instance, so it is copied out before the removal frees that
    // memory.
    if (error != nullptr) *error = cm->error;
    vp8_compressor_remove(&cpi);
    return nullptr;
  }
  return cpi;
}

// Also used on an instance whose creation stopped halfway, so it must cope with members that were
// never allocated. The caller's pointer is set to null, which makes a second call do nothing.
void vp8_compressor_remove(vp8_compressor** pointer) {
  if (pointer == nullptr || *pointer == nullptr) return;
  vp8_compressor* cpi = *pointer;
  // The threads work on the buffers released below, so they have to be stopped first.
  vp8_encoder_threads_stop(cpi);
  vp8_denoiser_free(&cpi->denoiser);
  FreeSizeData(cpi);
  vp8_frame_queue_free(cpi->lookahead);
  FreeFrameMaps(cpi);
  vp8_mem_free(cpi->mb.ss);
  cpi->mb.ss = nullptr;
  vp8_common_remove(&cpi->common);
  // The object was built by placement new in its own aligned block, so the destructor is called by
  // hand and the block freed separately.
  cpi->~vp8_compressor();
  vp8_mem_free(cpi);
  *pointer = nullptr;
}

// Bit 1 is the last frame, 2 the golden and 4 the alternate reference, so 5 allows all but golden.
// The choice holds until settings are applied again.
int vp8_compressor_use_references(vp8_compressor* cpi, int flags) {
  if (flags < 0 || flags > 7) return -1;
  cpi->ref_frame_flags = flags;
  return 0;
}

// Sets all three refresh flags at once with the same bits: 5 updates the last and alternate frames
// and clears golden, and 0 updates none.
int vp8_compressor_refresh_references(vp8_compressor* cpi, int flags) {
  if (flags < 0 || flags > 7) return -1;
  vp8_common* cm = &cpi->common;
  cm->refresh_last_frame = (flags & 1) ? 1 : 0;
  cm->refresh_golden_frame = (flags & 2) ? 1 : 0;
  cm->refresh_alt_ref_frame = (flags & 4) ? 1 : 0;
  return 0;
}

// In VP8 a zero here means the probabilities of a frame serve that frame alone and the earlier
// ones come back afterwards. Applying settings sets it to 1 again.
int vp8_compressor_keep_entropy(vp8_compressor* cpi, int keep) {
  cpi->common.refresh_entropy_probs = keep;
  return 0;
}

int vp8_compressor_read_reference(vp8_compressor* cpi, int selector, vp8_frame_buffer* dest) {
  vp8_frame_buffer* buffer = nullptr;
  if (!SelectorBuffer(cpi, selector, &buffer)) return -1;
  // Waits so that the copy does not pick up a frame that is only partly filtered.
  vp8_encoder_loop_filter_wait(cpi);
  vp8_frame_buffer_copy(buffer, dest);
  return 0;
}

int vp8_compressor_write_reference(vp8_compressor* cpi, int selector,
                                   const vp8_frame_buffer* source) {
  vp8_frame_buffer* buffer = nullptr;
  if (!SelectorBuffer(cpi, selector, &buffer)) return -1;
  // A filter still running on this buffer would otherwise mix its output with the new picture.
  vp8_encoder_loop_filter_wait(cpi);
  vp8_frame_buffer_copy(source, buffer);
  return 0;
}

// The map has one byte per macroblock of the coded grid, row by row, each picking one of four sets
// of values. A null map only turns segmentation off, and the three arrays are then not read.
int vp8_compressor_set_roi(vp8_compressor* cpi, const uint8_t* map, int rows, int cols,
                           const int quant_deltas[4], const int lf_deltas[4],
                           const unsigned static_thresholds[4]) {
  vp8_common* cm = &cpi->common;
  if (rows != cm->mb_rows || cols != cm->mb_cols) return -1;
  vp8_mb_context* xd = &cpi->mb.e_mbd;
  if (map == nullptr) {
    xd->segmentation_enabled = 0;
    return 0;
  }
  memcpy(cpi->segmentation_map, map, static_cast<size_t>(rows) * cols);
  xd->segmentation_enabled = 1;
  xd->update_mb_segmentation_map = 1;
  xd->update_mb_segmentation_data = 1;
  // The values are offsets to the frame's own level, not replacements: a quantiser offset of -10
  // on a frame index of 40 gives 30.
  xd->mb_segment_abs_delta = 0;
  for (int i = 0; i < 4; ++i) {
    cpi->segment_quant[i] = static_cast<int8_t>(quant_deltas[i]);
    xd->segment_feature_data[VP8_MB_LVL_ALT_Q][i] = static_cast<int8_t>(quant_deltas[i]);
    xd->segment_feature_data[VP8_MB_LVL_ALT_LF][i] = static_cast<int8_t>(lf_deltas[i]);
    cpi->segment_encode_breakout[i] = static_cast<int>(static_thresholds[i]);
  }
  return 0;
}

// The dimensions must match the current coded grid. A null map switches the feature off but keeps
// the stored bytes; a size change resets the map to all active and disables it, so it has to be
// sent again.
int vp8_compressor_set_active_map(vp8_compressor* cpi, const uint8_t* map, int rows, int cols) {
  vp8_common* cm = &cpi->common;
  if (rows != cm->mb_rows || cols != cm->mb_cols) return -1;
  if (map == nullptr) {
    cpi->active_map_enabled = 0;
    return 0;
  }
  memcpy(cpi->active_map, map, static_cast<size_t>(rows) * cols);
  cpi->active_map_enabled = 1;
  return 0;
}

// Only stores the modes. The coded size follows when settings are next applied, and a changed size
// then forces a key frame.
int vp8_compressor_set_scaling(vp8_compressor* cpi, int horiz_mode, int vert_mode) {
  if (horiz_mode < 0 || horiz_mode > 3) return -1;
  cpi->horiz_scale = horiz_mode;
  if (vert_mode < 0 || vert_mode > 3) return -1;
  cpi->vert_scale = vert_mode;
  return 0;
}

// This is on the internal index scale; vp8_q_to_public_scale converts it to 0 to 63.
int vp8_compressor_last_q(const vp8_compressor* cpi) { return cpi->common.base_qindex; }
