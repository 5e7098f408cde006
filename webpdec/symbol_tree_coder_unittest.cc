// The adaptive symbol tree coder: round trips through its encoding side over
// skewed streams, the first symbols, the rank decisions and their error, the
// move of frequent symbols to the root and the count limit.
#include "webpdec/symbol_tree_coder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "webpdec/testing/symbol_tree_encoder.h"

namespace webpdec {
namespace {

struct CoderDeleter {
  void operator()(SymbolTreeCoder* c) const { SymbolTreeCoderDelete(c); }
};
using CoderPtr = std::unique_ptr<SymbolTreeCoder, CoderDeleter>;

struct Stream {
  std::vector<uint8_t> bytes;
  size_t size = 0;
};

Stream Encode(uint32_t n, const std::vector<uint32_t>& symbols) {
  Stream s;
  s.bytes.resize(symbols.size() * 8 + 64);
  vp8_error_info error{};
  vp8_bool_encoder w;
  w.error = &error;
  vp8_bool_encoder_start(&w, s.bytes.data(), s.bytes.data() + s.bytes.size());
  CoderPtr coder(SymbolTreeCoderNew(n));
  for (uint32_t symbol : symbols) testing::SymbolTreeEncode(coder.get(), &w, symbol);
  vp8_bool_encoder_stop(&w);
  s.size = w.position;
  return s;
}

TEST(WebpSymbolTreeTest, RoundTrips) {
  std::mt19937 rng(12);
  for (uint32_t n : {0u, 1u, 2u, 16u, 255u, 999u}) {
    for (int trial = 0; trial < 4; ++trial) {
      // Skewed: a few symbols most of the time.
      std::vector<uint32_t> symbols(1 + rng() % 3000);
      std::geometric_distribution<uint32_t> geometric(trial == 0 ? 0.5 : 0.05);
      for (auto& s : symbols) s = std::min(n, (geometric(rng) * 7919u) % (n + 1));
      const Stream stream = Encode(n, symbols);
      CoderPtr coder(SymbolTreeCoderNew(n));
      VP8BoolReader br;
      VP8InitBoolReader(&br, stream.bytes.data(), stream.size);
      for (size_t i = 0; i < symbols.size(); ++i) {
        ASSERT_EQ(SymbolTreeCoderDecode(coder.get(), &br), static_cast<int32_t>(symbols[i]))
            << "n " << n << " trial " << trial << " at " << i;
      }
      EXPECT_EQ(br.eof, 0);
    }
  }
}

TEST(WebpSymbolTreeTest, FirstSymbolsAndRanks) {
  // One symbol: no decision at all, even from no data.
  CoderPtr one(SymbolTreeCoderNew(0));
  VP8BoolReader br;
  VP8InitBoolReader(&br, nullptr, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(SymbolTreeCoderDecode(one.get(), &br), 0);
  EXPECT_EQ(br.next, br.end);
  EXPECT_EQ(br.eof, 0);
  EXPECT_EQ(SymbolTreeRankProbability(2, 0), 128);
  EXPECT_EQ(SymbolTreeRankProbability(3, 0), 170);
  EXPECT_EQ(SymbolTreeRankProbability(3, 1), 170);
  // Rank 3 of three unseen symbols is an error: two 1 bits at 170.
  std::vector<uint8_t> bytes(16);
  vp8_error_info error{};
  vp8_bool_encoder w;
  w.error = &error;
  vp8_bool_encoder_start(&w, bytes.data(), bytes.data() + bytes.size());
  vp8_write_bool(&w, 1, 170);
  vp8_write_bool(&w, 1, 170);
  vp8_bool_encoder_stop(&w);
  CoderPtr three(SymbolTreeCoderNew(2));
  VP8InitBoolReader(&br, bytes.data(), w.position);
  EXPECT_EQ(SymbolTreeCoderDecode(three.get(), &br), 0);
  EXPECT_EQ(br.eof, 1);
  EXPECT_EQ(three->node_count, 0u);
  EXPECT_EQ(SymbolTreeCoderNew(kSymbolTreeMaxSymbol + 1), nullptr);
}

TEST(WebpSymbolTreeTest, FrequentSymbolsRiseAndCountsStop) {
  std::vector<uint32_t> symbols = {1, 2, 3, 4};
  for (int i = 0; i < 20; ++i) symbols.push_back(4);
  const Stream stream = Encode(9, symbols);
  CoderPtr coder(SymbolTreeCoderNew(9));
  VP8BoolReader br;
  VP8InitBoolReader(&br, stream.bytes.data(), stream.size);
  for (uint32_t s : symbols) ASSERT_EQ(SymbolTreeCoderDecode(coder.get(), &br), static_cast<int32_t>(s));
  EXPECT_EQ(coder->map[4], 1u);
  EXPECT_EQ(coder->nodes[1].count, 21u);
  // A node at the limit no longer adapts.
  coder->nodes[1].count = kSymbolTreeCountLimit;
  const SymbolTreeNode before = coder->nodes[1];
  const uint32_t total = coder->coded_total;
  SymbolTreeCoderUpdate(coder.get(), 1);
  EXPECT_EQ(coder->nodes[1].count, before.count);
  EXPECT_EQ(coder->nodes[1].stop_prob, before.stop_prob);
  EXPECT_EQ(coder->coded_total, total);
}

}  // namespace
}  // namespace webpdec
