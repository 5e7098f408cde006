// SSE2 row kernels.
#include "pixan/row.h"
#include "pixan/simd_memory.h"

#if defined(PIXAN_X86)

#include <emmintrin.h>

// Converts, copies, mirrors and splits rows with 128-bit SSE2 registers, using this attribute so
// that marked functions may contain SSE2 instructions whatever the compiler's default target.
// Exported wrappers choose a template by pixel format and by the alignment flag passed to the load
// and store helpers. Every kernel is a do-while loop over whole blocks, so it runs at least once
// and rounds the width up to its block size. Callers must therefore pass a positive width and
// either a multiple of the block or buffers with room for the excess. The CPU must support SSE2,
// as no kernel checks for it.
#define PIXAN_SSE2 __attribute__((target("sse2")))

namespace pixan {

namespace {

// Packed 4:2:2 luma: 32 source bytes give 16 luma bytes. |kYuy2| keeps the
// even bytes, otherwise the odd ones.
template <bool kYuy2, bool kAligned>
PIXAN_SSE2 void Sse2PackedToYRow(const uint8_t* src, uint8_t* y, int width) {
  // Selects the even byte of each 16-bit lane, since x86 keeps the lower address in the low half.
  const __m128i low_bytes = _mm_set1_epi16(0x00ff);
  do {
    __m128i a = LoadVector<kAligned>(src);
    __m128i b = LoadVector<kAligned>(src + 16);
    if (kYuy2) {
      a = _mm_and_si128(a, low_bytes);
      b = _mm_and_si128(b, low_bytes);
    } else {
      a = _mm_srli_epi16(a, 8);
      b = _mm_srli_epi16(b, 8);
    }
    // Every lane holds at most 255 after the mask or shift, so the unsigned saturation of the pack
    // changes nothing. A width of 20 takes two passes, reading 64 bytes and writing 32.
    StoreVector<kAligned>(y, _mm_packus_epi16(a, b));
    src += 32;
    y += 16;
    width -= 16;
  } while (width > 0);
}

// Packed 4:2:2 chroma of two rows: rounding averages of the U and V bytes,
// 8 U and 8 V bytes per 16 pixels.
template <bool kYuy2, bool kAligned>
PIXAN_SSE2 void Sse2PackedToUVRow(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                                  int width) {
  const __m128i low_bytes = _mm_set1_epi16(0x00ff);
  const uint8_t* next = src + src_stride;
  do {
    // Averages whole vectors, luma included, because the luma bytes are discarded just below.
    // Halves round up, as in the portable PackedYuvToUVRow.
    __m128i a = _mm_avg_epu8(LoadVector<kAligned>(src), LoadVector<kAligned>(next));
    __m128i b = _mm_avg_epu8(LoadVector<kAligned>(src + 16), LoadVector<kAligned>(next + 16));
    if (kYuy2) {
      // YUY2 has chroma in the odd bytes, so the shift drops luma and moves chroma down. UYVY has
      // it in the even bytes, where a mask is enough.
      a = _mm_srli_epi16(a, 8);
      b = _mm_srli_epi16(b, 8);
    } else {
      a = _mm_and_si128(a, low_bytes);
      b = _mm_and_si128(b, low_bytes);
    }
    const __m128i pairs = _mm_packus_epi16(a, b);  // U0 V0 U1 V1 ...
    // Separates the mixed pairs a second time: the eight U bytes go to the low half and the eight
    // V bytes to the high half. The byte shift below then brings V down for StoreLow8.
    const __m128i planes = _mm_packus_epi16(_mm_and_si128(pairs, low_bytes),
                                            _mm_srli_epi16(pairs, 8));
    StoreLow8(u, planes);
    StoreLow8(v, _mm_srli_si128(planes, 8));
    src += 32;
    next += 32;
    u += 8;
    v += 8;
    width -= 16;
  } while (width > 0);
}

// Used only as a template argument, so each instance is built for one format and its branches
// depend on a constant.
enum class Packed16 { kRGB565, kARGB1555, kARGB4444 };

// Expects lanes of at most 31, for which the result stays within 8 bits: 31 gives 248 | 7 = 255.
// Higher bits would spill into the neighbouring channel when the lanes are merged.
PIXAN_SSE2 inline __m128i Sse2Widen5(__m128i v5) {
  return _mm_or_si128(_mm_slli_epi16(v5, 3), _mm_srli_epi16(v5, 2));
}
// Equals multiplication by 17 for lanes of at most 15, so 8 becomes 0x88.
PIXAN_SSE2 inline __m128i Sse2Widen4(__m128i v4) {
  return _mm_or_si128(_mm_slli_epi16(v4, 4), v4);
}

// 8 16-bit pixels into 8 ARGB pixels per step; fields widened in 16-bit lanes.
template <Packed16 kFormat>
PIXAN_SSE2 void Sse2Widen16Row(const uint8_t* src, uint8_t* dst, int width) {
  const __m128i mask5 = _mm_set1_epi16(0x1f);
  const __m128i mask4 = _mm_set1_epi16(0x0f);
  do {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    __m128i b, g, r, a;
    if (kFormat == Packed16::kRGB565) {
      b = Sse2Widen5(_mm_and_si128(w, mask5));
      const __m128i g6 = _mm_and_si128(_mm_srli_epi16(w, 5), _mm_set1_epi16(0x3f));
      g = _mm_or_si128(_mm_slli_epi16(g6, 2), _mm_srli_epi16(g6, 4));
      // The logical shift fills with zeros, so the top field needs no mask.
      r = Sse2Widen5(_mm_srli_epi16(w, 11));
      a = _mm_set1_epi16(0xff);
    } else if (kFormat == Packed16::kARGB1555) {
      b = Sse2Widen5(_mm_and_si128(w, mask5));
      g = Sse2Widen5(_mm_and_si128(_mm_srli_epi16(w, 5), mask5));
      r = Sse2Widen5(_mm_and_si128(_mm_srli_epi16(w, 10), mask5));
      // The arithmetic shift spreads bit 15 over the whole lane, giving 0xffff or 0. The logical
      // shift then leaves 0x00ff or 0, an alpha of 255 or 0.
      a = _mm_srli_epi16(_mm_srai_epi16(w, 15), 8);
    } else {
      b = Sse2Widen4(_mm_and_si128(w, mask4));
      g = Sse2Widen4(_mm_and_si128(_mm_srli_epi16(w, 4), mask4));
      r = Sse2Widen4(_mm_and_si128(_mm_srli_epi16(w, 8), mask4));
      a = Sse2Widen4(_mm_srli_epi16(w, 12));
    }
    // Each lane now holds B and G, or R and A, as a low and a high byte. Interleaving the two
    // vectors by 16-bit lanes gives B G R A in memory for each pixel.
    const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
    const __m128i ra = _mm_or_si128(r, _mm_slli_epi16(a, 8));
    StoreVector<true>(dst, _mm_unpacklo_epi16(bg, ra));
    StoreVector<true>(dst + 16, _mm_unpackhi_epi16(bg, ra));
    src += 16;
    dst += 32;
    width -= 8;
  } while (width > 0);
}

// 4 ARGB pixels into 4 16-bit words per step: each word is built in a 32-bit
// lane, sign-extended from bit 15 and packed with signed saturation, which
// keeps its 16 bits.
template <Packed16 kFormat>
PIXAN_SSE2 void Sse2Narrow16Row(const uint8_t* src, uint8_t* dst, int width) {
  do {
    // This load requires src to be aligned to 16 bytes.
    const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(src));
    __m128i w;
    if (kFormat == Packed16::kRGB565) {
      // In a 32-bit lane blue starts at bit 0, green at 8, red at 16 and alpha at 24. Each shift
      // brings the top bits of a channel to their final place and the mask removes the rest: green
      // bits 10 to 15 shifted by 5 land on bits 5 to 10, mask 0x07e0.
      w = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 3), _mm_set1_epi32(0x001f)),
                       _mm_and_si128(_mm_srli_epi32(p, 5), _mm_set1_epi32(0x07e0))),
          _mm_and_si128(_mm_srli_epi32(p, 8), _mm_set1_epi32(0xf800)));
    } else if (kFormat == Packed16::kARGB1555) {
      w = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 3), _mm_set1_epi32(0x001f)),
                       _mm_and_si128(_mm_srli_epi32(p, 6), _mm_set1_epi32(0x03e0))),
          _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 9), _mm_set1_epi32(0x7c00)),
                       _mm_and_si128(_mm_srli_epi32(p, 16), _mm_set1_epi32(0x8000))));
    } else {
      w = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 4), _mm_set1_epi32(0x000f)),
                       _mm_and_si128(_mm_srli_epi32(p, 8), _mm_set1_epi32(0x00f0))),
          _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 12), _mm_set1_epi32(0x0f00)),
                       _mm_and_si128(_mm_srli_epi32(p, 16), _mm_set1_epi32(0xf000))));
    }
    // Without the sign extension, a word such as 0xf800 would be read as 63488 and saturate to
    // 0x7fff. Extended, it is -2048, which the pack keeps as 0xf800.
    w = _mm_srai_epi32(_mm_slli_epi32(w, 16), 16);
    // SSE2 has no unsigned 32-to-16-bit pack, hence the signed one. The upper half of the result
    // is a duplicate, and only the low 8 bytes, four pixels, are stored.
    StoreLow8(dst, _mm_packs_epi32(w, w));
    src += 16;
    dst += 8;
    width -= 4;
  } while (width > 0);
}

}  // namespace

PIXAN_SSE2 void I400ToARGBRow_SSE2(const uint8_t* y, uint8_t* rgb, int width) {
  const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xff));
  do {
    const __m128i luma = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y));
    // Doubling luma gives Y Y pairs and joining it with alpha gives Y 255 pairs. Interleaving
    // those by 16 bits forms Y Y Y 255 for each pixel, with no scaling of luma.
    const __m128i yy = _mm_unpacklo_epi8(luma, luma);
    const __m128i ya = _mm_unpacklo_epi8(luma, alpha);
    StoreVector<true>(rgb, _mm_unpacklo_epi16(yy, ya));
    StoreVector<true>(rgb + 16, _mm_unpackhi_epi16(yy, ya));
    y += 8;
    rgb += 32;
    width -= 8;
  } while (width > 0);
}

// The wrappers contain no intrinsics themselves, so they do without the target attribute that the
// templates carry.
void YUY2ToYRow_SSE2(const uint8_t* src, uint8_t* y, int width) {
  Sse2PackedToYRow<true, true>(src, y, width);
}
void UYVYToYRow_SSE2(const uint8_t* src, uint8_t* y, int width) {
  Sse2PackedToYRow<false, true>(src, y, width);
}
void YUY2ToYRow_Unaligned_SSE2(const uint8_t* src, uint8_t* y, int width) {
  Sse2PackedToYRow<true, false>(src, y, width);
}
void UYVYToYRow_Unaligned_SSE2(const uint8_t* src, uint8_t* y, int width) {
  Sse2PackedToYRow<false, false>(src, y, width);
}
void YUY2ToUVRow_SSE2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                      int width) {
  Sse2PackedToUVRow<true, true>(src, src_stride, u, v, width);
}
void UYVYToUVRow_SSE2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                      int width) {
  Sse2PackedToUVRow<false, true>(src, src_stride, u, v, width);
}
void YUY2ToUVRow_Unaligned_SSE2(const uint8_t* src, int src_stride, uint8_t* u,
                                uint8_t* v, int width) {
  Sse2PackedToUVRow<true, false>(src, src_stride, u, v, width);
}
void UYVYToUVRow_Unaligned_SSE2(const uint8_t* src, int src_stride, uint8_t* u,
                                uint8_t* v, int width) {
  Sse2PackedToUVRow<false, false>(src, src_stride, u, v, width);
}

void RGB565ToARGBRow_SSE2(const uint8_t* src, uint8_t* dst, int width) {
  Sse2Widen16Row<Packed16::kRGB565>(src, dst, width);
}
void ARGB1555ToARGBRow_SSE2(const uint8_t* src, uint8_t* dst, int width) {
  Sse2Widen16Row<Packed16::kARGB1555>(src, dst, width);
}
void ARGB4444ToARGBRow_SSE2(const uint8_t* src, uint8_t* dst, int width) {
  Sse2Widen16Row<Packed16::kARGB4444>(src, dst, width);
}
void ARGBToRGB565Row_SSE2(const uint8_t* src, uint8_t* dst, int width) {
  Sse2Narrow16Row<Packed16::kRGB565>(src, dst, width);
}
void ARGBToARGB1555Row_SSE2(const uint8_t* src, uint8_t* dst, int width) {
  Sse2Narrow16Row<Packed16::kARGB1555>(src, dst, width);
}
void ARGBToARGB4444Row_SSE2(const uint8_t* src, uint8_t* dst, int width) {
  Sse2Narrow16Row<Packed16::kARGB4444>(src, dst, width);
}

// Moves 32 bytes per pass, so a count of 33 reads and writes 64 bytes.
PIXAN_SSE2 void CopyRow_SSE2(const uint8_t* src, uint8_t* dst, int count) {
  do {
    const __m128i a = LoadVector<true>(src);
    const __m128i b = LoadVector<true>(src + 16);
    StoreVector<true>(dst, a);
    StoreVector<true>(dst + 16, b);
    src += 32;
    dst += 32;
    count -= 32;
  } while (count > 0);
}

PIXAN_SSE2 void MirrorRow_SSE2(const uint8_t* src, uint8_t* dst, int count) {
  const uint8_t* end = src + count;
  do {
    // Steps back before loading, so the count should be a multiple of 16: with a count of 20, the
    // second pass would load from 12 bytes before src.
    end -= 16;
    __m128i v = LoadVector<false>(end);
    // SSE2 has no general byte shuffle, so the reversal is done in stages: swap the bytes in each
    // lane, reverse the four lanes of each half, then exchange the halves.
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));  // bytes of each lane
    v = _mm_shufflelo_epi16(v, 0x1b);                              // lanes 3..0
    v = _mm_shufflehi_epi16(v, 0x1b);                              // lanes 7..4
    StoreVector<false>(dst, _mm_shuffle_epi32(v, 0x4e));             // halves swapped
    dst += 16;
    count -= 16;
  } while (count > 0);
}

PIXAN_SSE2 void SplitUV_SSE2(const uint8_t* src_uv, uint8_t* u, uint8_t* v, int width) {
  const __m128i low_bytes = _mm_set1_epi16(0x00ff);
  do {
    const __m128i a = LoadVector<true>(src_uv);
    const __m128i b = LoadVector<true>(src_uv + 16);
    // The even bytes are U and the odd bytes are V. Both are reduced to lanes of at most 255
    // first, so the packs do not saturate.
    StoreVector<true>(u, _mm_packus_epi16(_mm_and_si128(a, low_bytes),
                                        _mm_and_si128(b, low_bytes)));
    StoreVector<true>(v, _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    src_uv += 32;
    u += 16;
    v += 16;
    width -= 16;
  } while (width > 0);
}

}  // namespace pixan

#endif  // PIXAN_X86
