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
// destination Y skips the luma copy; a negative height flips the destination.
// Trusts its arguments.
void X420ToI420(const uint8_t* src_y, int src_stride_y0, int src_stride_y1,
                const uint8_t* src_uv, int src_stride_uv, uint8_t* dst_y, int dst_stride_y,
                uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
                int height);

// A Y plane and an interleaved U,V plane (U first).
int NV12ToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_uv,
               int src_stride_uv, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
               int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height);

// Two Y rows then one U,V row per row pair, all of |src_stride|.
int M420ToI420(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height);
// Per row pair: a Y row (first plane), then a YUY2 row whose luma is the
// second row and whose chroma is the pair's chroma. An odd last row repeats
// the chroma above it (neutral chroma for one row).
int Q420ToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_yuy2,
               int src_stride_yuy2, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
               int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height);
// Packed 4:2:2: luma of each row, chroma the rounded average of each row
// pair (an odd last row alone).
int YUY2ToI420(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height);
int UYVYToI420(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height);
// 10-bit 4:2:2 through UYVY rows; at most kMaxRowBufferPixels wide.
int V210ToI420(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height);

// Y bytes of a YUY2 row and its (width + 1) / 2 U and V bytes.
void SplitYUY2(const uint8_t* src, uint8_t* y, uint8_t* u, uint8_t* v, int width);
// Groups of six pixels: four 32-bit words into 12 UYVY bytes, each the top 8
// of a 10-bit sample.
void V210ToUYVYRow(const uint8_t* src, uint8_t* dst, int width);
#if defined(__x86_64__) || defined(__i386__)
// Step 16; source and Y 16-byte aligned.
void SplitYUY2_SSE2(const uint8_t* src, uint8_t* y, uint8_t* u, uint8_t* v, int width);
#endif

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
