#include "vpk/encoder/vp8_tokenize.h"

#include <cstdint>
#include <cstring>

#include "vpk/encoder/vp8_encode_mb.h"

namespace {

constexpr int kY2Block = 24;

// The 9 token-context bytes of a macroblock: 4 luma, 2 U, 2 V, Y2.
uint8_t* ContextBytes(vp8_entropy_context* c) { return reinterpret_cast<uint8_t*>(c); }

int TokenValueIndex(int v) {
  return v < -kVp8DctMaxValue ? -kVp8DctMaxValue : v >= kVp8DctMaxValue ? kVp8DctMaxValue - 1 : v;
}

// |row|: vp8_token_row() of the token's probabilities.
vp8_token* PutToken(vp8_token* t, int row, int token, int extra, int skip_eob) {
  t->extra = static_cast<int16_t>(extra);
  t->token = static_cast<uint8_t>(token);
  t->row = static_cast<uint8_t>(row | (skip_eob ? kVp8TokenSkipEob : 0));
  return t + 1;
}

void AddToken(vp8_frame_counts* counts, vp8_token** t, int type, int position, int context,
              int token, int extra, int skip_eob) {
  const int band = vp8_coef_bands[position];
  *t = PutToken(*t, vp8_token_row(type, band, context), token, extra, skip_eob);
  ++counts->coef[type][band][context][token];
}

// For each block type and coefficient position, the token row of context 0
// (vp8_token_row of the position's band): a token's row is this plus its
// context, and its count sits at row * kVp8Tokens in the type-major counts.
struct PositionRows {
  PositionRows() {
    for (int type = 0; type < kVp8BlockTypes; ++type) {
      for (int c = 0; c < 16; ++c) {
        rows[type][c] = static_cast<uint8_t>(vp8_token_row(type, vp8_coef_bands[c], 0));
      }
    }
  }
  uint8_t rows[kVp8BlockTypes][16];
};
const PositionRows kPositionRows;

// The tokens of one block with |eob| (above |first|) and coefficients
// |qcoeff| from position |first|, |context| from its neighbours, into |t|;
// the token after them. |rows|: the block type's kPositionRows; |counts|:
// the frame's coefficient counts of even and of odd positions, each as one
// array; |values|: the token table of vp8_dct_value_tokens().
// Every table and count row comes in as an argument, so that the token
// stores make nothing reload; each token goes out in one store.
vp8_token* TokenizeBlock(const uint8_t* rows, unsigned* const counts[2],
                         const vp8_token_value* values, const int16_t* qcoeff, int eob,
                         int first, int context, vp8_token* t) {
  int skip_eob = 0;
  for (int c = first; c < eob; ++c) {
    const vp8_token_value tv = values[TokenValueIndex(qcoeff[vp8_zigzag[c]])];
    const int row = rows[c] + context;
    ++counts[c & 1][row * kVp8Tokens + tv.token];
    *t++ = vp8_token{tv.extra, tv.token, static_cast<uint8_t>(row | skip_eob)};
    context = tv.context;
    skip_eob = context == 0 ? kVp8TokenSkipEob : 0;
  }
  if (eob < 16) {
    const int row = rows[eob] + context;
    ++counts[eob & 1][row * kVp8Tokens + kVp8EobToken];
    *t++ = vp8_token{0, static_cast<uint8_t>(kVp8EobToken), static_cast<uint8_t>(row)};
  }
  return t;
}

bool Skippable(const vp8_mb_context* xd, bool has_y2) {
  for (int i = 0; i < 16; ++i) {
    if (xd->eobs[i] > (has_y2 ? 1 : 0)) return false;
  }
  for (int i = 16; i < 24; ++i) {
    if (xd->eobs[i] != 0) return false;
  }
  return !has_y2 || xd->eobs[kY2Block] == 0;
}

// Calls |visit|(block, type, first, above index, left index) in coding
// order, the indexes those of the block's above and left bytes among the 9
// context bytes, and |done|(type, first) after the blocks of each type.
template <typename Visit, typename Done>
void ForEachBlock(bool has_y2, Visit visit, Done done) {
  int y_type = 3;
  int y_first = 0;
  if (has_y2) {
    visit(kY2Block, 1, 0, 8, 8);
    done(1, 0);
    y_type = 0;
    y_first = 1;
  }
  for (int b = 0; b < 16; ++b) {
    visit(b, y_type, y_first, b & 3, b >> 2);
  }
  done(y_type, y_first);
  for (int b = 16; b < 24; ++b) {
    const int j = (b - 16) & 3;
    const int base = b < 20 ? 4 : 6;
    visit(b, 2, 0, base + (j & 1), base + (j >> 1));
  }
  done(2, 0);
}

// The 9 context bytes (each 0 or 1) as bits 0-8: the first eight in one
// load, gathered by a multiply that moves bit 0 of byte i to bit 56 + i.
uint32_t ContextBits(const uint8_t* c) {
  uint64_t q;
  memcpy(&q, c, sizeof(q));
  return static_cast<uint32_t>((q * 0x0102040810204080ull) >> 56) | (uint32_t{c[8]} << 8);
}

// Bits 0-8 of |bits| back into the first |count| (8 or 9) context bytes.
// The first eight go out in one store, spread from bits 0-6 by a multiply
// (each bit's copies land apart, so nothing carries) and bit 7 by a shift.
void StoreContextBits(uint32_t bits, uint8_t* c, int count) {
  const uint64_t q = ((uint64_t{bits & 0x7f} * 0x0000040810204081ull) & 0x0001010101010101ull) |
                     (uint64_t{(bits >> 7) & 1} << 56);
  memcpy(c, &q, sizeof(q));
  if (count > 8) c[8] = static_cast<uint8_t>((bits >> 8) & 1);
}

}  // namespace

void vp8_reset_mb_contexts(vp8_mb_context* xd) {
  uint8_t* a = ContextBytes(xd->above_context);
  uint8_t* l = ContextBytes(xd->left_context);
  const int bytes = vp8_mode_has_y2(xd->mode_info_context->mode) ? 9 : 8;
  for (int i = 0; i < bytes; ++i) {
    a[i] = 0;
    l[i] = 0;
  }
}

void vp8_stuff_macroblock(vp8_compressor* /*cpi*/, vp8_macroblock* x, vp8_token** t) {
  vp8_mb_context* xd = &x->e_mbd;
  uint8_t* a = ContextBytes(xd->above_context);
  uint8_t* l = ContextBytes(xd->left_context);
  ForEachBlock(
      vp8_mode_has_y2(xd->mode_info_context->mode),
      [&](int, int type, int first, int ai, int li) {
        AddToken(x->counts, t, type, first, a[ai] + l[li], kVp8EobToken, 0, 0);
        a[ai] = l[li] = 0;
      },
      [](int, int) {});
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
      vp8_stuff_macroblock(cpi, x, t);
    }
    return;
  }
  const vp8_token_value* values = vp8_dct_value_tokens();
  auto& counts = x->counts->coef;
  unsigned* const position_counts[2] = {&counts[0][0][0][0], &x->counts->coef_odd[0][0][0][0]};
  const int16_t* qcoeff = xd->qcoeff;
  int8_t eobs[25];
  memcpy(eobs, xd->eobs, sizeof(eobs));
  // The context bytes as bits in registers for the macroblock, stored back
  // at the end. Held as bytes in locals, they went through the stack, and
  // the copy back read the bytes just stored one at a time in one load,
  // which waits for all of them to leave the store buffer.
  uint8_t* a = ContextBytes(xd->above_context);
  uint8_t* l = ContextBytes(xd->left_context);
  uint32_t above = ContextBits(a);
  uint32_t left = ContextBits(l);
  vp8_token* out = *t;
  // Blocks that code nothing but their end of block are counted in
  // registers per context and added to the counts once per block type: one
  // count cell after another would otherwise wait on its last store. The
  // three contexts' counts share one register, a field of kEobOnlyBits
  // each: held apart, they went through the stack, and the adds that take
  // them back read two of them at once, a load that waits for both stores
  // to leave the store buffer.
  constexpr int kEobOnlyBits = 16;
  uint64_t eob_only = 0;
  auto block = [&](int b, int type, int first, int ai, int li) __attribute__((always_inline)) {
    const int eob = eobs[b];
    const int context = static_cast<int>(((above >> ai) & 1) + ((left >> li) & 1));
    if (eob <= first) {
      out = PutToken(out, kPositionRows.rows[type][first] + context, kVp8EobToken, 0, 0);
      eob_only += uint64_t{1} << (kEobOnlyBits * context);
      above &= ~(1u << ai);
      left &= ~(1u << li);
      return;
    }
    out = TokenizeBlock(kPositionRows.rows[type], position_counts, values, qcoeff + 16 * b, eob,
                        first, context, out);
    above |= 1u << ai;
    left |= 1u << li;
  };
  auto flush = [&](int type, int first) {
    auto& band = counts[type][vp8_coef_bands[first]];
    constexpr uint64_t kField = (uint64_t{1} << kEobOnlyBits) - 1;
    band[0][kVp8EobToken] += static_cast<unsigned>(eob_only & kField);
    band[1][kVp8EobToken] += static_cast<unsigned>((eob_only >> kEobOnlyBits) & kField);
    band[2][kVp8EobToken] += static_cast<unsigned>(eob_only >> (2 * kEobOnlyBits));
    eob_only = 0;
  };
  ForEachBlock(has_y2, block, flush);
  *t = out;
  StoreContextBits(above, a, has_y2 ? 9 : 8);
  StoreContextBits(left, l, has_y2 ? 9 : 8);
}
