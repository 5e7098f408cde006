/*
 * Turns the quantised coefficients of a macroblock into tokens for the entropy coder and counts
 * each token by block type, band and context. ForEachBlock fixes the block order and hands each
 * block its above and left context bytes, so full tokenising and the stuffing of empty macroblocks
 * walk the same path. Those bytes carry over to neighbouring macroblocks and are read before being
 * rewritten, so macroblocks must be handled in coding order.
 */
#include "vpk/vp8_tokenize.h"

#include "vpk/vp8_encode_mb.h"

namespace {

constexpr int kY2Block = 24;

// The 9 token-context bytes of a macroblock: 4 luma, 2 U, 2 V, Y2.
uint8_t* ContextBytes(vp8_entropy_context* c) { return reinterpret_cast<uint8_t*>(c); }

// Clamps to -kVp8DctMaxValue..kVp8DctMaxValue - 1. The result can be negative, so the table
// pointer must point at the entry for zero.
int TokenValueIndex(int v) {
  return v < -kVp8DctMaxValue ? -kVp8DctMaxValue : v >= kVp8DctMaxValue ? kVp8DctMaxValue - 1 : v;
}

void AddToken(vp8_compressor* cpi, vp8_frame_counts* counts, vp8_token** t, int type,
              int position, int context, int token, int extra, int skip_eob) {
  const int band = vp8_coef_bands[position];
  vp8_token* out = (*t)++;
  out->probs = cpi->common.fc.coef_probs[type][band][context];
  out->token = static_cast<uint8_t>(token);
  out->extra = static_cast<int16_t>(extra);
  out->skip_eob = static_cast<uint8_t>(skip_eob);
  ++counts->coef[type][band][context][token];
}

// |values|: the token table of vp8_dct_value_tokens().
void TokenizeBlock(vp8_compressor* cpi, vp8_frame_counts* counts, const vp8_token_value* values,
                   const vp8_block_desc* d, int type, int first, uint8_t* above, uint8_t* left,
                   vp8_token** t) {
  const int eob = *d->eob;
  int context = *above + *left;
  int skip_eob = 0;
  int c = first;
  for (; c < eob; ++c) {
    const vp8_token_value& tv = values[TokenValueIndex(d->qcoeff[vp8_zigzag[c]])];
    AddToken(cpi, counts, t, type, c, context, tv.token, tv.extra, skip_eob);
    context = vp8_prev_token_class(tv.token);
    // The end token cannot follow a zero token, so the token after a zero is marked as needing no
    // end-of-block check.
    skip_eob = tv.token == kVp8ZeroToken ? 1 : 0;
  }
  // A block filled to position 16 needs no end token; an empty block yields just this one.
  if (c < 16) {
    AddToken(cpi, counts, t, type, c, context, kVp8EobToken, 0, 0);
  }
  *above = *left = eob > first ? 1 : 0;
}

// With a Y2 block, luma starts at position 1, so a luma eob of 1 still means nothing to code.
bool Skippable(const vp8_mb_context* xd, bool has_y2) {
  for (int i = 0; i < 16; ++i) {
    if (xd->eobs[i] > (has_y2 ? 1 : 0)) return false;
  }
  for (int i = 16; i < 24; ++i) {
    if (xd->eobs[i] != 0) return false;
  }
  return !has_y2 || xd->eobs[kY2Block] == 0;
}

// Calls |visit|(block, type, first, above byte, left byte) in coding order.
template <typename Visit>
void ForEachBlock(vp8_mb_context* xd, Visit visit) {
  uint8_t* a = ContextBytes(xd->above_context);
  uint8_t* l = ContextBytes(xd->left_context);
  const bool has_y2 = vp8_mode_has_y2(xd->mode_info_context->mode);
  if (has_y2) {
    visit(kY2Block, 1, 0, &a[8], &l[8]);
  }
  for (int b = 0; b < 16; ++b) {
    visit(b, has_y2 ? 0 : 3, has_y2 ? 1 : 0, &a[b & 3], &l[b >> 2]);
  }
  for (int b = 16; b < 24; ++b) {
    const int j = (b - 16) & 3;
    const int base = b < 20 ? 4 : 6;
    // Block 22 has j = 2 and base 6, so it uses a[6] and l[7].
    visit(b, 2, 0, &a[base + (j & 1)], &l[base + (j >> 1)]);
  }
}

}  // namespace

void vp8_reset_mb_contexts(vp8_mb_context* xd) {
  uint8_t* a = ContextBytes(xd->above_context);
  uint8_t* l = ContextBytes(xd->left_context);
  // Without a Y2 block the ninth byte is kept, so the next macroblock with Y2 still sees the
  // context left by the last one that had it.
  const int bytes = vp8_mode_has_y2(xd->mode_info_context->mode) ? 9 : 8;
  for (int i = 0; i < bytes; ++i) {
    a[i] = 0;
    l[i] = 0;
  }
}

void vp8_stuff_macroblock(vp8_compressor* cpi, vp8_macroblock* x, vp8_token** t) {
  ForEachBlock(&x->e_mbd, [&](int, int type, int first, uint8_t* above, uint8_t* left) {
    AddToken(cpi, x->counts, t, type, first, *above + *left, kVp8EobToken, 0, 0);
    *above = *left = 0;
  });
}

void vp8_tokenize_macroblock(vp8_compressor* cpi, vp8_macroblock* x, vp8_token** t) {
  vp8_mb_context* xd = &x->e_mbd;
  vp8_mode_info* mi = xd->mode_info_context;
  const bool has_y2 = vp8_mode_has_y2(mi->mode);
  mi->mb_skip_coeff = Skippable(xd, has_y2) ? 1 : 0;
  if (mi->mb_skip_coeff) {
    if (cpi->common.mb_no_coeff_skip) {
      vp8_reset_mb_contexts(xd);
      ++x->counts->skip;
    } else {
      // Without the frame-level skip flag, each block must still be written, as a lone end token.
      vp8_stuff_macroblock(cpi, x, t);
    }
    return;
  }
  const vp8_token_value* values = vp8_dct_value_tokens();
  ForEachBlock(xd, [&](int b, int type, int first, uint8_t* above, uint8_t* left) {
    TokenizeBlock(cpi, x->counts, values, &xd->block[b], type, first, above, left, t);
  });
}
