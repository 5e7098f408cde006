// Rotation of planes and images by 90, 180 and 270 degrees clockwise.
//
// A quarter turn makes a width by height source into a height by width
// destination; the caller provides planes of that shape.

#ifndef PIXAN_ROTATE_H_
#define PIXAN_ROTATE_H_

#include <cstdint>

namespace pixan {

enum RotationMode { kRotate0 = 0, kRotate90 = 90, kRotate180 = 180, kRotate270 = 270 };

// Rows of the 180 degree turn wider than this many bytes are refused.
constexpr int kMaxRotate180Row = 10240;

// Plane functions: no checks; sizes are those of the source.
void TransposePlane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                    int width, int height);
void RotatePlane90(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                   int height);
void RotatePlane270(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                    int width, int height);
// Writes nothing for rows wider than kMaxRotate180Row or no rows.
void RotatePlane180(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                    int width, int height);

// Interleaved U,V planes of |width| pairs into a U plane (a) and a V plane (b).
void TransposeUV(const uint8_t* src, int src_stride, uint8_t* dst_a, int dst_stride_a,
                 uint8_t* dst_b, int dst_stride_b, int width, int height);
void RotateUV90(const uint8_t* src, int src_stride, uint8_t* dst_a, int dst_stride_a,
                uint8_t* dst_b, int dst_stride_b, int width, int height);
void RotateUV270(const uint8_t* src, int src_stride, uint8_t* dst_a, int dst_stride_a,
                 uint8_t* dst_b, int dst_stride_b, int width, int height);
void RotateUV180(const uint8_t* src, int src_stride, uint8_t* dst_a, int dst_stride_a,
                 uint8_t* dst_b, int dst_stride_b, int width, int height);

// Image operations: 0, or -1 for a null plane, a width that is not positive,
// a height of 0, a mode other than 0, 90, 180 and 270, or a 180 degree turn
// of rows wider than kMaxRotate180Row (nothing written). A negative height
// flips the source.
int I420Rotate(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
               const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height, int mode);
int NV12ToI420Rotate(const uint8_t* src_y, int src_stride_y, const uint8_t* src_uv,
                     int src_stride_uv, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                     int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height,
                     int mode);

}  // namespace pixan

#endif  // PIXAN_ROTATE_H_
