/*
 * Keeps one running average frame per reference and uses them to denoise the source, one
 * macroblock at a time. For an inter frame, the chosen motion is applied to an average to build a
 * compensated block, and the filter then either blends the source copy with it or leaves the
 * source to replace that block in the LAST average. Once the frame is coded, the averages are
 * carried over to the references it refreshed. The buffers must be allocated before the first
 * macroblock call.
 */
#include "vpk/encoder/vp8_denoiser.h"

#include <cstdlib>
#include <cstring>

#include "vpk/dsp/vp8_reconinter.h"

int vp8_denoiser_allocate(vp8_denoiser* denoiser, int width, int height) {
  // Sizes round up to whole macroblocks, as blocks are written 16x16: 180 becomes 192, while 48
  // stays 48.
  const int w = (width + 15) & ~15;
  const int h = (height + 15) & ~15;
  for (int ref = VP8_LAST_FRAME; ref < VP8_REF_FRAME_COUNT; ++ref) {
    if (vp8_frame_buffer_alloc(&denoiser->running_avg[ref], w, h, 32) != 0) {
      vp8_denoiser_free(denoiser);
      return -1;
    }
    memset(denoiser->running_avg[ref].buffer_alloc, 0, denoiser->running_avg[ref].frame_size);
  }
  if (vp8_frame_buffer_alloc(&denoiser->mc_running_avg, w, h, 32) != 0) {
    vp8_denoiser_free(denoiser);
    return -1;
  }
  memset(denoiser->mc_running_avg.buffer_alloc, 0, denoiser->mc_running_avg.frame_size);
  // Set last, so that the flag is true only when every buffer exists; the update after a frame
  // relies on it.
  denoiser->allocated = true;
  return 0;
}

// Also called from a half-finished allocation, so some of these buffers may never have been made.
void vp8_denoiser_free(vp8_denoiser* denoiser) {
  for (vp8_frame_buffer& fb : denoiser->running_avg) vp8_frame_buffer_free(&fb);
  vp8_frame_buffer_free(&denoiser->mc_running_avg);
  denoiser->allocated = false;
}

void vp8_denoise_macroblock(vp8_denoiser* denoiser, vp8_macroblock* x, unsigned best_sse,
                            unsigned zero_mv_sse, int luma_offset, int chroma_offset) {
  vp8_mb_context* xd = &x->e_mbd;
  auto& best = x->best_sse_inter;
  const int zero_ref = x->best_zeromv_reference;
  if (zero_ref != 0) {
    // The predictors take their mode, vector and planes from the context, so these are swapped for
    // the call and must be put back for the coding of the macroblock.
    vp8_mode_info saved = *xd->mode_info_context;
    const vp8_frame_buffer saved_pre = xd->pre;
    const vp8_frame_buffer saved_dst = xd->dst;
    vp8_mode_info* mi = xd->mode_info_context;
    mi->ref_frame = best.ref_frame;
    mi->mode = best.mode;
    mi->mv = best.mv;
    mi->need_to_clamp = best.need_to_clamp;
    int source = best.ref_frame;
    const unsigned magnitude =
        static_cast<unsigned>(best.mv.row * best.mv.row + best.mv.col * best.mv.col);
    // Intra has no vector to follow, so it takes zero motion at once. Otherwise the vector must be
    // short and zero motion must cost less than 5120 more. The subtraction is unsigned: with 900
    // against 1000 it wraps to 4294967196, so the test fails and the chosen vector stays.
    if (best.ref_frame == VP8_INTRA_FRAME ||
        (magnitude <= kVp8DenoiserMotionThreshold &&
         zero_mv_sse - best_sse < static_cast<unsigned>(kVp8DenoiserSseDiffThreshold))) {
      mi->ref_frame = static_cast<uint8_t>(zero_ref);
      mi->mode = VP8_ZEROMV;
      mi->mv = vp8_mv{0, 0};
      // This writes through to the macroblock, so the caller sees the substitution and the
      // magnitude computed below becomes 0.
      best.mode = VP8_ZEROMV;
      best.mv = vp8_mv{0, 0};
      best_sse = zero_mv_sse;
      source = zero_ref;
    }
    const vp8_frame_buffer& avg = denoiser->running_avg[source];
    xd->pre = avg;
    xd->pre.y_buffer += luma_offset;
    xd->pre.u_buffer += chroma_offset;
    xd->pre.v_buffer += chroma_offset;
    xd->dst = denoiser->mc_running_avg;
    xd->dst.y_buffer += luma_offset;
    xd->dst.u_buffer += chroma_offset;
    xd->dst.v_buffer += chroma_offset;
    if (x->skip) {
      vp8_build_inter_predictors_16x16(xd, xd->dst.y_buffer, xd->dst.u_buffer, xd->dst.v_buffer,
                                       xd->dst.y_stride, xd->dst.uv_stride);
    } else {
      vp8_build_inter_predictors_mb(xd);
    }
    xd->pre = saved_pre;
    xd->dst = saved_dst;
    *mi = saved;
  }
  // Computed again because the vector may have been replaced by zero above.
  const unsigned magnitude =
      static_cast<unsigned>(best.mv.row * best.mv.row + best.mv.col * best.mv.col);
  // The filter comes last because it modifies pixels, so it runs only within both limits, 10240
  // for the SSE and 5000 for the magnitude. A vector of (50, 50) gives exactly 5000 and still
  // passes.
  if (best_sse <= static_cast<unsigned>(kVp8DenoiserSseThreshold) &&
      magnitude <= static_cast<unsigned>(kVp8DenoiserFilterMotionLimit) &&
      vp8_denoiser_filter(&denoiser->mc_running_avg, &denoiser->running_avg[VP8_LAST_FRAME], x,
                          magnitude, luma_offset)) {
    return;
  }
  // Not blended: the source itself becomes the average here, so real change is not smeared into
  // later frames.
  vp8_frame_buffer& last = denoiser->running_avg[VP8_LAST_FRAME];
  for (int r = 0; r < 16; ++r) {
    memcpy(last.y_buffer + luma_offset + r * last.y_stride, x->thismb + r * 16, 16);
  }
}

void vp8_denoiser_update_after_frame(vp8_compressor* cpi) {
  vp8_denoiser* d = &cpi->denoiser;
  if (!d->allocated) return;
  const vp8_common* cm = &cpi->common;
  vp8_frame_buffer& last = d->running_avg[VP8_LAST_FRAME];
  if (cm->frame_type == 0) {
    vp8_frame_buffer_copy(cpi->source, &last);
    vp8_frame_buffer_copy(cpi->source, &d->running_avg[VP8_GOLDEN_FRAME]);
    return;
  }
  // The macroblock calls wrote only inside the frame, so the borders are still those of an earlier
  // frame until this call.
  vp8_frame_buffer_extend_borders(&last);
  if (cm->refresh_alt_ref_frame || cm->copy_buffer_to_arf) {
    vp8_frame_buffer_copy(&last, &d->running_avg[VP8_ALTREF_FRAME]);
  }
  if (cm->refresh_golden_frame || cm->copy_buffer_to_gf) {
    vp8_frame_buffer_copy(&last, &d->running_avg[VP8_GOLDEN_FRAME]);
  }
}
