// Motion-JPEG frames (one complete JPEG image each) into I420 or ARGB.
//
// Results: -1 for a negative sample size (-1: unknown) or a null sample or destination, a
// sample that cannot be loaded, a destination height that is not positive,
// or a decode that delivers fewer rows than asked (the destination may then
// hold part of the picture); 1 when the frame's size differs from the source
// size given or its layout is not 4:2:0, 4:2:2, 4:4:4, 4:1:1 YCbCr or grey;
// else 0. The destination receives the vertical centre of the frame when it
// is lower than the frame.

#ifndef PIXAN_MJPEG_H_
#define PIXAN_MJPEG_H_

#include <cstddef>
#include <cstdint>

namespace pixan {

int MJPGToI420(const uint8_t* sample, int64_t sample_size, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v,
               int src_width, int src_height, int dst_width, int dst_height);
int MJPGToARGB(const uint8_t* sample, int64_t sample_size, uint8_t* dst_argb,
               int dst_stride_argb, int src_width, int src_height, int dst_width,
               int dst_height);

}  // namespace pixan

#endif  // PIXAN_MJPEG_H_
