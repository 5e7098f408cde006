// Six-tap prediction of the 16- and 8-wide blocks with AVX2, with the
// arithmetic of the SSSE3 forms (pmaddubsw on the tap pairs (0, 5),
// (1, 3), (2, 4), added with saturation in that order, then the rounding):
// across the rows the tap pairs of 8 outputs are gathered from one 128-bit
// lane by byte shuffles, so a register holds 16 outputs (a 16-wide row, or
// two 8-wide rows); down the columns a register holds two rows' byte pairs.
// The U and V 8×8 blocks of one vector go together, a plane a lane. Loads
// stay within the pixels the plain filter reads. A pass whose offset is 0
// is a copy and is skipped; where it is the pass across, the U and V pass
// down the columns takes the taps in adjacent pairs instead, exact in 16
// bits.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "vpk/core/vp8_tables.h"
#include "vpk/dsp/vp8_simd.h"

#define VP8_AVX2 __attribute__((target("avx2")))

namespace {

struct SixTapPairsAvx2 {
  __m256i p05, p13, p24;
};

// The tap pairs (0, 5), (1, 3), (2, 4) of every offset as the byte pairs
// pmaddubsw takes, built once.
struct SixTapPairTable {
  int16_t pairs[8][3];
};

SixTapPairTable BuildSixTapPairTable() {
  SixTapPairTable t{};
  const int taps[3][2] = {{0, 5}, {1, 3}, {2, 4}};
  for (int offset = 0; offset < 8; ++offset) {
    for (int i = 0; i < 3; ++i) {
      const int lo = vp8_sixtap_taps[offset][taps[i][0]] & 255;
      const int hi = vp8_sixtap_taps[offset][taps[i][1]] & 255;
      t.pairs[offset][i] = static_cast<int16_t>((hi << 8) | lo);
    }
  }
  return t;
}

const SixTapPairTable kSixTapPairTable = BuildSixTapPairTable();

VP8_AVX2 inline SixTapPairsAvx2 SixTapPairsForAvx2(int offset) {
  const int16_t* p = kSixTapPairTable.pairs[offset];
  return {_mm256_set1_epi16(p[0]), _mm256_set1_epi16(p[1]), _mm256_set1_epi16(p[2])};
}

// ((x13 * p13 + x24 * p24 + x05 * p05 + 64) >> 7) with the SSSE3 forms'
// saturating order, as 16-bit values.
VP8_AVX2 inline __m256i SixTapSumAvx2(__m256i x05, __m256i x13, __m256i x24,
                                      const SixTapPairsAvx2& k) {
  __m256i sum = _mm256_maddubs_epi16(x13, k.p13);
  sum = _mm256_adds_epi16(sum, _mm256_maddubs_epi16(x24, k.p24));
  sum = _mm256_adds_epi16(sum, _mm256_maddubs_epi16(x05, k.p05));
  sum = _mm256_adds_epi16(sum, _mm256_set1_epi16(64));
  return _mm256_srai_epi16(sum, 7);
}

// The filter down the columns over six windows of rows, w[i] holding the
// rows at tap i - 2 of its outputs: in each lane the bytes of the output
// from the windows' low halves, then those from their high halves.
VP8_AVX2 inline __attribute__((always_inline)) __m256i SixTapDownPackAvx2(
    const __m256i w[6], const SixTapPairsAvx2& k) {
  const __m256i lo = SixTapSumAvx2(_mm256_unpacklo_epi8(w[0], w[5]),
                                   _mm256_unpacklo_epi8(w[1], w[3]),
                                   _mm256_unpacklo_epi8(w[2], w[4]), k);
  const __m256i hi = SixTapSumAvx2(_mm256_unpackhi_epi8(w[0], w[5]),
                                   _mm256_unpackhi_epi8(w[1], w[3]),
                                   _mm256_unpackhi_epi8(w[2], w[4]), k);
  return _mm256_packus_epi16(lo, hi);
}

// Byte shuffles that gather the pixel pairs at taps (0, 5), (1, 3) and
// (2, 4) of 8 outputs from each 128-bit lane.
struct SixTapGatherAvx2 {
  __m256i m05, m13, m24;
};

// Where pixel |p| (counted from tap -2 of output 0) sits in a lane loaded
// as |kind|: 0 one 16-byte load at tap -2 of output 0; 1 one 16-byte load
// five pixels further on; 2 two 8-byte loads, at taps -2 and +3 of output 0.
constexpr int SixTapLanePosition(int kind, int p) {
  return kind == 0 ? p : kind == 1 ? p - 5 : (p < 8 ? p : p + 3);
}

// The shuffle bytes of tap pair (a, b) for a low lane of |low_kind| whose
// outputs start at pixel |low_first| and a high lane of |high_kind| from
// |high_first|.
struct SixTapMask {
  alignas(32) int8_t bytes[32];
};

constexpr SixTapMask SixTapMaskFor(int low_kind, int high_kind, int low_first, int high_first,
                                   int a, int b) {
  SixTapMask m{};
  for (int i = 0; i < 8; ++i) {
    m.bytes[2 * i] = static_cast<int8_t>(SixTapLanePosition(low_kind, low_first + i + a));
    m.bytes[2 * i + 1] = static_cast<int8_t>(SixTapLanePosition(low_kind, low_first + i + b));
    m.bytes[16 + 2 * i] = static_cast<int8_t>(SixTapLanePosition(high_kind, high_first + i + a));
    m.bytes[16 + 2 * i + 1] =
        static_cast<int8_t>(SixTapLanePosition(high_kind, high_first + i + b));
  }
  return m;
}

// A 16-wide row: outputs 0..7 from a load at tap -2, 8..15 from one at +3.
constexpr SixTapMask kSixTapWide[3] = {SixTapMaskFor(0, 1, 0, 8, 0, 5),
                                       SixTapMaskFor(0, 1, 0, 8, 1, 3),
                                       SixTapMaskFor(0, 1, 0, 8, 2, 4)};
// Two 8-wide rows, each lane from two 8-byte loads.
constexpr SixTapMask kSixTapNarrow[3] = {SixTapMaskFor(2, 2, 0, 0, 0, 5),
                                         SixTapMaskFor(2, 2, 0, 0, 1, 3),
                                         SixTapMaskFor(2, 2, 0, 0, 2, 4)};

VP8_AVX2 inline SixTapGatherAvx2 SixTapGatherOf(const SixTapMask masks[3]) {
  auto load = [](const SixTapMask& m) {
    return reinterpret_cast<const __m256i*>(m.bytes);
  };
  return {_mm256_load_si256(load(masks[0])), _mm256_load_si256(load(masks[1])),
          _mm256_load_si256(load(masks[2]))};
}

VP8_AVX2 inline __m256i SixTapAcrossAvx2(__m256i x, const SixTapGatherAvx2& g,
                                         const SixTapPairsAvx2& k) {
  return SixTapSumAvx2(_mm256_shuffle_epi8(x, g.m05), _mm256_shuffle_epi8(x, g.m13),
                       _mm256_shuffle_epi8(x, g.m24), k);
}

VP8_AVX2 inline __m128i SixTapLoad16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

VP8_AVX2 inline __m128i SixTapLoad8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

VP8_AVX2 inline __m256i SixTapJoin(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// The 13 pixels an 8-wide output row reads (taps -2..+3 of outputs 0..7)
// from |p| (at output 0), as lane kind 2.
VP8_AVX2 inline __m128i SixTapLoadNarrowRow(const uint8_t* p) {
  return _mm_unpacklo_epi64(SixTapLoad8(p - 2), SixTapLoad8(p + 3));
}

inline const uint8_t* SixTapRow(const uint8_t* src, int stride, int r) {
  return src + static_cast<ptrdiff_t>(r) * stride;
}

// The 16 outputs of the 16-wide row at |p|.
VP8_AVX2 inline __m256i SixTapWideRowAvx2(const uint8_t* p, const SixTapGatherAvx2& g,
                                          const SixTapPairsAvx2& k) {
  return SixTapAcrossAvx2(SixTapJoin(SixTapLoad16(p - 2), SixTapLoad16(p + 3)), g, k);
}

// The 8 outputs of the 8-wide rows at |p0| and |p1|, one a lane.
VP8_AVX2 inline __m256i SixTapNarrowRowsAvx2(const uint8_t* p0, const uint8_t* p1,
                                             const SixTapGatherAvx2& g,
                                             const SixTapPairsAvx2& k) {
  return SixTapAcrossAvx2(SixTapJoin(SixTapLoadNarrowRow(p0), SixTapLoadNarrowRow(p1)), g, k);
}

// The low or the high 8 bytes of |v| to row |r|.
VP8_AVX2 inline void SixTapStoreLow(uint8_t* dst, int stride, int r, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + static_cast<ptrdiff_t>(r) * stride), v);
}

VP8_AVX2 inline void SixTapStoreHigh(uint8_t* dst, int stride, int r, __m128i v) {
  _mm_storeh_pd(reinterpret_cast<double*>(dst + static_cast<ptrdiff_t>(r) * stride),
                _mm_castsi128_pd(v));
}

// Rows r and r + 1 of |src| in the two lanes.
VP8_AVX2 inline __m256i SixTapRowPairAvx2(const uint8_t* src, int stride, int r) {
  const uint8_t* p = SixTapRow(src, stride, r);
  return SixTapJoin(SixTapLoad16(p), SixTapLoad16(p + stride));
}

// The pass across the rows of a 16-wide block: |rows| rows from |src| to
// |dst|.
VP8_AVX2 void SixTapAcross16Avx2(const uint8_t* src, int src_stride, int rows,
                                 const SixTapPairsAvx2& k, uint8_t* dst, int dst_stride) {
  const SixTapGatherAvx2 g = SixTapGatherOf(kSixTapWide);
  int r = 0;
  for (; r + 2 <= rows; r += 2) {
    const __m256i a = SixTapWideRowAvx2(SixTapRow(src, src_stride, r), g, k);
    const __m256i b = SixTapWideRowAvx2(SixTapRow(src, src_stride, r + 1), g, k);
    const __m256i both = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xd8);
    uint8_t* d = dst + static_cast<ptrdiff_t>(r) * dst_stride;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(both));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + dst_stride),
                     _mm256_extracti128_si256(both, 1));
  }
  if (r < rows) {
    const __m256i a = SixTapWideRowAvx2(SixTapRow(src, src_stride, r), g, k);
    const __m256i one = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, a), 0xd8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<ptrdiff_t>(r) * dst_stride),
                     _mm256_castsi256_si128(one));
  }
}

// The pass across the rows of an 8-wide block: two rows a register.
VP8_AVX2 void SixTapAcross8Avx2(const uint8_t* src, int src_stride, int rows,
                                const SixTapPairsAvx2& k, uint8_t* dst, int dst_stride) {
  const SixTapGatherAvx2 g = SixTapGatherOf(kSixTapNarrow);
  int r = 0;
  for (; r + 4 <= rows; r += 4) {
    const __m256i a = SixTapNarrowRowsAvx2(SixTapRow(src, src_stride, r),
                                           SixTapRow(src, src_stride, r + 1), g, k);
    const __m256i b = SixTapNarrowRowsAvx2(SixTapRow(src, src_stride, r + 2),
                                           SixTapRow(src, src_stride, r + 3), g, k);
    // Lanes: rows r, r + 2 | rows r + 1, r + 3.
    const __m256i packed = _mm256_packus_epi16(a, b);
    const __m128i low = _mm256_castsi256_si128(packed);
    const __m128i high = _mm256_extracti128_si256(packed, 1);
    SixTapStoreLow(dst, dst_stride, r, low);
    SixTapStoreLow(dst, dst_stride, r + 1, high);
    SixTapStoreHigh(dst, dst_stride, r + 2, low);
    SixTapStoreHigh(dst, dst_stride, r + 3, high);
  }
  for (; r < rows; r += 2) {
    const bool pair = r + 1 < rows;
    const __m256i a = SixTapNarrowRowsAvx2(SixTapRow(src, src_stride, r),
                                           SixTapRow(src, src_stride, pair ? r + 1 : r), g, k);
    const __m256i packed = _mm256_packus_epi16(a, a);
    SixTapStoreLow(dst, dst_stride, r, _mm256_castsi256_si128(packed));
    if (pair) SixTapStoreLow(dst, dst_stride, r + 1, _mm256_extracti128_si256(packed, 1));
  }
}

// The pass down the columns of a 16-wide block: output rows r and r + 1 in
// the two lanes, from row pairs (k, k + 1).
VP8_AVX2 void SixTapDown16Avx2(const uint8_t* src, int src_stride, int rows,
                               const SixTapPairsAvx2& k, uint8_t* dst, int dst_stride) {
  // y[i]: rows (r - 2 + i, r - 1 + i).
  __m256i y[6];
  for (int i = 0; i < 4; ++i) y[i] = SixTapRowPairAvx2(src, src_stride, i - 2);
  for (int r = 0; r < rows; r += 2) {
    y[4] = SixTapRowPairAvx2(src, src_stride, r + 2);
    y[5] = SixTapRowPairAvx2(src, src_stride, r + 3);
    const __m256i out = SixTapDownPackAvx2(y, k);
    uint8_t* d = dst + static_cast<ptrdiff_t>(r) * dst_stride;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(out));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + dst_stride), _mm256_extracti128_si256(out, 1));
    for (int i = 0; i < 4; ++i) y[i] = y[i + 2];
  }
}

// Four 8-wide rows in one register, in order: rows 4q..4q + 3 of the H + 5
// rows (from tap -2 of output row 0) that the pass down the columns reads.
template <int H>
struct SixTapQuads {
  static constexpr int kRows = H + 5;
  static constexpr int kCount = (kRows + 3) / 4;
  __m256i q[kCount];
};

// The rows filtered across (from |src| at tap -2 of output row 0).
template <int H>
VP8_AVX2 void SixTapAcrossToQuadsAvx2(const uint8_t* src, int src_stride,
                                      const SixTapPairsAvx2& k, SixTapQuads<H>* out) {
  const SixTapGatherAvx2 g = SixTapGatherOf(kSixTapNarrow);
  constexpr int kRows = SixTapQuads<H>::kRows;
  for (int n = 0; n < SixTapQuads<H>::kCount; ++n) {
    const int r = 4 * n;
    // Rows beyond the last repeat it (their results are never used); a
    // last quad of one or two rows filters them once.
    auto row = [&](int i) { return SixTapRow(src, src_stride, r + i < kRows ? r + i : kRows - 1); };
    const __m256i a = SixTapNarrowRowsAvx2(row(0), row(1), g, k);
    const __m256i b = r + 2 < kRows ? SixTapNarrowRowsAvx2(row(2), row(3), g, k) : a;
    // Lanes r, r + 2 | r + 1, r + 3, put in order.
    out->q[n] = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xd8);
  }
}

// The rows as they are.
template <int H>
VP8_AVX2 void SixTapCopyToQuadsAvx2(const uint8_t* src, int src_stride, SixTapQuads<H>* out) {
  constexpr int kRows = SixTapQuads<H>::kRows;
  for (int n = 0; n < SixTapQuads<H>::kCount; ++n) {
    const int r = 4 * n;
    auto row = [&](int i) { return SixTapRow(src, src_stride, r + i < kRows ? r + i : kRows - 1); };
    const __m128i low = _mm_castpd_si128(_mm_loadh_pd(
        _mm_castsi128_pd(SixTapLoad8(row(0))), reinterpret_cast<const double*>(row(1))));
    const __m128i high = _mm_castpd_si128(_mm_loadh_pd(
        _mm_castsi128_pd(SixTapLoad8(row(2))), reinterpret_cast<const double*>(row(3))));
    out->q[n] = SixTapJoin(low, high);
  }
}

// Rows j..j + 3 of the quads.
template <int H>
VP8_AVX2 inline __m256i SixTapWindowAvx2(const SixTapQuads<H>& quads, int j) {
  const int n = j / 4;
  const int b = j % 4;
  if (b == 0) return quads.q[n];
  const __m256i t = _mm256_permute2x128_si256(quads.q[n], quads.q[n + 1], 0x21);
  if (b == 1) return _mm256_alignr_epi8(t, quads.q[n], 8);
  if (b == 2) return t;
  return _mm256_alignr_epi8(quads.q[n + 1], t, 8);
}

// The pass down the columns of an 8-wide block: output rows r..r + 3 from
// the windows at rows r..r + 5.
template <int H>
VP8_AVX2 void SixTapDownFromQuadsAvx2(const SixTapQuads<H>& quads, const SixTapPairsAvx2& k,
                                      uint8_t* dst, int dst_stride) {
  for (int r = 0; r < H; r += 4) {
    __m256i z[6];
    for (int i = 0; i < 6; ++i) z[i] = SixTapWindowAvx2(quads, r + i);
    // Low halves: output rows r, r + 2; high halves: r + 1, r + 3.
    // Lanes: rows r, r + 1 | rows r + 2, r + 3.
    const __m256i out = SixTapDownPackAvx2(z, k);
    const __m128i low = _mm256_castsi256_si128(out);
    const __m128i high = _mm256_extracti128_si256(out, 1);
    SixTapStoreLow(dst, dst_stride, r, low);
    SixTapStoreHigh(dst, dst_stride, r + 1, low);
    SixTapStoreLow(dst, dst_stride, r + 2, high);
    SixTapStoreHigh(dst, dst_stride, r + 3, high);
  }
}

// Asks for the cache lines one line to the right of the rows an 8-wide
// block reads (taps -2..+3 of its H rows): the chroma blocks of the next
// macroblocks of the row start 8 pixels further on, and their first touch
// of a line otherwise waits for memory.
template <int H>
VP8_AVX2 inline void SixTapPrefetchNextAvx2(const uint8_t* src, int src_stride) {
  const char* p = reinterpret_cast<const char*>(src) + 64 - 2 * static_cast<ptrdiff_t>(src_stride);
  for (int r = 0; r < H + 5; ++r) {
    _mm_prefetch(p + static_cast<ptrdiff_t>(r) * src_stride, _MM_HINT_T0);
  }
}

template <int W, int H>
VP8_AVX2 void SixTapBlockAvx2(const uint8_t* src, int src_stride, int frac_x, int frac_y,
                              uint8_t* dst, int dst_stride) {
  if constexpr (W == 8) SixTapPrefetchNextAvx2<H>(src, src_stride);
  if (frac_x == 0 && frac_y == 0) {
    for (int r = 0; r < H; ++r) {
      memcpy(dst + static_cast<ptrdiff_t>(r) * dst_stride,
             src + static_cast<ptrdiff_t>(r) * src_stride, W);
    }
    return;
  }
  if (frac_y == 0) {
    if constexpr (W == 16) {
      SixTapAcross16Avx2(src, src_stride, H, SixTapPairsForAvx2(frac_x), dst, dst_stride);
    } else {
      SixTapAcross8Avx2(src, src_stride, H, SixTapPairsForAvx2(frac_x), dst, dst_stride);
    }
    return;
  }
  const uint8_t* above = src - 2 * static_cast<ptrdiff_t>(src_stride);
  if constexpr (W == 16) {
    if (frac_x == 0) {
      SixTapDown16Avx2(src, src_stride, H, SixTapPairsForAvx2(frac_y), dst, dst_stride);
      return;
    }
    // The rows the pass down the columns reads, filtered across.
    alignas(32) uint8_t mid[(H + 5) * W];
    SixTapAcross16Avx2(above, src_stride, H + 5, SixTapPairsForAvx2(frac_x), mid, W);
    SixTapDown16Avx2(mid + 2 * W, W, H, SixTapPairsForAvx2(frac_y), dst, dst_stride);
  } else {
    SixTapQuads<H> quads;
    if (frac_x != 0) {
      SixTapAcrossToQuadsAvx2<H>(above, src_stride, SixTapPairsForAvx2(frac_x), &quads);
    } else {
      SixTapCopyToQuadsAvx2<H>(above, src_stride, &quads);
    }
    SixTapDownFromQuadsAvx2<H>(quads, SixTapPairsForAvx2(frac_y), dst, dst_stride);
  }
}

// The U and V 8×8 blocks of one vector side by side: each lane holds one
// plane, so a register carries the same rows of both, as the two halves of
// a 16-wide block would be carried. e[m] holds rows 2m, 2m + 1 (from tap -2
// of output row 0) of U in the low lane and of V in the high; e[6] row 12
// (its second half is never read).
struct SixTapUvRows {
  __m256i e[7];
};

// Rows j, j + 1 of both planes.
VP8_AVX2 inline __m256i SixTapUvPairAvx2(const SixTapUvRows& rows, int j) {
  const int m = j / 2;
  if (j % 2 == 0) return rows.e[m];
  return _mm256_alignr_epi8(rows.e[m + 1], rows.e[m], 8);
}

// Output rows r and r + 1 of both planes from |out|, whose lanes hold
// U rows r, r + 1 | V rows r, r + 1.
VP8_AVX2 inline void SixTapUvStoreRowPair(__m256i out, uint8_t* u_dst, uint8_t* v_dst,
                                          int dst_stride, int r) {
  const __m128i u = _mm256_castsi256_si128(out);
  const __m128i v = _mm256_extracti128_si256(out, 1);
  SixTapStoreLow(u_dst, dst_stride, r, u);
  SixTapStoreHigh(u_dst, dst_stride, r + 1, u);
  SixTapStoreLow(v_dst, dst_stride, r, v);
  SixTapStoreHigh(v_dst, dst_stride, r + 1, v);
}

// The pass down the columns: output rows r, r + 1 of both planes from the
// row pairs r..r + 5.
VP8_AVX2 void SixTapUvDownAvx2(const SixTapUvRows& rows, const SixTapPairsAvx2& k,
                               uint8_t* u_dst, uint8_t* v_dst, int dst_stride) {
  for (int r = 0; r < 8; r += 2) {
    __m256i y[6];
    for (int i = 0; i < 6; ++i) y[i] = SixTapUvPairAvx2(rows, r + i);
    SixTapUvStoreRowPair(SixTapDownPackAvx2(y, k), u_dst, v_dst, dst_stride, r);
  }
}

// The taps of every offset in adjacent pairs for the pass down the columns
// of the U and V blocks, exact in 16 bits: (0, 1) and (4, 5) as signed
// bytes against the pixels, (2, 3) as unsigned bytes against the pixels
// less 128 (on the pixels themselves their sum would overflow pmaddubsw),
// and the rounding constant that returns the 128 × (tap 2 + tap 3) so left
// out, less the 128 that the signed pack of the results takes off.
struct SixTapAdjacentTable {
  int16_t pairs[8][3];
  int16_t round[8];
};

SixTapAdjacentTable BuildSixTapAdjacentTable() {
  SixTapAdjacentTable t{};
  for (int offset = 0; offset < 8; ++offset) {
    const int16_t* taps = vp8_sixtap_taps[offset];
    for (int i = 0; i < 3; ++i) {
      t.pairs[offset][i] =
          static_cast<int16_t>(((taps[2 * i + 1] & 255) << 8) | (taps[2 * i] & 255));
    }
    t.round[offset] = static_cast<int16_t>(64 + 128 * (taps[2] + taps[3] - 128));
  }
  return t;
}

const SixTapAdjacentTable kSixTapAdjacentTable = BuildSixTapAdjacentTable();

// The U and V 8×8 blocks of one vector where the pass across is a copy,
// from |u_above| and |v_above| at tap -2 of output row 0: U rows in the low
// 8 bytes of the low lane, V rows in those of the high lane. Rows j and
// j + 1 interleaved byte by byte serve three output rows (j + 2, j and
// j - 2, at taps (0, 1), (2, 3) and (4, 5)), so each pair is formed once.
// Every sum stays within 16 bits, so the result is the plain filter's
// whatever the order of the additions.
VP8_AVX2 inline __attribute__((always_inline)) void SixTapUvDownOnlyAvx2(
    const uint8_t* u_above, const uint8_t* v_above, int src_stride, int frac_y, uint8_t* u_dst,
    uint8_t* v_dst, int dst_stride) {
  auto row = [=](int j) VP8_AVX2 {
    return SixTapJoin(SixTapLoad8(SixTapRow(u_above, src_stride, j)),
                      SixTapLoad8(SixTapRow(v_above, src_stride, j)));
  };
  const int16_t* table = kSixTapAdjacentTable.pairs[frac_y];
  const __m256i p01 = _mm256_set1_epi16(table[0]);
  const __m256i p23 = _mm256_set1_epi16(table[1]);
  const __m256i p45 = _mm256_set1_epi16(table[2]);
  const __m256i round = _mm256_set1_epi16(kSixTapAdjacentTable.round[frac_y]);
  const __m256i flip = _mm256_set1_epi8(-128);
  // w[i]: rows r + i and r + i + 1 interleaved, for output rows r, r + 1.
  __m256i w[6];
  __m256i above = row(0);
  for (int i = 0; i < 4; ++i) {
    const __m256i below = row(i + 1);
    w[i] = _mm256_unpacklo_epi8(above, below);
    above = below;
  }
  for (int r = 0; r < 8; r += 2) {
    for (int i = 4; i < 6; ++i) {
      const __m256i below = row(r + i + 1);
      w[i] = _mm256_unpacklo_epi8(above, below);
      above = below;
    }
    __m256i out[2];
    for (int h = 0; h < 2; ++h) {
      __m256i sum = _mm256_maddubs_epi16(w[h], p01);
      sum = _mm256_add_epi16(sum, _mm256_maddubs_epi16(p23, _mm256_xor_si256(w[h + 2], flip)));
      sum = _mm256_add_epi16(sum, _mm256_maddubs_epi16(w[h + 4], p45));
      out[h] = _mm256_srai_epi16(_mm256_add_epi16(sum, round), 7);
    }
    SixTapUvStoreRowPair(_mm256_xor_si256(_mm256_packs_epi16(out[0], out[1]), flip), u_dst,
                         v_dst, dst_stride, r);
    for (int i = 0; i < 4; ++i) w[i] = w[i + 2];
  }
}

VP8_AVX2 void SixTapUv8x8Avx2(const uint8_t* u_src, const uint8_t* v_src, int src_stride,
                              int frac_x, int frac_y, uint8_t* u_dst, uint8_t* v_dst,
                              int dst_stride) {
  SixTapPrefetchNextAvx2<8>(u_src, src_stride);
  SixTapPrefetchNextAvx2<8>(v_src, src_stride);
  if (frac_x == 0 && frac_y == 0) {
    for (int r = 0; r < 8; ++r) {
      memcpy(u_dst + static_cast<ptrdiff_t>(r) * dst_stride,
             u_src + static_cast<ptrdiff_t>(r) * src_stride, 8);
      memcpy(v_dst + static_cast<ptrdiff_t>(r) * dst_stride,
             v_src + static_cast<ptrdiff_t>(r) * src_stride, 8);
    }
    return;
  }
  if (frac_y == 0) {
    const SixTapPairsAvx2 k = SixTapPairsForAvx2(frac_x);
    SixTapAcross8Avx2(u_src, src_stride, 8, k, u_dst, dst_stride);
    SixTapAcross8Avx2(v_src, src_stride, 8, k, v_dst, dst_stride);
    return;
  }
  const ptrdiff_t back = 2 * static_cast<ptrdiff_t>(src_stride);
  const uint8_t* u_above = u_src - back;
  const uint8_t* v_above = v_src - back;
  if (frac_x == 0) {
    SixTapUvDownOnlyAvx2(u_above, v_above, src_stride, frac_y, u_dst, v_dst, dst_stride);
    return;
  }
  SixTapUvRows rows;
  const SixTapGatherAvx2 g = SixTapGatherOf(kSixTapNarrow);
  const SixTapPairsAvx2 k = SixTapPairsForAvx2(frac_x);
  for (int m = 0; m < 7; ++m) {
    // Row j of U | row j of V, as 16-bit values.
    const int j = 2 * m;
    const __m256i a = SixTapNarrowRowsAvx2(SixTapRow(u_above, src_stride, j),
                                           SixTapRow(v_above, src_stride, j), g, k);
    const __m256i b = m < 6 ? SixTapNarrowRowsAvx2(SixTapRow(u_above, src_stride, j + 1),
                                                   SixTapRow(v_above, src_stride, j + 1), g, k)
                            : a;
    rows.e[m] = _mm256_packus_epi16(a, b);
  }
  SixTapUvDownAvx2(rows, SixTapPairsForAvx2(frac_y), u_dst, v_dst, dst_stride);
}

}  // namespace

VP8_AVX2 void vp8_sixtap_predict_16x16_avx2(const uint8_t* src, int src_stride, int frac_x,
                                            int frac_y, uint8_t* dst, int dst_stride) {
  SixTapBlockAvx2<16, 16>(src, src_stride, frac_x, frac_y, dst, dst_stride);
}

VP8_AVX2 void vp8_sixtap_predict_8x8_avx2(const uint8_t* src, int src_stride, int frac_x,
                                          int frac_y, uint8_t* dst, int dst_stride) {
  SixTapBlockAvx2<8, 8>(src, src_stride, frac_x, frac_y, dst, dst_stride);
}

VP8_AVX2 void vp8_sixtap_predict_8x4_avx2(const uint8_t* src, int src_stride, int frac_x,
                                          int frac_y, uint8_t* dst, int dst_stride) {
  SixTapBlockAvx2<8, 4>(src, src_stride, frac_x, frac_y, dst, dst_stride);
}

VP8_AVX2 void vp8_sixtap_predict_uv_8x8_avx2(const uint8_t* u_src, const uint8_t* v_src,
                                             int src_stride, int frac_x, int frac_y,
                                             uint8_t* u_dst, uint8_t* v_dst, int dst_stride) {
  SixTapUv8x8Avx2(u_src, v_src, src_stride, frac_x, frac_y, u_dst, v_dst, dst_stride);
}

#undef VP8_AVX2
