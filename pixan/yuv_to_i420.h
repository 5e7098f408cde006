// Conversions from the planar and packed YUV formats into I420.
//
// Arguments: the source planes with their strides, then the destination Y,
// U, V planes each followed by its stride, then width and height. A negative
// height flips the source. Return 0, or -1 for a null plane, a width that is
// not positive or a height of 0 (nothing written).

#ifndef PIXAN_YUV_TO_I420_H_
#define PIXAN_YUV_TO_I420_H_

#include <cstdint>

namespace pixan {

// Y rows alternate two strides (even row to odd row, odd row to the next
// even row); the chroma plane holds interleaved U,V pairs. A null
// destination Y skips the luma copy. Trusts its arguments (positive height).
void X420ToI420(const uint8_t* src_y, int src_stride_y0, int src_stride_y1,
                const uint8_t* src_uv, int src_stride_uv, uint8_t* dst_y, int dst_stride_y,
                uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
                int height);

// A Y plane and an interleaved U,V plane (U first).
int NV12ToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_uv,
               int src_stride_uv, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
               int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height);

// Y copied (when the destination Y is not null); chroma rows averaged in
// pairs (4:2:2, an odd last row copied), 2 by 2 box averaged (4:4:4, an odd
// last row or column averaged with itself), scaled bilinearly (4:1:1), or
// filled with 128 (grey).
int I422ToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
               const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height);
int I444ToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
               const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height);
int I411ToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
               const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height);
int I400ToI420(const uint8_t* src_y, int src_stride_y, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height);

// Rounding average of two rows: (a + b + 1) >> 1.
void HalfRow(const uint8_t* src, int src_stride, uint8_t* dst, int width);
#if defined(__x86_64__) || defined(__i386__)
// Step 16; source, its stride and the destination 16-byte aligned.
void HalfRow_SSE2(const uint8_t* src, int src_stride, uint8_t* dst, int width);
#endif

}  // namespace pixan

#endif  // PIXAN_YUV_TO_I420_H_
