/*
 * Smooths the pixels on both sides of block edges in place, one edge position at a time. Each
 * entry point only picks a direction and macroblock or inner edges; NormalFilter or SimpleEdges
 * turns that into edge start addresses, and FilterEdge walks each edge, handing a per-position
 * filter its EdgePixels view. The filter tests the pixel differences against the limits, then
 * corrects the pixels nearest the edge in signed, clamped arithmetic. Because later edges read
 * pixels that earlier ones wrote, the order of edges is part of the result.
 */
#include "vpk/dsp/vp8_loop_filter.h"

#include <cstddef>
#include <cstdlib>

#include "vpk/core/vp8_common.h"

namespace {

// Signed filter values: a pixel x is x - 128.
int ToSigned(uint8_t x) { return static_cast<int>(x) - 128; }
// Needs s in -128..127, so callers clamp first; 128 would wrap to pixel 0.
uint8_t ToPixel(int s) { return static_cast<uint8_t>(s + 128); }
int ClampS8(int v) { return v < -128 ? -128 : v > 127 ? 127 : v; }

// The pixels across an edge at one position, |step| apart; p[0] is p0 and
// q[0] is q0.
struct EdgePixels {
  uint8_t* at;  // q0
  ptrdiff_t step;
  // Index 0 is nearest the edge on both sides, so p(3) lies four steps before q0.
  uint8_t& p(int i) const { return at[-(i + 1) * step]; }
  uint8_t& q(int i) const { return at[i * step]; }
};

// With p1 = 98, p0 = 100, q0 = 110, q1 = 113 the sum is 20 + (15 >> 1) = 27, so a limit of 27
// still passes.
bool PassesEdge(const EdgePixels& e, int edge_limit) {
  return std::abs(e.p(0) - e.q(0)) * 2 + (std::abs(e.p(1) - e.q(1)) >> 1) <= edge_limit;
}

// Checks the steps within each side only; the step from p0 to q0 is left to PassesEdge.
bool PassesInterior(const EdgePixels& e, int interior) {
  return std::abs(e.p(3) - e.p(2)) <= interior && std::abs(e.p(2) - e.p(1)) <= interior &&
         std::abs(e.p(1) - e.p(0)) <= interior && std::abs(e.q(1) - e.q(0)) <= interior &&
         std::abs(e.q(2) - e.q(1)) <= interior && std::abs(e.q(3) - e.q(2)) <= interior;
}

bool HighEdgeVariance(const EdgePixels& e, int threshold) {
  return std::abs(e.p(1) - e.p(0)) > threshold || std::abs(e.q(1) - e.q(0)) > threshold;
}

void BlockEdgeFilter(const EdgePixels& e, const vp8_loop_filter_limits* l, int edge_limit) {
  // A position that fails a test has filter value 0, which changes nothing.
  if (!(PassesEdge(e, edge_limit) && PassesInterior(e, l->interior_limit[0]))) return;
  bool hev = HighEdgeVariance(e, l->hev_threshold[0]);
  // Copies taken before any write: the stores below go to the same memory.
  int ps1 = ToSigned(e.p(1)), ps0 = ToSigned(e.p(0));
  int qs0 = ToSigned(e.q(0)), qs1 = ToSigned(e.q(1));
  // p1 and q1 feed the filter value only at high variance; otherwise they are corrected themselves
  // below.
  int a = hev ? ClampS8(ps1 - qs1) : 0;
  a = ClampS8(a + 3 * (qs0 - ps0));
  // The differing roundings keep p0 and q0 from both moving on a tie: a = 4 gives f1 = 1 but f2 =
  // 0. Clamping before the shift holds both to -16..15.
  int f1 = ClampS8(a + 4) >> 3;
  int f2 = ClampS8(a + 3) >> 3;
  e.q(0) = ToPixel(ClampS8(qs0 - f1));
  e.p(0) = ToPixel(ClampS8(ps0 + f2));
  if (!hev) {
    // Half of f1, rounded up. For p1 = p0 = 100 and q0 = q1 = 108 with low variance, a = 24, f1 =
    // f2 = 3 and t = 2, giving 102, 103, 105, 106.
    int t = (f1 + 1) >> 1;
    e.q(1) = ToPixel(ClampS8(qs1 - t));
    e.p(1) = ToPixel(ClampS8(ps1 + t));
  }
}

void MbEdgeFilter(const EdgePixels& e, const vp8_loop_filter_limits* l) {
  if (!(PassesEdge(e, l->mb_edge_limit[0]) && PassesInterior(e, l->interior_limit[0]))) return;
  bool hev = HighEdgeVariance(e, l->hev_threshold[0]);
  int ps2 = ToSigned(e.p(2)), ps1 = ToSigned(e.p(1)), ps0 = ToSigned(e.p(0));
  int qs0 = ToSigned(e.q(0)), qs1 = ToSigned(e.q(1)), qs2 = ToSigned(e.q(2));
  // Unlike BlockEdgeFilter, p1 - q1 counts here whatever the variance.
  int w = ClampS8(ClampS8(ps1 - qs1) + 3 * (qs0 - ps0));
  if (hev) {
    int f1 = ClampS8(w + 4) >> 3;
    int f2 = ClampS8(w + 3) >> 3;
    e.q(0) = ToPixel(ClampS8(qs0 - f1));
    e.p(0) = ToPixel(ClampS8(ps0 + f2));
    return;
  }
  // The correction fades with distance from the edge. For 100 on the p side and 108 on the q side,
  // w = -8 + 24 = 16 and u is 3, then 2, then 1, so p2..q2 become 101, 102, 103, 105, 106, 107.
  int u = ClampS8((27 * w + 63) >> 7);
  e.q(0) = ToPixel(ClampS8(qs0 - u));
  e.p(0) = ToPixel(ClampS8(ps0 + u));
  u = ClampS8((18 * w + 63) >> 7);
  e.q(1) = ToPixel(ClampS8(qs1 - u));
  e.p(1) = ToPixel(ClampS8(ps1 + u));
  u = ClampS8((9 * w + 63) >> 7);
  e.q(2) = ToPixel(ClampS8(qs2 - u));
  e.p(2) = ToPixel(ClampS8(ps2 + u));
}

// Has no interior or variance test: it reads only p1..q1 and changes only p0 and q0.
void SimpleFilter(const EdgePixels& e, int edge_limit) {
  if (!PassesEdge(e, edge_limit)) return;
  int ps1 = ToSigned(e.p(1)), ps0 = ToSigned(e.p(0));
  int qs0 = ToSigned(e.q(0)), qs1 = ToSigned(e.q(1));
  int a = ClampS8(ClampS8(ps1 - qs1) + 3 * (qs0 - ps0));
  int f1 = ClampS8(a + 4) >> 3;
  e.q(0) = ToPixel(ClampS8(qs0 - f1));
  int f2 = ClampS8(a + 3) >> 3;
  e.p(0) = ToPixel(ClampS8(ps0 + f2));
}

// Runs |filter| at |count| positions of one edge. A horizontal edge (between
// rows) steps along a row and filters across rows; a vertical edge steps down
// the rows and filters across columns.
template <typename Filter>
void FilterEdge(uint8_t* edge, int stride, bool horizontal, int count, Filter filter) {
  // The step across the edge is the stride exactly when the walk along it is 1, and the reverse
  // for a vertical edge.
  ptrdiff_t across = horizontal ? stride : 1;
  ptrdiff_t along = horizontal ? 1 : stride;
  for (int i = 0; i < count; ++i) {
    filter(EdgePixels{edge + i * along, across});
  }
}

void NormalFilter(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride, int uv_stride,
                  const vp8_loop_filter_limits* l, bool horizontal, bool inner) {
  auto plane = [&](uint8_t* origin, int stride, int size) {
    ptrdiff_t step = horizontal ? stride : 1;
    if (!inner) {
      FilterEdge(origin, stride, horizontal, size, [&](const EdgePixels& e) {
        MbEdgeFilter(e, l);
      });
      return;
    }
    // Ascending order matters: the edge at 8 reads pixels 4..7, of which the edge at 4 may have
    // changed 4 and 5. An 8-pixel chroma plane gets only the edge at 4.
    for (int k = 4; k < size; k += 4) {
      FilterEdge(origin + k * step, stride, horizontal, size, [&](const EdgePixels& e) {
        BlockEdgeFilter(e, l, l->block_edge_limit[0]);
      });
    }
  };
  plane(y, y_stride, 16);
  // Only u is tested, so v must be valid whenever u is not null.
  if (u != nullptr) {
    plane(u, uv_stride, 8);
    plane(v, uv_stride, 8);
  }
}

// Edges lie as in NormalFilter's luma plane, but only the first byte of edge_limit is read.
void SimpleEdges(uint8_t* y, int y_stride, const uint8_t* edge_limit, bool horizontal,
                 bool inner) {
  ptrdiff_t step = horizontal ? y_stride : 1;
  auto simple = [&](const EdgePixels& e) { SimpleFilter(e, edge_limit[0]); };
  if (!inner) {
    FilterEdge(y, y_stride, horizontal, 16, simple);
    return;
  }
  for (int k = 4; k < 16; k += 4) {
    FilterEdge(y + k * step, y_stride, horizontal, 16, simple);
  }
}

}  // namespace

void vp8_loop_filter_mb_horizontal_plain(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                         int uv_stride, const vp8_loop_filter_limits* limits) {
  // Reads four rows above each plane pointer and may change three of them, so those rows must
  // exist.
  NormalFilter(y, u, v, y_stride, uv_stride, limits, true, false);
}

void vp8_loop_filter_mb_vertical_plain(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                       int uv_stride, const vp8_loop_filter_limits* limits) {
  NormalFilter(y, u, v, y_stride, uv_stride, limits, false, false);
}

void vp8_loop_filter_block_horizontal_plain(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                            int uv_stride,
                                            const vp8_loop_filter_limits* limits) {
  NormalFilter(y, u, v, y_stride, uv_stride, limits, true, true);
}

void vp8_loop_filter_block_vertical_plain(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                          int uv_stride, const vp8_loop_filter_limits* limits) {
  NormalFilter(y, u, v, y_stride, uv_stride, limits, false, true);
}

void vp8_loop_filter_mb_block_vertical_plain(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                             int uv_stride,
                                             const vp8_loop_filter_limits* limits) {
  NormalFilter(y, u, v, y_stride, uv_stride, limits, false, false);
  // Must come second: the left edge may change columns 0..2, which the inner edge at 4 reads as
  // p3..p1.
  NormalFilter(y, u, v, y_stride, uv_stride, limits, false, true);
}

void vp8_loop_filter_mb_edges_plain(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                    int uv_stride, const vp8_loop_filter_limits* limits,
                                    int edges) {
  if ((edges & VP8_LF_LEFT_EDGE) != 0) {
    vp8_loop_filter_mb_block_vertical_plain(y, u, v, y_stride, uv_stride, limits);
  } else {
    // Without the flag only the left edge is skipped; the inner edges are still filtered.
    vp8_loop_filter_block_vertical_plain(y, u, v, y_stride, uv_stride, limits);
  }
  // Runs after the vertical edges, so rows 0..3 enter this filter already smoothed across columns.
  if ((edges & VP8_LF_TOP_EDGE) != 0) {
    vp8_loop_filter_mb_horizontal_plain(y, u, v, y_stride, uv_stride, limits);
  }
  vp8_loop_filter_block_horizontal_plain(y, u, v, y_stride, uv_stride, limits);
}

void vp8_loop_filter_simple_mb_horizontal_plain(uint8_t* y, int y_stride,
                                                const uint8_t* edge_limit) {
  // Needs two rows above y and changes at most the nearest one.
  SimpleEdges(y, y_stride, edge_limit, true, false);
}

void vp8_loop_filter_simple_mb_vertical_plain(uint8_t* y, int y_stride,
                                              const uint8_t* edge_limit) {
  SimpleEdges(y, y_stride, edge_limit, false, false);
}

void vp8_loop_filter_simple_block_horizontal_plain(uint8_t* y, int y_stride,
                                                   const uint8_t* edge_limit) {
  SimpleEdges(y, y_stride, edge_limit, true, true);
}

void vp8_loop_filter_simple_block_vertical_plain(uint8_t* y, int y_stride,
                                                 const uint8_t* edge_limit) {
  SimpleEdges(y, y_stride, edge_limit, false, true);
}
