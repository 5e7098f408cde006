// The public face of the VP8 library: codec contexts over two interface
// tables (decoder and encoder), the image descriptor, numbered controls and
// the plain functions that drive them.
#ifndef VPK_VPK_CODEC_H_
#define VPK_VPK_CODEC_H_

#include <cstddef>
#include <cstdint>

#include "vpk/core/vp8_error.h"
#include "vpk/encoder/vpk_enc_packet.h"

constexpr int VPK_CODEC_ABI_VERSION = 4;  // of an interface table
constexpr int VPK_DECODER_ABI_VERSION = 5;
constexpr int VPK_ENCODER_ABI_VERSION = 6;

// Capabilities.
constexpr int VPK_CAP_DECODER = 0x1;
constexpr int VPK_CAP_ENCODER = 0x2;
constexpr int VPK_CAP_EXT_MEMORY = 0x4;
constexpr int VPK_CAP_PSNR = 0x10000;
constexpr int VPK_CAP_OUTPUT_PARTITION = 0x20000;
constexpr int VPK_CAP_POSTPROC = 0x40000;
constexpr int VPK_CAP_ERROR_CONCEALMENT = 0x80000;
constexpr int VPK_CAP_INPUT_FRAGMENTS = 0x100000;

// Init flags.
constexpr int VPK_INIT_EXT_MEMORY = 0x1;
constexpr int VPK_INIT_POSTPROC = 0x10000;
constexpr int VPK_INIT_ERROR_CONCEALMENT = 0x20000;
constexpr int VPK_INIT_INPUT_FRAGMENTS = 0x40000;
constexpr int VPK_INIT_PSNR = 0x10000;
constexpr int VPK_INIT_OUTPUT_PARTITION = 0x20000;

// Image formats.
constexpr int VPK_IMG_PLANAR = 0x100;
constexpr int VPK_IMG_UV_SWAP = 0x200;
constexpr int VPK_IMG_HAS_ALPHA = 0x400;
constexpr int VPK_IMG_I420 = 0x102;
constexpr int VPK_IMG_YV12 = 0x301;
constexpr int VPK_IMG_I420_CS1 = 0x104;
constexpr int VPK_IMG_YV12_CS1 = 0x303;

enum vpk_plane { VPK_PLANE_Y = 0, VPK_PLANE_U = 1, VPK_PLANE_V = 2, VPK_PLANE_ALPHA = 3 };

struct vpk_img {
  int fmt = 0;
  unsigned w = 0;  // allocated
  unsigned h = 0;
  unsigned d_w = 0;  // displayed
  unsigned d_h = 0;
  unsigned x_chroma_shift = 0;
  unsigned y_chroma_shift = 0;
  uint8_t* planes[4] = {};
  int stride[4] = {};
  int bps = 0;
  void* user_priv = nullptr;
  uint8_t* img_data = nullptr;
  int img_data_owner = 0;
  int self_allocd = 0;
};

// Controls.
constexpr int VP8_CTRL_SET_REFERENCE = 1;
constexpr int VP8_CTRL_COPY_REFERENCE = 2;
constexpr int VP8_CTRL_SET_POSTPROC = 3;
constexpr int VP8_CTRL_GET_LAST_REF_UPDATES = 256;
constexpr int VP8_CTRL_GET_FRAME_CORRUPTED = 257;
constexpr int VP8_CTRL_GET_LAST_REF_USED = 258;

// Encoder controls.
constexpr int VP8_CTRL_UPDATE_ENTROPY = 5;
constexpr int VP8_CTRL_UPDATE_REFERENCE = 6;
constexpr int VP8_CTRL_USE_REFERENCE = 7;
constexpr int VP8_CTRL_SET_ROI_MAP = 8;
constexpr int VP8_CTRL_SET_ACTIVE_MAP = 9;
constexpr int VP8_CTRL_SET_SCALE_MODE = 11;
constexpr int VP8_CTRL_SET_CPU_USED = 13;
constexpr int VP8_CTRL_SET_AUTO_ALT_REF = 14;
constexpr int VP8_CTRL_SET_NOISE_SENSITIVITY = 15;
constexpr int VP8_CTRL_SET_SHARPNESS = 16;
constexpr int VP8_CTRL_SET_STATIC_THRESHOLD = 17;
constexpr int VP8_CTRL_SET_TOKEN_PARTITIONS = 18;
constexpr int VP8_CTRL_GET_LAST_Q = 19;
constexpr int VP8_CTRL_GET_LAST_Q_0_63 = 20;
constexpr int VP8_CTRL_SET_ARNR_MAX_FRAMES = 21;
constexpr int VP8_CTRL_SET_ARNR_STRENGTH = 22;
constexpr int VP8_CTRL_SET_ARNR_TYPE = 23;
constexpr int VP8_CTRL_SET_TUNING = 24;
constexpr int VP8_CTRL_SET_CQ_LEVEL = 25;
constexpr int VP8_CTRL_SET_MAX_INTRA_BITRATE_PCT = 26;

// Encode flags.
constexpr long VPK_ENC_FORCE_KEY_FRAME = 0x1;
constexpr long VP8_ENC_NO_REF_LAST = 0x10000;
constexpr long VP8_ENC_NO_REF_GOLDEN = 0x20000;
constexpr long VP8_ENC_NO_UPDATE_LAST = 0x40000;
constexpr long VP8_ENC_FORCE_GOLDEN = 0x80000;
constexpr long VP8_ENC_NO_UPDATE_ENTROPY = 0x100000;
constexpr long VP8_ENC_NO_REF_ALTREF = 0x200000;
constexpr long VP8_ENC_NO_UPDATE_GOLDEN = 0x400000;
constexpr long VP8_ENC_NO_UPDATE_ALTREF = 0x800000;
constexpr long VP8_ENC_FORCE_ALTREF = 0x1000000;

// Several-resolution parameters of one encoder.
struct vpk_mr_config {
  unsigned mr_total_resolutions = 0;
  unsigned mr_encoder_id = 0;
  int mr_down_sampling_factor_num = 1;
  int mr_down_sampling_factor_den = 1;
  void* mr_low_res_mode_info = nullptr;
};

// Region-of-interest map of control 8 and active map of control 9.
struct vpk_roi_map {
  uint8_t* roi_map = nullptr;
  unsigned rows = 0;
  unsigned cols = 0;
  int delta_q[4] = {};
  int delta_lf[4] = {};
  unsigned static_threshold[4] = {};
};

struct vpk_active_map {
  uint8_t* active_map = nullptr;
  unsigned rows = 0;
  unsigned cols = 0;
};

// Internal scaling of control 11 (modes 0..3: 1/1, 4/5, 3/5, 1/2).
struct vpk_scaling_mode {
  int h_scaling_mode = 0;
  int v_scaling_mode = 0;
};

// Reference selectors of controls 1 and 2.
constexpr int VP8_REF_LAST = 1;
constexpr int VP8_REF_GOLDEN = 2;
constexpr int VP8_REF_ALTREF = 4;

struct vpk_ref_frame {
  int frame_type = 0;  // selector
  vpk_img img;
};

struct vpk_postproc_config {
  int post_proc_flag = 0;
  int deblocking_level = 0;
  int noise_level = 0;
};

struct vpk_dec_config {
  unsigned threads = 0;
  // The largest picture the decoder accepts (a call passes its negotiated
  // size): key frames above either side are refused. 0 (or a side above
  // 4096) means 4096.
  unsigned w = 0;
  unsigned h = 0;
};

struct vp8_stream_info {
  unsigned sz = sizeof(vp8_stream_info);
  unsigned w = 0;
  unsigned h = 0;
  unsigned is_kf = 0;
};

struct vp8_mem_seg {
  unsigned id = 0;
  unsigned sz = 0;
  unsigned align = 0;
  unsigned flags = 0;  // bit 0: zero the memory
  void* base = nullptr;
  void (*dtor)(vp8_mem_seg*) = nullptr;
};

struct vpk_codec_interface;
struct vpk_codec_alg_priv;  // an interface's own instance state
struct vpk_enc_config;
struct vpk_mr_config;
struct vpk_enc_packet;

struct vpk_codec_private {
  int sz = 0;
  const vpk_codec_interface* iface = nullptr;
  vpk_codec_alg_priv* alg_priv = nullptr;
  const char* err_detail = nullptr;
  int init_flags = 0;
  int enc_count = 1;
};

struct vpk_codec_context {
  const char* name = nullptr;
  const vpk_codec_interface* iface = nullptr;
  int err = VPK_STATUS_OK;
  const char* err_detail = nullptr;
  int init_flags = 0;
  const void* config = nullptr;
  vpk_codec_private* priv = nullptr;
};

using vpk_codec_iter = const void*;
using vpk_ctrl_fn = int (*)(vpk_codec_alg_priv* state, int ctrl_id, void* arg);

struct vpk_ctrl_map {
  int ctrl_id;
  vpk_ctrl_fn fn;
};

struct vpk_enc_config_map {
  int usage;
  const vpk_enc_config* cfg;
};

// The 19 words of an interface table.
struct vpk_codec_interface {
  const char* name;
  int abi_version;
  int caps;
  int (*init)(vpk_codec_context* ctx, vpk_mr_config* mr);
  int (*destroy)(vpk_codec_alg_priv* state);
  const vpk_ctrl_map* ctrl_maps;
  int (*get_mmap)(const vpk_codec_context* ctx, vp8_mem_seg* seg, vpk_codec_iter* iter);
  int (*set_mmap)(vpk_codec_context* ctx, const vp8_mem_seg* seg);
  int (*peek_si)(const uint8_t* data, unsigned size, vp8_stream_info* si);
  int (*get_si)(vpk_codec_alg_priv* state, vp8_stream_info* si);
  int (*decode)(vpk_codec_alg_priv* state, const uint8_t* data, unsigned size, void* user_priv,
                long deadline);
  vpk_img* (*get_frame)(vpk_codec_alg_priv* state, vpk_codec_iter* iter);
  const vpk_enc_config_map* cfg_maps;
  int (*encode)(vpk_codec_alg_priv* state, const vpk_img* img, int64_t pts,
                unsigned long duration, long flags, unsigned long deadline);
  const vpk_enc_packet* (*get_cx_data)(vpk_codec_alg_priv* state, vpk_codec_iter* iter);
  int (*cfg_set)(vpk_codec_alg_priv* state, const vpk_enc_config* cfg);
  void* get_glob_hdrs;  // absent
  vpk_img* (*get_preview)(vpk_codec_alg_priv* state);
  int (*mr_get_mem_loc)(const vpk_enc_config* cfg, void** mem_loc);
};

const vpk_codec_interface* vpk_codec_vp8_dx();
const vpk_codec_interface* vpk_codec_vp8_cx();

int vpk_codec_dec_init_ver(vpk_codec_context* ctx, const vpk_codec_interface* iface,
                           const vpk_dec_config* cfg, int flags, int ver);
int vpk_codec_enc_init_ver(vpk_codec_context* ctx, const vpk_codec_interface* iface,
                           const vpk_enc_config* cfg, int flags, int ver);
struct vpk_rational;
// Several encoders of one source, from the highest resolution (index 0) to
// the lowest, each scaled down by its factor (numerator 1..4096, denominator
// 1..numerator). Encode calls then take the first context and an array of
// images in the same order.
int vpk_codec_enc_init_multi_ver(vpk_codec_context* ctx, const vpk_codec_interface* iface,
                                 vpk_enc_config* cfg, int num_enc, int flags,
                                 const vpk_rational* dsf, int ver);
int vpk_codec_enc_config_default(const vpk_codec_interface* iface, vpk_enc_config* cfg,
                                 int usage);
int vpk_codec_enc_config_set(vpk_codec_context* ctx, const vpk_enc_config* cfg);
int vpk_codec_encode(vpk_codec_context* ctx, const vpk_img* img, int64_t pts,
                     unsigned long duration, long flags, unsigned long deadline);
const vpk_enc_packet* vpk_codec_get_cx_data(vpk_codec_context* ctx, vpk_codec_iter* iter);
// The encoder's post-processed view of its last shown frame, or null.
vpk_img* vpk_codec_get_preview_frame(vpk_codec_context* ctx);
int vpk_codec_destroy(vpk_codec_context* ctx);
int vpk_codec_control_(vpk_codec_context* ctx, int ctrl_id, void* arg);
int vpk_codec_decode(vpk_codec_context* ctx, const uint8_t* data, unsigned size, void* user_priv,
                     long deadline);
vpk_img* vpk_codec_get_frame(vpk_codec_context* ctx, vpk_codec_iter* iter);

vpk_img* vpk_img_alloc(vpk_img* img, int fmt, unsigned d_w, unsigned d_h, unsigned align);
// Places the displayed rectangle; 0, or -1 when it does not fit.
int vpk_img_place_planes(vpk_img* img, unsigned x, unsigned y, unsigned w, unsigned h);
void vpk_img_free(vpk_img* img);

struct vp8_frame_buffer;
// Describes the planes of a 4:2:0 image as a frame record (no copy).
void vpk_img_as_frame(const vpk_img& img, vp8_frame_buffer* fb);
// Describes a frame record (with the decoder's border) as an I420 image over
// its planes.
void vpk_img_from_frame(vpk_img* img, const vp8_frame_buffer& fb, void* user_priv);

#endif  // VPK_VPK_CODEC_H_
