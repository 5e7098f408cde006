// Any-width wrappers: let a SIMD form serve a width that is not a multiple
// of its step.
#include <cstring>

#include "pixan/row.h"

#if defined(PIXAN_X86)

namespace pixan {

namespace {

using YuvRowFn = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int);
using UVRowFn = void (*)(const uint8_t*, int, uint8_t*, uint8_t*, int);
using RowFn = void (*)(const uint8_t*, uint8_t*, int);

// Split kind for YUV to RGB rows of step 8: the chroma rows advance by n,
// n / 2 or n / 4 bytes for 4:4:4, 4:2:2 or 4:1:1.
inline void SplitYuvRow(YuvRowFn simd, YuvRowFn portable, int chroma_shift,
                        const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb,
                        int width) {
  // Rounds down to a multiple of 8: width 21 gives n = 16 and leaves 5 pixels. A width under 8
  // gives 0, so the SIMD form is skipped and the portable one does the whole row.
  const int n = width & ~7;
  if (n > 0) simd(y, u, v, rgb, n);
  // Exact for shifts up to 2, since n is a multiple of 8: n = 16 with shift 2 moves the chroma
  // rows 4 bytes, so the tail starts on a fresh chroma sample.
  const int chroma = n >> chroma_shift;
  // Called even when nothing is left, so the portable form must accept a width of 0.
  portable(y + n, u + chroma, v + chroma, rgb + 4 * static_cast<ptrdiff_t>(n), width - n);
}

// Split kind for UV rows of step 16; |bytes_per_pixel| of the source.
inline void SplitUVRow(UVRowFn simd, UVRowFn portable, int bytes_per_pixel,
                       const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                       int width) {
  // n is even, so n / 2 below is exact: width 37 gives n = 32, chroma offset 16 and a tail of 5
  // pixels.
  const int n = width & ~15;
  if (n > 0) simd(src, src_stride, u, v, n);
  portable(src + static_cast<ptrdiff_t>(n) * bytes_per_pixel, src_stride, u + n / 2,
           v + n / 2, width - n);
}

// Overlap kind of step 16 (width >= 16): the last 16 pixels go again.
inline void OverlapYRow(RowFn simd, int bytes_per_pixel, const uint8_t* src, uint8_t* y,
                        int width) {
  // width - 16 need not be a multiple of 16. A form that works in whole steps rounds it up and
  // still stays inside the row: width 40 passes 24, which takes two steps, or 32 pixels. At
  // exactly 16 the call below covers everything.
  if (width > 16) simd(src, y, width - 16);
  // Pixels done twice get the same bytes, as each luma byte depends on its own pixel alone. A
  // width under 16 would put both pointers before their rows.
  simd(src + static_cast<ptrdiff_t>(width - 16) * bytes_per_pixel, y + width - 16, 16);
}

// Staged kind: whole steps into an aligned row of our own, then exactly the
// bytes of the row. A row wider than the buffer goes through it in pieces of
// kMaxRowBufferPixels, a whole number of steps.
inline void StagedRow(RowFn simd, int bytes_per_pixel, const uint8_t* src, uint8_t* dst,
                      int width) {
  alignas(16) uint8_t row[kRowBufferBytes];
  while (width > 0) {
    // Only the last piece can be a partial step.
    const int n = width < kMaxRowBufferPixels ? width : kMaxRowBufferPixels;
    simd(src, row, n);
    // Bytes the SIMD form wrote past n pixels stay behind in the buffer: 10 pixels of 3 bytes copy
    // exactly 30, leaving what follows in dst untouched.
    memcpy(dst, row, static_cast<size_t>(n) * bytes_per_pixel);
    // The source is always 4 bytes per pixel here; bytes_per_pixel describes the destination,
    // unlike in the other helpers.
    src += 4 * static_cast<ptrdiff_t>(n);
    dst += static_cast<ptrdiff_t>(n) * bytes_per_pixel;
    width -= n;
  }
}

}  // namespace

void I444ToARGBRow_Any_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                             uint8_t* rgb, int width) {
  SplitYuvRow(I444ToARGBRow_Unaligned_SSSE3, I444ToARGBRow, 0, y, u, v, rgb, width);
}
// Also finishes rows for the AVX2 wrappers, which hand over 1 to 15 pixels, so one SIMD step of 8
// may still run.
void I422ToARGBRow_Any_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                             uint8_t* rgb, int width) {
  SplitYuvRow(I422ToARGBRow_Unaligned_SSSE3, I422ToARGBRow, 1, y, u, v, rgb, width);
}
void I411ToARGBRow_Any_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                             uint8_t* rgb, int width) {
  SplitYuvRow(I411ToARGBRow_Unaligned_SSSE3, I411ToARGBRow, 2, y, u, v, rgb, width);
}
void I422ToBGRARow_Any_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                             uint8_t* rgb, int width) {
  SplitYuvRow(I422ToBGRARow_Unaligned_SSSE3, I422ToBGRARow, 1, y, u, v, rgb, width);
}
void I422ToABGRRow_Any_SSSE3(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                             uint8_t* rgb, int width) {
  SplitYuvRow(I422ToABGRRow_Unaligned_SSSE3, I422ToABGRRow, 1, y, u, v, rgb, width);
}

// The AVX2 wrapper passes its last 1 to 31 pixels here.
void ARGBToUVRow_Any_SSSE3(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                           int width) {
  SplitUVRow(ARGBToUVRow_Unaligned_SSSE3, ARGBToUVRow, 4, src, src_stride, u, v, width);
}
void BGRAToUVRow_Any_SSSE3(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                           int width) {
  SplitUVRow(BGRAToUVRow_Unaligned_SSSE3, BGRAToUVRow, 4, src, src_stride, u, v, width);
}
void ABGRToUVRow_Any_SSSE3(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                           int width) {
  SplitUVRow(ABGRToUVRow_Unaligned_SSSE3, ABGRToUVRow, 4, src, src_stride, u, v, width);
}
void YUY2ToUVRow_Any_SSE2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                          int width) {
  SplitUVRow(YUY2ToUVRow_Unaligned_SSE2, YUY2ToUVRow, 2, src, src_stride, u, v, width);
}
void UYVYToUVRow_Any_SSE2(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v,
                          int width) {
  SplitUVRow(UYVYToUVRow_Unaligned_SSE2, UYVYToUVRow, 2, src, src_stride, u, v, width);
}

// Callers must ensure a width of at least 16, as there is no portable fallback.
void ARGBToYRow_Any_SSSE3(const uint8_t* src, uint8_t* y, int width) {
  OverlapYRow(ARGBToYRow_Unaligned_SSSE3, 4, src, y, width);
}
void BGRAToYRow_Any_SSSE3(const uint8_t* src, uint8_t* y, int width) {
  OverlapYRow(BGRAToYRow_Unaligned_SSSE3, 4, src, y, width);
}
void ABGRToYRow_Any_SSSE3(const uint8_t* src, uint8_t* y, int width) {
  OverlapYRow(ABGRToYRow_Unaligned_SSSE3, 4, src, y, width);
}
// An odd width starts the last step in the middle of a chroma pair, which is harmless because luma
// sits at the same byte of every 2-byte pixel.
void YUY2ToYRow_Any_SSE2(const uint8_t* src, uint8_t* y, int width) {
  OverlapYRow(YUY2ToYRow_Unaligned_SSE2, 2, src, y, width);
}
void UYVYToYRow_Any_SSE2(const uint8_t* src, uint8_t* y, int width) {
  OverlapYRow(UYVYToYRow_Unaligned_SSE2, 2, src, y, width);
}

void ARGBToRGB24Row_Any_SSSE3(const uint8_t* src, uint8_t* dst, int width) {
  StagedRow(ARGBToRGB24Row_SSSE3, 3, src, dst, width);
}
void ARGBToRAWRow_Any_SSSE3(const uint8_t* src, uint8_t* dst, int width) {
  StagedRow(ARGBToRAWRow_SSSE3, 3, src, dst, width);
}
// Two bytes per pixel are copied out, so 10 pixels write 20 bytes.
void ARGBToRGB565Row_Any_SSE2(const uint8_t* src, uint8_t* dst, int width) {
  StagedRow(ARGBToRGB565Row_SSE2, 2, src, dst, width);
}
void ARGBToARGB1555Row_Any_SSE2(const uint8_t* src, uint8_t* dst, int width) {
  StagedRow(ARGBToARGB1555Row_SSE2, 2, src, dst, width);
}
void ARGBToARGB4444Row_Any_SSE2(const uint8_t* src, uint8_t* dst, int width) {
  StagedRow(ARGBToARGB4444Row_SSE2, 2, src, dst, width);
}

}  // namespace pixan

#endif  // PIXAN_X86
