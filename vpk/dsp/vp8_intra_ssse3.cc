// Whole-block intra prediction with SSSE3: horizontal and TrueMotion
// prediction broadcast the left column through pshufb (a byte, or the
// 16-bit left minus corner difference, per row); DC and vertical
// prediction are the SSE2 variants'.
#include <tmmintrin.h>

#include <cstddef>

#include "vpk/core/vp8_common.h"
#include "vpk/core/vp8_tables.h"
#include "vpk/dsp/vp8_simd.h"
#include "vpk/dsp/vp8_simd_inline.h"

#define VP8_SSSE3 __attribute__((target("ssse3")))

namespace {

// Horizontal or TrueMotion prediction of one Size x Size plane.
template <int Size>
VP8_SSSE3 void IntraLeftModes(int mode, const uint8_t* above, const uint8_t* left,
                              int left_stride, uint8_t* dst, int dst_stride) {
  // Serves twice: as the shuffle control, where index 0 in every position copies byte 0 across the
  // register, and as the upper bytes when pixels are widened to 16 bits.
  const __m128i zero = _mm_setzero_si128();
  // This branch returns before above is touched, so horizontal prediction needs only the left
  // column.
  if (mode == VP8_H_PRED) {
    for (int r = 0; r < Size; ++r) {
      const __m128i value = _mm_cvtsi32_si128(left[static_cast<ptrdiff_t>(r) * left_stride]);
      vp8_simd_store_bytes<Size>(dst + static_cast<ptrdiff_t>(r) * dst_stride,
                                 _mm_shuffle_epi8(value, zero));
    }
    return;
  }
  const __m128i a = vp8_simd_load_bytes<Size>(above);
  const __m128i lo = _mm_unpacklo_epi8(a, zero);
  const __m128i hi = _mm_unpackhi_epi8(a, zero);
  // Both bytes of 16-bit lane 0 repeated.
  const __m128i lane0 = _mm_set1_epi16(0x0100);
  for (int r = 0; r < Size; ++r) {
    const __m128i diff =
        _mm_cvtsi32_si128(left[static_cast<ptrdiff_t>(r) * left_stride] - above[-1]);
    // Only the low 16 bits of the 32-bit difference matter. Left 10 and corner 14 give -4, whose
    // low bytes are FC and FF; repeating that pair puts -4 in all eight lanes.
    const __m128i base = _mm_shuffle_epi8(diff, lane0);
    // The sums can run from -255 to 510; the pack saturates them to pixel range.
    vp8_simd_store_bytes<Size>(dst + static_cast<ptrdiff_t>(r) * dst_stride,
                               _mm_packus_epi16(_mm_add_epi16(lo, base),
                                                _mm_add_epi16(hi, base)));
  }
}

}  // namespace

VP8_SSSE3 void vp8_intra_predict_16x16_ssse3(vp8_mb_context* x, const uint8_t* above,
                                             const uint8_t* left, int left_stride,
                                             uint8_t* dst, int dst_stride) {
  const int mode = x->mode_info_context->mode;
  // IntraLeftModes treats whatever is not VP8_H_PRED as TrueMotion, so other modes must be
  // diverted here. The SSE2 function reads the mode from x again and also handles the availability
  // flags, which the two modes kept here don't use.
  if (mode != VP8_H_PRED && mode != VP8_TM_PRED) {
    vp8_intra_predict_16x16_sse2(x, above, left, left_stride, dst, dst_stride);
    return;
  }
  IntraLeftModes<16>(mode, above, left, left_stride, dst, dst_stride);
}

VP8_SSSE3 void vp8_intra_predict_uv_8x8_ssse3(vp8_mb_context* x, const uint8_t* u_above,
                                              const uint8_t* v_above, const uint8_t* u_left,
                                              const uint8_t* v_left, int left_stride,
                                              uint8_t* u_dst, uint8_t* v_dst, int dst_stride) {
  const int mode = x->mode_info_context->uv_mode;
  // The same split as for luma, made once for both planes because they share uv_mode.
  if (mode != VP8_H_PRED && mode != VP8_TM_PRED) {
    vp8_intra_predict_uv_8x8_sse2(x, u_above, v_above, u_left, v_left, left_stride, u_dst,
                                  v_dst, dst_stride);
    return;
  }
  IntraLeftModes<8>(mode, u_above, u_left, left_stride, u_dst, dst_stride);
  IntraLeftModes<8>(mode, v_above, v_left, left_stride, v_dst, dst_stride);
}

#undef VP8_SSSE3
