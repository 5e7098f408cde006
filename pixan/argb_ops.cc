// ARGB effect operations: argument checks, kernel choice and the row walks.
#include "pixan/argb_ops.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pixan/argb_row.h"
#include "pixan/kernel_choice.h"

namespace pixan {

namespace {

// Checks of the rectangle operations; on success moves |image| to (x, y).
bool ResolveRect(uint8_t*& image, int stride, int x, int y, int width, int height) {
  if (image == nullptr || width <= 0 || height <= 0 || x < 0 || y < 0) return false;
  image += RowOffset(y, stride) + static_cast<ptrdiff_t>(x) * 4;
  return true;
}

template <typename Row>
void ForEachRectRow(uint8_t* image, int stride, int height, Row row) {
  for (int r = 0; r < height; ++r) row(image + RowOffset(r, stride));
}

using ARGBMapRowFn = void (*)(const uint8_t* src, uint8_t* dst, int width);

int MapRows(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
            int height, ARGBMapRowFn row) {
  for (int r = 0; r < height; ++r) {
    row(src + RowOffset(r, src_stride), dst + RowOffset(r, dst_stride), width);
  }
  return 0;
}

}  // namespace

ARGBBlendRowFn GetARGBBlend() {
  ARGBBlendRowFn fn = ARGBBlendRow;
#if defined(PIXAN_X86)
  const KernelChoice choice;
  if (choice.Has(kCpuFlagSSE2)) fn = ARGBBlendRow_SSE2;
  if (choice.Has(kCpuFlagSSSE3)) fn = ARGBBlendRow_SSSE3;
#endif
  return fn;
}

int ARGBBlend(const uint8_t* fg, int fg_stride, const uint8_t* bg, int bg_stride, uint8_t* dst,
              int dst_stride, int width, int height) {
  if (fg == nullptr || bg == nullptr || dst == nullptr || width <= 0 || height == 0) return -1;
  height = FlipIfNegative(dst, dst_stride, height);
  const ARGBBlendRowFn fn = GetARGBBlend();
  for (int r = 0; r < height; ++r) {
    fn(fg + RowOffset(r, fg_stride), bg + RowOffset(r, bg_stride), dst + RowOffset(r, dst_stride),
       width);
  }
  return 0;
}

int ARGBAttenuate(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                  int height) {
  if (src == nullptr || dst == nullptr || width <= 0 || height == 0) return -1;
  height = FlipIfNegative(src, src_stride, height);
  ARGBMapRowFn fn = ARGBAttenuateRow;
#if defined(PIXAN_X86)
  const KernelChoice choice;
  const bool fits = KernelChoice::Multiple(width, 4) && KernelChoice::Aligned(src, src_stride) &&
                    KernelChoice::Aligned(dst, dst_stride);
  if (fits && choice.Has(kCpuFlagSSE2)) fn = ARGBAttenuateRow_SSE2;
  if (fits && choice.Has(kCpuFlagSSSE3)) fn = ARGBAttenuateRow_SSSE3;
#endif
  return MapRows(src, src_stride, dst, dst_stride, width, height, fn);
}

int ARGBUnattenuate(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                    int height) {
  if (src == nullptr || dst == nullptr || width <= 0 || height == 0) return -1;
  height = FlipIfNegative(src, src_stride, height);
  ARGBMapRowFn fn = ARGBUnattenuateRow;
#if defined(PIXAN_X86)
  const KernelChoice choice;
  if (choice.Has(kCpuFlagSSE2) && KernelChoice::Multiple(width, 4) &&
      KernelChoice::Aligned(src, src_stride) && KernelChoice::Aligned(dst, dst_stride)) {
    fn = ARGBUnattenuateRow_SSE2;
  }
#endif
  return MapRows(src, src_stride, dst, dst_stride, width, height, fn);
}

int ARGBGray(uint8_t* image, int stride, int x, int y, int width, int height) {
  if (!ResolveRect(image, stride, x, y, width, height)) return -1;
  void (*fn)(uint8_t*, int) = ARGBGrayRow;
#if defined(PIXAN_X86)
  const KernelChoice choice;
  if (choice.Has(kCpuFlagSSSE3) && KernelChoice::Multiple(width, 8) &&
      KernelChoice::Aligned(image, stride)) {
    fn = ARGBGrayRow_SSSE3;
  }
#endif
  ForEachRectRow(image, stride, height, [&](uint8_t* row) { fn(row, width); });
  return 0;
}

int ARGBColorMatrix(uint8_t* image, int stride, const int8_t* matrix, int x, int y, int width,
                    int height) {
  if (matrix == nullptr || !ResolveRect(image, stride, x, y, width, height)) return -1;
  void (*fn)(uint8_t*, const int8_t*, int) = ARGBColorMatrixRow;
#if defined(PIXAN_X86)
  const KernelChoice choice;
  if (choice.Has(kCpuFlagSSSE3) && KernelChoice::Multiple(width, 8) &&
      KernelChoice::Aligned(image, stride)) {
    // The AVX2 form gives the SSSE3 form's results, so it stands in where
    // that form would run.
    fn = choice.Has(kCpuFlagAVX2) ? ARGBColorMatrixRow_AVX2 : ARGBColorMatrixRow_SSSE3;
  }
#endif
  ForEachRectRow(image, stride, height, [&](uint8_t* row) { fn(row, matrix, width); });
  return 0;
}

int ARGBColorTable(uint8_t* image, int stride, const uint8_t* table, int x, int y, int width,
                   int height) {
  if (table == nullptr || !ResolveRect(image, stride, x, y, width, height)) return -1;
  void (*fn)(uint8_t*, const uint8_t*, int) = ARGBColorTableRow;
#if defined(PIXAN_X86)
  const KernelChoice choice;
  if (choice.Has(kCpuFlagAVX512VBMI) && KernelChoice::Multiple(width, 16)) {
    fn = ARGBColorTableRow_AVX512VBMI;
  }
#endif
  ForEachRectRow(image, stride, height, [&](uint8_t* row) { fn(row, table, width); });
  return 0;
}

int ARGBQuantize(uint8_t* image, int stride, int scale, int interval_size, int interval_offset,
                 int x, int y, int width, int height) {
  if (interval_size < 1 || interval_size > 255 ||
      !ResolveRect(image, stride, x, y, width, height)) {
    return -1;
  }
  void (*fn)(uint8_t*, int, int, int, int) = ARGBQuantizeRow;
#if defined(PIXAN_X86)
  const KernelChoice choice;
  if (choice.Has(kCpuFlagSSE2) && KernelChoice::Multiple(width, 4) &&
      KernelChoice::Aligned(image, stride)) {
    fn = ARGBQuantizeRow_SSE2;
  }
#endif
  ForEachRectRow(image, stride, height, [&](uint8_t* row) {
    fn(row, scale, interval_size, interval_offset, width);
  });
  return 0;
}

int ARGBInterpolate(const uint8_t* src0, int src0_stride, const uint8_t* src1, int src1_stride,
                    uint8_t* dst, int dst_stride, int width, int height, int f) {
  // A weight outside 0..256 is refused: the blend takes 256 - f of one
  // image and f of the other, and outside that range one of them goes
  // negative and the result wraps into a wrong colour.
  if (src0 == nullptr || src1 == nullptr || dst == nullptr || width <= 0 || height == 0 ||
      f < 0 || f > 256) {
    return -1;
  }
  height = FlipIfNegative(dst, dst_stride, height);
  bool simd = false;
#if defined(PIXAN_X86)
  const KernelChoice choice;
  simd = choice.Has(kCpuFlagSSSE3) && KernelChoice::Multiple(width, 4) &&
         KernelChoice::Aligned(src0, src0_stride) && KernelChoice::Aligned(src1, src1_stride) &&
         KernelChoice::Aligned(dst, dst_stride);
#endif
  // The kernels write past the pixels they are asked for: each row runs in
  // chunks into a buffer with room after it.
  constexpr int kChunk = 256;
  alignas(16) uint8_t out[4 * (kChunk + 4)];
  for (int r = 0; r < height; ++r) {
    const uint8_t* s0 = src0 + RowOffset(r, src0_stride);
    const uint8_t* s1 = src1 + RowOffset(r, src1_stride);
    uint8_t* d = dst + RowOffset(r, dst_stride);
    for (int x = 0; x < width; x += kChunk) {
      const int n = std::min(kChunk, width - x);
      ARGBFilterRowsBounded(out, s0 + 4 * x, s1 + 4 * x, n, f, simd);
      std::memcpy(d + 4 * x, out, 4 * static_cast<size_t>(n));
    }
  }
  return 0;
}

namespace {

using CumulativeSumRowFn = void (*)(const uint8_t*, int32_t*, const int32_t*, int);
using BoxAverageFn = void (*)(const int32_t*, const int32_t*, int, int, uint8_t*, int);
using ClippedBoxFn = void (*)(const int32_t*, const int32_t*, int, int, int, int, int, uint8_t*);

CumulativeSumRowFn ChooseCumulativeSumRow() {
#if defined(PIXAN_X86)
  if (KernelChoice().Has(kCpuFlagSSE2)) return ComputeCumulativeSumRow_SSE2;
#endif
  return ComputeCumulativeSumRow;
}

}  // namespace

int ARGBComputeCumulativeSum(const uint8_t* src, int src_stride, int32_t* table,
                             int table_stride, int width, int height) {
  if (src == nullptr || table == nullptr || width <= 0 || height <= 0 ||
      table_stride < 4 * width) {
    return -1;
  }
  const CumulativeSumRowFn row = ChooseCumulativeSumRow();
  std::fill(table, table + 4 * static_cast<size_t>(width), 0);
  const int32_t* previous = table;  // zeros for row 0 (each entry read before it is written)
  for (int y = 0; y < height; ++y) {
    int32_t* out = table + RowOffset(y, table_stride);
    row(src + RowOffset(y, src_stride), out, previous, width);
    previous = out;
  }
  return 0;
}

int ARGBBlur(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int32_t* ring,
             int ring_stride, int width, int height, int radius) {
  // The radius and the ring stride, which the caller is trusted with
  // otherwise, are checked too: a radius below 1 or past the height, or a
  // ring row shorter than a table row, would have the table read and
  // written outside the ring.
  if (src == nullptr || dst == nullptr || ring == nullptr || width <= 0 || height == 0 ||
      radius < 1 || radius > std::abs(height) || ring_stride < 4 * width) {
    return -1;
  }
  if (height < 0) return 0;
  const int r = radius, w = width, h = height;
  const int ring_rows = 2 * r + 2;
  BoxAverageFn average = CumulativeSumToAverage;
  ClippedBoxFn edges = ClippedBoxAverages;
#if defined(PIXAN_X86)
  if (KernelChoice().Has(kCpuFlagSSE2)) {
    average = CumulativeSumToAverage_SSE2;
    edges = ClippedBoxAverages_SSE2;
  }
#endif
  const CumulativeSumRowFn sum_row = ChooseCumulativeSumRow();
  // Table row j holds the sums over source rows 0..j-1: row 0 is all zeros,
  // so the box starting at source row 0 subtracts nothing. A table whose row
  // j holds rows 0..j, with no zero row before it (nor a zero column), has
  // nothing to subtract for a box that starts at row or column 0: source
  // row 0 and column 0 would never count, and a pixel at the top or left
  // edge would be averaged without itself. Row j lives in
  // ring row j mod (2r + 2); the box of output row y needs rows
  // max(y - r, 0) .. min(y + r + 1, h), at most 2r + 2 of them.
  auto table_row = [&](int j) { return ring + RowOffset(j % ring_rows, ring_stride); };
  auto add_source_row = [&](int y) {
    sum_row(src + RowOffset(y, src_stride), table_row(y + 1), table_row(y), w);
  };
  std::fill(table_row(0), table_row(0) + 4 * static_cast<size_t>(w), 0);
  for (int y = 0; y < r; ++y) add_source_row(y);

  const int box = 2 * r + 1;
  for (int y = 0; y < h; ++y) {
    if (y + r < h) add_source_row(y + r);
    const int top_j = std::max(y - r, 0);
    const int bottom_j = std::min(y + r + 1, h);
    const int32_t* top = table_row(top_j);
    const int32_t* bottom = table_row(bottom_j);
    const int rows = bottom_j - top_j;
    uint8_t* out = dst + RowOffset(y, dst_stride);
    // Boxes that reach past a side are clipped to the image (ClippedBoxAverages);
    // the full boxes of columns r + 1 .. w - r - 1 take one kernel call.
    const int mid_begin = r + 1, mid_end = w - r;
    if (mid_end > mid_begin) {
      edges(top, bottom, 0, mid_begin, r, w, rows, out);
      average(top + 4 * (mid_begin - r - 1), bottom + 4 * (mid_begin - r - 1), 4 * box,
              box * rows, out + 4 * mid_begin, mid_end - mid_begin);
      edges(top, bottom, mid_end, w, r, w, rows, out);
    } else {
      edges(top, bottom, 0, w, r, w, rows, out);
    }
  }
  return 0;
}

}  // namespace pixan
