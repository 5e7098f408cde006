#include "vpk/decoder/vp8_detokenize.h"

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/core/vp8_bool_encoder.h"
#include "vpk/core/vp8_tables.h"
#include "vpk/testing/vp8_bool_state.h"
#include "vpk/testing/vp8_decoder_ptr.h"
#include "vpk/testing/vp8_stream_builder.h"

namespace {

using CoefProbs = uint8_t[kVp8BlockTypes][kVp8CoefBands][kVp8PrevCoefContexts][kVp8EntropyNodes];

constexpr int kCols = 6;
constexpr int kRows = 20;
constexpr int kMbs = kCols * kRows;

// Block type and first scan position of block |b| (0..24) of a macroblock.
int BlockType(int b, bool y2) { return b == 24 ? 1 : b >= 16 ? 2 : y2 ? 0 : 3; }
int FirstPosition(int b, bool y2) { return b < 16 && y2 ? 1 : 0; }

// The token contexts of block |b| within a macroblock's entropy contexts.
uint8_t* AboveOf(vp8_entropy_context* a, int b) {
  if (b == 24) return &a->y2;
  if (b < 16) return &a->y[b & 3];
  return b < 20 ? &a->u[(b - 16) & 1] : &a->v[(b - 20) & 1];
}
uint8_t* LeftOf(vp8_entropy_context* l, int b) {
  if (b == 24) return &l->y2;
  if (b < 16) return &l->y[b >> 2];
  return b < 20 ? &l->u[((b - 16) >> 1) & 1] : &l->v[((b - 20) >> 1) & 1];
}

// The order the format reads a macroblock's blocks in.
std::vector<int> ReadOrder(bool y2) {
  std::vector<int> order;
  if (y2) order.push_back(24);
  for (int b = 0; b < 24; ++b) order.push_back(b);
  return order;
}

// Reads the blocks of one macroblock the plain way, down the token tree one
// bool at a time: the coefficients into |q| by raster position, each block's
// end position (one past its last token, 0 without tokens) into |ends|.
void ReadByTree(vp8_bool_decoder* d, const CoefProbs& probs, bool y2, vp8_entropy_context* a,
                vp8_entropy_context* l, int16_t* q, int* ends) {
  for (int b : ReadOrder(y2)) {
    const int first = FirstPosition(b, y2);
    const auto& type_probs = probs[BlockType(b, y2)];
    int n = first;
    int context = *AboveOf(a, b) + *LeftOf(l, b);
    int node = 0;
    int end = 0;
    while (n < 16) {
      const uint8_t* p = type_probs[vp8_coef_bands[n]][context];
      int i = node;
      while ((i = vp8_coef_tree[i + vp8_bool_read(d, p[i >> 1])]) > 0) {
      }
      const int token = -i;
      if (token == 11) break;  // end of block
      int v = vp8_token_ranges[token][1];
      const int bits = vp8_token_ranges[token][2];
      for (int k = 0; k < bits; ++k) {
        v += vp8_bool_read(d, vp8_cat_extra_probs[token - 5][k]) << (bits - 1 - k);
      }
      if (v != 0 && vp8_bool_read(d, 128)) v = -v;
      q[b * 16 + vp8_zigzag[n]] = static_cast<int16_t>(v);
      ++n;
      end = n;
      context = token == 0 ? 0 : token == 1 ? 1 : 2;
      node = token == 0 ? 2 : 0;  // no end of block right after a zero
    }
    ends[b] = end;
    *AboveOf(a, b) = *LeftOf(l, b) = end > 0;
  }
}

void RandomProbs(std::mt19937* rng, CoefProbs* probs) {
  for (auto& t : *probs)
    for (auto& band : t)
      for (auto& ctx : band)
        for (uint8_t& p : ctx) p = static_cast<uint8_t>(1 + (*rng)() % 255);
}

// A decoder with |probs| as its token probabilities, reading a grid of
// kCols × kRows macroblocks; has_no_y2 from |no_y2|.
struct Grid {
  Grid(const CoefProbs& probs, const std::vector<bool>& no_y2) : pbi(vpk_testing::MakeDecoder()) {
    memcpy(pbi->common.fc.coef_probs, probs, sizeof(CoefProbs));
    for (int i = 0; i < kMbs; ++i) modes[i].has_no_y2 = no_y2[i] ? 1 : 0;
  }
  // Reads macroblock |i| with the fast reader; its token total.
  int Read(vp8_bool_decoder* d, int i, vp8_entropy_context* left) {
    vp8_mb_context* x = &pbi->mb;
    x->current_bc = d;
    x->above_context = &above[i % kCols];
    x->left_context = left;
    x->mode_info_context = &modes[i];
    memset(x->qcoeff, 0, sizeof(x->qcoeff));
    memset(x->eobs, 0x55, sizeof(x->eobs));
    return vp8_decode_mb_tokens(pbi.get(), x);
  }
  vpk_testing::DecoderPtr pbi;
  vp8_mode_info modes[kMbs] = {};
  vp8_entropy_context above[kCols] = {};
};

// The fast reader against the tree reader on arbitrary bytes under random
// probabilities, which reach every token and category: the same
// coefficients, end positions, contexts and reader state after every
// macroblock, also when the data runs out part way.
TEST(Vp8DetokenizeTest, MacroblocksReadAsDownTheTree) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{300}, size_t{20000}}) {
    SCOPED_TRACE(size);
    std::mt19937 rng(static_cast<unsigned>(size) + 5);
    CoefProbs probs;
    RandomProbs(&rng, &probs);
    std::vector<uint8_t> data(size);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(rng());
    std::vector<bool> no_y2(kMbs);
    for (int i = 0; i < kMbs; ++i) no_y2[i] = rng() % 3 == 0;
    Grid grid(probs, no_y2);

    vp8_bool_decoder fast, plain;
    vp8_bool_decoder_start(&fast, data.data(), data.size());
    vp8_bool_decoder_start(&plain, data.data(), data.size());
    vp8_entropy_context plain_above[kCols] = {};
    vp8_entropy_context fast_left, plain_left;
    for (int i = 0; i < kMbs; ++i) {
      if (i % kCols == 0) fast_left = plain_left = vp8_entropy_context{};
      const bool y2 = !no_y2[i];
      int16_t q[25 * 16] = {};
      int ends[25] = {};
      ReadByTree(&plain, probs, y2, &plain_above[i % kCols], &plain_left, q, ends);
      const int total = grid.Read(&fast, i, &fast_left);
      const vp8_mb_context& x = grid.pbi->mb;
      ASSERT_EQ(memcmp(q, x.qcoeff, sizeof(q)), 0) << "macroblock " << i;
      bool any = false;
      for (int b : ReadOrder(y2)) {
        any |= ends[b] > 0;
        // A luma block after Y2 keeps its end one further: it starts at 1.
        const int expected = FirstPosition(b, y2) == 1 ? ends[b] + 1 : ends[b];
        ASSERT_EQ(x.eobs[b], expected) << "macroblock " << i << " block " << b;
      }
      ASSERT_EQ(total != 0, any) << "macroblock " << i;
      ASSERT_EQ(memcmp(&grid.above[i % kCols], &plain_above[i % kCols], sizeof(vp8_entropy_context)), 0);
      ASSERT_EQ(memcmp(&fast_left, &plain_left, sizeof(vp8_entropy_context)), 0);
      ASSERT_EQ(vpk_testing::BoolState(fast), vpk_testing::BoolState(plain));
    }
    EXPECT_EQ(vp8_bool_ran_out(&fast), size < 20000);
  }
}

// What the stream builder writes comes back: coefficients of every size
// and sign at every position, empty and full blocks, with and without Y2,
// and the bits after the last macroblock are where the reader left off.
TEST(Vp8DetokenizeTest, WrittenCoefficientsReadBack) {
  std::mt19937 rng(11);
  CoefProbs probs;
  RandomProbs(&rng, &probs);
  // Magnitudes at the edges of the token ranges.
  const int kMagnitudes[] = {1, 2, 3, 4, 5, 6, 7, 10, 11, 18, 19, 34, 35, 66, 67, 2048};
  std::vector<bool> no_y2(kMbs);
  std::vector<std::vector<int16_t>> coeffs(kMbs, std::vector<int16_t>(25 * 16));  // by scan
  for (int i = 0; i < kMbs; ++i) {
    no_y2[i] = i % 4 == 1;
    for (int b = 0; b < 25; ++b) {
      const int shape = static_cast<int>(rng() % 5);  // empty, DC, last only, full, sparse
      for (int n = FirstPosition(b, !no_y2[i]); n < 16; ++n) {
        const bool set = shape == 1 ? n == 0 : shape == 2 ? n == 15 : shape == 3 ? true
                         : shape == 4 ? rng() % 4 == 0 : false;
        if (!set) continue;
        const int v = kMagnitudes[rng() % 16];
        coeffs[i][b * 16 + n] = static_cast<int16_t>(rng() % 2 ? -v : v);
      }
    }
  }
  std::vector<uint8_t> data(1 << 20);
  vp8_error_info error;
  vp8_bool_encoder w;
  w.error = &error;
  vp8_bool_encoder_start(&w, data.data(), data.data() + data.size());
  {
    vp8_entropy_context above[kCols] = {};
    vp8_entropy_context left;
    for (int i = 0; i < kMbs; ++i) {
      if (i % kCols == 0) left = vp8_entropy_context{};
      const bool y2 = !no_y2[i];
      for (int b : ReadOrder(y2)) {
        uint8_t* a = AboveOf(&above[i % kCols], b);
        uint8_t* l = LeftOf(&left, b);
        *a = *l = static_cast<uint8_t>(vp8_write_block_tokens(
            &w, probs[BlockType(b, y2)], FirstPosition(b, y2), *a + *l, &coeffs[i][b * 16]));
      }
    }
  }
  vp8_write_literal(&w, 0xbeef, 16);
  vp8_bool_encoder_stop(&w);
  ASSERT_EQ(error.status, VPK_STATUS_OK);

  Grid grid(probs, no_y2);
  vp8_bool_decoder d;
  vp8_bool_decoder_start(&d, data.data(), w.position);
  vp8_entropy_context left;
  for (int i = 0; i < kMbs; ++i) {
    if (i % kCols == 0) left = vp8_entropy_context{};
    const int total = grid.Read(&d, i, &left);
    const vp8_mb_context& x = grid.pbi->mb;
    bool any = false;
    for (int b = 0; b < 25; ++b) {
      if (b == 24 && no_y2[i]) continue;
      for (int n = 0; n < 16; ++n) {
        any |= coeffs[i][b * 16 + n] != 0;
        ASSERT_EQ(x.qcoeff[b * 16 + vp8_zigzag[n]], coeffs[i][b * 16 + n])
            << "macroblock " << i << " block " << b << " position " << n;
      }
    }
    EXPECT_EQ(total != 0, any) << "macroblock " << i;
  }
  EXPECT_EQ(vp8_bool_read_literal(16, &d), 0xbeef);
  EXPECT_FALSE(vp8_bool_ran_out(&d));
}

}  // namespace
