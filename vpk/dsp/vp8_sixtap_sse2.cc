// Six-tap prediction with SSE2: 16-bit products of each tap, added with
// signed saturation negative taps first (tap 1, tap 4, tap 2, tap 0,
// tap 3, tap 5, then the rounding 64). A sum only saturates where the
// exact sum is above 32767, and both then give 255, so the results equal
// the plain version's. The _mmx variants take 4 pixels per step, the _sse2
// variants 8, and skip a pass whose offset is 0 (that pass is a copy).
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "vpk/core/vp8_tables.h"
#include "vpk/dsp/vp8_simd.h"
#include "vpk/dsp/vp8_simd_inline.h"

#define VP8_SSE2 __attribute__((target("sse2")))

namespace {

struct SixTapTaps {
  __m128i t[6];
};

VP8_SSE2 inline SixTapTaps SixTapTapsFor(int offset) {
  SixTapTaps taps;
  for (int k = 0; k < 6; ++k) {
    taps.t[k] = _mm_set1_epi16(vp8_sixtap_taps[offset][k]);
  }
  return taps;
}

// The filtered value of N pixels at |p| with neighbours |step| apart.
template <int N>
VP8_SSE2 inline __m128i SixTapFilter(const uint8_t* p, ptrdiff_t step, const SixTapTaps& k) {
  auto product = [&](int tap) {
    return _mm_mullo_epi16(vp8_simd_load_widened<N>(p + (tap - 2) * step), k.t[tap]);
  };
  __m128i sum = product(1);
  sum = _mm_adds_epi16(sum, product(4));
  sum = _mm_adds_epi16(sum, product(2));
  sum = _mm_adds_epi16(sum, product(0));
  sum = _mm_adds_epi16(sum, product(3));
  sum = _mm_adds_epi16(sum, product(5));
  sum = _mm_adds_epi16(sum, _mm_set1_epi16(64));
  return _mm_srai_epi16(sum, 7);
}

// One pass over |rows| rows of W pixels, Piece at a time; |step| is 1 for
// the horizontal pass and the stride for the vertical one.
template <int W, int Piece>
VP8_SSE2 void SixTapPass(const uint8_t* src, int src_stride, ptrdiff_t step, int rows,
                         const SixTapTaps& taps, uint8_t* dst, int dst_stride) {
  constexpr int kPiece = W < Piece ? W : Piece;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(r) * src_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(r) * dst_stride;
    for (int c = 0; c < W; c += kPiece) {
      vp8_simd_store_bytes<kPiece>(
          d + c, _mm_packus_epi16(SixTapFilter<kPiece>(s + c, step, taps), _mm_setzero_si128()));
    }
  }
}

template <int W, int H, int Piece>
VP8_SSE2 void SixTapBlock(const uint8_t* src, int src_stride, int frac_x, int frac_y,
                          uint8_t* dst, int dst_stride) {
  if (frac_x == 0 && frac_y == 0) {
    for (int r = 0; r < H; ++r) {
      memcpy(dst + static_cast<ptrdiff_t>(r) * dst_stride,
             src + static_cast<ptrdiff_t>(r) * src_stride, W);
    }
    return;
  }
  if (frac_y == 0) {
    SixTapPass<W, Piece>(src, src_stride, 1, H, SixTapTapsFor(frac_x), dst, dst_stride);
    return;
  }
  if (frac_x == 0) {
    SixTapPass<W, Piece>(src, src_stride, src_stride, H, SixTapTapsFor(frac_y), dst,
                         dst_stride);
    return;
  }
  // Rows -2 .. H + 2 filtered horizontally, then vertically.
  alignas(16) uint8_t mid[(H + 5) * W];
  SixTapPass<W, Piece>(src - 2 * static_cast<ptrdiff_t>(src_stride), src_stride, 1, H + 5,
                       SixTapTapsFor(frac_x), mid, W);
  SixTapPass<W, Piece>(mid + 2 * W, W, W, H, SixTapTapsFor(frac_y), dst, dst_stride);
}

}  // namespace

#define VP8_DEFINE_SIXTAP(suffix, piece, w, h)                                           \
  VP8_SSE2 void vp8_sixtap_predict_##w##x##h##_##suffix(const uint8_t* src, int src_stride, \
                                                        int frac_x, int frac_y,          \
                                                        uint8_t* dst, int dst_stride) {  \
    SixTapBlock<w, h, piece>(src, src_stride, frac_x, frac_y, dst, dst_stride);          \
  }
VP8_DEFINE_SIXTAP(mmx, 4, 16, 16)
VP8_DEFINE_SIXTAP(mmx, 4, 8, 8)
VP8_DEFINE_SIXTAP(mmx, 4, 8, 4)
VP8_DEFINE_SIXTAP(mmx, 4, 4, 4)
VP8_DEFINE_SIXTAP(sse2, 8, 16, 16)
VP8_DEFINE_SIXTAP(sse2, 8, 8, 8)
VP8_DEFINE_SIXTAP(sse2, 8, 8, 4)
#undef VP8_DEFINE_SIXTAP

// The U and V 8×8 blocks of one vector, one after the other.
#define VP8_DEFINE_SIXTAP_UV(suffix, piece)                                              \
  VP8_SSE2 void vp8_sixtap_predict_uv_8x8_##suffix(                                      \
      const uint8_t* u_src, const uint8_t* v_src, int src_stride, int frac_x, int frac_y, \
      uint8_t* u_dst, uint8_t* v_dst, int dst_stride) {                                  \
    SixTapBlock<8, 8, piece>(u_src, src_stride, frac_x, frac_y, u_dst, dst_stride);      \
    SixTapBlock<8, 8, piece>(v_src, src_stride, frac_x, frac_y, v_dst, dst_stride);      \
  }
VP8_DEFINE_SIXTAP_UV(mmx, 4)
VP8_DEFINE_SIXTAP_UV(sse2, 8)
#undef VP8_DEFINE_SIXTAP_UV

#undef VP8_SSE2
