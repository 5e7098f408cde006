// Concealment of damaged frames: modes of macroblocks whose mode data is
// missing are guessed from the previous frame's motion, and intra
// macroblocks whose residual is missing take the motion of their
// neighbours.
#ifndef VPK_VP8_ERROR_CONCEALMENT_H_
#define VPK_VP8_ERROR_CONCEALMENT_H_

#include <cstdint>

#include "vpk/core/vp8_common.h"

struct vp8_decoder;

// One previous-frame block that lands on a block of this frame.
struct vp8_ec_overlap {
  int32_t overlap = 0;  // in 1/64 square pixel
  const vp8_b_info* bmi = nullptr;
};

constexpr int kVp8EcOverlapsPerBlock = 16;

// The lists of one macroblock: for each of its 16 blocks, up to 16 entries;
// a null |bmi| ends a list.
struct vp8_ec_mb_overlaps {
  vp8_ec_overlap overlaps[16][kVp8EcOverlapsPerBlock];
};

// Interpolation weights in 1/128 by row and column distance in blocks.
extern const uint8_t vp8_ec_weights[5][5];

// One table for the instance's frame size (released first): 0, or -1.
int vp8_ec_alloc_overlaps(vp8_decoder* pbi);
void vp8_ec_free_overlaps(vp8_decoder* pbi);

// The modes of every macroblock from the first corrupt one to the frame's
// end, from the previous frame's vectors projected onto this frame.
void vp8_ec_estimate_missing_mvs(vp8_decoder* pbi);

// Makes the intra macroblock at the work area's cursor (row, column of
// rows × columns) an inter macroblock on the last frame with vectors
// interpolated from its neighbours.
void vp8_ec_interpolate_motion(vp8_mb_context* x, int mb_row, int mb_col, int mb_rows,
                               int mb_cols);

// Adds the overlaps of a block projected to (|row|, |col|) (1/8 pixel,
// frame-wide) with the blocks of macroblock (|mb_row|, |mb_col|).
void vp8_ec_overlaps_in_mb(vp8_ec_mb_overlaps* mb, int mb_row, int mb_col, int row, int col,
                           const vp8_b_info* bmi);

#endif  // VPK_VP8_ERROR_CONCEALMENT_H_
