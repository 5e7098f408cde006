// Reading the DCT tokens of a macroblock from its token partition.
#ifndef VPK_VP8_DETOKENIZE_H_
#define VPK_VP8_DETOKENIZE_H_

#include "vpk/vp8_decoder.h"

// Decodes the coefficients of the work area's macroblock into its
// coefficient buffer and end positions; returns the token total (0 when
// the macroblock has no coefficient).
int vp8_decode_mb_tokens(vp8_decoder* pbi, vp8_mb_context* x);
// Clears the token contexts of a skipped macroblock.
void vp8_reset_mb_token_contexts(vp8_mb_context* x);

#endif  // VPK_VP8_DETOKENIZE_H_
