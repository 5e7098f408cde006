// A camera or file sample of any supported format into I420, with a crop
// window and a rotation.

#ifndef PIXAN_CONVERT_TO_I420_H_
#define PIXAN_CONVERT_TO_I420_H_

#include <cstdint>

namespace pixan {

// Converts the |dst_width| by |dst_height| window at (|crop_x|, |crop_y|) of
// a |src_width| by |src_height| sample of |fourcc| (a negative source height:
// stored bottom up, the result is flipped) and turns it by |rotation| (0, 90,
// 180 or 270 degrees clockwise; 90 and 270 make the destination planes
// |dst_height| wide). |sample_size| is the sample's size in bytes; when it is
// above 0 a sample smaller than the format needs is refused. "MJPG" takes
// the whole frame (no crop) and its size.
//
// Returns -1 for a null pointer, an unknown code, a window outside the
// sample, a short sample or a converter's refusal; 1 when the temporary
// image cannot be allocated or the "MJPG" frame has the wrong size or
// layout; else 0.
int ConvertToI420(const uint8_t* sample, int64_t sample_size, uint8_t* dst_y, int dst_stride_y,
                  uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v,
                  int crop_x, int crop_y, int src_width, int src_height, int dst_width,
                  int dst_height, int rotation, uint32_t fourcc);

}  // namespace pixan

#endif  // PIXAN_CONVERT_TO_I420_H_
