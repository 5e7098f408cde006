// Transpose kernels of the plane rotation: blocks of 8 source rows (or
// fewer) become columns of the destination.

#ifndef PIXAN_ROTATE_ROW_H_
#define PIXAN_ROTATE_ROW_H_

#include <cstdint>

#include "pixan/kernel_choice.h"

namespace pixan {

// Destination byte (row x, column y) = source byte (row y, column x) for
// x < width and y < 8 (Wx8) or y < height (WxH).
void TransposeWx8(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width);
void TransposeWxH(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                  int height);
// The same for rows of |width| U,V pairs: U bytes into |dst_a|, V bytes into
// |dst_b|.
void TransposeUVWx8(const uint8_t* src, int src_stride, uint8_t* dst_a, int dst_stride_a,
                    uint8_t* dst_b, int dst_stride_b, int width);
void TransposeUVWxH(const uint8_t* src, int src_stride, uint8_t* dst_a, int dst_stride_a,
                    uint8_t* dst_b, int dst_stride_b, int width, int height);

#if defined(PIXAN_X86)
// Width a multiple of 8; no alignment.
void TransposeWx8_SSSE3(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                        int width);
// Width a multiple of 8 pairs; source and stride 16-byte aligned.
void TransposeUVWx8_SSE2(const uint8_t* src, int src_stride, uint8_t* dst_a, int dst_stride_a,
                         uint8_t* dst_b, int dst_stride_b, int width);
#endif

}  // namespace pixan

#endif  // PIXAN_ROTATE_ROW_H_
