// ARGB scaler: any size to any size, all four channels alike. The path is
// chosen by the ratio and the filter mode (0 = none, any other = filtered;
// "PIXAN_FILTER" in the environment replaces the mode): a copy, the 2-to-1
// reduction, an even whole-number reduction, point sampling or bilinear
// interpolation. Every reduction reads rows from the top and never writes
// ahead of what it still reads, so an image may be shrunk in place.

#ifndef PIXAN_ARGB_SCALE_H_
#define PIXAN_ARGB_SCALE_H_

#include <cstddef>
#include <cstdint>

namespace pixan {

// -1 unless both pointers are non-null, the widths and the destination
// height positive, the source height not 0 (negative flips the source) and
// no side above 32767.
int ARGBScale(const uint8_t* src, int src_stride, int src_width, int src_height, uint8_t* dst,
              int dst_stride, int dst_width, int dst_height, int filtering);

void ScaleARGB(const uint8_t* src, int src_stride, int src_width, int src_height, uint8_t* dst,
               int dst_stride, int dst_width, int dst_height, int filtering);

// Row kernels. Down2: pixel x from source pixels 2x (and 2x + 1 and the two
// below them, |src_stride| bytes on, rounded (a + b + c + d + 2) >> 2, for
// the Int form). DownByEven: pixel x from source pixel x * |src_step|
// (pixels), the Int form the rounded 2 by 2 average from it.
void ScaleARGBRowDown2(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width);
void ScaleARGBRowDown2Int(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                          int dst_width);
void ScaleARGBRowDownByEven(const uint8_t* src, ptrdiff_t src_stride, int src_step, uint8_t* dst,
                            int dst_width);
void ScaleARGBRowDownByEvenInt(const uint8_t* src, ptrdiff_t src_stride, int src_step,
                               uint8_t* dst, int dst_width);
// Horizontal interpolation: pixel j at position x = start + j * dx (16.16),
// each channel a + (((b - a) * (x & 65535)) >> 16) of pixels x >> 16 and the
// one after it (low 8 bits kept); |src| holds one pixel past the last read.
void ScaleARGBFilterCols(uint8_t* dst, const uint8_t* src, int dst_width, int x, int dx);

#if defined(__x86_64__) || defined(__i386__)
// Step 4 destination pixels. Down2 forms: source, its stride and the
// destination aligned; the Int form averages the rows, then the pixel pairs,
// each rounding. DownByEven forms: destination aligned, any source.
void ScaleARGBRowDown2_SSE2(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                            int dst_width);
void ScaleARGBRowDown2Int_SSE2(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                               int dst_width);
void ScaleARGBRowDownByEven_SSE2(const uint8_t* src, ptrdiff_t src_stride, int src_step,
                                 uint8_t* dst, int dst_width);
void ScaleARGBRowDownByEvenInt_SSE2(const uint8_t* src, ptrdiff_t src_stride, int src_step,
                                    uint8_t* dst, int dst_width);
#endif

}  // namespace pixan

#endif  // PIXAN_ARGB_SCALE_H_
