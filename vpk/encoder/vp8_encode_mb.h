// Residual coding of one macroblock: prediction, residual, forward
// transforms, quantisation (with the trellis when the macroblock asks for
// it) and the reconstruction later blocks predict from. Predictions of
// 16×16 and chroma modes and of inter macroblocks are written straight into
// the destination frame, and the inverse transform adds into it in place.
#ifndef VPK_VP8_ENCODE_MB_H_
#define VPK_VP8_ENCODE_MB_H_

#include <cstdint>

#include "vpk/core/vp8_macroblock.h"

void vp8_code_intra4x4_block(vp8_macroblock* x, int ib);
void vp8_code_intra4x4_luma(vp8_macroblock* x);
void vp8_code_intra16x16_luma(vp8_macroblock* x);
void vp8_code_intra_chroma(vp8_macroblock* x);
void vp8_code_inter_macroblock(vp8_macroblock* x);

// The transforms of the residual in |x->src_diff| (the second-order block's
// unless the mode is SPLITMV).
void vp8_transform_macroblock(vp8_macroblock* x);
// The same coefficients from the source and the predictions in the
// destination in one pass, without storing the residual.
void vp8_subtract_transform_macroblock(vp8_macroblock* x);
void vp8_transform_intra_luma(vp8_macroblock* x);
void vp8_transform_chroma(vp8_macroblock* x);
void vp8_quantize_luma(vp8_macroblock* x);
void vp8_quantize_macroblock(vp8_macroblock* x);
void vp8_quantize_chroma(vp8_macroblock* x);
void vp8_quantize_block_pair(vp8_macroblock* x, int first);
void vp8_quantize_block_pair_fast(vp8_macroblock* x, int first);

// Second-order inverse transform and luma reconstruction into the
// destination (not for B_PRED, whose blocks are built one by one).
void vp8_reconstruct_luma(vp8_macroblock* x);
// Chroma dequantisation, inverse transform and add into the destination.
void vp8_reconstruct_chroma(vp8_macroblock* x);

// The activity measure: the sum of squares of the luma residual of DC
// prediction, 16×16 (with reconstruction) or sixteen 4×4 blocks.
unsigned vp8_intra_coding_energy(vp8_macroblock* x, int use_16x16);

#endif  // VPK_VP8_ENCODE_MB_H_
