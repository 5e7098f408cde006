// Turning a coded macroblock's quantised coefficients into token records
// while counting the frame's token statistics.
#ifndef VPK_VP8_TOKENIZE_H_
#define VPK_VP8_TOKENIZE_H_

#include "vpk/encoder/vp8_encoder.h"

// Tokens of the macroblock of |x| at |*t| (which advances); a macroblock
// without coefficients is marked skipped and, when the frame codes skip
// flags, writes nothing.
// Counts go to the macroblock state's statistics.
void vp8_tokenize_macroblock(vp8_compressor* cpi, vp8_macroblock* x, vp8_token** t);
// One end-of-block token for every block the macroblock would code.
void vp8_stuff_macroblock(vp8_compressor* cpi, vp8_macroblock* x, vp8_token** t);
// The macroblock's token contexts cleared (second order kept for B_PRED
// and SPLITMV, which have none).
void vp8_reset_mb_contexts(vp8_mb_context* xd);

#endif  // VPK_VP8_TOKENIZE_H_
