// SSE2 and SSSE3 forms of the ARGB operation row kernels.
#include <algorithm>
#include <cstring>

#include "pixan/argb_row.h"
#include "pixan/simd_memory.h"

#if defined(PIXAN_X86)

#include <emmintrin.h>
#include <tmmintrin.h>

// The target attribute lets one function use an instruction set that the rest of the build need
// not enable, so a caller has to confirm CPU support before it calls such a function.
#define PIXAN_ARGB_SSE2 __attribute__((target("sse2")))
#define PIXAN_ARGB_SSSE3 __attribute__((target("ssse3")))

namespace pixan {

namespace {

// The mask covers byte 3 of each pixel, as pixels lie in memory in the order B, G, R, A and x86 is
// little-endian.
PIXAN_ARGB_SSE2 __m128i AlphaMaskVector() { return _mm_set1_epi32(static_cast<int>(0xff000000u)); }

// One blended pixel with the saturating add of the SIMD forms.
void SaturatingBlendPixel(const uint8_t* fg, const uint8_t* bg, uint8_t* dst) {
  // The weight runs from 1 to 256. Alpha 255 gives 1, which shifts any background byte to 0; alpha
  // 0 gives 256, which keeps the background whole. The foreground is added unscaled, so it has to
  // be premultiplied: with alpha 128, 100 over 200 gives 100 + (200 * 128 >> 8) = 200.
  const uint32_t w = 256 - fg[3];
  for (int c = 0; c < 3; ++c) {
    const uint32_t v = fg[c] + ((bg[c] * w) >> 8);
    // The clamp matches _mm_adds_epu8, so pixels done here equal those of the vector loop.
    dst[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
  }
  // The result is opaque whatever the two input alphas are.
  dst[3] = 255;
}

// 256 - alpha of four foreground pixels, in the four 16-bit lanes of each
// pixel: |low| for pixels 0 and 1, |high| for pixels 2 and 3.
template <bool kShuffle>
PIXAN_ARGB_SSSE3 void BlendWeights(__m128i f, __m128i* low, __m128i* high) {
  const __m128i k256 = _mm_set1_epi16(256);
  if (kShuffle) {
    // A shuffle index with its top bit set writes zero, so each 16-bit lane becomes alpha
    // zero-extended.
    const __m128i lo_mask = _mm_setr_epi8(3, -128, 3, -128, 3, -128, 3, -128, 7, -128, 7, -128,
                                          7, -128, 7, -128);
    const __m128i hi_mask = _mm_setr_epi8(11, -128, 11, -128, 11, -128, 11, -128, 15, -128, 15,
                                          -128, 15, -128, 15, -128);
    *low = _mm_sub_epi16(k256, _mm_shuffle_epi8(f, lo_mask));
    *high = _mm_sub_epi16(k256, _mm_shuffle_epi8(f, hi_mask));
  } else {
    // Alpha in the low 16 bits of each pixel, then copied to both halves.
    __m128i a = _mm_srli_epi32(f, 24);
    // 0xa0 picks words 0, 0, 2, 2. Each pixel then holds its alpha twice, and unpacking the vector
    // with itself doubles that to the four lanes needed.
    a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0xa0), 0xa0);
    *low = _mm_sub_epi16(k256, _mm_unpacklo_epi32(a, a));
    *high = _mm_sub_epi16(k256, _mm_unpackhi_epi32(a, a));
  }
}

template <bool kShuffle>
PIXAN_ARGB_SSSE3 void BlendRowSimd(const uint8_t* fg, const uint8_t* bg, uint8_t* dst,
                                   int width) {
  // The vector loop stores with StoreVector<true>, so single pixels are done until dst reaches a
  // 16-byte boundary. A dst that is not a multiple of 4 never gets there in steps of 4, and this
  // loop then does the whole row.
  while (width > 0 && (reinterpret_cast<uintptr_t>(dst) & 15) != 0) {
    SaturatingBlendPixel(fg, bg, dst);
    fg += 4, bg += 4, dst += 4, --width;
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i alpha = AlphaMaskVector();
  for (; width >= 4; width -= 4, fg += 16, bg += 16, dst += 16) {
    const __m128i f = LoadVector<false>(fg);
    const __m128i k = LoadVector<false>(bg);
    __m128i w_low, w_high;
    BlendWeights<kShuffle>(f, &w_low, &w_high);
    // The largest product, 255 * 256 = 65280, fits an unsigned 16-bit lane, so the low half from
    // mullo is exact and the logical shift leaves at most 255.
    const __m128i k_low = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(k, zero), w_low), 8);
    const __m128i k_high = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(k, zero), w_high), 8);
    const __m128i sum = _mm_adds_epu8(f, _mm_packus_epi16(k_low, k_high));
    StoreVector<true>(dst, _mm_or_si128(sum, alpha));
  }
  // Up to three pixels remain here; going vector-wide would write past the row.
  for (; width > 0; --width, fg += 4, bg += 4, dst += 4) SaturatingBlendPixel(fg, bg, dst);
}

// Each pixel's alpha spread over its four 16-bit lanes, the bytes doubled
// (a * 257): |low| for pixels 0 and 1, |high| for pixels 2 and 3.
template <bool kShuffle>
PIXAN_ARGB_SSSE3 void AlphaTimes257(__m128i p, __m128i* low, __m128i* high) {
  // Without a byte shuffle, unpacking p with itself doubles every byte, and selector 0xff then
  // copies word 3 of each half, the doubled alpha, over that half.
  if (kShuffle) {
    *low = _mm_shuffle_epi8(p, _mm_setr_epi8(3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7));
    *high = _mm_shuffle_epi8(
        p, _mm_setr_epi8(11, 11, 11, 11, 11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15));
  } else {
    *low = _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_unpacklo_epi8(p, p), 0xff), 0xff);
    *high = _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_unpackhi_epi8(p, p), 0xff), 0xff);
  }
}

// Works in whole groups of four: a width of 5 reads and writes 8 pixels, and a width of zero still
// handles one group. Each group is loaded before it is stored, so src and dst may be the same row.
// With v 200 and alpha 128, 51400 * 32896 >> 16 is 25800, and >> 8 gives 100; alpha 255 leaves v
// unchanged.
template <bool kShuffle>
PIXAN_ARGB_SSSE3 void AttenuateRowSimd(const uint8_t* src, uint8_t* dst, int width) {
  const __m128i alpha = AlphaMaskVector();
  do {
    const __m128i p = LoadVector<true>(src);
    __m128i a_low, a_high;
    AlphaTimes257<kShuffle>(p, &a_low, &a_high);
    // (v * 257) * (a * 257) >> 16, then >> 8.
    const __m128i low = _mm_srli_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(p, p), a_low), 8);
    const __m128i high = _mm_srli_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(p, p), a_high), 8);
    // Alpha was multiplied by itself along with the colours, so it is cleared here and the source
    // alpha put back.
    const __m128i colour = _mm_andnot_si128(alpha, _mm_packus_epi16(low, high));
    StoreVector<true>(dst, _mm_or_si128(colour, _mm_and_si128(p, alpha)));
    src += 16, dst += 16, width -= 4;
  } while (width > 0);
}

// min(v, 255) of unsigned 16-bit lanes.
PIXAN_ARGB_SSE2 __m128i MinWith255(__m128i v) {
  // SSE2 has no unsigned 16-bit minimum. The saturating subtract yields the excess over 255, or 0,
  // which is then taken off: 300 - 45 = 255.
  return _mm_sub_epi16(v, _mm_subs_epu16(v, _mm_set1_epi16(255)));
}

}  // namespace

// Rows of any width are accepted; at zero neither the scalar loops nor the vector loop runs.
PIXAN_ARGB_SSE2 void ARGBBlendRow_SSE2(const uint8_t* fg, const uint8_t* bg, uint8_t* dst,
                                       int width) {
  BlendRowSimd<false>(fg, bg, dst, width);
}

PIXAN_ARGB_SSSE3 void ARGBBlendRow_SSSE3(const uint8_t* fg, const uint8_t* bg, uint8_t* dst,
                                         int width) {
  BlendRowSimd<true>(fg, bg, dst, width);
}

PIXAN_ARGB_SSE2 void ARGBAttenuateRow_SSE2(const uint8_t* src, uint8_t* dst, int width) {
  AttenuateRowSimd<false>(src, dst, width);
}

PIXAN_ARGB_SSSE3 void ARGBAttenuateRow_SSSE3(const uint8_t* src, uint8_t* dst, int width) {
  AttenuateRowSimd<true>(src, dst, width);
}

// Scales each colour by the low 16 bits of the table entry for its pixel's alpha: min((v * 257 *
// r) >> 16, 255). If r were 512, 100 would become 200, and 200 would be capped at 255. Like the
// attenuate row it runs in whole groups of four, at least one.
PIXAN_ARGB_SSE2 void ARGBUnattenuateRow_SSE2(const uint8_t* src, uint8_t* dst, int width) {
  const __m128i alpha = AlphaMaskVector();
  do {
    const __m128i p = LoadVector<true>(src);
    auto factor = [&](int i) {
      // The cast only keeps the bit pattern. _mm_mulhi_epu16 reads the lane as unsigned, so values
      // from 32768 up still multiply correctly.
      return static_cast<short>(kARGBReciprocalTable[src[4 * i + 3]] & 0xffff);
    };
    const short r0 = factor(0), r1 = factor(1), r2 = factor(2), r3 = factor(3);
    const __m128i f_low = _mm_setr_epi16(r0, r0, r0, r0, r1, r1, r1, r1);
    const __m128i f_high = _mm_setr_epi16(r2, r2, r2, r2, r3, r3, r3, r3);
    // The clamp has to come before the pack, because _mm_packus_epi16 reads lanes as signed and
    // would turn 32768 or more into 0.
    const __m128i low = MinWith255(_mm_mulhi_epu16(_mm_unpacklo_epi8(p, p), f_low));
    const __m128i high = MinWith255(_mm_mulhi_epu16(_mm_unpackhi_epi8(p, p), f_high));
    const __m128i colour = _mm_andnot_si128(alpha, _mm_packus_epi16(low, high));
    StoreVector<true>(dst, _mm_or_si128(colour, _mm_and_si128(p, alpha)));
    src += 16, dst += 16, width -= 4;
  } while (width > 0);
}

// Turns pixels grey in place, eight per turn in two vectors, so the width is in effect rounded up
// to a multiple of 8.
PIXAN_ARGB_SSSE3 void ARGBGrayRow_SSSE3(uint8_t* row, int width) {
  // The weights for B, G, R add up to 128, so the sum is at most 32640, within a signed lane, and
  // >> 7 gives at most 255. B 10, G 100, R 200 give 15340 >> 7 = 119.
  const __m128i weights = _mm_setr_epi8(14, 76, 38, 0, 14, 76, 38, 0, 14, 76, 38, 0, 14, 76,
                                        38, 0);
  // Copies the low byte of each grey lane to B, G and R of its pixel and leaves zero in the alpha
  // byte.
  const __m128i spread = _mm_setr_epi8(0, 0, 0, -128, 2, 2, 2, -128, 4, 4, 4, -128, 6, 6, 6,
                                       -128);
  const __m128i alpha = AlphaMaskVector();
  do {
    for (int half = 0; half < 2; ++half) {
      uint8_t* p = row + 16 * half;
      const __m128i v = LoadVector<true>(p);
      // _mm_maddubs_epi16 takes its first operand as unsigned and its second as signed, so the
      // pixels must come first.
      const __m128i pairs = _mm_maddubs_epi16(v, weights);
      const __m128i grey = _mm_srli_epi16(_mm_hadd_epi16(pairs, pairs), 7);
      StoreVector<true>(p, _mm_or_si128(_mm_shuffle_epi8(grey, spread), _mm_and_si128(v, alpha)));
    }
    row += 32, width -= 8;
  } while (width > 0);
}

// Each output colour is a signed weighted sum of all four source channels, alpha included, divided
// by 128, so a weight of 64 means one half. Alpha itself is kept. Eight pixels are done per turn,
// in place.
PIXAN_ARGB_SSSE3 void ARGBColorMatrixRow_SSSE3(uint8_t* row, const int8_t* matrix, int width) {
  int32_t words[3];
  // Three rows of four weights are read, for B, G and R. Each is broadcast as one 32-bit word so
  // that it lines up with every pixel.
  std::memcpy(words, matrix, 12);
  const __m128i mb = _mm_set1_epi32(words[0]);
  const __m128i mg = _mm_set1_epi32(words[1]);
  const __m128i mr = _mm_set1_epi32(words[2]);
  const __m128i alpha_bytes = _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128,
                                            -128, -128, -128, 3, 7, 11, 15);
  // The horizontal add of rr_pairs with itself leaves a second copy of red in the top four bytes;
  // it must be cleared before alpha is ORed in.
  const __m128i keep12 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0,
                                       0);
  const __m128i interleave = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  do {
    for (int half = 0; half < 2; ++half) {
      uint8_t* p = row + 16 * half;
      const __m128i v = LoadVector<true>(p);
      // Saturating pair sums, then their saturating sum, B and G together.
      const __m128i bg = _mm_srai_epi16(
          _mm_hadds_epi16(_mm_maddubs_epi16(v, mb), _mm_maddubs_epi16(v, mg)), 7);
      const __m128i rr_pairs = _mm_maddubs_epi16(v, mr);
      // The arithmetic shift keeps the sign, so a negative sum such as -300 becomes -3 and the
      // unsigned pack turns it into 0.
      const __m128i rr = _mm_srai_epi16(_mm_hadds_epi16(rr_pairs, rr_pairs), 7);
      // Bytes B0..B3 G0..G3 R0..R3, then A0..A3 from the source.
      __m128i planes = _mm_and_si128(_mm_packus_epi16(bg, rr), keep12);
      planes = _mm_or_si128(planes, _mm_shuffle_epi8(v, alpha_bytes));
      StoreVector<true>(p, _mm_shuffle_epi8(planes, interleave));
    }
    row += 32, width -= 8;
  } while (width > 0);
}

// Maps each colour to ((v * scale) >> 16) * interval_size + interval_offset and keeps alpha. With
// scale 2048, size 32 and offset 16, 100 becomes 3 * 32 + 16 = 112. Four pixels per turn, in
// place.
PIXAN_ARGB_SSE2 void ARGBQuantizeRow_SSE2(uint8_t* row, int scale, int interval_size,
                                          int interval_offset, int width) {
  // Just the low 16 bits of scale take part, so it has to lie in 0 to 65535.
  const __m128i s = _mm_set1_epi16(static_cast<short>(scale & 0xffff));
  const __m128i size = _mm_set1_epi16(static_cast<short>(interval_size & 0xffff));
  const __m128i offset = _mm_set1_epi16(static_cast<short>(interval_offset & 0xffff));
  const __m128i zero = _mm_setzero_si128();
  const __m128i alpha = AlphaMaskVector();
  do {
    const __m128i p = LoadVector<true>(row);
    auto quantise = [&](__m128i v) {
      return _mm_add_epi16(_mm_mullo_epi16(_mm_mulhi_epu16(v, s), size), offset);
    };
    const __m128i low = quantise(_mm_unpacklo_epi8(p, zero));
    const __m128i high = quantise(_mm_unpackhi_epi8(p, zero));
    const __m128i colour = _mm_andnot_si128(alpha, _mm_packus_epi16(low, high));
    StoreVector<true>(row, _mm_or_si128(colour, _mm_and_si128(p, alpha)));
    row += 16, width -= 4;
  } while (width > 0);
}

// Writes a summed-area table row: each entry is the running sum of this row plus the entry above.
// Additions wrap modulo 2^32, and box differences stay correct as long as the box's own sum fits.
PIXAN_ARGB_SSE2 void ComputeCumulativeSumRow_SSE2(const uint8_t* row, int32_t* cumsum,
                                                  const int32_t* previous, int width) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  // One pixel of the table is one vector of four 32-bit channel sums.
  for (int x = 0; x < width; ++x, row += 4, cumsum += 4, previous += 4) {
    int32_t pixel;
    // Copies exactly one pixel, so the last step does not read beyond the row.
    std::memcpy(&pixel, row, 4);
    const __m128i bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(pixel), zero),
                                             zero);
    sum = _mm_add_epi32(sum, bytes);
    const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cumsum), _mm_add_epi32(sum, above));
  }
}

// The box sum comes from four table corners. Corners 10 and 30 on top, 40 and 100 below, give 10 -
// 30 - 40 + 100 = 40, and area 4 gives 10. box_entries counts 32-bit values, four per pixel, not
// pixels.
PIXAN_ARGB_SSE2 void CumulativeSumToAverage_SSE2(const int32_t* top, const int32_t* bottom,
                                                 int box_entries, int area, uint8_t* dst,
                                                 int count) {
  const __m128 reciprocal = _mm_set1_ps(1.0f / static_cast<float>(area));
  const int w = box_entries;
  auto load = [](const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  for (int i = 0; i < count; ++i, top += 4, bottom += 4, dst += 4) {
    const __m128i sum = _mm_add_epi32(_mm_sub_epi32(_mm_sub_epi32(load(top), load(top + w)),
                                                    load(bottom)),
                                      load(bottom + w));
    // Round to nearest (the default rounding mode), then saturate to bytes.
    const __m128i value = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum), reciprocal));
    // Only the low four bytes are used; the second pack operands are filler.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(value, value), value);
    const int32_t out = _mm_cvtsi128_si32(bytes);
    std::memcpy(dst, &out, 4);
  }
}

// Averages boxes cut off at the left and right edges, so each pixel needs its own divisor. Unlike
// CumulativeSumToAverage_SSE2, dst is the row's start and is indexed by x.
PIXAN_ARGB_SSE2 void ClippedBoxAverages_SSE2(const int32_t* top, const int32_t* bottom, int x0,
                                             int x1, int radius, int width, int rows,
                                             uint8_t* dst) {
  auto load = [](const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  for (int x = x0; x < x1; ++x) {
    // Both ends are inclusive: with radius 2 and width 10, x = 0 covers columns 0 to 2, an area of
    // 3 * rows.
    const int cl = std::max(x - radius, 0), cr = std::min(x + radius, width - 1);
    const __m128 reciprocal = _mm_set1_ps(1.0f / static_cast<float>((cr - cl + 1) * rows));
    __m128i sum = _mm_sub_epi32(load(bottom + 4 * cr), load(top + 4 * cr));
    // For a box starting at column 0 there is no entry to its left, and nothing to subtract.
    if (cl > 0) {
      sum = _mm_add_epi32(sum, _mm_sub_epi32(load(top + 4 * (cl - 1)),
                                             load(bottom + 4 * (cl - 1))));
    }
    const __m128i value = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum), reciprocal));
    const int32_t out = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(value, value), value));
    std::memcpy(dst + 4 * x, &out, 4);
  }
}

// Blends two rows with f / 256 as the weight of the second, halved to 7 bits. The width must be
// positive, since the final step rereads the last vector written. It writes past the width: 5
// pixels take two steps plus the copies, 12 pixels in all.
PIXAN_ARGB_SSSE3 void ScaleARGBFilterRows_SSSE3(uint8_t* dst, const uint8_t* src,
                                                 ptrdiff_t src_distance, int width, int f) {
  const uint8_t* src1 = src + src_distance;
  const int g = f >> 1;
  const int steps = (width + 3) / 4;
  // The low byte weights the first row and the high byte the second, matching the interleaving of
  // a and b. With f = 64, g is 32, and 100 and 200 give (9600 + 6400) >> 7 = 125.
  const __m128i weights = _mm_set1_epi16(static_cast<short>((g << 8) | (128 - g)));
  for (int i = 0; i < steps; ++i) {
    const __m128i a = LoadVector<true>(src + 16 * i);
    const __m128i b = LoadVector<true>(src1 + 16 * i);
    __m128i d;
    // Weight 128 does not fit a signed byte, so g = 0 cannot go through the multiply. The second
    // row has been loaded even so and must be readable.
    if (g == 0) {
      d = a;
    } else if (g == 64) {
      // This average rounds up, while the general branch truncates: 1 and 2 give 2 here.
      d = _mm_avg_epu8(a, b);
    } else if (g == 128) {
      d = b;  // the whole weight on the second row (128 is no signed byte)
    } else {
      const __m128i low = _mm_srli_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), weights), 7);
      const __m128i high = _mm_srli_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), weights), 7);
      d = _mm_packus_epi16(low, high);
    }
    StoreVector<true>(dst + 16 * i, d);
  }
  // Four copies of the last computed pixel after it.
  const __m128i last = _mm_shuffle_epi32(LoadVector<true>(dst + 16 * (steps - 1)), 0xff);
  // ScaleARGBFilterCols reads the pixel to the right of its position, and these copies give it one
  // at the row's end. The copied pixel is number 4 * steps - 1, which is the row's last only when
  // width is a multiple of 4.
  StoreVector<true>(dst + 16 * steps, last);
}

}  // namespace pixan

#endif  // PIXAN_X86
