// Block-matching metrics with SSE3: unaligned 16-byte reference rows
// through lddqu, for the single, three-position and four-reference SADs
// and the 32-wide copy.
#include <pmmintrin.h>

#include "vpk/dsp/vp8_simd.h"
#include "vpk/dsp/vp8_simd_inline.h"
#include "vpk/dsp/vp8_variance.h"

// The attribute turns on SSE3 for one function at a time, so these intrinsics compile without a
// file-wide flag. Callers must know that the CPU has SSE3 before they enter any function marked
// with it.
#define VP8_SSE3 __attribute__((target("sse3")))

namespace {

// 16-byte rows through lddqu, narrower ones as the other variants load them.
template <int N>
VP8_SSE3 inline __m128i Sse3LoadBytes(const uint8_t* p) {
  if constexpr (N == 16) {
    return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p));
  } else {
    return vp8_simd_load_bytes<N>(p);
  }
}

// psadbw leaves two sums in each row's result, one per 8-byte half, and these add up in separate
// 64-bit lanes. For W below 16, whatever the load leaves above the width must be equal in both
// rows, or it would count as difference.
template <int W, int H>
VP8_SSE3 uint32_t Sse3Sad(const uint8_t* src, int src_stride, const uint8_t* ref,
                          int ref_stride) {
  __m128i acc = _mm_setzero_si128();
  for (int r = 0; r < H; ++r) {
    acc = _mm_add_epi64(acc, _mm_sad_epu8(Sse3LoadBytes<W>(src), Sse3LoadBytes<W>(ref)));
    src += src_stride;
    ref += ref_stride;
  }
  // Folds the upper lane onto the lower one. The largest total, 16 * 16 * 255 = 65280, fits easily
  // in the 32 bits returned.
  acc = _mm_add_epi64(acc, _mm_srli_si128(acc, 8));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(acc));
}

}  // namespace

// The unnamed last argument is ignored: there is no early exit, and the sum covers all 16 rows.
VP8_SSE3 uint32_t vp8_sad_16x16_sse3(const uint8_t* src, int src_stride, const uint8_t* ref,
                                     int ref_stride, uint32_t) {
  return Sse3Sad<16, 16>(src, src_stride, ref, ref_stride);
}

// The x3 form reads w + 2 reference bytes per row, since its candidates start at ref, ref + 1 and
// ref + 2. The x4d form takes four unrelated starts that share one stride.
#define VP8_DEFINE_SSE3_SIZE(w, h)                                                          \
  VP8_SSE3 void vp8_sad_##w##x##h##_x3_sse3(const uint8_t* src, int src_stride,            \
                                            const uint8_t* ref, int ref_stride,            \
                                            uint32_t* results) {                           \
    for (int i = 0; i < 3; ++i) {                                                          \
      results[i] = Sse3Sad<w, h>(src, src_stride, ref + i, ref_stride);                    \
    }                                                                                      \
  }                                                                                        \
  VP8_SSE3 void vp8_sad_##w##x##h##_x4d_sse3(const uint8_t* src, int src_stride,           \
                                             const uint8_t* const refs[4], int ref_stride, \
                                             uint32_t* results) {                          \
    for (int i = 0; i < 4; ++i) {                                                          \
      results[i] = Sse3Sad<w, h>(src, src_stride, refs[i], ref_stride);                    \
    }                                                                                      \
  }
VP8_DEFINE_SSE3_SIZE(16, 16)
VP8_DEFINE_SSE3_SIZE(16, 8)
VP8_DEFINE_SSE3_SIZE(8, 16)
VP8_DEFINE_SSE3_SIZE(8, 8)
VP8_DEFINE_SSE3_SIZE(4, 4)
#undef VP8_DEFINE_SSE3_SIZE

VP8_SSE3 void vp8_copy_32xn_sse3(const uint8_t* src, int src_stride, uint8_t* dst,
                                 int dst_stride, int n) {
  for (int r = 0; r < n; ++r) {
    // Both halves are read before either is written, so a destination row may overlap its own
    // source row.
    __m128i lo = _mm_lddqu_si128(reinterpret_cast<const __m128i*>(src));
    __m128i hi = _mm_lddqu_si128(reinterpret_cast<const __m128i*>(src + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), hi);
    src += src_stride;
    dst += dst_stride;
  }
}

#undef VP8_SSE3
