// What the encoder and the decoder share: the common state with its four
// frame buffers, reference indexes and mode-info arrays, the per-macroblock
// work area and its block layout, the default probabilities, the
// dequantisation factors, the machine set-up and the loop-filter tables and
// frame drivers.
#ifndef VPK_VP8_COMMON_H_
#define VPK_VP8_COMMON_H_

#include <algorithm>
#include <cstdint>

#include "vpk/core/vp8_bool_decoder.h"
#include "vpk/core/vp8_dispatch.h"
#include "vpk/core/vp8_error.h"
#include "vpk/core/vp8_frame_buffer.h"
#include "vpk/core/vp8_tables.h"

// A motion vector in 1/8 pixel of its plane.
struct vp8_mv {
  int16_t row;
  int16_t col;
};

inline bool operator==(const vp8_mv& a, const vp8_mv& b) {
  return a.row == b.row && a.col == b.col;
}

// A sub-block's mode (intra) or motion vector (inter).
union vp8_b_info {
  uint8_t mode;
  vp8_mv mv;
};

struct vp8_mode_info {
  uint8_t mode;        // vp8_mb_mode
  uint8_t uv_mode;
  uint8_t ref_frame;   // vp8_ref_frame
  uint8_t has_no_y2;   // B_PRED and SPLIT
  vp8_mv mv;
  uint8_t partitioning;  // 0 top/bottom, 1 left/right, 2 quarters, 3 sixteen
  uint8_t mb_skip_coeff;
  uint8_t need_to_clamp;
  uint8_t segment_id;
  vp8_b_info bmi[16];
};

// Whether each neighbouring block had tokens.
struct vp8_entropy_context {
  uint8_t y[4];
  uint8_t u[2];
  uint8_t v[2];
  uint8_t y2;
};

struct vp8_block_desc {
  int16_t* qcoeff;
  int16_t* dqcoeff;
  uint8_t* predictor;
  int16_t* dequant;
  int offset;  // of the block in the destination frame
  int8_t* eob;
  vp8_b_info bmi;
};

// Limit rows of the normal loop filters: 16 equal bytes each.
struct vp8_loop_filter_limits {
  const uint8_t* mb_edge_limit;
  const uint8_t* block_edge_limit;
  const uint8_t* interior_limit;
  const uint8_t* hev_threshold;
};

constexpr int kVp8MaxLoopFilter = 63;

struct vp8_loop_filter_info {
  alignas(16) uint8_t mb_edge_limit[kVp8MaxLoopFilter + 1][16];
  alignas(16) uint8_t block_edge_limit[kVp8MaxLoopFilter + 1][16];
  alignas(16) uint8_t interior_limit[kVp8MaxLoopFilter + 1][16];
  alignas(16) uint8_t hev_threshold[4][16];
  uint8_t lvl[4][4][4];  // [segment][reference][mode class]
  uint8_t hev_threshold_lut[2][kVp8MaxLoopFilter + 1];  // [frame type][level]
  uint8_t mode_lf_lut[VP8_MB_MODE_COUNT];
};

struct vp8_frame_context {
  uint8_t bmode_prob[VP8_B_INTRA_MODE_COUNT - 1];
  uint8_t ymode_prob[4];
  uint8_t uv_mode_prob[3];
  uint8_t sub_mv_ref_prob[3];
  uint8_t coef_probs[kVp8BlockTypes][kVp8CoefBands][kVp8PrevCoefContexts][kVp8EntropyNodes];
  uint8_t mvc[2][kVp8MvProbCount];
  uint8_t mvc_copy[2][kVp8MvProbCount];
};

// Post-processing state, kept from frame to frame.
struct vp8_postproc_state {
  int last_strength = 0;  // what the noise table was built for
  int last_noise = 0;
  int noise_built = 0;
  alignas(16) int8_t noise[3072] = {};
  int last_base_qindex = 0;
  int last_frame_valid = 0;
  alignas(16) int8_t black_clamp[16] = {};
  alignas(16) int8_t white_clamp[16] = {};
  alignas(16) int8_t both_clamp[16] = {};
};

constexpr int kVp8FrameBuffers = 4;
constexpr int kVp8FrameBorder = 32;

struct vp8_common {
  vp8_error_info error;
  int16_t y1_dequant[kVp8QIndexCount][2];  // DC, AC
  int16_t y2_dequant[kVp8QIndexCount][2];
  int16_t uv_dequant[kVp8QIndexCount][2];
  int width = 0;  // 14 bits each
  int height = 0;
  int horiz_scale = 0;
  int vert_scale = 0;
  int color_space = 0;
  int clamp_type = 0;
  vp8_frame_buffer* frame_to_show = nullptr;
  vp8_frame_buffer frame_buffers[kVp8FrameBuffers];
  int fb_ref_count[kVp8FrameBuffers] = {};
  int new_fb_index = 0;
  int last_fb_index = 0;
  int golden_fb_index = 0;
  int altref_fb_index = 0;
  vp8_frame_buffer temp_scale_frame;  // one macroblock row high
  vp8_frame_buffer post_proc_buffer;
  vp8_frame_buffer post_proc_buffer_int;  // multi-frame quality enhancement
  int post_proc_buffer_int_used = 0;
  int frame_type = 0;  // 0 key frame, 1 inter frame
  int show_frame = 0;
  int mbs = 0;
  int mb_rows = 0;
  int mb_cols = 0;
  int mode_info_stride = 0;
  int mb_no_coeff_skip = 1;
  int no_lpf = 0;
  int use_bilinear_mc_filter = 0;
  int full_pixel = 0;
  int base_qindex = 0;
  int last_kf_gf_q = 0;
  int y1dc_delta_q = 0;
  int y2dc_delta_q = 0;
  int y2ac_delta_q = 0;
  int uvdc_delta_q = 0;
  int uvac_delta_q = 0;
  vp8_mode_info* mip = nullptr;
  vp8_mode_info* mi = nullptr;
  vp8_mode_info* prev_mip = nullptr;
  vp8_mode_info* prev_mi = nullptr;
  int filter_type = 0;  // 0 normal, 1 simple
  vp8_loop_filter_info lf_info;
  int filter_level = 0;
  int last_sharpness_level = 0;
  int sharpness_level = 0;
  int refresh_last_frame = 0;
  int refresh_golden_frame = 0;
  int refresh_alt_ref_frame = 0;
  int copy_buffer_to_gf = 0;  // 0 none, 1 from last, 2 from alt-ref
  int copy_buffer_to_arf = 0;  // 0 none, 1 from last, 2 from golden
  int refresh_entropy_probs = 0;
  int ref_frame_sign_bias[VP8_REF_FRAME_COUNT] = {};
  vp8_entropy_context* above_context = nullptr;  // one per macroblock column
  vp8_entropy_context left_context = {};
  uint8_t kf_bmode_prob[VP8_B_INTRA_MODE_COUNT][VP8_B_INTRA_MODE_COUNT]
                       [VP8_B_INTRA_MODE_COUNT - 1];
  uint8_t kf_ymode_prob[4];
  uint8_t kf_uv_mode_prob[3];
  vp8_frame_context lfc;  // saved
  vp8_frame_context fc;   // current
  int version = 0;
  int multi_token_partition = 0;  // partitions = 1 << code
  int processor_core_count = 1;
  int current_video_frame = 0;  // shown frames
  vp8_postproc_state postproc_state;
  int cpu_caps = 0;
};

// The per-macroblock work area.
struct vp8_mb_context {
  alignas(16) uint8_t predictor[384];  // 16×16 Y stride 16, then 8×8 U and V stride 8
  alignas(16) int16_t qcoeff[25 * 16];
  alignas(16) int16_t dqcoeff[25 * 16];
  alignas(16) int8_t eobs[25];
  alignas(16) int16_t dequant_y1[16];
  alignas(16) int16_t dequant_y1_dc[16];  // factor 1 in the DC place
  alignas(16) int16_t dequant_y2[16];
  alignas(16) int16_t dequant_uv[16];
  vp8_block_desc block[25];
  int fullpixel_mask = -1;  // -8 when the version asks for whole pixels
  vp8_frame_buffer pre;  // reference frame
  vp8_frame_buffer dst;  // destination frame
  vp8_mode_info* mode_info_context = nullptr;
  int mode_info_stride = 0;
  int frame_type = 0;
  int up_available = 0;
  int left_available = 0;
  uint8_t* recon_above[3] = {};
  uint8_t* recon_left[3] = {};
  int recon_left_stride[2] = {};
  vp8_entropy_context* above_context = nullptr;
  vp8_entropy_context* left_context = nullptr;
  uint8_t segmentation_enabled = 0;
  uint8_t update_mb_segmentation_map = 0;
  uint8_t update_mb_segmentation_data = 0;
  uint8_t mb_segment_abs_delta = 0;  // 1 absolute, 0 delta
  uint8_t mb_segment_tree_probs[3] = {};
  int8_t segment_feature_data[2][4] = {};  // [quantiser, loop filter][segment]
  uint8_t mode_ref_lf_delta_enabled = 0;
  uint8_t mode_ref_lf_delta_update = 0;
  int8_t last_ref_lf_deltas[4] = {};
  int8_t ref_lf_deltas[4] = {};
  int8_t last_mode_lf_deltas[4] = {};
  int8_t mode_lf_deltas[4] = {};
  int mb_to_left_edge = 0;  // 1/8 pixel; left and top <= 0
  int mb_to_right_edge = 0;
  int mb_to_top_edge = 0;
  int mb_to_bottom_edge = 0;
  vp8_subpix_predict_fn subpixel_predict = nullptr;  // 4×4
  vp8_subpix_predict_fn subpixel_predict8x4 = nullptr;
  vp8_subpix_predict_fn subpixel_predict8x8 = nullptr;
  // Both chroma 8×8 blocks of one vector; null: two subpixel_predict8x8.
  vp8_subpix_predict_uv_fn subpixel_predict_uv8x8 = nullptr;
  vp8_subpix_predict_fn subpixel_predict16x16 = nullptr;
  vp8_bool_decoder* current_bc = nullptr;
  int corrupted = 0;
};

enum vp8_segment_feature { VP8_MB_LVL_ALT_Q = 0, VP8_MB_LVL_ALT_LF = 1 };

// Shared state.
void vp8_common_create(vp8_common* cm);
// 0, or 1 after releasing everything when an allocation fails.
int vp8_common_alloc_frame_buffers(vp8_common* cm, int width, int height);
void vp8_common_free_frame_buffers(vp8_common* cm);
void vp8_common_remove(vp8_common* cm);
void vp8_common_setup_version(vp8_common* cm);

// Default probabilities.
void vp8_default_mode_probs(vp8_common* cm);
void vp8_default_bmode_probs(uint8_t probabilities[VP8_B_INTRA_MODE_COUNT - 1]);
void vp8_default_kf_bmode_probs(
    uint8_t table[VP8_B_INTRA_MODE_COUNT][VP8_B_INTRA_MODE_COUNT][VP8_B_INTRA_MODE_COUNT - 1]);
void vp8_default_coef_probs_load(vp8_common* cm);

// Dequantisation factors; the index is index + delta clamped to 0..127.
int vp8_quant_y1_dc(int index, int delta);
int vp8_quant_y2_dc(int index, int delta);
int vp8_quant_uv_dc(int index, int delta);
int vp8_quant_y1_ac(int index);
int vp8_quant_y2_ac(int index, int delta);
int vp8_quant_uv_ac(int index, int delta);

// No floating-point unit state to restore in this build.
void vp8_clear_simd_state();

// The sub-block modes above and left of |block| of |mi| in a mode-info
// array of |stride| with its border: a neighbour outside B_PRED counts
// with the sub-block mode its luma mode implies.
uint8_t vp8_above_block_mode(const vp8_mode_info* mi, int block, int stride);
uint8_t vp8_left_block_mode(const vp8_mode_info* mi, int block);

// The neighbours' vectors as candidates for |ref_frame|: best (0), nearest
// (1) and near (2), with the counts that choose the mode probabilities.
void vp8_near_mv_candidates(const vp8_common* cm, const vp8_mode_info* mi, int ref_frame,
                            vp8_mv near_mvs[4], int cnt[4]);

// The sub-block mode a split partition's vector is written as: the left
// vector, else the above one, else zero, else a new vector.
int vp8_split_sub_mode(vp8_mv mv, vp8_mv left, vp8_mv above);
// 0..4 from the left and above sub-block vectors of a split macroblock.
int vp8_split_mv_context(vp8_mv left, vp8_mv above);
// The vector left of or above sub-block |block| (from the neighbouring
// macroblock at the edge: its sub-block vector when split, else its vector).
vp8_mv vp8_left_block_mv(const vp8_mode_info* mi, int block);
vp8_mv vp8_above_block_mv(const vp8_mode_info* mi, int block, int stride);

// Clamps a 1/8-pixel vector to 16 pixels beyond the macroblock's edges.
inline __attribute__((always_inline)) vp8_mv vp8_clamped_to_umv_border(
    vp8_mv mv, const vp8_mb_context* xd) {
  constexpr int kMargin = 128;  // 16 pixels
  return vp8_mv{static_cast<int16_t>(std::clamp<int>(mv.row, xd->mb_to_top_edge - kMargin,
                                                     xd->mb_to_bottom_edge + kMargin)),
                static_cast<int16_t>(std::clamp<int>(mv.col, xd->mb_to_left_edge - kMargin,
                                                     xd->mb_to_right_edge + kMargin))};
}
inline void vp8_clamp_mv_to_umv_border(vp8_mv* mv, const vp8_mb_context* xd) {
  *mv = vp8_clamped_to_umv_border(*mv, xd);
}

// The four sub-pixel predictors: bilinear, or six-tap.
void vp8_setup_subpixel_predict(vp8_mb_context* x, int bilinear);

void vp8_block_setup_pointers(vp8_mb_context* x);
void vp8_block_setup_offsets(vp8_mb_context* x);

// Loop-filter tables and frame drivers.
void vp8_loop_filter_update_sharpness(vp8_loop_filter_info* lfi, int sharpness);
void vp8_loop_filter_init_luts(vp8_loop_filter_info* lfi);
void vp8_loop_filter_init(vp8_common* cm);
void vp8_loop_filter_frame_init(vp8_common* cm, vp8_mb_context* x, int default_level);
void vp8_loop_filter_frame(vp8_common* cm, vp8_mb_context* x, int frame_type);
// One macroblock of the full pass (both planes, reference and mode deltas)
// with the levels of the last vp8_loop_filter_frame_init, exactly as
// vp8_loop_filter_frame filters it.
void vp8_loop_filter_macroblock(const vp8_common* cm, const vp8_mode_info* mi, int row, int col,
                                int frame_type, uint8_t* y, uint8_t* u, uint8_t* v,
                                int y_stride, int uv_stride);
void vp8_loop_filter_frame_luma(vp8_common* cm, vp8_mb_context* x, int default_level);
void vp8_loop_filter_frame_band(vp8_common* cm, vp8_mb_context* x, int default_level);

#endif  // VPK_VP8_COMMON_H_
