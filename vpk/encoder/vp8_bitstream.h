// The compressed frame: frame tag, key-frame start code and size, the
// first partition (header, probability updates, macroblock modes) and the
// token partitions, with the probabilities derived from the frame's counts.
#ifndef VPK_VP8_BITSTREAM_H_
#define VPK_VP8_BITSTREAM_H_

#include <cstddef>
#include <cstdint>

#include "vpk/encoder/vp8_encoder.h"

// Writes the |length| bits of |bits| (most significant first) down |tree|
// from node |start|, each with its node's probability.
void vp8_write_tree(vp8_bool_encoder* w, const vp8_tree_index* tree, const uint8_t* probs,
                    int bits, int length, int start = 0);
// Writes |value| as a leaf of |tree| from node |start| (an even index).
void vp8_write_tree_leaf(vp8_bool_encoder* w, const vp8_tree_index* tree,
                         const uint8_t* probs, int value, int start = 0);
// Node probabilities of |tree| from the leaf counts: (total / 2 + 256 c0) /
// total held in 1..255, 128 for a node without counts; the branch counts
// of each node go to |branch_counts| ([node][0 or 1]).
void vp8_tree_probs_from_counts(int tokens, const vp8_tree_index* tree, uint8_t* probs,
                                unsigned (*branch_counts)[2], const unsigned* counts);
// Cost in 1/256 bit of coding |counts| branches with probability |p|.
int vp8_branch_cost(const unsigned counts[2], int p);

// Packs |tokens| records with |w|: tree bits from the root (or past the
// end-of-block branch) with the probabilities of each token's row in
// |probs|, extra bits and the sign.
void vp8_pack_tokens(vp8_bool_encoder* w, const vp8_coef_probs& probs, const vp8_token* tokens,
                     const vp8_token* end);
// The coefficient probability updates worth sending, written into the
// first partition and stored into the frame context.
void vp8_write_coef_prob_updates(vp8_compressor* cpi, vp8_bool_encoder* w);

// The vector cost table of component |component| (0 rows, 1 columns)
// from the frame context's vector probabilities.
void vp8_build_mv_cost_table(vp8_compressor* cpi, int component);
// One vector difference (1/8 pixel) as row then column in quarter pixels.
void vp8_write_mv(vp8_bool_encoder* w, vp8_mv diff, const uint8_t mvc[2][kVp8MvProbCount]);
// Intra, last and golden probabilities from the reference usage counts.
void vp8_ref_frame_probs(const unsigned counts[VP8_REF_FRAME_COUNT], int* prob_intra,
                         int* prob_last, int* prob_golden);

// Token counts of a key frame drawn from the default probabilities: 256
// events at each context's root, split at every node by its probability.
void vp8_default_kf_coef_counts(unsigned counts[kVp8BlockTypes][kVp8CoefBands]
                                               [kVp8PrevCoefContexts][kVp8Tokens]);
// Bits this frame's probability updates are estimated to save.
int vp8_estimate_entropy_savings(vp8_compressor* cpi);

// Writes the whole frame into [dest, dest_end); |*size| takes its bytes.
// Row |r|'s tokens are |rows[r]|. Running out of space raises "Truncated
// packet or corrupt partition " (status 7) on the instance's record.
void vp8_pack_bitstream(vp8_compressor* cpi, const vp8_token_list* rows, uint8_t* dest,
                        uint8_t* dest_end, size_t* size);

#endif  // VPK_VP8_BITSTREAM_H_
