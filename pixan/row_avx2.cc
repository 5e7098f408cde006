// AVX2 row kernels of the conversions to planar YUV (32 pixels per step) and
// from 4:2:2 YUV, or two rows of 4:2:0 at once, to 32-bit RGB (16 pixels
// per step), with the bytes of the SSSE3 (RGB) and SSE2 (packed YUV) forms.
// No alignment is needed. 256-bit unpacking and packing work within each
// 128-bit half, so every step ends with the permutation that puts the
// pixels back in order.
#include <cstring>

#include "pixan/row.h"

#if defined(PIXAN_X86)

#include <immintrin.h>

#define PIXAN_AVX2 __attribute__((target("avx2")))

namespace pixan {

namespace {

PIXAN_AVX2 inline __m256i Avx2Load(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

PIXAN_AVX2 inline void Avx2Store(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Asks for the cache line |ahead| bytes from |p|: the fused kernels ask for
// the next pair of rows while they convert this one, which the hardware's
// own stream detection does not do early enough. A prefetch never faults,
// so the address may lie past the image; it is formed as an integer.
inline void PrefetchAhead(const uint8_t* p, ptrdiff_t ahead) {
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) +
                                             static_cast<uintptr_t>(ahead)),
               _MM_HINT_T0);
}

// The low and the high 16 bytes of |v| to two rows.
PIXAN_AVX2 inline void Avx2StoreHalves(uint8_t* low, uint8_t* high, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(v, 1));
}

// ---- 32-bit RGB ----

// Coefficient bytes per pixel in memory order (those of the SSSE3 forms).
struct Avx2Weights {
  int8_t y[4], u[4], v[4];
};
constexpr Avx2Weights kAvx2WeightsARGB = {{13, 65, 33, 0}, {112, -74, -38, 0}, {-18, -94, 112, 0}};
constexpr Avx2Weights kAvx2WeightsBGRA = {{0, 33, 65, 13}, {0, -38, -74, 112}, {0, 112, -94, -18}};
constexpr Avx2Weights kAvx2WeightsABGR = {{33, 65, 13, 0}, {-38, -74, 112, 0}, {112, -94, -18, 0}};

PIXAN_AVX2 inline __m256i Avx2Coefficients(const int8_t w[4]) {
  int32_t word;
  memcpy(&word, w, 4);
  return _mm256_set1_epi32(word);
}

// The luma bytes of 32 pixels in |px| (four vectors of eight).
PIXAN_AVX2 inline __m256i Avx2Luma(const __m256i px[4], __m256i coef) {
  // Each pixel's two products summed in 32 bits (at most 111 * 255), then
  // narrowed; after the in-half packing, groups of four pixels stand in the
  // order 0 2 4 6 1 3 5 7.
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  __m256i m[4];
  for (int i = 0; i < 4; ++i) m[i] = _mm256_madd_epi16(_mm256_maddubs_epi16(px[i], coef), ones);
  const __m256i low = _mm256_srli_epi16(_mm256_packs_epi32(m[0], m[1]), 7);
  const __m256i high = _mm256_srli_epi16(_mm256_packs_epi32(m[2], m[3]), 7);
  return _mm256_add_epi8(_mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order),
                         _mm256_set1_epi8(16));
}

PIXAN_AVX2 void Avx2RgbToYRow(const Avx2Weights& weights, const uint8_t* src, uint8_t* y,
                              int width) {
  const __m256i coef = Avx2Coefficients(weights.y);
  do {
    const __m256i px[4] = {Avx2Load(src), Avx2Load(src + 32), Avx2Load(src + 64),
                           Avx2Load(src + 96)};
    Avx2Store(y, Avx2Luma(px, coef));
    src += 128;
    y += 32;
    width -= 32;
  } while (width > 0);
}

// Rounding average of horizontally adjacent pixels of two vectors of eight:
// within each half, those of |a| then those of |b|.
PIXAN_AVX2 inline __m256i Avx2PairAverage(__m256i a, __m256i b) {
  const __m256 fa = _mm256_castsi256_ps(a);
  const __m256 fb = _mm256_castsi256_ps(b);
  const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m256i odd = _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm256_avg_epu8(even, odd);
}

// The chroma sums of the eight samples in each of |a| and |b|, shifted down
// and narrowed: those of |a| then those of |b| within each half. A sample's
// two products add up to at most 112 * 255 either way, so the sums in 32
// bits narrow without saturating (multiply-adds and a pack cost the shuffle
// units less than horizontal adds, and those units bound these kernels).
PIXAN_AVX2 inline __m256i Avx2ChromaSums(__m256i a, __m256i b, __m256i coef) {
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i sa = _mm256_madd_epi16(_mm256_maddubs_epi16(a, coef), ones);
  const __m256i sb = _mm256_madd_epi16(_mm256_maddubs_epi16(b, coef), ones);
  return _mm256_srai_epi16(_mm256_packs_epi32(sa, sb), 8);
}

// U and V of the 16 two-by-two blocks of |rows|: the rounding averages of
// two source rows (four vectors of eight pixels), to |u| and |v|.
PIXAN_AVX2 inline void Avx2Chroma(const __m256i rows[4], __m256i coef_u, __m256i coef_v,
                                  uint8_t* u, uint8_t* v) {
  // Samples (pairs of pixels) 0 1 4 5 | 2 3 6 7 and 8 9 12 13 | 10 11 14 15.
  const __m256i blocks0 = Avx2PairAverage(rows[0], rows[1]);
  const __m256i blocks1 = Avx2PairAverage(rows[2], rows[3]);
  // Halves: U of samples 0 1 4 5 8 9 12 13, V of them | U, V of the odd
  // pairs. Interleaving the pairs of the two halves puts the samples in
  // order, without a permutation across the halves.
  const __m256i offset = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i packed =
      _mm256_add_epi8(_mm256_packs_epi16(Avx2ChromaSums(blocks0, blocks1, coef_u),
                                         Avx2ChromaSums(blocks0, blocks1, coef_v)),
                      offset);
  const __m128i low = _mm256_castsi256_si128(packed);
  const __m128i high = _mm256_extracti128_si256(packed, 1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(u), _mm_unpacklo_epi16(low, high));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(v), _mm_unpackhi_epi16(low, high));
}

PIXAN_AVX2 void Avx2RgbToUVRow(const Avx2Weights& weights, const uint8_t* src, int src_stride,
                               uint8_t* u, uint8_t* v, int width) {
  const __m256i coef_u = Avx2Coefficients(weights.u);
  const __m256i coef_v = Avx2Coefficients(weights.v);
  const uint8_t* next = src + src_stride;
  do {
    __m256i rows[4];
    for (int i = 0; i < 4; ++i) {
      rows[i] = _mm256_avg_epu8(Avx2Load(src + 32 * i), Avx2Load(next + 32 * i));
    }
    Avx2Chroma(rows, coef_u, coef_v, u, v);
    src += 128;
    next += 128;
    u += 16;
    v += 16;
    width -= 32;
  } while (width > 0);
}

// Both luma rows and the chroma row of two source rows, each source byte
// read once.
PIXAN_AVX2 void Avx2RgbToI420Rows(const Avx2Weights& weights, const uint8_t* src,
                                  int src_stride, uint8_t* y0, uint8_t* y1, uint8_t* u,
                                  uint8_t* v, int width) {
  const __m256i coef_y = Avx2Coefficients(weights.y);
  const __m256i coef_u = Avx2Coefficients(weights.u);
  const __m256i coef_v = Avx2Coefficients(weights.v);
  const uint8_t* next = src + src_stride;
  const ptrdiff_t ahead = 2 * static_cast<ptrdiff_t>(src_stride);
  do {
    PrefetchAhead(src, ahead);
    PrefetchAhead(src + 64, ahead);
    PrefetchAhead(next, ahead);
    PrefetchAhead(next + 64, ahead);
    __m256i first[4], second[4], rows[4];
    for (int i = 0; i < 4; ++i) {
      first[i] = Avx2Load(src + 32 * i);
      second[i] = Avx2Load(next + 32 * i);
      rows[i] = _mm256_avg_epu8(first[i], second[i]);
    }
    Avx2Store(y0, Avx2Luma(first, coef_y));
    Avx2Store(y1, Avx2Luma(second, coef_y));
    Avx2Chroma(rows, coef_u, coef_v, u, v);
    src += 128;
    next += 128;
    y0 += 32;
    y1 += 32;
    u += 16;
    v += 16;
    width -= 32;
  } while (width > 0);
}

// ---- Packed 4:2:2 YUV ----

// The odd (|kOdd|) or the even bytes of |a| and |b|, packed: within each
// half, those of |a|'s half then those of |b|'s.
template <bool kOdd>
PIXAN_AVX2 inline __m256i Avx2PackBytes(__m256i a, __m256i b) {
  if (kOdd) {
    return _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));
  }
  const __m256i low_bytes = _mm256_set1_epi16(0x00ff);
  return _mm256_packus_epi16(_mm256_and_si256(a, low_bytes), _mm256_and_si256(b, low_bytes));
}

// The luma bytes of the 32 pixels in |a| and |b|.
template <bool kYuy2>
PIXAN_AVX2 inline __m256i Avx2PackedLuma(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(Avx2PackBytes<!kYuy2>(a, b), 0xd8);
}

// The chroma bytes of two vectors of packed pixels, as U V byte pairs.
template <bool kYuy2>
PIXAN_AVX2 inline __m256i Avx2PackedChroma(__m256i a, __m256i b) {
  return Avx2PackBytes<kYuy2>(a, b);
}

// The U and the V bytes of U V byte pairs: within each half, its U bytes
// then its V bytes.
PIXAN_AVX2 inline __m256i Avx2SplitPairs(__m256i pairs) {
  return _mm256_packus_epi16(_mm256_and_si256(pairs, _mm256_set1_epi16(0x00ff)),
                             _mm256_srli_epi16(pairs, 8));
}

template <bool kYuy2>
PIXAN_AVX2 void Avx2PackedToYRow(const uint8_t* src, uint8_t* y, int width) {
  do {
    Avx2Store(y, Avx2PackedLuma<kYuy2>(Avx2Load(src), Avx2Load(src + 32)));
    src += 64;
    y += 32;
    width -= 32;
  } while (width > 0);
}

template <bool kYuy2>
PIXAN_AVX2 void Avx2PackedToUVRow(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                                  int width) {
  // Groups of four samples stand as U 0 2 V 0 2 | U 1 3 V 1 3.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const uint8_t* next = src + src_stride;
  do {
    const __m256i pairs = Avx2PackedChroma<kYuy2>(  // U V U V ...
        _mm256_avg_epu8(Avx2Load(src), Avx2Load(next)),
        _mm256_avg_epu8(Avx2Load(src + 32), Avx2Load(next + 32)));
    const __m256i planes = Avx2SplitPairs(pairs);
    Avx2StoreHalves(u, v, _mm256_permutevar8x32_epi32(planes, order));
    src += 64;
    next += 64;
    u += 16;
    v += 16;
    width -= 32;
  } while (width > 0);
}

// The luma rows of the 32 pixels at |src| and |next| to |y0| and |y1|;
// returns their chroma, the rounding averages of the two rows, as U V byte
// pairs: within each half, those of the first 16 pixels then those of the
// second.
template <bool kYuy2>
PIXAN_AVX2 inline __m256i Avx2PackedPairStep(const uint8_t* src, const uint8_t* next,
                                             uint8_t* y0, uint8_t* y1) {
  const __m256i a0 = Avx2Load(src), b0 = Avx2Load(src + 32);
  const __m256i a1 = Avx2Load(next), b1 = Avx2Load(next + 32);
  Avx2Store(y0, Avx2PackedLuma<kYuy2>(a0, b0));
  Avx2Store(y1, Avx2PackedLuma<kYuy2>(a1, b1));
  return Avx2PackedChroma<kYuy2>(_mm256_avg_epu8(a0, a1), _mm256_avg_epu8(b0, b1));
}

// Both luma rows and the chroma row of two packed rows. Steps of 64 pixels
// write whole 32-byte chroma vectors, as the stores are much of what this
// kernel costs; a last 32 pixels take a step of their own. Besides the next
// pair of source rows, each step asks for the luma lines it will write in
// the next pair, so that they are at hand when it gets there.
template <bool kYuy2>
PIXAN_AVX2 void Avx2PackedToI420Rows(const uint8_t* src, int src_stride, uint8_t* y0,
                                     uint8_t* y1, uint8_t* u, uint8_t* v, int width) {
  // Groups of four samples stand as 0 8 16 24 | 4 12 20 28 (and 0 8 U, 0 8
  // V | 4 12 U, 4 12 V in the last step).
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const uint8_t* next = src + src_stride;
  const ptrdiff_t ahead = 2 * static_cast<ptrdiff_t>(src_stride);
  const ptrdiff_t luma_ahead = 2 * (y1 - y0);
  for (; width >= 64; width -= 64) {
    PrefetchAhead(src, ahead);
    PrefetchAhead(src + 64, ahead);
    PrefetchAhead(next, ahead);
    PrefetchAhead(next + 64, ahead);
    PrefetchAhead(y0, luma_ahead);
    PrefetchAhead(y1, luma_ahead);
    const __m256i first = Avx2PackedPairStep<kYuy2>(src, next, y0, y1);
    const __m256i second = Avx2PackedPairStep<kYuy2>(src + 64, next + 64, y0 + 32, y1 + 32);
    const __m256i us = Avx2PackBytes<false>(first, second);
    const __m256i vs = Avx2PackBytes<true>(first, second);
    Avx2Store(u, _mm256_permutevar8x32_epi32(us, order));
    Avx2Store(v, _mm256_permutevar8x32_epi32(vs, order));
    src += 128;
    next += 128;
    y0 += 64;
    y1 += 64;
    u += 32;
    v += 32;
  }
  if (width > 0) {
    PrefetchAhead(src, ahead);
    PrefetchAhead(next, ahead);
    PrefetchAhead(y0, luma_ahead);
    PrefetchAhead(y1, luma_ahead);
    const __m256i pairs = Avx2PackedPairStep<kYuy2>(src, next, y0, y1);
    const __m256i planes = Avx2SplitPairs(pairs);
    Avx2StoreHalves(u, v, _mm256_permutevar8x32_epi32(planes, order));
  }
}


// ---- YUV 4:2:2 to 32-bit RGB: 16 pixels per step ----

enum class Avx2RgbOrder { kARGB, kBGRA, kABGR };

// The chroma terms of one step: the blue, green and red contributions of
// its 8 (U, V) pairs, each pair's for both pixels that share it.
struct Avx2ChromaTerms {
  __m256i blue, green, red;
};

PIXAN_AVX2 inline Avx2ChromaTerms Avx2ChromaStep(const uint8_t* u, const uint8_t* v) {
  const __m256i to_blue = _mm256_set1_epi16(127);
  const __m256i to_green = _mm256_set1_epi16(static_cast<int16_t>(0xcce7));
  const __m256i to_red = _mm256_set1_epi16(102 << 8);
  const __m256i bias_blue = _mm256_set1_epi16(127 * 128);
  const __m256i bias_green = _mm256_set1_epi16((25 + 52) * 128);
  const __m256i bias_red = _mm256_set1_epi16(102 * 128);
  // Each (U, V) pair one 32-bit word twice over.
  const __m256i pairs = _mm256_cvtepu16_epi32(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)),
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v))));
  const __m256i uv = _mm256_or_si256(pairs, _mm256_slli_epi32(pairs, 16));
  return {_mm256_sub_epi16(_mm256_maddubs_epi16(uv, to_blue), bias_blue),
          _mm256_add_epi16(_mm256_maddubs_epi16(uv, to_green), bias_green),
          _mm256_sub_epi16(_mm256_maddubs_epi16(uv, to_red), bias_red)};
}

// The 16 pixels of luma |y| with the chroma terms |c|, to |rgb|.
template <Avx2RgbOrder kOrder>
PIXAN_AVX2 inline void Avx2RgbStep(const uint8_t* y, const Avx2ChromaTerms& c, uint8_t* rgb) {
  const __m256i luma_offset = _mm256_set1_epi16(16);
  const __m256i luma_factor = _mm256_set1_epi16(74);
  const __m256i alpha = _mm256_set1_epi8(static_cast<char>(0xff));
  const __m256i luma = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)));
  const __m256i t = _mm256_mullo_epi16(_mm256_sub_epi16(luma, luma_offset), luma_factor);
  const __m256i b16 = _mm256_srai_epi16(_mm256_adds_epi16(t, c.blue), 6);
  const __m256i g16 = _mm256_srai_epi16(_mm256_adds_epi16(t, c.green), 6);
  const __m256i r16 = _mm256_srai_epi16(_mm256_adds_epi16(t, c.red), 6);
  const __m256i b = _mm256_packus_epi16(b16, b16);
  const __m256i g = _mm256_packus_epi16(g16, g16);
  const __m256i r = _mm256_packus_epi16(r16, r16);
  __m256i first, second;
  if (kOrder == Avx2RgbOrder::kARGB) {
    first = _mm256_unpacklo_epi8(b, g);
    second = _mm256_unpacklo_epi8(r, alpha);
  } else if (kOrder == Avx2RgbOrder::kBGRA) {
    first = _mm256_unpacklo_epi8(alpha, r);
    second = _mm256_unpacklo_epi8(g, b);
  } else {
    first = _mm256_unpacklo_epi8(r, g);
    second = _mm256_unpacklo_epi8(b, alpha);
  }
  // Pixels 0-3 and 8-11, then 4-7 and 12-15.
  const __m256i low = _mm256_unpacklo_epi16(first, second);
  const __m256i high = _mm256_unpackhi_epi16(first, second);
  Avx2Store(rgb, _mm256_permute2x128_si256(low, high, 0x20));
  Avx2Store(rgb + 32, _mm256_permute2x128_si256(low, high, 0x31));
}

// The arithmetic of the SSSE3 form, each 128-bit half on 8 pixels: the low
// half on the first 8 of the step, the high half on the next 8. |kRows|
// luma rows (|y_stride| apart) share one chroma row, whose terms each step
// works out once for all of them; RGB rows stand |rgb_stride| apart.
template <Avx2RgbOrder kOrder, int kRows>
PIXAN_AVX2 void Avx2YuvToRgbRows(const uint8_t* y, ptrdiff_t y_stride, const uint8_t* u,
                                 const uint8_t* v, uint8_t* rgb, ptrdiff_t rgb_stride,
                                 int width) {
  do {
    const Avx2ChromaTerms terms = Avx2ChromaStep(u, v);
    for (int row = 0; row < kRows; ++row) {
      Avx2RgbStep<kOrder>(y + row * y_stride, terms, rgb + row * rgb_stride);
    }
    y += 16;
    u += 8;
    v += 8;
    rgb += 64;
    width -= 16;
  } while (width > 0);
}

template <Avx2RgbOrder kOrder>
PIXAN_AVX2 void Avx2Yuv422Row(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                              uint8_t* rgb, int width) {
  Avx2YuvToRgbRows<kOrder, 1>(y, 0, u, v, rgb, 0, width);
}

}  // namespace

#define PIXAN_RGB_TO_YUV_AVX2(FORMAT, WEIGHTS)                                              \
  void FORMAT##ToYRow_AVX2(const uint8_t* src, uint8_t* y, int width) {                    \
    Avx2RgbToYRow(WEIGHTS, src, y, width);                                                  \
  }                                                                                         \
  void FORMAT##ToUVRow_AVX2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,    \
                            int width) {                                                    \
    Avx2RgbToUVRow(WEIGHTS, src, src_stride, u, v, width);                                  \
  }                                                                                         \
  void FORMAT##ToYRow_Any_AVX2(const uint8_t* src, uint8_t* y, int width) {                \
    /* The last 32 pixels again, as the SSSE3 wrapper does with 16. */                      \
    if (width > 32) Avx2RgbToYRow(WEIGHTS, src, y, width - 32);                             \
    Avx2RgbToYRow(WEIGHTS, src + 4 * static_cast<ptrdiff_t>(width - 32), y + width - 32, 32); \
  }                                                                                         \
  void FORMAT##ToUVRow_Any_AVX2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v, \
                                int width) {                                                \
    const int n = width & ~31;                                                              \
    if (n > 0) Avx2RgbToUVRow(WEIGHTS, src, src_stride, u, v, n);                           \
    if (width > n) {                                                                        \
      FORMAT##ToUVRow_Any_SSSE3(src + 4 * static_cast<ptrdiff_t>(n), src_stride, u + n / 2, \
                                v + n / 2, width - n);                                      \
    }                                                                                       \
  }                                                                                         \
  void FORMAT##ToI420Rows_AVX2(const uint8_t* src, int src_stride, uint8_t* y0, uint8_t* y1, \
                               uint8_t* u, uint8_t* v, int width) {                         \
    Avx2RgbToI420Rows(WEIGHTS, src, src_stride, y0, y1, u, v, width);                        \
  }

PIXAN_RGB_TO_YUV_AVX2(ARGB, kAvx2WeightsARGB)
PIXAN_RGB_TO_YUV_AVX2(BGRA, kAvx2WeightsBGRA)
PIXAN_RGB_TO_YUV_AVX2(ABGR, kAvx2WeightsABGR)
#undef PIXAN_RGB_TO_YUV_AVX2

#define PIXAN_PACKED_YUV_AVX2(FORMAT, YUY2)                                                  \
  void FORMAT##ToYRow_AVX2(const uint8_t* src, uint8_t* y, int width) {                     \
    Avx2PackedToYRow<YUY2>(src, y, width);                                                   \
  }                                                                                          \
  void FORMAT##ToUVRow_AVX2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,     \
                            int width) {                                                     \
    Avx2PackedToUVRow<YUY2>(src, src_stride, u, v, width);                                   \
  }                                                                                          \
  void FORMAT##ToYRow_Any_AVX2(const uint8_t* src, uint8_t* y, int width) {                 \
    if (width > 32) Avx2PackedToYRow<YUY2>(src, y, width - 32);                              \
    Avx2PackedToYRow<YUY2>(src + 2 * static_cast<ptrdiff_t>(width - 32), y + width - 32, 32); \
  }                                                                                          \
  void FORMAT##ToUVRow_Any_AVX2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v, \
                                int width) {                                                 \
    const int n = width & ~31;                                                               \
    if (n > 0) Avx2PackedToUVRow<YUY2>(src, src_stride, u, v, n);                            \
    if (width > n) {                                                                         \
      FORMAT##ToUVRow(src + 2 * static_cast<ptrdiff_t>(n), src_stride, u + n / 2, v + n / 2, \
                      width - n);                                                            \
    }                                                                                        \
  }                                                                                          \
  void FORMAT##ToI420Rows_AVX2(const uint8_t* src, int src_stride, uint8_t* y0, uint8_t* y1,  \
                               uint8_t* u, uint8_t* v, int width) {                          \
    Avx2PackedToI420Rows<YUY2>(src, src_stride, y0, y1, u, v, width);                        \
  }

PIXAN_PACKED_YUV_AVX2(YUY2, true)
PIXAN_PACKED_YUV_AVX2(UYVY, false)
#undef PIXAN_PACKED_YUV_AVX2


#define PIXAN_YUV422_AVX2(NAME, PAIR, ORDER)                                               \
  void NAME##_AVX2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb,      \
                   int width) {                                                             \
    Avx2Yuv422Row<ORDER>(y, u, v, rgb, width);                                               \
  }                                                                                          \
  void NAME##_Any_AVX2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb,  \
                       int width) {                                                          \
    const int n = width & ~15;                                                               \
    if (n > 0) Avx2Yuv422Row<ORDER>(y, u, v, rgb, n);                                        \
    if (width > n) {                                                                         \
      NAME##_Any_SSSE3(y + n, u + n / 2, v + n / 2, rgb + 4 * static_cast<ptrdiff_t>(n),     \
                       width - n);                                                           \
    }                                                                                        \
  }                                                                                          \
  void PAIR##_AVX2(const uint8_t* y, int y_stride, const uint8_t* u, const uint8_t* v,      \
                   uint8_t* rgb, int rgb_stride, int width) {                               \
    Avx2YuvToRgbRows<ORDER, 2>(y, y_stride, u, v, rgb, rgb_stride, width);                   \
  }                                                                                          \
  void PAIR##_Any_AVX2(const uint8_t* y, int y_stride, const uint8_t* u, const uint8_t* v,  \
                       uint8_t* rgb, int rgb_stride, int width) {                           \
    const int n = width & ~15;                                                               \
    if (n > 0) Avx2YuvToRgbRows<ORDER, 2>(y, y_stride, u, v, rgb, rgb_stride, n);            \
    if (width > n) {                                                                         \
      for (int row = 0; row < 2; ++row) {                                                    \
        NAME##_Any_SSSE3(y + row * static_cast<ptrdiff_t>(y_stride) + n, u + n / 2,          \
                         v + n / 2,                                                          \
                         rgb + row * static_cast<ptrdiff_t>(rgb_stride) +                    \
                             4 * static_cast<ptrdiff_t>(n),                                  \
                         width - n);                                                         \
      }                                                                                      \
    }                                                                                        \
  }

PIXAN_YUV422_AVX2(I422ToARGBRow, I420ToARGBRows, Avx2RgbOrder::kARGB)
PIXAN_YUV422_AVX2(I422ToBGRARow, I420ToBGRARows, Avx2RgbOrder::kBGRA)
PIXAN_YUV422_AVX2(I422ToABGRRow, I420ToABGRRows, Avx2RgbOrder::kABGR)
#undef PIXAN_YUV422_AVX2

}  // namespace pixan

#endif  // PIXAN_X86
