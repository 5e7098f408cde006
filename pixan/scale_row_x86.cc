// SSE2 and SSSE3 row kernels of the plane scaler.
#include <cstring>

#include "pixan/scale_row.h"
#include "pixan/simd_memory.h"

#if defined(PIXAN_X86)

#include <emmintrin.h>
#include <tmmintrin.h>

// GCC and Clang compile a function for the instruction set named in its target attribute, so these
// kernels build without raising the baseline of the whole program. A helper has to carry a target
// no higher than its caller's to be inlined into it.
#define PIXAN_SCALE_SSE2 __attribute__((target("sse2")))
#define PIXAN_SCALE_SSSE3 __attribute__((target("ssse3")))

namespace pixan {

namespace {

// The even bytes of 32 source bytes.
PIXAN_SCALE_SSE2 inline __m128i EvenBytes(__m128i a, __m128i b) {
  // Clearing the odd bytes leaves 16-bit lanes of 0 to 255, which the saturating pack passes
  // through unchanged.
  const __m128i low = _mm_set1_epi16(0x00ff);
  return _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
}

// Rounding average of each pair of neighbouring bytes of 32 source bytes.
PIXAN_SCALE_SSE2 inline __m128i PairAverages(__m128i a, __m128i b) {
  // Each 16-bit lane holds a pair of neighbours, the even byte low and the odd byte high.
  // Splitting them allows (e + o + 1) >> 1 without overflow: 10 and 13 give 12.
  const __m128i low = _mm_set1_epi16(0x00ff);
  const __m128i ea = _mm_and_si128(a, low), oa = _mm_srli_epi16(a, 8);
  const __m128i eb = _mm_and_si128(b, low), ob = _mm_srli_epi16(b, 8);
  return _mm_packus_epi16(_mm_avg_epu16(ea, oa), _mm_avg_epu16(eb, ob));
}

// Takes 32 source bytes to 16 destination bytes per step. The body runs before the width is
// tested, so a width of 0 still writes 16 bytes and other widths round up to a multiple of 16.
// |kAligned| covers loads and stores alike, and |src_stride| matters just when |kAverage| is set.
template <bool kAligned, bool kAverage>
PIXAN_SCALE_SSE2 void Sse2Down2(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                                int dst_width) {
  do {
    __m128i a = LoadVector<kAligned>(src);
    __m128i b = LoadVector<kAligned>(src + 16);
    if (kAverage) {
      // Rows are averaged first, then columns, and both stages round up. The result can exceed the
      // exact rounded mean: 0 0 over 0 1 gives column averages 0 and 1, then 1, where (1 + 2) >> 2
      // is 0.
      a = _mm_avg_epu8(a, LoadVector<kAligned>(src + src_stride));
      b = _mm_avg_epu8(b, LoadVector<kAligned>(src + src_stride + 16));
      StoreVector<kAligned>(dst, PairAverages(a, b));
    } else {
      StoreVector<kAligned>(dst, EvenBytes(a, b));
    }
    src += 32;
    dst += 16;
    dst_width -= 16;
  } while (dst_width > 0);
}

// Rounding pairwise average of |rows| (a power of two) rows, 16 bytes.
PIXAN_SCALE_SSE2 inline __m128i RowTree(const uint8_t* src, ptrdiff_t stride, int rows) {
  // The array limits |rows| to 8, and the aligned loads need |src| and |stride| to be multiples of
  // 16.
  __m128i v[8];
  for (int r = 0; r < rows; ++r) {
    v[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(src + r * stride));
  }
  // Halving in place works because slot r is written after slots 2r and 2r + 1 are read, and later
  // turns read higher slots. An odd count would drop its last row, hence the power of two.
  for (int n = rows; n > 1; n /= 2) {
    for (int r = 0; r < n / 2; ++r) v[r] = _mm_avg_epu8(v[2 * r], v[2 * r + 1]);
  }
  return v[0];
}

// 8 bytes at any address into the low half.
PIXAN_SCALE_SSE2 inline __m128i Load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// 3/8 column sums of 16 source columns held as 16-bit lanes |lo| (columns
// 0..7) and |hi| (8..15): lanes 0..5 hold the sums of columns 0-2, 3-5, 6-7,
// 8-10, 11-13, 14-15.
PIXAN_SCALE_SSSE3 inline __m128i Down38ColumnSums(__m128i lo, __m128i hi) {
  // An index of -1 makes the shuffle write a zero byte. The a, b and c masks move the first,
  // second and third column of each group to the lane of its sum, so three additions do the
  // horizontal work. Columns 6-7 and 14-15 form groups of two, so the c masks leave lanes 2 and 5
  // empty.
  const __m128i a_lo = _mm_setr_epi8(0, 1, 6, 7, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i b_lo = _mm_setr_epi8(2, 3, 8, 9, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i c_lo = _mm_setr_epi8(4, 5, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i a_hi = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 0, 1, 6, 7, 12, 13, -1, -1, -1, -1);
  const __m128i b_hi = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 3, 8, 9, 14, 15, -1, -1, -1, -1);
  const __m128i c_hi = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 4, 5, 10, 11, -1, -1, -1, -1, -1, -1);
  __m128i sum = _mm_add_epi16(_mm_shuffle_epi8(lo, a_lo), _mm_shuffle_epi8(lo, b_lo));
  sum = _mm_add_epi16(sum, _mm_shuffle_epi8(lo, c_lo));
  sum = _mm_add_epi16(sum, _mm_shuffle_epi8(hi, a_hi));
  sum = _mm_add_epi16(sum, _mm_shuffle_epi8(hi, b_hi));
  return _mm_add_epi16(sum, _mm_shuffle_epi8(hi, c_hi));
}

// One step of 24 destination bytes of a 3/8 averaging kernel from 64 source
// columns: |sums| makes the 16-bit row sums of 8 source columns at an offset,
// the lanes are multiplied by |factors| keeping the top 16 bits.
template <typename RowSums>
PIXAN_SCALE_SSSE3 void Down38Step(RowSums sums, __m128i factors, uint8_t* dst) {
  // Each block yields 6 useful bytes but stores 8, and the next block overwrites the 2 spare ones.
  // The last store ends at byte 26, so the work goes through this buffer and |dst| receives
  // exactly 24 bytes.
  alignas(16) uint8_t out[32];
  for (int block = 0; block < 4; ++block) {
    const __m128i lo = sums(block * 16), hi = sums(block * 16 + 8);
    // The division is a multiply by a 16-bit fraction, (sum * factor) >> 16, which truncates.
    // Lanes 6 and 7 are zero and fall among the spare bytes.
    const __m128i v = _mm_mulhi_epu16(Down38ColumnSums(lo, hi), factors);
    StoreLow8(out + block * 6, _mm_packus_epi16(v, v));
  }
  memcpy(dst, out, 24);
}

// 3/4 columns of 16 blended source bytes into 12 destination bytes.
PIXAN_SCALE_SSSE3 void Down34Columns(__m128i t, uint8_t* dst) {
  // Four source bytes make three outputs, weighted 3:1, 2:2 and 1:3 over adjacent pairs. With 10
  // 20 30 40 the results are (30 + 20 + 2) >> 2 = 13, (40 + 60 + 2) >> 2 = 25 and (30 + 120 + 2)
  // >> 2 = 38.
  const __m128i pairs_lo = _mm_setr_epi8(0, 1, 1, 2, 2, 3, 4, 5, 5, 6, 6, 7, -1, -1, -1, -1);
  const __m128i pairs_hi =
      _mm_setr_epi8(8, 9, 9, 10, 10, 11, 12, 13, 13, 14, 14, 15, -1, -1, -1, -1);
  const __m128i weights = _mm_setr_epi8(3, 1, 2, 2, 1, 3, 3, 1, 2, 2, 1, 3, 0, 0, 0, 0);
  const __m128i two = _mm_set1_epi16(2);
  // The operand order matters: maddubs takes its first argument as unsigned pixels and its second
  // as signed weights. The largest sum is 4 * 255 = 1020, far from signed 16-bit saturation.
  __m128i lo = _mm_maddubs_epi16(_mm_shuffle_epi8(t, pairs_lo), weights);
  __m128i hi = _mm_maddubs_epi16(_mm_shuffle_epi8(t, pairs_hi), weights);
  lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
  hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
  const __m128i packed = _mm_packus_epi16(lo, hi);  // 6 bytes, 2 spare, 6 bytes, 2 spare
  const __m128i keep = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
  const __m128i compact = _mm_shuffle_epi8(packed, keep);
  // A direct 16-byte store would write 4 bytes past the 12 that belong to this half.
  alignas(16) uint8_t out[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(out), compact);
  memcpy(dst, out, 12);
}

// |kRows| selects the row weighting and is not a count: both forms read two rows. With 0 the first
// row weighs about three to one, by averaging it again with the average: rows 10 and 20 give 15,
// then 13. Otherwise the rows weigh the same. A step turns 32 source bytes into 24.
template <int kRows>
PIXAN_SCALE_SSSE3 void Down34Int(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                                 int dst_width) {
  do {
    for (int half = 0; half < 2; ++half) {
      const __m128i r0 = _mm_load_si128(reinterpret_cast<const __m128i*>(src + 16 * half));
      const __m128i r1 =
          _mm_load_si128(reinterpret_cast<const __m128i*>(src + src_stride + 16 * half));
      const __m128i t = _mm_avg_epu8(r0, r1);
      Down34Columns(kRows == 0 ? _mm_avg_epu8(r0, t) : t, dst + 12 * half);
    }
    src += 32;
    dst += 24;
    dst_width -= 24;
  } while (dst_width > 0);
}

}  // namespace

// The four wrappers below bind the template's two choices to plain functions with the common row
// signature, so callers can hold them in one function pointer type.
void ScaleRowDown2_SSE2(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                        int dst_width) {
  Sse2Down2<true, false>(src, src_stride, dst, dst_width);
}
void ScaleRowDown2Int_SSE2(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                           int dst_width) {
  Sse2Down2<true, true>(src, src_stride, dst, dst_width);
}
void ScaleRowDown2_Unaligned_SSE2(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                                  int dst_width) {
  Sse2Down2<false, false>(src, src_stride, dst, dst_width);
}
void ScaleRowDown2Int_Unaligned_SSE2(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                                     int dst_width) {
  Sse2Down2<false, true>(src, src_stride, dst, dst_width);
}

PIXAN_SCALE_SSE2 void ScaleRowDown4_SSE2(const uint8_t* src, ptrdiff_t, uint8_t* dst,
                                         int dst_width) {
  // Keeps byte 0 of each group of four. The masked lanes are at most 255, so neither the signed
  // 32-bit pack nor the unsigned 16-bit pack after it can clip.
  const __m128i low = _mm_set1_epi32(0xff);
  do {
    __m128i v[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i a = _mm_and_si128(LoadVector<true>(src + 32 * h), low);
      const __m128i b = _mm_and_si128(LoadVector<true>(src + 32 * h + 16), low);
      v[h] = _mm_packs_epi32(a, b);
    }
    StoreLow8(dst, _mm_packus_epi16(v[0], v[1]));
    src += 32;
    dst += 8;
    dst_width -= 8;
  } while (dst_width > 0);
}

// Averages blocks of 4 by 4 through four rounding stages, two down the rows and two across the
// columns. Each stage rounds up, so a single 1 among fifteen zeros survives as 1, where (1 + 8) >>
// 4 would be 0.
PIXAN_SCALE_SSE2 void ScaleRowDown4Int_SSE2(const uint8_t* src, ptrdiff_t src_stride,
                                            uint8_t* dst, int dst_width) {
  do {
    const __m128i a = RowTree(src, src_stride, 4);
    const __m128i b = RowTree(src + 16, src_stride, 4);
    const __m128i pairs = PairAverages(a, b);  // 16 pair averages
    const __m128i quads = PairAverages(pairs, _mm_setzero_si128());
    StoreLow8(dst, quads);
    src += 32;
    dst += 8;
    dst_width -= 8;
  } while (dst_width > 0);
}

PIXAN_SCALE_SSE2 void ScaleRowDown8_SSE2(const uint8_t* src, ptrdiff_t, uint8_t* dst,
                                         int dst_width) {
  // The mask keeps bytes 0 and 8 of each vector. Three packs then narrow the four survivors from
  // 64-bit spacing to adjacent bytes.
  const __m128i low = _mm_set_epi32(0, 0xff, 0, 0xff);
  do {
    const __m128i a = _mm_and_si128(LoadVector<true>(src), low);
    const __m128i b = _mm_and_si128(LoadVector<true>(src + 16), low);
    const __m128i words = _mm_packs_epi32(a, b);  // 32-bit lanes: bytes 0, 8, 16, 24
    const __m128i halves = _mm_packs_epi32(words, words);
    const uint32_t four =
        static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(halves, halves)));
    memcpy(dst, &four, 4);
    src += 32;
    dst += 4;
    dst_width -= 4;
  } while (dst_width > 0);
}

// Averages 8 by 8 blocks: the rows by the rounding tree, the columns by an exact sum and a
// truncating shift. The absolute difference against zero adds 8 bytes at once, at most 2040, and
// 2040 >> 3 is 255, so the narrowing casts lose nothing.
PIXAN_SCALE_SSE2 void ScaleRowDown8Int_SSE2(const uint8_t* src, ptrdiff_t src_stride,
                                            uint8_t* dst, int dst_width) {
  do {
    const __m128i a = RowTree(src, src_stride, 8);
    const __m128i b = RowTree(src + 16, src_stride, 8);
    // Two sums of 8 bytes in each of the 64-bit halves.
    const __m128i sa = _mm_srli_epi16(_mm_sad_epu8(a, _mm_setzero_si128()), 3);
    const __m128i sb = _mm_srli_epi16(_mm_sad_epu8(b, _mm_setzero_si128()), 3);
    dst[0] = static_cast<uint8_t>(_mm_cvtsi128_si32(sa));
    // The second sum starts at bit 64, which is 16-bit lane 4.
    dst[1] = static_cast<uint8_t>(_mm_extract_epi16(sa, 4));
    dst[2] = static_cast<uint8_t>(_mm_cvtsi128_si32(sb));
    dst[3] = static_cast<uint8_t>(_mm_extract_epi16(sb, 4));
    src += 32;
    dst += 4;
    dst_width -= 4;
  } while (dst_width > 0);
}

PIXAN_SCALE_SSSE3 void ScaleRowDown34_SSSE3(const uint8_t* src, ptrdiff_t, uint8_t* dst,
                                            int dst_width) {
  // Drops the third of every four columns. The four -1 entries are padding that the 12-byte copy
  // leaves behind.
  const __m128i pick =
      _mm_setr_epi8(0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15, -1, -1, -1, -1);
  alignas(16) uint8_t out[16];
  do {
    for (int half = 0; half < 2; ++half) {
      const __m128i v = _mm_shuffle_epi8(LoadVector<true>(src + 16 * half), pick);
      _mm_store_si128(reinterpret_cast<__m128i*>(out), v);
      memcpy(dst + 12 * half, out, 12);
    }
    src += 32;
    dst += 24;
    dst_width -= 24;
  } while (dst_width > 0);
}

void ScaleRowDown34_0_Int_SSSE3(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                                int dst_width) {
  Down34Int<0>(src, src_stride, dst, dst_width);
}
void ScaleRowDown34_1_Int_SSSE3(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                                int dst_width) {
  Down34Int<1>(src, src_stride, dst, dst_width);
}

PIXAN_SCALE_SSSE3 void ScaleRowDown38_SSSE3(const uint8_t* src, ptrdiff_t, uint8_t* dst,
                                            int dst_width) {
  // Samples columns 0, 3 and 6 of every eight, the first column of each group that the averaging
  // kernels sum.
  const __m128i pick = _mm_setr_epi8(0, 3, 6, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  alignas(16) uint8_t out[32];
  do {
    for (int block = 0; block < 4; ++block) {
      StoreLow8(out + 6 * block, _mm_shuffle_epi8(LoadVector<true>(src + 16 * block), pick));
    }
    memcpy(dst, out, 24);
    src += 64;
    dst += 24;
    dst_width -= 24;
  } while (dst_width > 0);
}

PIXAN_SCALE_SSSE3 void ScaleRowDown38_3_Int_SSSE3(const uint8_t* src, ptrdiff_t src_stride,
                                                  uint8_t* dst, int dst_width) {
  // Boxes of three rows hold 9 samples, or 6 in the two-column groups, and the factors are 65536 /
  // 9 and 65536 / 6 rounded down. A uniform 90 therefore gives 89: 810 * 7281 >> 16.
  const __m128i factors = _mm_setr_epi16(7281, 7281, 10922, 7281, 7281, 10922, 0, 0);
  do {
    // 16-bit sums of three rows, 8 columns at |at|.
    auto sums = [&](int at) PIXAN_SCALE_SSSE3 {
      const __m128i zero = _mm_setzero_si128();
      __m128i s = zero;
      for (int r = 0; r < 3; ++r) {
        s = _mm_add_epi16(s, _mm_unpacklo_epi8(Load8(src + r * src_stride + at), zero));
      }
      return s;
    };
    Down38Step(sums, factors, dst);
    src += 64;
    dst += 24;
    dst_width -= 24;
  } while (dst_width > 0);
}

PIXAN_SCALE_SSSE3 void ScaleRowDown38_2_Int_SSSE3(const uint8_t* src, ptrdiff_t src_stride,
                                                  uint8_t* dst, int dst_width) {
  // The rows are already averaged, so the divisors are 3 and 2. The -32768 is the bit pattern of
  // 32768, which the unsigned multiply reads as one half. A uniform 90 gives 89, 89, 90.
  const __m128i factors = _mm_setr_epi16(21845, 21845, -32768, 21845, 21845, -32768, 0, 0);
  do {
    auto sums = [&](int at) PIXAN_SCALE_SSSE3 {
      const __m128i t = _mm_avg_epu8(Load8(src + at), Load8(src + src_stride + at));
      return _mm_unpacklo_epi8(t, _mm_setzero_si128());
    };
    Down38Step(sums, factors, dst);
    src += 64;
    dst += 24;
    dst_width -= 24;
  } while (dst_width > 0);
}

// Blends two rows as (a * (128 - g) + b * g) >> 7. The row at |src| + |src_stride| is loaded even
// when g is 0, so it must be readable. A last part below 16 columns is handled as 8, so widths are
// multiples of 8.
PIXAN_SCALE_SSSE3 void ScaleFilterRows_SSSE3(uint8_t* dst, const uint8_t* src,
                                             ptrdiff_t src_stride, int width, int fraction) {
  const int g = fraction >> 1;
  const uint8_t* next = src + src_stride;
  uint8_t* const end = dst + width;
  // The interleave puts a in the low byte of each lane and b in the high byte, matching this
  // layout. For |fraction| 77, g is 38 and the weights are 90 and 38: 10 and 20 give 1660 >> 7 =
  // 12.
  const __m128i weights = _mm_set1_epi16(static_cast<int16_t>((g << 8) | (128 - g)));
  for (int x = 0; x < width; x += 16) {
    const bool full = width - x >= 16;
    const __m128i a = full ? _mm_load_si128(reinterpret_cast<const __m128i*>(src + x))
                           : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + x));
    const __m128i b = full ? _mm_load_si128(reinterpret_cast<const __m128i*>(next + x))
                           : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(next + x));
    __m128i out;
    // With g at 0 the weight 128 would not fit a signed byte and would act as -128, so this case
    // has to copy the row instead of multiplying.
    if (g == 0) {
      out = a;
    } else if (g == 64) {
      out = _mm_avg_epu8(a, b);
    } else {
      const __m128i lo = _mm_srli_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), weights), 7);
      const __m128i hi = _mm_srli_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), weights), 7);
      out = _mm_packus_epi16(lo, hi);
    }
    if (full) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), out);
    } else {
      StoreLow8(dst + x, out);
    }
  }
  // Repeats the last pixel 16 times past the row, so |dst| needs |width| + 16 bytes and |width|
  // must be at least 1.
  memset(end, end[-1], 16);
}

// Sums |rows| rows per column, one strip of 16 columns at a time from top to bottom. |dst| is
// overwritten, not added to, and is written in groups of 16 entries, so it needs room for |width|
// rounded up. Source rows must be 16-byte aligned.
PIXAN_SCALE_SSE2 void ScaleAddRows_SSE2(const uint8_t* src, ptrdiff_t src_stride,
                                        uint16_t* dst, int width, int rows) {
  const __m128i zero = _mm_setzero_si128();
  for (int x = 0; x < width; x += 16) {
    __m128i lo = zero, hi = zero;
    const uint8_t* s = src + x;
    for (int r = 0; r < rows; ++r) {
      const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(s));
      // Saturating adds hold a tall column at 65535 instead of wrapping. 257 rows of 255 reach
      // exactly that value; more rows stop there.
      lo = _mm_adds_epu16(lo, _mm_unpacklo_epi8(v, zero));
      hi = _mm_adds_epu16(hi, _mm_unpackhi_epi8(v, zero));
      s += src_stride;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x + 8), hi);
  }
}

}  // namespace pixan

#endif  // PIXAN_X86
