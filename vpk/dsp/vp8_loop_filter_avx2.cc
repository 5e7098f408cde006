// The loop filters with AVX2, with the arithmetic of the SSE2 forms on 32
// positions of an edge at once: the low 128-bit lane holds the 16 Y
// positions, the high lane the 8 U and the 8 V positions of the same edge
// (or nothing, for the Y edges that have no chroma twin: the inner edges at
// 8 and 12 and calls without chroma). Vertical edges are transposed to
// rows and back within each lane; the three inner ones share one
// transpose of the whole block, and so does the left edge when the inner
// ones follow it.
#include <immintrin.h>

#include <cstddef>

#include "vpk/core/vp8_common.h"
#include "vpk/dsp/vp8_loop_filter.h"
#include "vpk/dsp/vp8_simd.h"

#define VP8_AVX2 __attribute__((target("avx2")))
// Built into their callers: the filters into each transpose or row load
// that feeds them (out of line, their eight rows went through memory on
// every call), the horizontal edges into entry points with chroma and
// without.
#define VP8_AVX2_INLINE inline __attribute__((target("avx2"), always_inline))

namespace {

// The eight pixels across an edge at 32 positions: px[0..3] are p3..p0,
// px[4..7] are q0..q3.
struct LfEdgeAvx2 {
  __m256i px[8];
};

// The filters take and give pixels in signed form, x ^ 0x80 (x - 128), the
// form of their arithmetic: the rows are flipped once as they are loaded
// and once as they are stored, not at every edge, and an edge that reads
// what the one before wrote takes it as it is.
VP8_AVX2_INLINE __m256i LfFlipAvx2(__m256i v) {
  return _mm256_xor_si256(v, _mm256_set1_epi8(-128));
}

// |a - b| of signed pixels, 0..255 as unsigned bytes.
VP8_AVX2_INLINE __m256i LfAbsDiffAvx2(__m256i a, __m256i b) {
  return _mm256_sub_epi8(_mm256_max_epi8(a, b), _mm256_min_epi8(a, b));
}

// (v + 128) >> Shift on unsigned bytes from the signed bytes |v|: the
// arithmetic shift of v offset by 128 >> Shift, without leaving the bytes
// (no shuffles, which the transposes already keep busy).
template <int Shift>
VP8_AVX2_INLINE __m256i LfShiftOffsetAvx2(__m256i v) {
  const __m256i low_bits = _mm256_set1_epi8(static_cast<char>(0xff >> Shift));
  return _mm256_and_si256(_mm256_srli_epi16(LfFlipAvx2(v), Shift), low_bits);
}

// The filter value's two corrections of p0 and q0: f1 = (a + 4) >> 3 and
// f2 = (a + 3) >> 3, each as f + 16 (0..31) in |*f1_16| and |*f2_16|.
VP8_AVX2_INLINE void LfCorrectionsAvx2(__m256i a, __m256i* f1_16, __m256i* f2_16) {
  *f1_16 = LfShiftOffsetAvx2<3>(_mm256_adds_epi8(a, _mm256_set1_epi8(4)));
  *f2_16 = LfShiftOffsetAvx2<3>(_mm256_adds_epi8(a, _mm256_set1_epi8(3)));
}

// q0 - f1 and p0 + f2 from the corrections offset by 16.
VP8_AVX2_INLINE void LfApplyCorrectionsAvx2(LfEdgeAvx2* e, __m256i f1_16, __m256i f2_16) {
  const __m256i sixteen = _mm256_set1_epi8(16);
  e->px[4] = _mm256_subs_epi8(e->px[4], _mm256_sub_epi8(f1_16, sixteen));
  e->px[3] = _mm256_adds_epi8(e->px[3], _mm256_sub_epi8(f2_16, sixteen));
}

// The masks of one edge: where it is filtered (|*mask|) and where its
// edge variance is low (|*low_variance|), all ones.
VP8_AVX2_INLINE void LfMasksAvx2(const LfEdgeAvx2& e, __m256i edge_limit, __m256i interior,
                                 __m256i hev_t, __m256i* mask, __m256i* low_variance) {
  const __m256i inner = _mm256_max_epu8(LfAbsDiffAvx2(e.px[2], e.px[3]),
                                        LfAbsDiffAvx2(e.px[5], e.px[4]));
  const __m256i outer =
      _mm256_max_epu8(_mm256_max_epu8(LfAbsDiffAvx2(e.px[0], e.px[1]),
                                      LfAbsDiffAvx2(e.px[1], e.px[2])),
                      _mm256_max_epu8(LfAbsDiffAvx2(e.px[6], e.px[5]),
                                      LfAbsDiffAvx2(e.px[7], e.px[6])));
  // The edge test: |p0 - q0| * 2 + |p1 - q1| / 2 <= limit.
  const __m256i d0 = LfAbsDiffAvx2(e.px[3], e.px[4]);
  const __m256i d1 = _mm256_and_si256(_mm256_srli_epi16(LfAbsDiffAvx2(e.px[2], e.px[5]), 1),
                                      _mm256_set1_epi8(0x7f));
  const __m256i edge = _mm256_adds_epu8(_mm256_adds_epu8(d0, d0), d1);
  // Nonzero where a test fails.
  const __m256i over = _mm256_or_si256(
      _mm256_subs_epu8(_mm256_max_epu8(inner, outer), interior),
      _mm256_subs_epu8(edge, edge_limit));
  *mask = _mm256_cmpeq_epi8(over, _mm256_setzero_si256());
  *low_variance = _mm256_cmpeq_epi8(_mm256_subs_epu8(inner, hev_t), _mm256_setzero_si256());
}

// 3 * (q0 - p0) added to |a| with saturation at each step: saturation
// only happens where the exact sum is beyond the range as well.
VP8_AVX2_INLINE __m256i LfAddThreeStepsAvx2(__m256i a, __m256i ps0, __m256i qs0) {
  __m256i d = _mm256_subs_epi8(qs0, ps0);
  return _mm256_adds_epi8(_mm256_adds_epi8(_mm256_adds_epi8(a, d), d), d);
}

VP8_AVX2_INLINE void LfBlockFilterAvx2(LfEdgeAvx2* e, __m256i edge_limit, __m256i interior,
                                       __m256i hev_t) {
  __m256i mask, low_variance;
  LfMasksAvx2(*e, edge_limit, interior, hev_t, &mask, &low_variance);
  const __m256i ps1 = e->px[2], qs1 = e->px[5];
  __m256i a = _mm256_andnot_si256(low_variance, _mm256_subs_epi8(ps1, qs1));
  a = _mm256_and_si256(LfAddThreeStepsAvx2(a, e->px[3], e->px[4]), mask);
  __m256i f1_16, f2_16;
  LfCorrectionsAvx2(a, &f1_16, &f2_16);
  LfApplyCorrectionsAvx2(e, f1_16, f2_16);
  // (f1 + 1) >> 1 = ((f1 + 16 + 1) >> 1) - 8, the first a rounding average.
  const __m256i t = _mm256_and_si256(
      low_variance,
      _mm256_sub_epi8(_mm256_avg_epu8(f1_16, _mm256_setzero_si256()), _mm256_set1_epi8(8)));
  e->px[5] = _mm256_subs_epi8(qs1, t);
  e->px[2] = _mm256_adds_epi8(ps1, t);
}

// clamp((k * w + 63) >> 7) on signed bytes, from |w1|, the bytes of w
// each beside a 1, and |k63|, the 16-bit words k + 63 * 256: one multiply
// and add of byte pairs makes k * w + 63.
VP8_AVX2_INLINE __m256i LfTapAvx2(__m256i w1_lo, __m256i w1_hi, __m256i k63) {
  return _mm256_packs_epi16(_mm256_srai_epi16(_mm256_maddubs_epi16(k63, w1_lo), 7),
                            _mm256_srai_epi16(_mm256_maddubs_epi16(k63, w1_hi), 7));
}

VP8_AVX2_INLINE void LfMbFilterAvx2(LfEdgeAvx2* e, __m256i edge_limit, __m256i interior,
                                    __m256i hev_t) {
  __m256i mask, low_variance;
  LfMasksAvx2(*e, edge_limit, interior, hev_t, &mask, &low_variance);
  const __m256i ps2 = e->px[1], ps1 = e->px[2], ps0 = e->px[3];
  const __m256i qs0 = e->px[4], qs1 = e->px[5], qs2 = e->px[6];
  __m256i w = LfAddThreeStepsAvx2(_mm256_subs_epi8(ps1, qs1), ps0, qs0);
  w = _mm256_and_si256(w, mask);
  // High variance: the two-tap adjustment of p0 and q0 only.
  __m256i f1_16, f2_16;
  LfCorrectionsAvx2(_mm256_andnot_si256(low_variance, w), &f1_16, &f2_16);
  LfApplyCorrectionsAvx2(e, f1_16, f2_16);
  // Otherwise the 27, 18, 9 taps over three pixels each side.
  const __m256i wn = _mm256_and_si256(low_variance, w);
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i w1_lo = _mm256_unpacklo_epi8(wn, ones);
  const __m256i w1_hi = _mm256_unpackhi_epi8(wn, ones);
  __m256i u = LfTapAvx2(w1_lo, w1_hi, _mm256_set1_epi16(27 + 63 * 256));
  e->px[4] = _mm256_subs_epi8(e->px[4], u);
  e->px[3] = _mm256_adds_epi8(e->px[3], u);
  u = LfTapAvx2(w1_lo, w1_hi, _mm256_set1_epi16(18 + 63 * 256));
  e->px[5] = _mm256_subs_epi8(qs1, u);
  e->px[2] = _mm256_adds_epi8(ps1, u);
  u = LfTapAvx2(w1_lo, w1_hi, _mm256_set1_epi16(9 + 63 * 256));
  e->px[6] = _mm256_subs_epi8(qs2, u);
  e->px[1] = _mm256_adds_epi8(ps2, u);
}

VP8_AVX2_INLINE __m128i LfLoad8Avx2(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

VP8_AVX2_INLINE __m128i LfLoad16Avx2(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Eight bytes at |low| and eight at |high|, side by side.
VP8_AVX2_INLINE __m128i LfLoad8PairAvx2(const uint8_t* low, const uint8_t* high) {
  return _mm_castpd_si128(
      _mm_loadh_pd(_mm_castsi128_pd(LfLoad8Avx2(low)), reinterpret_cast<const double*>(high)));
}

VP8_AVX2_INLINE void LfStore8PairAvx2(uint8_t* low, uint8_t* high, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(low), v);
  _mm_storeh_pd(reinterpret_cast<double*>(high), _mm_castsi128_pd(v));
}

VP8_AVX2_INLINE __m256i LfJoinAvx2(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// A horizontal edge at |y| (16 positions) and, with |u|, at |u| and |v|
// (8 each).
VP8_AVX2_INLINE void LfLoadRowsAvx2(LfEdgeAvx2* e, const uint8_t* y, const uint8_t* u,
                                    const uint8_t* v, ptrdiff_t y_stride, ptrdiff_t uv_stride) {
  for (int i = 0; i < 8; ++i) {
    const __m128i luma = LfLoad16Avx2(y + (i - 4) * y_stride);
    e->px[i] = LfFlipAvx2(u == nullptr ? _mm256_castsi128_si256(luma)
                                       : LfJoinAvx2(luma, LfLoad8PairAvx2(u + (i - 4) * uv_stride,
                                                                          v + (i - 4) * uv_stride)));
  }
}

VP8_AVX2_INLINE void LfStoreRowsAvx2(const LfEdgeAvx2& e, uint8_t* y, uint8_t* u, uint8_t* v,
                                     ptrdiff_t y_stride, ptrdiff_t uv_stride) {
  for (int i = 1; i < 7; ++i) {
    const __m256i row = LfFlipAvx2(e.px[i]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + (i - 4) * y_stride),
                     _mm256_castsi256_si128(row));
    if (u != nullptr) {
      LfStore8PairAvx2(u + (i - 4) * uv_stride, v + (i - 4) * uv_stride,
                       _mm256_extracti128_si256(row, 1));
    }
  }
}

// The macroblock's top edge: Y at |y|, with U and V at |u| and |v| unless
// null.
VP8_AVX2_INLINE void LfMbHorizontalAvx2(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                        int uv_stride, __m256i edge_limit, __m256i interior,
                                        __m256i hev) {
  LfEdgeAvx2 e;
  LfLoadRowsAvx2(&e, y, u, v, y_stride, uv_stride);
  LfMbFilterAvx2(&e, edge_limit, interior, hev);
  LfStoreRowsAvx2(e, y, u, v, y_stride, uv_stride);
}

// The inner horizontal edges at rows 4, 8 and 12 of the Y block at |y|
// and, with |u|, the inner edges at row 4 of U and V, in one pass down the
// block: the four rows below an edge are the four above the next, so they
// stay in registers, and each edge writes back only the rows it changes
// (p1..q1), whole.
VP8_AVX2_INLINE void LfInnerHorizontalAvx2(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                           int uv_stride, __m256i edge_limit,
                                           __m256i interior, __m256i hev) {
  const ptrdiff_t ys = y_stride;
  const ptrdiff_t uvs = uv_stride;
  LfEdgeAvx2 e;
  LfLoadRowsAvx2(&e, y + 4 * ys, u != nullptr ? u + 4 * uvs : nullptr,
                 u != nullptr ? v + 4 * uvs : nullptr, ys, uvs);
  LfBlockFilterAvx2(&e, edge_limit, interior, hev);
  for (int i = 2; i < 6; ++i) {
    const __m256i row = LfFlipAvx2(e.px[i]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i * ys), _mm256_castsi256_si128(row));
    if (u != nullptr) {
      LfStore8PairAvx2(u + i * uvs, v + i * uvs, _mm256_extracti128_si256(row, 1));
    }
  }
  // Luma alone from here: what the high lanes hold is never stored.
  for (int k = 8; k < 16; k += 4) {
    for (int i = 0; i < 4; ++i) {
      e.px[i] = e.px[i + 4];
      e.px[i + 4] = LfFlipAvx2(_mm256_castsi128_si256(LfLoad16Avx2(y + (k + i) * ys)));
    }
    LfBlockFilterAvx2(&e, edge_limit, interior, hev);
    for (int i = 2; i < 6; ++i) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(y + (k - 4 + i) * ys),
                       _mm256_castsi256_si128(LfFlipAvx2(e.px[i])));
    }
  }
}

// The 8 bytes across a left macroblock edge at |p| (its first column): the
// 4 on the left and the first 4 of the block's own row of 16 (|luma|) or 8.
VP8_AVX2_INLINE __m128i LfMbRowAvx2(const uint8_t* p, bool luma) {
  return _mm_unpacklo_epi32(_mm_loadu_si32(p - 4), luma ? LfLoad16Avx2(p) : LfLoad8Avx2(p));
}

VP8_AVX2_INLINE void LfMbPutRowAvx2(uint8_t* p, bool luma, __m128i row8) {
  _mm_storeu_si32(p - 4, row8);
  const __m128i right = _mm_srli_si128(row8, 4);
  if (luma) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_blend_epi32(LfLoad16Avx2(p), right, 1));
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_blend_epi32(LfLoad8Avx2(p), right, 1));
  }
}

// Rows |p| and |p| + |stride| of a plane (|Luma|: 16 bytes wide, else 8)
// from the 8 bytes across the left edge in each half of |pair|: the rows
// whole (|whole|) or the 8 bytes alone.
template <bool Luma>
VP8_AVX2_INLINE void LfMbPutRowPairAvx2(uint8_t* p, ptrdiff_t stride, __m128i pair, bool whole) {
  if (whole) {
    LfMbPutRowAvx2(p, Luma, pair);
    LfMbPutRowAvx2(p + stride, Luma, _mm_unpackhi_epi64(pair, pair));
  } else {
    LfStore8PairAvx2(p - 4, p + stride - 4, pair);
  }
}

// The left macroblock edge. Its rows are read and written in pieces that
// match the stores around them, so that no load waits for a store it only
// partly overlaps: the 4 bytes left of the edge lie within the left
// macroblock's last 16-byte (chroma: 8-byte) row stores, and the first four
// rows of each plane go back whole, as the top edge after it loads them.
// The other rows go back as the 8 bytes across the edge alone: nothing
// loads them before the macroblock row below, long after.
template <bool Chroma>
VP8_AVX2 void LfMbVerticalAvx2(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride, int uv_stride,
                               __m256i edge_limit, __m256i interior, __m256i hev) {
  auto row_at = [&](int lane, int r) {
    return lane == 0 ? y + static_cast<ptrdiff_t>(r) * y_stride
                     : (r < 8 ? u : v) + static_cast<ptrdiff_t>(r & 7) * uv_stride;
  };
  __m256i a[8];
  for (int i = 0; i < 8; ++i) {
    const __m128i l = _mm_unpacklo_epi8(LfMbRowAvx2(row_at(0, 2 * i), true),
                                        LfMbRowAvx2(row_at(0, 2 * i + 1), true));
    a[i] = Chroma ? LfJoinAvx2(l, _mm_unpacklo_epi8(LfMbRowAvx2(row_at(1, 2 * i), false),
                                                    LfMbRowAvx2(row_at(1, 2 * i + 1), false)))
                  : _mm256_castsi128_si256(l);
  }
  __m256i b[8];
  for (int i = 0; i < 4; ++i) {
    b[2 * i] = _mm256_unpacklo_epi16(a[2 * i], a[2 * i + 1]);
    b[2 * i + 1] = _mm256_unpackhi_epi16(a[2 * i], a[2 * i + 1]);
  }
  __m256i c[4], d[4];
  for (int i = 0; i < 2; ++i) {
    c[2 * i] = _mm256_unpacklo_epi32(b[i], b[i + 2]);
    c[2 * i + 1] = _mm256_unpackhi_epi32(b[i], b[i + 2]);
    d[2 * i] = _mm256_unpacklo_epi32(b[4 + i], b[6 + i]);
    d[2 * i + 1] = _mm256_unpackhi_epi32(b[4 + i], b[6 + i]);
  }
  LfEdgeAvx2 e;
  for (int i = 0; i < 4; ++i) {
    e.px[2 * i] = LfFlipAvx2(_mm256_unpacklo_epi64(c[i], d[i]));
    e.px[2 * i + 1] = LfFlipAvx2(_mm256_unpackhi_epi64(c[i], d[i]));
  }
  LfMbFilterAvx2(&e, edge_limit, interior, hev);
  for (int i = 0; i < 8; ++i) e.px[i] = LfFlipAvx2(e.px[i]);
  __m256i lo[4], hi[4];
  for (int i = 0; i < 4; ++i) {
    lo[i] = _mm256_unpacklo_epi8(e.px[2 * i], e.px[2 * i + 1]);
    hi[i] = _mm256_unpackhi_epi8(e.px[2 * i], e.px[2 * i + 1]);
  }
#pragma GCC unroll 2
  for (int half = 0; half < 2; ++half) {
    const __m256i* x = half == 0 ? lo : hi;
    const __m256i f0 = _mm256_unpacklo_epi16(x[0], x[1]);
    const __m256i f1 = _mm256_unpackhi_epi16(x[0], x[1]);
    const __m256i f2 = _mm256_unpacklo_epi16(x[2], x[3]);
    const __m256i f3 = _mm256_unpackhi_epi16(x[2], x[3]);
    const __m256i g[4] = {_mm256_unpacklo_epi32(f0, f2), _mm256_unpackhi_epi32(f0, f2),
                          _mm256_unpacklo_epi32(f1, f3), _mm256_unpackhi_epi32(f1, f3)};
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      const int r = half * 8 + 2 * i;
      LfMbPutRowPairAvx2<true>(row_at(0, r), y_stride, _mm256_castsi256_si128(g[i]), r < 4);
      if constexpr (Chroma) {
        LfMbPutRowPairAvx2<false>(row_at(1, r), uv_stride, _mm256_extracti128_si256(g[i], 1),
                                  (r & 7) < 4);
      }
    }
  }
}

// The byte transpose of 16 rows of 16 bytes in each lane (its own
// inverse): four rounds of interleaving rows i and i + 8, each of which
// rotates the bits of (row, byte) by one.
VP8_AVX2_INLINE void LfTranspose16Avx2(__m256i x[16]) {
  for (int round = 0; round < 4; ++round) {
    __m256i t[16];
    for (int i = 0; i < 8; ++i) {
      t[2 * i] = _mm256_unpacklo_epi8(x[i], x[i + 8]);
      t[2 * i + 1] = _mm256_unpackhi_epi8(x[i], x[i + 8]);
    }
    for (int i = 0; i < 16; ++i) x[i] = t[i];
  }
}

// Four rows of 4 bytes at |p|, |stride| apart, one after the other.
VP8_AVX2_INLINE __m128i LfLoad4x4Avx2(const uint8_t* p, ptrdiff_t stride) {
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_loadu_si32(p), _mm_loadu_si32(p + stride)),
                            _mm_unpacklo_epi32(_mm_loadu_si32(p + 2 * stride),
                                               _mm_loadu_si32(p + 3 * stride)));
}

VP8_AVX2_INLINE void LfStore4x4Avx2(uint8_t* p, ptrdiff_t stride, __m128i rows) {
  const int row1 = _mm_extract_epi32(rows, 1);
  const int row2 = _mm_extract_epi32(rows, 2);
  const int row3 = _mm_extract_epi32(rows, 3);
  _mm_storeu_si32(p, rows);
  __builtin_memcpy(p + stride, &row1, 4);
  __builtin_memcpy(p + 2 * stride, &row2, 4);
  __builtin_memcpy(p + 3 * stride, &row3, 4);
}

// Each lane's 4×4 byte blocks transposed: byte 4 r + c to 4 c + r (its own
// inverse).
VP8_AVX2_INLINE __m256i LfTranspose4x4BytesAvx2(__m256i x) {
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0,
                                         4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  return _mm256_shuffle_epi8(x, order);
}

// The 4×4 transpose of the 32-bit words of x[0..3] in each lane (its own
// inverse).
VP8_AVX2_INLINE void LfTranspose4x4WordsAvx2(__m256i x[4]) {
  const __m256i t0 = _mm256_unpacklo_epi32(x[0], x[1]);
  const __m256i t1 = _mm256_unpackhi_epi32(x[0], x[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(x[2], x[3]);
  const __m256i t3 = _mm256_unpackhi_epi32(x[2], x[3]);
  x[0] = _mm256_unpacklo_epi64(t0, t2);
  x[1] = _mm256_unpackhi_epi64(t0, t2);
  x[2] = _mm256_unpacklo_epi64(t1, t3);
  x[3] = _mm256_unpackhi_epi64(t1, t3);
}

// The vertical edges of the Y block at |y| and, with |u|, of the U and V
// blocks: the left macroblock edge (Left) and the inner edges at 4, 8 and
// 12 (Inner), in that order. The block is transposed once (the luma rows in
// the low lane, the 8 U then the 8 V rows in the high one), its edges
// filtered in turn, and transposed back. The four columns left of the
// block, which only the left edge reads, go through a transpose of their
// own: four rows of 4 bytes to a word, so that their loads and stores lie
// within the left macroblock's row stores and stay out of the block's.
// LfVerticalEdgesToRowsAvx2 leaves the block's rows in |c| (luma row r in
// the low lane of c[r], U row r and V row r in the high lanes of c[r] and
// c[8 + r]) and stores only the four columns left of it.
template <bool Left, bool Inner>
VP8_AVX2_INLINE void LfVerticalEdgesToRowsAvx2(uint8_t* y, uint8_t* u, uint8_t* v,
                                               int y_stride, int uv_stride, __m256i mb_edge,
                                               __m256i block_edge, __m256i interior,
                                               __m256i hev, __m256i c[16]) {
  const ptrdiff_t ys = y_stride;
  const ptrdiff_t uvs = uv_stride;
  for (int r = 0; r < 16; ++r) {
    const __m128i luma = LfLoad16Avx2(y + r * ys);
    if (u != nullptr) {
      c[r] = LfFlipAvx2(LfJoinAvx2(luma, LfLoad8Avx2((r < 8 ? u : v) + (r & 7) * uvs)));
    } else {
      c[r] = LfFlipAvx2(_mm256_castsi128_si256(luma));
    }
  }
  __m256i left[4];
  if constexpr (Left) {
    for (int k = 0; k < 4; ++k) {
      const __m128i luma = LfLoad4x4Avx2(y - 4 + 4 * k * ys, ys);
      const __m256i g =
          u != nullptr
              ? LfJoinAvx2(luma, LfLoad4x4Avx2((k < 2 ? u : v) - 4 + 4 * (k & 1) * uvs, uvs))
              : _mm256_castsi128_si256(luma);
      left[k] = LfFlipAvx2(LfTranspose4x4BytesAvx2(g));
    }
    LfTranspose4x4WordsAvx2(left);  // left[k]: column k - 4 of the rows
  }
  LfTranspose16Avx2(c);  // c[j]: column j of the rows
  LfEdgeAvx2 e;
  if constexpr (Left) {
    for (int i = 0; i < 4; ++i) {
      e.px[i] = left[i];
      e.px[4 + i] = c[i];
    }
    LfMbFilterAvx2(&e, mb_edge, interior, hev);
    for (int i = 0; i < 4; ++i) {
      left[i] = e.px[i];
      c[i] = e.px[4 + i];
    }
  }
  if constexpr (Inner) {
    for (int i = 0; i < 8; ++i) e.px[i] = c[i];
    LfBlockFilterAvx2(&e, block_edge, interior, hev);
    for (int i = 0; i < 8; ++i) c[i] = e.px[i];
    for (int first = 4; first <= 8; first += 4) {
      // Luma alone: the high lane keeps the chroma columns (0..7); what it
      // holds beyond them is never stored.
      for (int i = 0; i < 8; ++i) e.px[i] = c[first + i];
      LfBlockFilterAvx2(&e, block_edge, interior, hev);
      for (int i = 2; i < 6; ++i) {
        c[first + i] =
            first + i < 8 ? _mm256_blend_epi32(e.px[i], c[first + i], 0xf0) : e.px[i];
      }
    }
  }
  LfTranspose16Avx2(c);
  if constexpr (Left) {
    LfTranspose4x4WordsAvx2(left);
    for (int k = 0; k < 4; ++k) {
      const __m256i g = LfTranspose4x4BytesAvx2(LfFlipAvx2(left[k]));
      LfStore4x4Avx2(y - 4 + 4 * k * ys, ys, _mm256_castsi256_si128(g));
      if (u != nullptr) {
        LfStore4x4Avx2((k < 2 ? u : v) - 4 + 4 * (k & 1) * uvs, uvs,
                       _mm256_extracti128_si256(g, 1));
      }
    }
  }
}

template <bool Left, bool Inner>
VP8_AVX2_INLINE void LfVerticalEdgesAvx2(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                         int uv_stride, __m256i mb_edge, __m256i block_edge,
                                         __m256i interior, __m256i hev) {
  const ptrdiff_t ys = y_stride;
  const ptrdiff_t uvs = uv_stride;
  __m256i c[16];
  LfVerticalEdgesToRowsAvx2<Left, Inner>(y, u, v, y_stride, uv_stride, mb_edge, block_edge,
                                         interior, hev, c);
  for (int r = 0; r < 16; ++r) {
    const __m256i row = LfFlipAvx2(c[r]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + r * ys), _mm256_castsi256_si128(row));
    if (u != nullptr) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>((r < 8 ? u : v) + (r & 7) * uvs),
                       _mm256_extracti128_si256(row, 1));
    }
  }
}

// All the edges of a macroblock with inner edges, its rows kept in
// registers from the vertical edges to the last horizontal one: stored
// once, and never loaded again by the horizontal edges. The rows go from
// the vertical edges' layout (U and V rows r in the high lanes of rows r
// and 8 + r) to the horizontal edges' one (U row r beside V row r in the
// high lane of row r). The chroma rows are final after the inner edge at
// row 4 and go out then: the luma edges below it leave the high lanes to
// whatever the filter makes of them.
template <bool Left, bool Top, bool Chroma>
VP8_AVX2_INLINE void LfMacroblockEdgesAvx2(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                           int uv_stride, __m256i mb_edge,
                                           __m256i block_edge, __m256i interior, __m256i hev) {
  const ptrdiff_t ys = y_stride;
  const ptrdiff_t uvs = uv_stride;
  __m256i h[16];
  LfVerticalEdgesToRowsAvx2<Left, true>(y, Chroma ? u : nullptr, Chroma ? v : nullptr, y_stride,
                                        uv_stride, mb_edge, block_edge, interior, hev, h);
  if constexpr (Chroma) {
    for (int r = 0; r < 8; ++r) {
      h[r] = _mm256_blend_epi32(h[r], _mm256_unpacklo_epi64(h[r], h[8 + r]), 0xf0);
    }
  }
  LfEdgeAvx2 e;
  if constexpr (Top) {
    for (int i = 0; i < 4; ++i) {
      const __m128i luma = LfLoad16Avx2(y + (i - 4) * ys);
      e.px[i] = LfFlipAvx2(Chroma ? LfJoinAvx2(luma, LfLoad8PairAvx2(u + (i - 4) * uvs,
                                                                      v + (i - 4) * uvs))
                                  : _mm256_castsi128_si256(luma));
      e.px[4 + i] = h[i];
    }
    LfMbFilterAvx2(&e, mb_edge, interior, hev);
    for (int i = 1; i < 4; ++i) {
      const __m256i row = LfFlipAvx2(e.px[i]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(y + (i - 4) * ys),
                       _mm256_castsi256_si128(row));
      if constexpr (Chroma) {
        LfStore8PairAvx2(u + (i - 4) * uvs, v + (i - 4) * uvs, _mm256_extracti128_si256(row, 1));
      }
    }
    for (int i = 0; i < 3; ++i) h[i] = e.px[4 + i];
  }
  for (int k = 4; k < 16; k += 4) {
    for (int i = 0; i < 8; ++i) e.px[i] = h[k - 4 + i];
    LfBlockFilterAvx2(&e, block_edge, interior, hev);
    for (int i = 2; i < 6; ++i) h[k - 4 + i] = e.px[i];
    if (Chroma && k == 4) {
      for (int r = 0; r < 8; ++r) {
        LfStore8PairAvx2(u + r * uvs, v + r * uvs,
                         _mm256_extracti128_si256(LfFlipAvx2(h[r]), 1));
      }
    }
  }
  for (int r = 0; r < 16; ++r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + r * ys),
                     _mm256_castsi256_si128(LfFlipAvx2(h[r])));
  }
}

VP8_AVX2_INLINE __m256i LfLimitRowAvx2(const uint8_t* row) {
  return _mm256_broadcastsi128_si256(LfLoad16Avx2(row));
}

// The horizontal edges: the top edge, or the three inner Y edges.
template <bool Inner>
VP8_AVX2_INLINE void LfHorizontalEdgesAvx2(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                           int uv_stride, __m256i edge, __m256i interior,
                                           __m256i hev) {
  if constexpr (Inner) {
    LfInnerHorizontalAvx2(y, u, v, y_stride, uv_stride, edge, interior, hev);
  } else {
    LfMbHorizontalAvx2(y, u, v, y_stride, uv_stride, edge, interior, hev);
  }
}

// The normal filters: the macroblock edge (Inner false) with its chroma
// edges, or the three inner Y edges, the first of them with the inner U
// and V edge. The horizontal ones are built with chroma and without, so
// that no row of their loads and stores asks again whether there is
// chroma.
template <bool Horizontal, bool Inner>
VP8_AVX2 void LfNormalAvx2(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride, int uv_stride,
                           const vp8_loop_filter_limits* l) {
  const __m256i edge = LfLimitRowAvx2(Inner ? l->block_edge_limit : l->mb_edge_limit);
  const __m256i interior = LfLimitRowAvx2(l->interior_limit);
  const __m256i hev = LfLimitRowAvx2(l->hev_threshold);
  if constexpr (!Horizontal) {
    if constexpr (Inner) {
      LfVerticalEdgesAvx2<false, true>(y, u, v, y_stride, uv_stride, edge, edge, interior, hev);
    } else {
      if (u != nullptr) {
        LfMbVerticalAvx2<true>(y, u, v, y_stride, uv_stride, edge, interior, hev);
      } else {
        LfMbVerticalAvx2<false>(y, nullptr, nullptr, y_stride, uv_stride, edge, interior, hev);
      }
    }
  } else if (u != nullptr) {
    LfHorizontalEdgesAvx2<Inner>(y, u, v, y_stride, uv_stride, edge, interior, hev);
  } else {
    LfHorizontalEdgesAvx2<Inner>(y, nullptr, nullptr, y_stride, uv_stride, edge, interior,
                                 hev);
  }
}

}  // namespace

VP8_AVX2 void vp8_loop_filter_mb_horizontal_avx2(uint8_t* y, uint8_t* u, uint8_t* v,
                                                 int y_stride, int uv_stride,
                                                 const vp8_loop_filter_limits* limits) {
  LfNormalAvx2<true, false>(y, u, v, y_stride, uv_stride, limits);
}

VP8_AVX2 void vp8_loop_filter_mb_vertical_avx2(uint8_t* y, uint8_t* u, uint8_t* v,
                                               int y_stride, int uv_stride,
                                               const vp8_loop_filter_limits* limits) {
  LfNormalAvx2<false, false>(y, u, v, y_stride, uv_stride, limits);
}

VP8_AVX2 void vp8_loop_filter_block_horizontal_avx2(uint8_t* y, uint8_t* u, uint8_t* v,
                                                    int y_stride, int uv_stride,
                                                    const vp8_loop_filter_limits* limits) {
  LfNormalAvx2<true, true>(y, u, v, y_stride, uv_stride, limits);
}

VP8_AVX2 void vp8_loop_filter_block_vertical_avx2(uint8_t* y, uint8_t* u, uint8_t* v,
                                                  int y_stride, int uv_stride,
                                                  const vp8_loop_filter_limits* limits) {
  LfNormalAvx2<false, true>(y, u, v, y_stride, uv_stride, limits);
}

VP8_AVX2 void vp8_loop_filter_mb_block_vertical_avx2(uint8_t* y, uint8_t* u, uint8_t* v,
                                                     int y_stride, int uv_stride,
                                                     const vp8_loop_filter_limits* limits) {
  const __m256i mb_edge = LfLimitRowAvx2(limits->mb_edge_limit);
  const __m256i block_edge = LfLimitRowAvx2(limits->block_edge_limit);
  const __m256i interior = LfLimitRowAvx2(limits->interior_limit);
  const __m256i hev = LfLimitRowAvx2(limits->hev_threshold);
  LfVerticalEdgesAvx2<true, true>(y, u, v, y_stride, uv_stride, mb_edge, block_edge, interior,
                                  hev);
}

namespace {

template <bool Chroma>
VP8_AVX2 void LfMacroblockEdgesEntryAvx2(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                         int uv_stride, const vp8_loop_filter_limits* limits,
                                         int edges) {
  const __m256i mb_edge = LfLimitRowAvx2(limits->mb_edge_limit);
  const __m256i block_edge = LfLimitRowAvx2(limits->block_edge_limit);
  const __m256i interior = LfLimitRowAvx2(limits->interior_limit);
  const __m256i hev = LfLimitRowAvx2(limits->hev_threshold);
  switch (edges & (VP8_LF_LEFT_EDGE | VP8_LF_TOP_EDGE)) {
    case VP8_LF_LEFT_EDGE | VP8_LF_TOP_EDGE:
      LfMacroblockEdgesAvx2<true, true, Chroma>(y, u, v, y_stride, uv_stride, mb_edge,
                                                block_edge, interior, hev);
      break;
    case VP8_LF_LEFT_EDGE:
      LfMacroblockEdgesAvx2<true, false, Chroma>(y, u, v, y_stride, uv_stride, mb_edge,
                                                 block_edge, interior, hev);
      break;
    case VP8_LF_TOP_EDGE:
      LfMacroblockEdgesAvx2<false, true, Chroma>(y, u, v, y_stride, uv_stride, mb_edge,
                                                 block_edge, interior, hev);
      break;
    default:
      LfMacroblockEdgesAvx2<false, false, Chroma>(y, u, v, y_stride, uv_stride, mb_edge,
                                                  block_edge, interior, hev);
      break;
  }
}

}  // namespace

VP8_AVX2 void vp8_loop_filter_mb_edges_avx2(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                            int uv_stride, const vp8_loop_filter_limits* limits,
                                            int edges) {
  if (u != nullptr) {
    LfMacroblockEdgesEntryAvx2<true>(y, u, v, y_stride, uv_stride, limits, edges);
  } else {
    LfMacroblockEdgesEntryAvx2<false>(y, nullptr, nullptr, y_stride, uv_stride, limits, edges);
  }
}

#undef VP8_AVX2_INLINE
#undef VP8_AVX2
