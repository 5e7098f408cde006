// The encoder's macroblock coder state: the decoder-side work area of the
// macroblock being coded, the encoder's 25 block records, the residual and
// coefficient arrays, and the quantiser inputs it was set up with.
#ifndef VPK_VP8_MACROBLOCK_H_
#define VPK_VP8_MACROBLOCK_H_

#include <cstdint>

#include "vpk/core/vp8_common.h"
#include "vpk/core/vp8_dispatch.h"
#include "vpk/core/vp8_token_values.h"

// One search site: a displacement and its offset in the reference.
struct vp8_search_site {
  vp8_mv mv;
  int offset;
};

// Entries of the search-site table: the centre and 8 steps of 8 sites.
constexpr int kVp8SearchSiteCount = 65;

// Whole-pixel differences -255..255 of the SAD vector cost.
constexpr int kVp8MaxFullPelValue = 255;
// Quarter-pixel differences -1023..1023 of the vector cost.
constexpr int kVp8MvMaxValue = 1023;

// The encoder's record of one 4×4 block; these fields come first.
struct vp8_enc_block {
  int16_t* residual = nullptr;
  int16_t* coeff = nullptr;
  int16_t* quant_mult = nullptr;
  int16_t* quant_mult_fast = nullptr;
  uint8_t* quant_rshift = nullptr;
  int16_t* zero_bin = nullptr;
  int16_t* zero_run_boost = nullptr;  // at least 16 entries
  int16_t* rounding = nullptr;
  int16_t zero_bin_extra = 0;
  // The block's source: plane pointer, offset in it, stride.
  uint8_t** base_src = nullptr;
  int src = 0;
  int src_stride = 0;
};

struct vp8_frame_counts;

struct vp8_macroblock {
  // Residual: luma 16×16 at 0 (stride 16), U 8×8 at 256, V at 320 (stride
  // 8), the 16 second-order inputs at 384.
  alignas(16) int16_t src_diff[400];
  // Transform output, 16 per block: 0-15 luma, 16-19 U, 20-23 V, 24 Y2.
  alignas(16) int16_t coeff[400];
  alignas(16) uint8_t thismb[256];  // copy of the source macroblock
  vp8_enc_block block[25];
  vp8_mb_context e_mbd;

  // Source planes of the macroblock.
  uint8_t* src_y = nullptr;
  uint8_t* src_u = nullptr;
  uint8_t* src_v = nullptr;
  int src_y_stride = 0;
  int src_uv_stride = 0;

  // Quantiser set-up: the index and the zero-bin inputs the block records
  // were last pointed with (-1: never).
  int q_index = -1;
  int last_zbin_over_quant = 0;
  int last_zbin_mode_boost = 0;
  int last_act_zbin_adj = 0;
  int zbin_mode_boost = 0;  // raised during mode choice
  int act_zbin_adj = 0;     // from activity masking

  vp8_token_costs token_costs = {};  // of the frame's coefficient probabilities

  // Full-pixel motion limits of the macroblock.
  int mv_row_min = 0;
  int mv_row_max = 0;
  int mv_col_min = 0;
  int mv_col_max = 0;
  // Search sites: site 0 is the centre, then sites per step for each of
  // the 8 step lengths 128 down to 1. The compressor allocates the table
  // (kVp8SearchSiteCount entries); the row workers' copies share it.
  vp8_search_site* ss = nullptr;
  int ss_count = 0;
  int searches_per_step = 0;
  // SAD vector costs by whole-pixel difference (both pointers at entry 0).
  int mvsadcost_table[2 * kVp8MaxFullPelValue + 1] = {};
  int* mvsadcost[2] = {};

  int sadperbit16 = 0;  // SAD-per-bit weights of 16×16 and 4×4 searches
  int sadperbit4 = 0;
  int skip = 0;  // encode breakout: the macroblock is coded without residual
  int inactive = 0;  // outside the active map: kept as the reference shows it
  vp8_frame_counts* counts = nullptr;  // the statistics this thread adds to
  // For the denoiser: the best SSE-inter record and the zero-motion
  // reference (0 none) with its SSE.
  struct {
    uint8_t mode;
    vp8_mv mv;
    uint8_t need_to_clamp;
    uint8_t ref_frame;
  } best_sse_inter = {};
  int best_zeromv_reference = 0;

  int rd_mult = 0;
  int rd_div = 0;
  int errorperbit = 0;

  // Function choices.
  vp8_fdct_fn short_fdct4x4 = nullptr;
  vp8_fdct_fn short_fdct8x4 = nullptr;
  vp8_fdct_fn short_walsh4x4 = nullptr;
  vp8_quantize_fn quantize_b = nullptr;
  int optimize = 0;  // trellis
};

// Points the block records at the residual, coefficient and source arrays
// and the work area's blocks at theirs; the source strides come from |x|.
void vp8_macroblock_setup_blocks(vp8_macroblock* x);

// Whether the macroblock's mode has a second-order block.
inline bool vp8_mode_has_y2(int mode) { return mode != VP8_B_PRED && mode != VP8_SPLITMV; }

#endif  // VPK_VP8_MACROBLOCK_H_
