// The decoder interface table and its operations and controls.
#include <cstdlib>
#include <cstring>
#include <new>

#include "vpk/decoder/vp8_decoder.h"
#include "vpk/vpk_codec.h"

namespace {

// The decoder's instance state. The encoder interface defines the shared
// opaque name for its own state, so this one has a name of its own (two
// definitions of one name would be a single type to the linker, and one
// interface's constructor could build the other's state) and is reached
// from the interface's pointer by a cast.
struct Vp8dState {
  // The context's priv points at this member, while base.alg_priv points at the whole state.
  vpk_codec_private base;
  vpk_dec_config cfg;
  vp8_stream_info si;
  // 1 from init until the decoder instance has been created.
  int defer_alloc = 0;
  int decoder_init = 0;
  // Stays set after a failed creation. While there is no instance, it turns a failed peek into
  // VPK_STATUS_ERROR.
  int creation_failed = 0;
  vp8_decoder* pbi = nullptr;
  vpk_postproc_config postproc;
  // Set once the caller has supplied postprocessing settings, so that the defaults do not replace
  // them.
  int postproc_set = 0;
  vpk_img img;
  // 1 when the latest decode call produced a picture, which is then in |img|.
  int img_avail = 0;
  // Describes the allocation this state itself lives in.
  vp8_mem_seg seg;
};

// Undoes the cast made in Vp8dInit, so it is valid just for pointers that came from there.
Vp8dState* StateOf(vpk_codec_alg_priv* priv) { return reinterpret_cast<Vp8dState*>(priv); }

constexpr unsigned kDecoderSegmentId = 256;

void FreeSegment(vp8_mem_seg* seg) {
  free(seg->base);
  seg->base = nullptr;
}

// Asks for enough extra bytes to round the start up to the alignment. |base| keeps the address
// calloc returned, because that is the one free needs.
int AllocSegment(vp8_mem_seg* seg) {
  void* raw = calloc(1, seg->sz + seg->align - 1 + sizeof(void*));
  if (raw == nullptr) return VPK_STATUS_NO_MEMORY;
  seg->base = raw;
  seg->dtor = FreeSegment;
  return VPK_STATUS_OK;
}

// Rounds up to a multiple of the alignment, which must be a power of two. With 8, 0x1005 becomes
// 0x100c and then 0x1008, while 0x1008 stays where it is.
Vp8dState* SegmentState(const vp8_mem_seg& seg) {
  const uintptr_t at = (reinterpret_cast<uintptr_t>(seg.base) + seg.align - 1) &
                       ~static_cast<uintptr_t>(seg.align - 1);
  return reinterpret_cast<Vp8dState*>(at);
}

// Builds the state but no decoder, since the picture size is not known before the first key frame.
// A context that already has a state is left untouched and reported as fine.
int Vp8dInit(vpk_codec_context* ctx, vpk_mr_config*) {
  if (ctx->priv != nullptr) return VPK_STATUS_OK;
  vp8_mem_seg seg;
  seg.id = kDecoderSegmentId;
  seg.sz = sizeof(Vp8dState);
  seg.align = 8;
  seg.flags = 1;
  if (AllocSegment(&seg) != VPK_STATUS_OK) return VPK_STATUS_NO_MEMORY;
  Vp8dState* state = new (SegmentState(seg)) Vp8dState();
  // Stored after construction, because the constructor would overwrite a value put there earlier.
  state->seg = seg;
  state->base.sz = sizeof(state->base);
  state->base.iface = ctx->iface;
  state->base.alg_priv = reinterpret_cast<vpk_codec_alg_priv*>(state);
  state->base.init_flags = ctx->init_flags;
  state->si.sz = sizeof(state->si);
  if (ctx->config != nullptr) {
    state->cfg = *static_cast<const vpk_dec_config*>(ctx->config);
  }
  // The context now refers to the state's copy, so the caller's configuration need not outlive
  // this call.
  ctx->config = &state->cfg;
  ctx->priv = &state->base;
  state->defer_alloc = 1;
  return VPK_STATUS_OK;
}

int Vp8dDestroy(vpk_codec_alg_priv* priv) {
  Vp8dState* state = StateOf(priv);
  vp8_decoder_remove(state->pbi);
  // The segment record lies inside the memory about to be freed, so it is copied out before the
  // destructor runs and the copy is used for the release.
  vp8_mem_seg seg = state->seg;
  state->~Vp8dState();
  seg.dtor(&seg);
  return VPK_STATUS_OK;
}

// Reads the size from a key frame header: a 3-byte tag, a 3-byte start code and two 16-bit
// little-endian sides, 10 bytes in all. A set lowest bit in the first byte marks an inter frame,
// which returns an error with is_kf at 0.
int Vp8dPeekInfo(const uint8_t* data, unsigned size, vp8_stream_info* si) {
  if (data == nullptr || size == 0) return VPK_STATUS_BAD_PARAM;
  si->is_kf = 0;
  if (size < 10 || (data[0] & 1)) return VPK_STATUS_BAD_BITSTREAM;
  si->is_kf = 1;
  if (data[3] != 0x9d || data[4] != 0x01 || data[5] != 0x2a) return VPK_STATUS_BAD_BITSTREAM;
  // The low 14 bits are the side and the top two are a scaling code. Bytes 0x80 0x42 make 0x4280,
  // which masks to 0x0280, a width of 640.
  si->w = (data[6] | (data[7] << 8)) & 0x3fff;
  si->h = (data[8] | (data[9] << 8)) & 0x3fff;
  if (si->w == 0 && si->h == 0) return VPK_STATUS_BAD_BITSTREAM;
  return VPK_STATUS_OK;
}

int Vp8dGetInfo(vpk_codec_alg_priv* priv, vp8_stream_info* si) {
  Vp8dState* state = StateOf(priv);
  // Copies no more than the size the caller declared, so a caller with a shorter structure gets
  // its leading fields. The size is written back afterwards because the copy has overwritten it.
  const unsigned sz = si->sz >= sizeof(vp8_stream_info) ? sizeof(vp8_stream_info) : si->sz;
  memcpy(si, &state->si, sz);
  si->sz = sz;
  return VPK_STATUS_OK;
}

// A configured side (0: none) as the decoder's limit.
int SideLimit(unsigned configured) {
  // A configured side above kVp8MaxDecodeDimension counts as not configured. The comparison is
  // made unsigned, before the cast, so a huge value cannot turn into a negative int.
  return vp8_decoder_side_limit(configured > static_cast<unsigned>(kVp8MaxDecodeDimension)
                                    ? 0
                                    : static_cast<int>(configured));
}

// Creates the instance on the first key frame: 0 when there is one.
int EnsureInstance(Vp8dState* state, const uint8_t* data, unsigned size) {
  // A height of 0 in |si| means that no size is known yet. Both failure paths put it back to 0, so
  // the next call peeks at its own data and does not reuse a stale size.
  if (state->decoder_init) return VPK_STATUS_OK;
  if (state->si.h == 0) {
    const int res = Vp8dPeekInfo(data, size, &state->si);
    if (res != VPK_STATUS_OK) {
      state->si.h = 0;
      // After a failed creation the stream stays broken until a key frame.
      // The creation is tried again on the next key frame, and until then
      // every call reports the error: taking no second try and answering
      // later calls with success would report frames that were never
      // decoded as decoded, with no way back.
      return state->creation_failed ? VPK_STATUS_ERROR : res;
    }
  }
  vp8_decoder_config config;
  config.width = static_cast<int>(state->si.w);
  config.height = static_cast<int>(state->si.h);
  config.version = 9;
  config.max_threads = static_cast<int>(state->cfg.threads);
  config.max_width = SideLimit(state->cfg.w);
  config.max_height = SideLimit(state->cfg.h);
  config.error_concealment = (state->base.init_flags & VPK_INIT_ERROR_CONCEALMENT) ? 1 : 0;
  config.input_fragments = (state->base.init_flags & VPK_INIT_INPUT_FRAGMENTS) ? 1 : 0;
  state->pbi = vp8_decoder_create(&config);
  if (state->pbi == nullptr) {
    state->creation_failed = 1;
    state->si.h = 0;
    return VPK_STATUS_ERROR;
  }
  // Defaults for a caller that asked for postprocessing at init but has not sent settings through
  // the control.
  if (!state->postproc_set && (state->base.init_flags & VPK_INIT_POSTPROC)) {
    state->postproc.post_proc_flag = 0x403;
    state->postproc.deblocking_level = 4;
    state->postproc.noise_level = 0;
  }
  state->decoder_init = 1;
  state->defer_alloc = 0;
  return VPK_STATUS_OK;
}

int Vp8dDecode(vpk_codec_alg_priv* priv, const uint8_t* data, unsigned size, void* user_priv,
               long deadline) {
  Vp8dState* state = StateOf(priv);
  // Cleared before anything can fail, so a call that returns an error does not offer the previous
  // picture again.
  state->img_avail = 0;
  state->base.err_detail = nullptr;
  // Key frames announcing a side above the limit (the configured size, else
  // kVp8MaxDecodeDimension) are refused before they size anything.
  vp8_stream_info peeked;
  // Checked on each call, not just before creation, because a later key frame may announce a new
  // size. Data that fails the peek, inter frames included, passes on to the steps below.
  if (data != nullptr && Vp8dPeekInfo(data, size, &peeked) == VPK_STATUS_OK &&
      (peeked.w > static_cast<unsigned>(SideLimit(state->cfg.w)) ||
       peeked.h > static_cast<unsigned>(SideLimit(state->cfg.h)))) {
    return VPK_STATUS_BAD_BITSTREAM;
  }
  int res = EnsureInstance(state, data, size);
  if (res != VPK_STATUS_OK) return res;
  vp8_decoder* pbi = state->pbi;
  if (vp8_decoder_receive(pbi, size, data, deadline) != 0) {
    // The detail text is the decoder's own, and the next decode call drops the pointer to it.
    const vp8_error_info& error = pbi->common.error;
    state->base.err_detail = error.has_detail ? error.detail : nullptr;
    return error.status;
  }
  vp8_frame_buffer shown;
  int64_t ts = 0, end = 0;
  vp8_postproc_request request;
  request.flags = static_cast<uint32_t>(state->postproc.post_proc_flag);
  request.deblocking_level = state->postproc.deblocking_level;
  request.noise_level = state->postproc.noise_level;
  const bool postprocess = (state->base.init_flags & VPK_INIT_POSTPROC) != 0;
  // A nonzero result means there is nothing to show. The call still succeeds, so callers learn
  // whether there is a picture from Vp8dNextImage.
  if (vp8_decoder_get_frame(pbi, &shown, &ts, &end, postprocess ? &request : nullptr) == 0) {
    vpk_img_from_frame(&state->img, shown, user_priv);
    state->img_avail = 1;
  }
  return VPK_STATUS_OK;
}

vpk_img* Vp8dNextImage(vpk_codec_alg_priv* priv, vpk_codec_iter* iter) {
  Vp8dState* state = StateOf(priv);
  // Gives out one picture per decode call. The iterator becomes non-null with it, so a second call
  // with the same iterator ends the list.
  if (state->img_avail && *iter == nullptr) {
    *iter = &state->img;
    return &state->img;
  }
  return nullptr;
}

int Vp8dGetMemSeg(const vpk_codec_context* ctx, vp8_mem_seg* seg, vpk_codec_iter* iter) {
  // There is a single segment to report, so a non-null iterator means it has already been given.
  // The values match those Vp8dInit uses.
  if (*iter != nullptr) return VPK_STATUS_LIST_END;
  *seg = vp8_mem_seg{};
  seg->id = kDecoderSegmentId;
  seg->sz = sizeof(Vp8dState);
  seg->align = 8;
  seg->flags = 1;
  *iter = ctx;
  return VPK_STATUS_OK;
}

int Vp8dSetMemSeg(vpk_codec_context* ctx, const vp8_mem_seg* seg) {
  // Looks at the segment's id alone; the state is then built in memory that Vp8dInit allocates
  // itself.
  if (ctx->priv != nullptr || seg->id != kDecoderSegmentId) return VPK_STATUS_ERROR;
  return Vp8dInit(ctx, nullptr);
}

int CtrlSetReference(vpk_codec_alg_priv* priv, int, void* arg) {
  Vp8dState* state = StateOf(priv);
  if (arg == nullptr) return VPK_STATUS_BAD_PARAM;
  // There are no reference frames before the first key frame has created the instance.
  if (state->pbi == nullptr) return VPK_STATUS_ERROR;
  const vpk_ref_frame* ref = static_cast<const vpk_ref_frame*>(arg);
  vp8_frame_buffer fb;
  vpk_img_as_frame(ref->img, &fb);
  return vp8_decoder_set_reference(state->pbi, ref->frame_type, &fb);
}

int CtrlCopyReference(vpk_codec_alg_priv* priv, int, void* arg) {
  Vp8dState* state = StateOf(priv);
  if (arg == nullptr) return VPK_STATUS_BAD_PARAM;
  if (state->pbi == nullptr) return VPK_STATUS_ERROR;
  vpk_ref_frame* ref = static_cast<vpk_ref_frame*>(arg);
  vp8_frame_buffer fb;
  vpk_img_as_frame(ref->img, &fb);
  return vp8_decoder_get_reference(state->pbi, ref->frame_type, &fb);
}

// Works before the instance exists, unlike the reference controls. The settings take effect only
// if the context was opened with VPK_INIT_POSTPROC.
int CtrlSetPostproc(vpk_codec_alg_priv* priv, int, void* arg) {
  Vp8dState* state = StateOf(priv);
  if (arg == nullptr) return VPK_STATUS_BAD_PARAM;
  state->postproc = *static_cast<const vpk_postproc_config*>(arg);
  state->postproc_set = 1;
  return VPK_STATUS_OK;
}

// Answers for control ids the table lists but the decoder does not support.
int CtrlIncapable(vpk_codec_alg_priv*, int, void*) { return VPK_STATUS_INCAPABLE; }

// Reports which references the latest frame refreshed, as a sum of 1 for last, 2 for golden and 4
// for alt-ref: last and alt-ref together give 5.
int CtrlRefUpdates(vpk_codec_alg_priv* priv, int, void* arg) {
  Vp8dState* state = StateOf(priv);
  if (arg == nullptr) return VPK_STATUS_BAD_PARAM;
  if (state->pbi == nullptr) return VPK_STATUS_ERROR;
  const vp8_common& cm = state->pbi->common;
  *static_cast<int*>(arg) =
      cm.refresh_last_frame + 2 * cm.refresh_golden_frame + 4 * cm.refresh_alt_ref_frame;
  return VPK_STATUS_OK;
}

int CtrlCorrupted(vpk_codec_alg_priv* priv, int, void* arg) {
  Vp8dState* state = StateOf(priv);
  if (arg == nullptr) return VPK_STATUS_BAD_PARAM;
  if (state->pbi == nullptr) return VPK_STATUS_ERROR;
  // With no frame to show, the answer is 0.
  const vp8_frame_buffer* shown = state->pbi->common.frame_to_show;
  *static_cast<int*>(arg) = shown != nullptr && shown->corrupted ? 1 : 0;
  return VPK_STATUS_OK;
}

// Uses the same 1, 2, 4 weights as CtrlRefUpdates, but for the references the frame uses rather
// than those it refreshed.
int CtrlRefUsed(vpk_codec_alg_priv* priv, int, void* arg) {
  Vp8dState* state = StateOf(priv);
  if (arg == nullptr) return VPK_STATUS_BAD_PARAM;
  if (state->pbi == nullptr) return VPK_STATUS_ERROR;
  const vp8_common* cm = &state->pbi->common;
  *static_cast<int*>(arg) = vp8_decoder_uses_reference(cm, VP8_LAST_FRAME) +
                            2 * vp8_decoder_uses_reference(cm, VP8_GOLDEN_FRAME) +
                            4 * vp8_decoder_uses_reference(cm, VP8_ALTREF_FRAME);
  return VPK_STATUS_OK;
}

// The entry with id -1 and no handler marks the end of the table.
const vpk_ctrl_map kDecoderControls[] = {
    {VP8_CTRL_SET_REFERENCE, CtrlSetReference},
    {VP8_CTRL_COPY_REFERENCE, CtrlCopyReference},
    {VP8_CTRL_SET_POSTPROC, CtrlSetPostproc},
    {4, CtrlIncapable},
    {5, CtrlIncapable},
    {6, CtrlIncapable},
    {7, CtrlIncapable},
    {VP8_CTRL_GET_LAST_REF_UPDATES, CtrlRefUpdates},
    {VP8_CTRL_GET_FRAME_CORRUPTED, CtrlCorrupted},
    {VP8_CTRL_GET_LAST_REF_USED, CtrlRefUsed},
    {-1, nullptr},
};

// The entries are matched by position, so their order must follow the fields of
// vpk_codec_interface.
const vpk_codec_interface kVp8Decoder = {
    "Drovo Project VP8 Decoder v1.1.0",
    VPK_CODEC_ABI_VERSION,
    VPK_CAP_DECODER | VPK_CAP_POSTPROC | VPK_CAP_ERROR_CONCEALMENT | VPK_CAP_INPUT_FRAGMENTS,
    Vp8dInit,
    Vp8dDestroy,
    kDecoderControls,
    Vp8dGetMemSeg,
    Vp8dSetMemSeg,
    Vp8dPeekInfo,
    Vp8dGetInfo,
    Vp8dDecode,
    Vp8dNextImage,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

const vpk_codec_interface* vpk_codec_vp8_dx() { return &kVp8Decoder; }
