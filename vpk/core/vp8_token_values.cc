/*
 * Turns coefficient values into tokens, extra bits and bit costs by table lookup. One table set,
 * covering values -2048 to 2047, is built on first use and shared by both value accessors.
 * Separately, per-context token costs are filled from the probabilities the caller passes.
 */
#include "vpk/core/vp8_token_values.h"

#include <cstdlib>

#include "vpk/core/vp8_cost.h"

namespace {

struct TokenValueTables {
  vp8_token_value tokens[2 * kVp8DctMaxValue];
  int costs[2 * kVp8DctMaxValue];
};

// Scans from the highest token down, so the first base not above the magnitude wins; 0 matches
// none and becomes the zero token.
int TokenOf(int magnitude) {
  for (int t = 10; t > 0; --t) {
    if (magnitude >= vp8_token_ranges[t][1]) return t;
  }
  return kVp8ZeroToken;
}

// Built once per process, by whichever thread asks first.
const TokenValueTables& ValueTables() {
  static const TokenValueTables* tables = [] {
    // Never freed, so pointers handed out stay valid until the process ends.
    auto* t = new TokenValueTables();
    for (int v = -kVp8DctMaxValue; v < kVp8DctMaxValue; ++v) {
      const int magnitude = std::abs(v);
      const int token = TokenOf(magnitude);
      const int base = vp8_token_ranges[token][1];
      const int bits = vp8_token_ranges[token][2];
      const int sign = v < 0 ? 1 : 0;
      const int beyond = magnitude - base;
      vp8_token_value& entry = t->tokens[v + kVp8DctMaxValue];
      entry.token = static_cast<uint8_t>(token);
      entry.context = static_cast<uint8_t>(vp8_prev_token_class(token));
      // For -8, token 6 with base 7 leaves 1 beyond, stored as (1 << 1) | 1 = 3.
      entry.extra = static_cast<int16_t>((beyond << 1) | sign);
      int cost = 0;
      for (int k = 0; k < bits; ++k) {
        const int bit = (beyond >> (bits - 1 - k)) & 1;
        // Only tokens from 5 up have extra bits, so the row index cannot go negative.
        const int p = vp8_cat_extra_probs[token - 5][k];
        cost += vp8_bit_cost[bit ? 255 - p : p];
      }
      if (v != 0) {
        cost += vp8_bit_cost[sign ? 255 - 128 : 128];
      }
      t->costs[v + kVp8DctMaxValue] = cost;
    }
    return t;
  }();
  return *tables;
}

}  // namespace

// Points at the middle of the array, so negative values index directly; 2048 itself is out of
// range.
const vp8_token_value* vp8_dct_value_tokens() { return ValueTables().tokens + kVp8DctMaxValue; }

const int* vp8_dct_value_costs() { return ValueTables().costs + kVp8DctMaxValue; }

void vp8_fill_coef_token_costs(
    vp8_token_costs costs,
    const uint8_t (*probs)[kVp8CoefBands][kVp8PrevCoefContexts][kVp8EntropyNodes]) {
  for (int i = 0; i < kVp8BlockTypes; ++i) {
    for (int j = 0; j < kVp8CoefBands; ++j) {
      for (int k = 0; k < kVp8PrevCoefContexts; ++k) {
        // After a zero token (context 0 past the first coded band) the
        // end-of-block branch is not coded.
        const bool after_zero = k == 0 && j > (i == 0 ? 1 : 0);
        // Starting at tree index 2 skips the end-of-block leaf, whose cost then stays 0.
        for (int t = 0; t < kVp8Tokens; ++t) costs[i][j][k][t] = 0;
        vp8_tree_costs_from(costs[i][j][k], probs[i][j][k], vp8_coef_tree, after_zero ? 2 : 0);
      }
    }
  }
}
