// Motion search: whole-pixel diamond, hexagon, exhaustive and refining
// searches by SAD plus an estimated vector cost, and the sub-pixel steps
// that refine a vector to quarter pixels by variance plus vector cost.
// Whole-pixel searches take and give whole-pixel vectors; centre and best
// reference vectors are in 1/8 pixel.
#ifndef VPK_VP8_MCOMP_H_
#define VPK_VP8_MCOMP_H_

#include <climits>

#include "vpk/core/vp8_macroblock.h"
#include "vpk/dsp/vp8_variance.h"

// What a search gives when no vector is valid.
constexpr int kVp8NoVector = INT_MAX;

// The search-site tables: four sites a step (diamond) or eight (n-step),
// offsets for the reference |stride|.
void vp8_init_search_sites_4(vp8_macroblock* x, int stride);
void vp8_init_search_sites_8(vp8_macroblock* x, int stride);
// The SAD vector costs: 300 for no difference, else 512 (log2(8 i) + 0.6).
void vp8_init_mv_sad_costs(vp8_macroblock* x);

// Vector cost weighted by |weight| / 128 against |ref| (both 1/8 pixel).
int vp8_mv_rate(const vp8_mv* mv, const vp8_mv* ref, int* mvcost[2], int weight);

// The searches (the plain versions of the dispatch slots).
int vp8_diamond_search_plain(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                             vp8_mv* start, vp8_mv* best, int step_param, int sad_per_bit,
                             int* num00, const vp8_block_fns* fns, int* mvcost[2],
                             vp8_mv* center);
int vp8_full_search_plain(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                          vp8_mv* start, vp8_mv* best, int range, int sad_per_bit,
                          const vp8_block_fns* fns, int* mvcost[2], vp8_mv* center);
int vp8_refining_search_plain(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                              vp8_mv* start, vp8_mv* best, int range, int sad_per_bit,
                              const vp8_block_fns* fns, int* mvcost[2], vp8_mv* center);
// The SAD cost of the best vector (no variance term).
int vp8_hexagon_search(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d, vp8_mv* start,
                       vp8_mv* best, int step_param, int sad_per_bit, const vp8_block_fns* fns,
                       int* mvsadcost[2], int* mvcost[2], vp8_mv* center);

// Sub-pixel steps: |best| comes in whole pixels and leaves in 1/8 pixel.
using vp8_subpixel_step_fn = int (*)(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                                     vp8_mv* best, vp8_mv* center, int error_per_bit,
                                     const vp8_block_fns* fns, int* mvcost[2],
                                     int* distortion, unsigned* sse);
int vp8_subpixel_search_iterative(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                                  vp8_mv* best, vp8_mv* center, int error_per_bit,
                                  const vp8_block_fns* fns, int* mvcost[2], int* distortion,
                                  unsigned* sse);
int vp8_subpixel_search_step(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                             vp8_mv* best, vp8_mv* center, int error_per_bit,
                             const vp8_block_fns* fns, int* mvcost[2], int* distortion,
                             unsigned* sse);
int vp8_halfpixel_search_step(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                              vp8_mv* best, vp8_mv* center, int error_per_bit,
                              const vp8_block_fns* fns, int* mvcost[2], int* distortion,
                              unsigned* sse);
int vp8_skip_subpixel_step(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                           vp8_mv* best, vp8_mv* center, int error_per_bit,
                           const vp8_block_fns* fns, int* mvcost[2], int* distortion,
                           unsigned* sse);

#endif  // VPK_VP8_MCOMP_H_
