// Conversions from I420 into the library's other formats.
//
// Converters take the source Y, U, V planes with their strides, then the
// destination (one plane and stride for packed formats; Y, U and V planes
// each with its stride for planar ones), width and height. A negative height
// flips the destination (I420ToI400 flips the source). They return 0, or -1
// for a null plane, a width that is not positive or a height of 0, and for
// rows wider than their intermediate row (nothing written).

#ifndef PIXAN_FROM_I420_H_
#define PIXAN_FROM_I420_H_

#include <cstdint>

namespace pixan {

// Widest V210 row: its unpacked UYVY row fits the row buffer.
constexpr int kMaxV210Width = 3840;

#define PIXAN_DECLARE_FROM_I420_PLANAR(NAME)                                                \
  int NAME(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,   \
           const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y,         \
           uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,    \
           int height)
#define PIXAN_DECLARE_FROM_I420_PACKED(NAME)                                                \
  int NAME(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,   \
           const uint8_t* src_v, int src_stride_v, uint8_t* dst, int dst_stride, int width, \
           int height)

// Chroma rows doubled (I422), scaled bilinearly to full size (I444) or to
// (width + 3) / 4 by height (I411). A null destination Y skips the luma.
PIXAN_DECLARE_FROM_I420_PLANAR(I420ToI422);
PIXAN_DECLARE_FROM_I420_PLANAR(I420ToI444);
PIXAN_DECLARE_FROM_I420_PLANAR(I420ToI411);
PIXAN_DECLARE_FROM_I420_PACKED(I420ToYUY2);      // Y0, U, Y1, V
PIXAN_DECLARE_FROM_I420_PACKED(I420ToUYVY);      // U, Y0, V, Y1
PIXAN_DECLARE_FROM_I420_PACKED(I420ToV210);      // at most kMaxV210Width
PIXAN_DECLARE_FROM_I420_PACKED(I420ToRGB24);     // B, G, R; at most kMaxRowBufferPixels
PIXAN_DECLARE_FROM_I420_PACKED(I420ToRAW);       // R, G, B; likewise
PIXAN_DECLARE_FROM_I420_PACKED(I420ToRGB565);    // likewise
PIXAN_DECLARE_FROM_I420_PACKED(I420ToARGB1555);  // likewise
PIXAN_DECLARE_FROM_I420_PACKED(I420ToARGB4444);  // likewise

#undef PIXAN_DECLARE_FROM_I420_PLANAR
#undef PIXAN_DECLARE_FROM_I420_PACKED

int I420ToI400(const uint8_t* src_y, int src_stride_y, uint8_t* dst_y, int dst_stride_y,
               int width, int height);

// Writes |sample| in the layout of |fourcc|; planar layouts are packed into
// the one buffer and ignore |dst_stride|, packed ones take a stride of 0 as
// their default row size. -1 for a null pointer, a width that is not
// positive, a height of 0 or a code that is not a destination format;
// otherwise the converter's result.
int ConvertFromI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,
                    int src_stride_u, const uint8_t* src_v, int src_stride_v, uint8_t* sample,
                    int dst_stride, int width, int height, uint32_t fourcc);

// Row kernels. Pairs j of pixels share chroma sample j; an odd last pixel
// repeats its luma in the pair.
void I422ToYUY2Row(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                   int width);
void I422ToUYVYRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                   int width);
// Groups of six pixels (12 UYVY bytes) into four 32-bit words of three 10-bit
// samples each.
void UYVYToV210Row(const uint8_t* src_uyvy, uint8_t* dst_v210, int width);
#if defined(__x86_64__) || defined(__i386__)
// Step 16; Y and the destination 16-byte aligned.
void I422ToYUY2Row_SSE2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                        int width);
void I422ToUYVYRow_SSE2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                        int width);
#endif

}  // namespace pixan

#endif  // PIXAN_FROM_I420_H_
