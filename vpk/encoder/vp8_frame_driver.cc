/*
 * Turns queued pictures into compressed frames, at most one per call. A received picture waits in
 * the queue until vp8_compressor_get_compressed pops it, updates the frame rate, restores the
 * layer if there are several, and runs EncodeOneFrame under an error guard. That step settles the
 * frame type, may drop the frame, picks the quantiser, codes the macroblocks, and packs the
 * bitstream while the loop filter may still be running on its own thread. The refresh flags steer
 * the reference buffers and the statistics, and are put back to their defaults only after a frame
 * has been produced, so a dropped frame leaves them for the next one.
 */
#include "vpk/encoder/vp8_frame_driver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "vpk/core/vp8_dispatch.h"
#include "vpk/core/vp8_frame_buffer.h"
#include "vpk/core/vp8_memory.h"
#include "vpk/dsp/vp8_postproc.h"
#include "vpk/encoder/vp8_bitstream.h"
#include "vpk/encoder/vp8_compressor.h"
#include "vpk/encoder/vp8_denoiser.h"
#include "vpk/encoder/vp8_encode_frame.h"
#include "vpk/encoder/vp8_encoder_threads.h"
#include "vpk/encoder/vp8_frame_queue.h"
#include "vpk/encoder/vp8_mode_decision.h"
#include "vpk/encoder/vp8_picklpf.h"
#include "vpk/encoder/vp8_quantize.h"
#include "vpk/encoder/vp8_ratectl.h"
#include "vpk/encoder/vp8_source_scaling.h"
#include "vpk/encoder/vpk_enc_packet.h"

namespace {

// The first frame buffer no reference holds.
int FreeBuffer(const vp8_common& cm) {
  // Three references hold at most three different buffers, so the search ends at index 3 or
  // earlier. With last 0, golden 1 and alt-ref 0 it gives 2.
  int fresh = 0;
  while (fresh == cm.last_fb_index || fresh == cm.golden_fb_index ||
         fresh == cm.altref_fb_index) {
    ++fresh;
  }
  return fresh;
}

constexpr int64_t kTicksPerSecond = 10000000;

// The frame rate from the shown frames' time stamps: a change of a tenth or
// more in the frame duration restarts it from this frame's duration, else
// it follows the durations over the last second.
void UpdateFrameRate(vp8_compressor* cpi, int64_t start, int64_t end) {
  if (start < cpi->first_time_stamp_ever) {
    cpi->first_time_stamp_ever = start;
    cpi->last_end_time_stamp_seen = start;
  }
  int64_t this_duration;
  int step = 0;
  if (start == cpi->first_time_stamp_ever) {
    this_duration = end - start;
    step = 1;
  } else {
    const int64_t last_duration = cpi->last_end_time_stamp_seen - cpi->last_time_stamp_seen;
    this_duration = end - cpi->last_end_time_stamp_seen;
    if (last_duration != 0) {
      // Whole tenths of change, truncated toward zero. In ticks, going from 333333 to 400000 gives
      // 2 and restarts the rate at 25 per second; going from 333333 to 340000 gives 0 and is
      // averaged in.
      step = static_cast<int>((this_duration - last_duration) * 10 / last_duration);
    }
  }
  if (this_duration != 0) {
    if (step != 0) {
      cpi->ref_framerate = static_cast<double>(kTicksPerSecond) / this_duration;
    } else {
      const double interval =
          static_cast<double>(std::min<int64_t>(end - cpi->first_time_stamp_ever, kTicksPerSecond));
      // Swaps one average frame of the interval for the present one. With an average of 333333, a
      // frame of 340000 and a full second, the new average is 333333 * 10006667 / 10000000, about
      // 333555 ticks or 29.98 frames per second. Before a second has passed, the interval is the
      // time seen so far.
      double avg_duration = kTicksPerSecond / cpi->ref_framerate;
      avg_duration *= (interval - avg_duration + this_duration);
      avg_duration /= interval;
      cpi->ref_framerate = kTicksPerSecond / avg_duration;
    }
    if (cpi->oxcf.number_of_layers <= 1) {
      vp8_compressor_set_frame_rate(cpi, cpi->ref_framerate);
    } else {
      // With several layers the rates are kept per layer, so the contexts are updated and no
      // single rate is set here.
      vp8_layer_contexts_update(cpi);
    }
  }
  cpi->last_time_stamp_seen = start;
  cpi->last_end_time_stamp_seen = end;
}

// Sum of squared differences over a |width| × |height| area: 16×16 blocks,
// then the pixels of the right and bottom edges.
uint64_t PlaneSse(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride, int width,
                  int height) {
  uint64_t total = 0;
  const int bw = width & ~15;
  const int bh = height & ~15;
  for (int r = 0; r < bh; r += 16) {
    for (int c = 0; c < bw; c += 16) {
      uint32_t sse = 0;
      vp8_mse_16x16(a + r * a_stride + c, a_stride, b + r * b_stride + c, b_stride, &sse);
      total += sse;
    }
  }
  for (int r = 0; r < height; ++r) {
    // For a 40 × 20 area the blocks cover 32 × 16. Rows 0 to 15 then start at column 32, and rows
    // 16 to 19 start at column 0, so each pixel is counted once.
    for (int c = r < bh ? bw : 0; c < width; ++c) {
      const int d = a[r * a_stride + c] - b[r * b_stride + c];
      total += static_cast<uint64_t>(d * d);
    }
  }
  return total;
}

double PlanePsnr(double samples, double sse) {
  // Identical planes would divide by zero, so they get the ceiling of 60 dB that also limits
  // near-identical ones. A mean squared error of 65.025 gives 10 * log10(1000) = 30 dB.
  if (sse == 0) return 60.0;
  return std::min(60.0, 10.0 * std::log10(255.0 * 255.0 * samples / sse));
}

// Compares the source with the rebuilt frame over the coded size, without the buffers' padding.
// Slot 0 holds the sum of all planes and slots 1 to 3 hold Y, U and V. An odd width of 175 gives
// chroma planes 88 wide. It must run after the loop filter has finished, which EncodeOneFrame has
// ensured by the time there is output.
void AddPsnrPacket(vp8_compressor* cpi) {
  const vp8_common& cm = cpi->common;
  const vp8_frame_buffer& src = *cpi->source;
  const vp8_frame_buffer& rec = *cm.frame_to_show;
  const int w[3] = {cm.width, (cm.width + 1) / 2, (cm.width + 1) / 2};
  const int h[3] = {cm.height, (cm.height + 1) / 2, (cm.height + 1) / 2};
  const uint8_t* sp[3] = {src.y_buffer, src.u_buffer, src.v_buffer};
  const uint8_t* rp[3] = {rec.y_buffer, rec.u_buffer, rec.v_buffer};
  const int ss[3] = {src.y_stride, src.uv_stride, src.uv_stride};
  const int rs[3] = {rec.y_stride, rec.uv_stride, rec.uv_stride};
  vpk_enc_packet pkt;
  pkt.kind = VPK_PKT_PSNR;
  auto& p = pkt.data.psnr;
  for (int i = 0; i < 3; ++i) {
    p.sse[i + 1] = PlaneSse(sp[i], ss[i], rp[i], rs[i], w[i], h[i]);
    p.samples[i + 1] = static_cast<unsigned>(w[i] * h[i]);
    p.sse[0] += p.sse[i + 1];
    p.samples[0] += p.samples[i + 1];
  }
  for (int i = 0; i < 4; ++i) {
    p.psnr[i] = PlanePsnr(p.samples[i], static_cast<double>(p.sse[i]));
  }
  if (vpk_packet_list_add(cpi->output_pkt_list, &pkt) != 0) {
    vp8_raise_error(&cpi->common.error, VPK_STATUS_ERROR, "Packet list full");
  }
}

// A frame counts as needed not only when it enters or moves a reference buffer, but also when it
// changes state that the decoder carries forward: probabilities, loop-filter deltas or
// segmentation. Dropping such a frame would upset the ones after it. The flags have to be read
// before they are cleared for the next frame.
bool IsReferenceFrame(const vp8_compressor& cpi) {
  const vp8_common& cm = cpi.common;
  const vp8_mb_context& xd = cpi.mb.e_mbd;
  return cm.frame_type == 0 || cm.refresh_last_frame || cm.refresh_golden_frame ||
         cm.refresh_alt_ref_frame || cm.copy_buffer_to_gf || cm.copy_buffer_to_arf ||
         cm.refresh_entropy_probs || xd.mode_ref_lf_delta_update ||
         xd.update_mb_segmentation_map || xd.update_mb_segmentation_data;
}

}  // namespace

// Sets the reference probabilities used for costing before this frame has counts of its own, so
// the counts read are those of earlier coding. When those counts are not all zero on an inter
// frame, the probabilities already held are the starting point.
void vp8_reference_cost_probs(vp8_compressor* cpi) {
  const vp8_common& cm = cpi->common;
  const unsigned* ref = cpi->counts.ref;
  if (cm.frame_type == 0) {
    cpi->prob_intra_coded = 255;
    cpi->prob_last_coded = 128;
    cpi->prob_gf_coded = 128;
  } else if (ref[0] == 0 && ref[1] == 0 && ref[2] == 0 && ref[3] == 0) {
    cpi->prob_intra_coded = 63;
    cpi->prob_last_coded = 128;
    cpi->prob_gf_coded = 128;
  }
  if (cpi->oxcf.number_of_layers > 1) return;
  if (cm.refresh_alt_ref_frame) {
    cpi->prob_intra_coded = std::min(cpi->prob_intra_coded + 40, 255);
    cpi->prob_last_coded = 200;
    cpi->prob_gf_coded = 1;
  } else if (cpi->frames_since_golden == 0) {
    cpi->prob_last_coded = 214;
  } else if (cpi->frames_since_golden == 1) {
    cpi->prob_last_coded = 192;
    cpi->prob_gf_coded = 220;
  } else if (cpi->source_alt_ref_active) {
    cpi->prob_gf_coded = std::max(cpi->prob_gf_coded - 20, 10);
  }
  // Comes last on purpose, as it overrides the branches above: one frame after a golden refresh
  // the value 220 becomes 255 if no alt-ref source is active.
  if (!cpi->source_alt_ref_active) cpi->prob_gf_coded = 255;
}

namespace {

// Decimation factor from the buffer level against the drop marks, and the
// frame-rate reduction it applies: true when this frame is dropped.
bool Decimate(vp8_compressor* cpi, int64_t drop_mark) {
  // The marks are two thirds, a quarter and an eighth of the drop mark, whatever their names
  // suggest. For a mark of 2400 they are 1600, 600 and 300.
  const int64_t mark75 = drop_mark * 2 / 3;
  const int64_t mark50 = drop_mark / 4;
  const int64_t mark25 = drop_mark / 8;
  int& f = cpi->decimation_factor;
  if (cpi->drop_frames_allowed) {
    const int64_t level = cpi->buffer_level;
    // The factor climbs at most one step per frame: a level of 100 against those marks takes it
    // from 0 to 1, then 2, then 3. Above the full mark it comes down one step at a time, and above
    // the first mark it goes straight to 1.
    if (level > drop_mark && f > 0) {
      --f;
    } else if (level > mark75 && f > 0) {
      f = 1;
    } else if (level < mark25 && (f == 2 || f == 3)) {
      f = 3;
    } else if (level < mark50 && (f == 1 || f == 2)) {
      f = 2;
    } else if (level < mark75 && (f == 0 || f == 1)) {
      f = 1;
    }
  }
  if (f == 0) return false;
  // Fewer coded frames leave more bits for each. A budget of 10000 bits becomes 15000 at factor 1
  // and 12500 at the higher factors.
  cpi->per_frame_bandwidth = f == 1 ? cpi->per_frame_bandwidth * 3 / 2
                                    : cpi->per_frame_bandwidth * 5 / 4;
  // Key frames are never dropped here; they only load the count of frames to drop after them.
  if (cpi->common.frame_type == 0) {
    cpi->decimation_count = f;
    return false;
  }
  // At factor 2 two frames are dropped after each coded one. A dropped frame still credits its
  // bits to the rate control and to the higher layers.
  if (cpi->decimation_count > 0) {
    --cpi->decimation_count;
    vp8_rc_credit_dropped_frame(cpi);
    vp8_layer_credit_higher(cpi, 0, true);
    return true;
  }
  cpi->decimation_count = f;
  return false;
}

// Segment 1 of a walk over the macroblocks due for a refresh gets a finer
// quantiser.
void CyclicBackgroundRefresh(vp8_compressor* cpi, int q, int lf_adjustment) {
  vp8_common* cm = &cpi->common;
  const int mbs = cm->mb_rows * cm->mb_cols;
  uint8_t* map = static_cast<uint8_t*>(vp8_mem_calloc(static_cast<size_t>(mbs), 1));
  if (map == nullptr) vp8_raise_error(&cm->error, VPK_STATUS_NO_MEMORY, "Failed to allocate seg_map");
  const bool key = cm->frame_type == 0;
  int refresh_q = q;
  const int bits_at_q = vp8_rc_bits_at_q(key, q, 1, 1.0);
  // Lowers the quantiser until a macroblock may cost (q + 128) / 64 times what it costs at q:
  // twice as much at q 0 and three times at q 64. The search stops at 0 if that cost is not
  // reached.
  while (refresh_q > 0 &&
         vp8_rc_bits_at_q(key, refresh_q, 1, 1.0) < (q + 128) * bits_at_q / 64) {
    --refresh_q;
  }
  if (!key) {
    int budget = cpi->cyclic_refresh_mode_max_mbs_perframe;
    int i = cpi->cyclic_refresh_mode_index;
    for (; i < mbs; ++i) {
      // Zero marks a macroblock that is due. A negative entry counts up by one per visit and
      // becomes due again at zero, while a positive one is passed over. The budget is spent on
      // visits, whether or not the macroblock is marked.
      int8_t& entry = reinterpret_cast<int8_t*>(cpi->cyclic_refresh_map)[i];
      if (entry == 0) {
        map[i] = 1;
      } else if (entry < 0) {
        ++entry;
      }
      if (budget <= 0) break;
      --budget;
    }
    // The walk does not wrap within a frame: after the last macroblock the next frame starts from
    // 0.
    cpi->cyclic_refresh_mode_index = i >= mbs ? 0 : i;
  }
  memcpy(cpi->segmentation_map, map, static_cast<size_t>(mbs));
  vp8_mem_free(map);
  vp8_mb_context* xd = &cpi->mb.e_mbd;
  xd->segmentation_enabled = 1;
  xd->update_mb_segmentation_map = 1;
  xd->update_mb_segmentation_data = 1;
  xd->mb_segment_abs_delta = 0;
  for (int s = 0; s < 4; ++s) {
    // Offsets are relative to the frame quantiser, as the absolute flag is off. With q 40 and a
    // refresh quantiser of 28, segment 1 gets -12 and the other segments get 0.
    const int dq = s == 1 ? refresh_q - q : 0;
    cpi->segment_quant[s] = static_cast<int8_t>(dq);
    xd->segment_feature_data[VP8_MB_LVL_ALT_Q][s] = static_cast<int8_t>(dq);
    xd->segment_feature_data[VP8_MB_LVL_ALT_LF][s] = static_cast<int8_t>(s == 1 ? lf_adjustment : 0);
  }
}

// The golden refresh recommended after a run of frames that use it little.
void CheckGoldenQuality(vp8_compressor* cpi) {
  // Runs before the current frame is coded, so the counts describe an earlier one. A
  // recommendation needs eight bad frames in a row, checked only from the eighth frame after a
  // golden refresh, and it stays until zero motion falls below 15 percent. The gap between setting
  // above 24 and clearing below 15 keeps it from flickering.
  const int mbs = std::max(1, cpi->common.mbs);
  const int zero_pct = cpi->counts.zero_motion * 100 / mbs;
  if (cpi->gf_update_recommended) {
    if (zero_pct < 15) {
      cpi->gf_update_recommended = 0;
      cpi->gf_bad_count = 0;
    }
    return;
  }
  if (cpi->frames_since_golden < 8) return;
  const int active_pct = cpi->gf_active_count * 100 / mbs;
  if ((active_pct < 10 || active_pct + cpi->last_gf_usage_pct < 15) && zero_pct > 24) {
    if (++cpi->gf_bad_count >= 8) {
      cpi->gf_update_recommended = 1;
      cpi->gf_bad_count = 0;
    }
  } else {
    cpi->gf_bad_count = 0;
  }
}

// Loads the default probabilities first, because the cost tables and the three saved contexts are
// built from them. It must follow the choice of quantiser, since the filter level starts from it:
// an index of 40 gives 40 * 3 / 8 = 15.
void KeyFrameDefaults(vp8_compressor* cpi) {
  vp8_common* cm = &cpi->common;
  vp8_default_coef_probs_load(cm);
  vp8_default_mode_probs(cm);
  memcpy(cm->fc.mvc, vp8_default_mv_probs, sizeof(cm->fc.mvc));
  vp8_build_mv_cost_table(cpi, 0);
  vp8_build_mv_cost_table(cpi, 1);
  cpi->lfc_altref = cpi->lfc_golden = cpi->lfc_last = cm->fc;
  cpi->frames_till_gf_update_due = cpi->auto_gold ? cpi->baseline_gf_interval : cpi->goldfreq;
  cm->filter_level = cm->base_qindex * 3 / 8;
  cm->refresh_golden_frame = 1;
  cm->refresh_alt_ref_frame = 1;
}

void UpdateGoldenStats(vp8_compressor* cpi) {
  vp8_common* cm = &cpi->common;
  if (cm->refresh_golden_frame) {
    if (!cpi->auto_gold) cpi->frames_till_gf_update_due = cpi->goldfreq;
    if (cpi->pass != 2 && cpi->frames_till_gf_update_due > 0) {
      cpi->current_gf_interval = cpi->frames_till_gf_update_due;
      if (cm->frame_type != 0 && !cpi->source_alt_ref_active) {
        // Bits spent beyond an ordinary inter frame are paid back over the frames until the next
        // refresh. A golden frame of 20000 bits against a target of 8000 adds 12000, which over 10
        // frames is an adjustment of 1200 each. The size must already be the packed one, not the
        // estimate.
        cpi->gf_overspend_bits += cpi->projected_frame_size - cpi->inter_frame_target;
      }
      cpi->non_gf_bitrate_adjustment = cpi->gf_overspend_bits / cpi->frames_till_gf_update_due;
    }
    memset(cpi->gf_active_flags, 1, static_cast<size_t>(cm->mbs));
    cpi->gf_active_count = cm->mbs;
    // Cleared here, so later readers of this refresh have to use the copy kept in the refreshed
    // array.
    cm->refresh_golden_frame = 0;
    cpi->frames_since_golden = 0;
    for (int& n : cpi->recent_ref_frame_usage) n = 1;
    if (!cpi->source_alt_ref_pending) cpi->source_alt_ref_active = 0;
    if (cpi->frames_till_gf_update_due > 0) --cpi->frames_till_gf_update_due;
  } else if (!cm->refresh_alt_ref_frame) {
    // An ordinary frame counts down to the next golden refresh and away from the last one. A frame
    // that refreshes only the alt-ref does neither.
    if (cpi->frames_till_gf_update_due > 0) --cpi->frames_till_gf_update_due;
    ++cpi->frames_since_golden;
    if (cpi->frames_since_golden > 1) {
      for (int i = 0; i < VP8_REF_FRAME_COUNT; ++i) {
        cpi->recent_ref_frame_usage[i] += static_cast<int>(cpi->counts.ref[i]);
      }
    }
  }
}

void UpdateAltRefStats(vp8_compressor* cpi) {
  vp8_common* cm = &cpi->common;
  if (!cpi->auto_gold) cpi->frames_till_gf_update_due = cpi->goldfreq;
  if (cpi->pass != 2 && cpi->frames_till_gf_update_due > 0) {
    cpi->current_gf_interval = cpi->frames_till_gf_update_due;
    // The whole frame is charged, with no target subtracted, unlike a golden refresh: 20000 bits
    // over 10 frames adjust each by 2000 if nothing was owed before.
    cpi->gf_overspend_bits += cpi->projected_frame_size;
    cpi->non_gf_bitrate_adjustment = cpi->gf_overspend_bits / cpi->frames_till_gf_update_due;
  }
  memset(cpi->gf_active_flags, 1, static_cast<size_t>(cm->mbs));
  cpi->gf_active_count = cm->mbs;
  cpi->frames_since_golden = 0;
  cpi->source_alt_ref_pending = 0;
  cpi->source_alt_ref_active = 1;
}

// Moves the references: a key frame becomes all three; an inter frame's
// refresh and copy flags move alt-ref, then golden, then last.
void UpdateReferenceBuffers(vp8_common* cm) {
  const int fresh = cm->new_fb_index;
  if (cm->frame_type == 0) {
    cm->golden_fb_index = cm->altref_fb_index = fresh;
  } else {
    if (cm->refresh_alt_ref_frame) {
      cm->altref_fb_index = fresh;
    } else if (cm->copy_buffer_to_arf == 1) {
      cm->altref_fb_index = cm->last_fb_index;
    } else if (cm->copy_buffer_to_arf == 2) {
      cm->altref_fb_index = cm->golden_fb_index;
    }
    if (cm->refresh_golden_frame) {
      cm->golden_fb_index = fresh;
    } else if (cm->copy_buffer_to_gf == 1) {
      cm->golden_fb_index = cm->last_fb_index;
    } else if (cm->copy_buffer_to_gf == 2) {
      cm->golden_fb_index = cm->altref_fb_index;
    }
  }
  if (cm->refresh_last_frame) cm->last_fb_index = fresh;
}

void EncodeOneFrame(vp8_compressor* cpi, uint8_t* dest, uint8_t* dest_end, size_t* size) {
  vp8_common* cm = &cpi->common;
  vp8_mb_context* xd = &cpi->mb.e_mbd;
  // The drop mark is a percentage of the optimal buffer level: 60 percent of 4000 gives 2400.
  const int64_t drop_mark = cpi->oxcf.drop_frames_water_mark * cpi->optimal_buffer_level / 100;
  // An error raised while packing the previous frame can leave releases of its filter step
  // untaken. They are taken here, so that the waits further down match this frame's own step.
  vp8_encoder_loop_filter_wait(cpi);
  if (cpi->force_next_key_frame) {
    cm->frame_type = 0;
    cpi->force_next_key_frame = 0;
  }
  // Worked out afresh for each frame, because Decimate raises it in place and the increase would
  // otherwise build up.
  cpi->per_frame_bandwidth = static_cast<int>(cpi->oxcf.target_bandwidth / cpi->output_framerate);
  cm->copy_buffer_to_gf = 0;
  cm->copy_buffer_to_arf = 0;
  cpi->zbin_over_quant = 0;
  cpi->mb.zbin_mode_boost = 0;
  cpi->zbin_mode_boost_enabled = 1;
  cm->ref_frame_sign_bias[VP8_ALTREF_FRAME] = cpi->source_alt_ref_active;
  if (cm->current_video_frame == 0 || (cpi->frame_flags & kVp8FrameIsKey) ||
      (cpi->oxcf.auto_key && cpi->key_frame_frequency > 0 &&
       cpi->frames_since_key % cpi->key_frame_frequency == 0)) {
    cm->frame_type = 0;
  }
  const bool key = cm->frame_type == 0;
  xd->update_mb_segmentation_map = 0;
  xd->update_mb_segmentation_data = 0;
  xd->mode_ref_lf_delta_update = 0;
  if (key) {
    // The decoder forgets segmentation data and loop-filter deltas at a key
    // frame: they are sent again. The features are not reset here as at
    // creation: a reset switches segmentation off, so a region map the caller
    // set would be lost at the next key frame (and the map and data updates
    // "when segmentation is on" could never apply). The loop-filter deltas
    // held are the ones a reset would restore; only the record of what was
    // sent is cleared.
    if (xd->segmentation_enabled) {
      xd->update_mb_segmentation_map = 1;
      xd->update_mb_segmentation_data = 1;
    }
    memset(cpi->last_ref_lf_deltas, 0, sizeof(cpi->last_ref_lf_deltas));
    memset(cpi->last_mode_lf_deltas, 0, sizeof(cpi->last_mode_lf_deltas));
    cpi->source_alt_ref_active = 0;
    for (auto& m : cpi->rd_thresh_mult) m.store(128, std::memory_order_relaxed);
  }
  // A key frame may change the coded size; every frame is scaled to it
  // before anything reads the source.
  vp8_prepare_frame_source(cpi, cpi->source, key);
  // The record was zeroed above for a key frame, so any nonzero delta counts as changed and is
  // sent again. Error-resilient streams send the deltas with every frame, as the one that carried
  // them may be lost.
  if (xd->mode_ref_lf_delta_enabled &&
      (memcmp(xd->ref_lf_deltas, cpi->last_ref_lf_deltas, 4) != 0 ||
       memcmp(xd->mode_lf_deltas, cpi->last_mode_lf_deltas, 4) != 0 || cpi->error_resilient)) {
    xd->mode_ref_lf_delta_update = 1;
  }
  vp8_reference_cost_probs(cpi);
  // A dropped frame still moves the frame counters on, while the size stays 0, which tells the
  // caller that nothing was produced.
  if (Decimate(cpi, drop_mark)) {
    ++cm->current_video_frame;
    ++cpi->frames_since_key;
    return;
  }
  if (!vp8_rc_pick_frame_size(cpi)) {
    ++cm->current_video_frame;
    ++cpi->frames_since_key;
    return;
  }
  vp8_rc_active_quality(cpi);
  const int q = vp8_rc_choose_q(cpi, cpi->this_frame_target);
  if (cpi->cyclic_refresh_mode_enabled && cpi->cyclic_refresh_map != nullptr &&
      cpi->current_layer == 0) {
    CyclicBackgroundRefresh(cpi, q, 0);
  }
  int under = 0;
  int over = 0;
  vp8_rc_frame_size_bounds(cpi, &under, &over);
  vp8_clear_simd_state();
  vp8_set_frame_quantizer(cpi, q);
  if (cm->mb_no_coeff_skip) {
    int prob = cpi->base_skip_false_prob[q];
    if (!key) {
      // Alt-ref, golden and ordinary frames each remember their own skip probability, since their
      // contents differ. The table entry for the quantiser serves key frames and kinds that have
      // no history yet. The clamp then holds the value within 5 to 250, and a source that was
      // already coded as alt-ref gets 1 instead.
      const int kind = cm->refresh_alt_ref_frame ? 2 : cm->refresh_golden_frame ? 1 : 0;
      if (cpi->last_skip_false_probs[kind] != 0) prob = cpi->last_skip_false_probs[kind];
    }
    prob = std::clamp(prob, 5, 250);
    if (cpi->oxcf.number_of_layers <= 1 && cpi->is_src_frame_alt_ref) prob = 1;
    cpi->prob_skip_false = prob;
  }
  if (key) KeyFrameDefaults(cpi);
  vp8_encode_frame_macroblocks(cpi);
  // The macroblock pass prices tokens with the old probabilities. What updated ones would save is
  // taken off, but never below zero.
  cpi->projected_frame_size =
      std::max(0, cpi->projected_frame_size - vp8_estimate_entropy_savings(cpi));
  if (cpi->pass != 2 && cpi->oxcf.auto_key && !key && vp8_decide_key_frame(cpi)) {
    cpi->force_next_key_frame = 1;
  }
  bool overshoot_changed = false;
  // Keeps the percentage below from dividing by zero.
  over = std::max(over, 1);
  // The frame was already at the worst quantiser allowed and is still too large, so the limit
  // itself is raised for later frames. A projection of 12360 against 12000 is 3 percent over; the
  // loop goes 3, 2, 1, 0 and adds three steps, unless it reaches worst_quality first. The
  // correction update further down is skipped in that case.
  if ((cpi->pass != 2 || cpi->oxcf.end_usage == 0) && q == cpi->active_worst_quality &&
      cpi->active_worst_quality < cpi->worst_quality && cpi->projected_frame_size > over) {
    int pct = static_cast<int>(static_cast<int64_t>(cpi->projected_frame_size - over) * 100 / over);
    while (pct > 0 && cpi->active_worst_quality < cpi->worst_quality) {
      ++cpi->active_worst_quality;
      pct = static_cast<int>(pct * 0.96);
    }
    overshoot_changed = true;
  }
  if (cm->show_frame && !key) vp8_store_frame_mvs(cpi);
  if (cpi->oxcf.number_of_layers <= 1) vp8_update_golden_usage_map(cpi);
  if (key) cm->refresh_last_frame = 1;
  // The old golden frame is kept as alt-ref. This works because UpdateReferenceBuffers moves the
  // alt-ref before it gives golden the new buffer; an explicit alt-ref refresh takes precedence.
  if (!cpi->error_resilient && cm->refresh_golden_frame) cm->copy_buffer_to_arf = 2;
  cm->frame_to_show = &cm->frame_buffers[cm->new_fb_index];
  if (vp8_encoder_loop_filter_threaded(cpi)) {
    vp8_encoder_loop_filter_start(cpi);
  } else {
    vp8_loop_filter_step(cpi, nullptr);
  }
  // Only indices move here, not pixels, so it need not wait for a running filter step.
  UpdateReferenceBuffers(cm);
  // Has to come before packing, since the flag is part of the frame header. Later frames then do
  // not depend on probabilities from a frame that may be lost.
  if (cpi->error_resilient) cm->refresh_entropy_probs = 0;
  // The frame header carries the filter level, so packing cannot begin until it is chosen. The
  // filtering itself goes on beside the packing.
  vp8_encoder_loop_filter_wait_level(cpi);
  vp8_pack_bitstream(cpi, cpi->tplist, dest, dest_end, size);
  // What follows changes the frame type, the refresh flags and the source
  // the filter step reads: it waits for the filter to finish.
  vp8_encoder_loop_filter_wait(cpi);
  cpi->droppable = IsReferenceFrame(*cpi) ? 0 : 1;
  // Copies of the flags for vp8_compressor_get_compressed, taken before the statistics below clear
  // some of them.
  cpi->refreshed_entropy = cm->refresh_entropy_probs;
  cpi->refreshed[0] = cm->refresh_last_frame;
  cpi->refreshed[1] = cm->refresh_golden_frame;
  cpi->refreshed[2] = cm->refresh_alt_ref_frame;
  cpi->refreshed_only_altref =
      cm->refresh_alt_ref_frame && !cm->refresh_golden_frame && !cm->refresh_last_frame;
  cpi->last_frame_type = cm->frame_type;
  cpi->total_byte_count += static_cast<int64_t>(*size);
  // From here on the size is what was really written, in bits, in place of the estimate. The rate
  // control, the layer credit and the golden statistics below all depend on it.
  cpi->projected_frame_size = static_cast<int>(*size * 8);
  vp8_rc_after_frame(cpi);
  vp8_layer_credit_higher(cpi, cpi->projected_frame_size, false);
  if (!overshoot_changed) vp8_rc_update_correction(cpi, 2);
  cpi->last_q[key ? 0 : 1] = cm->base_qindex;
  if (!key) {
    const int kind = cm->refresh_alt_ref_frame ? 2 : cm->refresh_golden_frame ? 1 : 0;
    cpi->last_skip_false_probs[kind] = cpi->prob_skip_false;
    cpi->last_skip_probs_q[kind] = cm->base_qindex;
    if (kind == 0) cpi->base_skip_false_prob[cm->base_qindex] = cpi->prob_skip_false;
  }
  if (key || cm->refresh_golden_frame || cm->refresh_alt_ref_frame) {
    cm->last_kf_gf_q = cm->base_qindex;
  }
  int word = 0;
  if (cm->refresh_golden_frame) word |= 2;
  if (cm->refresh_alt_ref_frame) word |= 4;
  // Two references refreshed together hold the same picture, and refreshing only one makes them
  // differ. If neither is refreshed, the earlier answer still holds.
  auto pair = [](int a, int b, int* flag) {
    if (a && b) {
      *flag = 1;
    } else if (a || b) {
      *flag = 0;
    }
  };
  pair(cm->refresh_last_frame, cm->refresh_golden_frame, &cpi->gold_is_last);
  pair(cm->refresh_last_frame, cm->refresh_alt_ref_frame, &cpi->alt_is_last);
  pair(cm->refresh_alt_ref_frame, cm->refresh_golden_frame, &cpi->gold_is_alt);
  // Bit 1 is last, 2 golden and 4 alt-ref. A reference that duplicates another is left out, so no
  // search is spent on it: after a key frame all three are equal and 7 becomes 1.
  cpi->ref_frame_flags = 7;
  if (cpi->gold_is_last) cpi->ref_frame_flags &= ~2;
  if (cpi->alt_is_last || cpi->gold_is_alt) cpi->ref_frame_flags &= ~4;
  if (!cpi->error_resilient) {
    if (cpi->oxcf.play_alternate && cm->refresh_alt_ref_frame && !key) {
      UpdateAltRefStats(cpi);
    } else {
      UpdateGoldenStats(cpi);
    }
  }
  const unsigned* ref = cpi->counts.ref;
  const int64_t used = static_cast<int64_t>(ref[0]) + ref[1] + ref[2] + ref[3];
  cpi->last_gf_usage_pct =
      used > 0 ? static_cast<int>((static_cast<int64_t>(ref[2]) + ref[3]) * 100 / used) : 0;
  if (key) {
    cpi->frame_flags = word | kVp8FrameIsKey;
    cm->frame_type = 1;
    // With 100 recorded, the percentage rules of vp8_decide_key_frame cannot ask for another key
    // frame right after this one.
    cpi->last_percent_intra = 100;
  } else {
    cpi->frame_flags = word;
    cpi->last_percent_intra = cpi->percent_intra;
  }
  xd->update_mb_segmentation_map = 0;
  xd->update_mb_segmentation_data = 0;
  xd->mode_ref_lf_delta_update = 0;
  if (cm->show_frame) {
    ++cm->current_video_frame;
    ++cpi->frames_since_key;
  }
}

// A steady clock does not jump when the system time is set, so differences between two readings
// are true durations.
int64_t NowMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Judges from the frame just coded whether the picture has changed too much for prediction.
// EncodeOneFrame acts on the answer by making the next frame a key frame, not by coding this one
// again.
bool vp8_decide_key_frame(vp8_compressor* cpi) {
  if (cpi->speed > 11) return false;
  const int64_t intra = cpi->counts.intra_error;
  const int64_t pred = cpi->counts.prediction_error;
  if (cpi->compressor_speed == 2 && cpi->speed >= 5 && !cpi->sf.rd) {
    const int32_t d1 = static_cast<int32_t>(intra - cpi->last_intra_error);
    const int32_t d2 = static_cast<int32_t>(pred - cpi->last_prediction_error);
    const double change1 = std::abs(static_cast<double>(d1)) / (1.0 + cpi->last_intra_error);
    const double change2 = std::abs(static_cast<double>(d2)) / (1.0 + cpi->last_prediction_error);
    cpi->last_intra_error = intra;
    cpi->last_prediction_error = pred;
    // The fast path asks for three things at once: intra error at most about 1.5 times the
    // prediction error, a prediction error above 256 per macroblock, and a change of more than a
    // quarter in either error since the last check.
    return 10 * intra / (1 + pred) <= 14 && pred > static_cast<int64_t>(cpi->common.mbs) * 256 &&
           (change1 > 0.25 || change2 > 0.25);
  }
  const int p = cpi->percent_intra;
  const int pl = cpi->last_percent_intra;
  // A nearly all-intra frame decides alone. The softer rules below also need a clear rise and no
  // golden refresh: 65 percent after 30 passes, as it is above 60 and more than double.
  if ((p == 100 && p > pl + 2) || (p > 95 && p >= pl + 5)) return true;
  return ((p > 60 && p > 2 * pl) || (p > 75 && p > pl * 3 / 2) || (p > 90 && p > pl + 10)) &&
         !cpi->common.refresh_golden_frame;
}

void vp8_prepare_frame_source(vp8_compressor* cpi, const vp8_frame_buffer* frame, bool key) {
  vp8_common* cm = &cpi->common;
  // Inter frames predict from references of the same size, so a new scale is taken up only at a
  // key frame. The size must be stored before the buffers are resized to it, and the source is
  // scaled last, to the final size.
  if (key) {
    vp8_resample_by_buffer(cpi);
    cm->horiz_scale = cpi->horiz_scale;
    cm->vert_scale = cpi->vert_scale;
    const int width = vp8_scaled_size(cpi->oxcf.width, cm->horiz_scale);
    const int height = vp8_scaled_size(cpi->oxcf.height, cm->vert_scale);
    if (width != cm->width || height != cm->height) {
      cm->width = width;
      cm->height = height;
      vp8_compressor_resize_coded(cpi);
    }
  }
  vp8_scale_source(cpi, frame);
}

void vp8_encode_frame_macroblocks(vp8_compressor* cpi) {
  vp8_common* cm = &cpi->common;
  vp8_macroblock* x = &cpi->mb;
  vp8_mb_context* xd = &x->e_mbd;
  vp8_encode_frame_setup(cpi);
  // The denoiser compensates from running averages that neighbouring rows
  // are rewriting: denoised frames stay on the calling thread, where their
  // rows could be spread over the workers. A motion vector reaches into the
  // rows above and below while their threads write them, and the result
  // would then depend on the threads' timing.
  const bool denoising = cpi->oxcf.noise_sensitivity != 0 && cpi->denoiser.allocated;
  const bool one_thread = denoising || vp8_encoder_thread_workers(cpi) == 0;
  cpi->mode_counters_shared = !one_thread;
  if (one_thread) {
    vp8_token* tok = cpi->tok;
    for (int row = 0; row < cm->mb_rows; ++row) {
      vp8_encode_macroblock_row(cpi, x, row, &tok, nullptr);
    }
    // Here each row continues where the last one ended, so the pointer's advance is the token
    // count. The threaded branch has to add up the row lengths instead, because its rows start at
    // fixed places with gaps between them.
    cpi->token_count = static_cast<int>(tok - cpi->tok);
  } else {
    vp8_encoder_threads_code_rows(cpi);
    int tokens = 0;
    for (int row = 0; row < cm->mb_rows; ++row) {
      tokens += static_cast<int>(cpi->tplist[row].stop - cpi->tplist[row].start);
    }
    cpi->token_count = tokens;
  }
  cpi->counts.FoldCoefCounts();
  for (int i = 0; i < 1024; ++i) cpi->error_histogram[i] += cpi->counts.error_bins[i];
  if (xd->segmentation_enabled) {
    vp8_segment_tree_probs(cpi->counts.segment, xd->mb_segment_tree_probs);
  }
  // Rates are summed in 256ths of a bit: a total of 2560000 gives 10000 bits.
  cpi->projected_frame_size = static_cast<int>(cpi->counts.total_rate >> 8);
  if (cm->frame_type == 0) {
    cpi->percent_intra = 100;
  } else {
    const unsigned* ref = cpi->counts.ref;
    const int64_t all = static_cast<int64_t>(ref[0]) + ref[1] + ref[2] + ref[3];
    // A frame with no counted macroblocks keeps the previous percentage.
    if (all > 0) cpi->percent_intra = static_cast<int>(ref[0] * 100 / all);
  }
}

int vp8_compressor_receive_frame(vp8_compressor* cpi, unsigned flags,
                                 const vp8_frame_buffer* source, int64_t time_stamp,
                                 int64_t end_time, bool lend) {
  const int64_t started = NowMicroseconds();
  vp8_common* cm = &cpi->common;
  const vp8_frame_queue* queue = cpi->lookahead;
  // Queue entries are held with sides rounded up to a multiple of 16, so 175 and 176 both compare
  // as 176. The queue is rebuilt only when the picture differs from the configured size and the
  // entries do not fit it either.
  if ((source->y_width != cpi->oxcf.width || source->y_height != cpi->oxcf.height) &&
      (queue == nullptr || queue->buf[0].img.y_width != ((cpi->oxcf.width + 15) & ~15) ||
       queue->buf[0].img.y_height != ((cpi->oxcf.height + 15) & ~15))) {
    // Entries of the configured size; a larger picture is refused below.
    const int status = vp8_run_guarded(&cm->error, [&] { vp8_compressor_alloc_lookahead(cpi); });
    if (status != VPK_STATUS_OK) return -1;
  }
  const int pushed =
      cpi->lookahead == nullptr ? 1
      : lend ? vp8_frame_queue_push_lent(cpi->lookahead, source, time_stamp, end_time, flags)
             : vp8_frame_queue_push(cpi->lookahead, source, time_stamp, end_time, flags, nullptr);
  if (pushed != 0) {
    vp8_raise_error(&cm->error, VPK_STATUS_ERROR, "Frame queue full or picture too large");
    return -1;
  }
  cm->color_space = source->color_type;
  cpi->time_receive_data += NowMicroseconds() - started;
  return 0;
}

void vp8_compressor_keep_received_frame(vp8_compressor* cpi) {
  if (cpi->lookahead != nullptr) vp8_frame_queue_keep_lent(cpi->lookahead);
}

int vp8_compressor_get_compressed(vp8_compressor* cpi, unsigned* frame_flags, size_t* size,
                                  uint8_t* dest, uint8_t* dest_end, int64_t* time_stamp,
                                  int64_t* time_end, int flush) {
  const int64_t started = NowMicroseconds();
  vp8_common* cm = &cpi->common;
  *size = 0;
  vp8_frame_queue_entry* entry =
      cpi->lookahead != nullptr ? vp8_frame_queue_pop(cpi->lookahead, flush != 0) : nullptr;
  if (entry == nullptr) return -1;
  cm->show_frame = 1;
  if (cpi->alt_ref_source != nullptr && cpi->alt_ref_source == &entry->img) {
    cpi->is_src_frame_alt_ref = 1;
    cpi->alt_ref_source = nullptr;
  }
  cpi->source = vp8_frame_queue_picture(entry);
  *time_stamp = entry->ts_start;
  *time_end = entry->ts_end;
  *frame_flags = entry->flags;
  UpdateFrameRate(cpi, entry->ts_start, entry->ts_end);
  const bool layered = cpi->oxcf.number_of_layers > 1;
  if (layered) {
    vp8_layer_contexts_update(cpi);
    // The period is held within 1 to 16, which rules out a modulo by zero. With a period of 4,
    // frame 6 uses layer_id[2]. The layer's state has to be restored before its frame rate is set,
    // and is saved again after the frame.
    const unsigned period = std::max(1u, std::min(cpi->oxcf.periodicity, 16u));
    vp8_layer_restore(cpi, cpi->oxcf.layer_id[cm->current_video_frame % period]);
    vp8_compressor_set_frame_rate(cpi, cpi->framerate);
  }
  if (cpi->compressor_speed == 2 && cpi->oxcf.number_of_layers <= 1) CheckGoldenQuality(cpi);
  const int64_t encode_start = NowMicroseconds();
  cm->frame_type = 1;
  cpi->frame_flags = static_cast<int>(entry->flags);
  cm->new_fb_index = FreeBuffer(*cm);
  const int status =
      vp8_run_guarded(&cm->error, [&] { EncodeOneFrame(cpi, dest, dest_end, size); });
  if (status != VPK_STATUS_OK) {
    // A lent source is the caller's again once this returns: the filter
    // thread, which reads it, must be done with it.
    if (entry->is_lent) vp8_encoder_loop_filter_wait(cpi);
    *size = 0;
    return VPK_STATUS_CORRUPT_FRAME;
  }
  if (cpi->compressor_speed == 2) {
    const int64_t duration = NowMicroseconds() - encode_start;
    const int64_t half = duration / 2;
    if ((cpi->frame_flags & kVp8FrameIsKey) == 0) {
      // A running average in which the new frame weighs one eighth: 8000 followed by 16000 gives
      // (56000 + 16000) / 8 = 9000. Key frames are left out. Mode picking is not timed separately
      // and is taken as half of the duration.
      cpi->avg_encode_time =
          cpi->avg_encode_time == 0 ? duration : (7 * cpi->avg_encode_time + duration) >> 3;
      if (half != 0) {
        cpi->avg_pick_mode_time =
            cpi->avg_pick_mode_time == 0 ? half : (7 * cpi->avg_pick_mode_time + half) >> 3;
      }
    }
  }
  if (*size > 0) {
    if (!cpi->refreshed_entropy) {
      // The next frame starts from the probabilities this one kept.
      cm->fc = cm->lfc;
      vp8_build_mv_cost_table(cpi, 0);
      vp8_build_mv_cost_table(cpi, 1);
    }
    // The contexts are saved after the step above, so a frame whose probabilities are not kept
    // stores the restored ones. The copied flags are used because the golden flag may already have
    // been cleared.
    if (cpi->refreshed[2]) cpi->lfc_altref = cm->fc;
    if (cpi->refreshed[1]) cpi->lfc_golden = cm->fc;
    if (cpi->refreshed[0]) cpi->lfc_last = cm->fc;
    // Settings given for one frame apply to the next produced frame only.
    cm->refresh_entropy_probs = 1;
    cm->refresh_alt_ref_frame = 0;
    cm->refresh_golden_frame = 0;
    cm->refresh_last_frame = 1;
    cm->frame_type = 1;
  }
  if (layered) vp8_layer_save(cpi);
  *frame_flags = static_cast<unsigned>(cpi->frame_flags);
  cpi->time_compress_data += NowMicroseconds() - started;
  if (cpi->psnr_packets && cpi->pass != 1 && cm->show_frame && *size > 0 &&
      cpi->output_pkt_list != nullptr) {
    if (vp8_run_guarded(&cm->error, [&] { AddPsnrPacket(cpi); }) != VPK_STATUS_OK) {
      return VPK_STATUS_ERROR;
    }
  }
  return 0;
}

int vp8_compressor_get_preview(vp8_compressor* cpi, vp8_frame_buffer* dest,
                               const vp8_postproc_request* request) {
  vp8_common* cm = &cpi->common;
  // There is nothing to show before the first frame, nor when the last one refreshed only the
  // alt-ref.
  if (cpi->refreshed_only_altref || cm->frame_to_show == nullptr || cm->current_video_frame == 0) {
    return -1;
  }
  // The filter may still be at work on the rebuilt picture if packing failed, and a preview must
  // not read it half filtered.
  vp8_encoder_loop_filter_wait(cpi);
  int result = -1;
  if (vp8_run_guarded(&cm->error, [&] { result = vp8_postproc_frame(cm, dest, request); }) !=
      VPK_STATUS_OK) {
    return -1;
  }
  return result == 0 ? 0 : -1;
}
