// Bit costs of coding decisions under given probabilities, in 1/256 bit:
// the cost of one branch, the costs of every leaf of a coding tree, and the
// encoder's mode cost tables rebuilt once per frame.
#ifndef VPK_VP8_COST_H_
#define VPK_VP8_COST_H_

#include <cstdint>

#include "vpk/core/vp8_common.h"
#include "vpk/core/vp8_tables.h"

// Entry p: the cost of a branch of probability p/256; entry 0 costs as 1.
extern const int vp8_bit_cost[256];
// The cost of branch |bit| of a node of probability |p|/256.
inline int vp8_branch_cost(int p, int bit) { return vp8_bit_cost[bit ? 255 - p : p]; }

// Cost of every leaf of |tree| from node 0.
void vp8_tree_costs(int* costs, const uint8_t* probabilities, const vp8_tree_index* tree);
// The same from the pair at the even index |start| (decisions above it are
// not counted).
void vp8_tree_costs_from(int* costs, const uint8_t* probabilities, const vp8_tree_index* tree,
                         int start);
// The recursive worker: the pair at |index| reached with |cost| so far.
void vp8_tree_costs_walk(int* costs, const vp8_tree_index* tree, const uint8_t* probabilities,
                         int index, int cost);

// Cost in 1/256 bit of the |length| bits of |bits| (most significant
// first) down |tree| from node |start|, each with its node's probability.
int vp8_tree_cost(int length, const vp8_tree_index* tree, const uint8_t* probs, int bits,
                  int start = 0);
// The path's bits and length to leaf |value| below node |start|; false
// when the tree has no such leaf.
bool vp8_tree_leaf_path(const vp8_tree_index* tree, int value, int* bits, int* length,
                        int start = 0);
// The reference costs of intra, LAST, GOLDEN and ALTREF under the three
// reference probabilities.
void vp8_ref_frame_cost_table(int costs[VP8_REF_FRAME_COUNT], int prob_intra, int prob_last,
                              int prob_golden);

// The encoder's mode cost tables.
struct vp8_mode_costs {
  int kf_block_mode_costs[VP8_B_INTRA_MODE_COUNT][VP8_B_INTRA_MODE_COUNT]
                         [VP8_B_INTRA_MODE_COUNT];  // [above][left][mode]
  int block_mode_costs[VP8_B_MODE_COUNT];  // intra modes 0..9, vector references 10..13
  int luma_mode_costs[2][VP8_MB_MODE_COUNT];    // [0 key frame, 1 inter frame][mode]
  int chroma_mode_costs[2][VP8_MB_MODE_COUNT];
};

// Rebuilds the four tables from the fixed key-frame probabilities and the
// frame context |fc|.
void vp8_fill_mode_costs(vp8_mode_costs* costs, const vp8_frame_context* fc);

#endif  // VPK_VP8_COST_H_
