// The pieces the whole-pixel searches share, plain and SIMD forms alike:
// vector costs, the limit tests and the candidate record.
#ifndef VPK_VP8_MCOMP_SEARCH_H_
#define VPK_VP8_MCOMP_SEARCH_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vpk/vp8_mcomp.h"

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
        center_col(center->col >> 3) {}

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

}  // namespace vp8_search

#endif  // VPK_VP8_MCOMP_SEARCH_H_
