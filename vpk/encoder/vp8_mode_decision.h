// Intra mode decision of the fast chooser: the chroma mode by the smallest
// squared error, the 16×16 luma mode and the sixteen 4×4 modes by
// rate-distortion cost from prediction error and mode costs.
#ifndef VPK_VP8_MODE_DECISION_H_
#define VPK_VP8_MODE_DECISION_H_

#include <cstdint>

#include "vpk/encoder/vp8_encoder.h"

// ((128 + rate × rd_mult) >> 8) + rd_div × distortion, held at the
// largest int.
int vp8_rd_cost(int rd_mult, int rd_div, int64_t rate, int64_t distortion);

// Key-frame macroblocks: reference intra, the chroma mode, then the best of
// DC, V, H, TM and B_PRED; |rate| takes the winner's mode rate.
void vp8_rt_choose_intra_mode(vp8_compressor* cpi, vp8_macroblock* x, int* rate);
// The chroma mode of the least squared error against the source (DC, V, H,
// TM; the earlier on ties).
void vp8_rt_choose_chroma_mode(vp8_compressor* cpi, vp8_macroblock* x);
// The sixteen 4×4 modes, each block coded and rebuilt once chosen; stops
// once the summed error passes |*limit|. The cost, or the largest int when
// stopped; |*limit| takes the summed error, |*rate| the mode rate.
int vp8_rt_choose_4x4_modes(vp8_compressor* cpi, vp8_macroblock* x, int* rate, int* limit);
// One block among B_DC, B_TM, B_VE and B_HE with |mode_costs| by mode;
// returns the winner's cost, its rate and error in the outs.
int vp8_rt_choose_4x4_block_mode(vp8_macroblock* x, int ib, const int* mode_costs, int* rate,
                                 int* error);

// Tree cost of the vector mode |mode| under the probabilities of the near
// candidate counts |cnt|.
int vp8_mv_ref_cost(int mode, const int cnt[4]);
// The tree costs of NEARESTMV, NEARMV, ZEROMV, NEWMV and SPLITMV at once,
// |costs|[mode - VP8_NEARESTMV], each vp8_mv_ref_cost of its mode.
void vp8_mv_ref_costs(const int cnt[4], int costs[5]);
// Variance of the source macroblock against the reference at |mv|.
unsigned vp8_inter_prediction_error(const vp8_macroblock* x, vp8_mv mv,
                                    const vp8_block_fns* fns, unsigned* sse);
// SADs of the source macroblock against the new frame's above, left and
// above-left macroblocks and, after an inter frame, the last frame's
// co-located, above, left, right and below ones (the largest int where
// absent); |order| takes the 8 (or 3) indexes by ascending SAD, stably.
// Returns the count.
int vp8_neighbour_sads(const vp8_compressor* cpi, const vp8_macroblock* x, int mb_row, int mb_col,
                       int luma_offset, int sads[8], int order[8]);
// The search start of an inter macroblock for |ref_frame|: the first
// neighbour in SAD order on the same reference (range hint 3 among the
// first three, else 2), or the component-wise median (hint 0); clamped.
vp8_mv vp8_predict_search_start_mv(const vp8_compressor* cpi, const vp8_macroblock* x,
                                   int mb_row, int mb_col, int ref_frame, const int order[8],
                                   int count, int* range_hint);
// The number of neighbours vp8_neighbour_sads scores: 8 after an inter
// frame, else 3.
int vp8_neighbour_count(const vp8_compressor* cpi);
// vp8_predict_search_start_mv where no SAD order can change its result:
// true with |start| set when no neighbour is on |ref_frame| (the median,
// |range_hint| 0) or, unless |need_hint|, when all that are share one vector
// (|range_hint| untouched: it depends on the order). False when the order
// decides.
bool vp8_search_start_without_order(const vp8_compressor* cpi, const vp8_macroblock* x,
                                    int mb_row, int mb_col, int ref_frame, bool need_hint,
                                    vp8_mv* start, int* range_hint);
// After a frame: its vectors, references and sign biases for the next
// frame's start-vector prediction.
void vp8_store_frame_mvs(vp8_compressor* cpi);

// The fast inter choice over the candidate modes; the winner's record lands
// in the macroblock's mode record. |luma_offset| and |chroma_offset| place
// the macroblock in the reference buffers.
void vp8_rt_choose_inter_mode(vp8_compressor* cpi, vp8_macroblock* x, int luma_offset,
                              int chroma_offset, int* rate, int* distortion, int* intra_error,
                              int mb_row, int mb_col);

// Rate-distortion choices: the residual transformed, quantised and its
// tokens costed. Chroma intra mode of the least cost (rate with the mode
// cost, its token part, distortion); returns the cost.
int vp8_rd_choose_chroma_mode(vp8_compressor* cpi, vp8_macroblock* x, int* rate, int* token_rate,
                              int* distortion);
// All ten modes per 4 × 4 block, each block coded once chosen; the largest
// int once the summed cost reaches |limit|.
int vp8_rd_choose_4x4_modes(vp8_compressor* cpi, vp8_macroblock* x, int* rate, int* token_rate,
                            int* distortion, int limit);
// The split search: 8 × 8 first, then 8 × 16 and 16 × 8 when it beats
// |best_cost|, then 4 × 4; the best partitioning lands in the mode record.
// Its cost, or the largest int when none beats |best_cost|.
int vp8_rd_choose_split(vp8_compressor* cpi, vp8_macroblock* x, vp8_mv best_ref, int best_cost,
                        const int cnt[4], int threshold, int* rate, int* tokens,
                        int* distortion);
// The rate-distortion inter choice over the candidate modes (as the fast
// one, costs from coded residuals).
void vp8_rd_choose_inter_mode(vp8_compressor* cpi, vp8_macroblock* x, int luma_offset,
                              int chroma_offset, int* rate, int* distortion, int* intra_error,
                              int mb_row, int mb_col);

#endif  // VPK_VP8_MODE_DECISION_H_
