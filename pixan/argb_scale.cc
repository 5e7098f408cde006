// ARGB scaler: argument checks, the path choice and the portable row kernels.
#include "pixan/argb_scale.h"

#include <cstring>

#include "pixan/argb_row.h"
#include "pixan/kernel_choice.h"
#include "pixan/planes.h"
#include "pixan/scale_position.h"

namespace pixan {

namespace {

// Positions are 16.16 fixed point in an int: sides stay below this. A
// larger side is refused (-1), where its positions would overflow the int
// and the scaler read outside the source.
constexpr int kMaxARGBScaleSide = 32767;
// The bilinear path filters one source row of at most this many pixels.
constexpr int kMaxARGBBilinearWidth = kMaxRowBufferPixels;

void CopyPixel(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 4); }

using Down2Fn = void (*)(const uint8_t*, ptrdiff_t, uint8_t*, int);
using DownByEvenFn = void (*)(const uint8_t*, ptrdiff_t, int, uint8_t*, int);

// Halves both sides. Each output row starts from source row 2 * i, and the filtering kernel
// reaches row 2 * i + 1 through the stride, so the source needs 2 * dst_height rows.
void ScaleARGBDown2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                    int dst_width, int dst_height, int filtering) {
  Down2Fn fn = filtering == 0 ? ScaleARGBRowDown2 : ScaleARGBRowDown2Int;
#if defined(PIXAN_X86)
  const KernelChoice choice;
  // The vector kernel is chosen only when the width is a multiple of 4 and both images pass the
  // alignment check; otherwise the portable kernel stays.
  if (choice.Has(kCpuFlagSSE2) && KernelChoice::Multiple(dst_width, 4) &&
      KernelChoice::Aligned(src, src_stride) && KernelChoice::Aligned(dst, dst_stride)) {
    fn = filtering == 0 ? ScaleARGBRowDown2_SSE2 : ScaleARGBRowDown2Int_SSE2;
  }
#endif
  for (int i = 0; i < dst_height; ++i) {
    fn(src + RowOffset(2 * i, src_stride), src_stride, dst + RowOffset(i, dst_stride), dst_width);
  }
}

void ScaleARGBDownByEven(const uint8_t* src, int src_stride, int kx, int ky, uint8_t* dst,
                         int dst_stride, int dst_width, int dst_height, int filtering) {
  DownByEvenFn fn = filtering == 0 ? ScaleARGBRowDownByEven : ScaleARGBRowDownByEvenInt;
#if defined(PIXAN_X86)
  const KernelChoice choice;
  // Unlike in ScaleARGBDown2, the alignment of the source does not matter for this choice.
  if (choice.Has(kCpuFlagSSE2) && KernelChoice::Multiple(dst_width, 4) &&
      KernelChoice::Aligned(dst, dst_stride)) {
    fn = filtering == 0 ? ScaleARGBRowDownByEven_SSE2 : ScaleARGBRowDownByEvenInt_SSE2;
  }
#endif
  // Points at the upper left of the middle 2x2 pixels of the first kx by ky cell. For kx 4 and ky
  // 6 that is column 1, row 2; filtering averages columns 1 and 2 of rows 2 and 3, not the whole
  // cell.
  const uint8_t* first = src + RowOffset(ky / 2 - 1, src_stride) + 4 * (kx / 2 - 1);
  for (int i = 0; i < dst_height; ++i) {
    fn(first + RowOffset(ky * i, src_stride), src_stride, kx, dst + RowOffset(i, dst_stride),
       dst_width);
  }
}

// Point sampling: the 16.16 position is truncated, so 98304 (1.5) picks pixel 1. Positions advance
// by addition alone, with no clamping in the loops.
void ScaleARGBSimple(const uint8_t* src, int src_stride, int src_width, int src_height,
                     uint8_t* dst, int dst_stride, int dst_width, int dst_height) {
  const ScaleSteps xs = PositionSteps(src_width, dst_width);
  const ScaleSteps ys = PositionSteps(src_height, dst_height);
  int y = ys.start;
  for (int i = 0; i < dst_height; ++i, y += ys.step) {
    const uint8_t* row = src + RowOffset(y >> 16, src_stride);
    uint8_t* out = dst + RowOffset(i, dst_stride);
    int x = xs.start;
    for (int j = 0; j < dst_width; ++j, x += xs.step) CopyPixel(out + 4 * j, row + 4 * (x >> 16));
  }
}

// Blends two source rows into a local buffer first, then samples that buffer across. The buffer
// has a fixed size, so src_width must not exceed kMaxARGBBilinearWidth; ScaleARGB checks this
// before calling.
void ScaleARGBBilinear(const uint8_t* src, int src_stride, int src_width, int src_height,
                       uint8_t* dst, int dst_stride, int dst_width, int dst_height) {
  bool ssse3 = false;
#if defined(PIXAN_X86)
  ssse3 = KernelChoice().Has(kCpuFlagSSSE3) && KernelChoice::Aligned(src, src_stride);
#endif
  // Room after the row for the copies the filter writes past it.
  alignas(16) uint8_t row[4 * (kMaxARGBBilinearWidth + 4)];
  const ScaleSteps xs = PositionSteps(src_width, dst_width);
  const ScaleSteps ys = PositionSteps(src_height, dst_height);
  int y = ClampPosition(ys.start, src_height);
  for (int i = 0; i < dst_height; ++i) {
    const uint8_t* s0 = src + RowOffset(y >> 16, src_stride);
    // A source of one row has nothing below it, so it is blended with itself.
    const uint8_t* s1 = src_height < 2 ? s0 : s0 + src_stride;
    // The row weight is the top 8 bits of the fraction: y = 98304 gives 384 & 255 = 128, one half.
    ARGBFilterRowsBounded(row, s0, s1, src_width, (y >> 8) & 255, ssse3);
    ScaleARGBFilterCols(dst + RowOffset(i, dst_stride), row, dst_width, xs.start, xs.step);
    y = ClampPosition(y + ys.step, src_height);
  }
}

}  // namespace

// Keeps the first pixel of each pair. The stride goes unused but is needed for the signature to
// match Down2Fn.
void ScaleARGBRowDown2(const uint8_t* src, ptrdiff_t, uint8_t* dst, int dst_width) {
  for (int x = 0; x < dst_width; ++x) CopyPixel(dst + 4 * x, src + 8 * x);
}

void ScaleARGBRowDown2Int(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                          int dst_width) {
  ScaleARGBRowDownByEvenInt(src, src_stride, 2, dst, dst_width);
}

void ScaleARGBRowDownByEven(const uint8_t* src, ptrdiff_t, int src_step, uint8_t* dst,
                            int dst_width) {
  for (int x = 0; x < dst_width; ++x) {
    // Widening x before multiplying keeps the offset from overflowing an int.
    CopyPixel(dst + 4 * x, src + 4 * static_cast<ptrdiff_t>(x) * src_step);
  }
}

void ScaleARGBRowDownByEvenInt(const uint8_t* src, ptrdiff_t src_stride, int src_step,
                               uint8_t* dst, int dst_width) {
  for (int x = 0; x < dst_width; ++x) {
    const uint8_t* a = src + 4 * static_cast<ptrdiff_t>(x) * src_step;
    const uint8_t* b = a + src_stride;
    // Every channel is read before any is written (in-place reductions).
    uint8_t out[4];
    for (int c = 0; c < 4; ++c) {
      // Adding 2 rounds to nearest: 1, 2, 2, 2 sum to 7, and 9 >> 2 = 2.
      out[c] = static_cast<uint8_t>((a[c] + a[4 + c] + b[c] + b[4 + c] + 2) >> 2);
    }
    CopyPixel(dst + 4 * x, out);
  }
}

// Blends each pixel with its right neighbour by the position's fraction: 10 and 20 at 32768 give
// 15. The neighbour is read even when the fraction is 0, so src needs one readable pixel after the
// last position.
void ScaleARGBFilterCols(uint8_t* dst, const uint8_t* src, int dst_width, int x, int dx) {
  for (int j = 0; j < dst_width; ++j, x += dx) {
    const uint8_t* a = src + 4 * (x >> 16);
    const int f = x & 65535;
    for (int c = 0; c < 4; ++c) {
      dst[4 * j + c] = static_cast<uint8_t>(a[c] + (((a[4 + c] - a[c]) * f) >> 16));
    }
  }
}

// Picks the cheapest path that fits the size ratio, testing from most to least specific. Sizes
// must be positive, as the target sides are used as divisors; ARGBScale sees to that.
void ScaleARGB(const uint8_t* src, int src_stride, int src_width, int src_height, uint8_t* dst,
               int dst_stride, int dst_width, int dst_height, int filtering) {
  filtering = ReadFilterMode(filtering);
  const int sw = src_width, sh = src_height, dw = dst_width, dh = dst_height;
  if (dw == sw && dh == sh) {
    ARGBCopy(src, src_stride, dst, dst_stride, dw, dh);
    return;
  }
  if (2 * dw == sw && 2 * dh == sh) {
    ScaleARGBDown2(src, src_stride, dst, dst_stride, dw, dh, filtering);
    return;
  }
  // Enlarging a side fails this test, since the remainder is then the source side itself.
  if (sw % dw == 0 && sh % dh == 0) {
    const int kx = sw / dw, ky = sh / dh;
    if (kx % 2 == 0 && ky % 2 == 0) {
      ScaleARGBDownByEven(src, src_stride, kx, ky, dst, dst_stride, dw, dh, filtering);
      return;
    }
    // Two odd factors, 1 included, are point sampled even when filtering is on, as for 300x300 to
    // 100x300. One even and one odd factor, such as 4 by 3, fall through to the general paths.
    if (kx % 2 == 1 && ky % 2 == 1) {
      ScaleARGBSimple(src, src_stride, sw, sh, dst, dst_stride, dw, dh);
      return;
    }
  }
  // A source too wide for the row buffer is point sampled instead of filtered.
  if (filtering != 0 && sw <= kMaxARGBBilinearWidth) {
    ScaleARGBBilinear(src, src_stride, sw, sh, dst, dst_stride, dw, dh);
  } else {
    ScaleARGBSimple(src, src_stride, sw, sh, dst, dst_stride, dw, dh);
  }
}

// Returns -1 without touching dst for null images or sides out of range, and 0 otherwise. A
// negative src_height is allowed, but a negative dst_height is refused.
int ARGBScale(const uint8_t* src, int src_stride, int src_width, int src_height, uint8_t* dst,
              int dst_stride, int dst_width, int dst_height, int filtering) {
  if (src == nullptr || dst == nullptr || src_width <= 0 || src_height == 0 || dst_width <= 0 ||
      dst_height <= 0 || src_width > kMaxARGBScaleSide || src_height > kMaxARGBScaleSide ||
      src_height < -kMaxARGBScaleSide || dst_width > kMaxARGBScaleSide ||
      dst_height > kMaxARGBScaleSide) {
    return -1;
  }
  // This has to follow the range check and precede ScaleARGB, whose divisions and loops work on a
  // positive height.
  src_height = FlipIfNegative(src, src_stride, src_height);
  ScaleARGB(src, src_stride, src_width, src_height, dst, dst_stride, dst_width, dst_height,
            filtering);
  return 0;
}

}  // namespace pixan
