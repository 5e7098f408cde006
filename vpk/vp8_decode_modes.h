// Reading the modes and motion vectors of every macroblock of a frame from
// the first partition.
#ifndef VPK_VP8_DECODE_MODES_H_
#define VPK_VP8_DECODE_MODES_H_

#include "vpk/vp8_decoder.h"

void vp8_decode_modes_and_mvs(vp8_decoder* pbi);
// 0..4 from the left and above sub-block vectors of a split macroblock.
int vp8_split_mv_context(vp8_mv left, vp8_mv above);
// The vector left of or above sub-block |block| (from the neighbouring
// macroblock at the edge: its sub-block vector when split, else its vector).
vp8_mv vp8_left_block_mv(const vp8_mode_info* mi, int block);
vp8_mv vp8_above_block_mv(const vp8_mode_info* mi, int block, int stride);

#endif  // VPK_VP8_DECODE_MODES_H_
