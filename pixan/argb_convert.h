// Whole-image conversions between ARGB and planar YUV, grey and the R,G,B,A
// and R,G,B byte orders. Return 0, or -1 for a null plane, a width that is
// not positive or a height of 0 (nothing written). A negative height flips
// the destination of the planar-to-ARGB conversions and the source of the
// others.

#ifndef PIXAN_ARGB_CONVERT_H_
#define PIXAN_ARGB_CONVERT_H_

#include <cstdint>

namespace pixan {

// Each row reads one row of each chroma plane (4:2:2 and 4:1:1 chroma planes
// have full height).
int I444ToARGB(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,
               int src_stride_u, const uint8_t* src_v, int src_stride_v, uint8_t* dst_argb,
               int dst_stride_argb, int width, int height);
int I422ToARGB(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,
               int src_stride_u, const uint8_t* src_v, int src_stride_v, uint8_t* dst_argb,
               int dst_stride_argb, int width, int height);
int I411ToARGB(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,
               int src_stride_u, const uint8_t* src_v, int src_stride_v, uint8_t* dst_argb,
               int dst_stride_argb, int width, int height);
// I420 (chroma row r / 2 for row r) into bytes B, G, R, A / A, R, G, B /
// R, G, B, A.
int I420ToARGB(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,
               int src_stride_u, const uint8_t* src_v, int src_stride_v, uint8_t* dst_argb,
               int dst_stride_argb, int width, int height);
int I420ToBGRA(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,
               int src_stride_u, const uint8_t* src_v, int src_stride_v, uint8_t* dst_bgra,
               int dst_stride_bgra, int width, int height);
int I420ToABGR(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,
               int src_stride_u, const uint8_t* src_v, int src_stride_v, uint8_t* dst_abgr,
               int dst_stride_abgr, int width, int height);
// B = G = R = Y, A = 255.
int I400ToARGB(const uint8_t* src_y, int src_stride_y, uint8_t* dst_argb,
               int dst_stride_argb, int width, int height);
int ABGRToARGB(const uint8_t* src_abgr, int src_stride_abgr, uint8_t* dst_argb,
               int dst_stride_argb, int width, int height);
// Bytes R, G, B to B, G, R, 255.
int RAWToARGB(const uint8_t* src_raw, int src_stride_raw, uint8_t* dst_argb,
              int dst_stride_argb, int width, int height);
// Studio-range luma of each pixel.
int ARGBToI400(const uint8_t* src_argb, int src_stride_argb, uint8_t* dst_y,
               int dst_stride_y, int width, int height);

}  // namespace pixan

#endif  // PIXAN_ARGB_CONVERT_H_
