/*
 * Measures how much two pixel blocks differ, as sums of absolute differences, variances and
 * squared errors, with scalar loops. Templates hold the loops, and one macro turns them into a
 * family of functions for each of five block sizes. A sub-pixel variance first interpolates the
 * reference into a local block and then takes the ordinary variance path; the half-pixel functions
 * are fixed cases of it. The table initialiser at the end groups the functions by block size, so
 * that a caller can pick a whole set with one index.
 */
#include "vpk/dsp/vp8_variance.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "vpk/dsp/vp8_bilinear.h"

namespace {

// Returns the exact sum if it never exceeds |limit| after a row; otherwise the result may be
// partial, and tells the caller only that the limit was passed.
template <int W, int H>
uint32_t SadWithLimit(const uint8_t* src, int src_stride, const uint8_t* ref, int ref_stride,
                      uint32_t limit) {
  uint32_t sum = 0;
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      sum += static_cast<uint32_t>(std::abs(src[c] - ref[c]));
    }
    // Tested once per row, not per pixel. With a limit of 500 and rows that each add 200, the
    // function returns 600 after the third row. A sum equal to the limit goes on.
    if (sum > limit) {
      return sum;
    }
    src += src_stride;
    ref += ref_stride;
  }
  return sum;
}

// Sum of differences and sum of squared differences.
template <int W, int H>
void SumAndSquares(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride, int* sum,
                   uint32_t* sse) {
  // For 16×16, the largest size used here, |s| stays within ±65280 (256 * 255) and |q| within
  // 16646400 (256 * 255 * 255), so neither can overflow.
  int s = 0;
  uint32_t q = 0;
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      int d = a[c] - b[c];
      s += d;
      q += static_cast<uint32_t>(d * d);
    }
    a += a_stride;
    b += b_stride;
  }
  *sum = s;
  *sse = q;
}

// Returns the squared error left after removing the mean difference, summed over the block and not
// divided by the pixel count. 1 << Log2Count must equal W * H. For a 4×4 block whose differences
// are all 3, the sum is 48 and the squares total 144; 48 * 48 >> 4 is also 144, so the result is
// 0. The raw squared error still reaches the caller through |sse|.
template <int W, int H, int Log2Count>
uint32_t Variance(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride,
                  uint32_t* sse) {
  int sum;
  SumAndSquares<W, H>(a, a_stride, b, b_stride, &sum, sse);
  // Squared as unsigned because the extreme sum of a 16×16 block, ±65280, has the square
  // 4261478400, which fits 32 unsigned bits but not an int. A negative sum converts modulo 2^32
  // and still yields the right square.
  uint32_t square = static_cast<uint32_t>(sum) * static_cast<uint32_t>(sum);
  // Cannot go below zero: the squared sum is at most the pixel count times the sum of squares, and
  // the shift rounds down.
  return *sse - (square >> Log2Count);
}

// |ref| is the block that gets interpolated; |src| is used as it is.
template <int W, int H, int Log2Count>
uint32_t SubpixelVariance(const uint8_t* ref, int ref_stride, int xoffset, int yoffset,
                          const uint8_t* src, int src_stride, uint32_t* sse) {
  // Both passes always run: the zero offsets read one column and one row
  // beyond the block with a tap of 0.
  uint8_t shifted[H * W];
  // The interpolated block is packed with no gap between rows, hence the stride W here and in the
  // variance call below.
  vp8_bilinear_filter_block<W, H>(ref, ref_stride, xoffset, yoffset, shifted, W);
  return Variance<W, H, Log2Count>(shifted, W, src, src_stride, sse);
}

}  // namespace

// The x3 and x8 forms compare the source with references starting at successive pixels, ref + 0,
// ref + 1 and so on, while x4d takes four unrelated pointers that share a stride. The x8 results
// are 16 bits wide, which is enough because the largest full sum, for 16×16, is 256 * 255 = 65280.
#define VP8_DEFINE_SIZE(w, h, log2)                                                        \
  uint32_t vp8_sad_##w##x##h##_plain(const uint8_t* src, int src_stride,                   \
                                     const uint8_t* ref, int ref_stride, uint32_t limit) { \
    return SadWithLimit<w, h>(src, src_stride, ref, ref_stride, limit);                    \
  }                                                                                        \
  void vp8_sad_##w##x##h##_x3_plain(const uint8_t* src, int src_stride,                    \
                                    const uint8_t* ref, int ref_stride, uint32_t* results) { \
    for (int i = 0; i < 3; ++i) {                                                          \
      results[i] = vp8_sad_##w##x##h##_plain(src, src_stride, ref + i, ref_stride,         \
                                             kVp8SadNoLimit);                              \
    }                                                                                      \
  }                                                                                        \
  void vp8_sad_##w##x##h##_x8_plain(const uint8_t* src, int src_stride,                    \
                                    const uint8_t* ref, int ref_stride, uint16_t* results) { \
    for (int i = 0; i < 8; ++i) {                                                          \
      results[i] = static_cast<uint16_t>(vp8_sad_##w##x##h##_plain(                         \
          src, src_stride, ref + i, ref_stride, kVp8SadNoLimit));                          \
    }                                                                                      \
  }                                                                                        \
  void vp8_sad_##w##x##h##_x4d_plain(const uint8_t* src, int src_stride,                   \
                                     const uint8_t* const refs[4], int ref_stride,         \
                                     uint32_t* results) {                                  \
    for (int i = 0; i < 4; ++i) {                                                          \
      results[i] = vp8_sad_##w##x##h##_plain(src, src_stride, refs[i], ref_stride,         \
                                             kVp8SadNoLimit);                              \
    }                                                                                      \
  }                                                                                        \
  uint32_t vp8_variance_##w##x##h##_plain(const uint8_t* a, int a_stride, const uint8_t* b, \
                                          int b_stride, uint32_t* sse) {                   \
    return Variance<w, h, log2>(a, a_stride, b, b_stride, sse);                            \
  }                                                                                        \
  uint32_t vp8_subpixel_variance_##w##x##h##_plain(const uint8_t* ref, int ref_stride,     \
                                                   int xoffset, int yoffset,               \
                                                   const uint8_t* src, int src_stride,     \
                                                   uint32_t* sse) {                        \
    return SubpixelVariance<w, h, log2>(ref, ref_stride, xoffset, yoffset, src, src_stride, \
                                        sse);                                              \
  }
// The third argument is the base-2 logarithm of the pixel count and must be kept in step with the
// size: 16 * 8 = 128 pixels gives 7.
VP8_DEFINE_SIZE(16, 16, 8)
VP8_DEFINE_SIZE(16, 8, 7)
VP8_DEFINE_SIZE(8, 16, 7)
VP8_DEFINE_SIZE(8, 8, 6)
VP8_DEFINE_SIZE(4, 4, 4)
#undef VP8_DEFINE_SIZE

void vp8_copy_32xn_plain(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int n) {
  // Each row copies exactly 32 bytes, and |n| counts rows; with 0 nothing is copied. The row
  // offset is computed as ptrdiff_t so that the product with the stride is not limited to int.
  for (int r = 0; r < n; ++r) {
    memcpy(dst + static_cast<ptrdiff_t>(r) * dst_stride,
           src + static_cast<ptrdiff_t>(r) * src_stride, 32);
  }
}

uint32_t vp8_halfpixel_variance_h_16x16_plain(const uint8_t* ref, int ref_stride,
                                              const uint8_t* src, int src_stride,
                                              uint32_t* sse) {
  // An offset of 4 is half a pixel, 0 leaves that direction unshifted. This one shifts
  // horizontally.
  return vp8_subpixel_variance_16x16(ref, ref_stride, 4, 0, src, src_stride, sse);
}

uint32_t vp8_halfpixel_variance_v_16x16_plain(const uint8_t* ref, int ref_stride,
                                              const uint8_t* src, int src_stride,
                                              uint32_t* sse) {
  return vp8_subpixel_variance_16x16(ref, ref_stride, 0, 4, src, src_stride, sse);
}

uint32_t vp8_halfpixel_variance_hv_16x16_plain(const uint8_t* ref, int ref_stride,
                                               const uint8_t* src, int src_stride,
                                               uint32_t* sse) {
  // Half a pixel in both directions, so each interpolated value blends a 2×2 group of reference
  // pixels.
  return vp8_subpixel_variance_16x16(ref, ref_stride, 4, 4, src, src_stride, sse);
}

uint32_t vp8_mse_16x16_plain(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride,
                             uint32_t* sse) {
  int sum;
  // The helper always produces the signed sum, which is not needed here. The returned value is the
  // total squared error, not divided by 256, and is the same number as the one left in |sse|.
  SumAndSquares<16, 16>(a, a_stride, b, b_stride, &sum, sse);
  return *sse;
}

uint32_t vp8_sum_squares_16x16_plain(const int16_t* values) {
  uint32_t sum = 0;
  for (int i = 0; i < 256; ++i) {
    // The product is formed as int; even -32768 squared is 1073741824, which fits.
    sum += static_cast<uint32_t>(values[i] * values[i]);
  }
  return sum;
}

uint32_t vp8_sse_4x4_plain(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride) {
  int sum;
  uint32_t sse;
  SumAndSquares<4, 4>(a, a_stride, b, b_stride, &sum, &sse);
  return sse;
}

void vp8_block_fn_table_init(vp8_block_fn_table* table) {
  // The entries are filled by position, so their order must match the struct's fields. The three
  // null slots are where the 16×16 entry has its half-pixel functions; a caller must not call them
  // for the smaller sizes. The copy function is the same in every entry, since its width is fixed
  // at 32 and its height is an argument.
  table->fn[VP8_BLOCK_16X8] = {vp8_sad_16x8, vp8_variance_16x8, vp8_subpixel_variance_16x8,
                               nullptr, nullptr, nullptr, vp8_sad_16x8_x3, vp8_sad_16x8_x8,
                               vp8_sad_16x8_x4d, vp8_copy_32xn};
  table->fn[VP8_BLOCK_8X16] = {vp8_sad_8x16, vp8_variance_8x16, vp8_subpixel_variance_8x16,
                               nullptr, nullptr, nullptr, vp8_sad_8x16_x3, vp8_sad_8x16_x8,
                               vp8_sad_8x16_x4d, vp8_copy_32xn};
  table->fn[VP8_BLOCK_8X8] = {vp8_sad_8x8, vp8_variance_8x8, vp8_subpixel_variance_8x8,
                              nullptr, nullptr, nullptr, vp8_sad_8x8_x3, vp8_sad_8x8_x8,
                              vp8_sad_8x8_x4d, vp8_copy_32xn};
  table->fn[VP8_BLOCK_4X4] = {vp8_sad_4x4, vp8_variance_4x4, vp8_subpixel_variance_4x4,
                              nullptr, nullptr, nullptr, vp8_sad_4x4_x3, vp8_sad_4x4_x8,
                              vp8_sad_4x4_x4d, vp8_copy_32xn};
  table->fn[VP8_BLOCK_16X16] = {vp8_sad_16x16, vp8_variance_16x16, vp8_subpixel_variance_16x16,
                                vp8_halfpixel_variance_h_16x16, vp8_halfpixel_variance_v_16x16,
                                vp8_halfpixel_variance_hv_16x16, vp8_sad_16x16_x3,
                                vp8_sad_16x16_x8, vp8_sad_16x16_x4d, vp8_copy_32xn};
}
