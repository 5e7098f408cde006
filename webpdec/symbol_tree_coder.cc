// The adaptive symbol tree coder.
#include "webpdec/symbol_tree_coder.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace webpdec {

// Decodes symbols with a model that learns their frequencies as it goes. SymbolTreeCoderDecode
// reads either an escape and a rank, which adds a node, or a path down the tree to a known symbol;
// both end in SymbolTreeCoderUpdate, which moves frequent symbols towards the root and refreshes
// the probabilities. An encoder must apply the same updates in the same order, or the two sides
// drift apart.
SymbolTreeCoder* SymbolTreeCoderNew(uint32_t n) {
  if (n > kSymbolTreeMaxSymbol) return nullptr;
  const size_t symbols = size_t{n} + 1;
  const size_t bytes =
      sizeof(SymbolTreeCoder) + (symbols + 1) * sizeof(SymbolTreeNode) + symbols * sizeof(uint32_t);
  void* block = malloc(bytes);
  if (block == nullptr) return nullptr;
  auto* coder = static_cast<SymbolTreeCoder*>(block);
  coder->node_count = 0;
  coder->coded_total = 0;
  coder->symbol_count = static_cast<uint32_t>(symbols);
  coder->nodes = reinterpret_cast<SymbolTreeNode*>(coder + 1);
  coder->map = reinterpret_cast<uint32_t*>(coder->nodes + symbols + 1);
  for (size_t i = 0; i <= symbols; ++i) coder->nodes[i] = {-1, 0, 0, 128, 128};
  for (size_t i = 0; i < symbols; ++i) coder->map[i] = 0;
  return coder;
}

void SymbolTreeCoderDelete(SymbolTreeCoder* coder) { free(coder); }

int SymbolTreeRankProbability(uint32_t unseen, int j) {
  const uint32_t low = (1u << j) - 1;
  // Counts the ranks below unseen that have bit j set: whole blocks first, then the part block at
  // the end. For 3 unseen and bit 0 only rank 1 has it, giving 255 - 85 = 170. Unseen must not be
  // 0.
  const uint32_t ones = ((unseen >> 1) & ~low) + (((unseen >> j) & 1) ? (unseen & low) : 0);
  return 255 - static_cast<int>(ones * 255u / unseen);
}

int SymbolTreeEscapeProbability(const SymbolTreeCoder* coder) {
  const uint32_t total = coder->coded_total == 0 ? 1 : coder->coded_total;
  // Four distinct symbols in 24 decodes give 255 - 508 / 24 = 234, so an escape becomes less
  // likely as symbols repeat.
  return 255 - static_cast<int>(coder->node_count * 127u / total);
}

void SymbolTreeCoderUpdate(SymbolTreeCoder* coder, uint32_t a) {
  SymbolTreeNode* nodes = coder->nodes;
  if (nodes[a].count >= kSymbolTreeCountLimit) return;
  ++nodes[a].count;
  for (uint32_t i = a; i > 1; i /= 2) {
    SymbolTreeNode& parent = nodes[i / 2];
    SymbolTreeNode& child = nodes[i];
    ++parent.subtree;
    if (parent.count < child.count) {
      const uint32_t old_parent = parent.count, old_child = child.count;
      std::swap(parent.symbol, child.symbol);
      std::swap(parent.count, child.count);
      coder->map[parent.symbol] = i / 2;
      coder->map[child.symbol] = i;
      // The parent's subtree loses the count that rose and gains the one that sank; the unsigned
      // difference wraps, but the sum comes out right.
      parent.subtree += old_parent - old_child;
    }
  }
  ++coder->coded_total;
  for (uint32_t i = a; i >= 1; i /= 2) {
    SymbolTreeNode& node = nodes[i];
    const uint32_t total = node.count + node.subtree;
    // A denominator of 0 keeps the probability, as one at the limit does.
    if (total > 0 && total < kSymbolTreeCountLimit) {
      node.stop_prob = 255 - node.count * 255 / total;
    }
    if (2 * i <= coder->node_count && node.subtree > 0 && node.subtree < kSymbolTreeCountLimit) {
      const SymbolTreeNode& left = nodes[2 * i];
      node.left_prob = (left.count + left.subtree) * 255 / node.subtree;
    }
  }
}

int32_t SymbolTreeCoderDecode(SymbolTreeCoder* coder, VP8BoolReader* br) {
  if (coder->node_count < coder->symbol_count) {
    const bool is_new =
        coder->node_count == 0 || VP8GetBit(br, SymbolTreeEscapeProbability(coder)) != 0;
    if (is_new) {
      const uint32_t unseen = coder->symbol_count - coder->node_count;
      uint32_t rank = 0;
      for (int j = 0; j < 32 && (uint64_t{1} << j) < unseen; ++j) {
        rank |= static_cast<uint32_t>(VP8GetBit(br, SymbolTreeRankProbability(unseen, j))) << j;
      }
      // With 3 unseen symbols two bits are read, which can also spell 3. The model is left
      // unchanged then.
      if (rank >= unseen) {
        br->eof = 1;
        return 0;
      }
      uint32_t symbol = 0;
      for (;; ++symbol) {
        // Rank counts only unseen symbols: with symbol 1 already seen, rank 1 means symbol 2.
        if (coder->map[symbol] == 0 && rank-- == 0) break;
      }
      const uint32_t node = ++coder->node_count;
      coder->nodes[node] = {static_cast<int32_t>(symbol), 0, 0, 128, 128};
      coder->map[symbol] = node;
      SymbolTreeCoderUpdate(coder, node);
      return static_cast<int32_t>(symbol);
    }
  }
  uint32_t node = 1;
  if (coder->node_count >= 2) {
    while (2 * node <= coder->node_count) {
      if (VP8GetBit(br, static_cast<int>(coder->nodes[node].stop_prob))) break;
      // The last node is an only child here, so no left or right decision is read.
      if (2 * node == coder->node_count) {
        node = 2 * node;
        break;
      }
      node = 2 * node + static_cast<uint32_t>(VP8GetBit(br, static_cast<int>(coder->nodes[node].left_prob)));
    }
  }
  // Read before the update, which may swap another symbol into this node.
  const int32_t symbol = coder->nodes[node].symbol;
  SymbolTreeCoderUpdate(coder, node);
  return symbol;
}

}  // namespace webpdec
