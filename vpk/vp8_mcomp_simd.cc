// The whole-pixel searches on the multi-candidate SADs: the diamond and
// refining searches score the four sites of a step with one four-reference
// SAD when all four lie inside the limits, the exhaustive search scores a
// row three (SSE3) or eight, then three (SSE4.1) candidates at a time. The
// candidates are taken in the plain order with the same rule (only a
// strictly lower cost wins); the multi-candidate SADs are exact, which the
// limited single SAD is wherever it can win, so the results are the plain
// versions'.
#include <algorithm>

#include "vpk/vp8_mcomp.h"
#include "vpk/vp8_mcomp_search.h"
#include "vpk/vp8_simd.h"

namespace {

using vp8_search::ClampInclusive;
using vp8_search::InsideStrict;
using vp8_search::WholePixelSearch;

// Candidates (row, col) of one group of up to four: with all four inside the
// strict limits one four-reference SAD, else one SAD each as the plain
// search does. Returns the index of the last candidate that won, or -1.
int SearchTakeFour(const vp8_macroblock* x, WholePixelSearch* s, const int (*candidates)[2],
                   int count) {
  int won = -1;
  bool all_inside = count == 4;
  for (int k = 0; k < count && all_inside; ++k) {
    all_inside = InsideStrict(x, candidates[k][0], candidates[k][1]);
  }
  if (all_inside) {
    const uint8_t* refs[4];
    for (int k = 0; k < 4; ++k) refs[k] = s->At(candidates[k][0], candidates[k][1]);
    uint32_t sads[4];
    s->fns->sdx4df(s->src, s->src_stride, refs, s->ref_stride, sads);
    for (int k = 0; k < 4; ++k) {
      if (s->Take(candidates[k][0], candidates[k][1], sads[k])) won = k;
    }
    return won;
  }
  for (int k = 0; k < count; ++k) {
    if (InsideStrict(x, candidates[k][0], candidates[k][1]) &&
        s->Try(candidates[k][0], candidates[k][1])) {
      won = k;
    }
  }
  return won;
}

// The exhaustive search with groups of |group| (8 or 3) candidates along
// each row, then threes, then single candidates.
int SearchExhaustive(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d, vp8_mv* start,
                     vp8_mv* best, int range, int sad_per_bit, const vp8_block_fns* fns,
                     int* mvcost[2], vp8_mv* center, bool eights) {
  ClampInclusive(x, start);
  WholePixelSearch s(x, b, d, fns, x->mvsadcost, sad_per_bit, center);
  s.Start(start->row, start->col);
  const int row_begin = std::max(start->row - range, x->mv_row_min);
  const int row_end = std::min(start->row + range, x->mv_row_max);
  const int col_begin = std::max(start->col - range, x->mv_col_min);
  const int col_end = std::min(start->col + range, x->mv_col_max);
  for (int r = row_begin; r < row_end; ++r) {
    int c = col_begin;
    if (eights) {
      for (; c + 8 <= col_end; c += 8) {
        uint16_t sads[8];
        fns->sdx8f(s.src, s.src_stride, s.At(r, c), s.ref_stride, sads);
        for (int k = 0; k < 8; ++k) s.Take(r, c + k, sads[k]);
      }
    }
    for (; c + 3 <= col_end; c += 3) {
      uint32_t sads[3];
      fns->sdx3f(s.src, s.src_stride, s.At(r, c), s.ref_stride, sads);
      for (int k = 0; k < 3; ++k) s.Take(r, c + k, sads[k]);
    }
    for (; c < col_end; ++c) {
      s.Try(r, c);
    }
  }
  s.Report(best);
  return s.FinalCost(mvcost, center);
}

}  // namespace

int vp8_diamond_search_sse3(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                            vp8_mv* start, vp8_mv* best, int step_param, int sad_per_bit,
                            int* num00, const vp8_block_fns* fns, int* mvcost[2],
                            vp8_mv* center) {
  ClampInclusive(x, start);
  WholePixelSearch s(x, b, d, fns, x->mvsadcost, sad_per_bit, center);
  s.Start(start->row, start->col);
  *num00 = 0;
  const int sites = x->searches_per_step;
  const int steps = x->ss_count / sites - step_param;
  int site = 1 + step_param * sites;
  for (int step = 0; step < steps; ++step, site += sites) {
    const int row = s.best_row;
    const int col = s.best_col;
    bool won = false;
    for (int k = 0; k < sites; k += 4) {
      int candidates[4][2];
      const int count = std::min(4, sites - k);
      for (int j = 0; j < count; ++j) {
        candidates[j][0] = row + x->ss[site + k + j].mv.row;
        candidates[j][1] = col + x->ss[site + k + j].mv.col;
      }
      won |= SearchTakeFour(x, &s, candidates, count) >= 0;
    }
    if (!won && s.best_row == start->row && s.best_col == start->col) {
      ++*num00;
    }
  }
  s.Report(best);
  return s.FinalCost(mvcost, center);
}

int vp8_refining_search_sse3(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                             vp8_mv* start, vp8_mv* best, int range, int sad_per_bit,
                             const vp8_block_fns* fns, int* mvcost[2], vp8_mv* center) {
  ClampInclusive(x, start);
  WholePixelSearch s(x, b, d, fns, x->mvsadcost, sad_per_bit, center);
  s.Start(start->row, start->col);
  for (int i = 0; i < range; ++i) {
    const int row = s.best_row;
    const int col = s.best_col;
    const int candidates[4][2] = {{row - 1, col}, {row, col - 1}, {row, col + 1}, {row + 1, col}};
    if (SearchTakeFour(x, &s, candidates, 4) < 0) {
      break;
    }
  }
  s.Report(best);
  return s.FinalCost(mvcost, center);
}

int vp8_full_search_sse3(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                         vp8_mv* start, vp8_mv* best, int range, int sad_per_bit,
                         const vp8_block_fns* fns, int* mvcost[2], vp8_mv* center) {
  return SearchExhaustive(x, b, d, start, best, range, sad_per_bit, fns, mvcost, center, false);
}

int vp8_full_search_sse41(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                          vp8_mv* start, vp8_mv* best, int range, int sad_per_bit,
                          const vp8_block_fns* fns, int* mvcost[2], vp8_mv* center) {
  return SearchExhaustive(x, b, d, start, best, range, sad_per_bit, fns, mvcost, center, true);
}
