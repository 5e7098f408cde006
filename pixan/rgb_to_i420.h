// Conversions from the 32-bit, 24-bit and 16-bit RGB formats into I420.
//
// Arguments: source, source stride, Y, Y stride, U, U stride, V, V stride,
// width, height. Each pair of source rows gives two Y rows and one chroma row
// of 2 by 2 averages; an odd last row is paired with itself. A negative
// height flips the source. Return 0, or -1 for a null plane, a width that is
// not positive or a height of 0, and for 24-bit and 16-bit sources wider than
// kMaxRowBufferPixels (nothing written).

#ifndef PIXAN_RGB_TO_I420_H_
#define PIXAN_RGB_TO_I420_H_

#include <cstdint>

namespace pixan {

#define PIXAN_DECLARE_TO_I420(NAME)                                                      \
  int NAME(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y,         \
           uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, \
           int height)

PIXAN_DECLARE_TO_I420(ARGBToI420);      // bytes B, G, R, A
PIXAN_DECLARE_TO_I420(BGRAToI420);      // bytes A, R, G, B
PIXAN_DECLARE_TO_I420(ABGRToI420);      // bytes R, G, B, A
PIXAN_DECLARE_TO_I420(RGB24ToI420);     // bytes B, G, R
PIXAN_DECLARE_TO_I420(RAWToI420);       // bytes R, G, B
PIXAN_DECLARE_TO_I420(RGB565ToI420);    // 16-bit words
PIXAN_DECLARE_TO_I420(ARGB1555ToI420);  // 16-bit words; alpha is ignored
PIXAN_DECLARE_TO_I420(ARGB4444ToI420);  // 16-bit words; alpha is ignored

#undef PIXAN_DECLARE_TO_I420

}  // namespace pixan

#endif  // PIXAN_RGB_TO_I420_H_
