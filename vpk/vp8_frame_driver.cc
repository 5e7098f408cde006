/*
 * Takes raw frames into a look-ahead queue and turns them, one call at a time, into packed VP8
 * frames. The receive call copies a picture in; the get call pops the oldest ready one, updates
 * the frame rate, picks key or inter coding and runs CodeFrame under an error guard. CodeFrame
 * encodes into a buffer no reference holds, filters it, packs the bits and only then points the
 * refreshed references at it. The compressor carries references, probabilities and one-frame
 * settings from call to call, and the preview reads the last reconstruction through it.
 */
#include "vpk/vp8_frame_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vpk/vpk_codec.h"

#include "vpk/vp8_bitstream.h"
#include "vpk/vp8_compressor.h"
#include "vpk/vp8_denoiser.h"
#include "vpk/vp8_dispatch.h"
#include "vpk/vp8_encode_frame.h"
#include "vpk/vp8_frame_buffer.h"
#include "vpk/vp8_frame_queue.h"
#include "vpk/vp8_mode_decision.h"
#include "vpk/vp8_postproc.h"
#include "vpk/vp8_quantize.h"
#include "vpk/vp8_source_scaling.h"

namespace {

// The first frame buffer no reference holds.
int FreeBuffer(const vp8_common& cm) {
  // Three references cover at most three indices, so the search ends at 3 or below: references 0,
  // 0 and 1 give 2.
  int fresh = 0;
  while (fresh == cm.last_fb_index || fresh == cm.golden_fb_index ||
         fresh == cm.altref_fb_index) {
    ++fresh;
  }
  return fresh;
}

// The quantiser index of a frame until rate control chooses it: the middle
// of the allowed range.
int FrameQuantizer(const vp8_compressor& cpi) {
  return (cpi.best_quality + cpi.worst_quality) / 2;
}

// One tick is 100 ns, so a frame of 333333 ticks runs at about 30 frames a second.
constexpr int64_t kTicksPerSecond = 10000000;

// The frame rate from the shown frames' time stamps: a change of a tenth or
// more in the frame duration restarts it from this frame's duration, else
// it follows the durations over the last second.
void UpdateFrameRate(vp8_compressor* cpi, int64_t start, int64_t end) {
  // A start before the earliest one seen moves the origin back, so the test below treats this
  // frame as a first one and restarts the rate.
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
    // Measured from the previous end, not from this start, so a gap between two frames counts
    // towards the duration.
    this_duration = end - cpi->last_end_time_stamp_seen;
    if (last_duration != 0) {
      // Integer division drops changes under a tenth: from 333333 to 350000 ticks gives 0, while
      // from 333334 to 500000 gives 4 and restarts the rate.
      step = static_cast<int>((this_duration - last_duration) * 10 / last_duration);
    }
  }
  // A zero duration leaves the rate alone; it would otherwise be a divisor below.
  if (this_duration != 0) {
    if (step != 0) {
      cpi->ref_framerate = static_cast<double>(kTicksPerSecond) / this_duration;
    } else {
      // The averaging window is the time since the first stamp, capped at one second.
      const double interval =
          static_cast<double>(std::min<int64_t>(end - cpi->first_time_stamp_ever, kTicksPerSecond));
      double avg_duration = kTicksPerSecond / cpi->ref_framerate;
      // Swaps one average duration in the window for this one. With a full window, an average of
      // 333333 and a new duration of 350000 give 333333 * 10016667 / 10000000, about 333889.
      avg_duration *= (interval - avg_duration + this_duration);
      avg_duration /= interval;
      cpi->ref_framerate = kTicksPerSecond / avg_duration;
    }
    vp8_compressor_set_frame_rate(cpi, cpi->ref_framerate);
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
    // Rows covered by the blocks start at their right end, rows below at column 0, so no pixel
    // counts twice. A 24x16 plane is one block plus columns 16 to 23.
    for (int c = r < bh ? bw : 0; c < width; ++c) {
      const int d = a[r * a_stride + c] - b[r * b_stride + c];
      total += static_cast<uint64_t>(d * d);
    }
  }
  return total;
}

double PlanePsnr(double samples, double sse) {
  // Identical planes would divide by zero, so they get the cap of 60 dB. A mean squared error of 1
  // gives about 48.1 dB.
  if (sse == 0) return 60.0;
  return std::min(60.0, 10.0 * std::log10(255.0 * 255.0 * samples / sse));
}

void AddPsnrPacket(vp8_compressor* cpi) {
  const vp8_common& cm = cpi->common;
  const vp8_frame_buffer& src = *cpi->source;
  const vp8_frame_buffer& rec = *cm.frame_to_show;
  // Chroma sizes round up, so a 49-pixel-wide picture has 25 chroma columns.
  const int w[3] = {cm.width, (cm.width + 1) / 2, (cm.width + 1) / 2};
  const int h[3] = {cm.height, (cm.height + 1) / 2, (cm.height + 1) / 2};
  const uint8_t* sp[3] = {src.y_buffer, src.u_buffer, src.v_buffer};
  const uint8_t* rp[3] = {rec.y_buffer, rec.u_buffer, rec.v_buffer};
  const int ss[3] = {src.y_stride, src.uv_stride, src.uv_stride};
  const int rs[3] = {rec.y_stride, rec.uv_stride, rec.uv_stride};
  vpk_enc_packet pkt;
  pkt.kind = VPK_PKT_PSNR;
  auto& p = pkt.data.psnr;
  // Slot 0 gathers the whole picture; slots 1 to 3 hold Y, U and V.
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

// Whether the frame header about to be written changes state a later frame
// depends on besides the buffers and probabilities: loop-filter deltas or
// the segmentation.
bool SendsSharedState(const vp8_compressor& cpi) {
  const vp8_mb_context& xd = cpi.mb.e_mbd;
  // In error-resilient mode enabled deltas count as sent even when unchanged.
  const bool deltas =
      xd.mode_ref_lf_delta_enabled &&
      (memcmp(xd.ref_lf_deltas, cpi.last_ref_lf_deltas, 4) != 0 ||
       memcmp(xd.mode_lf_deltas, cpi.last_mode_lf_deltas, 4) != 0 || cpi.error_resilient != 0);
  return deltas || (xd.segmentation_enabled &&
                    (xd.update_mb_segmentation_map || xd.update_mb_segmentation_data));
}

void CodeFrame(vp8_compressor* cpi, bool key, uint8_t* dest, uint8_t* dest_end, size_t* size,
               bool* shared_state) {
  vp8_common* cm = &cpi->common;
  // The steps from here on depend on their order: the probabilities and quantiser are set before
  // encoding, the loop filter runs before the borders are extended, and the references move only
  // after packing.
  vp8_prepare_frame_source(cpi, cpi->source, key);
  cm->frame_type = key ? 0 : 1;
  cm->show_frame = 1;
  cm->multi_token_partition = cpi->oxcf.token_partitions;
  if (key) {
    cm->refresh_last_frame = cm->refresh_golden_frame = cm->refresh_alt_ref_frame = 1;
    vp8_default_coef_probs_load(cm);
    vp8_default_mode_probs(cm);
    memcpy(cm->fc.mvc, vp8_default_mv_probs, sizeof(cm->fc.mvc));
    // The motion vector costs derive from the probabilities just reset, so both tables are rebuilt
    // with them.
    vp8_build_mv_cost_table(cpi, 0);
    vp8_build_mv_cost_table(cpi, 1);
    for (auto& m : cpi->rd_thresh_mult) m.store(128, std::memory_order_relaxed);
    // With the remembered deltas at zero, SendsSharedState sees any non-zero delta as a change.
    memset(cpi->last_ref_lf_deltas, 0, sizeof(cpi->last_ref_lf_deltas));
    memset(cpi->last_mode_lf_deltas, 0, sizeof(cpi->last_mode_lf_deltas));
  }
  const int q = FrameQuantizer(*cpi);
  // A q of 63 gives 189 / 8 = 23; a q of 2 or less gives 0, which skips the loop filter below.
  cm->filter_level = q * 3 / 8;
  vp8_set_frame_quantizer(cpi, q);
  int fresh = FreeBuffer(*cm);
  cm->new_fb_index = fresh;
  vp8_frame_buffer* dst = &cm->frame_buffers[fresh];
  // A negative count means not yet decided; once set, it is reused for later frames.
  if (cpi->worker_count < 0) {
    cpi->worker_count = vp8_encoder_worker_count(cpi->oxcf.thread_count, vp8_processor_count(),
                                                 cm->mb_cols, cpi->mt_sync_range);
  }
  cpi->encoding_thread_count = 1 + cpi->worker_count;
  vp8_encode_frame_macroblocks(cpi);
  vp8_update_golden_usage_map(cpi);
  vp8_store_frame_mvs(cpi);
  if (cm->filter_level != 0) {
    cm->frame_to_show = dst;
    vp8_loop_filter_frame(cm, &cpi->mb.e_mbd, cm->frame_type);
  }
  // Extended after the filter so that the border repeats the final pixels, which later motion
  // search and prediction may read.
  vp8_frame_buffer_extend_borders(dst);
  vp8_denoiser_update_after_frame(cpi);
  *shared_state = SendsSharedState(*cpi);
  vp8_pack_bitstream(cpi, cpi->tplist, dest, dest_end, size);
  if (!cm->refresh_entropy_probs) {
    // The next frame starts from the probabilities this one kept.
    cm->fc = cm->lfc;
    // The cost tables must follow the restored probabilities, or the next frame would weigh
    // vectors by the discarded ones.
    vp8_build_mv_cost_table(cpi, 0);
    vp8_build_mv_cost_table(cpi, 1);
  }
  // Several references may share the new buffer. If none takes it, FreeBuffer picks the same index
  // for the next frame, so its picture lasts only until then.
  if (cm->refresh_last_frame) cm->last_fb_index = fresh;
  if (cm->refresh_golden_frame) cm->golden_fb_index = fresh;
  if (cm->refresh_alt_ref_frame) cm->altref_fb_index = fresh;
  // Needed here too because the filter branch is skipped at level 0, and the PSNR packet reads
  // this pointer.
  cm->frame_to_show = dst;
  if (cpi->psnr_packets && cpi->output_pkt_list != nullptr) AddPsnrPacket(cpi);
}

}  // namespace

// The smallest of three limits, besides the calling thread: requested threads, processors, and
// columns divided by the sync step, each less one. With 16 threads, 16 processors, 40 columns and
// a step of 4 that is min(15, 40 / 4 - 1) = 9. Fewer columns than one step would give -1, hence
// the floor of 0.
int vp8_encoder_worker_count(int threads, int processors, int mb_cols, int sync_range) {
  if (processors <= 1 || threads <= 1) return 0;
  int workers = threads > processors ? processors - 1 : threads - 1;
  workers = std::min(workers, mb_cols / std::max(1, sync_range) - 1);
  return std::max(0, workers);
}

int vp8_compressor_receive_frame(vp8_compressor* cpi, unsigned flags,
                                 const vp8_frame_buffer* source, int64_t time_stamp,
                                 int64_t end_time) {
  vp8_common* cm = &cpi->common;
  // The size must match exactly; a smaller picture is refused as well as a larger one.
  if (source->y_width != cpi->oxcf.width || source->y_height != cpi->oxcf.height ||
      cpi->lookahead == nullptr) {
    vp8_raise_error(&cm->error, VPK_STATUS_BAD_PARAM, "Frame size does not match the coded size");
    return -1;
  }
  if (vp8_frame_queue_push(cpi->lookahead, source, time_stamp, end_time, flags, nullptr) != 0) {
    vp8_raise_error(&cm->error, VPK_STATUS_ERROR, "Frame queue full");
    return -1;
  }
  // Set only once the queue has accepted the frame, so a refused one changes nothing here.
  cm->color_space = source->color_type;
  return 0;
}

// Returns 0 with a coded frame, -1 when the queue has none ready (|flush| drains a partly filled
// one), or a corrupt-frame status when coding raised an error.
int vp8_compressor_get_compressed(vp8_compressor* cpi, unsigned* frame_flags, size_t* size,
                                  uint8_t* dest, uint8_t* dest_end, int64_t* time_stamp,
                                  int64_t* time_end, int flush) {
  vp8_common* cm = &cpi->common;
  *size = 0;
  vp8_frame_queue_entry* entry =
      cpi->lookahead != nullptr ? vp8_frame_queue_pop(cpi->lookahead, flush != 0) : nullptr;
  if (entry == nullptr) return -1;
  *time_stamp = entry->ts_start;
  *time_end = entry->ts_end;
  UpdateFrameRate(cpi, entry->ts_start, entry->ts_end);
  // A size change asks for a key frame.
  const bool forced = cpi->force_next_key_frame != 0;
  cpi->force_next_key_frame = 0;
  // The counter is 1 after a key frame, so a frequency of 30 makes frames 0, 30 and 60 key when
  // nothing else forces one.
  const bool key = cm->current_video_frame == 0 || forced || (entry->flags & kVp8FrameIsKey) ||
                   (cpi->oxcf.auto_key && cpi->key_frame_frequency > 0 &&
                    cpi->frames_since_key % cpi->key_frame_frequency == 0);
  cpi->source = &entry->img;
  bool shared_state = false;
  const int status = vp8_run_guarded(
      &cm->error, [&] { CodeFrame(cpi, key, dest, dest_end, size, &shared_state); });
  // The failed frame has already left the queue, but the counters below do not advance, so a
  // failed first frame is followed by another key frame.
  if (status != VPK_STATUS_OK) {
    *size = 0;
    return VPK_STATUS_CORRUPT_FRAME;
  }
  *frame_flags = key ? kVp8FrameIsKey : 0;
  // Droppable means no later frame builds on it: no reference, kept probability or shared header
  // state changes.
  if (!key && !cm->refresh_last_frame && !cm->refresh_golden_frame &&
      !cm->refresh_alt_ref_frame && !cm->refresh_entropy_probs && !shared_state) {
    *frame_flags |= kVp8FrameIsDroppable;
  }
  // Settings given for one frame apply to the next produced frame only.
  cm->refresh_entropy_probs = 1;
  // Reset only after the droppable test, which reads these same flags.
  cm->refresh_golden_frame = 0;
  cm->refresh_alt_ref_frame = 0;
  cm->refresh_last_frame = 1;
  cpi->frames_since_key = key ? 1 : cpi->frames_since_key + 1;
  ++cm->current_video_frame;
  cpi->last_frame_type = cm->frame_type;
  return 0;
}

int vp8_compressor_get_preview(vp8_compressor* cpi, vp8_frame_buffer* dest,
                               const vp8_postproc_request* request) {
  vp8_common* cm = &cpi->common;
  // There is no picture to show until a first frame has been coded.
  if (cm->frame_to_show == nullptr || cm->current_video_frame == 0) return -1;
  // Failure comes two ways, a raised error or a non-zero result from the post-processor; both end
  // as -1.
  int result = -1;
  if (vp8_run_guarded(&cm->error, [&] { result = vp8_postproc_frame(cm, dest, request); }) !=
      VPK_STATUS_OK) {
    return -1;
  }
  return result == 0 ? 0 : -1;
}
