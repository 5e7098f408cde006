// Bayer mosaics: one byte per pixel, each pixel one of blue, green or red in
// a repeating 2 by 2 cell named by the FourCC codes "BGGR", "GBRG", "GRBG"
// and "RGGB" (the colours of the top-left cell row by row).
//
// The conversions work through ARGB rows of kRowBufferBytes, so widths are
// limited to kMaxRowBufferPixels.

#ifndef PIXAN_BAYER_H_
#define PIXAN_BAYER_H_

#include <cstdint>

namespace pixan {

// Demosaic of one row into ARGB: the row's own colours from it and from its
// horizontal neighbours, the colour it lacks from the row at
// |src_bayer + other_row| (truncating averages; green never across rows).
// A neighbour outside the row is replaced by the one on the other side, or by
// the pixel itself in a row of one pixel.
void BayerRowBG(const uint8_t* src_bayer, int other_row, uint8_t* dst_argb, int width);
void BayerRowGR(const uint8_t* src_bayer, int other_row, uint8_t* dst_argb, int width);
void BayerRowRG(const uint8_t* src_bayer, int other_row, uint8_t* dst_argb, int width);
void BayerRowGB(const uint8_t* src_bayer, int other_row, uint8_t* dst_argb, int width);

// Mosaic pixel 2k is ARGB byte 8k + selector byte 0, pixel 2k + 1 byte
// 8k + selector byte 1 (bytes 2 and 3 are those plus 8).
void ARGBToBayerRow(const uint8_t* src_argb, uint8_t* dst_bayer, uint32_t selector, int width);
#if defined(__x86_64__) || defined(__i386__)
// Step 4 pixels; the ARGB row 16-byte aligned.
void ARGBToBayerRow_SSSE3(const uint8_t* src_argb, uint8_t* dst_bayer, uint32_t selector,
                          int width);
#endif

// The even-row and odd-row selectors of |code| for the byte positions of
// blue, green and red inside a 4-byte pixel. 0, or -1 for an unknown code.
int MakeSelectors(int blue_index, int green_index, int red_index, uint32_t code,
                  uint32_t* even_selector, uint32_t* odd_selector);

// 0, or -1 for a null plane, a width that is not positive or wider than
// kMaxRowBufferPixels, or an unknown code (nothing written). A negative height
// flips the destination of BayerToI420 and the source of I420ToBayer.
int BayerToI420(const uint8_t* src_bayer, int src_stride_bayer, uint8_t* dst_y,
                int dst_stride_y, uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v,
                int dst_stride_v, int width, int height, uint32_t code);
int I420ToBayer(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                const uint8_t* src_v, int src_stride_v, uint8_t* dst_bayer,
                int dst_stride_bayer, int width, int height, uint32_t code);

#define PIXAN_DECLARE_BAYER_PATTERN(PATTERN)                                                 \
  int Bayer##PATTERN##ToI420(const uint8_t* src_bayer, int src_stride_bayer, uint8_t* dst_y, \
                             int dst_stride_y, uint8_t* dst_u, int dst_stride_u,             \
                             uint8_t* dst_v, int dst_stride_v, int width, int height);       \
  int I420ToBayer##PATTERN(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,     \
                           int src_stride_u, const uint8_t* src_v, int src_stride_v,         \
                           uint8_t* dst_bayer, int dst_stride_bayer, int width, int height)

PIXAN_DECLARE_BAYER_PATTERN(BGGR);
PIXAN_DECLARE_BAYER_PATTERN(GBRG);
PIXAN_DECLARE_BAYER_PATTERN(GRBG);
PIXAN_DECLARE_BAYER_PATTERN(RGGB);

#undef PIXAN_DECLARE_BAYER_PATTERN

}  // namespace pixan

#endif  // PIXAN_BAYER_H_
