/*
 * Temporal noise reduction for the encoder's luma. For each macroblock, a prediction is built from
 * running averages of earlier denoised frames and blended with the source, and the result replaces
 * the source pixels and updates the last-frame average. After each frame the averages of the other
 * references are brought up to date from it. Buffers must be allocated before macroblocks are
 * processed.
 */
#include "vpk/vp8_denoiser.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "vpk/vp8_reconinter.h"

namespace {

constexpr int kClasses = 2048;
constexpr int kNoiseThreshold = 75;
constexpr int kSumThreshold = 512;

struct CoefficientTables {
  std::once_flag filled[kClasses];
  uint16_t table[kClasses][256][2];
};

// Allocated on first use and never freed, so returned table pointers stay valid for the life of
// the process.
CoefficientTables& DenoiserTables() {
  static CoefficientTables* tables = new CoefficientTables();
  return *tables;
}

}  // namespace

// Gives, for each absolute pixel difference, the weights of the prediction and of the source,
// which add up to 256. The prediction counts for less as the difference or the motion grows. Each
// motion class is filled once, on first request, even when several threads ask together.
const uint16_t (*vp8_denoiser_coefficient_table(unsigned motion_magnitude2))[2] {
  // Eight neighbouring magnitudes share a class. 16383 >> 3 is 2047, the last class, which also
  // takes everything larger.
  const int k = motion_magnitude2 < 16384 ? static_cast<int>(motion_magnitude2 >> 3) : kClasses - 1;
  CoefficientTables& t = DenoiserTables();
  std::call_once(t.filled[k], [&t, k] {
    for (int a = 0; a < 256; ++a) {
      // For a difference of 8 in class 0, f is 65280 / 586 = 111, plus 111 / 3 = 37, giving
      // weights 148 and 108. In class 2047 the addition is 0, giving 111 and 145.
      int f = 65280 / (256 + ((a * 330) >> 3));
      f += f / (3 + k);
      f = f > 255 ? 255 : f;
      t.table[k][a][0] = static_cast<uint16_t>(f);
      t.table[k][a][1] = static_cast<uint16_t>(256 - f);
    }
  });
  return t.table[k];
}

// Sizes are rounded up to whole macroblocks, so a width of 175 becomes 176. Returns 0, or -1 after
// releasing whatever had been allocated.
int vp8_denoiser_allocate(vp8_denoiser* denoiser, int width, int height) {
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
  denoiser->allocated = true;
  return 0;
}

void vp8_denoiser_free(vp8_denoiser* denoiser) {
  for (vp8_frame_buffer& fb : denoiser->running_avg) vp8_frame_buffer_free(&fb);
  vp8_frame_buffer_free(&denoiser->mc_running_avg);
  denoiser->allocated = false;
}

// Returns 1 when the filtered block has replaced thismb, or 0 with thismb untouched. In the second
// case the running average has already been written, so the caller must overwrite it.
int vp8_denoiser_filter_plain(vp8_frame_buffer* mc_average, vp8_frame_buffer* running_average,
                              vp8_macroblock* mb, unsigned int motion_magnitude2,
                              int luma_offset) {
  const uint16_t (*table)[2] = vp8_denoiser_coefficient_table(motion_magnitude2);
  const uint8_t* compensated = mc_average->y_buffer + luma_offset;
  uint8_t* average = running_average->y_buffer + luma_offset;
  const int avg_stride = running_average->y_stride;
  const int mc_stride = mc_average->y_stride;
  uint8_t filtered[256];
  int sum = 0;
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      const int signal = mb->thismb[r * 16 + c];
      const int mc = compensated[r * mc_stride + c];
      const int a = std::abs(signal - mc);
      // A source of 100 and a prediction of 108 with weights 148 and 108 give 26912 >> 8 = 105.
      const int value = (table[a][0] * mc + table[a][1] * signal + 128) >> 8;
      const int d = signal - value;
      sum += d;
      // Changes of up to 8 levels are accepted, as 64 is below 75 and 81 is not. A larger change
      // keeps the source pixel.
      if (d * d < kNoiseThreshold) {
        average[r * avg_stride + c] = static_cast<uint8_t>(value);
        filtered[r * 16 + c] = static_cast<uint8_t>(value);
      } else {
        average[r * avg_stride + c] = static_cast<uint8_t>(signal);
        filtered[r * 16 + c] = static_cast<uint8_t>(signal);
      }
    }
  }
  // The sum covers rejected pixels too. Beyond 512, an average of 2 levels per pixel, the block
  // would shift in brightness as a whole, so the result is dropped.
  if (std::abs(sum) > kSumThreshold) {
    return 0;
  }
  memcpy(mb->thismb, filtered, sizeof(filtered));
  return 1;
}

// Builds the motion-compensated average with the encoder's own inter predictor by temporarily
// redirecting the work area. Mode info, pre and dst are put back afterwards, but changes to
// best_sse_inter remain.
void vp8_denoise_macroblock(vp8_denoiser* denoiser, vp8_macroblock* x, unsigned best_sse,
                            unsigned zero_mv_sse, int luma_offset, int chroma_offset) {
  vp8_mb_context* xd = &x->e_mbd;
  auto& best = x->best_sse_inter;
  const int zero_ref = x->best_zeromv_reference;
  if (zero_ref != 0) {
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
    // An intra choice has no motion to follow, and a short vector that gains little over zero
    // motion is not worth following. Both use the zero vector on the best zero-motion reference,
    // so source never selects the intra slot.
    if (best.ref_frame == VP8_INTRA_FRAME ||
        (magnitude <= kVp8DenoiserMotionThreshold &&
         zero_mv_sse - best_sse < static_cast<unsigned>(kVp8DenoiserSseDiffThreshold))) {
      mi->ref_frame = static_cast<uint8_t>(zero_ref);
      mi->mode = VP8_ZEROMV;
      mi->mv = vp8_mv{0, 0};
      best.mode = VP8_ZEROMV;
      best.mv = vp8_mv{0, 0};
      best_sse = zero_mv_sse;
      source = zero_ref;
    }
    const vp8_frame_buffer& avg = denoiser->running_avg[source];
    // These are copies of the buffer descriptors, so moving their plane pointers to the macroblock
    // leaves the denoiser's own buffers unchanged.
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
  // Computed again because the vector may have been reset to zero above, which selects class 0.
  const unsigned magnitude =
      static_cast<unsigned>(best.mv.row * best.mv.row + best.mv.col * best.mv.col);
  if (best_sse <= static_cast<unsigned>(kVp8DenoiserSseThreshold) &&
      magnitude <= static_cast<unsigned>(kVp8DenoiserFilterMotionLimit) &&
      vp8_denoiser_filter(&denoiser->mc_running_avg, &denoiser->running_avg[VP8_LAST_FRAME], x,
                          magnitude, luma_offset)) {
    return;
  }
  vp8_frame_buffer& last = denoiser->running_avg[VP8_LAST_FRAME];
  // Reached when filtering was ruled out or rejected. The unfiltered source then becomes the
  // average for this macroblock, replacing anything the filter wrote there.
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
  // Macroblocks were written only inside the picture, while vectors in the next frame may point
  // past its edge, so the border has to be refreshed from the new pixels.
  vp8_frame_buffer_extend_borders(&last);
  if (cm->refresh_alt_ref_frame || cm->copy_buffer_to_arf) {
    vp8_frame_buffer_copy(&last, &d->running_avg[VP8_ALTREF_FRAME]);
  }
  if (cm->refresh_golden_frame || cm->copy_buffer_to_gf) {
    vp8_frame_buffer_copy(&last, &d->running_avg[VP8_GOLDEN_FRAME]);
  }
}
