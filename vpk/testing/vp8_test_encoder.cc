/*
 * Builds a compressor from a small set of settings and codes one picture per call at a fixed
 * quantiser index. Encode writes the current settings into the compressor, hands over the picture,
 * collects the packet and then counts the modes chosen, so settings changed between calls take
 * effect at the next frame. The frame counter supplies the time stamps and moves on only when a
 * frame succeeds. The token writer at the end is independent of the class and emits each record
 * through the plain bool coder.
 */
#include "vpk/testing/vp8_test_encoder.h"

#include "vpk/core/vp8_token_values.h"
#include "vpk/encoder/vp8_bitstream.h"
#include "vpk/encoder/vp8_compressor.h"
#include "vpk/encoder/vp8_frame_driver.h"
#include "vpk/vpk_enc_config.h"

namespace {

// In units of 100 ns: 10,000,000 / 30 rounded down.
constexpr int64_t kFrameTicks = 333333;  // 30 frames a second

}  // namespace

std::unique_ptr<vp8_test_encoder> vp8_test_encoder::Create(
    const vp8_test_encoder_settings& settings) {
  // Sizes are checked before the casts to unsigned below, which would turn a negative value into a
  // huge one.
  if (settings.width < 1 || settings.height < 1 || settings.width > 4096 ||
      settings.height > 4096 || settings.q < 0 || settings.q > 127 ||
      settings.partition_code < 0 || settings.partition_code > 3 || settings.threads < 1 ||
      settings.threads > 8) {
    return nullptr;
  }
  std::unique_ptr<vp8_test_encoder> e(new vp8_test_encoder());
  e->settings_ = settings;
  vpk_enc_config cfg;
  cfg.g_w = static_cast<unsigned>(settings.width);
  cfg.g_h = static_cast<unsigned>(settings.height);
  cfg.g_threads = static_cast<unsigned>(settings.threads);
  cfg.g_error_resilience = settings.error_resilient ? 1 : 0;
  cfg.kf_mode = VPK_KF_DISABLED;  // key frames only where asked
  vp8_enc_extra_config vp8_cfg;
  vp8_cfg.cpu_used = settings.cpu_used;
  vp8_cfg.token_partitions = settings.partition_code;
  vp8_cfg.noise_sensitivity = static_cast<unsigned>(settings.noise_sensitivity);
  vp8_encoder_settings internal;
  vp8e_map_config(cfg, vp8_cfg, &internal);
  // Set after vp8e_map_config, since that call fills the same struct.
  internal.mode = 0;  // real time, as the encode call sets
  e->cpi_ = vp8_compressor_create(&internal);
  if (e->cpi_ == nullptr) return nullptr;
  return e;
}

vp8_test_encoder::~vp8_test_encoder() { vp8_compressor_remove(&cpi_); }

int vp8_test_encoder::Encode(const vp8_raw_picture& picture, bool key, size_t space,
                             std::vector<uint8_t>* out) {
  vp8_compressor* cpi = cpi_;
  vp8_common* cm = &cpi->common;
  // The settings of this frame: one quantiser index, the partitions and
  // whether the loop filter runs.
  cpi->best_quality = cpi->worst_quality = settings_.q;
  // With best and worst at the same index, the range leaves only q to choose.
  cpi->active_best_quality = cpi->active_worst_quality = settings_.q;
  cm->multi_token_partition = settings_.partition_code;
  cpi->oxcf.token_partitions = settings_.partition_code;
  cm->no_lpf = settings_.loop_filter ? 0 : 1;
  // Describes the caller's planes without copying them; the casts below are needed because the
  // buffer type holds mutable pointers. Chroma sizes round up, so 175 luma columns give 88.
  vp8_frame_buffer source;
  source.y_width = settings_.width;
  source.y_height = settings_.height;
  source.uv_width = (settings_.width + 1) / 2;
  source.uv_height = (settings_.height + 1) / 2;
  source.y_stride = picture.y_stride;
  source.uv_stride = picture.uv_stride;
  source.y_buffer = const_cast<uint8_t*>(picture.y);
  source.u_buffer = const_cast<uint8_t*>(picture.u);
  source.v_buffer = const_cast<uint8_t*>(picture.v);
  // Cleared first so that the early return below leaves it empty.
  out->clear();
  // Frames abut: frame 2 runs from 666666 to 999999.
  const int64_t start = frames_ * kFrameTicks;
  if (vp8_compressor_receive_frame(cpi, key ? kVp8FrameIsKey : 0, &source, start,
                                   start + kFrameTicks) != 0) {
    // A failure that left no status still returns an error, so the caller cannot take it for
    // success.
    return cm->error.status != VPK_STATUS_OK ? cm->error.status : VPK_STATUS_ERROR;
  }
  // The writer needs real storage up to its end pointer; the vector is cut to the packet's size
  // afterwards.
  out->assign(space, 0);
  unsigned flags = 0;
  size_t size = 0;
  int64_t ts = 0;
  int64_t te = 0;
  const int got = vp8_compressor_get_compressed(cpi, &flags, &size, out->data(),
                                                out->data() + out->size(), &ts, &te, 1);
  if (got != 0) {
    out->clear();
    return cm->error.status != VPK_STATUS_OK ? cm->error.status : VPK_STATUS_ERROR;
  }
  out->resize(size);
  for (int r = 0; r < cm->mb_rows; ++r) {
    for (int c = 0; c < cm->mb_cols; ++c) {
      // Rows are mode_info_stride entries apart, which need not equal mb_cols.
      const vp8_mode_info& mi = cm->mi[r * cm->mode_info_stride + c];
      if (mi.ref_frame != VP8_INTRA_FRAME) ++inter_modes_[mi.mode];
    }
  }
  // Failed calls return earlier, so the next attempt reuses the same time stamps.
  ++frames_;
  return VPK_STATUS_OK;
}

// The buffer belongs to the compressor: the reference must not outlive this object, and a later
// Encode may move the index to another buffer.
const vp8_frame_buffer& vp8_test_encoder::Reconstruction() const {
  return cpi_->common.frame_buffers[cpi_->common.last_fb_index];
}

const vp8_frame_buffer& vp8_test_encoder::Reference(int ref_frame) const {
  const vp8_common* cm = &cpi_->common;
  // Values other than golden and altref select the last frame.
  const int index = ref_frame == VP8_GOLDEN_FRAME   ? cm->golden_fb_index
                    : ref_frame == VP8_ALTREF_FRAME ? cm->altref_fb_index
                                                    : cm->last_fb_index;
  return cm->frame_buffers[index];
}

void vp8_test_write_tokens_bool_by_bool(vp8_bool_encoder* w, const vp8_coef_probs& probs,
                                        const vp8_token* t, const vp8_token* end) {
  const uint8_t* rows = &probs[0][0][0][0];
  for (; t < end; ++t) {
    // The bits of row below kVp8TokenSkipEob number the probability row; that bit itself is a
    // flag.
    const uint8_t* p = rows + (t->row & (kVp8TokenSkipEob - 1)) * kVp8EntropyNodes;
    // Starting at tree index 2 passes over the root's end-of-block branch, which the format leaves
    // out after a zero token.
    vp8_write_tree_leaf(w, vp8_coef_tree, p, t->token, (t->row & kVp8TokenSkipEob) ? 2 : 0);
    if (t->token == kVp8EobToken || t->token == kVp8ZeroToken) continue;
    // The extra bits sit above the sign, highest first: with 2 bits and extra = 5 (binary 101) the
    // loop writes 1 then 0, and the sign written last is 1.
    if (t->token >= 5) {
      const int bits = vp8_token_ranges[t->token][2];
      for (int k = 0; k < bits; ++k) {
        vp8_write_bool(w, (t->extra >> (bits - k)) & 1, vp8_cat_extra_probs[t->token - 5][k]);
      }
    }
    vp8_write_bool(w, t->extra & 1, 128);
  }
}
