// The multi-frame quality blends with SSE2: (w * src + (16 - w) * dst + 8)
// >> 4 in 16 bits (at most 16 * 255 + 8).
#include <emmintrin.h>

#include <cstddef>

#include "vpk/vp8_simd.h"

#define VP8_SSE2 __attribute__((target("sse2")))

namespace {

// Blends a Size x Size block into dst, which is both an input and the output. With weight 4, a
// source of 200 and a destination of 100 give (800 + 1200 + 8) >> 4 = 125. Weight 16 yields the
// source exactly and weight 0 leaves dst as it was, so weight must stay within 0 to 16.
template <int Size>
VP8_SSE2 void MfqeBlendSse2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                            int weight) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i w = _mm_set1_epi16(static_cast<int16_t>(weight));
  const __m128i iw = _mm_set1_epi16(static_cast<int16_t>(16 - weight));
  const __m128i round = _mm_set1_epi16(8);
  auto blend = [&](__m128i s, __m128i d) {
    // The low half of each product is enough, because the two weights add up to 16 and the sum
    // stays far below 65536.
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(s, w),
                                                      _mm_mullo_epi16(d, iw)), round), 4);
  };
  for (int r = 0; r < Size; ++r) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(r) * src_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(r) * dst_stride;
    if constexpr (Size == 16) {
      __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
      __m128i lo = blend(_mm_unpacklo_epi8(vs, zero), _mm_unpacklo_epi8(vd, zero));
      __m128i hi = blend(_mm_unpackhi_epi8(vs, zero), _mm_unpackhi_epi8(vd, zero));
      // Packing puts the low and high halves back in their original byte order; no value exceeds
      // 255, so saturation changes nothing.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
    } else {
      // Loads and stores of 8 bytes keep the narrow block from touching the pixels to its right.
      __m128i vs = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
      __m128i vd = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d));
      __m128i out = blend(_mm_unpacklo_epi8(vs, zero), _mm_unpacklo_epi8(vd, zero));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(out, zero));
    }
  }
}

}  // namespace

VP8_SSE2 void vp8_mfqe_blend_16x16_sse2(const uint8_t* src, int src_stride, uint8_t* dst,
                                        int dst_stride, int weight) {
  MfqeBlendSse2<16>(src, src_stride, dst, dst_stride, weight);
}

VP8_SSE2 void vp8_mfqe_blend_8x8_sse2(const uint8_t* src, int src_stride, uint8_t* dst,
                                      int dst_stride, int weight) {
  MfqeBlendSse2<8>(src, src_stride, dst, dst_stride, weight);
}

#undef VP8_SSE2
