// Reading the DCT tokens of a macroblock from its token partition.
#ifndef VPK_VP8_DETOKENIZE_H_
#define VPK_VP8_DETOKENIZE_H_

#include <cstring>

#include "vpk/decoder/vp8_decoder_state.h"

// Decodes the coefficients of the work area's macroblock into its
// coefficient buffer and end positions; returns the token total (0 when
// the macroblock has no coefficient).
int vp8_decode_mb_tokens(vp8_decoder* pbi, vp8_mb_context* x);
// Clears the token contexts of a skipped macroblock.
inline void vp8_reset_mb_token_contexts(vp8_mb_context* x) {
  vp8_entropy_context* a = x->above_context;
  vp8_entropy_context* l = x->left_context;
  memset(a->y, 0, sizeof(a->y));
  memset(a->u, 0, sizeof(a->u));
  memset(a->v, 0, sizeof(a->v));
  memset(l->y, 0, sizeof(l->y));
  memset(l->u, 0, sizeof(l->u));
  memset(l->v, 0, sizeof(l->v));
  if (!x->mode_info_context->has_no_y2) {
    a->y2 = 0;
    l->y2 = 0;
  }
}

#endif  // VPK_VP8_DETOKENIZE_H_
