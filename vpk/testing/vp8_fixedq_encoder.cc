/*
 * Drives the compressor one frame at a time at a fixed quantiser, setting by hand the frame flags
 * and reference buffers. Create checks the settings and builds the compressor and a padded source
 * picture. Encode loads a picture into that source, codes the macroblocks, filters and extends the
 * reconstruction, packs the bits and only then moves the reference indexes. Each call therefore
 * builds on the references and probabilities left by the calls before it.
 */
#include "vpk/testing/vp8_fixedq_encoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vpk/vp8_bitstream.h"
#include "vpk/vp8_compressor.h"
#include "vpk/vp8_denoiser.h"
#include "vpk/vp8_encode_frame.h"
#include "vpk/vp8_memory.h"
#include "vpk/vp8_mode_decision.h"
#include "vpk/vp8_quantize.h"
#include "vpk/vpk_enc_config.h"

std::unique_ptr<vp8_fixedq_encoder> vp8_fixedq_encoder::Create(
    const vp8_fixedq_settings& settings) {
  if (settings.width < 1 || settings.height < 1 || settings.width > 4096 ||
      settings.height > 4096 || settings.q < 0 || settings.q > 127 ||
      settings.partition_code < 0 || settings.partition_code > 3 || settings.threads < 1 ||
      settings.threads > 8) {
    return nullptr;
  }
  // From here on, an early return destroys e, and its destructor releases what has been set up.
  std::unique_ptr<vp8_fixedq_encoder> e(new vp8_fixedq_encoder());
  e->settings_ = settings;
  vpk_enc_config cfg;
  cfg.g_w = static_cast<unsigned>(settings.width);
  cfg.g_h = static_cast<unsigned>(settings.height);
  cfg.g_threads = static_cast<unsigned>(settings.threads);
  cfg.g_error_resilience = settings.error_resilient ? 1 : 0;
  vp8_enc_extra_config vp8_cfg;
  vp8_cfg.cpu_used = settings.cpu_used;
  vp8_cfg.token_partitions = settings.partition_code;
  vp8_cfg.noise_sensitivity = static_cast<unsigned>(settings.noise_sensitivity);
  vp8_encoder_settings internal;
  vp8e_map_config(cfg, vp8_cfg, &internal);
  internal.mode = 0;  // real time, as the encode call sets
  e->cpi_ = vp8_compressor_create(&internal);
  // The source is allocated in whole macroblocks: width 175 becomes 176.
  if (e->cpi_ == nullptr ||
      vp8_frame_buffer_alloc(&e->source_, (settings.width + 15) & ~15,
                             (settings.height + 15) & ~15, kVp8FrameBorder) != 0) {
    return nullptr;
  }
  vp8_compressor* cpi = e->cpi_;
  // The compressor keeps a pointer into this object, which stays valid because the object lives on
  // the heap while its owning pointer moves.
  cpi->source = &e->source_;
  return e;
}

vp8_fixedq_encoder::~vp8_fixedq_encoder() {
  vp8_frame_buffer_free(&source_);
  vp8_compressor_remove(&cpi_);
}

// Copies the picture and fills the padding by repeating its last row and column: at width 175,
// column 175 reads column 174. Chroma sizes round up, so 175 luma columns give 88 chroma columns.
void vp8_fixedq_encoder::Load(const vp8_raw_picture& p) {
  const int w = settings_.width;
  const int h = settings_.height;
  const int cw = (w + 1) / 2;
  const int ch = (h + 1) / 2;
  for (int r = 0; r < source_.y_height; ++r) {
    const uint8_t* row = p.y + static_cast<ptrdiff_t>(std::min(r, h - 1)) * p.y_stride;
    for (int c = 0; c < source_.y_width; ++c) {
      source_.y_buffer[r * source_.y_stride + c] = row[std::min(c, w - 1)];
    }
  }
  for (int r = 0; r < source_.uv_height; ++r) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(std::min(r, ch - 1)) * p.uv_stride;
    for (int c = 0; c < source_.uv_width; ++c) {
      source_.u_buffer[r * source_.uv_stride + c] = p.u[at + std::min(c, cw - 1)];
      source_.v_buffer[r * source_.uv_stride + c] = p.v[at + std::min(c, cw - 1)];
    }
  }
}

// The first frame is a key frame whatever the caller asks. On a packing error the output is
// emptied and the status returned, with the reference indexes and frame count not advanced.
int vp8_fixedq_encoder::Encode(const vp8_raw_picture& picture, bool key, size_t space,
                               std::vector<uint8_t>* out) {
  vp8_compressor* cpi = cpi_;
  vp8_common* cm = &cpi->common;
  key = key || frames_ == 0;
  Load(picture);
  cm->frame_type = key ? 0 : 1;
  cm->show_frame = 1;
  cm->multi_token_partition = settings_.partition_code;
  cm->refresh_entropy_probs = 1;
  cm->refresh_last_frame = 1;
  // Golden and alt-ref change only on key frames; an inter frame replaces just the last frame.
  cm->refresh_golden_frame = key ? 1 : 0;
  cm->refresh_alt_ref_frame = key ? 1 : 0;
  // Quantiser 40 gives level 15. Quantisers 0 to 2 round down to 0, which turns filtering off.
  cm->filter_level = settings_.loop_filter ? settings_.q * 3 / 8 : 0;
  if (key) {
    // A key frame puts the decoder back on the default probabilities, so the encoder must do the
    // same. The motion vector costs derive from them and are rebuilt afterwards.
    vp8_default_coef_probs_load(cm);
    vp8_default_mode_probs(cm);
    memcpy(cm->fc.mvc, vp8_default_mv_probs, sizeof(cm->fc.mvc));
    vp8_build_mv_cost_table(cpi, 0);
    vp8_build_mv_cost_table(cpi, 1);
  }
  if (key) {
    for (auto& m : cpi->rd_thresh_mult) m.store(128, std::memory_order_relaxed);
    // A key frame resets the decoder's loop-filter deltas: they are sent
    // again.
    memset(cpi->last_ref_lf_deltas, 0, sizeof(cpi->last_ref_lf_deltas));
    memset(cpi->last_mode_lf_deltas, 0, sizeof(cpi->last_mode_lf_deltas));
  }
  vp8_set_frame_quantizer(cpi, settings_.q);
  // A buffer no reference holds.
  int fresh = 0;
  // Three references can hold at most three different buffers, so the search ends by index 3. With
  // last 0 and golden and alt-ref both 1, it picks 2.
  while (fresh == cm->last_fb_index || fresh == cm->golden_fb_index ||
         fresh == cm->altref_fb_index) {
    ++fresh;
  }
  // A key frame replaces every reference, so it need only avoid the last frame's buffer.
  if (key) fresh = cm->last_fb_index == 0 ? 1 : 0;
  cm->new_fb_index = fresh;
  vp8_frame_buffer* dst = &cm->frame_buffers[fresh];
  cpi->encoding_thread_count = settings_.threads;
  vp8_encode_frame_macroblocks(cpi);
  vp8_update_golden_usage_map(cpi);
  vp8_store_frame_mvs(cpi);
  for (int r = 0; r < cm->mb_rows; ++r) {
    for (int c = 0; c < cm->mb_cols; ++c) {
      const vp8_mode_info& mi = cm->mi[r * cm->mode_info_stride + c];
      if (mi.ref_frame != VP8_INTRA_FRAME) ++inter_modes_[mi.mode];
    }
  }
  // Filtering waits until all macroblocks are coded and comes before the borders are extended, so
  // that the borders repeat filtered pixels.
  if (cm->filter_level != 0) {
    cm->frame_to_show = dst;
    vp8_loop_filter_frame(cm, &cpi->mb.e_mbd, cm->frame_type);
  }
  vp8_frame_buffer_extend_borders(dst);
  vp8_denoiser_update_after_frame(cpi);
  out->assign(space, 0);
  size_t size = 0;
  const int status = vp8_run_guarded(&cm->error, [&] {
    vp8_pack_bitstream(cpi, cpi->tplist, out->data(), out->data() + out->size(), &size);
  });
  if (status != VPK_STATUS_OK) {
    out->clear();
    return status;
  }
  out->resize(size);
  // The flag was set to 1 above, so this runs only if a later step cleared it.
  if (!cm->refresh_entropy_probs) {
    // The next frame starts from the probabilities this one kept.
    cm->fc = cm->lfc;
    vp8_build_mv_cost_table(cpi, 0);
    vp8_build_mv_cost_table(cpi, 1);
  }
  // The indexes move only after packing has succeeded.
  cm->last_fb_index = fresh;
  if (key) {
    cm->golden_fb_index = cm->altref_fb_index = fresh;
  }
  ++frames_;
  return VPK_STATUS_OK;
}

// Refers to the compressor's own buffer, which a later Encode may overwrite.
const vp8_frame_buffer& vp8_fixedq_encoder::Reconstruction() const {
  return cpi_->common.frame_buffers[cpi_->common.last_fb_index];
}

const vp8_frame_buffer& vp8_fixedq_encoder::Reference(int ref_frame) const {
  const vp8_common* cm = &cpi_->common;
  // Every value other than golden and alt-ref yields the last frame.
  const int index = ref_frame == VP8_GOLDEN_FRAME   ? cm->golden_fb_index
                    : ref_frame == VP8_ALTREF_FRAME ? cm->altref_fb_index
                                                    : cm->last_fb_index;
  return cm->frame_buffers[index];
}
