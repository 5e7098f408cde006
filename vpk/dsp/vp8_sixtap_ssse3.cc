// Six-tap prediction with SSSE3: pmaddubsw on the byte pairs (tap 0, tap
// 5), (tap 1, tap 3) and (tap 2, tap 4); no pair sum saturates, and the
// pair sums are added with saturation negative taps first, so a sum only
// saturates where the exact sum is above 32767 (both then give 255). A
// pass whose offset is 0 is a copy and is skipped.
#include <tmmintrin.h>

#include <cstddef>
#include <cstring>

#include "vpk/core/vp8_tables.h"
#include "vpk/dsp/vp8_simd.h"
#include "vpk/dsp/vp8_simd_inline.h"

#define VP8_SSSE3 __attribute__((target("ssse3")))

namespace {

struct SixTapPairs {
  __m128i p05, p13, p24;
};

VP8_SSSE3 inline __m128i SixTapPair(int offset, int a, int b) {
  int lo = vp8_sixtap_taps[offset][a] & 255;
  int hi = vp8_sixtap_taps[offset][b] & 255;
  return _mm_set1_epi16(static_cast<int16_t>((hi << 8) | lo));
}

VP8_SSSE3 inline SixTapPairs SixTapPairsFor(int offset) {
  return {SixTapPair(offset, 0, 5), SixTapPair(offset, 1, 3), SixTapPair(offset, 2, 4)};
}

// Eight (or, for the high half, the next eight) filtered values as 16 bits
// from the bytes at taps -2..3.
template <bool High>
VP8_SSSE3 inline __m128i SixTapSum(const __m128i x[6], const SixTapPairs& k) {
  auto pair = [&](int a, int b) {
    return High ? _mm_unpackhi_epi8(x[a], x[b]) : _mm_unpacklo_epi8(x[a], x[b]);
  };
  __m128i sum = _mm_maddubs_epi16(pair(1, 3), k.p13);
  sum = _mm_adds_epi16(sum, _mm_maddubs_epi16(pair(2, 4), k.p24));
  sum = _mm_adds_epi16(sum, _mm_maddubs_epi16(pair(0, 5), k.p05));
  sum = _mm_adds_epi16(sum, _mm_set1_epi16(64));
  return _mm_srai_epi16(sum, 7);
}

template <int W>
VP8_SSSE3 void SixTapPassSsse3(const uint8_t* src, int src_stride, ptrdiff_t step, int rows,
                               const SixTapPairs& k, uint8_t* dst, int dst_stride) {
  for (int r = 0; r < rows; ++r) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(r) * src_stride;
    __m128i x[6];
    for (int t = 0; t < 6; ++t) {
      x[t] = vp8_simd_load_bytes<W>(s + (t - 2) * step);
    }
    __m128i lo = SixTapSum<false>(x, k);
    __m128i hi = W == 16 ? SixTapSum<true>(x, k) : _mm_setzero_si128();
    vp8_simd_store_bytes<W>(dst + static_cast<ptrdiff_t>(r) * dst_stride,
                            _mm_packus_epi16(lo, hi));
  }
}

template <int W, int H>
VP8_SSSE3 void SixTapBlockSsse3(const uint8_t* src, int src_stride, int frac_x, int frac_y,
                                uint8_t* dst, int dst_stride) {
  if (frac_x == 0 && frac_y == 0) {
    for (int r = 0; r < H; ++r) {
      memcpy(dst + static_cast<ptrdiff_t>(r) * dst_stride,
             src + static_cast<ptrdiff_t>(r) * src_stride, W);
    }
  } else if (frac_y == 0) {
    SixTapPassSsse3<W>(src, src_stride, 1, H, SixTapPairsFor(frac_x), dst, dst_stride);
  } else if (frac_x == 0) {
    SixTapPassSsse3<W>(src, src_stride, src_stride, H, SixTapPairsFor(frac_y), dst,
                       dst_stride);
  } else {
    alignas(16) uint8_t mid[(H + 5) * W];
    SixTapPassSsse3<W>(src - 2 * static_cast<ptrdiff_t>(src_stride), src_stride, 1, H + 5,
                       SixTapPairsFor(frac_x), mid, W);
    SixTapPassSsse3<W>(mid + 2 * W, W, W, H, SixTapPairsFor(frac_y), dst, dst_stride);
  }
}

}  // namespace

#define VP8_DEFINE_SIXTAP_SSSE3(w, h)                                                      \
  VP8_SSSE3 void vp8_sixtap_predict_##w##x##h##_ssse3(const uint8_t* src, int src_stride,  \
                                                      int frac_x, int frac_y, uint8_t* dst, \
                                                      int dst_stride) {                    \
    SixTapBlockSsse3<w, h>(src, src_stride, frac_x, frac_y, dst, dst_stride);              \
  }
VP8_DEFINE_SIXTAP_SSSE3(16, 16)
VP8_DEFINE_SIXTAP_SSSE3(8, 8)
VP8_DEFINE_SIXTAP_SSSE3(8, 4)
VP8_DEFINE_SIXTAP_SSSE3(4, 4)
#undef VP8_DEFINE_SIXTAP_SSSE3

// The U and V 8×8 blocks of one vector, one after the other.
VP8_SSSE3 void vp8_sixtap_predict_uv_8x8_ssse3(const uint8_t* u_src, const uint8_t* v_src,
                                               int src_stride, int frac_x, int frac_y,
                                               uint8_t* u_dst, uint8_t* v_dst,
                                               int dst_stride) {
  SixTapBlockSsse3<8, 8>(u_src, src_stride, frac_x, frac_y, u_dst, dst_stride);
  SixTapBlockSsse3<8, 8>(v_src, src_stride, frac_x, frac_y, v_dst, dst_stride);
}

#undef VP8_SSSE3
