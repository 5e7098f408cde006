// The loop filters with SSE2, sixteen positions of an edge at once: the Y
// edge alone, or the U and V edges side by side (eight positions each).
// Vertical edges are transposed to rows and back. The byte arithmetic
// saturates exactly where the plain version clamps, given edge limits of
// at most 254 and interior limits of at most 127.
#include <emmintrin.h>

#include <cstddef>

#include "vpk/core/vp8_common.h"
#include "vpk/dsp/vp8_loop_filter.h"
#include "vpk/dsp/vp8_simd.h"

// Lets the SSE2 intrinsics compile in these functions whatever instruction set the rest of the
// build targets. Calling them still requires a processor that has SSE2.
#define VP8_SSE2 __attribute__((target("sse2")))

namespace {

// The eight pixels across an edge at 16 positions: px[0..3] are p3..p0,
// px[4..7] are q0..q3.
struct LfEdge {
  // Pixels stay unsigned here. The filters change px[1] to px[6] at most; px[0] and px[7] only
  // feed the interior test.
  __m128i px[8];
};

// One of the two saturating differences is zero, so the OR yields the other: for 100 and 110 it is
// 0 | 10 = 10.
VP8_SSE2 inline __m128i LfAbsDiff(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

// All ones where a <= limit (unsigned).
VP8_SSE2 inline __m128i LfAtMost(__m128i a, __m128i limit) {
  // SSE2 has no unsigned byte comparison. The saturating difference is zero exactly when a does
  // not exceed the limit, and equality with zero turns that into a mask.
  return _mm_cmpeq_epi8(_mm_subs_epu8(a, limit), _mm_setzero_si128());
}

// Signed bytes shifted right arithmetically by |shift|.
VP8_SSE2 inline __m128i LfShiftSigned(__m128i v, int shift) {
  // SSE2 has no byte shift either. Doubling each byte puts it in the high half of a word, so
  // shifting by 8 more drops the copy and extends the sign: -3 with shift 3 gives -1, rounding
  // down.
  __m128i lo = _mm_sra_epi16(_mm_unpacklo_epi8(v, v), _mm_cvtsi32_si128(8 + shift));
  __m128i hi = _mm_sra_epi16(_mm_unpackhi_epi8(v, v), _mm_cvtsi32_si128(8 + shift));
  return _mm_packs_epi16(lo, hi);
}

// clamp((k * w + 63) >> 7) on signed bytes.
VP8_SSE2 inline __m128i LfTap(__m128i w, int k) {
  // Sixteen bits are enough: with the largest factor used, 27 * -128 + 63 = -3393. The results
  // stay within -27..27, so the final pack never has to clamp.
  const __m128i factor = _mm_set1_epi16(static_cast<int16_t>(k));
  const __m128i round = _mm_set1_epi16(63);
  __m128i lo = _mm_srai_epi16(_mm_unpacklo_epi8(w, w), 8);
  __m128i hi = _mm_srai_epi16(_mm_unpackhi_epi8(w, w), 8);
  lo = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(lo, factor), round), 7);
  hi = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(hi, factor), round), 7);
  return _mm_packs_epi16(lo, hi);
}

// The edge test: |p0 - q0| * 2 + |p1 - q1| / 2 <= limit.
VP8_SSE2 inline __m128i LfEdgeMask(const LfEdge& e, __m128i limit) {
  __m128i d0 = LfAbsDiff(e.px[3], e.px[4]);
  // The shift works on words, so the lowest bit of each odd byte slides into the top of the byte
  // below it. The 0x7f mask removes that stray bit.
  __m128i d1 = _mm_and_si128(_mm_srli_epi16(LfAbsDiff(e.px[2], e.px[5]), 1),
                             _mm_set1_epi8(0x7f));
  // A sum too large for a byte sticks at 255 and still fails a limit of 254 or less. A limit of
  // 255 would accept every sum.
  return LfAtMost(_mm_adds_epu8(_mm_adds_epu8(d0, d0), d1), limit);
}

// Taking the largest of the six neighbour differences lets one comparison stand for six, since all
// must be within the interior limit. The step from p0 to q0 is not among them; LfEdgeMask judges
// it. The result is all ones where a position may be filtered.
VP8_SSE2 inline __m128i LfNormalMask(const LfEdge& e, __m128i edge_limit, __m128i interior) {
  __m128i m = LfAbsDiff(e.px[0], e.px[1]);
  m = _mm_max_epu8(m, LfAbsDiff(e.px[1], e.px[2]));
  m = _mm_max_epu8(m, LfAbsDiff(e.px[2], e.px[3]));
  m = _mm_max_epu8(m, LfAbsDiff(e.px[5], e.px[4]));
  m = _mm_max_epu8(m, LfAbsDiff(e.px[6], e.px[5]));
  m = _mm_max_epu8(m, LfAbsDiff(e.px[7], e.px[6]));
  return _mm_and_si128(LfAtMost(m, interior), LfEdgeMask(e, edge_limit));
}

// All ones where |p1 - p0| or |q1 - q0| exceeds the threshold; the XOR inverts the at-most test.
// With a threshold of 0, any difference at all counts as high variance.
VP8_SSE2 inline __m128i LfHighVariance(const LfEdge& e, __m128i threshold) {
  __m128i m = _mm_max_epu8(LfAbsDiff(e.px[2], e.px[3]), LfAbsDiff(e.px[5], e.px[4]));
  return _mm_xor_si128(LfAtMost(m, threshold), _mm_set1_epi8(-1));
}

// 3 * (q0 - p0) added to |a| with saturation at each step: saturation
// only happens where the exact sum is beyond the range as well.
VP8_SSE2 inline __m128i LfAddThreeSteps(__m128i a, __m128i ps0, __m128i qs0) {
  // The difference is added three times rather than tripled first, because 3 * d could clamp too
  // early. With a = -100 and d = 50 the steps give -50, 0, 50, while 150 clamped to 127 would give
  // 27.
  __m128i d = _mm_subs_epi8(qs0, ps0);
  return _mm_adds_epi8(_mm_adds_epi8(_mm_adds_epi8(a, d), d), d);
}

// Positions that fail the mask need no blending: their a is 0, so f1 = 4 >> 3, f2 = 3 >> 3 and t =
// 1 >> 1 are all 0 and the pixels are written back unchanged.
VP8_SSE2 void LfBlockFilter(LfEdge* e, __m128i edge_limit, __m128i interior, __m128i hev_t) {
  // Flipping the top bit maps pixels 0..255 to -128..127, so signed saturating arithmetic clamps
  // at the pixel range. The same XOR maps the results back.
  const __m128i sign = _mm_set1_epi8(-128);
  __m128i mask = LfNormalMask(*e, edge_limit, interior);
  __m128i hev = LfHighVariance(*e, hev_t);
  __m128i ps1 = _mm_xor_si128(e->px[2], sign), ps0 = _mm_xor_si128(e->px[3], sign);
  __m128i qs0 = _mm_xor_si128(e->px[4], sign), qs1 = _mm_xor_si128(e->px[5], sign);
  // The outer difference p1 - q1 counts only at high variance. Elsewhere p1 and q1 are adjusted
  // themselves, through t below.
  __m128i a = _mm_and_si128(_mm_subs_epi8(ps1, qs1), hev);
  // With p at 100, q at 110 and low variance, a = 30, f1 = f2 = 4 and t = 2, giving 102 104 | 106
  // 108. With 100 104 | 110 106 at high variance, a = -6 + 18 = 12, f1 = 2 and f2 = 1, giving 105
  // | 108 with p1 and q1 kept.
  a = _mm_and_si128(LfAddThreeSteps(a, ps0, qs0), mask);
  // The two roundings differ only when the low three bits of a are 4, as with a = 12. The
  // additions must saturate: 125 + 4 would otherwise wrap negative and push the pixels the wrong
  // way.
  __m128i f1 = LfShiftSigned(_mm_adds_epi8(a, _mm_set1_epi8(4)), 3);
  __m128i f2 = LfShiftSigned(_mm_adds_epi8(a, _mm_set1_epi8(3)), 3);
  e->px[4] = _mm_xor_si128(_mm_subs_epi8(qs0, f1), sign);
  e->px[3] = _mm_xor_si128(_mm_adds_epi8(ps0, f2), sign);
  // Half of f1, rounded up, goes to p1 and q1, and only where variance is low.
  __m128i t = _mm_andnot_si128(hev, LfShiftSigned(_mm_adds_epi8(f1, _mm_set1_epi8(1)), 1));
  e->px[5] = _mm_xor_si128(_mm_subs_epi8(qs1, t), sign);
  e->px[2] = _mm_xor_si128(_mm_adds_epi8(ps1, t), sign);
}

// Splits the filter value by variance into wh and wn. At every position at least one of them is
// zero, and a zero value produces zero adjustments, so both filters can run over all sixteen
// positions without a blend.
VP8_SSE2 void LfMbFilter(LfEdge* e, __m128i edge_limit, __m128i interior, __m128i hev_t) {
  const __m128i sign = _mm_set1_epi8(-128);
  __m128i mask = LfNormalMask(*e, edge_limit, interior);
  __m128i hev = LfHighVariance(*e, hev_t);
  __m128i ps2 = _mm_xor_si128(e->px[1], sign), ps1 = _mm_xor_si128(e->px[2], sign);
  __m128i ps0 = _mm_xor_si128(e->px[3], sign), qs0 = _mm_xor_si128(e->px[4], sign);
  __m128i qs1 = _mm_xor_si128(e->px[5], sign), qs2 = _mm_xor_si128(e->px[6], sign);
  // Unlike in LfBlockFilter, p1 - q1 is included whatever the variance.
  __m128i w = LfAddThreeSteps(_mm_subs_epi8(ps1, qs1), ps0, qs0);
  w = _mm_and_si128(w, mask);
  // High variance: the two-tap adjustment of p0 and q0 only.
  __m128i wh = _mm_and_si128(w, hev);
  __m128i f1 = LfShiftSigned(_mm_adds_epi8(wh, _mm_set1_epi8(4)), 3);
  __m128i f2 = LfShiftSigned(_mm_adds_epi8(wh, _mm_set1_epi8(3)), 3);
  // The taps below build on these updated values. That is sound because wn is zero wherever wh
  // moved p0 or q0.
  qs0 = _mm_subs_epi8(qs0, f1);
  ps0 = _mm_adds_epi8(ps0, f2);
  // Otherwise the 27, 18, 9 taps over three pixels each side.
  __m128i wn = _mm_andnot_si128(hev, w);
  // With p at 100 and q at 110, w = -10 + 30 = 20. The taps are 603 >> 7 = 4, 423 >> 7 = 3 and 243
  // >> 7 = 1, giving 101 103 104 | 106 107 109.
  __m128i u = LfTap(wn, 27);
  e->px[4] = _mm_xor_si128(_mm_subs_epi8(qs0, u), sign);
  e->px[3] = _mm_xor_si128(_mm_adds_epi8(ps0, u), sign);
  u = LfTap(wn, 18);
  e->px[5] = _mm_xor_si128(_mm_subs_epi8(qs1, u), sign);
  e->px[2] = _mm_xor_si128(_mm_adds_epi8(ps1, u), sign);
  u = LfTap(wn, 9);
  e->px[6] = _mm_xor_si128(_mm_subs_epi8(qs2, u), sign);
  e->px[1] = _mm_xor_si128(_mm_adds_epi8(ps2, u), sign);
}

// Uses the edge test alone, with no interior or variance test, and moves only p0 and q0. The
// loaders still fetch all eight pixels across the edge, so those must be readable.
VP8_SSE2 void LfSimpleFilter(LfEdge* e, __m128i edge_limit) {
  const __m128i sign = _mm_set1_epi8(-128);
  __m128i mask = LfEdgeMask(*e, edge_limit);
  __m128i ps1 = _mm_xor_si128(e->px[2], sign), ps0 = _mm_xor_si128(e->px[3], sign);
  __m128i qs0 = _mm_xor_si128(e->px[4], sign), qs1 = _mm_xor_si128(e->px[5], sign);
  __m128i a = _mm_and_si128(LfAddThreeSteps(_mm_subs_epi8(ps1, qs1), ps0, qs0), mask);
  __m128i f1 = LfShiftSigned(_mm_adds_epi8(a, _mm_set1_epi8(4)), 3);
  __m128i f2 = LfShiftSigned(_mm_adds_epi8(a, _mm_set1_epi8(3)), 3);
  e->px[4] = _mm_xor_si128(_mm_subs_epi8(qs0, f1), sign);
  e->px[3] = _mm_xor_si128(_mm_adds_epi8(ps0, f2), sign);
}

// A horizontal edge at |q0| (Y) or at |u_q0| and |v_q0| (8 each).
VP8_SSE2 inline void LfLoadRows(LfEdge* e, const uint8_t* q0, ptrdiff_t stride) {
  // Reads 16 bytes from each of the four rows above the edge and the four from q0 down; no
  // alignment is needed.
  for (int i = 0; i < 8; ++i) {
    e->px[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q0 + (i - 4) * stride));
  }
}

VP8_SSE2 inline void LfStoreRows(const LfEdge& e, uint8_t* q0, ptrdiff_t stride) {
  // No filter changes p3 or q3, so the outermost rows are not written.
  for (int i = 1; i < 7; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q0 + (i - 4) * stride), e.px[i]);
  }
}

VP8_SSE2 inline void LfLoadRowPair(LfEdge* e, const uint8_t* u, const uint8_t* v,
                                   ptrdiff_t stride) {
  for (int i = 0; i < 8; ++i) {
    // U takes positions 0..7 and V 8..15, so one filter pass serves both planes. Only eight bytes
    // are read per row.
    e->px[i] = _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + (i - 4) * stride)),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + (i - 4) * stride)));
  }
}

VP8_SSE2 inline void LfStoreRowPair(const LfEdge& e, uint8_t* u, uint8_t* v,
                                    ptrdiff_t stride) {
  for (int i = 1; i < 7; ++i) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + (i - 4) * stride), e.px[i]);
    // The eight-byte store takes the low half of a register, so the V half is moved down first.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + (i - 4) * stride),
                     _mm_unpackhi_epi64(e.px[i], e.px[i]));
  }
}

// A vertical edge: 8 bytes (p3..q3) from each of 16 rows, transposed.
VP8_SSE2 void LfLoadColumns(LfEdge* e, uint8_t* const rows[16]) {
  __m128i a[8];
  for (int i = 0; i < 8; ++i) {
    // Each row pointer is at q0, so the load starts four bytes earlier, at p3. Rows are
    // interleaved in pairs, then in fours and eights, until byte r of px[k] is pixel k of row r.
    a[i] = _mm_unpacklo_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[2 * i] - 4)),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[2 * i + 1] - 4)));
  }
  __m128i b[8];
  for (int i = 0; i < 4; ++i) {
    b[2 * i] = _mm_unpacklo_epi16(a[2 * i], a[2 * i + 1]);      // columns 0..3
    b[2 * i + 1] = _mm_unpackhi_epi16(a[2 * i], a[2 * i + 1]);  // columns 4..7
  }
  // c: rows 0..7, d: rows 8..15; each holds two columns.
  __m128i c[4], d[4];
  c[0] = _mm_unpacklo_epi32(b[0], b[2]);
  c[1] = _mm_unpackhi_epi32(b[0], b[2]);
  c[2] = _mm_unpacklo_epi32(b[1], b[3]);
  c[3] = _mm_unpackhi_epi32(b[1], b[3]);
  d[0] = _mm_unpacklo_epi32(b[4], b[6]);
  d[1] = _mm_unpackhi_epi32(b[4], b[6]);
  d[2] = _mm_unpacklo_epi32(b[5], b[7]);
  d[3] = _mm_unpackhi_epi32(b[5], b[7]);
  for (int i = 0; i < 4; ++i) {
    // The low halves hold the even column and the high halves the odd one; joining c and d
    // completes all 16 rows of a column.
    e->px[2 * i] = _mm_unpacklo_epi64(c[i], d[i]);
    e->px[2 * i + 1] = _mm_unpackhi_epi64(c[i], d[i]);
  }
}

// Undoes LfLoadColumns. Whole rows of eight bytes are written, so p3 and q3 are stored again with
// the values they were loaded with.
VP8_SSE2 void LfStoreColumns(const LfEdge& e, uint8_t* const rows[16]) {
  __m128i lo[4], hi[4];
  for (int i = 0; i < 4; ++i) {
    lo[i] = _mm_unpacklo_epi8(e.px[2 * i], e.px[2 * i + 1]);  // rows 0..7
    hi[i] = _mm_unpackhi_epi8(e.px[2 * i], e.px[2 * i + 1]);  // rows 8..15
  }
  for (int half = 0; half < 2; ++half) {
    const __m128i* x = half == 0 ? lo : hi;
    __m128i f0 = _mm_unpacklo_epi16(x[0], x[1]);  // rows 0..3, columns 0..3
    __m128i f1 = _mm_unpackhi_epi16(x[0], x[1]);  // rows 4..7, columns 0..3
    __m128i f2 = _mm_unpacklo_epi16(x[2], x[3]);  // rows 0..3, columns 4..7
    __m128i f3 = _mm_unpackhi_epi16(x[2], x[3]);  // rows 4..7, columns 4..7
    // Each g holds two finished rows of eight pixels, the first in its low half and the second in
    // its high half.
    __m128i g[4] = {_mm_unpacklo_epi32(f0, f2), _mm_unpackhi_epi32(f0, f2),
                    _mm_unpacklo_epi32(f1, f3), _mm_unpackhi_epi32(f1, f3)};
    for (int i = 0; i < 4; ++i) {
      uint8_t* r0 = rows[half * 8 + 2 * i] - 4;
      uint8_t* r1 = rows[half * 8 + 2 * i + 1] - 4;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(r0), g[i]);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(r1), _mm_unpackhi_epi64(g[i], g[i]));
    }
  }
}

VP8_SSE2 inline void LfYRows(uint8_t* const at, int stride, uint8_t* rows[16]) {
  for (int r = 0; r < 16; ++r) {
    rows[r] = at + static_cast<ptrdiff_t>(r) * stride;
  }
}

// Gives the U and V rows the shape of one 16-row edge, so the same transpose serves luma and
// chroma.
VP8_SSE2 inline void LfUvRows(uint8_t* u, uint8_t* v, int stride, uint8_t* rows[16]) {
  for (int r = 0; r < 8; ++r) {
    rows[r] = u + static_cast<ptrdiff_t>(r) * stride;
    rows[8 + r] = v + static_cast<ptrdiff_t>(r) * stride;
  }
}

enum LfKind { kLfMb, kLfBlock, kLfSimple };

// The kind is a template argument, so the choice costs nothing at run time. The simple filter
// ignores interior and hev.
template <LfKind Kind>
VP8_SSE2 inline void LfApply(LfEdge* e, __m128i edge_limit, __m128i interior, __m128i hev) {
  if constexpr (Kind == kLfMb) {
    LfMbFilter(e, edge_limit, interior, hev);
  } else if constexpr (Kind == kLfBlock) {
    LfBlockFilter(e, edge_limit, interior, hev);
  } else {
    LfSimpleFilter(e, edge_limit);
  }
}

// One horizontal edge of Y (u null) or of U and V together.
template <LfKind Kind>
VP8_SSE2 void LfHorizontal(uint8_t* y, uint8_t* u, uint8_t* v, int stride, __m128i edge_limit,
                           __m128i interior, __m128i hev) {
  LfEdge e;
  // A null u selects luma. Otherwise y is not used, and v must be valid along with u.
  if (u == nullptr) {
    LfLoadRows(&e, y, stride);
    LfApply<Kind>(&e, edge_limit, interior, hev);
    LfStoreRows(e, y, stride);
  } else {
    LfLoadRowPair(&e, u, v, stride);
    LfApply<Kind>(&e, edge_limit, interior, hev);
    LfStoreRowPair(e, u, v, stride);
  }
}

template <LfKind Kind>
VP8_SSE2 void LfVertical(uint8_t* y, uint8_t* u, uint8_t* v, int stride, __m128i edge_limit,
                         __m128i interior, __m128i hev) {
  uint8_t* rows[16];
  if (u == nullptr) {
    LfYRows(y, stride, rows);
  } else {
    LfUvRows(u, v, stride, rows);
  }
  LfEdge e;
  LfLoadColumns(&e, rows);
  LfApply<Kind>(&e, edge_limit, interior, hev);
  LfStoreColumns(e, rows);
}

// Each limit array must hold 16 readable bytes, one per position; they need not be aligned.
VP8_SSE2 inline __m128i LfLimitRow(const uint8_t* row) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
}

// The normal filters: the macroblock edge (Inner false) or the three inner
// Y edges and the inner U and V edge.
template <bool Horizontal, bool Inner>
VP8_SSE2 void LfNormal(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride, int uv_stride,
                       const vp8_loop_filter_limits* l) {
  constexpr LfKind kKind = Inner ? kLfBlock : kLfMb;
  __m128i edge = LfLimitRow(Inner ? l->block_edge_limit : l->mb_edge_limit);
  __m128i interior = LfLimitRow(l->interior_limit);
  __m128i hev = LfLimitRow(l->hev_threshold);
  auto edge_fn = Horizontal ? LfHorizontal<kKind> : LfVertical<kKind>;
  // Distance between neighbouring positions across the edge: a row for horizontal edges, a byte
  // for vertical ones.
  const ptrdiff_t y_step = Horizontal ? y_stride : 1;
  const ptrdiff_t uv_step = Horizontal ? uv_stride : 1;
  // Visits offset 0 alone, or 4, 8 and 12 in rising order. The order matters: the edge at 8 reads
  // pixels 4..7 as its p side, and the edge at 4 has already changed some of them.
  for (int k = Inner ? 4 : 0; k < (Inner ? 16 : 1); k += 4) {
    edge_fn(y + k * y_step, nullptr, nullptr, y_stride, edge, interior, hev);
  }
  // A null u means luma only. Chroma blocks are eight pixels wide and high, so their one inner
  // edge is at 4.
  if (u != nullptr) {
    const int k = Inner ? 4 : 0;
    edge_fn(nullptr, u + k * uv_step, v + k * uv_step, uv_stride, edge, interior, hev);
  }
}

// Luma only. The zero vectors merely fill parameters that the simple filter does not read.
template <bool Horizontal, bool Inner>
VP8_SSE2 void LfSimple(uint8_t* y, int y_stride, const uint8_t* edge_limit) {
  __m128i edge = LfLimitRow(edge_limit);
  __m128i zero = _mm_setzero_si128();
  const ptrdiff_t step = Horizontal ? y_stride : 1;
  for (int k = Inner ? 4 : 0; k < (Inner ? 16 : 1); k += 4) {
    if (Horizontal) {
      LfHorizontal<kLfSimple>(y + k * step, nullptr, nullptr, y_stride, edge, zero, zero);
    } else {
      LfVertical<kLfSimple>(y + k * step, nullptr, nullptr, y_stride, edge, zero, zero);
    }
  }
}

}  // namespace

// Besides the macroblock itself, this needs the four rows above it and can change three of them.
VP8_SSE2 void vp8_loop_filter_mb_horizontal_sse2(uint8_t* y, uint8_t* u, uint8_t* v,
                                                 int y_stride, int uv_stride,
                                                 const vp8_loop_filter_limits* limits) {
  LfNormal<true, false>(y, u, v, y_stride, uv_stride, limits);
}

VP8_SSE2 void vp8_loop_filter_mb_vertical_sse2(uint8_t* y, uint8_t* u, uint8_t* v,
                                               int y_stride, int uv_stride,
                                               const vp8_loop_filter_limits* limits) {
  LfNormal<false, false>(y, u, v, y_stride, uv_stride, limits);
}

// The inner edges read offsets 0 to 15 only, so nothing outside the macroblock is touched.
VP8_SSE2 void vp8_loop_filter_block_horizontal_sse2(uint8_t* y, uint8_t* u, uint8_t* v,
                                                    int y_stride, int uv_stride,
                                                    const vp8_loop_filter_limits* limits) {
  LfNormal<true, true>(y, u, v, y_stride, uv_stride, limits);
}

VP8_SSE2 void vp8_loop_filter_block_vertical_sse2(uint8_t* y, uint8_t* u, uint8_t* v,
                                                  int y_stride, int uv_stride,
                                                  const vp8_loop_filter_limits* limits) {
  LfNormal<false, true>(y, u, v, y_stride, uv_stride, limits);
}

// The macroblock edge must come first: it changes columns 0..2, which the inner edge at 4 then
// reads.
VP8_SSE2 void vp8_loop_filter_mb_block_vertical_sse2(uint8_t* y, uint8_t* u, uint8_t* v,
                                                     int y_stride, int uv_stride,
                                                     const vp8_loop_filter_limits* limits) {
  LfNormal<false, false>(y, u, v, y_stride, uv_stride, limits);
  LfNormal<false, true>(y, u, v, y_stride, uv_stride, limits);
}

VP8_SSE2 void vp8_loop_filter_mb_edges_sse2(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                            int uv_stride, const vp8_loop_filter_limits* limits,
                                            int edges) {
  // With the left or top bit clear, nothing is read beyond that side. Both vertical passes precede
  // the horizontal ones, which work on their output; another order would give different pixels.
  if ((edges & VP8_LF_LEFT_EDGE) != 0) {
    LfNormal<false, false>(y, u, v, y_stride, uv_stride, limits);
  }
  LfNormal<false, true>(y, u, v, y_stride, uv_stride, limits);
  if ((edges & VP8_LF_TOP_EDGE) != 0) {
    LfNormal<true, false>(y, u, v, y_stride, uv_stride, limits);
  }
  LfNormal<true, true>(y, u, v, y_stride, uv_stride, limits);
}

// The simple variants take a single 16-byte limit row and leave chroma alone.
VP8_SSE2 void vp8_loop_filter_simple_mb_horizontal_sse2(uint8_t* y, int y_stride,
                                                        const uint8_t* edge_limit) {
  LfSimple<true, false>(y, y_stride, edge_limit);
}

VP8_SSE2 void vp8_loop_filter_simple_mb_vertical_sse2(uint8_t* y, int y_stride,
                                                      const uint8_t* edge_limit) {
  LfSimple<false, false>(y, y_stride, edge_limit);
}

VP8_SSE2 void vp8_loop_filter_simple_block_horizontal_sse2(uint8_t* y, int y_stride,
                                                           const uint8_t* edge_limit) {
  LfSimple<true, true>(y, y_stride, edge_limit);
}

VP8_SSE2 void vp8_loop_filter_simple_block_vertical_sse2(uint8_t* y, int y_stride,
                                                         const uint8_t* edge_limit) {
  LfSimple<false, true>(y, y_stride, edge_limit);
}

#undef VP8_SSE2
