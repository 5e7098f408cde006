// SSSE3 row kernels.
#include <cstring>

#include "pixan/row.h"
#include "pixan/simd_memory.h"

#if defined(PIXAN_X86)

#include <tmmintrin.h>

// Converts between YUV and 32-bit RGB, and between 24-bit and 32-bit RGB, and mirrors rows,
// relying on two SSSE3 operations: multiply-add of byte pairs and the free byte shuffle. Color
// conversions are templates driven by weight vectors, and the layout changes are driven by shuffle
// masks. Macros and small wrappers bind them to exported names. Each loop handles a fixed block of
// 4, 8 or 16 pixels, or 16 bytes, and runs at least once, so the width must be positive and is
// rounded up to whole blocks. Callers must have an SSSE3-capable CPU.
#define PIXAN_SSSE3 __attribute__((target("ssse3")))

namespace pixan {

namespace {

// ---- YUV to RGB: 8 pixels per step ----

enum class Subsampling { k444, k422, k411 };
// Names the byte order chosen when the channels are interleaved. It affects only the final unpack
// steps, not the color arithmetic.
enum class RgbOrder { kARGB, kBGRA, kABGR };

// Interleaved U,V pairs for 8 pixels, each sample repeated for the pixels
// that share it. Reads exactly the chroma bytes of those 8 pixels.
template <Subsampling kSub>
PIXAN_SSSE3 inline __m128i Ssse3LoadChroma(const uint8_t* u, const uint8_t* v) {
  if (kSub == Subsampling::k444) {
    // Full chroma has one sample per pixel, so eight bytes of each plane are paired and nothing is
    // repeated.
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)));
  }
  if (kSub == Subsampling::k422) {
    int32_t u4, v4;
    // memcpy reads exactly four bytes at any address, which a cast to an int pointer would not
    // allow portably.
    memcpy(&u4, u, 4);
    memcpy(&v4, v, 4);
    const __m128i uv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(u4), _mm_cvtsi32_si128(v4));
    // Doubling each 16-bit pair gives U0 V0 U0 V0 U1 V1 U1 V1 and so on, one pair per pixel.
    return _mm_unpacklo_epi16(uv, uv);
  }
  uint16_t u2, v2;
  memcpy(&u2, u, 2);
  memcpy(&v2, v, 2);
  __m128i uv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(u2), _mm_cvtsi32_si128(v2));
  // Doubling first by 16-bit and then by 32-bit units repeats each pair four times, so two samples
  // of each plane cover eight pixels.
  uv = _mm_unpacklo_epi16(uv, uv);
  return _mm_unpacklo_epi32(uv, uv);
}

template <Subsampling kSub, RgbOrder kOrder, bool kAligned>
PIXAN_SSSE3 void Ssse3YuvRow(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                             uint8_t* rgb, int width) {
  // Coefficient bytes for (U, V) pairs: blue 127, 0; green -25, -52; red 0, 102.
  const __m128i to_blue = _mm_set1_epi16(127);
  // The low byte 0xe7 is -25 and applies to U, and the high byte 0xcc is -52 and applies to V,
  // because U comes first in each pair.
  const __m128i to_green = _mm_set1_epi16(static_cast<int16_t>(0xcce7));
  const __m128i to_red = _mm_set1_epi16(102 << 8);
  // The multiply-add takes chroma as unsigned bytes, so it computes 127 * u. Subtracting 127 * 128
  // afterwards gives the 127 * (u - 128) of the portable YuvPixel. The factor 127 is also the
  // largest that fits a signed byte.
  const __m128i bias_blue = _mm_set1_epi16(127 * 128);
  // Both green factors are negative, so this bias is added where the blue and red ones are
  // subtracted.
  const __m128i bias_green = _mm_set1_epi16((25 + 52) * 128);
  const __m128i bias_red = _mm_set1_epi16(102 * 128);
  const __m128i luma_offset = _mm_set1_epi16(16);
  const __m128i luma_factor = _mm_set1_epi16(74);
  const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xff));
  const __m128i zero = _mm_setzero_si128();
  // Chroma bytes used by 8 pixels. It must match what Ssse3LoadChroma reads for the same
  // subsampling.
  const int chroma_step = kSub == Subsampling::k444 ? 8 : (kSub == Subsampling::k422 ? 4 : 2);
  do {
    const __m128i uv = Ssse3LoadChroma<kSub>(u, v);
    const __m128i luma = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)), zero);
    // Ranges from -16 * 74 = -1184 to 239 * 74 = 17686, so the low 16 bits of the product are the
    // whole product.
    const __m128i t = _mm_mullo_epi16(_mm_sub_epi16(luma, luma_offset), luma_factor);
    // The final add must saturate. With y and u both 255 the true sum is 17686 + 16129 = 33815,
    // which would wrap to a negative value and turn bright blue into 0. Saturated to 32767 it
    // shifts down to 511, and the pack still clamps it to 255.
    const __m128i b16 = _mm_srai_epi16(
        _mm_adds_epi16(t, _mm_sub_epi16(_mm_maddubs_epi16(uv, to_blue), bias_blue)), 6);
    const __m128i g16 = _mm_srai_epi16(
        _mm_adds_epi16(t, _mm_add_epi16(_mm_maddubs_epi16(uv, to_green), bias_green)), 6);
    const __m128i r16 = _mm_srai_epi16(
        _mm_adds_epi16(t, _mm_sub_epi16(_mm_maddubs_epi16(uv, to_red), bias_red)), 6);
    // The unsigned pack does the clamping to 0..255. Both halves are equal, and only the low eight
    // bytes are used below.
    const __m128i b = _mm_packus_epi16(b16, b16);
    const __m128i g = _mm_packus_epi16(g16, g16);
    const __m128i r = _mm_packus_epi16(r16, r16);
    __m128i first, second;
    // Builds the first two and the last two bytes of each pixel separately. The 16-bit interleave
    // below joins them, so for ARGB the memory order is B G R A.
    if (kOrder == RgbOrder::kARGB) {
      first = _mm_unpacklo_epi8(b, g);
      second = _mm_unpacklo_epi8(r, alpha);
    } else if (kOrder == RgbOrder::kBGRA) {
      first = _mm_unpacklo_epi8(alpha, r);
      second = _mm_unpacklo_epi8(g, b);
    } else {
      first = _mm_unpacklo_epi8(r, g);
      second = _mm_unpacklo_epi8(b, alpha);
    }
    StoreVector<kAligned>(rgb, _mm_unpacklo_epi16(first, second));
    StoreVector<kAligned>(rgb + 16, _mm_unpackhi_epi16(first, second));
    y += 8;
    u += chroma_step;
    v += chroma_step;
    rgb += 32;
    width -= 8;
  } while (width > 0);
}

// ---- 32-bit RGB to YUV: 16 pixels per step ----

// Coefficient bytes per pixel in memory order.
struct RgbWeights {
  // Signed bytes, because the multiply-add takes its second operand as signed. The luma factor 129
  // of the portable code would not fit, so the luma weights are on a scale of 128, not 256.
  int8_t y[4], u[4], v[4];
};
// The position of the zero weight is that of alpha, which therefore has no influence. Each set of
// chroma weights sums to zero, so gray pixels end at the neutral value.
constexpr RgbWeights kWeightsARGB = {{13, 65, 33, 0}, {112, -74, -38, 0}, {-18, -94, 112, 0}};
constexpr RgbWeights kWeightsBGRA = {{0, 33, 65, 13}, {0, -38, -74, 112}, {0, 112, -94, -18}};
constexpr RgbWeights kWeightsABGR = {{33, 65, 13, 0}, {-38, -74, 112, 0}, {112, -94, -18, 0}};

// Repeats the four weights for each pixel of a vector. Copying them as one word keeps their memory
// order, so weight i meets byte i of the pixel.
PIXAN_SSSE3 inline __m128i Ssse3Weights(const int8_t w[4]) {
  int32_t word;
  memcpy(&word, w, 4);
  return _mm_set1_epi32(word);
}

template <bool kAligned>
PIXAN_SSSE3 void Ssse3RgbToYRow(const RgbWeights& weights, const uint8_t* src, uint8_t* y,
                                int width) {
  const __m128i coef = Ssse3Weights(weights.y);
  const __m128i offset = _mm_set1_epi8(16);
  do {
    const __m128i m0 = _mm_maddubs_epi16(LoadVector<kAligned>(src), coef);
    const __m128i m1 = _mm_maddubs_epi16(LoadVector<kAligned>(src + 16), coef);
    const __m128i m2 = _mm_maddubs_epi16(LoadVector<kAligned>(src + 32), coef);
    const __m128i m3 = _mm_maddubs_epi16(LoadVector<kAligned>(src + 48), coef);
    // The horizontal add joins the two partial sums of each pixel, giving eight pixels in order.
    // The largest sum is 111 * 255 = 28305, so a signed lane does not overflow and the logical
    // shift is correct.
    const __m128i low = _mm_srli_epi16(_mm_hadd_epi16(m0, m1), 7);
    const __m128i high = _mm_srli_epi16(_mm_hadd_epi16(m2, m3), 7);
    // The shifted sum is at most 221, so adding 16 gives at most 237 and the byte addition cannot
    // wrap.
    StoreVector<kAligned>(y, _mm_add_epi8(_mm_packus_epi16(low, high), offset));
    src += 64;
    y += 16;
    width -= 16;
  } while (width > 0);
}

// Rounding average of horizontally adjacent pixels of two vectors of four.
PIXAN_SSSE3 inline __m128i Ssse3PairAverage(__m128i a, __m128i b) {
  const __m128 fa = _mm_castsi128_ps(a);
  const __m128 fb = _mm_castsi128_ps(b);
  // The float shuffle serves only to pick 32-bit pixels from two registers, and the casts change
  // no bits. It collects pixels 0 and 2 of a and then of b, and the next line collects 1 and 3, so
  // each average combines direct neighbours.
  const __m128i even = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm_avg_epu8(even, odd);
}

template <bool kAligned>
PIXAN_SSSE3 void Ssse3RgbToUVRow(const RgbWeights& weights, const uint8_t* src,
                                 int src_stride, uint8_t* u, uint8_t* v, int width) {
  const __m128i coef_u = Ssse3Weights(weights.u);
  const __m128i coef_v = Ssse3Weights(weights.v);
  const __m128i offset = _mm_set1_epi8(static_cast<char>(0x80));
  const uint8_t* next = src + src_stride;
  do {
    __m128i rows[4];
    for (int i = 0; i < 4; ++i) {
      // Averages the two rows first, and the columns follow in Ssse3PairAverage. Both steps round
      // halves up: 0 0 over 0 1 becomes 0 1 and then 1. Sixteen pixels of each row shrink to eight
      // blocks.
      rows[i] = _mm_avg_epu8(LoadVector<kAligned>(src + 16 * i),
                             LoadVector<kAligned>(next + 16 * i));
    }
    const __m128i blocks0 = Ssse3PairAverage(rows[0], rows[1]);
    const __m128i blocks1 = Ssse3PairAverage(rows[2], rows[3]);
    // The sums can be negative, so the shift must be arithmetic. They stay within 112 * 255 =
    // 28560 either way, which fits a signed lane, and the results lie between -112 and 111.
    const __m128i u16 = _mm_srai_epi16(
        _mm_hadd_epi16(_mm_maddubs_epi16(blocks0, coef_u), _mm_maddubs_epi16(blocks1, coef_u)),
        8);
    const __m128i v16 = _mm_srai_epi16(
        _mm_hadd_epi16(_mm_maddubs_epi16(blocks0, coef_v), _mm_maddubs_epi16(blocks1, coef_v)),
        8);
    // Adding 0x80 modulo 256 moves signed bytes to the unsigned range around 128: -112 becomes 16,
    // 0 becomes 128 and 111 becomes 239. The U bytes fill the low half and the V bytes the high
    // half.
    const __m128i uv = _mm_add_epi8(_mm_packs_epi16(u16, v16), offset);
    StoreLow8(u, uv);
    StoreLow8(v, _mm_srli_si128(uv, 8));
    src += 64;
    next += 64;
    u += 8;
    v += 8;
    width -= 16;
  } while (width > 0);
}

// ---- Packed RGB layouts ----

// 16 pixels of 3 bytes (48 bytes, unaligned) into 16 aligned ARGB pixels.
PIXAN_SSSE3 void Ssse3Widen24Row(__m128i shuffle, const uint8_t* src, uint8_t* dst,
                                 int width) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xff000000u));
  do {
    const __m128i a0 = LoadVector<false>(src);
    const __m128i a1 = LoadVector<false>(src + 16);
    const __m128i a2 = LoadVector<false>(src + 32);
    // Four pixels take 12 bytes, so the groups start at source bytes 0, 12, 24 and 36. The two
    // alignr steps join bytes from neighbouring registers for the middle groups, and the last
    // group is simply shifted down by 4.
    const __m128i q1 = _mm_alignr_epi8(a1, a0, 12);
    const __m128i q2 = _mm_alignr_epi8(a2, a1, 8);
    const __m128i q3 = _mm_srli_si128(a2, 4);
    // The shuffle mask leaves zero in every fourth byte, which the OR then fills with an alpha of
    // 255.
    StoreVector<true>(dst, _mm_or_si128(_mm_shuffle_epi8(a0, shuffle), alpha));
    StoreVector<true>(dst + 16, _mm_or_si128(_mm_shuffle_epi8(q1, shuffle), alpha));
    StoreVector<true>(dst + 32, _mm_or_si128(_mm_shuffle_epi8(q2, shuffle), alpha));
    StoreVector<true>(dst + 48, _mm_or_si128(_mm_shuffle_epi8(q3, shuffle), alpha));
    src += 48;
    dst += 64;
    width -= 16;
  } while (width > 0);
}

// 16 aligned ARGB pixels (64 bytes) into 48 aligned bytes of 3-byte pixels.
PIXAN_SSSE3 void Ssse3Narrow24Row(__m128i shuffle, const uint8_t* src, uint8_t* dst,
                                  int width) {
  do {
    const __m128i v0 = _mm_shuffle_epi8(LoadVector<true>(src), shuffle);
    const __m128i v1 = _mm_shuffle_epi8(LoadVector<true>(src + 16), shuffle);
    const __m128i v2 = _mm_shuffle_epi8(LoadVector<true>(src + 32), shuffle);
    const __m128i v3 = _mm_shuffle_epi8(LoadVector<true>(src + 48), shuffle);
    // Each shuffled vector has 12 used bytes and four zeros on top, and the ORs rely on those
    // zeros. The second vector is split 4 + 8, the third 8 + 4, and the fourth fits whole behind
    // the rest of the third, which makes exactly 48 bytes.
    StoreVector<true>(dst, _mm_or_si128(v0, _mm_slli_si128(v1, 12)));
    StoreVector<true>(dst + 16, _mm_or_si128(_mm_srli_si128(v1, 4), _mm_slli_si128(v2, 8)));
    StoreVector<true>(dst + 32, _mm_or_si128(_mm_srli_si128(v2, 8), _mm_slli_si128(v3, 4)));
    src += 64;
    dst += 48;
    width -= 16;
  } while (width > 0);
}

}  // namespace

// Defines a pair of functions that differ only in the alignment flag given to the template. NAME
// must be the base name, since the suffixes are added here.
#define PIXAN_YUV_ROWS(NAME, SUB, ORDER)                                                  \
  void NAME##_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb,   \
                    int width) {                                                          \
    Ssse3YuvRow<SUB, ORDER, true>(y, u, v, rgb, width);                                   \
  }                                                                                       \
  void NAME##_Unaligned_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,       \
                              uint8_t* rgb, int width) {                                  \
    Ssse3YuvRow<SUB, ORDER, false>(y, u, v, rgb, width);                                  \
  }

PIXAN_YUV_ROWS(I444ToARGBRow, Subsampling::k444, RgbOrder::kARGB)
PIXAN_YUV_ROWS(I422ToARGBRow, Subsampling::k422, RgbOrder::kARGB)
PIXAN_YUV_ROWS(I411ToARGBRow, Subsampling::k411, RgbOrder::kARGB)
PIXAN_YUV_ROWS(I422ToBGRARow, Subsampling::k422, RgbOrder::kBGRA)
PIXAN_YUV_ROWS(I422ToABGRRow, Subsampling::k422, RgbOrder::kABGR)
#undef PIXAN_YUV_ROWS

#define PIXAN_RGB_TO_YUV_ROWS(FORMAT, WEIGHTS)                                            \
  void FORMAT##ToYRow_SSSE3(const uint8_t* src, uint8_t* y, int width) {                 \
    Ssse3RgbToYRow<true>(WEIGHTS, src, y, width);                                         \
  }                                                                                       \
  void FORMAT##ToYRow_Unaligned_SSSE3(const uint8_t* src, uint8_t* y, int width) {       \
    Ssse3RgbToYRow<false>(WEIGHTS, src, y, width);                                        \
  }                                                                                       \
  void FORMAT##ToUVRow_SSSE3(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v, \
                             int width) {                                                 \
    Ssse3RgbToUVRow<true>(WEIGHTS, src, src_stride, u, v, width);                         \
  }                                                                                       \
  void FORMAT##ToUVRow_Unaligned_SSSE3(const uint8_t* src, int src_stride, uint8_t* u,   \
                                       uint8_t* v, int width) {                           \
    Ssse3RgbToUVRow<false>(WEIGHTS, src, src_stride, u, v, width);                        \
  }

PIXAN_RGB_TO_YUV_ROWS(ARGB, kWeightsARGB)
PIXAN_RGB_TO_YUV_ROWS(BGRA, kWeightsBGRA)
PIXAN_RGB_TO_YUV_ROWS(ABGR, kWeightsABGR)
#undef PIXAN_RGB_TO_YUV_ROWS

PIXAN_SSSE3 void ABGRToARGBRow_SSSE3(const uint8_t* src, uint8_t* dst, int width) {
  // Exchanges bytes 0 and 2 of each pixel and leaves green and alpha in place. A width of 5 takes
  // two passes and touches 32 bytes of each row.
  const __m128i swap = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  do {
    StoreVector<true>(dst, _mm_shuffle_epi8(LoadVector<true>(src), swap));
    src += 16;
    dst += 16;
    width -= 4;
  } while (width > 0);
}

PIXAN_SSSE3 void RGB24ToARGBRow_SSSE3(const uint8_t* src, uint8_t* dst, int width) {
  // A shuffle index with its high bit set writes zero, which marks the alpha slots of the mask.
  const char z = static_cast<char>(0x80);
  Ssse3Widen24Row(_mm_setr_epi8(0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z), src, dst,
                  width);
}

PIXAN_SSSE3 void RAWToARGBRow_SSSE3(const uint8_t* src, uint8_t* dst, int width) {
  const char z = static_cast<char>(0x80);
  // Reverses each 3-byte group, so red at source byte 0 ends at byte 2 of the pixel.
  Ssse3Widen24Row(_mm_setr_epi8(2, 1, 0, z, 5, 4, 3, z, 8, 7, 6, z, 11, 10, 9, z), src, dst,
                  width);
}

PIXAN_SSSE3 void ARGBToRGB24Row_SSSE3(const uint8_t* src, uint8_t* dst, int width) {
  const char z = static_cast<char>(0x80);
  // Skips indices 3, 7, 11 and 15, which are the alpha bytes, and closes the gaps. The four
  // zeroing entries must stay at the end, as Ssse3Narrow24Row merges vectors there.
  Ssse3Narrow24Row(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z), src, dst,
                   width);
}

PIXAN_SSSE3 void ARGBToRAWRow_SSSE3(const uint8_t* src, uint8_t* dst, int width) {
  const char z = static_cast<char>(0x80);
  // Takes the bytes of each pixel as 2, 1, 0, so red comes first in the 3-byte output.
  Ssse3Narrow24Row(_mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, z, z, z, z), src, dst,
                   width);
}

PIXAN_SSSE3 void MirrorRow_SSSE3(const uint8_t* src, uint8_t* dst, int count) {
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const uint8_t* end = src + count;
  do {
    // Starts at the last 16 bytes and moves towards src, so the count should be a multiple of 16.
    // Otherwise the final load would begin before src.
    end -= 16;
    StoreVector<true>(dst, _mm_shuffle_epi8(LoadVector<true>(end), reverse));
    dst += 16;
    count -= 16;
  } while (count > 0);
}

PIXAN_SSSE3 void ARGBMirrorRow_SSSE3(const uint8_t* src, uint8_t* dst, int width) {
  // Reverses the four pixels but keeps the bytes of each one in order, so the channels are not
  // swapped.
  const __m128i reverse = _mm_setr_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  const uint8_t* end = src + 4 * static_cast<ptrdiff_t>(width);
  do {
    end -= 16;
    StoreVector<true>(dst, _mm_shuffle_epi8(LoadVector<true>(end), reverse));
    dst += 16;
    width -= 4;
  } while (width > 0);
}

}  // namespace pixan

#endif  // PIXAN_X86
