/*
 * Checks the arguments of each public call, forwards it to the function table of the chosen
 * decoder or encoder, and describes, allocates and frees images. An init call fills the context
 * and lets the interface create its private state; later calls need both the interface and that
 * state, until destroy clears them. Most context calls also store their result in the context's
 * err field, while the getters for frames and previews report failure only by returning null. The
 * image functions work without a context and share one plane layout, computed in
 * vpk_img_place_planes.
 */
#include "vpk/vpk_codec.h"

#include <cstdlib>
#include <cstring>

#include "vpk/core/vp8_common.h"
#include "vpk/core/vp8_frame_buffer.h"
#include "vpk/vpk_enc_config.h"

namespace {

// The capability each init flag needs, for a decoder or an encoder.
bool FlagsBacked(const vpk_codec_interface* iface, int flags, bool decoder) {
  // This bit means the same for both sides. The bits tested below do not: 0x10000 is
  // post-processing for a decoder but PSNR for an encoder, so the caller must say which side it
  // is.
  if ((flags & VPK_INIT_EXT_MEMORY) && !(iface->caps & VPK_CAP_EXT_MEMORY)) return false;
  if (decoder) {
    if ((flags & VPK_INIT_POSTPROC) && !(iface->caps & VPK_CAP_POSTPROC)) return false;
    if ((flags & VPK_INIT_ERROR_CONCEALMENT) && !(iface->caps & VPK_CAP_ERROR_CONCEALMENT)) {
      return false;
    }
    if ((flags & VPK_INIT_INPUT_FRAGMENTS) && !(iface->caps & VPK_CAP_INPUT_FRAGMENTS)) {
      return false;
    }
  } else {
    if ((flags & VPK_INIT_PSNR) && !(iface->caps & VPK_CAP_PSNR)) return false;
    if ((flags & VPK_INIT_OUTPUT_PARTITION) && !(iface->caps & VPK_CAP_OUTPUT_PARTITION)) {
      return false;
    }
  }
  return true;
}

// Fills the context and runs the interface's init; a failed init leaves
// the context empty but for the detail of the failure.
int RunInit(vpk_codec_context* ctx, const vpk_codec_interface* iface, const void* cfg,
            int flags, vpk_mr_config* mr = nullptr) {
  *ctx = vpk_codec_context{};
  // These fields are set before init runs because the interface receives the context and may read
  // its flags and configuration there.
  ctx->iface = iface;
  ctx->name = iface->name;
  ctx->init_flags = flags;
  ctx->config = cfg;
  const int res = iface->init(ctx, mr);
  if (res != VPK_STATUS_OK) {
    // The detail pointer is read first, since vpk_codec_destroy clears ctx->priv and the reset
    // below wipes the rest.
    const char* detail = ctx->priv != nullptr ? ctx->priv->err_detail : nullptr;
    // Destroy needs private state to work on; when init failed before creating it, there is
    // nothing to tear down.
    if (ctx->priv != nullptr) vpk_codec_destroy(ctx);
    *ctx = vpk_codec_context{};
    ctx->err_detail = detail;
  }
  // After a failure the context has been reset, so priv is null here and only a successful init
  // gets the back link.
  if (ctx->priv != nullptr) ctx->priv->iface = ctx->iface;
  return res;
}

// Accepts a null context, so argument checks can report a bad context through the same call as any
// other error.
int SetStatus(vpk_codec_context* ctx, int status) {
  if (ctx != nullptr) ctx->err = status;
  return status;
}

}  // namespace

// The caller's version is compared before any pointer is looked at, since a mismatch means the
// structures themselves may differ. A null cfg is passed on to the interface. When a check fails,
// only err is written and the rest of the context keeps its contents.
int vpk_codec_dec_init_ver(vpk_codec_context* ctx, const vpk_codec_interface* iface,
                           const vpk_dec_config* cfg, int flags, int ver) {
  int res;
  if (ver != VPK_DECODER_ABI_VERSION) {
    res = VPK_STATUS_ABI_MISMATCH;
  } else if (ctx == nullptr || iface == nullptr) {
    res = VPK_STATUS_BAD_PARAM;
  } else if (iface->abi_version != VPK_CODEC_ABI_VERSION) {
    res = VPK_STATUS_ABI_MISMATCH;
  } else if (!(iface->caps & VPK_CAP_DECODER) || !FlagsBacked(iface, flags, true)) {
    res = VPK_STATUS_INCAPABLE;
  } else {
    res = RunInit(ctx, iface, cfg, flags);
  }
  return SetStatus(ctx, res);
}

// Follows the same order of checks as the decoder init, but a configuration is required, so a null
// cfg is a bad parameter.
int vpk_codec_enc_init_ver(vpk_codec_context* ctx, const vpk_codec_interface* iface,
                           const vpk_enc_config* cfg, int flags, int ver) {
  int res;
  if (ver != VPK_ENCODER_ABI_VERSION) {
    res = VPK_STATUS_ABI_MISMATCH;
  } else if (ctx == nullptr || iface == nullptr || cfg == nullptr) {
    res = VPK_STATUS_BAD_PARAM;
  } else if (iface->abi_version != VPK_CODEC_ABI_VERSION) {
    res = VPK_STATUS_ABI_MISMATCH;
  } else if (!(iface->caps & VPK_CAP_ENCODER) || !FlagsBacked(iface, flags, false)) {
    res = VPK_STATUS_INCAPABLE;
  } else {
    res = RunInit(ctx, iface, cfg, flags);
  }
  return SetStatus(ctx, res);
}

// Both ctx and cfg must be arrays of at least num_enc elements, as dsf must be. The checks before
// the loop report through the first context only.
int vpk_codec_enc_init_multi_ver(vpk_codec_context* ctx, const vpk_codec_interface* iface,
                                 vpk_enc_config* cfg, int num_enc, int flags,
                                 const vpk_rational* dsf, int ver) {
  if (ver != VPK_ENCODER_ABI_VERSION) return SetStatus(ctx, VPK_STATUS_ABI_MISMATCH);
  if (ctx == nullptr || iface == nullptr || cfg == nullptr || dsf == nullptr || num_enc < 1 ||
      num_enc > 16) {
    return SetStatus(ctx, VPK_STATUS_BAD_PARAM);
  }
  if (iface->abi_version != VPK_CODEC_ABI_VERSION) return SetStatus(ctx, VPK_STATUS_ABI_MISMATCH);
  if (!(iface->caps & VPK_CAP_ENCODER) || !FlagsBacked(iface, flags, false)) {
    return SetStatus(ctx, VPK_STATUS_INCAPABLE);
  }
  void* mem_loc = nullptr;
  // The hook is optional. Whatever location it yields is handed to all the encoders, which is how
  // they can share mode information; without the hook they get null.
  if (iface->mr_get_mem_loc != nullptr) iface->mr_get_mem_loc(cfg, &mem_loc);
  int res = VPK_STATUS_OK;
  for (int i = 0; i < num_enc; ++i) {
    // The factor num/den must be at least 1, so 2/1 halves the size and 1/1 keeps it, while 1/2 is
    // refused.
    if (dsf[i].num < 1 || dsf[i].num > 4096 || dsf[i].den < 1 || dsf[i].den > dsf[i].num) {
      res = VPK_STATUS_BAD_PARAM;
      break;
    }
    vpk_mr_config mr;
    mr.mr_total_resolutions = static_cast<unsigned>(num_enc);
    // Ids run against the array order: with three encoders, contexts 0, 1 and 2 get ids 2, 1 and
    // 0. The lowest resolution thus has id 0, matching the encode loop, which starts at the last
    // context.
    mr.mr_encoder_id = static_cast<unsigned>(num_enc - 1 - i);
    mr.mr_down_sampling_factor_num = dsf[i].num;
    mr.mr_down_sampling_factor_den = dsf[i].den;
    mr.mr_low_res_mode_info = mem_loc;
    res = RunInit(&ctx[i], iface, &cfg[i], flags, &mr);
    if (res != VPK_STATUS_OK) {
      // RunInit has emptied this context, so its status is stored again here; the first context
      // receives the same result after the loop.
      SetStatus(&ctx[i], res);
      break;
    }
  }
  return SetStatus(ctx, res);
}

int vpk_codec_enc_config_default(const vpk_codec_interface* iface, vpk_enc_config* cfg,
                                 int usage) {
  // Negative usages are refused because -1 marks the end of the map.
  if (iface == nullptr || cfg == nullptr || usage < 0) return VPK_STATUS_BAD_PARAM;
  if (!(iface->caps & VPK_CAP_ENCODER) || iface->cfg_maps == nullptr) {
    return VPK_STATUS_INCAPABLE;
  }
  for (const vpk_enc_config_map* entry = iface->cfg_maps; entry->usage != -1; ++entry) {
    if (entry->usage == usage) {
      *cfg = *entry->cfg;
      // The shared default is copied before this write, so setting the usage changes the caller's
      // configuration and not the table's entry.
      cfg->g_usage_mode = static_cast<unsigned>(usage);
      return VPK_STATUS_OK;
    }
  }
  return VPK_STATUS_BAD_PARAM;
}

int vpk_codec_enc_config_set(vpk_codec_context* ctx, const vpk_enc_config* cfg) {
  if (ctx == nullptr || cfg == nullptr) return SetStatus(ctx, VPK_STATUS_BAD_PARAM);
  if (ctx->iface == nullptr || ctx->priv == nullptr) return SetStatus(ctx, VPK_STATUS_ERROR);
  if (!(ctx->iface->caps & VPK_CAP_ENCODER) || ctx->iface->cfg_set == nullptr) {
    return SetStatus(ctx, VPK_STATUS_INCAPABLE);
  }
  const int res = ctx->iface->cfg_set(ctx->priv->alg_priv, cfg);
  // The detail is copied whatever the result, so a message from an earlier call does not outlive
  // the interface's own.
  ctx->err_detail = ctx->priv->err_detail;
  return SetStatus(ctx, res);
}

// A null image is allowed with any duration and reaches the interface as null; a real image needs
// a non-zero duration. With several encoders, ctx and img are arrays in the same order, and the
// count comes from the first context's private state.
int vpk_codec_encode(vpk_codec_context* ctx, const vpk_img* img, int64_t pts,
                     unsigned long duration, long flags, unsigned long deadline) {
  if (ctx == nullptr || (img != nullptr && duration == 0)) {
    return SetStatus(ctx, VPK_STATUS_BAD_PARAM);
  }
  if (ctx->iface == nullptr || ctx->priv == nullptr) return SetStatus(ctx, VPK_STATUS_ERROR);
  if (!(ctx->iface->caps & VPK_CAP_ENCODER) || ctx->iface->encode == nullptr) {
    return SetStatus(ctx, VPK_STATUS_INCAPABLE);
  }
  // Floating-point arithmetic is double precision on this target already:
  // no precision switch is needed around the encoder's rate control.
  const int count = ctx->priv->enc_count;
  // A single encoder takes img as one image, so no array is assumed.
  if (count <= 1) {
    const int res = ctx->iface->encode(ctx->priv->alg_priv, img, pts, duration, flags, deadline);
    ctx->err_detail = ctx->priv->err_detail;
    return SetStatus(ctx, res);
  }
  // Several encoders: the lowest resolution (the last context) first.
  for (int i = count - 1; i >= 0; --i) {
    vpk_codec_context* c = &ctx[i];
    // Each element is checked just before use. A failure is stored in the element that failed, not
    // in the first context, and the higher resolutions after it are not encoded for this call.
    if (c->iface == nullptr || c->priv == nullptr) return SetStatus(c, VPK_STATUS_ERROR);
    const int res = c->iface->encode(c->priv->alg_priv, img != nullptr ? &img[i] : nullptr, pts,
                                     duration, flags, deadline);
    c->err_detail = c->priv->err_detail;
    if (res != VPK_STATUS_OK) return SetStatus(c, res);
  }
  return SetStatus(ctx, VPK_STATUS_OK);
}

// The iterator is owned by the caller and holds the position between calls. Once the checks pass,
// err is left as it was, so a null return does not by itself tell an error from the end of the
// packets.
const vpk_enc_packet* vpk_codec_get_cx_data(vpk_codec_context* ctx, vpk_codec_iter* iter) {
  if (ctx == nullptr) return nullptr;
  if (iter == nullptr) {
    SetStatus(ctx, VPK_STATUS_BAD_PARAM);
    return nullptr;
  }
  if (ctx->iface == nullptr || ctx->priv == nullptr) {
    SetStatus(ctx, VPK_STATUS_ERROR);
    return nullptr;
  }
  if (!(ctx->iface->caps & VPK_CAP_ENCODER) || ctx->iface->get_cx_data == nullptr) {
    SetStatus(ctx, VPK_STATUS_INCAPABLE);
    return nullptr;
  }
  return ctx->iface->get_cx_data(ctx->priv->alg_priv, iter);
}

// Returns null for every unmet condition and leaves err alone, so a caller cannot learn the reason
// from the context.
vpk_img* vpk_codec_get_preview_frame(vpk_codec_context* ctx) {
  if (ctx == nullptr || ctx->iface == nullptr || ctx->priv == nullptr ||
      !(ctx->iface->caps & VPK_CAP_ENCODER) || ctx->iface->get_preview == nullptr) {
    return nullptr;
  }
  return ctx->iface->get_preview(ctx->priv->alg_priv);
}

void vpk_img_from_frame(vpk_img* img, const vp8_frame_buffer& fb, void* user_priv) {
  img->fmt = fb.color_type ? VPK_IMG_I420_CS1 : VPK_IMG_I420;
  // The allocated width is taken as the whole stride, borders included, and the height as the
  // picture plus both borders, rounded up to a multiple of 16.
  img->w = static_cast<unsigned>(fb.y_stride);
  img->h = static_cast<unsigned>((fb.y_height + 2 * kVp8FrameBorder + 15) & ~15);
  img->d_w = static_cast<unsigned>(fb.y_width);
  img->d_h = static_cast<unsigned>(fb.y_height);
  img->x_chroma_shift = img->y_chroma_shift = 1;
  img->planes[VPK_PLANE_Y] = fb.y_buffer;
  img->planes[VPK_PLANE_U] = fb.u_buffer;
  img->planes[VPK_PLANE_V] = fb.v_buffer;
  img->planes[VPK_PLANE_ALPHA] = nullptr;
  img->stride[VPK_PLANE_Y] = img->stride[VPK_PLANE_ALPHA] = fb.y_stride;
  img->stride[VPK_PLANE_U] = img->stride[VPK_PLANE_V] = fb.uv_stride;
  // Twelve bits per pixel: 8 for luma plus two chroma planes at a quarter of the size, 2 bits
  // each.
  img->bps = 12;
  img->user_priv = user_priv;
  // This is the first picture sample, not the start of an allocation. Ownership stays with the
  // frame buffer: with both flags below at 0, vpk_img_free releases nothing, and the image is
  // valid only while the buffer is.
  img->img_data = fb.y_buffer;
  img->img_data_owner = 0;
  img->self_allocd = 0;
}

void vpk_img_as_frame(const vpk_img& img, vp8_frame_buffer* fb) {
  *fb = vp8_frame_buffer{};
  fb->y_buffer = img.planes[VPK_PLANE_Y];
  fb->u_buffer = img.planes[VPK_PLANE_U];
  fb->v_buffer = img.planes[VPK_PLANE_V];
  fb->y_width = static_cast<int>(img.d_w);
  fb->y_height = static_cast<int>(img.d_h);
  fb->uv_width = fb->y_width / 2;
  fb->uv_height = fb->y_height / 2;
  fb->y_stride = img.stride[VPK_PLANE_Y];
  // A frame record has one chroma stride, so the V plane must use the same stride as U.
  fb->uv_stride = img.stride[VPK_PLANE_U];
  // Assumes the spare stride is split evenly between left and right: a stride of 704 with a width
  // of 640 gives a border of 32.
  fb->border = (img.stride[VPK_PLANE_Y] - static_cast<int>(img.d_w)) / 2;
  fb->color_type = (img.fmt == VPK_IMG_I420_CS1 || img.fmt == VPK_IMG_YV12_CS1) ? 1 : 0;
}

// Clearing the interface and private state makes a second destroy return an error instead of
// releasing twice. The context structure itself belongs to the caller and is not freed.
int vpk_codec_destroy(vpk_codec_context* ctx) {
  if (ctx == nullptr) return VPK_STATUS_BAD_PARAM;
  if (ctx->iface == nullptr || ctx->priv == nullptr) return SetStatus(ctx, VPK_STATUS_ERROR);
  ctx->iface->destroy(ctx->priv->alg_priv);
  ctx->iface = nullptr;
  ctx->name = nullptr;
  ctx->priv = nullptr;
  return SetStatus(ctx, VPK_STATUS_OK);
}

// Id 0 is refused because a zero in the map is a wildcard.
int vpk_codec_control_(vpk_codec_context* ctx, int ctrl_id, void* arg) {
  if (ctx == nullptr || ctrl_id == 0) return SetStatus(ctx, VPK_STATUS_BAD_PARAM);
  if (ctx->iface == nullptr || ctx->priv == nullptr || ctx->iface->ctrl_maps == nullptr) {
    return SetStatus(ctx, VPK_STATUS_ERROR);
  }
  for (const vpk_ctrl_map* entry = ctx->iface->ctrl_maps; entry->fn != nullptr; ++entry) {
    // The first match wins, and a zero entry takes any id, so specific entries must stand before
    // it. The handler gets the id as well, which lets one function serve several controls.
    if (entry->ctrl_id == 0 || entry->ctrl_id == ctrl_id) {
      return SetStatus(ctx, entry->fn(ctx->priv->alg_priv, ctrl_id, arg));
    }
  }
  return SetStatus(ctx, VPK_STATUS_ERROR);
}

// Null data is accepted only with size 0, and that pair is passed on to the interface.
int vpk_codec_decode(vpk_codec_context* ctx, const uint8_t* data, unsigned size, void* user_priv,
                     long deadline) {
  if (ctx == nullptr || (data == nullptr && size > 0)) return SetStatus(ctx, VPK_STATUS_BAD_PARAM);
  if (ctx->iface == nullptr || ctx->priv == nullptr) return SetStatus(ctx, VPK_STATUS_ERROR);
  if (ctx->iface->decode == nullptr) return SetStatus(ctx, VPK_STATUS_INCAPABLE);
  return SetStatus(ctx, ctx->iface->decode(ctx->priv->alg_priv, data, size, user_priv, deadline));
}

// Unlike vpk_codec_get_cx_data, a null iterator here just gives null and sets no status.
vpk_img* vpk_codec_get_frame(vpk_codec_context* ctx, vpk_codec_iter* iter) {
  if (ctx == nullptr || iter == nullptr || ctx->iface == nullptr || ctx->priv == nullptr ||
      ctx->iface->get_frame == nullptr) {
    return nullptr;
  }
  return ctx->iface->get_frame(ctx->priv->alg_priv, iter);
}

int vpk_img_place_planes(vpk_img* img, unsigned x, unsigned y, unsigned w, unsigned h) {
  // The sums are made in 64 bits, so a large x plus w cannot wrap round to a small value and pass.
  // On failure the image is unchanged.
  if (static_cast<uint64_t>(x) + w > img->w || static_cast<uint64_t>(y) + h > img->h) return -1;
  img->d_w = w;
  img->d_h = h;
  if (!(img->fmt & VPK_IMG_PLANAR)) {
    // Packed formats have a single plane, so x is converted to bytes: x = 10 at 16 bits per pixel
    // is 20 bytes.
    img->planes[VPK_PLANE_Y] = img->img_data + static_cast<size_t>(x) * img->bps / 8 +
                               static_cast<size_t>(y) * img->stride[VPK_PLANE_Y];
    return 0;
  }
  uint8_t* data = img->img_data;
  // In memory the alpha plane comes first, at full height, and the luma plane follows it.
  if (img->fmt & VPK_IMG_HAS_ALPHA) {
    img->planes[VPK_PLANE_ALPHA] =
        data + x + static_cast<size_t>(y) * img->stride[VPK_PLANE_ALPHA];
    data += static_cast<size_t>(img->h) * img->stride[VPK_PLANE_ALPHA];
  }
  img->planes[VPK_PLANE_Y] = data + x + static_cast<size_t>(y) * img->stride[VPK_PLANE_Y];
  data += static_cast<size_t>(img->h) * img->stride[VPK_PLANE_Y];
  // Chroma offsets are rounded down: with a shift of 1, x = 5 starts at chroma column 2.
  const size_t cx = x >> img->x_chroma_shift;
  const size_t cy = y >> img->y_chroma_shift;
  const size_t chroma_rows = img->h >> img->y_chroma_shift;
  uint8_t* first = data + cx + cy * img->stride[VPK_PLANE_U];
  uint8_t* second = data + chroma_rows * img->stride[VPK_PLANE_U] + cx + cy * img->stride[VPK_PLANE_V];
  // The two chroma planes keep their place in memory; the flag only decides which is called V, so
  // YV12 has V first.
  if (img->fmt & VPK_IMG_UV_SWAP) {
    img->planes[VPK_PLANE_V] = first;
    img->planes[VPK_PLANE_U] = second;
  } else {
    img->planes[VPK_PLANE_U] = first;
    img->planes[VPK_PLANE_V] = second;
  }
  return 0;
}

vpk_img* vpk_img_alloc(vpk_img* img, int fmt, unsigned d_w, unsigned d_h, unsigned align) {
  if (align == 0) align = 1;
  // Only powers of two pass, as the masks below require: 16 & 15 is 0, but 12 & 11 is 8.
  if (align & (align - 1)) return nullptr;
  const bool planar420 = fmt == VPK_IMG_I420 || fmt == VPK_IMG_YV12 || fmt == VPK_IMG_I420_CS1 ||
                         fmt == VPK_IMG_YV12_CS1;
  int bps;
  switch (fmt) {
    case 1:
    case 8:
      bps = 24;
      break;
    case 2:
    case 9:
    case 10:
    case 11:
      bps = 32;
      break;
    default:
      // Any format not listed above gets a depth here, so an unknown value is not refused.
      bps = planar420 ? 12 : 16;
      break;
  }
  const unsigned shift = planar420 ? 1 : 0;
  // For 4:2:0 an odd side is rounded up to even so that chroma covers the last column and row: 5
  // becomes 6. Other formats have shift 0 and keep their size.
  const uint64_t w = (static_cast<uint64_t>(d_w) + shift) & ~static_cast<uint64_t>(shift);
  const uint64_t h = (static_cast<uint64_t>(d_h) + shift) & ~static_cast<uint64_t>(shift);
  uint64_t stride = (fmt & VPK_IMG_PLANAR) ? w : w * bps / 8;
  // Rounds up to the alignment: a stride of 6 with align 16 becomes 16.
  stride = (stride + align - 1) & ~static_cast<uint64_t>(align - 1);
  // The 64-bit results must fit the descriptor's fields. Rounding can push the largest odd width
  // past 32 bits, and strides are stored as int.
  if (w > 0xffffffffu || h > 0xffffffffu || stride > 0x7fffffff) return nullptr;

  bool allocated_descriptor = false;
  // A caller's descriptor is overwritten without freeing what it held, so pixels it owns must be
  // released first.
  if (img != nullptr) {
    *img = vpk_img{};
  } else {
    img = static_cast<vpk_img*>(calloc(1, sizeof(vpk_img)));
    if (img == nullptr) return nullptr;
    *img = vpk_img{};
    img->self_allocd = 1;
    allocated_descriptor = true;
  }
  // For 4:2:0, 4 rows at stride 16 take 4 * 16 * 12 / 8 = 96 bytes: 64 of luma and 32 of chroma.
  const uint64_t bytes = (fmt & VPK_IMG_PLANAR) ? h * stride * bps / 8 : h * stride;
  // The extra bytes leave room for moving the start up to the alignment and for one pointer in
  // front of it.
  const uint64_t total = bytes + align - 1 + sizeof(void*);
  void* raw = total <= SIZE_MAX ? malloc(static_cast<size_t>(total)) : nullptr;
  if (raw == nullptr) {
    if (allocated_descriptor) free(img);
    return nullptr;
  }
  // With 8-byte pointers and align 32, raw 0x1008 gives start 0x1020, and the raw pointer is
  // stored at 0x1018. vpk_img_free reads it back from there, so img_data must not be moved.
  const uintptr_t start =
      (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + align - 1) & ~static_cast<uintptr_t>(align - 1);
  memcpy(reinterpret_cast<void*>(start - sizeof(void*)), &raw, sizeof(void*));
  img->img_data = reinterpret_cast<uint8_t*>(start);
  img->img_data_owner = 1;
  img->w = static_cast<unsigned>(w);
  img->h = static_cast<unsigned>(h);
  img->fmt = fmt;
  img->x_chroma_shift = shift;
  img->y_chroma_shift = shift;
  img->bps = bps;
  const int s = static_cast<int>(stride);
  img->stride[VPK_PLANE_Y] = img->stride[VPK_PLANE_ALPHA] = s;
  img->stride[VPK_PLANE_U] = img->stride[VPK_PLANE_V] = s >> shift;
  if (vpk_img_place_planes(img, 0, 0, d_w, d_h) != 0) {
    // The flag is read before the free because a descriptor allocated here no longer exists
    // afterwards.
    const int self = img->self_allocd;
    vpk_img_free(img);
    if (!self) *img = vpk_img{};
    return nullptr;
  }
  return img;
}

// Frees the pixels only if the image owns them, and the descriptor only if vpk_img_alloc made it.
// A caller's own descriptor can be passed again, since img_data is then null; a self-allocated one
// is gone after the first call.
void vpk_img_free(vpk_img* img) {
  if (img == nullptr) return;
  if (img->img_data != nullptr && img->img_data_owner) {
    void* raw;
    memcpy(&raw, img->img_data - sizeof(void*), sizeof(void*));
    free(raw);
  }
  img->img_data = nullptr;
  if (img->self_allocd) free(img);
}
