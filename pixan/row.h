// Row kernels of the colour library: one row of pixels (or two rows into one
// for chroma subsampling) per call.
//
// Arguments in order: source rows, the source stride of two-row kernels,
// destination rows (U before V), the width (pixels; bytes for copies and
// mirrors). Forms: the portable form (no suffix) takes any width >= 0; the
// SIMD forms (_SSE2, _SSSE3, _AVX2) take a positive whole multiple of their
// step and need the pointers named beside them 16-byte aligned; the _Unaligned_ forms
// need no alignment and give the same bytes as their aligned twin; the _Any_
// wrappers take any width of at least one step. A SIMD form always processes
// at least one whole step.

#ifndef PIXAN_ROW_H_
#define PIXAN_ROW_H_

#include <cstdint>

#include "pixan/kernel_choice.h"

namespace pixan {

// ---- YUV to 32-bit RGB ----------------------------------------------------
// Studio-range YUV to RGB with 6 fractional bits; alpha 255. All forms give
// the same bytes for every input.

// One pixel: stores the word (blue << bshift | green << gshift |
// red << rshift | 255 << ashift) little-endian at |rgb|.
void YuvPixel(uint8_t y, uint8_t u, uint8_t v, uint8_t* rgb, int ashift, int rshift,
              int gshift, int bshift);

void I444ToARGBRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb,
                   int width);
void I422ToARGBRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb,
                   int width);
void I411ToARGBRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb,
                   int width);
void I422ToBGRARow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb,
                   int width);
void I422ToABGRRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb,
                   int width);
// Grey: B = G = R = luma, A = 255.
void I400ToARGBRow(const uint8_t* y, uint8_t* rgb, int width);

// ---- 32-bit RGB and packed YUV to planar YUV ---------------------------------
// Portable luma: ((66 R + 129 G + 25 B + 128) >> 8) + 16. SIMD luma:
// ((13 B + 65 G + 33 R) >> 7) + 16. Portable chroma averages 2 by 2 blocks
// with truncation and rounds the products; SIMD chroma rounds the averages
// up and truncates the products. The packed-YUV forms all agree.

void ARGBToYRow(const uint8_t* src, uint8_t* y, int width);
void BGRAToYRow(const uint8_t* src, uint8_t* y, int width);
void ABGRToYRow(const uint8_t* src, uint8_t* y, int width);
// Second source row at src + src_stride (0 pairs a row with itself); writes
// (width + 1) / 2 samples of U and of V.
void ARGBToUVRow(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v, int width);
void BGRAToUVRow(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v, int width);
void ABGRToUVRow(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v, int width);
void YUY2ToYRow(const uint8_t* src, uint8_t* y, int width);
void UYVYToYRow(const uint8_t* src, uint8_t* y, int width);
void YUY2ToUVRow(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v, int width);
void UYVYToUVRow(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v, int width);

// ---- Packed RGB layouts --------------------------------------------------
void ABGRToARGBRow(const uint8_t* src, uint8_t* dst, int width);
void RGB24ToARGBRow(const uint8_t* src, uint8_t* dst, int width);
void RAWToARGBRow(const uint8_t* src, uint8_t* dst, int width);
void RGB565ToARGBRow(const uint8_t* src, uint8_t* dst, int width);
void ARGB1555ToARGBRow(const uint8_t* src, uint8_t* dst, int width);
void ARGB4444ToARGBRow(const uint8_t* src, uint8_t* dst, int width);
void ARGBToRGB24Row(const uint8_t* src, uint8_t* dst, int width);
void ARGBToRAWRow(const uint8_t* src, uint8_t* dst, int width);
void ARGBToRGB565Row(const uint8_t* src, uint8_t* dst, int width);
void ARGBToARGB1555Row(const uint8_t* src, uint8_t* dst, int width);
void ARGBToARGB4444Row(const uint8_t* src, uint8_t* dst, int width);

// ---- Copy, mirror, split and fill ------------------------------------------
// Source and destination of a copy or mirror must not overlap.
void CopyRow(const uint8_t* src, uint8_t* dst, int count);
void MirrorRow(const uint8_t* src, uint8_t* dst, int count);
void ARGBMirrorRow(const uint8_t* src, uint8_t* dst, int width);
// Reverses |width| interleaved U,V pairs into two planes.
void MirrorRowUV(const uint8_t* src_uv, uint8_t* u, uint8_t* v, int width);
void SplitUV(const uint8_t* src_uv, uint8_t* u, uint8_t* v, int width);
void SetRow8(uint8_t* dst, uint8_t value, int count);

#if defined(PIXAN_X86)
// String-instruction forms (feature kCpuFlagX86). Counts are bytes and must
// be multiples of 4.
void CopyRow_X86(const uint8_t* src, uint8_t* dst, int count);
void SetRow32_X86(uint8_t* dst, uint32_t value, int count);
// Fills |height| rows of |width| 32-bit words, stepping by |dst_stride|.
void SetRows32_X86(uint8_t* dst, uint32_t value, int width, int dst_stride, int height);

// ---- SIMD forms (step; aligned pointers) ------------------------------------
// Step 8; destination aligned.
void I444ToARGBRow_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                         uint8_t* rgb, int width);
void I422ToARGBRow_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                         uint8_t* rgb, int width);
void I411ToARGBRow_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                         uint8_t* rgb, int width);
void I422ToBGRARow_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                         uint8_t* rgb, int width);
void I422ToABGRRow_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                         uint8_t* rgb, int width);
void I444ToARGBRow_Unaligned_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                   uint8_t* rgb, int width);
void I422ToARGBRow_Unaligned_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                   uint8_t* rgb, int width);
void I411ToARGBRow_Unaligned_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                   uint8_t* rgb, int width);
void I422ToBGRARow_Unaligned_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                   uint8_t* rgb, int width);
void I422ToABGRRow_Unaligned_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                   uint8_t* rgb, int width);
// Step 8; destination aligned.
void I400ToARGBRow_SSE2(const uint8_t* y, uint8_t* rgb, int width);

// Step 16; source and destination aligned.
void ARGBToYRow_SSSE3(const uint8_t* src, uint8_t* y, int width);
void BGRAToYRow_SSSE3(const uint8_t* src, uint8_t* y, int width);
void ABGRToYRow_SSSE3(const uint8_t* src, uint8_t* y, int width);
void ARGBToYRow_Unaligned_SSSE3(const uint8_t* src, uint8_t* y, int width);
void BGRAToYRow_Unaligned_SSSE3(const uint8_t* src, uint8_t* y, int width);
void ABGRToYRow_Unaligned_SSSE3(const uint8_t* src, uint8_t* y, int width);
// Step 16; source and source stride aligned.
void ARGBToUVRow_SSSE3(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                       int width);
void BGRAToUVRow_SSSE3(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                       int width);
void ABGRToUVRow_SSSE3(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                       int width);
void ARGBToUVRow_Unaligned_SSSE3(const uint8_t* src, int src_stride, uint8_t* u,
                                 uint8_t* v, int width);
void BGRAToUVRow_Unaligned_SSSE3(const uint8_t* src, int src_stride, uint8_t* u,
                                 uint8_t* v, int width);
void ABGRToUVRow_Unaligned_SSSE3(const uint8_t* src, int src_stride, uint8_t* u,
                                 uint8_t* v, int width);
// Step 16; luma: source and destination aligned; chroma: source and stride.
void YUY2ToYRow_SSE2(const uint8_t* src, uint8_t* y, int width);
void UYVYToYRow_SSE2(const uint8_t* src, uint8_t* y, int width);
void YUY2ToYRow_Unaligned_SSE2(const uint8_t* src, uint8_t* y, int width);
void UYVYToYRow_Unaligned_SSE2(const uint8_t* src, uint8_t* y, int width);
void YUY2ToUVRow_SSE2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                      int width);
void UYVYToUVRow_SSE2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                      int width);
void YUY2ToUVRow_Unaligned_SSE2(const uint8_t* src, int src_stride, uint8_t* u,
                                uint8_t* v, int width);
void UYVYToUVRow_Unaligned_SSE2(const uint8_t* src, int src_stride, uint8_t* u,
                                uint8_t* v, int width);

// Step 16; no alignment (feature kCpuFlagAVX2). The same bytes as the
// SSSE3 forms.
void I422ToARGBRow_AVX2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb,
                        int width);
void I422ToBGRARow_AVX2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb,
                        int width);
void I422ToABGRRow_AVX2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb,
                        int width);
// Two luma rows (the second at y + y_stride) that share one 4:2:0 chroma
// row, to two RGB rows (the second at rgb + rgb_stride, which may be
// negative): the bytes of the 4:2:2 forms above on each row, with the
// chroma terms worked out once for both.
void I420ToARGBRows_AVX2(const uint8_t* y, int y_stride, const uint8_t* u, const uint8_t* v,
                         uint8_t* rgb, int rgb_stride, int width);
void I420ToBGRARows_AVX2(const uint8_t* y, int y_stride, const uint8_t* u, const uint8_t* v,
                         uint8_t* rgb, int rgb_stride, int width);
void I420ToABGRRows_AVX2(const uint8_t* y, int y_stride, const uint8_t* u, const uint8_t* v,
                         uint8_t* rgb, int rgb_stride, int width);
// Step 32; no alignment (feature kCpuFlagAVX2). The same bytes as the
// SSSE3 and SSE2 forms.
void ARGBToYRow_AVX2(const uint8_t* src, uint8_t* y, int width);
void BGRAToYRow_AVX2(const uint8_t* src, uint8_t* y, int width);
void ABGRToYRow_AVX2(const uint8_t* src, uint8_t* y, int width);
void ARGBToUVRow_AVX2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v, int width);
void BGRAToUVRow_AVX2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v, int width);
void ABGRToUVRow_AVX2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v, int width);
void YUY2ToYRow_AVX2(const uint8_t* src, uint8_t* y, int width);
void UYVYToYRow_AVX2(const uint8_t* src, uint8_t* y, int width);
void YUY2ToUVRow_AVX2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v, int width);
void UYVYToUVRow_AVX2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v, int width);
// Two source rows (the second at src + src_stride) into their two luma rows
// and one chroma row at once, each source byte read once: the bytes of the
// luma and chroma forms above.
void ARGBToI420Rows_AVX2(const uint8_t* src, int src_stride, uint8_t* y0, uint8_t* y1,
                         uint8_t* u, uint8_t* v, int width);
void BGRAToI420Rows_AVX2(const uint8_t* src, int src_stride, uint8_t* y0, uint8_t* y1,
                         uint8_t* u, uint8_t* v, int width);
void ABGRToI420Rows_AVX2(const uint8_t* src, int src_stride, uint8_t* y0, uint8_t* y1,
                         uint8_t* u, uint8_t* v, int width);
void YUY2ToI420Rows_AVX2(const uint8_t* src, int src_stride, uint8_t* y0, uint8_t* y1,
                         uint8_t* u, uint8_t* v, int width);
void UYVYToI420Rows_AVX2(const uint8_t* src, int src_stride, uint8_t* y0, uint8_t* y1,
                         uint8_t* u, uint8_t* v, int width);

// Step 4; source and destination aligned.
void ABGRToARGBRow_SSSE3(const uint8_t* src, uint8_t* dst, int width);
// Step 16 (48 source bytes); destination aligned.
void RGB24ToARGBRow_SSSE3(const uint8_t* src, uint8_t* dst, int width);
void RAWToARGBRow_SSSE3(const uint8_t* src, uint8_t* dst, int width);
// Step 8; destination aligned.
void RGB565ToARGBRow_SSE2(const uint8_t* src, uint8_t* dst, int width);
void ARGB1555ToARGBRow_SSE2(const uint8_t* src, uint8_t* dst, int width);
void ARGB4444ToARGBRow_SSE2(const uint8_t* src, uint8_t* dst, int width);
// Step 16; source and destination aligned.
void ARGBToRGB24Row_SSSE3(const uint8_t* src, uint8_t* dst, int width);
void ARGBToRAWRow_SSSE3(const uint8_t* src, uint8_t* dst, int width);
// Step 4; source aligned.
void ARGBToRGB565Row_SSE2(const uint8_t* src, uint8_t* dst, int width);
void ARGBToARGB1555Row_SSE2(const uint8_t* src, uint8_t* dst, int width);
void ARGBToARGB4444Row_SSE2(const uint8_t* src, uint8_t* dst, int width);

// Step 32 bytes; source and destination aligned.
void CopyRow_SSE2(const uint8_t* src, uint8_t* dst, int count);
// Step 16 bytes; no alignment.
void MirrorRow_SSE2(const uint8_t* src, uint8_t* dst, int count);
// Step 16 bytes; source and destination aligned (loads start at
// src + count - 16).
void MirrorRow_SSSE3(const uint8_t* src, uint8_t* dst, int count);
// Step 4 pixels; source and destination aligned.
void ARGBMirrorRow_SSSE3(const uint8_t* src, uint8_t* dst, int width);
// Step 16 pairs; source, U and V aligned.
void SplitUV_SSE2(const uint8_t* src_uv, uint8_t* u, uint8_t* v, int width);

// ---- Any-width wrappers -----------------------------------------------------
// Split kind: the unaligned SIMD form on width & ~(step - 1) pixels, the
// portable form on the rest.
void I444ToARGBRow_Any_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                             uint8_t* rgb, int width);
void I422ToARGBRow_Any_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                             uint8_t* rgb, int width);
void I411ToARGBRow_Any_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                             uint8_t* rgb, int width);
void I422ToBGRARow_Any_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                             uint8_t* rgb, int width);
void I422ToABGRRow_Any_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                             uint8_t* rgb, int width);
void ARGBToUVRow_Any_SSSE3(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                           int width);
void BGRAToUVRow_Any_SSSE3(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                           int width);
void ABGRToUVRow_Any_SSSE3(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                           int width);
void YUY2ToUVRow_Any_SSE2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                          int width);
void UYVYToUVRow_Any_SSE2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                          int width);
// Overlap kind (width >= 16): the unaligned SIMD form on width - 16 pixels,
// then on the last 16.
void ARGBToYRow_Any_SSSE3(const uint8_t* src, uint8_t* y, int width);
void BGRAToYRow_Any_SSSE3(const uint8_t* src, uint8_t* y, int width);
void ABGRToYRow_Any_SSSE3(const uint8_t* src, uint8_t* y, int width);
void YUY2ToYRow_Any_SSE2(const uint8_t* src, uint8_t* y, int width);
void UYVYToYRow_Any_SSE2(const uint8_t* src, uint8_t* y, int width);
// Any-width AVX2 forms of YUV to RGB (width >= 16): the AVX2 form on
// width & ~15 pixels, the SSSE3 wrapper on the rest.
void I422ToARGBRow_Any_AVX2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                            uint8_t* rgb, int width);
void I422ToBGRARow_Any_AVX2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                            uint8_t* rgb, int width);
void I422ToABGRRow_Any_AVX2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                            uint8_t* rgb, int width);
// Their two-row forms likewise, the SSSE3 wrapper on each row's rest.
void I420ToARGBRows_Any_AVX2(const uint8_t* y, int y_stride, const uint8_t* u,
                             const uint8_t* v, uint8_t* rgb, int rgb_stride, int width);
void I420ToBGRARows_Any_AVX2(const uint8_t* y, int y_stride, const uint8_t* u,
                             const uint8_t* v, uint8_t* rgb, int rgb_stride, int width);
void I420ToABGRRows_Any_AVX2(const uint8_t* y, int y_stride, const uint8_t* u,
                             const uint8_t* v, uint8_t* rgb, int rgb_stride, int width);
// Any-width AVX2 forms (width >= 32): luma overlaps as above, with the last
// 32 pixels; RGB chroma runs the AVX2 form on width & ~31 pixels and the
// SSSE3 wrapper on the rest, packed-YUV chroma the portable form.
void ARGBToYRow_Any_AVX2(const uint8_t* src, uint8_t* y, int width);
void BGRAToYRow_Any_AVX2(const uint8_t* src, uint8_t* y, int width);
void ABGRToYRow_Any_AVX2(const uint8_t* src, uint8_t* y, int width);
void ARGBToUVRow_Any_AVX2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                          int width);
void BGRAToUVRow_Any_AVX2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                          int width);
void ABGRToUVRow_Any_AVX2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                          int width);
void YUY2ToYRow_Any_AVX2(const uint8_t* src, uint8_t* y, int width);
void UYVYToYRow_Any_AVX2(const uint8_t* src, uint8_t* y, int width);
void YUY2ToUVRow_Any_AVX2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                          int width);
void UYVYToUVRow_Any_AVX2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                          int width);
// Staged kind: the aligned SIMD form into a row buffer of kRowBufferBytes on
// the stack, then exactly width * 3 (or * 2) bytes to |dst|. The source must
// be aligned and readable in whole steps.
void ARGBToRGB24Row_Any_SSSE3(const uint8_t* src, uint8_t* dst, int width);
void ARGBToRAWRow_Any_SSSE3(const uint8_t* src, uint8_t* dst, int width);
void ARGBToRGB565Row_Any_SSE2(const uint8_t* src, uint8_t* dst, int width);
void ARGBToARGB1555Row_Any_SSE2(const uint8_t* src, uint8_t* dst, int width);
void ARGBToARGB4444Row_Any_SSE2(const uint8_t* src, uint8_t* dst, int width);
#endif  // PIXAN_X86

}  // namespace pixan

#endif  // PIXAN_ROW_H_
