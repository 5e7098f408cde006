/*
 * Rebuilds 4x4 pixel blocks from quantised coefficients in scalar arithmetic. The macroblock loops
 * look at each block's end position and either dequantise and transform it in full or add one DC
 * value to all its pixels, in both cases on top of the prediction already in the destination. The
 * Walsh functions fill coefficient 0 of sixteen blocks spaced 16 words apart, the layout those
 * loops read. First-pass results wrap to 16 bits, while pixels are clamped.
 */
#include "vpk/dsp/vp8_idct.h"

#include <cstddef>
#include <cstring>

#include "vpk/core/vp8_common.h"

namespace {

constexpr int kIdctK1 = 35468;  // sqrt(2)·sin(pi/8) in 16-bit fixed point
// With the 1 taken off, a 16-bit input times this fits in 32 bits, where the full 85627 could
// overflow; the butterfly adds the input back.
constexpr int kIdctK2 = 20091;  // sqrt(2)·cos(pi/8) − 1

uint8_t ClampAdd(int pixel, int residual) {
  int v = pixel + residual;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Wraps instead of saturating: 40000 becomes -25536.
int16_t Low16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// One pass of the inverse DCT over x0..x3 (products in 32 bits, shifted 16).
void IdctButterfly(int x0, int x1, int x2, int x3, int e[4]) {
  // Callers form outputs 0 and 3 as e[0] ± e[3], 1 and 2 as e[1] ± e[2]. With only x1 = 100, e[2]
  // is 54 and e[3] is 130.
  e[0] = x0 + x2;
  e[1] = x0 - x2;
  e[2] = ((x1 * kIdctK1) >> 16) - (x3 + ((x3 * kIdctK2) >> 16));
  e[3] = (x1 + ((x1 * kIdctK2) >> 16)) + ((x3 * kIdctK1) >> 16);
}

void DequantIdctBlocks(int16_t* coeffs, const int16_t* factors, uint8_t* dst, int stride,
                       const int8_t* eobs, int blocks_per_row, int rows) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < blocks_per_row; ++c) {
      uint8_t* at = dst + static_cast<ptrdiff_t>(r) * 4 * stride + c * 4;
      // End position 0 takes the DC path too, so a DC written by a Walsh function is still added.
      if (*eobs > 1) {
        vp8_dequant_idct_4x4_add_plain(coeffs, factors, at, stride);
      } else {
        vp8_dc_only_idct_4x4_add_plain(Low16(coeffs[0] * factors[0]), at, stride, at, stride);
        // Only two words are cleared, so the other fourteen must already be zero.
        coeffs[0] = 0;
        coeffs[1] = 0;
      }
      coeffs += 16;
      ++eobs;
    }
  }
}

}  // namespace

void vp8_idct_4x4_add_plain(const int16_t* in, const uint8_t* pred, int pred_stride,
                            uint8_t* dst, int dst_stride) {
  int16_t mid[16];
  int e[4];
  // Columns first, then rows; each pass truncates, so swapping them could change results.
  for (int j = 0; j < 4; ++j) {
    IdctButterfly(in[j], in[4 + j], in[8 + j], in[12 + j], e);
    mid[j] = Low16(e[0] + e[3]);
    mid[4 + j] = Low16(e[1] + e[2]);
    mid[8 + j] = Low16(e[1] - e[2]);
    mid[12 + j] = Low16(e[0] - e[3]);
  }
  for (int i = 0; i < 4; ++i) {
    const int16_t* y = mid + 4 * i;
    IdctButterfly(y[0], y[1], y[2], y[3], e);
    const int residual[4] = {(e[0] + e[3] + 4) >> 3, (e[1] + e[2] + 4) >> 3,
                             (e[1] - e[2] + 4) >> 3, (e[0] - e[3] + 4) >> 3};
    const uint8_t* p = pred + static_cast<ptrdiff_t>(i) * pred_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(i) * dst_stride;
    for (int c = 0; c < 4; ++c) {
      d[c] = ClampAdd(p[c], residual[c]);
    }
  }
}

void vp8_dc_only_idct_4x4_add_plain(int16_t dc, const uint8_t* pred, int pred_stride,
                                    uint8_t* dst, int dst_stride) {
  // Equals the full transform of a lone DC, which both passes carry through unchanged: 100 gives
  // 13 everywhere.
  int r = (dc + 4) >> 3;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* p = pred + static_cast<ptrdiff_t>(i) * pred_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(i) * dst_stride;
    for (int c = 0; c < 4; ++c) {
      d[c] = ClampAdd(p[c], r);
    }
  }
}

void vp8_iwalsh_4x4_plain(const int16_t* in, int16_t* mb_coeffs) {
  int16_t mid[16];
  for (int j = 0; j < 4; ++j) {
    int x0 = in[j], x1 = in[4 + j], x2 = in[8 + j], x3 = in[12 + j];
    int e0 = x0 + x3, e1 = x1 + x2, e2 = x1 - x2, e3 = x0 - x3;
    mid[j] = Low16(e0 + e1);
    mid[4 + j] = Low16(e2 + e3);
    mid[8 + j] = Low16(e0 - e1);
    mid[12 + j] = Low16(e3 - e2);
  }
  for (int i = 0; i < 4; ++i) {
    const int16_t* y = mid + 4 * i;
    int e0 = y[0] + y[3], e1 = y[1] + y[2], e2 = y[1] - y[2], e3 = y[0] - y[3];
    // Each row of four outputs serves one row of blocks, 64 words on from the last.
    int16_t* out = mb_coeffs + 16 * 4 * i;
    out[0] = Low16((e0 + e1 + 3) >> 3);
    out[16] = Low16((e2 + e3 + 3) >> 3);
    out[32] = Low16((e0 - e1 + 3) >> 3);
    out[48] = Low16((e3 - e2 + 3) >> 3);
  }
}

void vp8_iwalsh_dc_only_4x4(const int16_t* in, int16_t* mb_coeffs) {
  // Same rounding as the full Walsh: 5 gives 1, 4 gives 0.
  int16_t r = Low16((in[0] + 3) >> 3);
  for (int i = 0; i < 16; ++i) {
    mb_coeffs[16 * i] = r;
  }
}

void vp8_dequantize_4x4_plain(vp8_block_desc* d, const int16_t* factors) {
  for (int i = 0; i < 16; ++i) {
    d->dqcoeff[i] = Low16(d->qcoeff[i] * factors[i]);
  }
}

void vp8_dequant_idct_4x4_add_plain(int16_t* coeffs, const int16_t* factors, uint8_t* dst,
                                    int stride) {
  for (int i = 0; i < 16; ++i) {
    coeffs[i] = Low16(coeffs[i] * factors[i]);
  }
  // Prediction and output may be the same memory, as each pixel is read before it is overwritten.
  vp8_idct_4x4_add_plain(coeffs, dst, stride, dst, stride);
  memset(coeffs, 0, 16 * sizeof(int16_t));
}

void vp8_dequant_idct_y_16x16_add_plain(int16_t* coeffs, const int16_t* factors, uint8_t* dst,
                                        int stride, const int8_t* eobs) {
  DequantIdctBlocks(coeffs, factors, dst, stride, eobs, 4, 4);
}

void vp8_dequant_idct_uv_8x8_add_plain(int16_t* coeffs, const int16_t* factors,
                                       uint8_t* dst_u, uint8_t* dst_v, int stride,
                                       const int8_t* eobs) {
  DequantIdctBlocks(coeffs, factors, dst_u, stride, eobs, 2, 2);
  // V follows the four U blocks: 64 coefficients and 4 end positions on.
  DequantIdctBlocks(coeffs + 64, factors, dst_v, stride, eobs + 4, 2, 2);
}
