// SSE2 forms of the inverse transform and the loop filters; the same pixels
// as the plain forms (the transform for coefficients within -2047 .. 2047).
#include "webpdec/dsp.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

#include <cstring>

namespace webpdec {

namespace {

// ---- inverse transform ----

// MUL1(x) = x + ((x * 20091) >> 16); MUL2(x) = (x * 35468) >> 16, as a high
// multiply by 35468 - 65536 plus x.
__m128i IdctMul1(__m128i x) { return _mm_add_epi16(x, _mm_mulhi_epi16(x, _mm_set1_epi16(20091))); }
// 35468 does not fit a signed 16-bit lane. Multiplying by 35468 - 65536 lowers the high half by
// exactly x, so adding x back is exact: 100 gives -46 + 100 = 54, as Mul2 does.
__m128i IdctMul2(__m128i x) {
  return _mm_add_epi16(x, _mm_mulhi_epi16(x, _mm_set1_epi16(-30068)));
}

// Transposes the 4x4 blocks in the low and high halves of four vectors.
void Transpose2x4x4(__m128i* r0, __m128i* r1, __m128i* r2, __m128i* r3) {
  // Rows are interleaved first as 16-bit and then as 32-bit units, keeping the blocks apart: t0
  // and t2 hold the low block, t1 and t3 the high one. The final 64-bit step joins column n of
  // both blocks in vector n.
  const __m128i t0 = _mm_unpacklo_epi16(*r0, *r1);
  const __m128i t1 = _mm_unpackhi_epi16(*r0, *r1);
  const __m128i t2 = _mm_unpacklo_epi16(*r2, *r3);
  const __m128i t3 = _mm_unpackhi_epi16(*r2, *r3);
  const __m128i u0 = _mm_unpacklo_epi32(t0, t2);
  const __m128i u1 = _mm_unpackhi_epi32(t0, t2);
  const __m128i u2 = _mm_unpacklo_epi32(t1, t3);
  const __m128i u3 = _mm_unpackhi_epi32(t1, t3);
  *r0 = _mm_unpacklo_epi64(u0, u2);
  *r1 = _mm_unpackhi_epi64(u0, u2);
  *r2 = _mm_unpacklo_epi64(u1, u3);
  *r3 = _mm_unpackhi_epi64(u1, u3);
}

// One pass of butterflies over four vectors (x0 .. x3 the inputs 0 .. 3 of
// every lane); the outputs in order.
void IdctPass(__m128i* x0, __m128i* x1, __m128i* x2, __m128i* x3) {
  // All four sums are formed before an output is written, since the outputs overwrite the inputs.
  // The 16-bit additions wrap instead of widening as the plain form does, which is why the
  // coefficients must stay in a limited range.
  const __m128i s0 = _mm_add_epi16(*x0, *x2);
  const __m128i s1 = _mm_sub_epi16(*x0, *x2);
  const __m128i s2 = _mm_sub_epi16(IdctMul2(*x1), IdctMul1(*x3));
  const __m128i s3 = _mm_add_epi16(IdctMul1(*x1), IdctMul2(*x3));
  *x0 = _mm_add_epi16(s0, s3);
  *x1 = _mm_add_epi16(s1, s2);
  *x2 = _mm_sub_epi16(s1, s2);
  *x3 = _mm_sub_epi16(s0, s3);
}

// Puts row |row| of the first block in the low half and of the second in the high half. Without a
// second block its coefficients are not read and those lanes are zero.
__m128i LoadBlockRow(const int16_t* coeffs, int row, bool two) {
  const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(coeffs + 4 * row));
  const __m128i b = two ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(coeffs + 16 + 4 * row))
                        : _mm_setzero_si128();
  return _mm_unpacklo_epi64(a, b);
}

void TransformBlocksSse2(const int16_t* coeffs, uint8_t* dst, int two) {
  // Lanes 0-3: the first block's columns, 4-7 the second's.
  __m128i r[4];
  for (int j = 0; j < 4; ++j) r[j] = LoadBlockRow(coeffs, j, two != 0);
  // Vertical pass: rows 0..3 of every column are the four vectors.
  IdctPass(&r[0], &r[1], &r[2], &r[3]);
  // The horizontal pass reads the intermediate rows across the lanes.
  Transpose2x4x4(&r[0], &r[1], &r[2], &r[3]);
  // After the transpose r[0] holds the first value of every row, which enters all four outputs, so
  // adding 4 here rounds them all, like dc in TransformOne.
  r[0] = _mm_add_epi16(r[0], _mm_set1_epi16(4));
  IdctPass(&r[0], &r[1], &r[2], &r[3]);
  for (auto& v : r) v = _mm_srai_epi16(v, 3);
  // Turns the results back from columns into rows, so that each vector matches a row of pixels in
  // memory.
  Transpose2x4x4(&r[0], &r[1], &r[2], &r[3]);
  const __m128i zero = _mm_setzero_si128();
  for (int j = 0; j < 4; ++j) {
    uint8_t* row = dst + j * kWorkStride;
    __m128i pixels;
    // With one block, just four bytes per row are read and written, so the pixels to its right
    // stay as they are. The memcpy makes the access independent of alignment.
    if (two) {
      pixels = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row));
    } else {
      int32_t four;
      memcpy(&four, row, 4);
      pixels = _mm_cvtsi32_si128(four);
    }
    const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi8(pixels, zero), r[j]);
    // The pack saturates to 0..255 and so does the job of ClampTo.
    const __m128i out = _mm_packus_epi16(sum, sum);
    if (two) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row), out);
    } else {
      const int32_t four = _mm_cvtsi128_si32(out);
      memcpy(row, &four, 4);
    }
  }
}

// ---- loop filters ----

// The eight pixels across an edge, p3 p2 p1 p0 q0 q1 q2 q3, one vector each;
// the lanes are the positions along the edge.
struct EdgeLanes {
  // Index k is the pixel at offset k - 4 from the edge. The loaders fill only the lanes asked for;
  // the others are indeterminate and must not be used.
  __m128i v[8];
};

// Indices into EdgeLanes::v.
constexpr int kP1 = 2, kP0 = 3, kQ0 = 4, kQ1 = 5;

__m128i LoadU(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
__m128i LoadL(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Rows across a horizontal edge: 16 luma positions, or 8 of U and 8 of V.
void LoadRows(const uint8_t* p, int stride, int first, int last, EdgeLanes* e) {
  // Loads are unaligned because |p| and |stride| carry no alignment promise here.
  for (int k = first; k <= last; ++k) e->v[k] = LoadU(p + (k - 4) * stride);
}
void StoreRows(uint8_t* p, int stride, int first, int last, const EdgeLanes& e) {
  for (int k = first; k <= last; ++k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + (k - 4) * stride), e.v[k]);
  }
}
void LoadRowsUV(const uint8_t* u, const uint8_t* v, int stride, EdgeLanes* e) {
  for (int k = 0; k < 8; ++k) {
    // U fills lanes 0 to 7 and V lanes 8 to 15, so one filter call handles both planes.
    e->v[k] = _mm_unpacklo_epi64(LoadL(u + (k - 4) * stride), LoadL(v + (k - 4) * stride));
  }
}
void StoreRowsUV(uint8_t* u, uint8_t* v, int stride, const EdgeLanes& e) {
  // The outermost pixels, 0 and 7, are only read by the filters, so they are not written back. The
  // byte shift by 8 brings the V half down for the store.
  for (int k = 1; k < 7; ++k) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + (k - 4) * stride), e.v[k]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + (k - 4) * stride), _mm_srli_si128(e.v[k], 8));
  }
}

// Columns across a vertical edge: lane i from the row at |rows[i]|, whose
// pixel k - 4 is pixel k of the edge.
void LoadColumns(uint8_t* const rows[16], int first, int last, EdgeLanes* e) {
  // SSE2 works on rows, so the columns are gathered byte by byte: t[k] collects pixel k of all 16
  // rows and becomes vector k. The alignment is needed for the aligned load.
  alignas(16) uint8_t t[8][16];
  for (int i = 0; i < 16; ++i) {
    for (int k = first; k <= last; ++k) t[k][i] = rows[i][k - 4];
  }
  for (int k = first; k <= last; ++k) e->v[k] = _mm_load_si128(reinterpret_cast<__m128i*>(t[k]));
}
void StoreColumns(uint8_t* const rows[16], int first, int last, const EdgeLanes& e) {
  alignas(16) uint8_t t[8][16];
  for (int k = first; k <= last; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(t[k]), e.v[k]);
  for (int i = 0; i < 16; ++i) {
    // Only columns |first| to |last| are written, so the pixels beyond them in each row are left
    // alone.
    for (int k = first; k <= last; ++k) rows[i][k - 4] = t[k][i];
  }
}

// Of the two saturating differences one is zero, so the OR is the absolute difference without
// widening.
__m128i AbsDiff(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }
// Maps 0..255 to -128..127 and back. In this form a saturating signed add or subtract clamps just
// where the pixel would leave 0..255, which replaces ClampU8Table.
__m128i FlipSign(__m128i x) { return _mm_xor_si128(x, _mm_set1_epi8(static_cast<char>(0x80))); }

// All ones where 2 * |p0 - q0| + (|p1 - q1| >> 1) <= limit, in 16-bit lanes.
__m128i SimpleMask(const EdgeLanes& e, int limit) {
  // Bytes are too narrow: the measure can reach 2 * 255 + 127 = 637.
  const __m128i zero = _mm_setzero_si128();
  const __m128i d0 = AbsDiff(e.v[kP0], e.v[kQ0]);
  const __m128i d1 = AbsDiff(e.v[kP1], e.v[kQ1]);
  const __m128i lim = _mm_set1_epi16(static_cast<short>(limit));
  auto over = [&](__m128i a, __m128i b) {
    return _mm_cmpgt_epi16(_mm_add_epi16(_mm_slli_epi16(a, 1), _mm_srli_epi16(b, 1)), lim);
  };
  const __m128i lo = over(_mm_unpacklo_epi8(d0, zero), _mm_unpacklo_epi8(d1, zero));
  const __m128i hi = over(_mm_unpackhi_epi8(d0, zero), _mm_unpackhi_epi8(d1, zero));
  // The compare marks lanes over the limit; the pack keeps 0 and -1 as they are, and the XOR turns
  // "over" into "at most".
  return _mm_xor_si128(_mm_packs_epi16(lo, hi), _mm_set1_epi8(-1));
}

// All ones where |x| <= |limit| for the unsigned bytes |x| (limit 0..255).
__m128i AtMost(__m128i x, int limit) {
  // The saturating subtraction leaves zero exactly when x does not exceed the limit, which stands
  // in for the unsigned compare SSE2 lacks.
  return _mm_cmpeq_epi8(_mm_subs_epu8(x, _mm_set1_epi8(static_cast<char>(limit))),
                        _mm_setzero_si128());
}

// Arithmetic shift right of signed bytes.
template <int kShift>
__m128i ShiftSigned(__m128i x) {
  const __m128i zero = _mm_setzero_si128();
  // Each byte goes into the upper half of a 16-bit lane, so a shift by 8 sign-extends it and the
  // further kShift divides with flooring.
  const __m128i lo = _mm_srai_epi16(_mm_unpacklo_epi8(zero, x), 8 + kShift);
  const __m128i hi = _mm_srai_epi16(_mm_unpackhi_epi8(zero, x), 8 + kShift);
  return _mm_packs_epi16(lo, hi);
}

// (k * w + 63) >> 7 of signed bytes.
__m128i Weighted(__m128i w, int k) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i f = _mm_set1_epi16(static_cast<short>(k));
  const __m128i r = _mm_set1_epi16(63);
  // The largest product, 27 * -128, fits in 16 bits, and the results stay within -27..27, so the
  // pack does not saturate. For w = 9 and k = 27 the result is 306 >> 7 = 2.
  const __m128i lo = _mm_srai_epi16(
      _mm_add_epi16(_mm_mullo_epi16(_mm_srai_epi16(_mm_unpacklo_epi8(zero, w), 8), f), r), 7);
  const __m128i hi = _mm_srai_epi16(
      _mm_add_epi16(_mm_mullo_epi16(_mm_srai_epi16(_mm_unpackhi_epi8(zero, w), 8), f), r), 7);
  return _mm_packs_epi16(lo, hi);
}

// clampS8(outer + 3 * (q0 - p0)) in signed bytes: saturating steps in one
// direction give the clamp of the exact sum.
__m128i Adjustment(__m128i outer, __m128i ps0, __m128i qs0) {
  // |d| may itself saturate, for example 200 to 127. The result still agrees: even from outer =
  // -128, three steps of 127 end at the upper bound, as the exact sum does.
  const __m128i d = _mm_subs_epi8(qs0, ps0);
  return _mm_adds_epi8(_mm_adds_epi8(_mm_adds_epi8(outer, d), d), d);
}

// p0 += clampS5((a + 3) >> 3), q0 -= clampS5((a + 4) >> 3); returns t1.
__m128i ApplyCommon(__m128i a, __m128i* ps0, __m128i* qs0) {
  // No separate clamp to -16..15 is needed, since a byte shifted right by 3 already lies there.
  // Saturation agrees with the table too: a = 127 gives 127 >> 3 = 15, where the exact 131 >> 3 =
  // 16 would be clamped to 15.
  const __m128i t1 = ShiftSigned<3>(_mm_adds_epi8(a, _mm_set1_epi8(4)));
  const __m128i t2 = ShiftSigned<3>(_mm_adds_epi8(a, _mm_set1_epi8(3)));
  *qs0 = _mm_subs_epi8(*qs0, t1);
  *ps0 = _mm_adds_epi8(*ps0, t2);
  return t1;
}

void FilterSimpleLanes(EdgeLanes* e, int limit) {
  const __m128i mask = SimpleMask(*e, limit);
  __m128i ps0 = FlipSign(e->v[kP0]), qs0 = FlipSign(e->v[kQ0]);
  const __m128i outer = _mm_subs_epi8(FlipSign(e->v[kP1]), FlipSign(e->v[kQ1]));
  // Lanes that fail the test get a = 0, for which both (0 + 4) >> 3 and (0 + 3) >> 3 are 0, so
  // they pass through unchanged. The normal filter relies on this as well.
  const __m128i a = _mm_and_si128(Adjustment(outer, ps0, qs0), mask);
  ApplyCommon(a, &ps0, &qs0);
  e->v[kP0] = FlipSign(ps0);
  e->v[kQ0] = FlipSign(qs0);
}

// The lane form of NormalEdge: instead of branching per position, it computes each filter for all
// lanes and zeroes the adjustment where that filter does not apply.
void FilterNormalLanes(EdgeLanes* e, int limit, int interior, int hev_threshold, bool inner) {
  const __m128i* v = e->v;
  // m gathers the largest of the six neighbouring differences, so one comparison with |interior|
  // replaces six. The p1-p0 and q1-q0 pair is kept apart as hev_diff because the variance test
  // needs it alone.
  __m128i m = _mm_max_epu8(AbsDiff(v[0], v[1]), AbsDiff(v[1], v[2]));
  const __m128i hev_diff = _mm_max_epu8(AbsDiff(v[2], v[3]), AbsDiff(v[5], v[4]));
  m = _mm_max_epu8(m, _mm_max_epu8(hev_diff, _mm_max_epu8(AbsDiff(v[6], v[5]),
                                                           AbsDiff(v[7], v[6]))));
  const __m128i mask = _mm_and_si128(SimpleMask(*e, limit), AtMost(m, interior));
  // Inverted because the variance test is "greater than" while AtMost gives "at most".
  const __m128i hev = _mm_xor_si128(AtMost(hev_diff, hev_threshold), _mm_set1_epi8(-1));
  __m128i s[8];
  for (int k = 1; k < 7; ++k) s[k] = FlipSign(v[k]);
  // The saturating subtraction of flipped pixels equals p1 - q1 clamped to -128..127, the same as
  // the table lookup in the plain form.
  const __m128i outer_full = _mm_subs_epi8(s[kP1], s[kQ1]);
  if (inner) {
    // High variance: the outer taps and p0, q0 only; else no outer taps and
    // p1, q1 by half of t1.
    const __m128i outer = _mm_and_si128(outer_full, hev);
    // One adjustment covers both cases: with |outer| zeroed in low-variance lanes it becomes 3 *
    // (q0 - p0), as in FilterInner, and elsewhere it is that of FilterCommon.
    const __m128i a = _mm_and_si128(Adjustment(outer, s[kP0], s[kQ0]), mask);
    const __m128i t1 = ApplyCommon(a, &s[kP0], &s[kQ0]);
    // Masked lanes have t1 = 0, and (0 + 1) >> 1 is 0, so p1 and q1 stay put there without another
    // mask.
    const __m128i a3 =
        _mm_andnot_si128(hev, ShiftSigned<1>(_mm_adds_epi8(t1, _mm_set1_epi8(1))));
    s[kP1] = _mm_adds_epi8(s[kP1], a3);
    s[kQ1] = _mm_subs_epi8(s[kQ1], a3);
  } else {
    const __m128i a = _mm_and_si128(Adjustment(outer_full, s[kP0], s[kQ0]), mask);
    // A lane takes part in just one of the two steps: high-variance lanes move here and have w = 0
    // below, the others have a = 0 here and move by the weighted steps. A zero w gives 63 >> 7 =
    // 0, hence no change.
    ApplyCommon(_mm_and_si128(a, hev), &s[kP0], &s[kQ0]);
    const __m128i w = _mm_andnot_si128(hev, a);
    const __m128i a1 = Weighted(w, 27), a2 = Weighted(w, 18), a3 = Weighted(w, 9);
    s[kP0] = _mm_adds_epi8(s[kP0], a1);
    s[kQ0] = _mm_subs_epi8(s[kQ0], a1);
    s[kP1] = _mm_adds_epi8(s[kP1], a2);
    s[kQ1] = _mm_subs_epi8(s[kQ1], a2);
    // s[1] and s[6] are p2 and q2, the farthest pixels this filter changes.
    s[1] = _mm_adds_epi8(s[1], a3);
    s[6] = _mm_subs_epi8(s[6], a3);
  }
  for (int k = 1; k < 7; ++k) e->v[k] = FlipSign(s[k]);
}

void RowPointers(uint8_t* p, int stride, uint8_t* rows[16]) {
  for (int i = 0; i < 16; ++i) rows[i] = p + i * stride;
}

void RowPointersUV(uint8_t* u, uint8_t* v, int stride, uint8_t* rows[16]) {
  for (int i = 0; i < 8; ++i) {
    // The same lane order as LoadRowsUV: U in lanes 0 to 7, V in 8 to 15.
    rows[i] = u + i * stride;
    rows[8 + i] = v + i * stride;
  }
}

void SimpleV16(uint8_t* p, int stride, int limit) {
  EdgeLanes e;
  // The simple test needs two pixels on each side, so just p1 to q1 are read, and only p0 and q0
  // are stored.
  LoadRows(p, stride, kP1, kQ1, &e);
  FilterSimpleLanes(&e, limit);
  StoreRows(p, stride, kP0, kQ0, e);
}

void SimpleH16(uint8_t* p, int stride, int limit) {
  uint8_t* rows[16];
  RowPointers(p, stride, rows);
  EdgeLanes e;
  LoadColumns(rows, kP1, kQ1, &e);
  FilterSimpleLanes(&e, limit);
  StoreColumns(rows, kP0, kQ0, e);
}

void SimpleV16Inner(uint8_t* p, int stride, int limit) {
  for (int k = 4; k < 16; k += 4) SimpleV16(p + k * stride, stride, limit);
}

void SimpleH16Inner(uint8_t* p, int stride, int limit) {
  // Reuses the outer-edge kernel directly, not through the slot, for the edges at 4, 8 and 12.
  for (int k = 4; k < 16; k += 4) SimpleH16(p + k, stride, limit);
}

void LumaV(uint8_t* p, int stride, int limit, int interior, int hev, bool inner) {
  EdgeLanes e;
  LoadRows(p, stride, 0, 7, &e);
  FilterNormalLanes(&e, limit, interior, hev, inner);
  // p3 and q3 serve only the interior test, so they are loaded but not stored. An inner edge
  // leaves p2 and q2 unchanged, and they are written back as read.
  StoreRows(p, stride, 1, 6, e);
}

void LumaH(uint8_t* p, int stride, int limit, int interior, int hev, bool inner) {
  uint8_t* rows[16];
  RowPointers(p, stride, rows);
  EdgeLanes e;
  LoadColumns(rows, 0, 7, &e);
  FilterNormalLanes(&e, limit, interior, hev, inner);
  StoreColumns(rows, 1, 6, e);
}

void LumaV16(uint8_t* p, int stride, int limit, int interior, int hev) {
  LumaV(p, stride, limit, interior, hev, false);
}
void LumaH16(uint8_t* p, int stride, int limit, int interior, int hev) {
  LumaH(p, stride, limit, interior, hev, false);
}
void LumaV16Inner(uint8_t* p, int stride, int limit, int interior, int hev) {
  // One edge after the other, from the top: the edge at 8 reads rows the edge at 4 has just
  // changed, so the three cannot be filtered from one load.
  for (int k = 4; k < 16; k += 4) LumaV(p + k * stride, stride, limit, interior, hev, true);
}
void LumaH16Inner(uint8_t* p, int stride, int limit, int interior, int hev) {
  for (int k = 4; k < 16; k += 4) LumaH(p + k, stride, limit, interior, hev, true);
}

void ChromaV(uint8_t* u, uint8_t* v, int stride, int limit, int interior, int hev, bool inner) {
  EdgeLanes e;
  LoadRowsUV(u, v, stride, &e);
  FilterNormalLanes(&e, limit, interior, hev, inner);
  StoreRowsUV(u, v, stride, e);
}

void ChromaH(uint8_t* u, uint8_t* v, int stride, int limit, int interior, int hev, bool inner) {
  uint8_t* rows[16];
  // After this the code is the same as for luma; the eight rows of each plane act as one edge of
  // 16.
  RowPointersUV(u, v, stride, rows);
  EdgeLanes e;
  LoadColumns(rows, 0, 7, &e);
  FilterNormalLanes(&e, limit, interior, hev, inner);
  StoreColumns(rows, 1, 6, e);
}

void ChromaV8(uint8_t* u, uint8_t* v, int stride, int limit, int interior, int hev) {
  ChromaV(u, v, stride, limit, interior, hev, false);
}
void ChromaH8(uint8_t* u, uint8_t* v, int stride, int limit, int interior, int hev) {
  ChromaH(u, v, stride, limit, interior, hev, false);
}
void ChromaV8Inner(uint8_t* u, uint8_t* v, int stride, int limit, int interior, int hev) {
  // The only inner edge of an 8x8 block lies at row 4 in both planes.
  ChromaV(u + 4 * stride, v + 4 * stride, stride, limit, interior, hev, true);
}
void ChromaH8Inner(uint8_t* u, uint8_t* v, int stride, int limit, int interior, int hev) {
  ChromaH(u + 4, v + 4, stride, limit, interior, hev, true);
}

}  // namespace

// Overwrites slots and does not fill the rest: TransformChroma, TransformDcOnly and
// TransformDcOnlyChroma must already hold their plain forms, so InitDecoderDsp calls this last. It
// does not check the processor itself.
void InitDecoderDspSse2() {
  // Also speeds up chroma, since the plain TransformChroma calls this slot with |two| set.
  TransformBlocks.Store(TransformBlocksSse2);
  FilterSimpleV16.Store(SimpleV16);
  FilterSimpleH16.Store(SimpleH16);
  FilterSimpleV16Inner.Store(SimpleV16Inner);
  FilterSimpleH16Inner.Store(SimpleH16Inner);
  FilterLumaV16.Store(LumaV16);
  FilterLumaH16.Store(LumaH16);
  FilterLumaV16Inner.Store(LumaV16Inner);
  FilterLumaH16Inner.Store(LumaH16Inner);
  FilterChromaV8.Store(ChromaV8);
  FilterChromaH8.Store(ChromaH8);
  FilterChromaV8Inner.Store(ChromaV8Inner);
  FilterChromaH8Inner.Store(ChromaH8Inner);
}

}  // namespace webpdec

#else

namespace webpdec {
// On other processors this leaves the plain forms in place, while InitDecoderDsp can still name
// the function without a condition of its own.
void InitDecoderDspSse2() {}
}  // namespace webpdec

#endif
