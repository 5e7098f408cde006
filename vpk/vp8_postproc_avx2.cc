// Post-processing with AVX2, with the results of the SSE2 forms: the
// down-and-across smoothing 32 pixels at a time; the flat-area filter along
// the rows on strips of 16 rows (a row a 16-bit lane, the strip's columns
// turned into vectors by 16×16 transposes, filtered, and turned back); the
// flat-area filter down the columns 16 columns at a time, with the dither
// rule of the SSE2 form (row r of column c adds
// vp8_postproc_rv[(r mod 128) + c mod 8]).
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "vpk/vp8_common.h"
#include "vpk/vp8_postproc.h"
#include "vpk/vp8_simd.h"

#define VP8_AVX2 __attribute__((target("avx2")))

namespace {

VP8_AVX2 inline __m256i PpAbsDiffAvx2(__m256i x, __m256i p) {
  return _mm256_or_si256(_mm256_subs_epu8(x, p), _mm256_subs_epu8(p, x));
}

// (a + b + 4 p + c + d + 4) >> 3 of the bytes unpacked by |High|.
template <bool High>
VP8_AVX2 inline __m256i PpSmoothHalfAvx2(__m256i a, __m256i b, __m256i p, __m256i c, __m256i d) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ua = High ? _mm256_unpackhi_epi8(a, zero) : _mm256_unpacklo_epi8(a, zero);
  const __m256i ub = High ? _mm256_unpackhi_epi8(b, zero) : _mm256_unpacklo_epi8(b, zero);
  const __m256i up = High ? _mm256_unpackhi_epi8(p, zero) : _mm256_unpacklo_epi8(p, zero);
  const __m256i uc = High ? _mm256_unpackhi_epi8(c, zero) : _mm256_unpacklo_epi8(c, zero);
  const __m256i ud = High ? _mm256_unpackhi_epi8(d, zero) : _mm256_unpacklo_epi8(d, zero);
  __m256i sum = _mm256_add_epi16(_mm256_add_epi16(ua, ub), _mm256_add_epi16(uc, ud));
  sum = _mm256_add_epi16(sum, _mm256_slli_epi16(up, 2));
  return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(4)), 3);
}

// The five-tap smoothing of |p| from a, b (before) and c, d (after) where
// all four are within |limit| of it; |p| itself elsewhere.
VP8_AVX2 inline __m256i PpSmoothAvx2(__m256i a, __m256i b, __m256i p, __m256i c, __m256i d,
                                     __m256i limit) {
  const __m256i m = _mm256_max_epu8(_mm256_max_epu8(PpAbsDiffAvx2(a, p), PpAbsDiffAvx2(b, p)),
                                    _mm256_max_epu8(PpAbsDiffAvx2(c, p), PpAbsDiffAvx2(d, p)));
  const __m256i smooth = _mm256_cmpeq_epi8(_mm256_subs_epu8(m, limit), _mm256_setzero_si256());
  // Unpacking and packing within each 128-bit lane keeps the byte order.
  const __m256i value = _mm256_packus_epi16(PpSmoothHalfAvx2<false>(a, b, p, c, d),
                                            PpSmoothHalfAvx2<true>(a, b, p, c, d));
  return _mm256_blendv_epi8(p, value, smooth);
}

VP8_AVX2 inline __m256i PpLoad32Avx2(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

VP8_AVX2 inline void PpStore32Avx2(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Room for the widest row with margins and a 32-byte read past its end.
constexpr int kPpLineAvx2 = kVp8MaxFrameDimension + 64;

VP8_AVX2 void PpDownAndAcrossAvx2(const uint8_t* src, uint8_t* dst, int src_stride, int dst_stride,
                              int rows, int cols, int limit) {
  const __m256i lim = _mm256_set1_epi8(static_cast<char>(std::min(limit, 255)));
  alignas(32) uint8_t line[kPpLineAvx2];
  for (int r = 0; r < rows; ++r) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(r) * src_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(r) * dst_stride;
    // Vertical pass into the line (8 margin bytes each side).
    for (int c = 0; c < cols; c += 32) {
      const int n = std::min(32, cols - c);
      __m256i x[5];
      for (int k = 0; k < 5; ++k) {
        const uint8_t* at = s + c + static_cast<ptrdiff_t>(k - 2) * src_stride;
        if (n == 32) {
          x[k] = PpLoad32Avx2(at);
        } else {
          alignas(32) uint8_t part[32] = {};
          memcpy(part, at, static_cast<size_t>(n));
          x[k] = PpLoad32Avx2(part);
        }
      }
      PpStore32Avx2(line + 8 + c, PpSmoothAvx2(x[0], x[1], x[2], x[3], x[4], lim));
    }
    memset(line, line[8], 8);
    memset(line + 8 + cols, line[8 + cols - 1], 8);
    memset(line + 16 + cols, 0, 40);  // read (not used) beyond the last column
    memcpy(d - 8, line, 8);
    memcpy(d + cols, line + 8 + cols, 8);
    // Horizontal pass from the vertical results.
    for (int c = 0; c < cols; c += 32) {
      const uint8_t* p = line + 8 + c;
      __m256i out = PpSmoothAvx2(PpLoad32Avx2(p - 2), PpLoad32Avx2(p - 1), PpLoad32Avx2(p), PpLoad32Avx2(p + 1),
                                 PpLoad32Avx2(p + 2), lim);
      if (cols - c >= 32) {
        PpStore32Avx2(d + c, out);
      } else {
        alignas(32) uint8_t part[32];
        PpStore32Avx2(part, out);
        memcpy(d + c, part, static_cast<size_t>(cols - c));
      }
    }
  }
}

// ---- The flat-area filter along the rows ----

// 16-bit lanes squared into 32-bit lanes: lanes 0..3 and 8..11 in |lo|,
// 4..7 and 12..15 in |hi| (the order of the unpacking, which packing
// undoes).
VP8_AVX2 inline void FlatSquaresAvx2(__m256i v, __m256i* lo, __m256i* hi) {
  const __m256i low = _mm256_mullo_epi16(v, v);
  const __m256i high = _mm256_mulhi_epu16(v, v);
  *lo = _mm256_unpacklo_epi16(low, high);
  *hi = _mm256_unpackhi_epi16(low, high);
}

// Slides the sums of squares of a window by one: adds |entering| squared
// and takes |leaving| squared away, lane by lane in the order of
// FlatSquaresAvx2, as one multiply-add of each pair (e, l) by (e, -l).
VP8_AVX2 inline void FlatSlideSquaresAvx2(__m256i entering, __m256i leaving, __m256i* lo,
                                          __m256i* hi) {
  const __m256i minus = _mm256_sub_epi16(_mm256_setzero_si256(), leaving);
  *lo = _mm256_add_epi32(*lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(entering, leaving),
                                                _mm256_unpacklo_epi16(entering, minus)));
  *hi = _mm256_add_epi32(*hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(entering, leaving),
                                                _mm256_unpackhi_epi16(entering, minus)));
}

// Entry |c| of a strip's columns (see FlatAcrossStripAvx2) widened.
VP8_AVX2 inline __m256i FlatColumnAvx2(const uint8_t* columns, int c) {
  return _mm256_cvtepu8_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + (c + 8) * 16)));
}

// Transposes 16 rows of 16 bytes in place: afterwards v[j] holds byte j of
// every row, row l in byte l.
VP8_AVX2 void PpTranspose16x16Avx2(__m128i v[16]) {
  __m128i a[16], b[16];
  for (int i = 0; i < 8; ++i) {
    a[2 * i] = _mm_unpacklo_epi8(v[2 * i], v[2 * i + 1]);
    a[2 * i + 1] = _mm_unpackhi_epi8(v[2 * i], v[2 * i + 1]);
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 2; ++j) {
      b[4 * i + 2 * j] = _mm_unpacklo_epi16(a[4 * i + j], a[4 * i + 2 + j]);
      b[4 * i + 2 * j + 1] = _mm_unpackhi_epi16(a[4 * i + j], a[4 * i + 2 + j]);
    }
  }
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 4; ++j) {
      a[8 * i + 2 * j] = _mm_unpacklo_epi32(b[8 * i + j], b[8 * i + 4 + j]);
      a[8 * i + 2 * j + 1] = _mm_unpackhi_epi32(b[8 * i + j], b[8 * i + 4 + j]);
    }
  }
  for (int j = 0; j < 8; ++j) {
    b[2 * j] = _mm_unpacklo_epi64(a[j], a[8 + j]);
    b[2 * j + 1] = _mm_unpackhi_epi64(a[j], a[8 + j]);
  }
  for (int j = 0; j < 16; ++j) v[j] = b[j];
}

// Filters one strip of 16 row pointers (rows past the plane repeat its
// last one and are not written: |valid| rows are).
VP8_AVX2 void FlatAcrossStripAvx2(uint8_t* const rows[16], int valid, int cols, int limit,
                                  std::vector<uint8_t>* scratch) {
  // Column c of the strip at columns[(c + 8) * 16], 16 bytes (a byte a
  // row), with 8 copies of the first column before and 9 of the last after
  // it; the results at results[c * 16].
  const size_t entries = static_cast<size_t>(cols) + 17;
  scratch->resize(entries * 16 + static_cast<size_t>(cols + 15) / 16 * 256);
  uint8_t* columns = scratch->data();
  uint8_t* results = columns + entries * 16;
  for (int c = 0; c < cols; c += 16) {
    __m128i v[16];
    const int n = std::min(16, cols - c);
    for (int l = 0; l < 16; ++l) {
      if (n == 16) {
        v[l] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[l] + c));
      } else {
        alignas(16) uint8_t part[16] = {};
        memcpy(part, rows[l] + c, static_cast<size_t>(n));
        v[l] = _mm_load_si128(reinterpret_cast<const __m128i*>(part));
      }
    }
    PpTranspose16x16Avx2(v);
    for (int j = 0; j < n; ++j) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + (c + j + 8) * 16), v[j]);
    }
  }
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + 8 * 16));
  const __m128i last =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + (cols + 7) * 16));
  for (int i = 0; i < 8; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + i * 16), first);
  }
  for (int i = 0; i < 9; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + (cols + 8 + i) * 16), last);
  }

  __m256i sum = _mm256_setzero_si256();
  __m256i sumsq_lo = _mm256_setzero_si256(), sumsq_hi = _mm256_setzero_si256();
  for (int c = -7; c <= 7; ++c) {
    const __m256i v = FlatColumnAvx2(columns, c);
    sum = _mm256_add_epi16(sum, v);
    __m256i lo, hi;
    FlatSquaresAvx2(v, &lo, &hi);
    sumsq_lo = _mm256_add_epi32(sumsq_lo, lo);
    sumsq_hi = _mm256_add_epi32(sumsq_hi, hi);
  }
  const __m256i limits = _mm256_set1_epi32(limit);
  const __m256i eight = _mm256_set1_epi16(8);
  for (int k = 0; k < cols; ++k) {
    const __m256i p = FlatColumnAvx2(columns, k);
    // 15 * sumsq - sum * sum < limit, in 32 bits.
    __m256i sq_lo, sq_hi;
    FlatSquaresAvx2(sum, &sq_lo, &sq_hi);
    const __m256i spread_lo =
        _mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(sumsq_lo, 4), sumsq_lo), sq_lo);
    const __m256i spread_hi =
        _mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(sumsq_hi, 4), sumsq_hi), sq_hi);
    // Packing within the lanes undoes the unpacking's lane order.
    const __m256i flat = _mm256_packs_epi32(_mm256_cmpgt_epi32(limits, spread_lo),
                                            _mm256_cmpgt_epi32(limits, spread_hi));
    const __m256i smooth = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(sum, p), eight), 4);
    const __m256i out = _mm256_blendv_epi8(p, smooth, flat);
    const __m256i bytes = _mm256_packus_epi16(out, out);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(results + k * 16),
                     _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08)));
    const __m256i leaving = FlatColumnAvx2(columns, k - 7);
    const __m256i entering = FlatColumnAvx2(columns, k + 8);
    sum = _mm256_add_epi16(sum, _mm256_sub_epi16(entering, leaving));
    FlatSlideSquaresAvx2(entering, leaving, &sumsq_lo, &sumsq_hi);
  }
  for (int c = 0; c < cols; c += 16) {
    __m128i v[16];
    const int n = std::min(16, cols - c);
    for (int j = 0; j < 16; ++j) {
      v[j] = j < n ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(results + (c + j) * 16))
                   : _mm_setzero_si128();
    }
    PpTranspose16x16Avx2(v);
    for (int l = 0; l < valid; ++l) {
      if (n == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[l] + c), v[l]);
      } else {
        alignas(16) uint8_t part[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(part), v[l]);
        memcpy(rows[l] + c, part, static_cast<size_t>(n));
      }
    }
  }
}

// ---- The flat-area filter down the columns ----

// Window sums of 16 columns: the sum in 16-bit lanes, the sum of squares
// in two vectors of 32-bit lanes (columns 0..3 and 8..11, 4..7 and
// 12..15, the order of the unpacking).
struct FlatColumnsAvx2 {
  __m256i sum;
  __m256i sumsq_lo;
  __m256i sumsq_hi;
};

// Row |r| (clamped to the plane) of 16 columns, widened.
VP8_AVX2 inline __m256i FlatRowAvx2(const uint8_t* plane, int stride, int rows, int r) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(
      plane + static_cast<ptrdiff_t>(std::clamp(r, 0, rows - 1)) * stride)));
}

// 16 columns from |plane| in place.
VP8_AVX2 void FlatDownGroup16Avx2(uint8_t* plane, int stride, int rows, int limit) {
  __m256i ring[16];
  FlatColumnsAvx2 w{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  for (int r = -7; r <= 7; ++r) {
    ring[r & 15] = FlatRowAvx2(plane, stride, rows, r);
    __m256i lo, hi;
    FlatSquaresAvx2(ring[r & 15], &lo, &hi);
    w.sum = _mm256_add_epi16(w.sum, ring[r & 15]);
    w.sumsq_lo = _mm256_add_epi32(w.sumsq_lo, lo);
    w.sumsq_hi = _mm256_add_epi32(w.sumsq_hi, hi);
  }
  const __m256i limits = _mm256_set1_epi32(limit);
  for (int k = 0; k < rows; ++k) {
    const __m256i p = ring[k & 15];
    // Both halves take the dither of columns 0..7 of a group of 8.
    const __m256i dither = _mm256_cvtepu8_epi16(_mm_broadcastq_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vp8_postproc_rv + (k & 127)))));
    __m256i sq_lo, sq_hi;
    FlatSquaresAvx2(w.sum, &sq_lo, &sq_hi);
    const __m256i spread_lo =
        _mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(w.sumsq_lo, 4), w.sumsq_lo), sq_lo);
    const __m256i spread_hi =
        _mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(w.sumsq_hi, 4), w.sumsq_hi), sq_hi);
    const __m256i flat = _mm256_packs_epi32(_mm256_cmpgt_epi32(limits, spread_lo),
                                            _mm256_cmpgt_epi32(limits, spread_hi));
    const __m256i smooth =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(dither, w.sum), p), 4);
    const __m256i out = _mm256_blendv_epi8(p, smooth, flat);
    const __m256i bytes = _mm256_packus_epi16(out, out);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane + static_cast<ptrdiff_t>(k) * stride),
                     _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08)));
    const __m256i leaving = ring[(k - 7) & 15];
    ring[(k + 8) & 15] = FlatRowAvx2(plane, stride, rows, k + 8);
    const __m256i entering = ring[(k + 8) & 15];
    w.sum = _mm256_add_epi16(w.sum, _mm256_sub_epi16(entering, leaving));
    FlatSlideSquaresAvx2(entering, leaving, &w.sumsq_lo, &w.sumsq_hi);
  }
}

}  // namespace

void vp8_postproc_down_and_across_avx2(const uint8_t* src, uint8_t* dst, int src_stride,
                                       int dst_stride, int rows, int cols, int limit) {
  if (limit <= 0) {
    // Nothing is smoothed (see the SSE2 form).
    vp8_postproc_copy_with_margins(src, dst, src_stride, dst_stride, rows, cols);
    return;
  }
  PpDownAndAcrossAvx2(src, dst, src_stride, dst_stride, rows, cols, limit);
}

void vp8_postproc_mb_across_avx2(uint8_t* plane, int stride, int rows, int cols, int limit) {
  if (cols <= 0) return;
  std::vector<uint8_t> scratch;
  for (int r = 0; r < rows; r += 16) {
    uint8_t* strip[16];
    for (int l = 0; l < 16; ++l) {
      strip[l] = plane + static_cast<ptrdiff_t>(std::min(r + l, rows - 1)) * stride;
    }
    FlatAcrossStripAvx2(strip, std::min(16, rows - r), cols, limit, &scratch);
  }
}

void vp8_postproc_mb_down_avx2(uint8_t* plane, int stride, int rows, int cols, int limit) {
  if (rows <= 0) return;
  int c = 0;
  for (; c + 16 <= cols; c += 16) FlatDownGroup16Avx2(plane + c, stride, rows, limit);
  // The rest, 8 and fewer columns, as the SSE2 form does them.
  if (c < cols) vp8_postproc_mb_down_sse2(plane + c, stride, rows, cols - c, limit);
}

#undef VP8_AVX2
