// The encoder interface table: configuration check, init and destroy,
// encode with its packet loop, packet iterator, reconfiguration and the
// encoder controls.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "vpk/core/vp8_frame_buffer.h"
#include "vpk/dsp/vp8_postproc.h"
#include "vpk/encoder/vp8_compressor.h"
#include "vpk/encoder/vp8_frame_driver.h"
#include "vpk/vpk_codec.h"
#include "vpk/vpk_enc_config.h"

// One encoder instance. The context's priv points at base, and base.alg_priv points back at the
// whole object, which Vp8eInit allocates and Vp8eDestroy deletes.
struct vpk_codec_alg_priv {
  vpk_codec_private base;
  vpk_enc_config cfg;
  vp8_enc_extra_config vp8_cfg;
  // The merged form of cfg and vp8_cfg that the compressor takes. ApplyConfig rebuilds it after
  // either changes, so a setting written only here is lost at the next rebuild, except mode, which
  // ApplyConfig puts back while a compressor exists.
  vp8_encoder_settings oxcf;
  vp8_compressor* cpi = nullptr;
  // Coded bytes of the current call. Frame packets hold pointers into this buffer rather than
  // copies, so they last only until the next encode writes over it or SizeOutput reallocates it.
  std::vector<uint8_t> cx_data;
  vpk_packet_list pkt_list;
  // Flags a control leaves for the next image; Vp8eEncode merges them with the caller's flags and
  // clears them once an image has been offered.
  long pending_flags = 0;
  // Encode calls since the last key frame forced by a fixed interval, that one included.
  unsigned fixed_kf_cntr = 0;
  vpk_postproc_config preview_ppcfg;
  vpk_img preview_img;
};

namespace {

constexpr size_t kMinOutputBytes = 32768;

// g_w × g_h × 3 / 2 × 2 bytes, at least 32768.
size_t OutputBytes(const vpk_enc_config& cfg) {
  // The product is taken in size_t, so large frames do not overflow unsigned arithmetic. A 176x144
  // frame gives 76032 bytes; a 64x64 frame gives 12288 and is raised to the 32768 minimum.
  const size_t bytes = (static_cast<size_t>(cfg.g_w) * cfg.g_h * 3) & ~static_cast<size_t>(1);
  return bytes < kMinOutputBytes ? kMinOutputBytes : bytes;
}

// The first failed check's message, or null.
const char* ConfigProblem(const vpk_enc_config& c, const vp8_enc_extra_config& v, bool final) {
  // Checks run in order and stop at the first failure, so later ones may rely on earlier ones. The
  // messages are string literals, which lets err_detail keep the pointer without owning it. The
  // limit of 16383 is the largest value of the 14-bit size fields in a VP8 key frame header.
  if (c.g_w < 1 || c.g_w > 16383) return "g_w out of range [1..16383]";
  if (c.g_h < 1 || c.g_h > 16383) return "g_h out of range [1..16383]";
  if (c.g_timebase.den < 1 || c.g_timebase.den > 1000000000) {
    return "g_timebase.den out of range [1..1000000000]";
  }
  // Runs after the denominator check, so num is compared with a denominator already known to be in
  // range. Both end up at least 1, which keeps the divisions in ToTicks and CollectPackets from
  // dividing by zero.
  if (c.g_timebase.num < 1 || c.g_timebase.num > c.g_timebase.den) {
    return "g_timebase.num out of range [1..cfg->g_timebase.den]";
  }
  if (c.g_profile > 3) return "g_profile out of range [..3]";
  if (c.rc_max_quantizer > 63) return "rc_max_quantizer out of range [..63]";
  if (c.rc_min_quantizer > c.rc_max_quantizer) {
    return "rc_min_quantizer out of range [..cfg->rc_max_quantizer]";
  }
  if (c.g_threads > 64) return "g_threads out of range [..64]";
  if (c.g_lag_in_frames > 0) return "g_lag_in_frames out of range [..0]";
  if (c.rc_end_usage < VPK_VBR || c.rc_end_usage > VPK_CQ) {
    return "rc_end_usage out of range [VPK_VBR..VPK_CQ]";
  }
  if (c.rc_undershoot_pct > 1000) return "rc_undershoot_pct out of range [..1000]";
  if (c.rc_overshoot_pct > 1000) return "rc_overshoot_pct out of range [..1000]";
  if (c.rc_2pass_vbr_bias_pct > 100) return "rc_2pass_vbr_bias_pct out of range [..100]";
  if (c.kf_mode < VPK_KF_DISABLED || c.kf_mode > VPK_KF_AUTO) {
    return "kf_mode out of range [VPK_KF_DISABLED..VPK_KF_AUTO]";
  }
  if (c.rc_resize_allowed > 1) return "rc_resize_allowed expected boolean";
  if (c.rc_dropframe_thresh > 100) return "rc_dropframe_thresh out of range [..100]";
  if (c.rc_resize_up_thresh > 100) return "rc_resize_up_thresh out of range [..100]";
  if (c.rc_resize_down_thresh > 100) return "rc_resize_down_thresh out of range [..100]";
  if (c.g_pass != VPK_RC_ONE_PASS) return "g_pass out of range [VPK_RC_ONE_PASS..VPK_RC_ONE_PASS]";
  // Automatic mode accepts two forms: a minimum of 0, which leaves placement to the compressor, or
  // a minimum equal to the maximum, which makes Vp8eEncode force key frames at that fixed
  // interval. A minimum of 10 with a maximum of 30 is refused.
  if (c.kf_mode == VPK_KF_AUTO && c.kf_min_dist != 0 && c.kf_min_dist != c.kf_max_dist) {
    return "kf_min_dist not supported in auto mode, use 0 or kf_max_dist instead.";
  }
  if (v.enable_auto_alt_ref > 1) return "enable_auto_alt_ref expected boolean";
  if (v.cpu_used < -16 || v.cpu_used > 16) return "cpu_used out of range [-16..16]";
  if (v.encoding_mode != VP8_REAL_TIME_ENCODING) {
    return "encoding_mode out of range [VP8_REAL_TIME_ENCODING..VP8_REAL_TIME_ENCODING]";
  }
  if (v.noise_sensitivity > 6) return "noise_sensitivity out of range [..6]";
  if (v.Sharpness > 7) return "Sharpness out of range [..7]";
  if (v.token_partitions < VP8_ONE_TOKENPARTITION ||
      v.token_partitions > VP8_EIGHT_TOKENPARTITION) {
    return "token_partitions out of range [VP8_ONE_TOKENPARTITION..VP8_EIGHT_TOKENPARTITION]";
  }
  if (v.arnr_max_frames > 15) return "arnr_max_frames out of range [0..15]";
  if (v.arnr_strength > 6) return "arnr_strength out of range [..6]";
  if (v.arnr_type < 1 || v.arnr_type > 3) return "arnr_type out of range [1..3]";
  if (v.cq_level > 63) return "cq_level out of range [0..63]";
  // Checked only when a frame is about to be coded. The level and the quantizer range are set by
  // separate calls, so the pair may disagree for a while; testing it on each change would make the
  // order of those calls matter.
  if (final && c.rc_end_usage == VPK_CQ &&
      (v.cq_level < c.rc_min_quantizer || v.cq_level > c.rc_max_quantizer)) {
    return "cq_level out of range [cfg->rc_min_quantizer..cfg->rc_max_quantizer]";
  }
  if (c.ts_number_layers < 1 || c.ts_number_layers > 5) {
    return "ts_number_layers out of range [1..5]";
  }
  // The ts_ arrays are read only for two or more layers, so a single-layer configuration may leave
  // them unset.
  if (c.ts_number_layers == 1) return nullptr;
  const unsigned layers = c.ts_number_layers;
  if (c.ts_periodicity > 16) return "ts_periodicity out of range [..16]";
  for (unsigned i = 1; i < layers; ++i) {
    // Equal rates fail too: 100, 200, 400 passes, while 100, 100, 400 stops at the second entry.
    if (c.ts_target_bitrate[i] <= c.ts_target_bitrate[i - 1]) {
      return "ts_target_bitrate entries are not strictly increasing";
    }
  }
  if (c.ts_rate_decimator[layers - 1] != 1) {
    return "ts_rate_decimator[cfg->ts_number_layers-1] out of range [1..1]";
  }
  for (int i = static_cast<int>(layers) - 2; i >= 1; --i) {
    if (c.ts_rate_decimator[i - 1] != 2 * c.ts_rate_decimator[i]) {
      return "ts_rate_decimator factors are not powers of 2";
    }
  }
  if (c.ts_layer_id[0] > layers - 1) return "ts_layer_id[i] out of range [..cfg->ts_number_layers-1]";
  return nullptr;
}

int ValidateConfig(vpk_codec_alg_priv* state, const vpk_enc_config& c,
                   const vp8_enc_extra_config& v, bool final) {
  const char* problem = ConfigProblem(c, v, final);
  if (problem == nullptr) return VPK_STATUS_OK;
  // Written only on failure; a successful check leaves the earlier detail in place, so the
  // returned status decides whether the text applies.
  state->base.err_detail = problem;
  return VPK_STATUS_BAD_PARAM;
}

int ValidateImage(vpk_codec_alg_priv* state, const vpk_img& img) {
  if (img.fmt != VPK_IMG_YV12 && img.fmt != VPK_IMG_I420 && img.fmt != VPK_IMG_YV12_CS1 &&
      img.fmt != VPK_IMG_I420_CS1) {
    state->base.err_detail = "Invalid image format. Only YV12 and I420 images are supported";
    return VPK_STATUS_BAD_PARAM;
  }
  // The size must match exactly, with no scaling or cropping here. A caller that changes its image
  // size has to go through Vp8eSetConfig first.
  if (img.d_w != state->cfg.g_w || img.d_h != state->cfg.g_h) {
    state->base.err_detail = "Image size must match encoder init configuration size";
    return VPK_STATUS_BAD_PARAM;
  }
  return VPK_STATUS_OK;
}

// Maps the configuration and applies it to the running instance; the
// instance's status on a raise.
int ApplyConfig(vpk_codec_alg_priv* state) {
  // Saved before the mapping, which rewrites oxcf. Without this, changing a setting midstream
  // could undo the switch to mode 0 that Vp8eEncode makes on its first coding call.
  const int mode = state->oxcf.mode;
  vp8e_map_config(state->cfg, state->vp8_cfg, &state->oxcf);
  // With no compressor the mapped settings simply stay in oxcf.
  if (state->cpi == nullptr) return VPK_STATUS_OK;
  // Once encoding has started, the instance keeps the real-time mode.
  state->oxcf.mode = mode;
  vp8_error_info* error = &state->cpi->common.error;
  // The compressor reports faults by raising on its error record. The guard catches the raise and
  // turns it into a status, so the raise does not leave through this function.
  const int status = vp8_run_guarded(error, [&] {
    vp8_compressor_apply_settings(state->cpi, &state->oxcf);
  });
  if (status != VPK_STATUS_OK) {
    state->base.err_detail = "Failed to apply the encoder configuration";
  }
  return status;
}

// Grows the output buffer when the configured size needs more.
int SizeOutput(vpk_codec_alg_priv* state) {
  const size_t bytes = OutputBytes(state->cfg);
  // The buffer never shrinks, so going back to a smaller frame size costs no allocation. Growing
  // replaces the storage, which invalidates the data pointers of packets handed out earlier.
  if (state->cx_data.size() >= bytes) return VPK_STATUS_OK;
  try {
    state->cx_data.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    state->base.err_detail = "Failed to allocate the output buffer";
    return VPK_STATUS_NO_MEMORY;
  }
  return VPK_STATUS_OK;
}

vpk_enc_config DefaultConfig() { return vpk_enc_config{}; }
const vpk_enc_config kDefaultConfig = DefaultConfig();

int Vp8eInit(vpk_codec_context* ctx, vpk_mr_config* mr) {
  // A context that already has a state is left untouched, so a repeated call neither leaks nor
  // resets it.
  if (ctx->priv != nullptr) return VPK_STATUS_OK;
  vpk_codec_alg_priv* state = new (std::nothrow) vpk_codec_alg_priv();
  if (state == nullptr) return VPK_STATUS_NO_MEMORY;
  state->base.sz = sizeof(state->base);
  state->base.iface = ctx->iface;
  state->base.alg_priv = state;
  state->base.init_flags = ctx->init_flags;
  // Attached before the checks that can fail, so that after an early return the error detail can
  // still be read through the context and the state can still be destroyed.
  ctx->priv = &state->base;
  if (ctx->config != nullptr) state->cfg = *static_cast<const vpk_enc_config*>(ctx->config);
  // The context now refers to the private copy, so the configuration the caller passed in need not
  // outlive this call.
  ctx->config = &state->cfg;
  // The mapping passes this address on, so the list is a member of the state and stays at one
  // place for the compressor's whole life.
  state->vp8_cfg.packet_list = &state->pkt_list;
  int res = ValidateConfig(state, state->cfg, state->vp8_cfg, false);
  if (res != VPK_STATUS_OK) return res;
  // The buffer is sized after validation, so the multiplication sees only dimensions within
  // 1..16383.
  res = SizeOutput(state);
  if (res != VPK_STATUS_OK) return res;
  state->base.enc_count = mr != nullptr ? static_cast<int>(mr->mr_total_resolutions) : 1;
  vp8e_map_config(state->cfg, state->vp8_cfg, &state->oxcf);
  state->cpi = vp8_compressor_create(&state->oxcf);
  if (state->cpi == nullptr) {
    state->base.err_detail = "Failed to create the encoder";
    return VPK_STATUS_NO_MEMORY;
  }
  return VPK_STATUS_OK;
}

int Vp8eDestroy(vpk_codec_alg_priv* state) {
  // The compressor goes first, because the only pointer to it here is a member of the state
  // deleted next.
  vp8_compressor_remove(&state->cpi);
  delete state;
  return VPK_STATUS_OK;
}

// Converts timebase units to ticks of 1/10000000 second. Multiplying before dividing keeps the
// precision, and the remainder is dropped: at a timebase of 1/30, time 1 becomes 333333 and time 3
// becomes 1000000.
int64_t ToTicks(int64_t t, const vpk_rational& tb) {
  return t * tb.num * 10000000 / tb.den;
}

// The packet loop: every frame the instance gives, as one packet or one
// per partition.
int CollectPackets(vpk_codec_alg_priv* state, bool flush, bool partitions) {
  vp8_compressor* cpi = state->cpi;
  const vpk_rational tb = state->cfg.g_timebase;
  uint8_t* cursor = state->cx_data.data();
  size_t remaining = state->cx_data.size();
  // Goes on only while at least half the buffer is free. OutputBytes makes that half no smaller
  // than one raw 4:2:0 frame, so each frame starts with that much room. The space left is passed
  // as the end pointer, which bounds the writes.
  while (remaining >= state->cx_data.size() / 2) {
    unsigned frame_flags = 0;
    size_t size = 0;
    int64_t start = 0;
    int64_t end = 0;
    const int got = vp8_compressor_get_compressed(cpi, &frame_flags, &size, cursor, cursor + remaining,
                                            &start, &end, flush ? 1 : 0);
    if (got == VPK_STATUS_CORRUPT_FRAME) {
      state->base.err_detail = "The encoder failed to code the frame";
      return VPK_STATUS_CORRUPT_FRAME;
    }
    if (got == VPK_STATUS_ERROR) {
      state->base.err_detail = "Packet list full";
      return VPK_STATUS_ERROR;
    }
    // No frame is ready, which ends the loop normally.
    if (got == -1) break;
    // A frame was taken in but produced no bytes, for instance because it was dropped. It gets no
    // packet and uses no space, and the next frame is tried.
    if (size == 0) continue;
    // Makes up for the remainder ToTicks dropped. At 1/30, time 1 came in as 333333 ticks; 333333
    // * 30 is 9999990, which would divide down to 0. Adding 499999 gives 10499989, and the result
    // is 1 again.
    const int64_t round = static_cast<int64_t>(tb.num) * 1000000 / 2 - 1;
    vpk_enc_packet pkt;
    pkt.kind = VPK_PKT_FRAME;
    auto& f = pkt.data.frame;
    f.pts = ((start * tb.den + round) / tb.num) / 10000000;
    f.duration =
        static_cast<unsigned long>((((end - start) * tb.den + round) / tb.num) / 10000000);
    // The compressor's own flags travel in the upper 16 bits, leaving the lower ones for the
    // public VPK_FRAME_ flags set below.
    f.flags = static_cast<int>(frame_flags << 16);
    if (frame_flags & kVp8FrameIsKey) f.flags |= VPK_FRAME_KEY;
    if (!cpi->common.show_frame) {
      f.flags |= VPK_FRAME_INVISIBLE;
      f.pts = ((start * tb.den + round) / tb.num) / 10000000 + 1;
      f.duration = 0;
    }
    if (cpi->droppable) f.flags |= VPK_FRAME_DROPPABLE;
    // A VP8 frame has a first partition with headers and modes, then 1, 2, 4 or 8 token
    // partitions, stored as a power of two. A value of 2 therefore gives 1 + 4 = 5 packets.
    const int parts = partitions ? 1 + (1 << cpi->common.multi_token_partition) : 1;
    for (int p = 0; p < parts; ++p) {
      vpk_enc_packet part = pkt;
      part.data.frame.buf = cursor;
      part.data.frame.sz = partitions ? cpi->partition_sizes[p] : size;
      part.data.frame.partition_id = partitions ? p : -1;
      // Each partition but the last is marked as a fragment, so a receiver can tell when the frame
      // is complete. A whole-frame packet has partition id -1 and no such mark.
      if (partitions && p + 1 < parts) part.data.frame.flags |= VPK_FRAME_FRAGMENT;
      if (vpk_packet_list_add(&state->pkt_list, &part) != 0) {
        state->base.err_detail = "Packet list full";
        return VPK_STATUS_ERROR;
      }
      // The partitions lie back to back in the buffer, so stepping by each size reaches the next
      // partition and, after the last, the place for the next frame.
      cursor += part.data.frame.sz;
      remaining -= part.data.frame.sz;
    }
  }
  return VPK_STATUS_OK;
}

int Vp8eEncode(vpk_codec_alg_priv* state, const vpk_img* img, int64_t pts,
               unsigned long duration, long flags, unsigned long) {
  if (state->cfg.rc_target_kbps == 0) {
    // Nothing is coded. The packet list is emptied, where it could be left as
    // the last call made it: its packets would be handed out again as if this
    // call had coded them, and a caller would send the last frame twice.
    state->pkt_list.cnt = 0;
    return VPK_STATUS_OK;
  }
  int res = VPK_STATUS_OK;
  if (img != nullptr) res = ValidateImage(state, *img);
  // The stored settings passed the looser check when they were set; this call adds the
  // constant-quality level test. A failure here is kept in res rather than returned at once, so
  // the packet list is still emptied below.
  if (res == VPK_STATUS_OK) res = ValidateConfig(state, state->cfg, state->vp8_cfg, true);
  vp8_compressor* cpi = state->cpi;
  // The first coding call moves the compressor to mode 0. Later calls find it set and skip the
  // work, since ApplyConfig preserves the value.
  if (cpi != nullptr && state->oxcf.mode != 0) {
    state->oxcf.mode = 0;
    const int applied = vp8_run_guarded(&cpi->common.error, [&] {
      vp8_compressor_apply_settings(cpi, &state->oxcf);
    });
    if (applied != VPK_STATUS_OK && res == VPK_STATUS_OK) {
      state->base.err_detail = "Failed to apply the encoder configuration";
      res = applied;
    }
  }
  // Emptied before the remaining early returns, so a failed call does not leave the previous
  // call's packets to be iterated again.
  state->pkt_list.cnt = 0;
  state->pkt_list.max = kVpkPacketListCapacity;
  // Asking to refresh a buffer and to leave it alone cannot both hold. The test precedes the flag
  // handling below, so a refused call changes no reference or entropy choice.
  if (((flags & VP8_ENC_NO_UPDATE_GOLDEN) && (flags & VP8_ENC_FORCE_GOLDEN)) ||
      ((flags & VP8_ENC_NO_UPDATE_ALTREF) && (flags & VP8_ENC_FORCE_ALTREF))) {
    state->base.err_detail = "Conflicting flags.";
    return VPK_STATUS_BAD_PARAM;
  }
  if (cpi != nullptr) {
    // Without one of these flags the call is skipped, so a mask set earlier through CtrlFlags is
    // not overwritten with 7.
    if (flags & (VP8_ENC_NO_REF_LAST | VP8_ENC_NO_REF_GOLDEN | VP8_ENC_NO_REF_ALTREF)) {
      // Bit 1 is the last frame, 2 the golden and 4 the alternate reference. Excluding only the
      // golden frame gives 7 & ~2 = 5.
      int ref = 7;
      if (flags & VP8_ENC_NO_REF_LAST) ref &= ~1;
      if (flags & VP8_ENC_NO_REF_GOLDEN) ref &= ~2;
      if (flags & VP8_ENC_NO_REF_ALTREF) ref &= ~4;
      vp8_compressor_use_references(cpi, ref);
    }
    if (flags & (VP8_ENC_NO_UPDATE_LAST | VP8_ENC_FORCE_GOLDEN | VP8_ENC_NO_UPDATE_GOLDEN |
                 VP8_ENC_NO_UPDATE_ALTREF | VP8_ENC_FORCE_ALTREF)) {
      // The force flags clear nothing, yet they bring the code here: forcing golden alone requests
      // a refresh of all three buffers with 7, and adding the flag against updating the last frame
      // turns that into 6.
      int upd = 7;
      if (flags & VP8_ENC_NO_UPDATE_LAST) upd &= ~1;
      if (flags & VP8_ENC_NO_UPDATE_GOLDEN) upd &= ~2;
      if (flags & VP8_ENC_NO_UPDATE_ALTREF) upd &= ~4;
      vp8_compressor_refresh_references(cpi, upd);
    }
    if (flags & VP8_ENC_NO_UPDATE_ENTROPY) vp8_compressor_keep_entropy(cpi, 0);
  }
  if (state->cfg.kf_mode == VPK_KF_AUTO && state->cfg.kf_min_dist == state->cfg.kf_max_dist) {
    // With both distances at 30, calls 1 to 30 count up to 30 and call 31 exceeds it, forcing a
    // key frame. Restarting at 1 counts that call as the first of the next interval, so the
    // following one is forced at call 61. With both at 0, each call forces one.
    if (++state->fixed_kf_cntr > state->cfg.kf_min_dist) {
      flags |= VPK_ENC_FORCE_KEY_FRAME;
      state->fixed_kf_cntr = 1;
    }
  }
  // Validation failures kept in res leave here, before the image is touched.
  if (res != VPK_STATUS_OK || cpi == nullptr) return res;
  const int init_flags = state->base.init_flags;
  const bool partitions = (init_flags & VPK_INIT_OUTPUT_PARTITION) != 0;
  cpi->psnr_packets = (init_flags & VPK_INIT_PSNR) != 0 ? 1 : 0;
  cpi->output_partitions = partitions ? 1 : 0;
  if (img != nullptr) {
    const int64_t start = ToTicks(pts, state->cfg.g_timebase);
    // The end is converted from the summed time rather than by adding a converted duration, so the
    // end of one frame equals the start of the next and rounding does not build up.
    const int64_t end = ToTicks(pts + static_cast<int64_t>(duration), state->cfg.g_timebase);
    vp8_frame_buffer sd;
    vpk_img_as_frame(*img, &sd);
    // Only the key frame request is passed as a frame flag; the reference and entropy flags have
    // already been applied by the calls above.
    const unsigned lib_flags =
        ((flags | state->pending_flags) & VPK_ENC_FORCE_KEY_FRAME) ? kVp8FrameIsKey : 0;
    if (vp8_compressor_receive_frame(cpi, lib_flags, &sd, start, end, true) != 0) {
      // The detail text belongs to the compressor's error record and is borrowed, not copied. If
      // the record holds no status although the call failed, the general error is returned so that
      // the failure is not lost.
      state->base.err_detail =
          cpi->common.error.has_detail ? cpi->common.error.detail : nullptr;
      res = cpi->common.error.status != VPK_STATUS_OK ? cpi->common.error.status
                                                      : VPK_STATUS_ERROR;
    }
    // Cleared whether or not the frame was accepted. A flush without an image does not reach this
    // line, so a request waiting from a control survives it.
    state->pending_flags = 0;
  }
  if (res != VPK_STATUS_OK) return res;
  // A call without an image is a flush, which tells the compressor to give up the frames it still
  // holds.
  res = CollectPackets(state, img == nullptr, partitions);
  // The image is the caller's again: a frame not coded yet keeps a copy.
  vp8_compressor_keep_received_frame(cpi);
  return res;
}

// The iterator is the address of the packet returned last, and null starts at the front. At the
// end it is not moved, so further calls keep returning null until the list is filled again.
const vpk_enc_packet* Vp8eNextPacket(vpk_codec_alg_priv* state, vpk_codec_iter* iter) {
  const vpk_enc_packet* first = state->pkt_list.pkts;
  const vpk_enc_packet* next =
      *iter == nullptr ? first : static_cast<const vpk_enc_packet*>(*iter) + 1;
  if (next >= first + state->pkt_list.cnt) return nullptr;
  *iter = next;
  return next;
}

int Vp8eSetConfig(vpk_codec_alg_priv* state, const vpk_enc_config* cfg) {
  // These two lag tests precede the general validation, so a change refused for its lag gets the
  // specific message rather than the range error.
  if ((cfg->g_w != state->cfg.g_w || cfg->g_h != state->cfg.g_h) && cfg->g_lag_in_frames > 1) {
    state->base.err_detail = "Cannot change width or height after initialization";
    return VPK_STATUS_BAD_PARAM;
  }
  if (cfg->g_lag_in_frames > state->cfg.g_lag_in_frames) {
    state->base.err_detail = "Cannot increase lag_in_frames";
    return VPK_STATUS_BAD_PARAM;
  }
  const int res = ValidateConfig(state, *cfg, state->vp8_cfg, false);
  if (res != VPK_STATUS_OK) return res;
  // SizeOutput reads the stored configuration, so the new one has to be in place first. The old
  // copy restores it if the buffer cannot grow, which keeps the configuration and the buffer size
  // in step.
  const vpk_enc_config old = state->cfg;
  state->cfg = *cfg;
  const int sized = SizeOutput(state);
  if (sized != VPK_STATUS_OK) {
    state->cfg = old;
    return sized;
  }
  return ApplyConfig(state);
}

vpk_img* Vp8eGetPreview(vpk_codec_alg_priv* state) {
  if (state->cpi == nullptr) return nullptr;
  // Post-processing settings apply to the preview alone, and are read anew at each call.
  vp8_postproc_request request;
  request.flags = static_cast<uint32_t>(state->preview_ppcfg.post_proc_flag);
  request.deblocking_level = state->preview_ppcfg.deblocking_level;
  request.noise_level = state->preview_ppcfg.noise_level;
  vp8_frame_buffer shown;
  if (vp8_compressor_get_preview(state->cpi, &shown, &request) != 0) return nullptr;
  vpk_img_from_frame(&state->preview_img, shown, nullptr);
  // The stored size is set to the display size, so the caller sees no border or alignment in it.
  // The image is a member of the state and is overwritten by the next preview.
  state->preview_img.w = state->preview_img.d_w;
  state->preview_img.h = state->preview_img.d_h;
  return &state->preview_img;
}

// Checks that a caller's image has the geometry of the reference buffers
// (the coded size rounded up to whole macroblocks), as the decoder does. The
// copy in either direction would otherwise assume equal sizes and read or
// write past the rows of a smaller image, so another size is refused.
int ReferenceImage(vpk_codec_alg_priv* state, void* arg, vpk_ref_frame** ref,
                   vp8_frame_buffer* fb) {
  if (arg == nullptr) return VPK_STATUS_BAD_PARAM;
  if (state->cpi == nullptr) return VPK_STATUS_ERROR;
  *ref = static_cast<vpk_ref_frame*>(arg);
  const vp8_common& cm = state->cpi->common;
  const vpk_img& img = (*ref)->img;
  vpk_img_as_frame(img, fb);
  // The last-frame buffer stands for all references here, since they share one geometry. For
  // 1920x1080 that is 1920x1088 luma and 960x544 chroma.
  const vp8_frame_buffer& held = cm.frame_buffers[cm.last_fb_index];
  if (fb->y_width != held.y_width || fb->y_height != held.y_height ||
      fb->uv_width != held.uv_width || fb->uv_height != held.uv_height ||
      img.planes[VPK_PLANE_Y] == nullptr || img.planes[VPK_PLANE_U] == nullptr ||
      img.planes[VPK_PLANE_V] == nullptr) {
    state->base.err_detail = "Incorrect buffer dimensions";
    return VPK_STATUS_BAD_PARAM;
  }
  return VPK_STATUS_OK;
}

int CtrlEncSetReference(vpk_codec_alg_priv* state, int, void* arg) {
  vpk_ref_frame* ref = nullptr;
  vp8_frame_buffer fb;
  const int res = ReferenceImage(state, arg, &ref, &fb);
  if (res != VPK_STATUS_OK) return res;
  // Reached only once the geometry matches, since the copy takes it for granted; frame_type
  // selects the reference to replace.
  vp8_compressor_write_reference(state->cpi, ref->frame_type, &fb);
  return VPK_STATUS_OK;
}

int CtrlEncCopyReference(vpk_codec_alg_priv* state, int, void* arg) {
  vpk_ref_frame* ref = nullptr;
  vp8_frame_buffer fb;
  const int res = ReferenceImage(state, arg, &ref, &fb);
  if (res != VPK_STATUS_OK) return res;
  vp8_compressor_read_reference(state->cpi, ref->frame_type, &fb);
  return VPK_STATUS_OK;
}

int CtrlPreviewPostproc(vpk_codec_alg_priv* state, int, void* arg) {
  if (arg == nullptr) return VPK_STATUS_BAD_PARAM;
  // Copied by value and needing no compressor, so it can be set at any time; the next preview uses
  // it.
  state->preview_ppcfg = *static_cast<const vpk_postproc_config*>(arg);
  return VPK_STATUS_OK;
}

int CtrlFlags(vpk_codec_alg_priv* state, int id, void* arg) {
  if (arg == nullptr) return VPK_STATUS_BAD_PARAM;
  if (state->cpi == nullptr) return VPK_STATUS_ERROR;
  const int value = *static_cast<const int*>(arg);
  if (id == VP8_CTRL_UPDATE_ENTROPY) {
    // Takes any value, unlike the reference masks, which are limited to the three bits 0..7. A
    // mask outside that range changes nothing and the control still returns success.
    vp8_compressor_keep_entropy(state->cpi, value);
  } else if (value >= 0 && value <= 7) {
    if (id == VP8_CTRL_UPDATE_REFERENCE) {
      vp8_compressor_refresh_references(state->cpi, value);
    } else {
      vp8_compressor_use_references(state->cpi, value);
    }
  }
  return VPK_STATUS_OK;
}

int CtrlRoiMap(vpk_codec_alg_priv* state, int, void* arg) {
  if (arg == nullptr) return VPK_STATUS_BAD_PARAM;
  if (state->cpi == nullptr) return VPK_STATUS_ERROR;
  const vpk_roi_map* roi = static_cast<const vpk_roi_map*>(arg);
  // The bound is tested before the casts, so a huge unsigned count cannot become a negative int.
  // The short circuit keeps such a map from reaching the compressor at all.
  if (roi->rows > 0xffff || roi->cols > 0xffff ||
      vp8_compressor_set_roi(state->cpi, roi->roi_map, static_cast<int>(roi->rows),
                             static_cast<int>(roi->cols), roi->delta_q, roi->delta_lf,
                             roi->static_threshold) != 0) {
    return VPK_STATUS_BAD_PARAM;
  }
  return VPK_STATUS_OK;
}

int CtrlActiveMap(vpk_codec_alg_priv* state, int, void* arg) {
  if (arg == nullptr) return VPK_STATUS_BAD_PARAM;
  if (state->cpi == nullptr) return VPK_STATUS_ERROR;
  const vpk_active_map* map = static_cast<const vpk_active_map*>(arg);
  // As for the region map, the counts are bounded before they are narrowed to int; the compressor
  // then decides whether they fit the frame.
  if (map->rows > 0xffff || map->cols > 0xffff ||
      vp8_compressor_set_active_map(state->cpi, map->active_map, static_cast<int>(map->rows),
                                    static_cast<int>(map->cols)) != 0) {
    return VPK_STATUS_BAD_PARAM;
  }
  return VPK_STATUS_OK;
}

int CtrlScaleMode(vpk_codec_alg_priv* state, int, void* arg) {
  if (arg == nullptr) return VPK_STATUS_BAD_PARAM;
  if (state->cpi == nullptr) return VPK_STATUS_ERROR;
  const vpk_scaling_mode* mode = static_cast<const vpk_scaling_mode*>(arg);
  if (vp8_compressor_set_scaling(state->cpi, mode->h_scaling_mode, mode->v_scaling_mode) != 0) {
    return VPK_STATUS_BAD_PARAM;
  }
  // VP8 carries the frame size and scaling only in key frame headers, so the new mode can take
  // effect only with a key frame. The request waits for the next image.
  state->pending_flags |= VPK_ENC_FORCE_KEY_FRAME;
  return VPK_STATUS_OK;
}

int CtrlSetParam(vpk_codec_alg_priv* state, int id, void* arg) {
  if (arg == nullptr) return VPK_STATUS_BAD_PARAM;
  const int value = *static_cast<const int*>(arg);
  // A negative argument wraps to a very large number, so a plain upper limit refuses it: -1 for
  // cq_level becomes 4294967295, above 63. Settings that may be negative, such as cpu_used, take
  // the signed value instead.
  const unsigned u = static_cast<unsigned>(value);
  // The change is made on a copy and stored only after validation, so a refused value leaves the
  // current settings as they were.
  vp8_enc_extra_config v = state->vp8_cfg;
  switch (id) {
    case VP8_CTRL_SET_CPU_USED: v.cpu_used = value; break;
    case VP8_CTRL_SET_AUTO_ALT_REF: v.enable_auto_alt_ref = u; break;
    case VP8_CTRL_SET_NOISE_SENSITIVITY: v.noise_sensitivity = u; break;
    case VP8_CTRL_SET_SHARPNESS: v.Sharpness = u; break;
    case VP8_CTRL_SET_STATIC_THRESHOLD: v.static_threshold = u; break;
    case VP8_CTRL_SET_TOKEN_PARTITIONS: v.token_partitions = value; break;
    case VP8_CTRL_SET_ARNR_MAX_FRAMES: v.arnr_max_frames = u; break;
    case VP8_CTRL_SET_ARNR_STRENGTH: v.arnr_strength = u; break;
    case VP8_CTRL_SET_ARNR_TYPE: v.arnr_type = u; break;
    case VP8_CTRL_SET_TUNING: v.tuning = value; break;
    case VP8_CTRL_SET_CQ_LEVEL: v.cq_level = u; break;
    case VP8_CTRL_SET_MAX_INTRA_BITRATE_PCT: v.max_intra_bitrate_pct = u; break;
    default: return VPK_STATUS_ERROR;
  }
  const int res = ValidateConfig(state, state->cfg, v, false);
  if (res != VPK_STATUS_OK) return res;
  state->vp8_cfg = v;
  return ApplyConfig(state);
}

int CtrlQuantizer(vpk_codec_alg_priv* state, int id, void* arg) {
  if (arg == nullptr) return VPK_STATUS_BAD_PARAM;
  if (state->cpi == nullptr) return VPK_STATUS_ERROR;
  const int q = vp8_compressor_last_q(state->cpi);
  *static_cast<int*>(arg) = id == VP8_CTRL_GET_LAST_Q ? q : vp8_q_to_public_scale(q);
  return VPK_STATUS_OK;
}

// Pairs each control id with its handler and ends at id -1. Handlers shared by several ids, such
// as CtrlSetParam, tell them apart by the id they receive.
const vpk_ctrl_map kEncoderControls[] = {
    {VP8_CTRL_SET_REFERENCE, CtrlEncSetReference},
    {VP8_CTRL_COPY_REFERENCE, CtrlEncCopyReference},
    {VP8_CTRL_SET_POSTPROC, CtrlPreviewPostproc},
    {VP8_CTRL_UPDATE_ENTROPY, CtrlFlags},
    {VP8_CTRL_UPDATE_REFERENCE, CtrlFlags},
    {VP8_CTRL_USE_REFERENCE, CtrlFlags},
    {VP8_CTRL_SET_ROI_MAP, CtrlRoiMap},
    {VP8_CTRL_SET_ACTIVE_MAP, CtrlActiveMap},
    {VP8_CTRL_SET_SCALE_MODE, CtrlScaleMode},
    {VP8_CTRL_SET_CPU_USED, CtrlSetParam},
    {VP8_CTRL_SET_AUTO_ALT_REF, CtrlSetParam},
    {VP8_CTRL_SET_NOISE_SENSITIVITY, CtrlSetParam},
    {VP8_CTRL_SET_SHARPNESS, CtrlSetParam},
    {VP8_CTRL_SET_STATIC_THRESHOLD, CtrlSetParam},
    {VP8_CTRL_SET_TOKEN_PARTITIONS, CtrlSetParam},
    {VP8_CTRL_GET_LAST_Q, CtrlQuantizer},
    {VP8_CTRL_GET_LAST_Q_0_63, CtrlQuantizer},
    {VP8_CTRL_SET_ARNR_MAX_FRAMES, CtrlSetParam},
    {VP8_CTRL_SET_ARNR_STRENGTH, CtrlSetParam},
    {VP8_CTRL_SET_ARNR_TYPE, CtrlSetParam},
    {VP8_CTRL_SET_TUNING, CtrlSetParam},
    {VP8_CTRL_SET_CQ_LEVEL, CtrlSetParam},
    {VP8_CTRL_SET_MAX_INTRA_BITRATE_PCT, CtrlSetParam},
    {-1, nullptr},
};

const vpk_enc_config_map kEncoderConfigs[] = {
    {0, &kDefaultConfig},
    {-1, nullptr},
};

// The initialisers are positional, so their order must follow the fields of vpk_codec_interface; a
// null marks an operation this encoder does not provide.
const vpk_codec_interface kVp8Encoder = {
    "Drovo Project VP8 Encoder v1.1.0",
    VPK_CODEC_ABI_VERSION,
    VPK_CAP_ENCODER | VPK_CAP_PSNR | VPK_CAP_OUTPUT_PARTITION,
    Vp8eInit,
    Vp8eDestroy,
    kEncoderControls,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    kEncoderConfigs,
    Vp8eEncode,
    Vp8eNextPacket,
    Vp8eSetConfig,
    nullptr,
    Vp8eGetPreview,
    nullptr,
};

}  // namespace

// The table is constant and has static storage, so each call returns the same pointer and the
// caller does not free it.
const vpk_codec_interface* vpk_codec_vp8_cx() { return &kVp8Encoder; }
