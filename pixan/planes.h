// Plane copy, fill and mirror of the colour library.
//
// Planes are a pointer to the first byte of the top row and a signed stride.
// I420 chroma planes are (width + 1) / 2 by (height + 1) / 2. The functions
// with a result return 0, or -1 for bad arguments with nothing written; a
// negative height flips the source vertically.

#ifndef PIXAN_PLANES_H_
#define PIXAN_PLANES_H_

#include <cstdint>

namespace pixan {

// The three planes of an I420 image that an operation writes.
struct I420Target {
  uint8_t* y;
  int y_stride;
  uint8_t* u;
  int u_stride;
  uint8_t* v;
  int v_stride;
};

using CopyRowFn = void (*)(const uint8_t* src, uint8_t* dst, int count);

// The row copy kernel for rows of |width| bytes between these planes:
// portable, the string copy for multiples of 4, the SSE2 copy for multiples
// of 32 with all four 16-byte aligned.
CopyRowFn ChooseCopyRow(int width, const uint8_t* src, int src_stride, const uint8_t* dst,
                        int dst_stride);

// Copies |height| rows of |width| bytes; nothing when either is not positive.
void CopyPlane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
               int height);

int I420Copy(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
             const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y,
             uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
             int height);

int ARGBCopy(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
             int height);

// Each destination row is its source row reversed byte by byte.
void MirrorPlane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                 int height);

int I420Mirror(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,
               int src_stride_u, const uint8_t* src_v, int src_stride_v, uint8_t* dst_y,
               int dst_stride_y, uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v,
               int dst_stride_v, int width, int height);

// Reverses the order of the 4-byte pixels of each row.
int ARGBMirror(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
               int height);

// Fills |height| rows of |width| bytes with |value| (0 to 255).
void SetPlane(uint8_t* dst, int dst_stride, int width, int height, uint32_t value);

// Fills the |width| by |height| rectangle at (x, y) of the Y plane, and the
// rectangle of (width + 1) / 2 by (height + 1) / 2 at (x / 2, y / 2) of each
// chroma plane. Values must lie in 0 to 255.
int I420Rect(uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u, int dst_stride_u,
             uint8_t* dst_v, int dst_stride_v, int x, int y, int width, int height,
             int value_y, int value_u, int value_v);

// Writes the little-endian word |value| into every pixel of the |width| by
// |height| rectangle whose top-left pixel is (x, y).
int ARGBRect(uint8_t* dst, int dst_stride, int x, int y, int width, int height,
             uint32_t value);

}  // namespace pixan

#endif  // PIXAN_PLANES_H_
