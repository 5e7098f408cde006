// Bilinear prediction, sub-pixel variances and three-position SADs with
// SSSE3. The bilinear passes multiply byte pairs with pmaddubsw and skip a
// pass whose offset is 0 (that pass is a copy).
#include <tmmintrin.h>

#include <cstddef>

#include "vpk/core/vp8_tables.h"
#include "vpk/dsp/vp8_simd.h"
#include "vpk/dsp/vp8_simd_inline.h"

#define VP8_SSSE3 __attribute__((target("ssse3")))

namespace {

// The byte pair (128 - 16 * offset, 16 * offset) repeated; offset 1..7.
VP8_SSSE3 inline __m128i Ssse3BilinearPair(int offset) {
  // The first tap sits in the low byte, where it meets the pixel from a after the unpack. Offset 2
  // gives taps 96 and 32, so the pair is 32 * 256 + 96 = 8288. Offset 0 must not come here: its
  // tap of 128 would be read as -128, because pmaddubsw takes the taps as signed bytes.
  int pair = (vp8_bilinear_taps[offset][1] << 8) | vp8_bilinear_taps[offset][0];
  return _mm_set1_epi16(static_cast<int16_t>(pair));
}

// (a * t0 + b * t1 + 64) >> 7 on 16 pixels (at most 255 * 128 + 64: no
// saturation).
VP8_SSSE3 inline __m128i Ssse3Filter16(__m128i a, __m128i b, __m128i taps) {
  const __m128i round = _mm_set1_epi16(64);
  // The interleaved pixels must be the first operand, which pmaddubsw reads as unsigned. With a =
  // 100, b = 200 and taps 96 and 32, the sum is 16000; adding 64 and shifting by 7 gives 125.
  __m128i lo = _mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), taps);
  __m128i hi = _mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), taps);
  lo = _mm_srli_epi16(_mm_add_epi16(lo, round), 7);
  hi = _mm_srli_epi16(_mm_add_epi16(hi, round), 7);
  // The low and high halves were unpacked in order, so packing them restores the pixel order.
  return _mm_packus_epi16(lo, hi);
}

// W 16 or 8.
template <int W, int H>
VP8_SSSE3 void Ssse3BilinearBlock(const uint8_t* src, int src_stride, int frac_x, int frac_y,
                                  uint8_t* dst, int dst_stride) {
  // The first pass's rows (H + 1 of them, or H when the second is skipped).
  alignas(16) uint8_t mid[(H + 1) * 16];
  // Output row r blends first-pass rows r and r + 1, so a vertical offset needs one source row
  // below the block. Without one, that row is not read.
  const int rows = frac_y != 0 ? H + 1 : H;
  const __m128i hx = frac_x != 0 ? Ssse3BilinearPair(frac_x) : _mm_setzero_si128();
  for (int r = 0; r < rows; ++r) {
    const uint8_t* p = src + static_cast<ptrdiff_t>(r) * src_stride;
    __m128i row = vp8_simd_load_bytes<W>(p);
    // A horizontal offset loads a second time from p + 1, so it also needs the pixel just right of
    // the block. With offset 0 that column is left alone, and hx is unused.
    if (frac_x != 0) {
      row = Ssse3Filter16(row, vp8_simd_load_bytes<W>(p + 1), hx);
    }
    if (frac_y == 0) {
      vp8_simd_store_bytes<W>(dst + static_cast<ptrdiff_t>(r) * dst_stride, row);
    } else {
      // Rows lie 16 bytes apart even when W is 8, which keeps this whole-register store aligned
      // and inside mid.
      _mm_store_si128(reinterpret_cast<__m128i*>(mid + r * 16), row);
    }
  }
  if (frac_y == 0) {
    return;
  }
  const __m128i vy = Ssse3BilinearPair(frac_y);
  // All source rows have been read by now, so only this two-pass path finishes reading src before
  // it writes dst.
  for (int r = 0; r < H; ++r) {
    __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(mid + r * 16));
    __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(mid + (r + 1) * 16));
    vp8_simd_store_bytes<W>(dst + static_cast<ptrdiff_t>(r) * dst_stride, Ssse3Filter16(a, b, vy));
  }
}

// Each source row is loaded once and compared with the reference at offsets 0, 1 and 2, so a row
// reads 18 reference bytes. The three sums stay in separate registers until the end.
template <int H>
VP8_SSSE3 void Ssse3SadX3(const uint8_t* src, int src_stride, const uint8_t* ref,
                          int ref_stride, uint32_t* results) {
  __m128i acc0 = _mm_setzero_si128();
  __m128i acc1 = acc0;
  __m128i acc2 = acc0;
  for (int r = 0; r < H; ++r) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    acc0 = _mm_add_epi64(acc0, _mm_sad_epu8(s, vp8_simd_load_bytes<16>(ref)));
    acc1 = _mm_add_epi64(acc1, _mm_sad_epu8(s, vp8_simd_load_bytes<16>(ref + 1)));
    acc2 = _mm_add_epi64(acc2, _mm_sad_epu8(s, vp8_simd_load_bytes<16>(ref + 2)));
    src += src_stride;
    ref += ref_stride;
  }
  // Each accumulator still holds one sum per 8-byte half; the loop adds the halves to get the
  // total for its position.
  const __m128i accs[3] = {acc0, acc1, acc2};
  for (int i = 0; i < 3; ++i) {
    __m128i total = _mm_add_epi64(accs[i], _mm_srli_si128(accs[i], 8));
    results[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(total));
  }
}

// The 16-wide sub-pixel variances: the filtered block, then the SSE2
// variance of its size.
template <int H>
VP8_SSSE3 uint32_t Ssse3SubpixelVariance(const uint8_t* ref, int ref_stride, int xoffset,
                                         int yoffset, const uint8_t* src, int src_stride,
                                         uint32_t* sse, vp8_variance_fn variance) {
  // The filtered block is packed with a stride of 16, and that stride must match the one passed to
  // variance below.
  alignas(16) uint8_t shifted[16 * H];
  Ssse3BilinearBlock<16, H>(ref, ref_stride, xoffset, yoffset, shifted, 16);
  // The variance function also fills in sse, so both results describe the filtered block and not
  // the original reference.
  return variance(shifted, 16, src, src_stride, sse);
}

}  // namespace

VP8_SSSE3 void vp8_bilinear_predict_16x16_ssse3(const uint8_t* src, int src_stride,
                                                int frac_x, int frac_y, uint8_t* dst,
                                                int dst_stride) {
  Ssse3BilinearBlock<16, 16>(src, src_stride, frac_x, frac_y, dst, dst_stride);
}

VP8_SSSE3 void vp8_bilinear_predict_8x8_ssse3(const uint8_t* src, int src_stride, int frac_x,
                                              int frac_y, uint8_t* dst, int dst_stride) {
  Ssse3BilinearBlock<8, 8>(src, src_stride, frac_x, frac_y, dst, dst_stride);
}

VP8_SSSE3 uint32_t vp8_subpixel_variance_16x16_ssse3(const uint8_t* ref, int ref_stride,
                                                     int xoffset, int yoffset,
                                                     const uint8_t* src, int src_stride,
                                                     uint32_t* sse) {
  return Ssse3SubpixelVariance<16>(ref, ref_stride, xoffset, yoffset, src, src_stride, sse,
                                   vp8_variance_16x16_sse2);
}

// H is 8 here, so a nonzero yoffset reads 9 reference rows. The variance function passed must be
// the 16x8 one, as it decides how many rows of the filtered block are measured.
VP8_SSSE3 uint32_t vp8_subpixel_variance_16x8_ssse3(const uint8_t* ref, int ref_stride,
                                                    int xoffset, int yoffset,
                                                    const uint8_t* src, int src_stride,
                                                    uint32_t* sse) {
  return Ssse3SubpixelVariance<8>(ref, ref_stride, xoffset, yoffset, src, src_stride, sse,
                                  vp8_variance_16x8_sse2);
}

VP8_SSSE3 void vp8_sad_16x16_x3_ssse3(const uint8_t* src, int src_stride, const uint8_t* ref,
                                      int ref_stride, uint32_t* results) {
  Ssse3SadX3<16>(src, src_stride, ref, ref_stride, results);
}

VP8_SSSE3 void vp8_sad_16x8_x3_ssse3(const uint8_t* src, int src_stride, const uint8_t* ref,
                                     int ref_stride, uint32_t* results) {
  Ssse3SadX3<8>(src, src_stride, ref, ref_stride, results);
}

#undef VP8_SSSE3
