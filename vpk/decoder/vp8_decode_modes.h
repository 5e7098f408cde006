// Reading the modes and motion vectors of every macroblock of a frame from
// the first partition.
#ifndef VPK_VP8_DECODE_MODES_H_
#define VPK_VP8_DECODE_MODES_H_

#include "vpk/decoder/vp8_decoder_state.h"

void vp8_decode_modes_and_mvs(vp8_decoder* pbi);

#endif  // VPK_VP8_DECODE_MODES_H_
