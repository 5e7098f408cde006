/*
 * Finds motion vectors for an encoder, first in whole pixels and then in fractions, and holds the
 * tables and prices this needs. The whole-pixel searches mostly hand over to shared routines,
 * while the hexagon search walks its own pattern here. The fractional searches take that
 * whole-pixel result, scale it to eighths of a pixel and overwrite it in place, so they must not
 * be run twice on the same vector. They rank candidates by prediction variance plus the cost of
 * coding the vector. The site list and the SAD cost table live in the macroblock structure and are
 * filled by the init functions.
 */
#include "vpk/dsp/vp8_mcomp.h"

#include <algorithm>
#include <cmath>

#include "vpk/dsp/vp8_mcomp_search.h"

namespace {

using vp8_search::ClampInclusive;
using vp8_search::ErrorVectorCost;
using vp8_search::InsideInclusive;
using vp8_search::MvIndex;
using vp8_search::WholePixelSearch;

// Fills one zero site and then eight rings with lengths 128 down to 1, so 33 sites for four
// directions and 65 for eight. The buffer offsets depend on the stride, so another stride needs a
// new table.
void InitSearchSites(vp8_macroblock* x, int stride, int sites_per_step) {
  // The straight directions come first, so a count of 4 leaves out the diagonals.
  static constexpr int kDirections[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1},
                                            {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  x->ss[0] = vp8_search_site{vp8_mv{0, 0}, 0};
  int i = 1;
  for (int length = 128; length > 0; length /= 2) {
    for (int k = 0; k < sites_per_step; ++k) {
      // For length 2, direction {1, -1} and stride 64 the site is row 2, column -2, offset 126.
      const int row = kDirections[k][0] * length;
      const int col = kDirections[k][1] * length;
      x->ss[i++] = vp8_search_site{vp8_mv{static_cast<int16_t>(row), static_cast<int16_t>(col)},
                                   row * stride + col};
    }
  }
  x->ss_count = i;
  x->searches_per_step = sites_per_step;
}

// Sub-pixel candidates by variance plus vector cost, in 1/8 pixel.
struct SubPixelSearch {
  const vp8_macroblock* x;
  const vp8_block_fns* fns;
  const uint8_t* src;
  int src_stride;
  const uint8_t* ref;
  int ref_stride;
  int* const* mvcost;
  int error_per_bit;
  vp8_mv center;
  int best_error = kVp8NoVector;
  int best_row = 0;
  int best_col = 0;
  // Both outputs are rewritten whenever the best candidate changes, so they always describe the
  // current best.
  int* distortion;
  unsigned* sse;

  uint32_t Variance(int row, int col, uint32_t* s) const {
    // The shift rounds down and the mask gives a non-negative fraction, so negative positions work
    // too: -3 eighths is pixel -1 plus 5 eighths.
    const uint8_t* at = ref + static_cast<ptrdiff_t>(row >> 3) * ref_stride + (col >> 3);
    if ((row & 7) == 0 && (col & 7) == 0) {
      return fns->vf(src, src_stride, at, ref_stride, s);
    }
    return fns->svf(at, ref_stride, col & 7, row & 7, src, src_stride, s);
  }
  // Accepts its position unconditionally and sets the score that later candidates must beat, so it
  // has to run before any Check or Round.
  void Start(int row, int col) {
    best_row = row;
    best_col = col;
    uint32_t s = 0;
    const int variance = static_cast<int>(Variance(row, col, &s));
    *distortion = variance;
    *sse = s;
    best_error = variance + ErrorVectorCost(row, col, center, mvcost, error_per_bit);
  }
  // The candidate's error with |cost| as its vector cost; it wins when
  // strictly lower.
  int Check(int row, int col, int cost) {
    uint32_t s = 0;
    const int variance = static_cast<int>(Variance(row, col, &s));
    const int error = variance + cost;
    // On a tie the earlier candidate stays.
    if (error < best_error) {
      best_error = error;
      best_row = row;
      best_col = col;
      *distortion = variance;
      *sse = s;
    }
    return error;
  }
  int Check(int row, int col) {
    return Check(row, col, ErrorVectorCost(row, col, center, mvcost, error_per_bit));
  }
  // Left, right, up, down at |step| eighths about the best, then the
  // diagonal toward the better of each pair.
  void Round(int step) {
    // Check may move the best, so the centre is copied first to keep all five candidates around
    // the same point.
    const int row = best_row;
    const int col = best_col;
    const int left = Check(row, col - step);
    const int right = Check(row, col + step);
    const int up = Check(row - step, col);
    const int down = Check(row + step, col);
    // Equal scores pick down or right: with left 50, right 60, up 40 and down 40, the diagonal
    // tried is down and left.
    Check(row + (up < down ? -step : step), col + (left < right ? -step : step));
  }
};

SubPixelSearch MakeSubPixelSearch(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                                  const vp8_mv* center, int error_per_bit,
                                  const vp8_block_fns* fns, int* mvcost[2], int* distortion,
                                  unsigned* sse) {
  SubPixelSearch s{x,
                   fns,
                   *b->base_src + b->src,
                   b->src_stride,
                   x->e_mbd.pre.y_buffer + d->offset,
                   x->e_mbd.pre.y_stride,
                   mvcost,
                   error_per_bit,
                   *center,
                   kVp8NoVector,
                   0,
                   0,
                   distortion,
                   sse};
  return s;
}

// Refines with one round of half-pixel steps and, if asked, one of quarter-pixel steps about the
// winner. A whole-pixel column of 3 becomes 24, and the first round tries 20 and 28. Candidates
// are not checked against the vector window here.
int StepSearch(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d, vp8_mv* best,
               vp8_mv* center, int error_per_bit, const vp8_block_fns* fns, int* mvcost[2],
               int* distortion, unsigned* sse, bool quarter) {
  SubPixelSearch s =
      MakeSubPixelSearch(x, b, d, center, error_per_bit, fns, mvcost, distortion, sse);
  s.Start(best->row * 8, best->col * 8);
  s.Round(4);
  if (quarter) {
    s.Round(2);
  }
  best->row = static_cast<int16_t>(s.best_row);
  best->col = static_cast<int16_t>(s.best_col);
  return s.best_error;
}

}  // namespace

void vp8_init_search_sites_4(vp8_macroblock* x, int stride) { InitSearchSites(x, stride, 4); }

void vp8_init_search_sites_8(vp8_macroblock* x, int stride) { InitSearchSites(x, stride, 8); }

void vp8_init_mv_sad_costs(vp8_macroblock* x) {
  // Points at the middle of the table so that negative differences can index it directly; it needs
  // 2 * kVp8MaxFullPelValue + 1 entries.
  int* zero = x->mvsadcost_table + kVp8MaxFullPelValue;
  // Set apart because the logarithm below has no value at zero.
  zero[0] = 300;
  for (int i = 1; i <= kVp8MaxFullPelValue; ++i) {
    // A difference of 1 costs 512 * 3.6, cut to 1843. The cost depends only on the size of the
    // difference, so both signs share it.
    const int cost = static_cast<int>(512 * (std::log2(8.0 * i) + 0.6));
    zero[i] = cost;
    zero[-i] = cost;
  }
  x->mvsadcost[0] = zero;
  x->mvsadcost[1] = zero;
}

// Differences are halved to index the cost tables, and the weight is in 128ths: a weight of 128
// returns the plain sum of the two costs.
int vp8_mv_rate(const vp8_mv* mv, const vp8_mv* ref, int* mvcost[2], int weight) {
  return (weight * (mvcost[0][MvIndex((mv->row - ref->row) >> 1)] +
                    mvcost[1][MvIndex((mv->col - ref->col) >> 1)])) >>
         7;
}

int vp8_diamond_search_plain(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                             vp8_mv* start, vp8_mv* best, int step_param, int sad_per_bit,
                             int* num00, const vp8_block_fns* fns, int* mvcost[2],
                             vp8_mv* center) {
  return vp8_search::DiamondSearch(x, b, d, start, best, step_param, sad_per_bit, num00, fns,
                                   mvcost, center, false);
}

int vp8_full_search_plain(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                          vp8_mv* start, vp8_mv* best, int range, int sad_per_bit,
                          const vp8_block_fns* fns, int* mvcost[2], vp8_mv* center) {
  return vp8_search::ExhaustiveSearch(x, b, d, start, best, range, sad_per_bit, fns, mvcost,
                                      center, 1);
}

int vp8_refining_search_plain(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                              vp8_mv* start, vp8_mv* best, int range, int sad_per_bit,
                              const vp8_block_fns* fns, int* mvcost[2], vp8_mv* center) {
  return vp8_search::RefiningSearch(x, b, d, start, best, range, sad_per_bit, fns, mvcost,
                                    center, false);
}

int vp8_hexagon_search(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d, vp8_mv* start,
                       vp8_mv* best, int /*step_param*/, int sad_per_bit,
                       const vp8_block_fns* fns, int* mvsadcost[2], int* /*mvcost*/[2],
                       vp8_mv* center) {
  // Row and column offsets in order around the hexagon, so neighbours in the list are neighbours
  // in the pattern.
  static constexpr int kHex[6][2] = {{-1, -2}, {1, -2}, {2, 0}, {1, 2}, {-1, 2}, {-2, 0}};
  // Entry k lists points k - 1, k and k + 1 of kHex. After a move in direction k, the rest of the
  // new hexagon overlaps points already covered.
  static constexpr int kNext[6][3][2] = {
      {{-2, 0}, {-1, -2}, {1, -2}}, {{-1, -2}, {1, -2}, {2, 0}}, {{1, -2}, {2, 0}, {1, 2}},
      {{2, 0}, {1, 2}, {-1, 2}},    {{1, 2}, {-1, 2}, {-2, 0}},  {{-1, 2}, {-2, 0}, {-1, -2}}};
  static constexpr int kNeighbours[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
  // Changes the caller's start vector if it lies outside the window.
  ClampInclusive(x, start);
  WholePixelSearch s(x, b, d, fns, mvsadcost, sad_per_bit, center);
  s.Start(start->row, start->col);
  // Tests of the whole pattern about the centre at distance |reach|.
  auto all_inside = [x, &s](int reach) {
    // If both opposite corners are inside, so is every point between them, and the check for each
    // point can be skipped.
    return InsideInclusive(x, s.best_row - reach, s.best_col - reach) &&
           InsideInclusive(x, s.best_row + reach, s.best_col + reach);
  };
  auto try_point = [x, &s](bool free, int row, int col) {
    return (free || InsideInclusive(x, row, col)) && s.Try(row, col);
  };
  int k = -1;
  {
    // Taken before any point is tried, since a successful try can move the best position it is
    // measured from.
    const bool free = all_inside(2);
    const int row = s.best_row;
    const int col = s.best_col;
    for (int i = 0; i < 6; ++i) {
      if (try_point(free, row + kHex[i][0], col + kHex[i][1])) {
        k = i;
      }
    }
  }
  if (k >= 0) {
    for (int ring = 1; ring < 127; ++ring) {
      const bool free = all_inside(2);
      const int row = s.best_row;
      const int col = s.best_col;
      int won = -1;
      for (int j = 0; j < 3; ++j) {
        if (try_point(free, row + kNext[k][j][0], col + kNext[k][j][1])) {
          won = j;
        }
      }
      if (won < 0) {
        break;
      }
      // Turns the winning index back into a direction: k - 1 + won, modulo 6. Adding 5 instead of
      // subtracting 1 avoids negatives: k = 0 with won = 0 gives 5, and k = 5 with won = 2 gives
      // 12, which wraps to 0.
      k += 5 + won;
      k = k >= 12 ? k - 12 : k >= 6 ? k - 6 : k;
    }
  }
  for (int i = 0; i < 8; ++i) {
    const bool free = all_inside(1);
    const int row = s.best_row;
    const int col = s.best_col;
    bool moved = false;
    for (const auto& n : kNeighbours) {
      // The compound assignment always evaluates the try, so all four neighbours are tested even
      // after one has succeeded.
      moved |= try_point(free, row + n[0], col + n[1]);
    }
    if (!moved) {
      break;
    }
  }
  s.Report(best);
  return s.best_cost;
}

int vp8_subpixel_search_iterative(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                                  vp8_mv* best, vp8_mv* center, int error_per_bit,
                                  const vp8_block_fns* fns, int* mvcost[2], int* distortion,
                                  unsigned* sse) {
  // The window in quarter pixels.
  const int col_min = std::max(4 * x->mv_col_min, (center->col >> 1) - kVp8MvMaxValue);
  // The window is where two ranges meet: the macroblock's limits, scaled from whole pixels, and
  // the reach around the centre, halved from eighths.
  const int col_max = std::min(4 * x->mv_col_max, (center->col >> 1) + kVp8MvMaxValue);
  const int row_min = std::max(4 * x->mv_row_min, (center->row >> 1) - kVp8MvMaxValue);
  const int row_max = std::min(4 * x->mv_row_max, (center->row >> 1) + kVp8MvMaxValue);
  const int center_row = center->row >> 1;
  const int center_col = center->col >> 1;
  SubPixelSearch s =
      MakeSubPixelSearch(x, b, d, center, error_per_bit, fns, mvcost, distortion, sse);
  s.Start(best->row * 8, best->col * 8);
  // Candidates in quarter pixels; outside the window they never win.
  auto check = [&](int r, int c) {
    if (c < col_min || c > col_max || r < row_min || r > row_max) {
      return kVp8NoVector;
    }
    // Vector differences are in quarter pixels here, and the added 128 rounds the division by 256.
    const int cost = ((mvcost[0][MvIndex(r - center_row)] + mvcost[1][MvIndex(c - center_col)]) *
                          error_per_bit +
                      128) >>
                     8;
    return s.Check(2 * r, 2 * c, cost);
  };
  // Half-pixel steps first, then quarter-pixel steps, each with at most three moves of the centre.
  for (int step : {2, 1}) {
    for (int iteration = 0; iteration < 3; ++iteration) {
      // The division is exact even for negative values: the start is a multiple of 8 and each
      // candidate is doubled, so the best position is always even.
      const int tr = s.best_row / 2;
      const int tc = s.best_col / 2;
      const int left = check(tr, tc - step);
      const int right = check(tr, tc + step);
      const int up = check(tr - step, tc);
      const int down = check(tr + step, tc);
      check(tr + (up < down ? -step : step), tc + (left < right ? -step : step));
      if (s.best_row / 2 == tr && s.best_col / 2 == tc) {
        break;
      }
    }
  }
  best->row = static_cast<int16_t>(s.best_row);
  best->col = static_cast<int16_t>(s.best_col);
  constexpr int kMaxDistance = kVp8MaxFullPelValue << 3;
  // The vector has already been written to best when this rejects it, so the caller must look at
  // the return value.
  if (std::abs(best->col - center->col) > kMaxDistance ||
      std::abs(best->row - center->row) > kMaxDistance) {
    return kVp8NoVector;
  }
  return s.best_error;
}

int vp8_subpixel_search_step(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                             vp8_mv* best, vp8_mv* center, int error_per_bit,
                             const vp8_block_fns* fns, int* mvcost[2], int* distortion,
                             unsigned* sse) {
  return StepSearch(x, b, d, best, center, error_per_bit, fns, mvcost, distortion, sse, true);
}

int vp8_halfpixel_search_step(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                              vp8_mv* best, vp8_mv* center, int error_per_bit,
                              const vp8_block_fns* fns, int* mvcost[2], int* distortion,
                              unsigned* sse) {
  return StepSearch(x, b, d, best, center, error_per_bit, fns, mvcost, distortion, sse, false);
}

// Only converts the vector to eighths, as the real searches do. The distortion and sse outputs are
// left untouched and the returned error is 0.
int vp8_skip_subpixel_step(vp8_macroblock*, vp8_enc_block*, vp8_block_desc*, vp8_mv* best,
                           vp8_mv*, int, const vp8_block_fns*, int*[2], int*, unsigned*) {
  best->row = static_cast<int16_t>(best->row * 8);
  best->col = static_cast<int16_t>(best->col * 8);
  return 0;
}
