// SSE2 row kernels of the ARGB scaler.
#include <cstring>

#include "pixan/argb_scale.h"
#include "pixan/simd_memory.h"

#if defined(PIXAN_X86)

#include <emmintrin.h>

// Enables the SSE2 intrinsics for the marked function alone, whatever the rest of the build
// targets. A caller therefore has to know that the CPU has SSE2.
#define PIXAN_ARGB_SCALE_SSE2 __attribute__((target("sse2")))

namespace pixan {

namespace {

// Even and odd pixels of the 8 pixels in |a| and |b|.
PIXAN_ARGB_SCALE_SSE2 __m128i EvenPixels(__m128i a, __m128i b) {
  // The casts only relabel the bits, and each 4-byte pixel moves as one lane. The result is a0,
  // a2, b0, b2, in source order.
  return _mm_castps_si128(
      _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}
PIXAN_ARGB_SCALE_SSE2 __m128i OddPixels(__m128i a, __m128i b) {
  // Gives a1, a3, b1, b3, so lane i here is the right-hand neighbour of lane i of EvenPixels.
  return _mm_castps_si128(
      _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
}

PIXAN_ARGB_SCALE_SSE2 __m128i LoadPixelPair(const uint8_t* p) {
  // Reads exactly 8 bytes at any alignment, so nothing past the second pixel is touched.
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

PIXAN_ARGB_SCALE_SSE2 void ScaleARGBRowDown2_SSE2(const uint8_t* src, ptrdiff_t, uint8_t* dst,
                                                  int dst_width) {
  // The body runs before the width is tested, here and in the kernels below. The width must be a
  // positive multiple of 4: a width of 6 would write 8 pixels, a width of 0 would write 4.
  do {
    const __m128i a = LoadVector<true>(src), b = LoadVector<true>(src + 16);
    StoreVector<true>(dst, EvenPixels(a, b));
    src += 32, dst += 16, dst_width -= 4;
  } while (dst_width > 0);
}

PIXAN_ARGB_SCALE_SSE2 void ScaleARGBRowDown2Int_SSE2(const uint8_t* src, ptrdiff_t src_stride,
                                                     uint8_t* dst, int dst_width) {
  do {
    // Rows are averaged first, each byte as (a + b + 1) >> 1. The row below is loaded the same
    // way, hence the alignment rule for the stride.
    const __m128i a = _mm_avg_epu8(LoadVector<true>(src), LoadVector<true>(src + src_stride));
    const __m128i b =
        _mm_avg_epu8(LoadVector<true>(src + 16), LoadVector<true>(src + src_stride + 16));
    StoreVector<true>(dst, _mm_avg_epu8(EvenPixels(a, b), OddPixels(a, b)));
    src += 32, dst += 16, dst_width -= 4;
  } while (dst_width > 0);
}

PIXAN_ARGB_SCALE_SSE2 void ScaleARGBRowDownByEven_SSE2(const uint8_t* src, ptrdiff_t,
                                                       int src_step, uint8_t* dst,
                                                       int dst_width) {
  const ptrdiff_t step = 4 * static_cast<ptrdiff_t>(src_step);
  do {
    int32_t px[4];
    // Copying 4 bytes at a time puts no alignment demand on the source, which the step may leave
    // at any address.
    for (int i = 0; i < 4; ++i) std::memcpy(&px[i], src + i * step, 4);
    StoreVector<true>(dst, _mm_setr_epi32(px[0], px[1], px[2], px[3]));
    src += 4 * step, dst += 16, dst_width -= 4;
  } while (dst_width > 0);
}

PIXAN_ARGB_SCALE_SSE2 void ScaleARGBRowDownByEvenInt_SSE2(const uint8_t* src,
                                                          ptrdiff_t src_stride, int src_step,
                                                          uint8_t* dst, int dst_width) {
  const ptrdiff_t step = 4 * static_cast<ptrdiff_t>(src_step);
  const __m128i zero = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi16(2);
  // Adding the sum shifted down by 8 bytes puts the right pixel's channels onto the left one's, so
  // the low four lanes hold the block's sums. The upper lanes are incomplete, and
  // _mm_unpacklo_epi64 drops them.
  auto block_sum = [&](const uint8_t* p) {
    // The two pixels and the two below them, channel sums in 16 bits.
    const __m128i top = _mm_unpacklo_epi8(LoadPixelPair(p), zero);
    const __m128i below = _mm_unpacklo_epi8(LoadPixelPair(p + src_stride), zero);
    const __m128i s = _mm_add_epi16(top, below);
    return _mm_add_epi16(s, _mm_srli_si128(s, 8));
  };
  do {
    const __m128i s01 = _mm_unpacklo_epi64(block_sum(src), block_sum(src + step));
    const __m128i s23 = _mm_unpacklo_epi64(block_sum(src + 2 * step), block_sum(src + 3 * step));
    const __m128i a = _mm_srli_epi16(_mm_add_epi16(s01, two), 2);
    const __m128i b = _mm_srli_epi16(_mm_add_epi16(s23, two), 2);
    // The largest value is (4 * 255 + 2) >> 2 = 255, so the 16-bit sums cannot overflow and the
    // saturation of the pack never changes a result.
    StoreVector<true>(dst, _mm_packus_epi16(a, b));
    src += 4 * step, dst += 16, dst_width -= 4;
  } while (dst_width > 0);
}

}  // namespace pixan

#endif  // PIXAN_X86
