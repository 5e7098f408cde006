// Eight-position SADs with SSE4.1: mpsadbw gives the sums of 4-byte groups
// at eight consecutive reference positions at once. A row reads up to 24
// reference bytes (16 wide), 16 (8 wide) or 16 (4 wide).
#include <smmintrin.h>

#include "vpk/dsp/vp8_simd.h"
#include "vpk/dsp/vp8_simd_inline.h"

#define VP8_SSE41 __attribute__((target("sse4.1")))

namespace {

template <int W, int H>
VP8_SSE41 void Sse41SadX8(const uint8_t* src, int src_stride, const uint8_t* ref,
                          int ref_stride, uint16_t* results) {
  // Every partial sum stays below 65536 (16 * 16 * 255 at most).
  __m128i acc = _mm_setzero_si128();
  for (int r = 0; r < H; ++r) {
    __m128i s = vp8_simd_load_bytes<W>(src);
    __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref));
    acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(r0, s, 0));
    if constexpr (W >= 8) {
      acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(r0, s, 5));
    }
    if constexpr (W == 16) {
      __m128i r8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + 8));
      acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(r8, s, 2));
      acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(r8, s, 7));
    }
    src += src_stride;
    ref += ref_stride;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(results), acc);
}

}  // namespace

#define VP8_DEFINE_SSE41_SIZE(w, h)                                                 \
  VP8_SSE41 void vp8_sad_##w##x##h##_x8_sse41(const uint8_t* src, int src_stride,  \
                                              const uint8_t* ref, int ref_stride,  \
                                              uint16_t* results) {                 \
    Sse41SadX8<w, h>(src, src_stride, ref, ref_stride, results);                   \
  }
VP8_DEFINE_SSE41_SIZE(16, 16)
VP8_DEFINE_SSE41_SIZE(16, 8)
VP8_DEFINE_SSE41_SIZE(8, 16)
VP8_DEFINE_SSE41_SIZE(8, 8)
VP8_DEFINE_SSE41_SIZE(4, 4)
#undef VP8_DEFINE_SSE41_SIZE

#undef VP8_SSE41
