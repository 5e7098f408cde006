// The whole-pixel searches on the multi-candidate SADs: the diamond and
// refining searches score the four sites of a step with one four-reference
// SAD when all four lie inside the limits (SSE3), the exhaustive search
// scores a row three (SSE3) or eight, then three (SSE4.1) candidates at a
// time. The loops are the plain versions' (vp8_mcomp_search.h).
#include "vpk/dsp/vp8_mcomp.h"
#include "vpk/dsp/vp8_mcomp_search.h"
#include "vpk/dsp/vp8_simd.h"

int vp8_diamond_search_sse3(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                            vp8_mv* start, vp8_mv* best, int step_param, int sad_per_bit,
                            int* num00, const vp8_block_fns* fns, int* mvcost[2],
                            vp8_mv* center) {
  return vp8_search::DiamondSearch(x, b, d, start, best, step_param, sad_per_bit, num00, fns,
                                   mvcost, center, true);
}

int vp8_refining_search_sse3(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                             vp8_mv* start, vp8_mv* best, int range, int sad_per_bit,
                             const vp8_block_fns* fns, int* mvcost[2], vp8_mv* center) {
  return vp8_search::RefiningSearch(x, b, d, start, best, range, sad_per_bit, fns, mvcost,
                                    center, true);
}

int vp8_full_search_sse3(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                         vp8_mv* start, vp8_mv* best, int range, int sad_per_bit,
                         const vp8_block_fns* fns, int* mvcost[2], vp8_mv* center) {
  return vp8_search::ExhaustiveSearch(x, b, d, start, best, range, sad_per_bit, fns, mvcost,
                                      center, 3);
}

int vp8_full_search_sse41(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                          vp8_mv* start, vp8_mv* best, int range, int sad_per_bit,
                          const vp8_block_fns* fns, int* mvcost[2], vp8_mv* center) {
  return vp8_search::ExhaustiveSearch(x, b, d, start, best, range, sad_per_bit, fns, mvcost,
                                      center, 8);
}
