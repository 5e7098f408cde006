// Post-processing with AVX2, with the results of the SSE2 forms: the
// down-and-across smoothing 32 pixels at a time; the flat-area filter along
// the rows on strips of 16 rows (a row a 16-bit lane: the strip's columns
// turned into widened vectors 16 at a time just before the window reaches
// them, filtered, and turned back); the flat-area filter down the columns
// 16 columns at a time, with the dither rule of the SSE2 form (row r of
// column c adds vp8_postproc_rv[(r mod 128) + c mod 8]); and both flat-area
// filters in one pass of 16-row strips (vp8_postproc_flatten_avx2), the
// filter down the columns there 32 columns at a time, optionally with the
// smoothing of each strip just before (vp8_postproc_smooth_and_flatten_avx2).
// Both flat-area filters pass unchanged, without their window sums, the
// blocks whose every line spans too many values for any window over them
// to be flat (see FlatSpreadOf).
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "vpk/core/vp8_common.h"
#include "vpk/dsp/vp8_postproc.h"
#include "vpk/dsp/vp8_simd.h"

#define VP8_AVX2 __attribute__((target("avx2")))

namespace {

VP8_AVX2 inline __m256i PpAbsDiffAvx2(__m256i x, __m256i p) {
  return _mm256_or_si256(_mm256_subs_epu8(x, p), _mm256_subs_epu8(p, x));
}

// (a + b + 4 p + c + d + 4) >> 3 of the bytes unpacked by |High|: the
// bytes interleaved in pairs (a, b), (p, c) and (d, 4), each pair's
// weighted sum one multiply-add of bytes into 16-bit lanes (weights 1, 1;
// 4, 1; 1, 1), at most 1275 each, so none saturates.
template <bool High>
VP8_AVX2 inline __m256i PpSmoothHalfAvx2(__m256i a, __m256i b, __m256i p, __m256i c, __m256i d) {
  const __m256i four = _mm256_set1_epi8(4);
  const __m256i ab = High ? _mm256_unpackhi_epi8(a, b) : _mm256_unpacklo_epi8(a, b);
  const __m256i pc = High ? _mm256_unpackhi_epi8(p, c) : _mm256_unpacklo_epi8(p, c);
  const __m256i d4 = High ? _mm256_unpackhi_epi8(d, four) : _mm256_unpacklo_epi8(d, four);
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i sum = _mm256_add_epi16(
      _mm256_add_epi16(_mm256_maddubs_epi16(ab, ones), _mm256_maddubs_epi16(d4, ones)),
      _mm256_maddubs_epi16(pc, _mm256_set1_epi16(0x0104)));
  return _mm256_srli_epi16(sum, 3);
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

// The window of a flat-area filter over 16 lines at once, one a 16-bit
// lane: the sum of its 15 values in 16-bit lanes, and its measure of
// flatness D = 15 × the sum of squares − sum² (at most 15 × 15 × 255²) in
// 32-bit lanes, the even lanes' in |even| and the odd lanes' in |odd|
// (each 32-bit lane holding the measure of its own lower or upper 16-bit
// lane). Keeping D itself, in this order, needs no squares of the sum nor
// any unpacking: multiply-adds of 16-bit lanes against a factor with the
// other lane of each pair zeroed give the updates. The alignment is
// stated, as the one-pass filter keeps windows in a vector allocated
// outside the AVX2 functions: there g++ gives __m256i an alignment of 16
// only, and so would the allocation, while the AVX2 code stores them with
// aligned moves.
struct alignas(32) FlatWindowAvx2 {
  __m256i sum;
  __m256i even;
  __m256i odd;
};

VP8_AVX2 inline __m256i FlatLowHalvesAvx2() { return _mm256_set1_epi32(0xffff); }

// 15 times 32-bit lanes.
VP8_AVX2 inline __m256i FlatTimes15Avx2(__m256i v) {
  return _mm256_sub_epi32(_mm256_slli_epi32(v, 4), v);
}

// The window of the 15 values |v|[0..14] (16-bit lanes).
VP8_AVX2 inline FlatWindowAvx2 FlatWindowOfAvx2(const __m256i v[15]) {
  const __m256i low = FlatLowHalvesAvx2();
  __m256i sum = _mm256_setzero_si256();
  __m256i sq_even = _mm256_setzero_si256(), sq_odd = _mm256_setzero_si256();
  for (int i = 0; i < 15; ++i) {
    sum = _mm256_add_epi16(sum, v[i]);
    sq_even = _mm256_add_epi32(sq_even, _mm256_madd_epi16(_mm256_and_si256(v[i], low), v[i]));
    sq_odd = _mm256_add_epi32(sq_odd, _mm256_madd_epi16(_mm256_andnot_si256(low, v[i]), v[i]));
  }
  const __m256i even = _mm256_sub_epi32(
      FlatTimes15Avx2(sq_even), _mm256_madd_epi16(_mm256_and_si256(sum, low), sum));
  const __m256i odd = _mm256_sub_epi32(
      FlatTimes15Avx2(sq_odd), _mm256_madd_epi16(_mm256_andnot_si256(low, sum), sum));
  return FlatWindowAvx2{sum, even, odd};
}

// Slides a window by one: |entering| joins it and |leaving| leaves. With
// d = e - l the sum S becomes S' = S + d, and D gains
// 15 (e² - l²) - (S'² - S²) = d × (15 (e + l) - S - S'), a product of two
// 16-bit numbers (|d| ≤ 255, |15 (e + l) - S - S'| ≤ 7650).
VP8_AVX2 inline void FlatSlideAvx2(__m256i entering, __m256i leaving, FlatWindowAvx2* w) {
  const __m256i diff = _mm256_sub_epi16(entering, leaving);
  const __m256i sum = _mm256_add_epi16(w->sum, diff);
  const __m256i both15 =
      _mm256_mullo_epi16(_mm256_add_epi16(entering, leaving), _mm256_set1_epi16(15));
  const __m256i factor = _mm256_sub_epi16(both15, _mm256_add_epi16(w->sum, sum));
  // The factor with the odd lanes zeroed, and with the even ones (blends
  // with zeros, which need no mask register).
  const __m256i zero = _mm256_setzero_si256();
  const __m256i even = _mm256_blend_epi16(factor, zero, 0xaa);
  const __m256i odd = _mm256_blend_epi16(zero, factor, 0xaa);
  w->even = _mm256_add_epi32(w->even, _mm256_madd_epi16(diff, even));
  w->odd = _mm256_add_epi32(w->odd, _mm256_madd_epi16(diff, odd));
  w->sum = sum;
}

// Lanes whose D is below |limits| (32-bit lanes), as 16-bit lanes of all
// ones.
VP8_AVX2 inline __m256i FlatMaskAvx2(const FlatWindowAvx2& w, __m256i limits) {
  return _mm256_blend_epi16(_mm256_cmpgt_epi32(limits, w.even),
                            _mm256_cmpgt_epi32(limits, w.odd), 0xaa);
}

// The flatness measure D of a window is the sum of the squared differences
// of all pairs of its values, so a window holding two values r apart has
// D ≥ r² + 13 r² / 2 (that pair, and each other value with both): at least
// the limit when 15 r² ≥ 2 × limit. Every window of a line's positions k
// .. k + 7 holds the values at those positions, so where they span that
// much none of those 8 positions is flat and the filter leaves them as they
// are. The least such spread of |limit|, or -1 when no spread of bytes
// does.
int FlatSpreadOf(int limit) {
  if (limit <= 0) return 0;  // no D is below the limit
  for (int64_t r = 1; r < 256; ++r) {
    if (15 * r * r >= 2 * static_cast<int64_t>(limit)) return static_cast<int>(r);
  }
  return -1;
}

// Whether every byte of |range| is at least the bytes of |spread|.
VP8_AVX2 inline bool FlatSpreadAllAvx2(__m256i range, __m256i spread) {
  return _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(range, spread), range)) == -1;
}

// A block of 16 columns of a strip (16 rows, row l at |rows|[l] + |c|)
// turned into columns: afterwards u[m] holds, in its low 128-bit lane,
// rows 0..7 of columns 2m and 2m + 1 (8 bytes each, a byte a row) and in
// its high lane rows 8..15 of the same two, the form in which unpacking
// each half with zeros gives a column in 16-bit lanes, row l in lane l.
VP8_AVX2 inline void FlatColumnsIn16Avx2(const __m256i v[8], __m256i u[8]) {
  // v[l]: row l in the low lane, row l + 8 in the high lane.
  __m256i a[8], b[8];
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm256_unpacklo_epi8(v[2 * i], v[2 * i + 1]);      // columns 0..7, rows 2i, 2i+1
    a[2 * i + 1] = _mm256_unpackhi_epi8(v[2 * i], v[2 * i + 1]);  // columns 8..15
  }
  for (int i = 0; i < 2; ++i) {
    for (int h = 0; h < 2; ++h) {
      // rows 4i..4i+3 of columns 8h..8h+3 and 8h+4..8h+7
      b[4 * i + 2 * h] = _mm256_unpacklo_epi16(a[4 * i + h], a[4 * i + 2 + h]);
      b[4 * i + 2 * h + 1] = _mm256_unpackhi_epi16(a[4 * i + h], a[4 * i + 2 + h]);
    }
  }
  for (int q = 0; q < 4; ++q) {
    // rows 0..7 of columns 4q, 4q+1 (lo) and 4q+2, 4q+3 (hi)
    u[2 * q] = _mm256_unpacklo_epi32(b[q], b[4 + q]);
    u[2 * q + 1] = _mm256_unpackhi_epi32(b[q], b[4 + q]);
  }
}

// The inverse: p[m] holds rows 0..7 of columns m and m + 8 in its low lane
// (8 bytes each, a byte a row) and rows 8..15 of them in its high lane;
// afterwards r[l] holds row l (16 bytes, a byte a column) in its low lane
// and row l + 8 in its high lane.
VP8_AVX2 inline void FlatRowsOut16Avx2(const __m256i p[8], __m256i r[8]) {
  __m256i a[8], b[8];
  for (int i = 0; i < 4; ++i) {
    // rows 0..7 of columns 2i, 2i+1 (lo) and 8+2i, 8+2i+1 (hi)
    a[2 * i] = _mm256_unpacklo_epi8(p[2 * i], p[2 * i + 1]);
    a[2 * i + 1] = _mm256_unpackhi_epi8(p[2 * i], p[2 * i + 1]);
  }
  for (int h = 0; h < 2; ++h) {
    for (int i = 0; i < 2; ++i) {
      // columns 8h+4i..8h+4i+3, rows 0..3 (lo) and 4..7 (hi)
      b[4 * h + 2 * i] = _mm256_unpacklo_epi16(a[4 * i + h], a[4 * i + 2 + h]);
      b[4 * h + 2 * i + 1] = _mm256_unpackhi_epi16(a[4 * i + h], a[4 * i + 2 + h]);
    }
  }
  __m256i c[8];
  for (int h = 0; h < 2; ++h) {
    for (int j = 0; j < 2; ++j) {
      // columns 8h..8h+7 of rows 4j, 4j+1 (lo) and 4j+2, 4j+3 (hi)
      c[4 * h + 2 * j] = _mm256_unpacklo_epi32(b[4 * h + j], b[4 * h + 2 + j]);
      c[4 * h + 2 * j + 1] = _mm256_unpackhi_epi32(b[4 * h + j], b[4 * h + 2 + j]);
    }
  }
  for (int t = 0; t < 4; ++t) {
    // rows 2t and 2t + 1
    r[2 * t] = _mm256_unpacklo_epi64(c[t], c[4 + t]);
    r[2 * t + 1] = _mm256_unpackhi_epi64(c[t], c[4 + t]);
  }
}

// Column |c| of a strip's widened columns (see FlatAcrossStripAvx2).
VP8_AVX2 inline __m256i FlatWideColumnAvx2(const uint8_t* columns, int c) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(columns + (c + 8) * 32));
}

// Whether, in every row of the 16 columns |u| (as FlatColumnsIn16Avx2
// leaves them), columns 0..7 span at least |spread| and so do columns
// 8..15: then the filter along the rows leaves the block as it is (see
// FlatSpreadOf).
VP8_AVX2 inline bool FlatBlockKeptAvx2(const __m256i u[8], __m256i spread) {
  // Per byte the largest and smallest of the even columns of each half in
  // the low 8 bytes of a 128-bit lane, and of the odd ones in the high 8.
  __m256i most[2], least[2];
  for (int h = 0; h < 2; ++h) {
    const __m256i* v = u + 4 * h;
    most[h] = _mm256_max_epu8(_mm256_max_epu8(v[0], v[1]), _mm256_max_epu8(v[2], v[3]));
    least[h] = _mm256_min_epu8(_mm256_min_epu8(v[0], v[1]), _mm256_min_epu8(v[2], v[3]));
  }
  // Even with odd: the first half's rows in the low 8 bytes, the second's
  // in the high 8.
  const __m256i top = _mm256_max_epu8(_mm256_unpacklo_epi64(most[0], most[1]),
                                      _mm256_unpackhi_epi64(most[0], most[1]));
  const __m256i bottom = _mm256_min_epu8(_mm256_unpacklo_epi64(least[0], least[1]),
                                         _mm256_unpackhi_epi64(least[0], least[1]));
  return FlatSpreadAllAvx2(_mm256_subs_epu8(top, bottom), spread);
}

// Columns |c|..|c| + |n| - 1 (n at most 16) of a strip turned into widened
// columns at |columns| (32 bytes each, see FlatAcrossStripAvx2). True when
// the block is whole (16 columns), |keep| and the filter leaves it as it
// is (FlatBlockKeptAvx2 at |spread|): then its |valid| rows are written
// to |rows| as they are.
VP8_AVX2 inline bool FlatTransposeInAvx2(const uint8_t* const src_rows[16],
                                         uint8_t* const rows[16], int valid, int c, int n,
                                         uint8_t* columns, bool keep, __m256i spread) {
  __m256i v[8];
  if (n == 16) {
    if ((c & 63) == 0) {
      // The rows are read 16 bytes at a time, a line of each every four
      // blocks: fetch the lines 256 bytes on, as the frame often comes
      // from memory and 16 rows are too many streams for the hardware's
      // prefetching.
      for (int l = 0; l < 16; ++l) {
        _mm_prefetch(reinterpret_cast<const char*>(src_rows[l] + c + 256), _MM_HINT_T0);
      }
    }
    for (int l = 0; l < 8; ++l) {
      v[l] = _mm256_inserti128_si256(
          _mm256_castsi128_si256(
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(src_rows[l] + c))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(src_rows[l + 8] + c)), 1);
    }
  } else {
    for (int l = 0; l < 8; ++l) {
      alignas(32) uint8_t part[32] = {};
      memcpy(part, src_rows[l] + c, static_cast<size_t>(n));
      memcpy(part + 16, src_rows[l + 8] + c, static_cast<size_t>(n));
      v[l] = _mm256_load_si256(reinterpret_cast<const __m256i*>(part));
    }
  }
  __m256i u[8];
  FlatColumnsIn16Avx2(v, u);
  const __m256i zero = _mm256_setzero_si256();
  uint8_t* at = columns + (c + 8) * 32;
  if (n == 16) {
    for (int m = 0; m < 8; ++m) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(at + 2 * m * 32),
                         _mm256_unpacklo_epi8(u[m], zero));
      _mm256_store_si256(reinterpret_cast<__m256i*>(at + (2 * m + 1) * 32),
                         _mm256_unpackhi_epi8(u[m], zero));
    }
    if (!keep || !FlatBlockKeptAvx2(u, spread)) return false;
    for (int l = 0; l < 8 && l < valid; ++l) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[l] + c), _mm256_castsi256_si128(v[l]));
    }
    for (int l = 8; l < valid; ++l) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[l] + c),
                       _mm256_extracti128_si256(v[l - 8], 1));
    }
    return true;
  }
  for (int j = 0; j < n; ++j) {
    const __m256i w = j & 1 ? _mm256_unpackhi_epi8(u[j / 2], zero)
                            : _mm256_unpacklo_epi8(u[j / 2], zero);
    _mm256_store_si256(reinterpret_cast<__m256i*>(at + j * 32), w);
  }
  return false;
}

// The block of columns at |c| of a strip |cols| wide turned into columns,
// with the copies past the last column when it is the last block; whether
// the filter leaves the block as it is, which is then written (see
// FlatTransposeInAvx2).
VP8_AVX2 inline bool FlatTransposeBlockAvx2(const uint8_t* const src_rows[16],
                                            uint8_t* const rows[16], int valid, int c, int cols,
                                            uint8_t* columns, bool keep, __m256i spread) {
  const int n = std::min(16, cols - c);
  const bool kept = FlatTransposeInAvx2(src_rows, rows, valid, c, n, columns, keep, spread);
  if (c + n == cols) {
    const __m256i last = FlatWideColumnAvx2(columns, cols - 1);
    for (int i = 0; i < 9; ++i) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(columns + (cols + 8 + i) * 32), last);
    }
  }
  return kept;
}

// The window of column |c| of a strip's widened columns.
VP8_AVX2 inline FlatWindowAvx2 FlatColumnWindowAvx2(const uint8_t* columns, int c) {
  __m256i v[15];
  for (int i = -7; i <= 7; ++i) v[i + 7] = FlatWideColumnAvx2(columns, c + i);
  return FlatWindowOfAvx2(v);
}

// Filters one strip of 16 source rows into 16 destination rows (rows past
// the plane repeat its last one and are not written: |valid| rows are).
// Every source column is read before any destination column within 8 of
// it is written, so that |rows| may be |src_rows|. The lines of the
// |warm_rows| rows |warm| at the strip's columns are fetched into the cache
// as the strip goes, for a filter that writes them next.
VP8_AVX2 void FlatAcrossStripAvx2(const uint8_t* const src_rows[16], uint8_t* const rows[16],
                                  int valid, int cols, int limit, std::vector<uint8_t>* scratch,
                                  const uint8_t* const* warm = nullptr, int warm_rows = 0) {
  // Column c of the strip at columns[(c + 8) * 32] in 16-bit lanes (row l
  // in lane l), with 8 copies of the first column before and 9 of the last
  // after it. The strip goes in blocks of 16 columns, each turned into
  // columns just before the window reaches it (one block ahead of the one
  // filtered) and written back as soon as it is filtered.
  const size_t entries = static_cast<size_t>(cols) + 17;
  const size_t bytes = entries * 32 + 32;
  if (scratch->size() < bytes) scratch->resize(bytes);
  uint8_t* columns = reinterpret_cast<uint8_t*>(
      (reinterpret_cast<uintptr_t>(scratch->data()) + 31) & ~static_cast<uintptr_t>(31));
  // Blocks whose rows span enough are copied rather than filtered; the
  // window is summed afresh at the next block filtered.
  const int least = FlatSpreadOf(limit);
  const bool keep = least >= 0;
  const __m256i spread = _mm256_set1_epi8(static_cast<char>(std::max(least, 0)));
  bool kept = FlatTransposeBlockAvx2(src_rows, rows, valid, 0, cols, columns, keep, spread);
  {
    const __m256i first = FlatWideColumnAvx2(columns, 0);
    for (int i = 0; i < 8; ++i) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(columns + i * 32), first);
    }
  }
  FlatWindowAvx2 w{};
  bool fresh = false;  // w is the window of the block's first column
  const __m256i limits = _mm256_set1_epi32(limit);
  const __m256i eight = _mm256_set1_epi16(8);
  // The results of columns j and j + 8 of a block packed into packed[j]
  // (lanes as FlatRowsOut16Avx2 takes them); those of j < 8 wait in held[j].
  alignas(32) __m256i held[8];
  alignas(32) __m256i packed[8];
  for (int c = 0; c < cols; c += 16) {
    const bool block_kept = kept;
    if (c + 16 < cols) {
      kept = FlatTransposeBlockAvx2(src_rows, rows, valid, c + 16, cols, columns, keep, spread);
    }
    if ((c & 63) == 0) {
      for (int l = 0; l < warm_rows; ++l) {
        _mm_prefetch(reinterpret_cast<const char*>(warm[l] + c), _MM_HINT_T0);
      }
    }
    if (block_kept) {
      // Written as it was read, ahead of the block before it (the same
      // bytes when |rows| is |src_rows|); its window sums are not needed.
      fresh = false;
      continue;
    }
    if (!fresh) {
      w = FlatColumnWindowAvx2(columns, c);
      fresh = true;
    }
    const int n = std::min(16, cols - c);
    if (n < 16) {
      for (int j = 0; j < 8; ++j) held[j] = _mm256_setzero_si256();
    }
    for (int j = 0; j < n; ++j) {
      const int k = c + j;
      const __m256i p = FlatWideColumnAvx2(columns, k);
      const __m256i flat = FlatMaskAvx2(w, limits);
      const __m256i smooth =
          _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(w.sum, p), eight), 4);
      const __m256i out = _mm256_blendv_epi8(p, smooth, flat);
      if (j < 8) {
        held[j] = out;
      } else {
        packed[j - 8] = _mm256_packus_epi16(held[j - 8], out);
      }
      FlatSlideAvx2(FlatWideColumnAvx2(columns, k + 8), FlatWideColumnAvx2(columns, k - 7), &w);
    }
    for (int j = std::max(n, 8); j < 16; ++j) {
      packed[j - 8] = _mm256_packus_epi16(held[j - 8], _mm256_setzero_si256());
    }
    __m256i r[8];
    FlatRowsOut16Avx2(packed, r);
    if (n == 16) {
      for (int l = 0; l < 8 && l < valid; ++l) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[l] + c), _mm256_castsi256_si128(r[l]));
      }
      for (int l = 8; l < valid; ++l) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[l] + c),
                         _mm256_extracti128_si256(r[l - 8], 1));
      }
    } else {
      for (int l = 0; l < valid; ++l) {
        alignas(32) uint8_t part[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(part), r[l & 7]);
        memcpy(rows[l] + c, part + (l & 8) * 2, static_cast<size_t>(n));
      }
    }
  }
}

// ---- The flat-area filter down the columns ----

// The dither of row k (k mod 128) for 16 columns in 16-bit lanes: both
// halves take that of columns 0..7 of a group of 8.
struct FlatDithersAvx2 {
  alignas(32) uint16_t lanes[128][16];
};

const FlatDithersAvx2& FlatDitherTableAvx2() {
  static const FlatDithersAvx2 table = [] {
    FlatDithersAvx2 t;
    for (int k = 0; k < 128; ++k) {
      for (int j = 0; j < 16; ++j) t.lanes[k][j] = vp8_postproc_rv[k + j % 8];
    }
    return t;
  }();
  return table;
}

// Row |r| (clamped to the plane) of 16 columns, widened.
VP8_AVX2 inline __m256i FlatRowAvx2(const uint8_t* plane, int stride, int rows, int r) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(
      plane + static_cast<ptrdiff_t>(std::clamp(r, 0, rows - 1)) * stride)));
}

// The filter's result for |p| with its window |w| and |dither|.
VP8_AVX2 inline __m256i FlatDownResultAvx2(__m256i p, __m256i dither, const FlatWindowAvx2& w,
                                           __m256i limits) {
  const __m256i smooth =
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(dither, w.sum), p), 4);
  return _mm256_blendv_epi8(p, smooth, FlatMaskAvx2(w, limits));
}

// 16 columns from |plane| in place.
VP8_AVX2 void FlatDownGroup16Avx2(uint8_t* plane, int stride, int rows, int limit) {
  __m256i ring[16];
  for (int r = -7; r <= 7; ++r) ring[r & 15] = FlatRowAvx2(plane, stride, rows, r);
  FlatWindowAvx2 w;
  {
    __m256i v[15];
    for (int r = -7; r <= 7; ++r) v[r + 7] = ring[r & 15];
    w = FlatWindowOfAvx2(v);
  }
  const __m256i limits = _mm256_set1_epi32(limit);
  const FlatDithersAvx2& dithers = FlatDitherTableAvx2();
  for (int k = 0; k < rows; ++k) {
    const __m256i p = ring[k & 15];
    const __m256i dither =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(dithers.lanes[k & 127]));
    const __m256i out = FlatDownResultAvx2(p, dither, w, limits);
    const __m256i bytes = _mm256_packus_epi16(out, out);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane + static_cast<ptrdiff_t>(k) * stride),
                     _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08)));
    const __m256i leaving = ring[(k - 7) & 15];
    ring[(k + 8) & 15] = FlatRowAvx2(plane, stride, rows, k + 8);
    FlatSlideAvx2(ring[(k + 8) & 15], leaving, &w);
  }
}

// The 32 bytes at |p| (|Wide|), else the 16 there in the low half.
template <bool Wide>
VP8_AVX2 inline __m256i FlatLineBytesAvx2(const uint8_t* p) {
  return Wide ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
              : _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Lines |at|..|at| + 7 at |column| (32 columns, |Wide|, else 16) into
// |v|, and whether every column of them spans at least |spread| (see
// FlatSpreadOf).
template <bool Wide>
VP8_AVX2 inline bool FlatLinesKeptAvx2(const uint8_t* const* line, int at, int column,
                                       __m256i spread, __m256i v[8]) {
  v[0] = FlatLineBytesAvx2<Wide>(line[at] + column);
  __m256i most = v[0], least = v[0];
  for (int r = 1; r < 8; ++r) {
    v[r] = FlatLineBytesAvx2<Wide>(line[at + r] + column);
    most = _mm256_max_epu8(most, v[r]);
    least = _mm256_min_epu8(least, v[r]);
  }
  __m256i range = _mm256_subs_epu8(most, least);
  // The high 16 bytes of the narrow lines are not loaded: any spread does.
  if (!Wide) range = _mm256_inserti128_si256(range, _mm256_castsi256_si128(spread), 1);
  return FlatSpreadAllAvx2(range, spread);
}

// Rows |first|..|end| of 16 columns (|Wide|: 32) filtered down into
// |plane| (the columns at |plane|), the windows in |w| (two for 32
// columns: the first for columns 0..7 and 16..23, the second for 8..15
// and 24..31, the lanes in which unpacking a row of 32 bytes with zeros
// widens it and packing the two puts it back). |lines|[r - first + 7] is
// row r as it was before this filter, r from first - 7 to end + 7 (clamped
// to the plane), and |column| the offset of the columns in it.
template <bool Wide>
VP8_AVX2 inline void FlatLineAvx2(const uint8_t* const* line, int r, int column, __m256i v[2]) {
  if (Wide) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line[r] + column));
    v[0] = _mm256_unpacklo_epi8(bytes, _mm256_setzero_si256());
    v[1] = _mm256_unpackhi_epi8(bytes, _mm256_setzero_si256());
  } else {
    v[0] = _mm256_cvtepu8_epi16(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(line[r] + column)));
  }
}

template <bool Wide>
VP8_AVX2 void FlatDownRowsAvx2(const uint8_t* const* lines, int column, uint8_t* plane,
                               int stride, int first, int end, int limit, FlatWindowAvx2* w,
                               uint8_t* fresh) {
  constexpr int kHalves = Wide ? 2 : 1;
  const uint8_t* const* line = lines + 7;  // row first at line[0]
  if (first == 0) *fresh = 0;
  const __m256i limits = _mm256_set1_epi32(limit);
  FlatWindowAvx2 win[kHalves];
  for (int h = 0; h < kHalves; ++h) win[h] = w[h];
  const FlatDithersAvx2& dithers = FlatDitherTableAvx2();
  // Runs of 8 rows whose columns span enough are copied rather than
  // filtered; the windows are summed afresh at the next row filtered.
  const int least = FlatSpreadOf(limit);
  const __m256i spread = _mm256_set1_epi8(static_cast<char>(std::max(least, 0)));
  uint8_t* out_row = plane + static_cast<ptrdiff_t>(first) * stride;
  for (int k = first; k < end;) {
    const int at = k - first;
    const int run_end = std::min(k + 8, end);
    __m256i run[8];
    if (least >= 0 && run_end == k + 8 &&
        FlatLinesKeptAvx2<Wide>(line, at, column, spread, run)) {
      for (int r = 0; r < 8; ++r, out_row += stride) {
        if (Wide) {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(out_row), run[r]);
        } else {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out_row), _mm256_castsi256_si128(run[r]));
        }
      }
      k = run_end;
      *fresh = 0;
      continue;
    }
    if (!*fresh) {
      __m256i v[kHalves][15];
      for (int r = -7; r <= 7; ++r) {
        __m256i row[2];
        FlatLineAvx2<Wide>(line, at + r, column, row);
        for (int h = 0; h < kHalves; ++h) v[h][r + 7] = row[h];
      }
      for (int h = 0; h < kHalves; ++h) win[h] = FlatWindowOfAvx2(v[h]);
      *fresh = 1;
    }
    for (; k < run_end; ++k, out_row += stride) {
      const int row_at = k - first;
      __m256i p[2], entering[2], leaving[2];
      FlatLineAvx2<Wide>(line, row_at, column, p);
      FlatLineAvx2<Wide>(line, row_at + 8, column, entering);
      FlatLineAvx2<Wide>(line, row_at - 7, column, leaving);
      const __m256i dither =
          _mm256_load_si256(reinterpret_cast<const __m256i*>(dithers.lanes[k & 127]));
      __m256i out[2];
      for (int h = 0; h < kHalves; ++h) {
        out[h] = FlatDownResultAvx2(p[h], dither, win[h], limits);
        FlatSlideAvx2(entering[h], leaving[h], &win[h]);
      }
      if (Wide) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out_row),
                            _mm256_packus_epi16(out[0], out[1]));
      } else {
        const __m256i bytes = _mm256_packus_epi16(out[0], out[0]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out_row),
                         _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08)));
      }
    }
  }
  for (int h = 0; h < kHalves; ++h) w[h] = win[h];
}

}  // namespace

namespace {

// vp8_postproc_flatten_avx2, with |smooth| (when given) first smoothing
// each strip of 16 rows from |smoothed| into |src| just before the strip is
// read there (|src| then being |dst|, the plane the smoothing writes).
void FlattenStripsAvx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                       int rows, int cols, int limit, vp8_postproc_down_across_fn smooth,
                       const uint8_t* smoothed, int smoothed_stride, int smooth_limit) {
  if (rows <= 0 || cols <= 0) return;
  // Rows flattened along the rows wait in a ring of 32 for the filter down
  // the columns, which follows 8 rows behind: row k needs rows k - 7 .. k + 8
  // as the first filter left them.
  const int groups = cols / 16;
  const int ring_stride = (cols + 31) & ~31;
  thread_local std::vector<uint8_t> ring;
  thread_local std::vector<uint8_t> scratch;
  thread_local std::vector<FlatWindowAvx2> windows;
  static_assert(alignof(FlatWindowAvx2) == 32, "the windows are stored with aligned moves");
  if (ring.size() < static_cast<size_t>(ring_stride) * 32) {
    ring.resize(static_cast<size_t>(ring_stride) * 32);
  }
  if (windows.size() < static_cast<size_t>(groups)) windows.resize(static_cast<size_t>(groups));
  // Whether a group's window is that of the next row it filters.
  thread_local std::vector<uint8_t> fresh;
  if (fresh.size() < static_cast<size_t>(groups)) fresh.resize(static_cast<size_t>(groups));
  uint8_t* at = ring.data();
  auto ring_row = [&](int r) { return at + static_cast<ptrdiff_t>(r & 31) * ring_stride; };
  // Columns past the last group are filtered down in |dst| at the end.
  const int tail = 16 * groups;
  int done = 0;  // rows filtered down
  for (int r = 0; r < rows; r += 16) {
    const uint8_t* from[16];
    uint8_t* to[16];
    for (int l = 0; l < 16; ++l) {
      const int row = std::min(r + l, rows - 1);
      from[l] = src + static_cast<ptrdiff_t>(row) * src_stride;
      to[l] = ring_row(row);
    }
    const int valid = std::min(16, rows - r);
    if (smooth != nullptr) {
      // The rows smoothed so far and those filtered down are all above
      // this strip, whose rows nothing has read yet.
      smooth(smoothed + static_cast<ptrdiff_t>(r) * smoothed_stride,
             const_cast<uint8_t*>(from[0]), smoothed_stride, src_stride, valid, cols,
             smooth_limit);
    }
    if (smooth == nullptr && r + 16 < rows) {
      // The first lines of the next strip's rows, which the strip's own
      // fetching ahead (see FlatTransposeInAvx2) only reaches from their
      // fifth line on.
      for (int l = 0; l < 16; ++l) {
        const uint8_t* next = src + static_cast<ptrdiff_t>(std::min(r + 16 + l, rows - 1)) *
                                        src_stride;
        for (int c = 0; c < 256 && c < cols; c += 64) {
          _mm_prefetch(reinterpret_cast<const char*>(next + c), _MM_HINT_T0);
        }
      }
    }
    const int ready = r + valid >= rows ? rows : r + valid - 8;
    // The rows the filter down the columns writes next (done .. ready),
    // fetched while the strip is filtered along its rows: the output plane
    // is often out of the cache since the last frame.
    uint8_t* written[24];
    int writing = 0;
    for (int k = done; k < ready && writing < 24; ++k) {
      written[writing++] = dst + static_cast<ptrdiff_t>(k) * dst_stride;
    }
    FlatAcrossStripAvx2(from, to, valid, cols, limit, &scratch, written, writing);
    if (tail < cols) {
      for (int l = 0; l < valid; ++l) {
        memcpy(dst + static_cast<ptrdiff_t>(r + l) * dst_stride + tail, to[l] + tail,
               static_cast<size_t>(cols - tail));
      }
    }
    // Rows done - 7 .. ready + 7 in the ring (ready - done is at most 24,
    // in the last strip).
    const uint8_t* lines[40];
    for (int k = done - 7; k < ready + 8; ++k) {
      lines[k - done + 7] = ring_row(std::clamp(k, 0, rows - 1));
    }
    // Two groups of 16 columns at a time, and the last one alone.
    int g = 0;
    for (; g + 2 <= groups; g += 2) {
      FlatDownRowsAvx2<true>(lines, 16 * g, dst + 16 * g, dst_stride, done, ready, limit,
                             &windows[static_cast<size_t>(g)], &fresh[static_cast<size_t>(g)]);
    }
    if (g < groups) {
      FlatDownRowsAvx2<false>(lines, 16 * g, dst + 16 * g, dst_stride, done, ready, limit,
                              &windows[static_cast<size_t>(g)], &fresh[static_cast<size_t>(g)]);
    }
    done = ready;
  }
  if (tail < cols) vp8_postproc_mb_down_sse2(dst + tail, dst_stride, rows, cols - tail, limit);
}

}  // namespace

void vp8_postproc_flatten_avx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                               int rows, int cols, int limit) {
  FlattenStripsAvx2(src, src_stride, dst, dst_stride, rows, cols, limit, nullptr, nullptr, 0, 0);
}

void vp8_postproc_smooth_and_flatten_avx2(vp8_postproc_down_across_fn smooth, const uint8_t* src,
                                          int src_stride, uint8_t* dst, int dst_stride, int rows,
                                          int cols, int smooth_limit, int flat_limit) {
  FlattenStripsAvx2(dst, dst_stride, dst, dst_stride, rows, cols, flat_limit, smooth, src,
                    src_stride, smooth_limit);
}

void vp8_postproc_down_and_across_avx2(const uint8_t* src, uint8_t* dst, int src_stride,
                                       int dst_stride, int rows, int cols, int limit) {
  if (limit <= 0) {
    // Nothing is smoothed (see the SSE2 form).
    vp8_postproc_copy_with_margins(src, dst, src_stride, dst_stride, rows, cols);
    return;
  }
  PpDownAndAcrossAvx2(src, dst, src_stride, dst_stride, rows, cols, limit);
}

void vp8_postproc_mb_across_avx2(const uint8_t* src, int src_stride, uint8_t* dst,
                                 int dst_stride, int rows, int cols, int limit) {
  if (cols <= 0) return;
  // The strip's columns and results, kept by the thread between calls
  // (post-processing calls this a strip of 16 rows at a time).
  thread_local std::vector<uint8_t> scratch;
  for (int r = 0; r < rows; r += 16) {
    const uint8_t* from[16];
    uint8_t* to[16];
    for (int l = 0; l < 16; ++l) {
      const ptrdiff_t row = std::min(r + l, rows - 1);
      from[l] = src + row * src_stride;
      to[l] = dst + row * dst_stride;
    }
    FlatAcrossStripAvx2(from, to, std::min(16, rows - r), cols, limit, &scratch);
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
