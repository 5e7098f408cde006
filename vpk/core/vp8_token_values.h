// Coefficient tokens of the encoder: the token and extra bits of every
// coefficient value, the cost of those extra bits and the sign, and the
// per-context token costs of a frame's probabilities.
#ifndef VPK_VP8_TOKEN_VALUES_H_
#define VPK_VP8_TOKEN_VALUES_H_

#include <cstdint>

#include "vpk/core/vp8_tables.h"

constexpr int kVp8ZeroToken = 0;
constexpr int kVp8OneToken = 1;
constexpr int kVp8EobToken = 11;
constexpr int kVp8Tokens = 12;
// Coefficient values tokenised: -2048..2047.
constexpr int kVp8DctMaxValue = 2048;

struct vp8_token_value {
  int16_t extra;  // magnitude beyond the token's base << 1, sign in bit 0
  uint8_t token;
  uint8_t context;  // vp8_prev_token_class(token), the next token's context
};

// Entry v for every value v of -2048..2047 (the pointer is at value 0).
const vp8_token_value* vp8_dct_value_tokens();
// Cost of the extra bits and the sign of value v, same indexing.
const int* vp8_dct_value_costs();

// The context class the next token is coded in after |token|: 0 after ZERO,
// 1 after ONE, 2 otherwise.
inline int vp8_prev_token_class(int token) {
  return token == kVp8ZeroToken ? 0 : token == kVp8OneToken ? 1 : 2;
}

using vp8_token_costs = int[kVp8BlockTypes][kVp8CoefBands][kVp8PrevCoefContexts][kVp8Tokens];
// Every token's cost under each context's probabilities: from the tree's
// root, or past the end-of-block branch for context 0 beyond the type's
// first coded band (only a zero token leads there).
void vp8_fill_coef_token_costs(
    vp8_token_costs costs,
    const uint8_t (*probs)[kVp8CoefBands][kVp8PrevCoefContexts][kVp8EntropyNodes]);

#endif  // VPK_VP8_TOKEN_VALUES_H_
