// An adaptive model of an alphabet 0 .. n: the symbols seen so far in a heap
// ordered by how often each was decoded, with node probabilities that follow
// those counts, read through the boolean decoder. A symbol's first
// occurrence is an escape decision and its rank among the unseen symbols.

#ifndef WEBPDEC_SYMBOL_TREE_CODER_H_
#define WEBPDEC_SYMBOL_TREE_CODER_H_

#include <cstdint>

#include "webpdec/bool_reader.h"

namespace webpdec {

constexpr uint32_t kSymbolTreeMaxSymbol = 0xffffff;
constexpr uint32_t kSymbolTreeCountLimit = 16383;

struct SymbolTreeNode {
  int32_t symbol;       // -1 while empty
  uint32_t count;       // decodes of this symbol, at most 16383
  uint32_t subtree;     // the counts of the nodes below
  uint32_t left_prob;   // of the wanted symbol being left rather than right
  uint32_t stop_prob;   // of a 0 in the stop decision (1: this node's symbol)
};

// One allocation: the record, nodes 1 .. symbol_count (node i's children are
// 2i and 2i + 1) and the map from symbol to node (0 for an unseen symbol).
struct SymbolTreeCoder {
  uint32_t node_count;
  uint32_t coded_total;
  uint32_t symbol_count;
  SymbolTreeNode* nodes;  // nodes[1] is the root
  uint32_t* map;
};

// A coder for symbols 0 .. n; null when n is above kSymbolTreeMaxSymbol or
// the memory cannot be had.
SymbolTreeCoder* SymbolTreeCoderNew(uint32_t n);
void SymbolTreeCoderDelete(SymbolTreeCoder* coder);
// The next symbol; an impossible rank sets the reader's eof and gives 0.
int32_t SymbolTreeCoderDecode(SymbolTreeCoder* coder, VP8BoolReader* br);

// Adapts the model after the symbol of |node| (for the encoder of tests).
void SymbolTreeCoderUpdate(SymbolTreeCoder* coder, uint32_t node);
// The probability of a 1 in bit |j| of a rank among |unseen| symbols, as the
// decision probability (of a 0).
int SymbolTreeRankProbability(uint32_t unseen, int j);
// The probability of the escape decision (a 1: a new symbol).
int SymbolTreeEscapeProbability(const SymbolTreeCoder* coder);

}  // namespace webpdec

#endif  // WEBPDEC_SYMBOL_TREE_CODER_H_
