// Reconstructing macroblocks from prediction and residual, and the row loop
// of the calling thread.
#ifndef VPK_VP8_DECODE_MB_H_
#define VPK_VP8_DECODE_MB_H_

#include "vpk/vp8_decoder.h"

// Decodes the tokens of the work area's macroblock and reconstructs it into
// the work area's destination; |mb_index| counts from the frame's start.
void vp8_decode_macroblock(vp8_mb_context* x, vp8_decoder* pbi, unsigned mb_index);
// Every row of the frame into the new buffer.
void vp8_decode_mb_rows(vp8_decoder* pbi);

#endif  // VPK_VP8_DECODE_MB_H_
