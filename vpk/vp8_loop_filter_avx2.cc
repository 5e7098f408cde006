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

#include "vpk/vp8_common.h"
#include "vpk/vp8_loop_filter.h"
#include "vpk/vp8_simd.h"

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

VP8_AVX2_INLINE __m256i LfAbsDiffAvx2(__m256i a, __m256i b) {
  return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}

// All ones where a <= limit (unsigned).
VP8_AVX2_INLINE __m256i LfAtMostAvx2(__m256i a, __m256i limit) {
  return _mm256_cmpeq_epi8(_mm256_subs_epu8(a, limit), _mm256_setzero_si256());
}

// Signed bytes shifted right arithmetically by |shift|, without leaving the
// bytes: each byte shifted as unsigned, its sign bit (now at 7 - shift)
// spread over the top bits by flipping it and subtracting it. No shuffles,
// which the filters and their transposes already keep busy.
template <int Shift>
VP8_AVX2_INLINE __m256i LfShiftSignedAvx2(__m256i v) {
  const __m256i low_bits = _mm256_set1_epi8(static_cast<char>(0xff >> Shift));
  const __m256i sign_bit = _mm256_set1_epi8(static_cast<char>(0x80 >> Shift));
  const __m256i u = _mm256_and_si256(_mm256_srli_epi16(v, Shift), low_bits);
  return _mm256_sub_epi8(_mm256_xor_si256(u, sign_bit), sign_bit);
}

// The signed bytes |w| as 16-bit values: lanes 0..7 and 16..23 in |lo|,
// 8..15 and 24..31 in |hi|.
struct LfWideAvx2 {
  __m256i lo, hi;
};

VP8_AVX2_INLINE LfWideAvx2 LfWidenAvx2(__m256i w) {
  return {_mm256_srai_epi16(_mm256_unpacklo_epi8(w, w), 8),
          _mm256_srai_epi16(_mm256_unpackhi_epi8(w, w), 8)};
}

// clamp((k * w + 63) >> 7) on signed bytes, from |kw| = k * w.
VP8_AVX2_INLINE __m256i LfTapAvx2(const LfWideAvx2& kw) {
  const __m256i round = _mm256_set1_epi16(63);
  return _mm256_packs_epi16(_mm256_srai_epi16(_mm256_add_epi16(kw.lo, round), 7),
                            _mm256_srai_epi16(_mm256_add_epi16(kw.hi, round), 7));
}

// The edge test: |p0 - q0| * 2 + |p1 - q1| / 2 <= limit.
VP8_AVX2_INLINE __m256i LfEdgeMaskAvx2(const LfEdgeAvx2& e, __m256i limit) {
  __m256i d0 = LfAbsDiffAvx2(e.px[3], e.px[4]);
  __m256i d1 = _mm256_and_si256(_mm256_srli_epi16(LfAbsDiffAvx2(e.px[2], e.px[5]), 1),
                             _mm256_set1_epi8(0x7f));
  return LfAtMostAvx2(_mm256_adds_epu8(_mm256_adds_epu8(d0, d0), d1), limit);
}

VP8_AVX2_INLINE __m256i LfNormalMaskAvx2(const LfEdgeAvx2& e, __m256i edge_limit, __m256i interior) {
  __m256i m = LfAbsDiffAvx2(e.px[0], e.px[1]);
  m = _mm256_max_epu8(m, LfAbsDiffAvx2(e.px[1], e.px[2]));
  m = _mm256_max_epu8(m, LfAbsDiffAvx2(e.px[2], e.px[3]));
  m = _mm256_max_epu8(m, LfAbsDiffAvx2(e.px[5], e.px[4]));
  m = _mm256_max_epu8(m, LfAbsDiffAvx2(e.px[6], e.px[5]));
  m = _mm256_max_epu8(m, LfAbsDiffAvx2(e.px[7], e.px[6]));
  return _mm256_and_si256(LfAtMostAvx2(m, interior), LfEdgeMaskAvx2(e, edge_limit));
}

VP8_AVX2_INLINE __m256i LfHighVarianceAvx2(const LfEdgeAvx2& e, __m256i threshold) {
  __m256i m = _mm256_max_epu8(LfAbsDiffAvx2(e.px[2], e.px[3]), LfAbsDiffAvx2(e.px[5], e.px[4]));
  return _mm256_xor_si256(LfAtMostAvx2(m, threshold), _mm256_set1_epi8(-1));
}

// 3 * (q0 - p0) added to |a| with saturation at each step: saturation
// only happens where the exact sum is beyond the range as well.
VP8_AVX2_INLINE __m256i LfAddThreeStepsAvx2(__m256i a, __m256i ps0, __m256i qs0) {
  __m256i d = _mm256_subs_epi8(qs0, ps0);
  return _mm256_adds_epi8(_mm256_adds_epi8(_mm256_adds_epi8(a, d), d), d);
}

VP8_AVX2_INLINE void LfBlockFilterAvx2(LfEdgeAvx2* e, __m256i edge_limit, __m256i interior,
                                       __m256i hev_t) {
  const __m256i sign = _mm256_set1_epi8(-128);
  __m256i mask = LfNormalMaskAvx2(*e, edge_limit, interior);
  __m256i hev = LfHighVarianceAvx2(*e, hev_t);
  __m256i ps1 = _mm256_xor_si256(e->px[2], sign), ps0 = _mm256_xor_si256(e->px[3], sign);
  __m256i qs0 = _mm256_xor_si256(e->px[4], sign), qs1 = _mm256_xor_si256(e->px[5], sign);
  __m256i a = _mm256_and_si256(_mm256_subs_epi8(ps1, qs1), hev);
  a = _mm256_and_si256(LfAddThreeStepsAvx2(a, ps0, qs0), mask);
  __m256i f1 = LfShiftSignedAvx2<3>(_mm256_adds_epi8(a, _mm256_set1_epi8(4)));
  __m256i f2 = LfShiftSignedAvx2<3>(_mm256_adds_epi8(a, _mm256_set1_epi8(3)));
  e->px[4] = _mm256_xor_si256(_mm256_subs_epi8(qs0, f1), sign);
  e->px[3] = _mm256_xor_si256(_mm256_adds_epi8(ps0, f2), sign);
  __m256i t =
      _mm256_andnot_si256(hev, LfShiftSignedAvx2<1>(_mm256_adds_epi8(f1, _mm256_set1_epi8(1))));
  e->px[5] = _mm256_xor_si256(_mm256_subs_epi8(qs1, t), sign);
  e->px[2] = _mm256_xor_si256(_mm256_adds_epi8(ps1, t), sign);
}

VP8_AVX2_INLINE void LfMbFilterAvx2(LfEdgeAvx2* e, __m256i edge_limit, __m256i interior,
                                    __m256i hev_t) {
  const __m256i sign = _mm256_set1_epi8(-128);
  __m256i mask = LfNormalMaskAvx2(*e, edge_limit, interior);
  __m256i hev = LfHighVarianceAvx2(*e, hev_t);
  __m256i ps2 = _mm256_xor_si256(e->px[1], sign), ps1 = _mm256_xor_si256(e->px[2], sign);
  __m256i ps0 = _mm256_xor_si256(e->px[3], sign), qs0 = _mm256_xor_si256(e->px[4], sign);
  __m256i qs1 = _mm256_xor_si256(e->px[5], sign), qs2 = _mm256_xor_si256(e->px[6], sign);
  __m256i w = LfAddThreeStepsAvx2(_mm256_subs_epi8(ps1, qs1), ps0, qs0);
  w = _mm256_and_si256(w, mask);
  // High variance: the two-tap adjustment of p0 and q0 only.
  __m256i wh = _mm256_and_si256(w, hev);
  __m256i f1 = LfShiftSignedAvx2<3>(_mm256_adds_epi8(wh, _mm256_set1_epi8(4)));
  __m256i f2 = LfShiftSignedAvx2<3>(_mm256_adds_epi8(wh, _mm256_set1_epi8(3)));
  qs0 = _mm256_subs_epi8(qs0, f1);
  ps0 = _mm256_adds_epi8(ps0, f2);
  // Otherwise the 27, 18, 9 taps over three pixels each side.
  // (27, 18 and 9 times w fit 16 bits: 9 w once, the others by adding.)
  const LfWideAvx2 wn = LfWidenAvx2(_mm256_andnot_si256(hev, w));
  const __m256i nine = _mm256_set1_epi16(9);
  const LfWideAvx2 w9 = {_mm256_mullo_epi16(wn.lo, nine), _mm256_mullo_epi16(wn.hi, nine)};
  const LfWideAvx2 w18 = {_mm256_add_epi16(w9.lo, w9.lo), _mm256_add_epi16(w9.hi, w9.hi)};
  const LfWideAvx2 w27 = {_mm256_add_epi16(w18.lo, w9.lo), _mm256_add_epi16(w18.hi, w9.hi)};
  __m256i u = LfTapAvx2(w27);
  e->px[4] = _mm256_xor_si256(_mm256_subs_epi8(qs0, u), sign);
  e->px[3] = _mm256_xor_si256(_mm256_adds_epi8(ps0, u), sign);
  u = LfTapAvx2(w18);
  e->px[5] = _mm256_xor_si256(_mm256_subs_epi8(qs1, u), sign);
  e->px[2] = _mm256_xor_si256(_mm256_adds_epi8(ps1, u), sign);
  u = LfTapAvx2(w9);
  e->px[6] = _mm256_xor_si256(_mm256_subs_epi8(qs2, u), sign);
  e->px[1] = _mm256_xor_si256(_mm256_adds_epi8(ps2, u), sign);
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
    e->px[i] = u == nullptr ? _mm256_castsi128_si256(luma)
                            : LfJoinAvx2(luma, LfLoad8PairAvx2(u + (i - 4) * uv_stride,
                                                               v + (i - 4) * uv_stride));
  }
}

VP8_AVX2_INLINE void LfStoreRowsAvx2(const LfEdgeAvx2& e, uint8_t* y, uint8_t* u, uint8_t* v,
                                     ptrdiff_t y_stride, ptrdiff_t uv_stride) {
  for (int i = 1; i < 7; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + (i - 4) * y_stride),
                     _mm256_castsi256_si128(e.px[i]));
    if (u != nullptr) {
      LfStore8PairAvx2(u + (i - 4) * uv_stride, v + (i - 4) * uv_stride,
                       _mm256_extracti128_si256(e.px[i], 1));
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
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i * ys), _mm256_castsi256_si128(e.px[i]));
    if (u != nullptr) {
      LfStore8PairAvx2(u + i * uvs, v + i * uvs, _mm256_extracti128_si256(e.px[i], 1));
    }
  }
  // Luma alone from here: what the high lanes hold is never stored.
  for (int k = 8; k < 16; k += 4) {
    for (int i = 0; i < 4; ++i) {
      e.px[i] = e.px[i + 4];
      e.px[i + 4] = _mm256_castsi128_si256(LfLoad16Avx2(y + (k + i) * ys));
    }
    LfBlockFilterAvx2(&e, edge_limit, interior, hev);
    for (int i = 2; i < 6; ++i) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(y + (k - 4 + i) * ys),
                       _mm256_castsi256_si128(e.px[i]));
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

// The left macroblock edge. Its rows are read and written in pieces that
// match the stores around them, so that no load waits for a store it only
// partly overlaps: the 4 bytes left of the edge lie within the left
// macroblock's last 16-byte (chroma: 8-byte) row stores, and the block's own
// row goes back whole, as the inner edges and the top edge load it.
VP8_AVX2 void LfMbVerticalAvx2(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride, int uv_stride,
                               __m256i edge_limit, __m256i interior, __m256i hev) {
  const bool chroma = u != nullptr;
  auto row_at = [&](int lane, int r) {
    return lane == 0 ? y + static_cast<ptrdiff_t>(r) * y_stride
                     : (r < 8 ? u : v) + static_cast<ptrdiff_t>(r & 7) * uv_stride;
  };
  __m256i a[8];
  for (int i = 0; i < 8; ++i) {
    const __m128i l = _mm_unpacklo_epi8(LfMbRowAvx2(row_at(0, 2 * i), true),
                                        LfMbRowAvx2(row_at(0, 2 * i + 1), true));
    a[i] = chroma ? LfJoinAvx2(l, _mm_unpacklo_epi8(LfMbRowAvx2(row_at(1, 2 * i), false),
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
    e.px[2 * i] = _mm256_unpacklo_epi64(c[i], d[i]);
    e.px[2 * i + 1] = _mm256_unpackhi_epi64(c[i], d[i]);
  }
  LfMbFilterAvx2(&e, edge_limit, interior, hev);
  __m256i lo[4], hi[4];
  for (int i = 0; i < 4; ++i) {
    lo[i] = _mm256_unpacklo_epi8(e.px[2 * i], e.px[2 * i + 1]);
    hi[i] = _mm256_unpackhi_epi8(e.px[2 * i], e.px[2 * i + 1]);
  }
  for (int half = 0; half < 2; ++half) {
    const __m256i* x = half == 0 ? lo : hi;
    const __m256i f0 = _mm256_unpacklo_epi16(x[0], x[1]);
    const __m256i f1 = _mm256_unpackhi_epi16(x[0], x[1]);
    const __m256i f2 = _mm256_unpacklo_epi16(x[2], x[3]);
    const __m256i f3 = _mm256_unpackhi_epi16(x[2], x[3]);
    const __m256i g[4] = {_mm256_unpacklo_epi32(f0, f2), _mm256_unpackhi_epi32(f0, f2),
                          _mm256_unpacklo_epi32(f1, f3), _mm256_unpackhi_epi32(f1, f3)};
    for (int i = 0; i < 4; ++i) {
      const int r = half * 8 + 2 * i;
      const __m128i gl = _mm256_castsi256_si128(g[i]);
      LfMbPutRowAvx2(row_at(0, r), true, gl);
      LfMbPutRowAvx2(row_at(0, r + 1), true, _mm_unpackhi_epi64(gl, gl));
      if (chroma) {
        const __m128i gh = _mm256_extracti128_si256(g[i], 1);
        LfMbPutRowAvx2(row_at(1, r), false, gh);
        LfMbPutRowAvx2(row_at(1, r + 1), false, _mm_unpackhi_epi64(gh, gh));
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
      c[r] = LfJoinAvx2(luma, LfLoad8Avx2((r < 8 ? u : v) + (r & 7) * uvs));
    } else {
      c[r] = _mm256_castsi128_si256(luma);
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
      left[k] = LfTranspose4x4BytesAvx2(g);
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
      // Luma alone: the high lane keeps its columns.
      for (int i = 0; i < 8; ++i) e.px[i] = c[first + i];
      LfBlockFilterAvx2(&e, block_edge, interior, hev);
      for (int i = 0; i < 8; ++i) c[first + i] = _mm256_blend_epi32(e.px[i], c[first + i], 0xf0);
    }
  }
  LfTranspose16Avx2(c);
  if constexpr (Left) {
    LfTranspose4x4WordsAvx2(left);
    for (int k = 0; k < 4; ++k) {
      const __m256i g = LfTranspose4x4BytesAvx2(left[k]);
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
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + r * ys), _mm256_castsi256_si128(c[r]));
    if (u != nullptr) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>((r < 8 ? u : v) + (r & 7) * uvs),
                       _mm256_extracti128_si256(c[r], 1));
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
      e.px[i] = Chroma ? LfJoinAvx2(luma, LfLoad8PairAvx2(u + (i - 4) * uvs, v + (i - 4) * uvs))
                       : _mm256_castsi128_si256(luma);
      e.px[4 + i] = h[i];
    }
    LfMbFilterAvx2(&e, mb_edge, interior, hev);
    for (int i = 1; i < 4; ++i) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(y + (i - 4) * ys),
                       _mm256_castsi256_si128(e.px[i]));
      if constexpr (Chroma) {
        LfStore8PairAvx2(u + (i - 4) * uvs, v + (i - 4) * uvs,
                         _mm256_extracti128_si256(e.px[i], 1));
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
        LfStore8PairAvx2(u + r * uvs, v + r * uvs, _mm256_extracti128_si256(h[r], 1));
      }
    }
  }
  for (int r = 0; r < 16; ++r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + r * ys), _mm256_castsi256_si128(h[r]));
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
      LfMbVerticalAvx2(y, u, v, y_stride, uv_stride, edge, interior, hev);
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
