// Whole-image and rectangle operations on 32-bit ARGB images for the video
// effects: blend of a premultiplied overlay, premultiply and un-premultiply
// by alpha, grey, colour matrix, colour table, quantise and interpolation
// between two images. All return 0, or -1 before writing anything when the
// arguments fail their checks. A negative height flips the side named beside
// the operation; the rectangle operations (in place on the |width| by
// |height| pixels whose top-left pixel is (x, y)) take no negative height.

#ifndef PIXAN_ARGB_OPS_H_
#define PIXAN_ARGB_OPS_H_

#include <cstdint>

namespace pixan {

using ARGBBlendRowFn = void (*)(const uint8_t* fg, const uint8_t* bg, uint8_t* dst, int width);

// The blend row kernel for this processor (any width, no alignment).
ARGBBlendRowFn GetARGBBlend();

// Flips the destination.
int ARGBBlend(const uint8_t* fg, int fg_stride, const uint8_t* bg, int bg_stride, uint8_t* dst,
              int dst_stride, int width, int height);
// Flip the source.
int ARGBAttenuate(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                  int height);
int ARGBUnattenuate(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                    int height);

int ARGBGray(uint8_t* image, int stride, int x, int y, int width, int height);
// |matrix|: 12 signed coefficients, rows for B, G and R weighing (B, G, R, A),
// 128 = 1.0.
int ARGBColorMatrix(uint8_t* image, int stride, const int8_t* matrix, int x, int y, int width,
                    int height);
// |table|: 256 entries of 4 bytes, byte c of entry v replacing value v of
// channel c.
int ARGBColorTable(uint8_t* image, int stride, const uint8_t* table, int x, int y, int width,
                   int height);
// |interval_size| 1..255.
int ARGBQuantize(uint8_t* image, int stride, int scale, int interval_size, int interval_offset,
                 int x, int y, int width, int height);

// Every byte (s0 * (256 - f) + s1 * f) >> 8 with the weight f (0..256) of the
// second image; flips the destination. Only |width| pixels of each
// destination row are written.
int ARGBInterpolate(const uint8_t* src0, int src0_stride, const uint8_t* src1, int src1_stride,
                    uint8_t* dst, int dst_stride, int width, int height, int f);

// Table rows 0..height-1 (|table_stride| 32-bit entries apart, at least
// 4 * width) of four-channel sums of every source pixel at or above the row
// and at or left of the column.
int ARGBComputeCumulativeSum(const uint8_t* src, int src_stride, int32_t* table,
                             int table_stride, int width, int height);

// Box blur: each output pixel the average of the (2 * radius + 1)-square of
// source pixels centred on it, clipped to the image, per channel. The caller
// gives a ring of 2 * radius + 2 table rows |ring_stride| (at least
// 4 * width) 32-bit entries apart. Rows come out from the top and row y reads
// source rows up to y + radius only, so |dst| may be |src|. -1 for a radius
// below 1 or above |height|; a negative height writes nothing and gives 0.
int ARGBBlur(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int32_t* ring,
             int ring_stride, int width, int height, int radius);

}  // namespace pixan

#endif  // PIXAN_ARGB_OPS_H_
