/*
 * Picks, for each nonzero coefficient, between the quantised value and a value one step smaller,
 * by a dynamic programme that runs backward from the end of block and a forward walk that writes
 * the winners back. The backward pass keeps two candidate states per nonzero position, linked by
 * position, plus a bit mask saying which successor state each one prefers. The macroblock-level
 * functions call this block by block in coding order on copied context bytes, so a block's new
 * empty or non-empty state prices the blocks after it. The second-order block is additionally
 * cleared when what remains of it is weak.
 */
#include "vpk/encoder/vp8_trellis.h"

#include <cstdlib>
#include <cstring>

#include "vpk/encoder/vp8_encode_mb.h"

namespace {

// Rate weights indexed by token type: a bit costs four times as much in the second-order block
// (16) as in luma (4), and half as much in chroma (2).
constexpr int kPlaneRdMult[4] = {4, 16, 2, 4};
constexpr int kSecondOrderThreshold = 35;

// Values outside the token tables (never produced at the format's factors)
// are held at their ends.
int TableValue(int v) {
  // The range is lopsided: the lowest index is -kVp8DctMaxValue but the highest is kVp8DctMaxValue
  // - 1. Negative indexes are valid because the value tables are addressed from their middle.
  return v < -kVp8DctMaxValue ? -kVp8DctMaxValue
                              : v >= kVp8DctMaxValue ? kVp8DctMaxValue - 1 : v;
}

// The best path from one position to the end of the block. The rate holds the extra bits and
// everything after this token, but not the token's own cost: that depends on the token before it,
// so the preceding position or the block head adds it.
struct TrellisState {
  int64_t rate;
  int64_t error;
  int next;
  int token;
  int qc;
};

// With rate 10 and mult 100 the rate part is (1000 + 128) >> 8 = 4, and RdTrunc gives the 104 that
// the shift drops.
int64_t RdCost(int64_t mult, int64_t div, int64_t rate, int64_t error) {
  return ((rate * mult + 128) >> 8) + div * error;
}

int64_t RdTrunc(int64_t mult, int64_t rate) { return (rate * mult + 128) & 255; }

// Whether the second state's path is the better one.
int Better(int64_t mult, int64_t div, int64_t rate0, int64_t error0, int64_t rate1,
           int64_t error1) {
  int64_t cost0 = RdCost(mult, div, rate0, error0);
  int64_t cost1 = RdCost(mult, div, rate1, error1);
  // Equal costs are settled by the dropped fractions; if these are equal too, the result is 0 and
  // the first state stays.
  if (cost0 == cost1) {
    cost0 = RdTrunc(mult, rate0);
    cost1 = RdTrunc(mult, rate1);
  }
  return cost1 < cost0 ? 1 : 0;
}

// Indexes of a block's above and left token contexts in a
// vp8_entropy_context viewed as 9 bytes (4 luma, 2 U, 2 V, Y2).
int AboveIndex(int ib) {
  // Block 6 maps to above 2 and left 1; block 21, the second V block, to above 7 and left 6.
  if (ib < 16) return ib & 3;
  if (ib < 24) return (ib < 20 ? 4 : 6) + ((ib - 16) & 1);
  return 8;
}

int LeftIndex(int ib) {
  if (ib < 16) return ib >> 2;
  if (ib < 24) return (ib < 20 ? 4 : 6) + (((ib - 16) & 3) >> 1);
  return 8;
}

struct ContextCopies {
  uint8_t above[9];
  uint8_t left[9];
};

// Working on copies leaves the macroblock's own contexts as they were before its first block.
ContextCopies CopyContexts(const vp8_macroblock* x) {
  ContextCopies c;
  static_assert(sizeof(vp8_entropy_context) == 9, "nine context bytes");
  memcpy(c.above, x->e_mbd.above_context, 9);
  memcpy(c.left, x->e_mbd.left_context, 9);
  return c;
}

void OptimizeRange(vp8_macroblock* x, ContextCopies* c, int first, int end, int type) {
  for (int ib = first; ib < end; ++ib) {
    vp8_optimize_block(x, ib, type, &c->above[AboveIndex(ib)], &c->left[LeftIndex(ib)]);
  }
}

void OptimizeSecondOrder(vp8_macroblock* x, ContextCopies* c) {
  // The reset must come second: it judges the optimised levels and may overwrite the context bytes
  // just set.
  vp8_optimize_block(x, 24, 1, &c->above[8], &c->left[8]);
  vp8_second_order_reset(x, &c->above[8], &c->left[8]);
}

}  // namespace

// Rewrites the block's qcoeff, dqcoeff and end of block together, so all three must already hold
// the quantiser's result on entry.
void vp8_optimize_block(vp8_macroblock* x, int ib, int type, uint8_t* above, uint8_t* left) {
  vp8_enc_block* b = &x->block[ib];
  vp8_block_desc* d = &x->e_mbd.block[ib];
  const int16_t* dequant = d->dequant;
  const int16_t* coeff = b->coeff;
  int16_t* qcoeff = d->qcoeff;
  int16_t* dqcoeff = d->dqcoeff;
  // Type 0 luma has its DC in the second-order block, so position 0 is left alone.
  const int i0 = type == 0 ? 1 : 0;
  const int eob = *d->eob;
  const vp8_token_value* value_tokens = vp8_dct_value_tokens();
  const int* value_costs = vp8_dct_value_costs();
  const auto& costs = x->token_costs[type];

  int64_t mult = static_cast<int64_t>(x->rd_mult) * kPlaneRdMult[type];
  // Intra macroblocks weigh rate at 9/16, which favours keeping coefficients: 160 becomes 90.
  if (x->e_mbd.mode_info_context->ref_frame == VP8_INTRA_FRAME) {
    mult = (mult * 9) >> 4;
  }
  const int64_t div = x->rd_div;

  TrellisState tokens[17][2];
  unsigned best_mask[2] = {0, 0};
  // Both states start from the same end marker. With eob 16 no end-of-block token is coded, which
  // is why token costs below are added only when next is under 16.
  tokens[eob][0] = TrellisState{0, 0, 16, kVp8EobToken, 0};
  tokens[eob][1] = tokens[eob][0];
  int next = eob;
  for (int i = eob; i-- > i0;) {
    const int rc = vp8_zigzag[i];
    int xq = qcoeff[rc];
    if (xq == 0) {
      // No state of its own: the successors' tokens are now preceded by a
      // zero and coded in context 0.
      const int band = vp8_coef_bands[i + 1];
      // The successor's pending token is charged here, and the zero becomes the new pending token.
      // A pending end of block is kept, because zeros in front of it merely shorten the block. As
      // next does not move, the final walk steps over these positions.
      for (int s = 0; s < 2; ++s) {
        const int t = tokens[next][s].token;
        if (t != kVp8EobToken) {
          tokens[next][s].rate += costs[band][0][t];
          tokens[next][s].token = kVp8ZeroToken;
        }
      }
      continue;
    }
    const int64_t error0 = tokens[next][0].error;
    const int64_t error1 = tokens[next][1].error;
    // State 0: the value as quantised.
    int64_t rate0 = tokens[next][0].rate;
    int64_t rate1 = tokens[next][1].rate;
    int t0 = value_tokens[TableValue(xq)].token;
    if (next < 16) {
      const int band = vp8_coef_bands[i + 1];
      const int pt = vp8_prev_token_class(t0);
      rate0 += costs[band][pt][tokens[next][0].token];
      rate1 += costs[band][pt][tokens[next][1].token];
    }
    int best = Better(mult, div, rate0, error0, rate1, error1);
    int dx = dqcoeff[rc] - coeff[rc];
    int64_t d2 = static_cast<int64_t>(dx) * dx;
    tokens[i][0] = TrellisState{value_costs[TableValue(xq)] + (best ? rate1 : rate0),
                                d2 + (best ? error1 : error0), next, t0, xq};
    // Bit i remembers which state of the next position this state continues with.
    best_mask[0] |= static_cast<unsigned>(best) << i;

    // State 1: one step toward zero where that stays within a step of the
    // coefficient.
    rate0 = tokens[next][0].rate;
    rate1 = tokens[next][1].rate;
    const int factor = dequant[rc];
    const int magnitude = std::abs(xq) * factor;
    // True only when quantising rounded the magnitude up. With factor 10 and coefficient 25, level
    // 3 (30) qualifies and drops to 2, while level 2 (20) does not and state 1 repeats state 0's
    // value.
    const bool shortcut = magnitude > std::abs(coeff[rc]) && magnitude < std::abs(coeff[rc]) + factor;
    int sz = 0;
    if (shortcut) {
      // sz is -1 for negative levels and 0 otherwise, so the subtraction moves toward zero from
      // either side: 3 becomes 2 and -3 becomes -2.
      sz = xq < 0 ? -1 : 0;
      xq -= 2 * sz + 1;
    }
    int t1;
    if (xq == 0) {
      // A level reduced to zero in front of an end of block moves that end here; otherwise it is
      // an ordinary zero. The two successors can differ in this, hence two tokens.
      t0 = tokens[next][0].token == kVp8EobToken ? kVp8EobToken : kVp8ZeroToken;
      t1 = tokens[next][1].token == kVp8EobToken ? kVp8EobToken : kVp8ZeroToken;
    } else {
      t0 = t1 = value_tokens[TableValue(xq)].token;
    }
    if (next < 16) {
      const int band = vp8_coef_bands[i + 1];
      if (t0 != kVp8EobToken) {
        rate0 += costs[band][vp8_prev_token_class(t0)][tokens[next][0].token];
      }
      if (t1 != kVp8EobToken) {
        rate1 += costs[band][vp8_prev_token_class(t1)][tokens[next][1].token];
      }
    }
    best = Better(mult, div, rate0, error0, rate1, error1);
    const int base_bits = xq != 0 ? value_costs[TableValue(xq)] : 0;
    if (shortcut) {
      // The expression is factor for positive levels and -factor for negative ones. For
      // coefficient -25, factor 10 and level -3, dx goes from -5 to 5.
      dx -= (factor + sz) ^ sz;
      d2 = static_cast<int64_t>(dx) * dx;
    }
    tokens[i][1] = TrellisState{base_bits + (best ? rate1 : rate0),
                                d2 + (best ? error1 : error0), next, best ? t1 : t0, xq};
    best_mask[1] |= static_cast<unsigned>(best) << i;
    next = i;
  }

  // The head: the first token in the block's starting context.
  const int band = vp8_coef_bands[i0];
  const int pt = *above + *left;
  int64_t rate0 = tokens[next][0].rate + costs[band][pt][tokens[next][0].token];
  int64_t rate1 = tokens[next][1].rate + costs[band][pt][tokens[next][1].token];
  int best = Better(mult, div, rate0, tokens[next][0].error, rate1, tokens[next][1].error);
  // If no nonzero level survives, the end of block becomes i0, which is 1 for type 0 and not 0.
  int final_eob = i0 - 1;
  for (int i = next; i < eob; i = next) {
    const int xq = tokens[i][best].qc;
    if (xq != 0) {
      final_eob = i;
    }
    const int rc = vp8_zigzag[i];
    qcoeff[rc] = static_cast<int16_t>(xq);
    dqcoeff[rc] = static_cast<int16_t>(xq * dequant[rc]);
    next = tokens[i][best].next;
    // The mask must be read with the state just used, at bit i, before moving on.
    best = (best_mask[best] >> i) & 1;
  }
  ++final_eob;
  *above = *left = final_eob != i0 ? 1 : 0;
  *d->eob = static_cast<int8_t>(final_eob);
}

void vp8_second_order_reset(vp8_macroblock* x, uint8_t* above, uint8_t* left) {
  vp8_block_desc* d = &x->e_mbd.block[24];
  // A large factor on both DC and AC leaves the block untouched.
  if (d->dequant[0] >= kSecondOrderThreshold && d->dequant[1] >= kSecondOrderThreshold) {
    return;
  }
  const int eob = *d->eob;
  int sum = 0;
  for (int i = 0; i < eob; ++i) {
    // Dequantised magnitudes 20 and 16 reach the threshold and keep the block; 20 and 14 sum to 34
    // and it is cleared.
    sum += std::abs(d->dqcoeff[vp8_zigzag[i]]);
    if (sum >= kSecondOrderThreshold) {
      return;
    }
  }
  for (int i = 0; i < eob; ++i) {
    const int rc = vp8_zigzag[i];
    d->qcoeff[rc] = 0;
    d->dqcoeff[rc] = 0;
  }
  *d->eob = 0;
  *above = *left = 0;
}

void vp8_optimize_macroblock(vp8_macroblock* x) {
  ContextCopies c = CopyContexts(x);
  const bool y2 = vp8_mode_has_y2(x->e_mbd.mode_info_context->mode);
  // Without a second-order block, luma carries its own DC and is priced as type 3.
  OptimizeRange(x, &c, 0, 16, y2 ? 0 : 3);
  OptimizeRange(x, &c, 16, 24, 2);
  if (y2) {
    OptimizeSecondOrder(x, &c);
  }
}

void vp8_optimize_luma(vp8_macroblock* x) {
  ContextCopies c = CopyContexts(x);
  // Type 0 is fixed, so the macroblock's mode must be one that has a second-order block.
  OptimizeRange(x, &c, 0, 16, 0);
  OptimizeSecondOrder(x, &c);
}

void vp8_optimize_chroma(vp8_macroblock* x) {
  ContextCopies c = CopyContexts(x);
  OptimizeRange(x, &c, 16, 24, 2);
}
