// The constant tables of the VP8 format: token, mode and vector trees with
// their default and update probabilities, the dequantisation lookups, the
// sub-pixel filters and the small constants of the loop filter and intra
// prediction.
//
// Trees are arrays of pairs: entries 2k and 2k + 1 are the 0-branch and the
// 1-branch of node k, a positive entry is the index of the next pair and an
// entry <= 0 is a leaf whose value is its negation. Node k uses probability k.
#ifndef VPK_VP8_TABLES_H_
#define VPK_VP8_TABLES_H_

#include <cstdint>

using vp8_tree_index = int8_t;

// Macroblock luma modes (chroma modes use 0..3).
enum vp8_mb_mode : uint8_t {
  VP8_DC_PRED = 0,
  VP8_V_PRED = 1,
  VP8_H_PRED = 2,
  VP8_TM_PRED = 3,
  VP8_B_PRED = 4,
  VP8_NEARESTMV = 5,
  VP8_NEARMV = 6,
  VP8_ZEROMV = 7,
  VP8_NEWMV = 8,
  VP8_SPLITMV = 9,
  VP8_MB_MODE_COUNT = 10
};

// Sub-block intra modes, then the sub-block vector references.
enum vp8_b_mode : uint8_t {
  VP8_B_DC_PRED = 0,
  VP8_B_TM_PRED = 1,
  VP8_B_VE_PRED = 2,
  VP8_B_HE_PRED = 3,
  VP8_B_LD_PRED = 4,
  VP8_B_RD_PRED = 5,
  VP8_B_VR_PRED = 6,
  VP8_B_VL_PRED = 7,
  VP8_B_HD_PRED = 8,
  VP8_B_HU_PRED = 9,
  VP8_B_INTRA_MODE_COUNT = 10,
  VP8_LEFT4X4 = 10,
  VP8_ABOVE4X4 = 11,
  VP8_ZERO4X4 = 12,
  VP8_NEW4X4 = 13,
  VP8_B_MODE_COUNT = 14
};

// Reference frames.
enum vp8_ref_frame : uint8_t {
  VP8_INTRA_FRAME = 0,
  VP8_LAST_FRAME = 1,
  VP8_GOLDEN_FRAME = 2,
  VP8_ALTREF_FRAME = 3,
  VP8_REF_FRAME_COUNT = 4
};

constexpr int kVp8BlockTypes = 4;
constexpr int kVp8CoefBands = 8;
constexpr int kVp8PrevCoefContexts = 3;
constexpr int kVp8EntropyNodes = 11;
constexpr int kVp8MvProbCount = 19;
constexpr int kVp8QIndexCount = 128;

// Per token 0..10: token, base value, extra bits, lowest and highest value.
extern const int16_t vp8_token_ranges[11][5];

// Coefficient token tree; leaves 0..4 literal values, 5..10 categories 1..6, 11 end of block.
extern const int8_t vp8_coef_tree[22];

// Extra-bit probabilities of categories 1..6, most significant bit first; unused places 0.
extern const uint8_t vp8_cat_extra_probs[6][11];

// Band of each scan position.
extern const uint8_t vp8_coef_bands[16];

// Raster position of each scan position.
extern const uint8_t vp8_zigzag[16];

// Token probabilities restored on key frames [block type][band][context][node].
extern const uint8_t vp8_default_coef_probs[4][8][3][11];

// Probability of an update flag for each token probability.
extern const uint8_t vp8_coef_update_probs[4][8][3][11];

// DC factor per quantiser index.
extern const int16_t vp8_dc_quant_table[128];

// AC factor per quantiser index.
extern const int16_t vp8_ac_quant_table[128];

// Key-frame luma mode tree (B first).
extern const int8_t vp8_kf_ymode_tree[8];

// Inter-frame luma mode tree.
extern const int8_t vp8_ymode_tree[8];

// Chroma mode tree.
extern const int8_t vp8_uv_mode_tree[6];

// Fixed key-frame luma mode probabilities.
extern const uint8_t vp8_kf_ymode_probs[4];

// Fixed key-frame chroma mode probabilities.
extern const uint8_t vp8_kf_uv_mode_probs[3];

// Inter-frame luma mode probabilities restored on key frames.
extern const uint8_t vp8_default_ymode_probs[4];

// Inter-frame chroma mode probabilities restored on key frames.
extern const uint8_t vp8_default_uv_mode_probs[3];

// Sub-block intra mode tree, leaves 0..9.
extern const int8_t vp8_bmode_tree[18];

// Key-frame sub-block mode probabilities [above mode][left mode][node].
extern const uint8_t vp8_kf_bmode_probs[10][10][9];

// Sub-block mode a neighbour in luma mode DC, V, H or TM counts as.
extern const uint8_t vp8_implied_bmode[4];

// Inter-frame sub-block mode probabilities.
extern const uint8_t vp8_inter_bmode_probs[9];

// Segment identifier tree.
extern const int8_t vp8_segment_tree[6];

// Segment tree probabilities when the header gives none.
extern const uint8_t vp8_default_segment_probs[3];

// Bits of the quantiser and loop-filter segment values.
extern const uint8_t vp8_segment_feature_bits[2];

// Reference deltas, mode deltas and the bits of each.
extern const uint8_t vp8_lf_delta_format[3];

// Token partitions per 2-bit code.
extern const uint8_t vp8_partition_counts[4];

// Per version 0..3: reconstruction filter (0 six-tap, 1 bilinear, 2 whole pixel) and loop filter (0 normal, 1 simple, 2 none).
extern const uint8_t vp8_version_features[4][2];

// Numerator and denominator per scale code.
extern const uint8_t vp8_scale_factors[4][2];

// Key-frame start code bytes.
extern const uint8_t vp8_start_code[3];

// Motion-vector reference mode tree, leaves the luma mode values NEAREST 5 .. SPLIT 9.
extern const int8_t vp8_mv_ref_tree[8];

// Motion-vector reference mode probabilities [neighbour count][node].
extern const uint8_t vp8_mode_contexts[6][4];

// Split partitioning tree.
extern const int8_t vp8_split_mv_tree[6];

// Split partitioning probabilities.
extern const uint8_t vp8_split_mv_probs[3];

// Piece of each luma sub-block per split partitioning.
extern const uint8_t vp8_split_mv_maps[4][16];

// Pieces per split partitioning.
extern const uint8_t vp8_split_mv_counts[4];

// Sub-block vector reference tree, leaves LEFT 10, ABOVE 11, ZERO 12, NEW 13.
extern const int8_t vp8_sub_mv_ref_tree[6];

// Sub-block vector reference probabilities [context][node].
extern const uint8_t vp8_sub_mv_ref_probs[5][3];

// Short vector magnitude tree, leaves 0..7.
extern const int8_t vp8_small_mv_tree[14];

// Vector component probabilities restored on key frames [row, column][place].
extern const uint8_t vp8_default_mv_probs[2][19];

// Probability of an update flag for each vector probability.
extern const uint8_t vp8_mv_update_probs[2][19];

// Order of the long-form magnitude bits.
extern const uint8_t vp8_mv_long_bit_order[10];

// Luma sub-blocks whose vectors form each chroma sub-block vector.
extern const uint8_t vp8_chroma_mv_blocks[4][4];

// Six-tap sub-pixel filters per eighth-pixel offset.
extern const int16_t vp8_sixtap_taps[8][6];

// Two-tap sub-pixel filters per eighth-pixel offset.
extern const int16_t vp8_bilinear_taps[8][2];

// Inverse transform multipliers (K2 20091, K1 35468).
extern const int32_t vp8_idct_multipliers[2];

// Levels from which the edge-variance threshold rises, key and inter frames.
extern const uint8_t vp8_hev_breakpoints[2][3];

// Tap weights of the macroblock-edge filter at distance 0, 1, 2.
extern const uint8_t vp8_mb_filter_weights[3];

// Values above the frame, left of it, DC without edges, above-right on the top row.
extern const uint8_t vp8_intra_edge_values[4];

#endif  // VPK_VP8_TABLES_H_
