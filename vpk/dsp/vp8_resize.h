// The picture resizer of the encoder's source scaling: one-dimensional
// filters, a plane resized through a temporary area of a few lines, and a
// whole 4:2:0 frame with its right and bottom edges filled.
#ifndef VPK_VP8_RESIZE_H_
#define VPK_VP8_RESIZE_H_

#include <cstdint>

#include "vpk/core/vp8_frame_buffer.h"

// One-dimensional filters over |src_length| pixels |src_step| apart into
// |dst_length| pixels |dst_step| apart; a ratio is |dst_scale| outputs per
// |src_scale| inputs. Reads stay inside the source length (the last pixel
// stands for any beyond it).
//
// Linear interpolation between neighbouring pixels.
void vp8_resize_line_linear(const uint8_t* src, int src_step, unsigned src_scale,
                            unsigned src_length, uint8_t* dst, int dst_step, unsigned dst_scale,
                            unsigned dst_length);
// Every second pixel (2 to 1), starting with the first.
void vp8_resize_line_decimate(const uint8_t* src, int src_step, unsigned src_scale,
                              unsigned src_length, uint8_t* dst, int dst_step, unsigned dst_scale,
                              unsigned dst_length);
// 2 to 1 by the 3-10-3 filter around every second pixel; the first output
// is the first pixel.
void vp8_resize_line_3_10_3(const uint8_t* src, int src_step, unsigned src_scale,
                            unsigned src_length, uint8_t* dst, int dst_step, unsigned dst_scale,
                            unsigned dst_length);

// The temporary area: |lines| rows |stride| bytes apart, each at least as
// wide as the destination plane. Eleven lines serve every ratio, nine when
// the vertical ratio is one half.
struct vp8_resize_temp {
  uint8_t* buffer = nullptr;
  int stride = 0;
  int lines = 0;
};

// Resizes a |src_width| × |src_height| plane (a negative stride starts the
// plane at its last row) into |dst_width| × |dst_height|, by the ratios
// h_num / h_den and v_num / v_den. The 4/5, 3/5 and 1/2 ratios in both
// directions use the fixed-ratio kernels in bands of rows; others go
// through the one-dimensional filters. |interlaced| makes a vertical 1/2
// drop every second row instead of filtering. Reads stay inside the source
// plane and writes inside the destination. 0, or -1 (nothing written) for
// a ratio that is not positive, an empty plane or a temporary area too
// small for the ratios.
int vp8_resize_plane(const uint8_t* src, int src_stride, int src_width, int src_height,
                     uint8_t* dst, int dst_stride, int dst_width, int dst_height,
                     const vp8_resize_temp& temp, int h_den, int h_num, int v_den, int v_num,
                     int interlaced);

// Resizes the planes of |src| into |dst|: luma to (h_num × width + h_den -
// 1) / h_den by the same rounded vertical size (at most |dst|'s size),
// chroma to half of that; columns and rows past the scaled size repeat the
// one before the last scaled column or row. Borders are not extended.
// 0, or -1 as for a plane.
int vp8_resize_frame(const vp8_frame_buffer* src, vp8_frame_buffer* dst,
                     const vp8_resize_temp& temp, int h_den, int h_num, int v_den, int v_num,
                     int interlaced);

#endif  // VPK_VP8_RESIZE_H_
