// The plane scaler of the colour library: I420 images scaled plane by plane
// to any size.
//
// Filter modes: 0 point sampling, 1 bilinear, 2 box. The environment
// variable "PIXAN_FILTER", when present, replaces the mode on every call of
// ScalePlane (text that is not a number reads as 0).

#ifndef PIXAN_SCALE_H_
#define PIXAN_SCALE_H_

#include <cstdint>

namespace pixan {

enum FilterMode { kFilterNone = 0, kFilterBilinear = 1, kFilterBox = 2 };

// Scales the three planes. A negative source height flips the source.
// Returns -1 unless all six pointers are non-null, the source width is
// positive, its height non-zero and both destination sizes positive; else 0.
int I420Scale(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
              const uint8_t* src_v, int src_stride_v, int src_width, int src_height,
              uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u, int dst_stride_u,
              uint8_t* dst_v, int dst_stride_v, int dst_width, int dst_height, int filtering);

// The older argument order: box filter when |interpolate| is set, else point
// sampling.
int Scale(const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, int src_stride_y,
          int src_stride_u, int src_stride_v, int src_width, int src_height, uint8_t* dst_y,
          uint8_t* dst_u, uint8_t* dst_v, int dst_stride_y, int dst_stride_u, int dst_stride_v,
          int dst_width, int dst_height, bool interpolate);

// Scales one plane; trusts its arguments (positive sizes).
void ScalePlane(const uint8_t* src, int src_stride, int src_width, int src_height,
                uint8_t* dst, int dst_stride, int dst_width, int dst_height, int filtering);

// The general paths, also used by the conversions.
void ScalePlaneSimple(int src_width, int dst_height, int src_height, int dst_width,
                      int src_stride, int dst_stride, const uint8_t* src, uint8_t* dst);
void ScalePlaneBilinear(int src_width, int src_height, int dst_width, int dst_height,
                        int src_stride, int dst_stride, const uint8_t* src, uint8_t* dst);
void ScalePlaneBilinearSimple(int src_width, int src_height, int dst_width, int dst_height,
                              int src_stride, int dst_stride, const uint8_t* src,
                              uint8_t* dst);
void ScalePlaneBox(int src_width, int src_height, int dst_width, int dst_height,
                   int src_stride, int dst_stride, const uint8_t* src, uint8_t* dst);
void ScalePlaneBoxRow(int src_width, int src_height, int dst_width, int dst_height,
                      int src_stride, int dst_stride, const uint8_t* src, uint8_t* dst);

// The fixed-ratio reductions. |src_height| bounds the rows read: a 3/8
// group that would run past the last source row reads the last row instead.
void ScalePlaneDown2(int dst_width, int dst_height, int src_stride, int dst_stride,
                     const uint8_t* src, uint8_t* dst, int filtering);
void ScalePlaneDown4(int dst_width, int dst_height, int src_stride, int dst_stride,
                     const uint8_t* src, uint8_t* dst, int filtering);
void ScalePlaneDown8(int dst_width, int dst_height, int src_stride, int dst_stride,
                     const uint8_t* src, uint8_t* dst, int filtering);
void ScalePlaneDown34(int dst_width, int dst_height, int src_stride, int dst_stride,
                      const uint8_t* src, uint8_t* dst, int filtering);
void ScalePlaneDown38(int dst_width, int dst_height, int src_stride, int dst_stride,
                      const uint8_t* src, uint8_t* dst, int filtering, int src_height);

}  // namespace pixan

#endif  // PIXAN_SCALE_H_
