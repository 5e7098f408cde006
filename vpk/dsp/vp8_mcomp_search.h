// The whole-pixel searches and their pieces, shared by the plain versions
// and the forms on the multi-candidate SADs: vector costs, the limit tests,
// the candidate record and the search loops. The multi-candidate SADs are
// exact, which the limited single SAD is wherever it can win, and the
// candidates are taken in the same order with the same rule (only a
// strictly lower cost wins), so every form gives the same result.
#ifndef VPK_VP8_MCOMP_SEARCH_H_
#define VPK_VP8_MCOMP_SEARCH_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vpk/core/vp8_alignment.h"
#include "vpk/dsp/vp8_mcomp.h"

namespace vp8_search {

inline int SadIndex(int v) { return std::clamp(v, -kVp8MaxFullPelValue, kVp8MaxFullPelValue); }
inline int MvIndex(int v) { return std::clamp(v, -kVp8MvMaxValue, kVp8MvMaxValue); }

// Vector cost of a 1/8-pixel vector against a 1/8-pixel reference.
inline int ErrorVectorCost(int row, int col, const vp8_mv& ref, int* const* mvcost, int error_per_bit) {
  return ((mvcost[0][MvIndex((row - ref.row) >> 1)] + mvcost[1][MvIndex((col - ref.col) >> 1)]) *
              error_per_bit +
          128) >>
         8;
}

inline void ClampInclusive(const vp8_macroblock* x, vp8_mv* mv) {
  mv->row = static_cast<int16_t>(std::clamp<int>(mv->row, x->mv_row_min, x->mv_row_max));
  mv->col = static_cast<int16_t>(std::clamp<int>(mv->col, x->mv_col_min, x->mv_col_max));
}

inline bool InsideStrict(const vp8_macroblock* x, int row, int col) {
  return row > x->mv_row_min && row < x->mv_row_max && col > x->mv_col_min &&
         col < x->mv_col_max;
}

inline bool InsideInclusive(const vp8_macroblock* x, int row, int col) {
  return row >= x->mv_row_min && row <= x->mv_row_max && col >= x->mv_col_min &&
         col <= x->mv_col_max;
}

// A whole-pixel search's candidates: SAD with the best as early-exit limit,
// then the vector cost for a SAD that already wins; only a strictly lower
// sum wins.
struct WholePixelSearch {
  const vp8_macroblock* x;
  const vp8_block_fns* fns;
  const uint8_t* src;
  int src_stride;
  const uint8_t* ref;  // the reference at the block's position
  int ref_stride;
  int* const* sadcost;
  int sad_per_bit;
  int center_row;  // whole pixels
  int center_col;
  int best_cost = kVp8NoVector;
  int best_row = 0;
  int best_col = 0;

  WholePixelSearch(const vp8_macroblock* mb, vp8_enc_block* b, vp8_block_desc* d,
                   const vp8_block_fns* f, int* const* costs, int weight, const vp8_mv* center)
      : x(mb),
        fns(f),
        src(*b->base_src + b->src),
        src_stride(b->src_stride),
        ref(mb->e_mbd.pre.y_buffer + d->offset),
        ref_stride(mb->e_mbd.pre.y_stride),
        sadcost(costs),
        sad_per_bit(weight),
        center_row(center->row >> 3),
        center_col(center->col >> 3) {
    VP8_ASSERT_MULTIPLE(src_stride, kVp8RowAlignment);
    VP8_ASSERT_MULTIPLE(ref_stride, kVp8RowAlignment);
  }

  const uint8_t* At(int row, int col) const {
    return ref + static_cast<ptrdiff_t>(row) * ref_stride + col;
  }
  int VectorCost(int row, int col) const {
    return ((sadcost[0][SadIndex(row - center_row)] + sadcost[1][SadIndex(col - center_col)]) *
                sad_per_bit +
            128) >>
           8;
  }
  void Start(int row, int col) {
    best_row = row;
    best_col = col;
    best_cost = static_cast<int>(fns->sdf(src, src_stride, At(row, col), ref_stride,
                                          kVp8SadNoLimit)) +
                VectorCost(row, col);
  }
  bool Try(int row, int col) {
    return Take(row, col, fns->sdf(src, src_stride, At(row, col), ref_stride,
                                   static_cast<uint32_t>(best_cost)));
  }
  // The candidate at (row, col) with |sad|, exact at or below the best cost
  // and any value above it when above.
  bool Take(int row, int col, uint32_t sad) {
    if (sad >= static_cast<uint32_t>(best_cost)) {
      return false;
    }
    const int cost = static_cast<int>(sad) + VectorCost(row, col);
    if (cost >= best_cost) {
      return false;
    }
    best_cost = cost;
    best_row = row;
    best_col = col;
    return true;
  }
  // The variance at the best vector plus its vector cost.
  int FinalCost(int* mvcost[2], const vp8_mv* center) const {
    if (best_cost == kVp8NoVector) {
      return kVp8NoVector;
    }
    uint32_t sse = 0;
    const int variance =
        static_cast<int>(fns->vf(src, src_stride, At(best_row, best_col), ref_stride, &sse));
    return variance + ErrorVectorCost(best_row * 8, best_col * 8, *center, mvcost, x->errorperbit);
  }
  void Report(vp8_mv* best) const {
    best->row = static_cast<int16_t>(best_row);
    best->col = static_cast<int16_t>(best_col);
  }
};

// Candidates (row, col) of one group of up to four. With |four| and all four
// inside the strict limits one four-reference SAD scores them, else one
// limited SAD each, each candidate inside the limits in order. Returns the
// index of the last candidate that won, or -1.
inline int TakeGroup(const vp8_macroblock* x, WholePixelSearch* s, const int (*candidates)[2],
                     int count, bool four) {
  int won = -1;
  bool all_inside = four && count == 4;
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

// The diamond (or n-step) search: per step the sites about the best so far,
// in groups of four; a step that moves nothing while the best is still the
// start counts in |num00|.
inline int DiamondSearch(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d, vp8_mv* start,
                         vp8_mv* best, int step_param, int sad_per_bit, int* num00,
                         const vp8_block_fns* fns, int* mvcost[2], vp8_mv* center, bool four) {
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
      won |= TakeGroup(x, &s, candidates, count, four) >= 0;
    }
    if (!won && s.best_row == start->row && s.best_col == start->col) {
      ++*num00;
    }
  }
  s.Report(best);
  return s.FinalCost(mvcost, center);
}

// Up to |range| moves to the best of the four neighbours; stops when none
// wins.
inline int RefiningSearch(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d, vp8_mv* start,
                          vp8_mv* best, int range, int sad_per_bit, const vp8_block_fns* fns,
                          int* mvcost[2], vp8_mv* center, bool four) {
  ClampInclusive(x, start);
  WholePixelSearch s(x, b, d, fns, x->mvsadcost, sad_per_bit, center);
  s.Start(start->row, start->col);
  for (int i = 0; i < range; ++i) {
    const int row = s.best_row;
    const int col = s.best_col;
    const int candidates[4][2] = {{row - 1, col}, {row, col - 1}, {row, col + 1}, {row + 1, col}};
    if (TakeGroup(x, &s, candidates, 4, four) < 0) {
      break;
    }
  }
  s.Report(best);
  return s.FinalCost(mvcost, center);
}

// Every candidate of the window (inclusive limits, the window's reads stay
// inside them), row by row; with |widest| 8 or 3 groups of eight, then
// three, candidates along a row are scored by one multi-candidate SAD.
inline int ExhaustiveSearch(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                            vp8_mv* start, vp8_mv* best, int range, int sad_per_bit,
                            const vp8_block_fns* fns, int* mvcost[2], vp8_mv* center,
                            int widest) {
  ClampInclusive(x, start);
  WholePixelSearch s(x, b, d, fns, x->mvsadcost, sad_per_bit, center);
  s.Start(start->row, start->col);
  const int row_begin = std::max(start->row - range, x->mv_row_min);
  const int row_end = std::min(start->row + range, x->mv_row_max);
  const int col_begin = std::max(start->col - range, x->mv_col_min);
  const int col_end = std::min(start->col + range, x->mv_col_max);
#ifndef NDEBUG
  // The eight-position reads reach up to 24 bytes right of a group's first
  // position; the frame's right border holds them (the block's column in
  // the macroblock, the macroblock's distance to the frame's right edge).
  const int read_limit = 16 + (x->e_mbd.mb_to_right_edge >> 3) + x->e_mbd.pre.border -
                         d->offset % x->e_mbd.pre.y_stride;
#endif
  for (int r = row_begin; r < row_end; ++r) {
    int c = col_begin;
    if (widest >= 8) {
      for (; c + 8 <= col_end; c += 8) {
        assert(c + vp8_sad_x8_row_read_bytes(16) <= read_limit &&
               "eight-position reads beyond the reference border");
        alignas(16) uint16_t sads[8];
        fns->sdx8f(s.src, s.src_stride, s.At(r, c), s.ref_stride, sads);
        for (int k = 0; k < 8; ++k) s.Take(r, c + k, sads[k]);
      }
    }
    if (widest >= 3) {
      for (; c + 3 <= col_end; c += 3) {
        alignas(16) uint32_t sads[3];
        fns->sdx3f(s.src, s.src_stride, s.At(r, c), s.ref_stride, sads);
        for (int k = 0; k < 3; ++k) s.Take(r, c + k, sads[k]);
      }
    }
    for (; c < col_end; ++c) {
      s.Try(r, c);
    }
  }
  s.Report(best);
  return s.FinalCost(mvcost, center);
}

}  // namespace vp8_search

#endif  // VPK_VP8_MCOMP_SEARCH_H_
