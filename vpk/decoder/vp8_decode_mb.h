// Reconstructing macroblocks from prediction and residual, and the row loop
// of the calling thread.
#ifndef VPK_VP8_DECODE_MB_H_
#define VPK_VP8_DECODE_MB_H_

#include "vpk/decoder/vp8_decoder_state.h"

// Decodes the tokens of the work area's macroblock and reconstructs it into
// the work area's destination; |mb_index| counts from the frame's start.
void vp8_decode_macroblock(vp8_mb_context* x, vp8_decoder* pbi, unsigned mb_index);
// Rows |first_row|, |first_row| + |row_step|, ... into the new buffer with
// the work area |x|. |threaded| rows wait for the row above, publish their
// progress and, with the loop filter on, filter each macroblock once built.
void vp8_decode_rows(vp8_decoder* pbi, vp8_mb_context* x, int first_row, int row_step,
                     bool threaded);
// Every row of the frame into the new buffer by the calling thread.
void vp8_decode_mb_rows(vp8_decoder* pbi);

#endif  // VPK_VP8_DECODE_MB_H_
