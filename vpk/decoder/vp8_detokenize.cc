/*
 * Turns the token bits of one macroblock into coefficients and end positions. The decoder works on
 * a local copy of the partition's bool reader, takes the Y2 block first if there is one, then 16
 * luma and 8 chroma blocks, and stores the reader back so that the next macroblock resumes at the
 * right bit. Whether the blocks above and to the left had tokens selects the first probabilities
 * of a block, so the contexts must be updated after each block.
 */
#include "vpk/decoder/vp8_detokenize.h"

#include <cstring>

#include "vpk/core/vp8_tables.h"

namespace {

constexpr int kBlockTypeYAfterY2 = 0;
constexpr int kBlockTypeY2 = 1;
constexpr int kBlockTypeUv = 2;
constexpr int kBlockTypeYWithDc = 3;

// The extra bits of category |cat| (0..5), most significant first.
inline __attribute__((always_inline)) int ReadExtra(vp8_bool_local* bc, int cat) {
  static const int kBits[6] = {1, 2, 3, 4, 5, 11};
  const uint8_t* probs = vp8_cat_extra_probs[cat];
  int v = 0;
  for (int i = 0; i < kBits[cat]; ++i) {
    v = (v << 1) | bc->read(probs[i]);
  }
  return v;
}

using CoefProbs = const uint8_t (*)[kVp8PrevCoefContexts][kVp8EntropyNodes];

// One block's tokens from scan position |first| into |out| (zero on entry):
// the end position, 0 for a block without tokens.
inline __attribute__((always_inline)) int ReadBlock(vp8_bool_local* bc, int context,
                                                     CoefProbs probs, int first, int16_t* out) {
  int n = first;
  const uint8_t* p = probs[vp8_coef_bands[n]][context];
  if (!bc->read(p[0])) {
    return 0;
  }
  while (true) {
    // From here on n is one past the token being read, so the token's own scan position is n - 1.
    ++n;
    if (!bc->read(p[1])) {
      if (n == 16) return 16;
      // A block cannot end right after a zero, so the next token skips the p[0] test.
      p = probs[vp8_coef_bands[n]][0];
      continue;
    }
    int v;
    int next_context = 2;
    if (!bc->read(p[2])) {
      v = 1;
      next_context = 1;
    } else if (!bc->read(p[3])) {
      v = !bc->read(p[4]) ? 2 : 3 + bc->read(p[5]);
    } else if (!bc->read(p[6])) {
      v = !bc->read(p[7]) ? 5 + ReadExtra(bc, 0) : 7 + ReadExtra(bc, 1);
    } else {
      const int high = bc->read(p[8]);
      const int k = 2 * high + bc->read(p[9 + high]);
      // The bases are 11, 19, 35 and 67 for k = 0..3. With k = 1 and extra bits 0110 the value is
      // 3 + 16 + 6 = 25.
      v = 3 + (8 << k) + ReadExtra(bc, 2 + k);
    }
    // The sign: v, or -v from the mask of all ones.
    const int sign = -bc->read_unpredictable(128);
    out[vp8_zigzag[n - 1]] = static_cast<int16_t>((v ^ sign) - sign);
    if (n == 16) return 16;
    p = probs[vp8_coef_bands[n]][next_context];
    if (!bc->read(p[0])) return n;
  }
}

}  // namespace

int vp8_decode_mb_tokens(vp8_decoder* pbi, vp8_mb_context* x) {
  auto& coef = pbi->common.fc.coef_probs;
  // The partition's state stays in registers for the whole macroblock.
  vp8_bool_local bc(*x->current_bc);
  vp8_entropy_context* a = x->above_context;
  vp8_entropy_context* l = x->left_context;
  int16_t* q = x->qcoeff;
  int8_t* eobs = x->eobs;
  int total = 0;
  int first = 0;
  int y_type = kBlockTypeYWithDc;
  if (!x->mode_info_context->has_no_y2) {
    const int end = ReadBlock(&bc, a->y2 + l->y2, coef[kBlockTypeY2], 0, q + 24 * 16);
    a->y2 = l->y2 = end > 0;
    eobs[24] = static_cast<int8_t>(end);
    // The 16 luma blocks below each add 1 for starting at position 1; taking 16 off here keeps an
    // empty macroblock's total at 0.
    total = end - 16;
    first = 1;
    y_type = kBlockTypeYAfterY2;
  }
  CoefProbs y_probs = coef[y_type];
  for (int i = 0; i < 16; ++i) {
    uint8_t* above = &a->y[i & 3];
    uint8_t* left = &l->y[i >> 2];
    const int end = ReadBlock(&bc, *above + *left, y_probs, first, q + i * 16);
    *above = *left = end > 0;
    // A block read from position 1 stores one past its last token.
    const int stored = end + first;
    eobs[i] = static_cast<int8_t>(stored);
    total += stored;
  }
  for (int i = 16; i < 24; ++i) {
    const int j = (i - 16) & 3;
    // Each chroma plane is 2 × 2 blocks: i = 22 gives j = 2, the V block in column 0, row 1.
    uint8_t* above = i < 20 ? &a->u[j & 1] : &a->v[j & 1];
    uint8_t* left = i < 20 ? &l->u[j >> 1] : &l->v[j >> 1];
    const int end = ReadBlock(&bc, *above + *left, coef[kBlockTypeUv], 0, q + i * 16);
    *above = *left = end > 0;
    eobs[i] = static_cast<int8_t>(end);
    total += end;
  }
  bc.store(x->current_bc);
  return total;
}
