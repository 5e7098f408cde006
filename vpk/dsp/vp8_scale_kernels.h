// The fixed-ratio line kernels of the encoder's source scaler: one row
// horizontally or one band of rows vertically, shrunk by 4:5, 3:5 or 1:2.
// Plain versions only; the resizer holds them by pointer.
#ifndef VPK_VP8_SCALE_KERNELS_H_
#define VPK_VP8_SCALE_KERNELS_H_

#include <cstdint>

// Horizontal kernels: (source row, source width, destination row,
// destination width); the destination width is not used. The 5-to-4 and
// 5-to-3 kernels code (width - 1) / 5 + 1 whole groups, so they read up to
// 4 pixels and write up to 3 pixels past the row's natural end; the 2-to-1
// kernel writes (width - 1) / 2 + 1 pixels. A width of 0 writes nothing.
using vp8_scale_horizontal_fn = void (*)(const uint8_t* src, unsigned src_width, uint8_t* dst,
                                         unsigned dst_width);
// Vertical kernels: (first source row of the band, source pitch, first
// destination row, destination pitch, width). The filtered 2-to-1 kernel
// also reads the row one pitch above the band.
using vp8_scale_vertical_fn = void (*)(const uint8_t* src, int src_pitch, uint8_t* dst,
                                       int dst_pitch, int width);

void vp8_scale_horizontal_5_to_4(const uint8_t* src, unsigned src_width, uint8_t* dst,
                                 unsigned dst_width);
void vp8_scale_horizontal_5_to_3(const uint8_t* src, unsigned src_width, uint8_t* dst,
                                 unsigned dst_width);
void vp8_scale_horizontal_2_to_1(const uint8_t* src, unsigned src_width, uint8_t* dst,
                                 unsigned dst_width);
// 5 rows to 4.
void vp8_scale_vertical_5_to_4(const uint8_t* src, int src_pitch, uint8_t* dst, int dst_pitch,
                               int width);
// 5 rows to 3.
void vp8_scale_vertical_5_to_3(const uint8_t* src, int src_pitch, uint8_t* dst, int dst_pitch,
                               int width);
// 2 rows to 1 by dropping the second.
void vp8_scale_vertical_2_to_1_copy(const uint8_t* src, int src_pitch, uint8_t* dst,
                                    int dst_pitch, int width);
// 2 rows to 1 by the 3-10-3 filter over the row above, the first and the
// second row.
void vp8_scale_vertical_2_to_1_filtered(const uint8_t* src, int src_pitch, uint8_t* dst,
                                        int dst_pitch, int width);

#endif  // VPK_VP8_SCALE_KERNELS_H_
