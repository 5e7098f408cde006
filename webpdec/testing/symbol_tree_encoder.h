// The encoding side of the adaptive symbol tree model, for test inputs: the
// same decisions the decoder reads, written with the format's boolean
// encoder, and the same adaptation.

#ifndef WEBPDEC_TESTING_SYMBOL_TREE_ENCODER_H_
#define WEBPDEC_TESTING_SYMBOL_TREE_ENCODER_H_

#include <cstdint>

#include "vpk/core/vp8_bool_encoder.h"
#include "webpdec/symbol_tree_coder.h"

namespace webpdec::testing {

// Writes one symbol as boolean decisions and then adapts the model, so coder and decoder must
// start alike and see the same symbols in order. An unseen symbol goes out as an escape and its
// rank among the unseen ones, a known one as a walk down from node 1.
inline void SymbolTreeEncode(SymbolTreeCoder* c, vp8_bool_encoder* w, uint32_t symbol) {
  if (c->node_count < c->symbol_count) {
    const bool is_new = c->map[symbol] == 0;
    if (c->node_count > 0) vp8_write_bool(w, is_new ? 1 : 0, SymbolTreeEscapeProbability(c));
    if (is_new) {
      const uint32_t unseen = c->symbol_count - c->node_count;
      uint32_t rank = 0;
      for (uint32_t s = 0; s < symbol; ++s) rank += c->map[s] == 0 ? 1 : 0;
      // Low bit first; 5 unseen symbols take 3 bits.
      for (int j = 0; j < 32 && (uint64_t{1} << j) < unseen; ++j) {
        vp8_write_bool(w, (rank >> j) & 1, SymbolTreeRankProbability(unseen, j));
      }
      const uint32_t node = ++c->node_count;
      c->nodes[node] = {static_cast<int32_t>(symbol), 0, 0, 128, 128};
      c->map[symbol] = node;
      SymbolTreeCoderUpdate(c, node);
      return;
    }
  }
  const uint32_t target = c->map[symbol];
  uint32_t node = 1;
  if (c->node_count >= 2) {
    while (2 * node <= c->node_count) {
      const bool here = node == target;
      vp8_write_bool(w, here ? 1 : 0, static_cast<int>(c->nodes[node].stop_prob));
      if (here) break;
      // The only child is the last node, so no direction is needed.
      if (2 * node == c->node_count) {
        node = 2 * node;
        break;
      }
      // Climbs from the target to the child of node on its path: from node 2, target 11 gives 5, a
      // 1 bit.
      uint32_t toward = target;
      while (toward / 2 != node) toward /= 2;
      vp8_write_bool(w, static_cast<int>(toward & 1), static_cast<int>(c->nodes[node].left_prob));
      node = toward;
    }
  }
  SymbolTreeCoderUpdate(c, node);
}

}  // namespace webpdec::testing

#endif  // WEBPDEC_TESTING_SYMBOL_TREE_ENCODER_H_
