#include "vpk/encoder/vp8_tokenize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "vpk/core/vp8_tables.h"
#include "vpk/core/vp8_token_values.h"
#include "vpk/encoder/vp8_encode_mb.h"
#include "vpk/encoder/vp8_encoder.h"

namespace {

struct TokenizeCase {
  const char *name;
  int mode;           // with the second-order block unless B_PRED
  int max_magnitude;  // of the coefficients drawn
  int zero_percent;   // coefficients below the end of block left zero
  bool all_empty;     // every block without coefficients
  bool skip_flags;    // the frame codes skip flags
};

// A macroblock's coefficients as the tokenizer gets them: per block an end
// of block and the values before it in zigzag order.
void FillMacroblock(const TokenizeCase &tc, std::mt19937 *rng, vp8_mb_context *xd) {
  memset(xd->qcoeff, 0, sizeof(xd->qcoeff));
  for (int b = 0; b < 25; ++b) {
    int eob = tc.all_empty ? 0 : static_cast<int>((*rng)() % 17);
    for (int c = 0; c < eob; ++c) {
      int v = 0;
      if (static_cast<int>((*rng)() % 100) >= tc.zero_percent) {
        // Mostly small values, now and then one of any size.
        const int limit = (*rng)() % 8 == 0 ? tc.max_magnitude : std::min(tc.max_magnitude, 4);
        v = 1 + static_cast<int>((*rng)() % static_cast<unsigned>(limit));
        if ((*rng)() & 1) v = -v;
      }
      xd->qcoeff[16 * b + vp8_zigzag[c]] = static_cast<int16_t>(v);
    }
    // The last coefficient before the end is never zero.
    if (eob > 0 && xd->qcoeff[16 * b + vp8_zigzag[eob - 1]] == 0) {
      xd->qcoeff[16 * b + vp8_zigzag[eob - 1]] = 1;
    }
    xd->eobs[b] = static_cast<int8_t>(eob);
  }
}

// A coefficient from its token and extra bits.
int TokenValue(int token, int extra) {
  if (token == kVp8ZeroToken) return 0;
  const int magnitude = vp8_token_ranges[token][1] + (extra >> 1);
  return (extra & 1) ? -magnitude : magnitude;
}

// The tokens of a macroblock read back block by block in coding order, as
// a decoder walks them: every value, the row each token names, the skipped
// end-of-block branch after a zero, the contexts left behind, and counts
// that match the tokens once the frame's counts are folded.
TEST(Vp8TokenizeTest, TokensReadBackAsTheCoefficientsWithTheirCounts) {
  const TokenizeCase kCases[] = {
      {"second order, small values", VP8_DC_PRED, 4, 40, false, true},
      {"second order, runs of zeros", VP8_NEWMV, 3, 85, false, true},
      {"second order, every category", VP8_DC_PRED, 2047, 20, false, true},
      {"sub-block modes, every category", VP8_B_PRED, 2047, 30, false, true},
      {"sub-block modes, dense ones", VP8_B_PRED, 1, 0, false, true},
      {"empty, skip flag coded", VP8_DC_PRED, 4, 0, true, true},
      {"empty, end-of-block tokens", VP8_DC_PRED, 4, 0, true, false},
      {"empty sub-block modes, end-of-block tokens", VP8_B_PRED, 4, 0, true, false},
  };
  std::mt19937 rng(11);
  for (const TokenizeCase &tc : kCases) {
    SCOPED_TRACE(tc.name);
    for (int round = 0; round < 40; ++round) {
      auto cpi = std::make_unique<vp8_compressor>();
      cpi->common.mb_no_coeff_skip = tc.skip_flags ? 1 : 0;
      vp8_frame_counts counts;
      counts.Clear();
      vp8_macroblock *x = &cpi->mb;
      x->counts = &counts;
      vp8_mb_context *xd = &x->e_mbd;
      vp8_mode_info mi{};
      mi.mode = static_cast<uint8_t>(tc.mode);
      xd->mode_info_context = &mi;
      vp8_entropy_context above{}, left{};
      uint8_t *a = reinterpret_cast<uint8_t *>(&above);
      uint8_t *l = reinterpret_cast<uint8_t *>(&left);
      for (int i = 0; i < 9; ++i) {
        a[i] = static_cast<uint8_t>(rng() & 1);
        l[i] = static_cast<uint8_t>(rng() & 1);
      }
      const vp8_entropy_context above_before = above, left_before = left;
      xd->above_context = &above;
      xd->left_context = &left;
      FillMacroblock(tc, &rng, xd);
      std::vector<vp8_token> tokens(kVp8TokensPerMacroblock);
      vp8_token *t = tokens.data();
      vp8_tokenize_macroblock(cpi.get(), x, &t);
      tokens.resize(static_cast<size_t>(t - tokens.data()));
      counts.FoldCoefCounts();

      const bool has_y2 = vp8_mode_has_y2(tc.mode);
      if (tc.all_empty && tc.skip_flags) {
        EXPECT_EQ(mi.mb_skip_coeff, 1);
        EXPECT_TRUE(tokens.empty());
        EXPECT_EQ(counts.skip, 1);
      }
      // Blocks in coding order: type, first position, context bytes.
      struct Block {
        int index, type, first, a, l;
      };
      std::vector<Block> order;
      if (has_y2) order.push_back({24, 1, 0, 8, 8});
      for (int b = 0; b < 16; ++b)
        order.push_back({b, has_y2 ? 0 : 3, has_y2 ? 1 : 0, b & 3, b >> 2});
      for (int b = 16; b < 24; ++b) {
        const int j = (b - 16) & 3;
        const int base = b < 20 ? 4 : 6;
        order.push_back({b, 2, 0, base + (j & 1), base + (j >> 1)});
      }
      unsigned expected_counts[kVp8BlockTypes * kVp8CoefBands * kVp8PrevCoefContexts][kVp8Tokens] =
          {};
      // The context bytes as the blocks in turn leave them.
      uint8_t ra[9], rl[9];
      memcpy(ra, &above_before, sizeof(ra));
      memcpy(rl, &left_before, sizeof(rl));
      size_t at = 0;
      for (const Block &blk : order) {
        SCOPED_TRACE(blk.index);
        if (tc.all_empty && tc.skip_flags) {
          ra[blk.a] = rl[blk.l] = 0;
          continue;
        }
        int context = ra[blk.a] + rl[blk.l];
        bool after_zero = false;
        int c = blk.first;
        int16_t read[16] = {};
        for (;;) {
          ASSERT_LT(at, tokens.size());
          const vp8_token &tok = tokens[at++];
          const int row = tok.row & (kVp8TokenSkipEob - 1);
          EXPECT_EQ(row, vp8_token_row(blk.type, vp8_coef_bands[c], context)) << "position " << c;
          EXPECT_EQ((tok.row & kVp8TokenSkipEob) != 0, after_zero) << "position " << c;
          ++expected_counts[row][tok.token];
          if (tok.token == kVp8EobToken) break;
          read[vp8_zigzag[c]] = static_cast<int16_t>(TokenValue(tok.token, tok.extra));
          context = vp8_prev_token_class(tok.token);
          after_zero = tok.token == kVp8ZeroToken;
          if (++c == 16) break;
        }
        for (int k = 0; k < 16; ++k) {
          const int want = k == 0 && blk.first == 1 ? 0 : xd->qcoeff[16 * blk.index + k];
          EXPECT_EQ(read[k], want) << "coefficient " << k;
        }
        ra[blk.a] = rl[blk.l] = xd->eobs[blk.index] > blk.first ? 1 : 0;
      }
      EXPECT_EQ(memcmp(ra, &above, sizeof(ra)), 0);
      EXPECT_EQ(memcmp(rl, &left, sizeof(rl)), 0);
      EXPECT_EQ(at, tokens.size());
      if (!(tc.all_empty && tc.skip_flags)) {
        EXPECT_EQ(memcmp(expected_counts, counts.coef, sizeof(expected_counts)), 0);
      }
      const unsigned zero[kVp8BlockTypes][kVp8CoefBands][kVp8PrevCoefContexts][kVp8Tokens] = {};
      EXPECT_EQ(memcmp(zero, counts.coef_odd, sizeof(zero)), 0);
    }
  }
}

}  // namespace
