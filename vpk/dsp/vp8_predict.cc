/*
 * Predicts square and 8×4 pixel blocks in scalar code, either from a displaced block of a
 * reference picture or from the pixels that border the block itself. The public functions fix the
 * block size and pass everything on to shared workers: a two-pass six-tap template, the bilinear
 * template from its own header, a row copier and an intra predictor for one plane. No state
 * survives a call, and results go only to the destination pointers. The intra entry points take
 * just the mode and the two edge flags from the macroblock context, while the edge pixels come
 * through the caller's pointers.
 */
#include "vpk/dsp/vp8_predict.h"

#include <cstddef>
#include <cstring>

#include "vpk/core/vp8_common.h"
#include "vpk/core/vp8_tables.h"
#include "vpk/dsp/vp8_bilinear.h"

namespace {

// Saturates instead of wrapping: a filter result of 319 becomes 255, where a bare cast would give
// 63. Negative results become 0.
uint8_t ClampPixel(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Both passes of the six-tap filter over a w×h block.
template <int W, int H>
void SixTapPredict(const uint8_t* src, int src_stride, int frac_x, int frac_y, uint8_t* dst,
                   int dst_stride) {
  // Both passes run even when an offset is 0, so entry 0 has to pass pixels through unchanged. The
  // source must be readable from 2 rows above to 3 below the block and from 2 columns left to 3
  // right, whatever the offsets are.
  const int16_t* hx = vp8_sixtap_taps[frac_x];
  const int16_t* vy = vp8_sixtap_taps[frac_y];
  // The vertical taps reach two rows above the block and three below, hence H + 5 rows; a 16×16
  // block needs 21 × 16 = 336 bytes.
  uint8_t mid[(H + 5) * W];
  const uint8_t* row = src - 2 * static_cast<ptrdiff_t>(src_stride);
  for (int r = 0; r < H + 5; ++r, row += src_stride) {
    for (int c = 0; c < W; ++c) {
      const uint8_t* p = row + c;
      int sum = hx[0] * p[-2] + hx[1] * p[-1] + hx[2] * p[0] + hx[3] * p[1] + hx[4] * p[2] +
                hx[5] * p[3];
      // The 64 rounds to nearest before the division by 128. Rounding and clamping to 8 bits
      // between the passes is part of the result; keeping full precision up to the second pass
      // would change output pixels.
      mid[r * W + c] = ClampPixel((sum + 64) >> 7);
    }
  }
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      // Row r of the block is row r + 2 of mid, so the taps for r = 0 cover mid rows 0 to 5, and
      // those for the last row end at row H + 4, the last one filled.
      const uint8_t* p = mid + (r + 2) * W + c;
      int sum = vy[0] * p[-2 * W] + vy[1] * p[-W] + vy[2] * p[0] + vy[3] * p[W] +
                vy[4] * p[2 * W] + vy[5] * p[3 * W];
      dst[static_cast<ptrdiff_t>(r) * dst_stride + c] = ClampPixel((sum + 64) >> 7);
    }
  }
}

// Rows go through memcpy, so a source row must not overlap its destination row.
void CopyBlock(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int w,
               int h) {
  for (int r = 0; r < h; ++r) {
    memcpy(dst + static_cast<ptrdiff_t>(r) * dst_stride,
           src + static_cast<ptrdiff_t>(r) * src_stride, w);
  }
}

// One square plane of |size| (16 or 8) in intra mode |mode|.
void IntraPredictPlane(int mode, bool up_available, bool left_available, const uint8_t* above,
                       const uint8_t* left, int left_stride, uint8_t* dst, int dst_stride,
                       int size, int log2_size) {
  // Only DC consults the availability flags. V reads above, H reads left, and TM reads both plus
  // the corner, so those pixels must be readable even when the flags say the edge is unavailable.
  switch (mode) {
    case VP8_DC_PRED: {
      int a = up_available ? 1 : 0;
      int l = left_available ? 1 : 0;
      // Mid-grey stands in when neither edge is available, and then neither pointer is read.
      int value = 128;
      if (a || l) {
        int sum = 0;
        for (int i = 0; i < size; ++i) {
          if (a) sum += above[i];
          if (l) sum += left[static_cast<ptrdiff_t>(i) * left_stride];
        }
        // The shift divides by the number of pixels summed: for size 16 it is 4 with one edge and
        // 5 with both. Sixteen pixels of 200 and sixteen of 50 sum to 4000, and (4000 + 16) >> 5 =
        // 125.
        int shift = log2_size - 1 + a + l;
        value = (sum + (1 << (shift - 1))) >> shift;
      }
      for (int r = 0; r < size; ++r) {
        memset(dst + static_cast<ptrdiff_t>(r) * dst_stride, value, size);
      }
      break;
    }
    case VP8_V_PRED:
      for (int r = 0; r < size; ++r) {
        memcpy(dst + static_cast<ptrdiff_t>(r) * dst_stride, above, size);
      }
      break;
    case VP8_H_PRED:
      for (int r = 0; r < size; ++r) {
        memset(dst + static_cast<ptrdiff_t>(r) * dst_stride,
               left[static_cast<ptrdiff_t>(r) * left_stride], size);
      }
      break;
    case VP8_TM_PRED:
      for (int r = 0; r < size; ++r) {
        // The left-minus-corner difference is constant along a row and lies in -255..255, so
        // adding above[c] can reach -255..510 and needs the clamp.
        int base = left[static_cast<ptrdiff_t>(r) * left_stride] - above[-1];
        for (int c = 0; c < size; ++c) {
          dst[static_cast<ptrdiff_t>(r) * dst_stride + c] = ClampPixel(base + above[c]);
        }
      }
      break;
    default:
      break;
  }
}

}  // namespace

void vp8_sixtap_predict_16x16_plain(const uint8_t* src, int src_stride, int frac_x,
                                    int frac_y, uint8_t* dst, int dst_stride) {
  SixTapPredict<16, 16>(src, src_stride, frac_x, frac_y, dst, dst_stride);
}

void vp8_sixtap_predict_8x8_plain(const uint8_t* src, int src_stride, int frac_x, int frac_y,
                                  uint8_t* dst, int dst_stride) {
  SixTapPredict<8, 8>(src, src_stride, frac_x, frac_y, dst, dst_stride);
}

void vp8_sixtap_predict_8x4_plain(const uint8_t* src, int src_stride, int frac_x, int frac_y,
                                  uint8_t* dst, int dst_stride) {
  SixTapPredict<8, 4>(src, src_stride, frac_x, frac_y, dst, dst_stride);
}

void vp8_sixtap_predict_4x4_plain(const uint8_t* src, int src_stride, int frac_x, int frac_y,
                                  uint8_t* dst, int dst_stride) {
  SixTapPredict<4, 4>(src, src_stride, frac_x, frac_y, dst, dst_stride);
}

void vp8_sixtap_predict_uv_8x8_plain(const uint8_t* u_src, const uint8_t* v_src,
                                     int src_stride, int frac_x, int frac_y, uint8_t* u_dst,
                                     uint8_t* v_dst, int dst_stride) {
  // One stride and one pair of offsets serve both planes, so U and V must be laid out alike.
  SixTapPredict<8, 8>(u_src, src_stride, frac_x, frac_y, u_dst, dst_stride);
  SixTapPredict<8, 8>(v_src, src_stride, frac_x, frac_y, v_dst, dst_stride);
}

void vp8_bilinear_predict_16x16_plain(const uint8_t* src, int src_stride, int frac_x,
                                      int frac_y, uint8_t* dst, int dst_stride) {
  vp8_bilinear_filter_block<16, 16>(src, src_stride, frac_x, frac_y, dst, dst_stride);
}

void vp8_bilinear_predict_8x8_plain(const uint8_t* src, int src_stride, int frac_x,
                                    int frac_y, uint8_t* dst, int dst_stride) {
  vp8_bilinear_filter_block<8, 8>(src, src_stride, frac_x, frac_y, dst, dst_stride);
}

void vp8_bilinear_predict_8x4_plain(const uint8_t* src, int src_stride, int frac_x,
                                    int frac_y, uint8_t* dst, int dst_stride) {
  // Width comes first in the template arguments, then height.
  vp8_bilinear_filter_block<8, 4>(src, src_stride, frac_x, frac_y, dst, dst_stride);
}

void vp8_bilinear_predict_4x4_plain(const uint8_t* src, int src_stride, int frac_x,
                                    int frac_y, uint8_t* dst, int dst_stride) {
  vp8_bilinear_filter_block<4, 4>(src, src_stride, frac_x, frac_y, dst, dst_stride);
}

void vp8_copy_16x16_plain(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride) {
  CopyBlock(src, src_stride, dst, dst_stride, 16, 16);
}

void vp8_copy_8x8_plain(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride) {
  CopyBlock(src, src_stride, dst, dst_stride, 8, 8);
}

void vp8_copy_8x4_plain(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride) {
  CopyBlock(src, src_stride, dst, dst_stride, 8, 4);
}

void vp8_intra_predict_16x16_plain(vp8_mb_context* x, const uint8_t* above,
                                   const uint8_t* left, int left_stride, uint8_t* dst,
                                   int dst_stride) {
  // The last two arguments must agree (16 = 1 << 4), because the loops use the size and the DC
  // shift uses its logarithm.
  IntraPredictPlane(x->mode_info_context->mode, x->up_available, x->left_available, above,
                    left, left_stride, dst, dst_stride, 16, 4);
}

void vp8_intra_predict_uv_8x8_plain(vp8_mb_context* x, const uint8_t* u_above,
                                    const uint8_t* v_above, const uint8_t* u_left,
                                    const uint8_t* v_left, int left_stride, uint8_t* u_dst,
                                    uint8_t* v_dst, int dst_stride) {
  int mode = x->mode_info_context->uv_mode;
  // Mode and edge flags are shared, but each plane has its own edge pixels, so the DC values of U
  // and V can differ.
  IntraPredictPlane(mode, x->up_available, x->left_available, u_above, u_left, left_stride,
                    u_dst, dst_stride, 8, 3);
  IntraPredictPlane(mode, x->up_available, x->left_available, v_above, v_left, left_stride,
                    v_dst, dst_stride, 8, 3);
}
