// Rate-distortion re-optimisation of quantised blocks: per coefficient the
// choice between the quantised value and one step toward zero, over a
// two-state trellis from the end of the block to its first coefficient.
#ifndef VPK_VP8_TRELLIS_H_
#define VPK_VP8_TRELLIS_H_

#include <cstdint>

#include "vpk/core/vp8_macroblock.h"

// Block |ib| of token type |type| (0 luma after Y2, 1 Y2, 2 chroma, 3
// luma with DC) with its token contexts, which take the block's new state.
void vp8_optimize_block(vp8_macroblock* x, int ib, int type, uint8_t* above, uint8_t* left);
// All blocks of the macroblock, on copies of its entropy contexts.
void vp8_optimize_macroblock(vp8_macroblock* x);
// The luma blocks and the second-order block of a 16×16 mode.
void vp8_optimize_luma(vp8_macroblock* x);
void vp8_optimize_chroma(vp8_macroblock* x);
// Clears a second-order block too weak to matter at small factors.
void vp8_second_order_reset(vp8_macroblock* x, uint8_t* above, uint8_t* left);

#endif  // VPK_VP8_TRELLIS_H_
