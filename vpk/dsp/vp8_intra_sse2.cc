// Whole-block intra prediction (16x16 luma, 8x8 chroma) with SSE2: the DC
// sums through psadbw, TrueMotion in 16 bits with a saturating pack.
#include <emmintrin.h>

#include <cstddef>

#include "vpk/core/vp8_common.h"
#include "vpk/core/vp8_tables.h"
#include "vpk/dsp/vp8_simd.h"
#include "vpk/dsp/vp8_simd_inline.h"

#define VP8_SSE2 __attribute__((target("sse2")))

namespace {

// Log2Size must be the base-2 logarithm of Size, because the DC shift is built from it. The
// availability flags affect DC prediction only.
template <int Size, int Log2Size>
VP8_SSE2 void IntraPlane(int mode, bool up_available, bool left_available,
                         const uint8_t* above, const uint8_t* left, int left_stride,
                         uint8_t* dst, int dst_stride) {
  auto row = [&](int r) { return dst + static_cast<ptrdiff_t>(r) * dst_stride; };
  auto left_at = [&](int r) { return left[static_cast<ptrdiff_t>(r) * left_stride]; };
  switch (mode) {
    case VP8_DC_PRED: {
      int value = 128;
      if (up_available || left_available) {
        int sum = 0;
        if (up_available) {
          // The sum of absolute differences against zero is a plain byte sum, kept separately for
          // each 8-byte half; the shift brings the upper half down to be added.
          __m128i s = _mm_sad_epu8(vp8_simd_load_bytes<Size>(above), _mm_setzero_si128());
          sum += _mm_cvtsi128_si32(_mm_add_epi64(s, _mm_srli_si128(s, 8)));
        }
        if (left_available) {
          for (int r = 0; r < Size; ++r) sum += left_at(r);
        }
        // The shift is log2 of the number of pixels summed: for Size 16 it is 5 with both edges
        // (32 pixels) and 4 with one. Adding half the divisor rounds to nearest. With no edge this
        // is skipped, as there is nothing to average, and 128 stays.
        int shift = Log2Size - 1 + (up_available ? 1 : 0) + (left_available ? 1 : 0);
        value = (sum + (1 << (shift - 1))) >> shift;
      }
      const __m128i fill = _mm_set1_epi8(static_cast<char>(value));
      for (int r = 0; r < Size; ++r) vp8_simd_store_bytes<Size>(row(r), fill);
      break;
    }
    // From here on the edges are read without checking the flags, so the caller must supply
    // readable pixels even at a frame border.
    case VP8_V_PRED: {
      const __m128i a = vp8_simd_load_bytes<Size>(above);
      for (int r = 0; r < Size; ++r) vp8_simd_store_bytes<Size>(row(r), a);
      break;
    }
    case VP8_H_PRED:
      for (int r = 0; r < Size; ++r) {
        vp8_simd_store_bytes<Size>(row(r), _mm_set1_epi8(static_cast<char>(left_at(r))));
      }
      break;
    case VP8_TM_PRED: {
      const __m128i zero = _mm_setzero_si128();
      const __m128i a = vp8_simd_load_bytes<Size>(above);
      const __m128i lo = _mm_unpacklo_epi8(a, zero);
      const __m128i hi = _mm_unpackhi_epi8(a, zero);
      for (int r = 0; r < Size; ++r) {
        // The difference lies in -255..255 and the sums in -255..510, which fit 16 bits; the
        // unsigned pack then clamps them to 0..255. above[-1] is the corner pixel and must be
        // readable.
        const __m128i base = _mm_set1_epi16(static_cast<int16_t>(left_at(r) - above[-1]));
        vp8_simd_store_bytes<Size>(row(r), _mm_packus_epi16(_mm_add_epi16(lo, base),
                                                   _mm_add_epi16(hi, base)));
      }
      break;
    }
    // An unknown mode leaves dst as it was.
    default:
      break;
  }
}

}  // namespace

VP8_SSE2 void vp8_intra_predict_16x16_sse2(vp8_mb_context* x, const uint8_t* above,
                                           const uint8_t* left, int left_stride, uint8_t* dst,
                                           int dst_stride) {
  IntraPlane<16, 4>(x->mode_info_context->mode, x->up_available, x->left_available, above,
                    left, left_stride, dst, dst_stride);
}

// Both chroma planes share one mode, the availability flags and the strides; only their edges and
// destinations differ.
VP8_SSE2 void vp8_intra_predict_uv_8x8_sse2(vp8_mb_context* x, const uint8_t* u_above,
                                            const uint8_t* v_above, const uint8_t* u_left,
                                            const uint8_t* v_left, int left_stride,
                                            uint8_t* u_dst, uint8_t* v_dst, int dst_stride) {
  int mode = x->mode_info_context->uv_mode;
  IntraPlane<8, 3>(mode, x->up_available, x->left_available, u_above, u_left, left_stride,
                   u_dst, dst_stride);
  IntraPlane<8, 3>(mode, x->up_available, x->left_available, v_above, v_left, left_stride,
                   v_dst, dst_stride);
}

#undef VP8_SSE2
