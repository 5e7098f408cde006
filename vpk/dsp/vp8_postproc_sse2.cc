// Post-processing with SSE2: the down-and-across smoothing 16 pixels at a
// time (8 in the _mmx form), and the multi-frame quality blends, (w * src + (16 - w) * dst + 8)
// >> 4 in 16 bits (at most 16 * 255 + 8).
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "vpk/core/vp8_common.h"
#include "vpk/dsp/vp8_simd.h"
#include "vpk/dsp/vp8_simd_inline.h"

#define VP8_SSE2 __attribute__((target("sse2")))

namespace {

template <int Size>
VP8_SSE2 void MfqeBlendSse2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                            int weight) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i w = _mm_set1_epi16(static_cast<int16_t>(weight));
  const __m128i iw = _mm_set1_epi16(static_cast<int16_t>(16 - weight));
  const __m128i round = _mm_set1_epi16(8);
  auto blend = [&](__m128i s, __m128i d) {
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
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
    } else {
      __m128i vs = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
      __m128i vd = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d));
      __m128i out = blend(_mm_unpacklo_epi8(vs, zero), _mm_unpacklo_epi8(vd, zero));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(out, zero));
    }
  }
}

// The five-tap smoothing of |p| from a, b (before) and c, d (after) where
// all four are within |limit| of it; |p| itself elsewhere.
VP8_SSE2 inline __m128i PpSmoothSse2(__m128i a, __m128i b, __m128i p, __m128i c, __m128i d,
                                     __m128i limit) {
  auto diff = [&](__m128i x) { return _mm_or_si128(_mm_subs_epu8(x, p), _mm_subs_epu8(p, x)); };
  __m128i m = _mm_max_epu8(_mm_max_epu8(diff(a), diff(b)), _mm_max_epu8(diff(c), diff(d)));
  __m128i smooth = _mm_cmpeq_epi8(_mm_subs_epu8(m, limit), _mm_setzero_si128());
  const __m128i zero = _mm_setzero_si128();
  auto half = [&](auto unpack) {
    __m128i sum = _mm_add_epi16(unpack(a, zero), unpack(b, zero));
    sum = _mm_add_epi16(sum, _mm_add_epi16(unpack(c, zero), unpack(d, zero)));
    sum = _mm_add_epi16(sum, _mm_slli_epi16(unpack(p, zero), 2));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(4)), 3);
  };
  __m128i value = _mm_packus_epi16(
      half([](__m128i x, __m128i y) { return _mm_unpacklo_epi8(x, y); }),
      half([](__m128i x, __m128i y) { return _mm_unpackhi_epi8(x, y); }));
  return _mm_or_si128(_mm_and_si128(smooth, value), _mm_andnot_si128(smooth, p));
}

// Room for the widest row with margins; the last 16 columns of a row
// whose width is no multiple of 16 go through a 16-wide copy.
constexpr int kPpSimdLine = kVp8MaxFrameDimension + 64;

// Both passes N (16, or 8 for the _mmx form) columns at a time.
template <int N>
VP8_SSE2 void PpDownAndAcross(const uint8_t* src, uint8_t* dst, int src_stride, int dst_stride,
                              int rows, int cols, int limit) {
  if (limit <= 0) {
    // No difference is within a negative limit, and at 0 only equal
    // neighbours smooth, to the same value: every pixel keeps its value.
    vp8_postproc_copy_with_margins(src, dst, src_stride, dst_stride, rows, cols);
    return;
  }
  const __m128i lim = _mm_set1_epi8(static_cast<char>(std::min(limit, 255)));
  alignas(16) uint8_t line[kPpSimdLine];
  for (int r = 0; r < rows; ++r) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(r) * src_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(r) * dst_stride;
    // Vertical pass into the line (8 margin bytes each side).
    for (int c = 0; c < cols; c += N) {
      const int n = std::min(N, cols - c);
      __m128i x[5];
      for (int k = 0; k < 5; ++k) {
        const uint8_t* at = s + c + static_cast<ptrdiff_t>(k - 2) * src_stride;
        if (n == N) {
          x[k] = vp8_simd_load_bytes<N>(at);
        } else {
          alignas(16) uint8_t part[16] = {};
          memcpy(part, at, static_cast<size_t>(n));
          x[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(part));
        }
      }
      vp8_simd_store_bytes<N>(line + 8 + c, PpSmoothSse2(x[0], x[1], x[2], x[3], x[4], lim));
    }
    memset(line, line[8], 8);
    memset(line + 8 + cols, line[8 + cols - 1], 8);
    memset(line + 16 + cols, 0, 32);  // read (not used) beyond the last column
    memcpy(d - 8, line, 8);
    memcpy(d + cols, line + 8 + cols, 8);
    // Horizontal pass from the vertical results.
    for (int c = 0; c < cols; c += N) {
      const uint8_t* p = line + 8 + c;
      __m128i out = PpSmoothSse2(
          vp8_simd_load_bytes<N>(p - 2), vp8_simd_load_bytes<N>(p - 1),
          vp8_simd_load_bytes<N>(p), vp8_simd_load_bytes<N>(p + 1),
          vp8_simd_load_bytes<N>(p + 2), lim);
      if (cols - c >= N) {
        vp8_simd_store_bytes<N>(d + c, out);
      } else {
        alignas(16) uint8_t part[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(part), out);
        memcpy(d + c, part, static_cast<size_t>(cols - c));
      }
    }
  }
}

}  // namespace

void vp8_postproc_down_and_across_mmx(const uint8_t* src, uint8_t* dst, int src_stride,
                                      int dst_stride, int rows, int cols, int limit) {
  PpDownAndAcross<8>(src, dst, src_stride, dst_stride, rows, cols, limit);
}

void vp8_postproc_down_and_across_sse2(const uint8_t* src, uint8_t* dst, int src_stride,
                                       int dst_stride, int rows, int cols, int limit) {
  PpDownAndAcross<16>(src, dst, src_stride, dst_stride, rows, cols, limit);
}

VP8_SSE2 void vp8_mfqe_blend_16x16_sse2(const uint8_t* src, int src_stride, uint8_t* dst,
                                        int dst_stride, int weight) {
  MfqeBlendSse2<16>(src, src_stride, dst, dst_stride, weight);
}

VP8_SSE2 void vp8_mfqe_blend_8x8_sse2(const uint8_t* src, int src_stride, uint8_t* dst,
                                      int dst_stride, int weight) {
  MfqeBlendSse2<8>(src, src_stride, dst, dst_stride, weight);
}

#undef VP8_SSE2
