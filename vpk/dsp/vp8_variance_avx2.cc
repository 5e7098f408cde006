// Block-matching metrics of the 16-wide blocks with AVX2: a row of 16
// pixels widened to one register of 16-bit values for the variances, two
// rows to one register for the SADs (the four-reference SAD loading each
// source pair once for the four) and for the 8x8 variances; the sub-pixel variances filter each
// row in registers and take its differences at once. All give the plain
// results (the SADs the whole sum, as the SSE2 forms).
#include <immintrin.h>

#include <cstddef>

#include "vpk/core/vp8_tables.h"
#include "vpk/dsp/vp8_simd.h"

#define VP8_AVX2 __attribute__((target("avx2")))

namespace {

VP8_AVX2 inline __m256i VarLoadWidenedAvx2(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

VP8_AVX2 inline uint32_t VarSumEpi32Avx2(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

// The sums of a row's differences |d| (16-bit lanes: at most 16 rows of
// +-255 each) and of their squares.
struct VarTotalsAvx2 {
  VP8_AVX2 VarTotalsAvx2() : sums(_mm256_setzero_si256()), squares(_mm256_setzero_si256()) {}
  __m256i sums;
  __m256i squares;
  // Each row joins the two running totals in turn. The empty statement
  // keeps them two chains of adds: g++ otherwise regroups the unrolled
  // rows' adds into trees whose partial sums outnumber the registers and
  // go through the stack (the 16x16 variances a quarter slower).
  VP8_AVX2 void Add(__m256i d) {
    sums = _mm256_add_epi16(sums, d);
    squares = _mm256_add_epi32(squares, _mm256_madd_epi16(d, d));
    __asm__("" : "+x"(sums), "+x"(squares));
  }
  VP8_AVX2 uint32_t Squares() const { return VarSumEpi32Avx2(squares); }
  // The variance of 1 << Log2Count differences, their sum of squares to
  // |sse|. The sum and the squares are folded together, each step taking
  // both, so one chain of adds serves them and one move brings both out.
  template <int Log2Count>
  VP8_AVX2 uint32_t Variance(uint32_t* sse) const {
    const __m256i sums32 = _mm256_madd_epi16(sums, _mm256_set1_epi16(1));
    // [s0 q0 s1 q1 | s4 q4 s5 q5] + [s2 q2 s3 q3 | s6 q6 s7 q7]
    const __m256i pairs = _mm256_add_epi32(_mm256_unpacklo_epi32(sums32, squares),
                                           _mm256_unpackhi_epi32(sums32, squares));
    __m128i both = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
    both = _mm_add_epi32(both, _mm_unpackhi_epi64(both, both));
    const uint64_t sum_and_sse = static_cast<uint64_t>(_mm_cvtsi128_si64(both));
    *sse = static_cast<uint32_t>(sum_and_sse >> 32);
    const uint32_t sum = static_cast<uint32_t>(sum_and_sse);
    return *sse - ((sum * sum) >> Log2Count);
  }
};

template <int H>
VP8_AVX2 void VarTotals16Avx2(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride,
                              VarTotalsAvx2* t) {
  for (int r = 0; r < H; ++r) {
    t->Add(_mm256_sub_epi16(VarLoadWidenedAvx2(a), VarLoadWidenedAvx2(b)));
    a += a_stride;
    b += b_stride;
  }
}

template <int H, int Log2Count>
VP8_AVX2 uint32_t Variance16Avx2(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride,
                                 uint32_t* sse) {
  VarTotalsAvx2 t;
  VarTotals16Avx2<H>(a, a_stride, b, b_stride, &t);
  return t.Variance<Log2Count>(sse);
}

VP8_AVX2 inline __m256i VarLoadRowPairAvx2(const uint8_t* p, int stride) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride)), 1);
}

template <int H>
VP8_AVX2 uint32_t Sad16Avx2(const uint8_t* src, int src_stride, const uint8_t* ref,
                            int ref_stride) {
  __m256i acc = _mm256_setzero_si256();
  for (int r = 0; r < H; r += 2) {
    acc = _mm256_add_epi64(acc, _mm256_sad_epu8(VarLoadRowPairAvx2(src, src_stride),
                                                 VarLoadRowPairAvx2(ref, ref_stride)));
    src += 2 * static_cast<ptrdiff_t>(src_stride);
    ref += 2 * static_cast<ptrdiff_t>(ref_stride);
  }
  __m128i s = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  s = _mm_add_epi64(s, _mm_srli_si128(s, 8));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

// The SADs of the 16xH block at |src| against four references: each pair
// of source rows is loaded once for the four. Each accumulator holds four
// 64-bit partial sums; a sum is below 2^16, so two accumulators pack into
// the 32-bit halves of one register before the lanes are folded.
template <int H>
VP8_AVX2 void Sad16x4dAvx2(const uint8_t* src, int src_stride, const uint8_t* const refs[4],
                           int ref_stride, uint32_t* results) {
  // Four named accumulators and pointers: as an array g++ keeps them in
  // memory and loops over them.
  const uint8_t* r0 = refs[0];
  const uint8_t* r1 = refs[1];
  const uint8_t* r2 = refs[2];
  const uint8_t* r3 = refs[3];
  __m256i a0 = _mm256_setzero_si256();
  __m256i a1 = _mm256_setzero_si256();
  __m256i a2 = _mm256_setzero_si256();
  __m256i a3 = _mm256_setzero_si256();
  const ptrdiff_t ref_pair = 2 * static_cast<ptrdiff_t>(ref_stride);
  for (int r = 0; r < H; r += 2) {
    const __m256i s = VarLoadRowPairAvx2(src, src_stride);
    a0 = _mm256_add_epi64(a0, _mm256_sad_epu8(s, VarLoadRowPairAvx2(r0, ref_stride)));
    a1 = _mm256_add_epi64(a1, _mm256_sad_epu8(s, VarLoadRowPairAvx2(r1, ref_stride)));
    a2 = _mm256_add_epi64(a2, _mm256_sad_epu8(s, VarLoadRowPairAvx2(r2, ref_stride)));
    a3 = _mm256_add_epi64(a3, _mm256_sad_epu8(s, VarLoadRowPairAvx2(r3, ref_stride)));
    src += 2 * static_cast<ptrdiff_t>(src_stride);
    r0 += ref_pair;
    r1 += ref_pair;
    r2 += ref_pair;
    r3 += ref_pair;
  }
  // [a b | a b ...] 32-bit pairs, then [a b c d] per 128-bit lane.
  const __m256i ab = _mm256_or_si256(a0, _mm256_slli_epi64(a1, 32));
  const __m256i cd = _mm256_or_si256(a2, _mm256_slli_epi64(a3, 32));
  const __m256i abcd = _mm256_add_epi32(_mm256_unpacklo_epi64(ab, cd), _mm256_unpackhi_epi64(ab, cd));
  const __m128i sums =
      _mm_add_epi32(_mm256_castsi256_si128(abcd), _mm256_extracti128_si256(abcd, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(results), sums);
}

// The byte pair (128 - 16 * offset, 16 * offset) repeated.
VP8_AVX2 inline __m256i VarBilinearPairAvx2(int offset) {
  const int pair = (vp8_bilinear_taps[offset][1] << 8) | vp8_bilinear_taps[offset][0];
  return _mm256_set1_epi16(static_cast<int16_t>(pair));
}

// The horizontal pass on the 16 pixels at |p| and their right neighbours:
// (a * t0 + b * t1 + 64) >> 7 as 16-bit values in pixel order (at most
// 255 * 128 + 64 before the shift). Pixels 0..8 come from the low lane (the 16 bytes at |p|), 8..16 from the
// high one (the 16 bytes at |p + 1|), so one byte shuffle within the lanes
// makes the (pixel, right neighbour) pairs.
VP8_AVX2 inline __m256i VarAcrossAvx2(const uint8_t* p, __m256i taps) {
  const __m256i rows = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), 1);
  const __m256i pairs = _mm256_shuffle_epi8(
      rows, _mm256_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 7, 8, 8, 9, 9, 10, 10,
                             11, 11, 12, 12, 13, 13, 14, 14, 15));
  const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(pairs, taps), _mm256_set1_epi16(64));
  return _mm256_srli_epi16(sum, 7);
}

// The vertical pass on two rows of 16-bit values (each at most 255):
// above * t0 + below * t1 with t0 = 128 - t1 is above * 128 + (below - above)
// * t1, one multiply (every tap pair sums to 128). The sum is 0..255 * 128 +
// 64, so the 16-bit lanes hold it whatever the sign of the difference.
VP8_AVX2 inline __m256i VarDownAvx2(__m256i above, __m256i below, __m256i t1) {
  const __m256i sum = _mm256_add_epi16(_mm256_slli_epi16(above, 7),
                                       _mm256_mullo_epi16(_mm256_sub_epi16(below, above), t1));
  return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(64)), 7);
}

// The half-pixel offset, whose taps (64, 64) make either pass
// (64 a + 64 b + 64) >> 7 = (a + b + 1) >> 1, the rounded average.
constexpr int kVarHalfOffset = 4;

// How the sub-pixel variances take a row across: as it is (offset 0), as
// the average of each pixel and its right neighbour (the half pixel), or
// through the taps.
enum class VarAcross { kNone, kHalf, kTaps };

// A source row of the sub-pixel variances, filtered across as |kAcross|
// says.
template <VarAcross kAcross>
VP8_AVX2 inline __m256i VarSourceRowAvx2(const uint8_t* p, __m256i taps) {
  if constexpr (kAcross == VarAcross::kTaps) {
    return VarAcrossAvx2(p, taps);
  } else if constexpr (kAcross == VarAcross::kHalf) {
    return _mm256_cvtepu8_epi16(
        _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1))));
  } else {
    return VarLoadWidenedAvx2(p);
  }
}

// The vertical pass of the sub-pixel variances on two rows of 16-bit
// values: the rounded average at the half pixel, else the taps'.
template <bool kHalfDown>
VP8_AVX2 inline __m256i VarDownRowAvx2(__m256i above, __m256i below, __m256i t1) {
  if constexpr (kHalfDown) {
    return _mm256_avg_epu16(above, below);
  } else {
    return VarDownAvx2(above, below, t1);
  }
}

template <int H, VarAcross kAcross, bool kHalfDown>
VP8_AVX2 void SubpixelDown16Avx2(const uint8_t* ref, int ref_stride, __m256i hx, int yoffset,
                                 const uint8_t* src, int src_stride, VarTotalsAvx2* t) {
  const __m256i t1 = _mm256_set1_epi16(static_cast<int16_t>(vp8_bilinear_taps[yoffset][1]));
  __m256i above = VarSourceRowAvx2<kAcross>(ref, hx);
  for (int r = 0; r < H; ++r) {
    ref += ref_stride;
    const __m256i below = VarSourceRowAvx2<kAcross>(ref, hx);
    t->Add(_mm256_sub_epi16(VarDownRowAvx2<kHalfDown>(above, below, t1),
                            VarLoadWidenedAvx2(src)));
    above = below;
    src += src_stride;
  }
}

template <int H, VarAcross kAcross>
VP8_AVX2 void SubpixelTotals16Avx2(const uint8_t* ref, int ref_stride, int xoffset, int yoffset,
                                   const uint8_t* src, int src_stride, VarTotalsAvx2* t) {
  const __m256i hx =
      kAcross == VarAcross::kTaps ? VarBilinearPairAvx2(xoffset) : _mm256_setzero_si256();
  if (yoffset == 0) {
    for (int r = 0; r < H; ++r) {
      t->Add(_mm256_sub_epi16(VarSourceRowAvx2<kAcross>(ref, hx), VarLoadWidenedAvx2(src)));
      ref += ref_stride;
      src += src_stride;
    }
  } else if (yoffset == kVarHalfOffset) {
    SubpixelDown16Avx2<H, kAcross, true>(ref, ref_stride, hx, yoffset, src, src_stride, t);
  } else {
    SubpixelDown16Avx2<H, kAcross, false>(ref, ref_stride, hx, yoffset, src, src_stride, t);
  }
}

// The variance of the bilinear-filtered 16xH block at |ref| against |src|;
// a pass whose offset is 0 is the identity and is skipped, one at the half
// pixel (the searches' first sub-pixel step) takes rounded averages.
template <int H, int Log2Count>
VP8_AVX2 uint32_t SubpixelVariance16Avx2(const uint8_t* ref, int ref_stride, int xoffset,
                                         int yoffset, const uint8_t* src, int src_stride,
                                         uint32_t* sse) {
  VarTotalsAvx2 t;
  if (xoffset == 0) {
    SubpixelTotals16Avx2<H, VarAcross::kNone>(ref, ref_stride, xoffset, yoffset, src, src_stride,
                                              &t);
  } else if (xoffset == kVarHalfOffset) {
    SubpixelTotals16Avx2<H, VarAcross::kHalf>(ref, ref_stride, xoffset, yoffset, src, src_stride,
                                              &t);
  } else {
    SubpixelTotals16Avx2<H, VarAcross::kTaps>(ref, ref_stride, xoffset, yoffset, src, src_stride,
                                              &t);
  }
  return t.Variance<Log2Count>(sse);
}

// ---- 8-wide blocks: two rows to one register, the upper in the low half ----

VP8_AVX2 inline __m128i VarLoad8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Rows |p| and |p + stride| widened to 16 bits.
VP8_AVX2 inline __m256i VarLoadWidened8x2Avx2(const uint8_t* p, int stride) {
  return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(VarLoad8(p), VarLoad8(p + stride)));
}

// The horizontal pass on the 8 pixels of rows |p| and |p + stride| and their
// right neighbours (reads 9 bytes of each row).
VP8_AVX2 inline __m256i VarAcross8x2Avx2(const uint8_t* p, int stride, __m256i taps) {
  const __m128i upper = _mm_unpacklo_epi8(VarLoad8(p), VarLoad8(p + 1));
  const __m128i lower = _mm_unpacklo_epi8(VarLoad8(p + stride), VarLoad8(p + stride + 1));
  const __m256i pairs = _mm256_inserti128_si256(_mm256_castsi128_si256(upper), lower, 1);
  const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(pairs, taps), _mm256_set1_epi16(64));
  return _mm256_srli_epi16(sum, 7);
}

template <bool kAcross>
VP8_AVX2 inline __m256i VarSourceRows8x2Avx2(const uint8_t* p, int stride, __m256i taps) {
  if constexpr (kAcross) {
    return VarAcross8x2Avx2(p, stride, taps);
  } else {
    return VarLoadWidened8x2Avx2(p, stride);
  }
}

template <bool kAcross>
VP8_AVX2 void SubpixelTotals8x8Avx2(const uint8_t* ref, int ref_stride, int xoffset, int yoffset,
                                    const uint8_t* src, int src_stride, VarTotalsAvx2* t) {
  const __m256i hx = kAcross ? VarBilinearPairAvx2(xoffset) : _mm256_setzero_si256();
  const ptrdiff_t ref_pair = 2 * static_cast<ptrdiff_t>(ref_stride);
  const ptrdiff_t src_pair = 2 * static_cast<ptrdiff_t>(src_stride);
  if (yoffset == 0) {
    for (int r = 0; r < 8; r += 2) {
      t->Add(_mm256_sub_epi16(VarSourceRows8x2Avx2<kAcross>(ref, ref_stride, hx),
                              VarLoadWidened8x2Avx2(src, src_stride)));
      ref += ref_pair;
      src += src_pair;
    }
    return;
  }
  const __m256i t1 = _mm256_set1_epi16(static_cast<int16_t>(vp8_bilinear_taps[yoffset][1]));
  // |rows| holds filtered rows r and r + 1; the vertical pass wants them
  // beside rows r + 1 and r + 2. The ninth row is read alone (twice).
  __m256i rows = VarSourceRows8x2Avx2<kAcross>(ref, ref_stride, hx);
  for (int r = 0; r < 8; r += 2) {
    ref += ref_pair;
    const __m256i next = VarSourceRows8x2Avx2<kAcross>(ref, r == 6 ? 0 : ref_stride, hx);
    const __m256i below = _mm256_permute2x128_si256(rows, next, 0x21);
    t->Add(_mm256_sub_epi16(VarDownAvx2(rows, below, t1),
                            VarLoadWidened8x2Avx2(src, src_stride)));
    rows = next;
    src += src_pair;
  }
}

}  // namespace

VP8_AVX2 uint32_t vp8_variance_8x8_avx2(const uint8_t* a, int a_stride, const uint8_t* b,
                                        int b_stride, uint32_t* sse) {
  VarTotalsAvx2 t;
  for (int r = 0; r < 8; r += 2) {
    t.Add(_mm256_sub_epi16(VarLoadWidened8x2Avx2(a, a_stride), VarLoadWidened8x2Avx2(b, b_stride)));
    a += 2 * static_cast<ptrdiff_t>(a_stride);
    b += 2 * static_cast<ptrdiff_t>(b_stride);
  }
  return t.Variance<6>(sse);
}

VP8_AVX2 uint32_t vp8_subpixel_variance_8x8_avx2(const uint8_t* ref, int ref_stride, int xoffset,
                                                 int yoffset, const uint8_t* src, int src_stride,
                                                 uint32_t* sse) {
  VarTotalsAvx2 t;
  if (xoffset != 0) {
    SubpixelTotals8x8Avx2<true>(ref, ref_stride, xoffset, yoffset, src, src_stride, &t);
  } else {
    SubpixelTotals8x8Avx2<false>(ref, ref_stride, xoffset, yoffset, src, src_stride, &t);
  }
  return t.Variance<6>(sse);
}

VP8_AVX2 uint32_t vp8_variance_16x16_avx2(const uint8_t* a, int a_stride, const uint8_t* b,
                                          int b_stride, uint32_t* sse) {
  return Variance16Avx2<16, 8>(a, a_stride, b, b_stride, sse);
}

VP8_AVX2 uint32_t vp8_variance_16x8_avx2(const uint8_t* a, int a_stride, const uint8_t* b,
                                         int b_stride, uint32_t* sse) {
  return Variance16Avx2<8, 7>(a, a_stride, b, b_stride, sse);
}

VP8_AVX2 uint32_t vp8_mse_16x16_avx2(const uint8_t* a, int a_stride, const uint8_t* b,
                                     int b_stride, uint32_t* sse) {
  VarTotalsAvx2 t;
  VarTotals16Avx2<16>(a, a_stride, b, b_stride, &t);
  *sse = t.Squares();
  return *sse;
}

VP8_AVX2 uint32_t vp8_sad_16x16_avx2(const uint8_t* src, int src_stride, const uint8_t* ref,
                                     int ref_stride, uint32_t /*limit*/) {
  return Sad16Avx2<16>(src, src_stride, ref, ref_stride);
}

VP8_AVX2 uint32_t vp8_sad_16x8_avx2(const uint8_t* src, int src_stride, const uint8_t* ref,
                                    int ref_stride, uint32_t /*limit*/) {
  return Sad16Avx2<8>(src, src_stride, ref, ref_stride);
}

VP8_AVX2 void vp8_sad_16x16_x4d_avx2(const uint8_t* src, int src_stride,
                                     const uint8_t* const refs[4], int ref_stride,
                                     uint32_t* results) {
  Sad16x4dAvx2<16>(src, src_stride, refs, ref_stride, results);
}

VP8_AVX2 uint32_t vp8_subpixel_variance_16x16_avx2(const uint8_t* ref, int ref_stride,
                                                   int xoffset, int yoffset, const uint8_t* src,
                                                   int src_stride, uint32_t* sse) {
  return SubpixelVariance16Avx2<16, 8>(ref, ref_stride, xoffset, yoffset, src, src_stride, sse);
}

VP8_AVX2 uint32_t vp8_subpixel_variance_16x8_avx2(const uint8_t* ref, int ref_stride,
                                                  int xoffset, int yoffset, const uint8_t* src,
                                                  int src_stride, uint32_t* sse) {
  return SubpixelVariance16Avx2<8, 7>(ref, ref_stride, xoffset, yoffset, src, src_stride, sse);
}

#undef VP8_AVX2
