// Row kernels of the plane scaler.
//
// Reduction kernels take: the first source row, the distance to the next
// source row they use (0 uses the same row again; it may be negative), the
// destination row and the destination width. They write exactly the
// destination width. The SIMD forms take a positive whole multiple of their
// step and, where noted, 16-byte aligned pointers.

#ifndef PIXAN_SCALE_ROW_H_
#define PIXAN_SCALE_ROW_H_

#include <cstddef>
#include <cstdint>

#include "pixan/kernel_choice.h"

namespace pixan {

using ScaleRowDownFn = void (*)(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                                int dst_width);

// Point sampling: bytes 0, 2, 4, ... / 0, 4, ... / 0, 8, ... of the first row;
// bytes 0, 1, 3 of every 4 / 0, 3, 6 of every 8.
void ScaleRowDown2(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width);
void ScaleRowDown4(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width);
void ScaleRowDown8(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width);
void ScaleRowDown34(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width);
void ScaleRowDown38(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width);

// Rounded block averages: 2 by 2, 4 by 4, and the 2 by 2 average of four
// 4 by 4 averages (destination width at most kScaleDown8MaxWidth).
void ScaleRowDown2Int(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width);
void ScaleRowDown4Int(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width);
void ScaleRowDown8Int(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width);
constexpr int kScaleDown8MaxWidth = 640;

// 3/4 horizontally (3:1, 1:1, 1:3 per group of 4), then vertically 3:1
// (first kernel) or 1:1 (second kernel) with the row at src + src_stride.
void ScaleRowDown34_0_Int(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                          int dst_width);
void ScaleRowDown34_1_Int(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                          int dst_width);
// 3/8 over three rows (sums times 65536/9 or 65536/6, truncated) or two rows.
void ScaleRowDown38_3_Int(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                          int dst_width);
void ScaleRowDown38_2_Int(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                          int dst_width);

// Blends the row at |src| with the row at src + src_stride by the weight
// |fraction| of 256 into |dst| (|width| bytes), then writes one copy of the
// last byte after it.
void ScaleFilterRows(uint8_t* dst, const uint8_t* src, ptrdiff_t src_stride, int width,
                     int fraction);
// Linear interpolation between s[p] and s[p + 1] for positions x, x + dx, ...
// in 16.16 fixed point; reads one byte past the last position.
void ScaleFilterCols(uint8_t* dst, const uint8_t* src, int dst_width, int x, int dx);
// 16-bit column sums of |rows| rows (wrapping).
void ScaleAddRows(const uint8_t* src, ptrdiff_t src_stride, uint16_t* dst, int width,
                  int rows);
// Each destination byte is the sum of the columns [start, end) of |sums|
// times 65536 / (rows * (end - start)), keeping the top 16 bits.
void ScaleAddCols(const uint16_t* sums, uint8_t* dst, int dst_width, int x, int dx,
                  int src_width, int rows);

#if defined(PIXAN_X86)
// Step 16 destination bytes; the aligned forms need the source, its stride,
// the destination and its stride aligned.
void ScaleRowDown2_SSE2(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                        int dst_width);
void ScaleRowDown2Int_SSE2(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                           int dst_width);
void ScaleRowDown2_Unaligned_SSE2(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                                  int dst_width);
void ScaleRowDown2Int_Unaligned_SSE2(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                                     int dst_width);
// Step 8; source and stride aligned. Rows and then columns averaged in
// rounding pairs.
void ScaleRowDown4_SSE2(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                        int dst_width);
void ScaleRowDown4Int_SSE2(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                           int dst_width);
// Step 4; source and stride aligned. Rows averaged in rounding pairs, then
// the sum of 8 columns divided by 8 with truncation.
void ScaleRowDown8_SSE2(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                        int dst_width);
void ScaleRowDown8Int_SSE2(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                           int dst_width);
// Step 24; source and stride aligned. The 3/4 rows are blended first: the
// first kernel as avg(r0, avg(r0, r1)), the second as avg(r0, r1) (rounding
// averages), then the columns by the portable rule.
void ScaleRowDown34_SSSE3(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                          int dst_width);
void ScaleRowDown34_0_Int_SSSE3(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                                int dst_width);
void ScaleRowDown34_1_Int_SSSE3(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                                int dst_width);
// Step 24; source and stride aligned. The 3-row kernel gives the portable
// bytes; the 2-row kernel averages its rows with rounding and multiplies the
// column sums by 21845 or 32768 over 65536.
void ScaleRowDown38_SSSE3(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                          int dst_width);
void ScaleRowDown38_3_Int_SSSE3(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                                int dst_width);
void ScaleRowDown38_2_Int_SSSE3(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                                int dst_width);
// Width a multiple of 8; source and stride aligned. g = fraction >> 1:
// 0 copies the first row, 64 gives the rounding average, otherwise
// (r0 * (128 - g) + r1 * g) >> 7. Writes 16 copies of the last byte after
// the row.
void ScaleFilterRows_SSSE3(uint8_t* dst, const uint8_t* src, ptrdiff_t src_stride, int width,
                           int fraction);
// Width a multiple of 16; source and stride aligned; saturating sums.
void ScaleAddRows_SSE2(const uint8_t* src, ptrdiff_t src_stride, uint16_t* dst, int width,
                       int rows);
#endif  // PIXAN_X86

}  // namespace pixan

#endif  // PIXAN_SCALE_ROW_H_
