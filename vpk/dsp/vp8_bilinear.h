// The two-pass bilinear filter that sub-pixel prediction and the sub-pixel
// variances share: a horizontal pass over H + 1 rows into 16-bit values,
// then a vertical pass into bytes. Offsets 0..7 in eighths of a pixel; an
// offset of 0 reproduces its input.
#ifndef VPK_VP8_BILINEAR_H_
#define VPK_VP8_BILINEAR_H_

#include <cstddef>
#include <cstdint>

#include "vpk/core/vp8_tables.h"

template <int W, int H>
void vp8_bilinear_filter_block(const uint8_t* src, int src_stride, int frac_x, int frac_y,
                               uint8_t* dst, int dst_stride) {
  const int16_t* hx = vp8_bilinear_taps[frac_x];
  const int16_t* vy = vp8_bilinear_taps[frac_y];
  uint16_t mid[(H + 1) * W];
  for (int r = 0; r < H + 1; ++r) {
    const uint8_t* p = src + static_cast<ptrdiff_t>(r) * src_stride;
    for (int c = 0; c < W; ++c) {
      mid[r * W + c] = static_cast<uint16_t>((hx[0] * p[c] + hx[1] * p[c + 1] + 64) >> 7);
    }
  }
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      dst[static_cast<ptrdiff_t>(r) * dst_stride + c] = static_cast<uint8_t>(
          (vy[0] * mid[r * W + c] + vy[1] * mid[(r + 1) * W + c] + 64) >> 7);
    }
  }
}

#endif  // VPK_VP8_BILINEAR_H_
