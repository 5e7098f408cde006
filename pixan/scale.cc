/*
 * Scales 8-bit planes, and three-plane I420 images, choosing a path by size ratio and filter mode.
 * I420Scale checks its arguments, settles the chroma sizes and hands each plane in turn to
 * ScalePlane. That function copies equal sizes, enlarges by point sampling or bilinear blending,
 * and tries exact ratios such as 3/4 and 1/2 before the general reductions. The fixed-ratio paths
 * feed groups of source rows to a portable or SIMD kernel, while the general ones step through
 * 16.16 positions from PositionSteps. Nothing is kept between calls, and working rows live on the
 * stack.
 */
#include "pixan/scale.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "pixan/kernel_choice.h"
#include "pixan/planes.h"
#include "pixan/scale_position.h"
#include "pixan/scale_row.h"

namespace pixan {

namespace {

// Positions are 16.16 fixed point in an int: sides stay below this. A
// larger side is refused (-1), where its positions would overflow the int
// and the scaler read outside the source.
constexpr int kMaxScaleSide = 32767;
// The bilinear and box fast paths keep one source row of at most this many
// bytes on the stack.
constexpr int kMaxScaleRow = 2560;
// Column sums of more rows than this could pass 16 bits.
constexpr int kMaxSummedRows = 257;

const uint8_t* SourceRow(const uint8_t* src, int row, int stride) {
  return src + RowOffset(row, stride);
}

}  // namespace

void ScalePlaneDown2(int dst_width, int dst_height, int src_stride, int dst_stride,
                     const uint8_t* src, uint8_t* dst, int filtering) {
  const KernelChoice choice;
  ScaleRowDownFn row = filtering ? ScaleRowDown2Int : ScaleRowDown2;
#if defined(PIXAN_X86)
  // The SIMD kernels write 16 bytes a step, so other widths stay with the portable kernel. The
  // aligned pair also needs both planes and both strides aligned, hence the second test.
  if (choice.Has(kCpuFlagSSE2) && KernelChoice::Multiple(dst_width, 16)) {
    row = filtering ? ScaleRowDown2Int_Unaligned_SSE2 : ScaleRowDown2_Unaligned_SSE2;
    if (KernelChoice::Aligned(src, src_stride) && KernelChoice::Aligned(dst, dst_stride)) {
      row = filtering ? ScaleRowDown2Int_SSE2 : ScaleRowDown2_SSE2;
    }
  }
#endif
  for (int i = 0; i < dst_height; ++i) {
    row(SourceRow(src, 2 * i, src_stride), src_stride, dst + RowOffset(i, dst_stride),
        dst_width);
  }
}

void ScalePlaneDown4(int dst_width, int dst_height, int src_stride, int dst_stride,
                     const uint8_t* src, uint8_t* dst, int filtering) {
  const KernelChoice choice;
  ScaleRowDownFn row = filtering ? ScaleRowDown4Int : ScaleRowDown4;
#if defined(PIXAN_X86)
  if (choice.Has(kCpuFlagSSE2) && KernelChoice::Multiple(dst_width, 8) &&
      KernelChoice::Aligned(src, src_stride)) {
    row = filtering ? ScaleRowDown4Int_SSE2 : ScaleRowDown4_SSE2;
  }
#endif
  for (int i = 0; i < dst_height; ++i) {
    row(SourceRow(src, 4 * i, src_stride), src_stride, dst + RowOffset(i, dst_stride),
        dst_width);
  }
}

void ScalePlaneDown8(int dst_width, int dst_height, int src_stride, int dst_stride,
                     const uint8_t* src, uint8_t* dst, int filtering) {
  const KernelChoice choice;
  // The portable averaging kernel holds two rows of twice the destination
  // width; wider rows are point sampled.
  ScaleRowDownFn row =
      filtering && dst_width <= kScaleDown8MaxWidth ? ScaleRowDown8Int : ScaleRowDown8;
#if defined(PIXAN_X86)
  if (choice.Has(kCpuFlagSSE2) && KernelChoice::Multiple(dst_width, 4) &&
      KernelChoice::Aligned(src, src_stride)) {
    row = filtering ? ScaleRowDown8Int_SSE2 : ScaleRowDown8_SSE2;
  }
#endif
  for (int i = 0; i < dst_height; ++i) {
    row(SourceRow(src, 8 * i, src_stride), src_stride, dst + RowOffset(i, dst_stride),
        dst_width);
  }
}

// Four source rows make three output rows, blended 3:1, 1:1 and 1:3 when filtering. Without
// filtering they are rows 0, 1 and 3 of the group.
void ScalePlaneDown34(int dst_width, int dst_height, int src_stride, int dst_stride,
                      const uint8_t* src, uint8_t* dst, int filtering) {
  const KernelChoice choice;
  ScaleRowDownFn first = ScaleRowDown34, second = ScaleRowDown34;
  if (filtering) {
    first = ScaleRowDown34_0_Int;
    second = ScaleRowDown34_1_Int;
  }
#if defined(PIXAN_X86)
  if (choice.Has(kCpuFlagSSSE3) && KernelChoice::Multiple(dst_width, 24) &&
      KernelChoice::Aligned(src, src_stride)) {
    first = filtering ? ScaleRowDown34_0_Int_SSSE3 : ScaleRowDown34_SSSE3;
    second = filtering ? ScaleRowDown34_1_Int_SSSE3 : ScaleRowDown34_SSSE3;
  }
#endif
  const ptrdiff_t s = src_stride;
  int i = 0;
  for (; i + 3 <= dst_height; i += 3) {
    first(src, s, dst, dst_width);
    second(src + s, s, dst + dst_stride, dst_width);
    // Starting at row 3 with a negative stride makes row 2 the neighbour, so the 3:1 kernel yields
    // a 1:3 blend of rows 2 and 3.
    first(src + 3 * s, -s, dst + 2 * static_cast<ptrdiff_t>(dst_stride), dst_width);
    src += 4 * s;
    dst += 3 * static_cast<ptrdiff_t>(dst_stride);
  }
  // The last leftover row passes stride 0 and is blended with itself, so no row below it is read.
  // ScalePlane never gets here, because 4 * dh == 3 * sh makes dh a multiple of 3.
  if (dst_height - i == 2) {
    first(src, s, dst, dst_width);
    second(src + s, 0, dst + dst_stride, dst_width);
  } else if (dst_height - i == 1) {
    first(src, 0, dst, dst_width);
  }
}

void ScalePlaneDown38(int dst_width, int dst_height, int src_stride, int dst_stride,
                      const uint8_t* src, uint8_t* dst, int filtering, int src_height) {
  const KernelChoice choice;
  ScaleRowDownFn three = ScaleRowDown38, two = ScaleRowDown38;
  if (filtering) {
    three = ScaleRowDown38_3_Int;
    two = ScaleRowDown38_2_Int;
  }
#if defined(PIXAN_X86)
  if (choice.Has(kCpuFlagSSSE3) && KernelChoice::Multiple(dst_width, 24) &&
      KernelChoice::Aligned(src, src_stride)) {
    three = filtering ? ScaleRowDown38_3_Int_SSSE3 : ScaleRowDown38_SSSE3;
    two = filtering ? ScaleRowDown38_2_Int_SSSE3 : ScaleRowDown38_SSSE3;
  }
#endif
  const int last = src_height - 1;
  // Runs |kernel| on |rows| rows from source row |first|; rows past the end
  // of the source become the last row counted alone.
  auto run = [&](ScaleRowDownFn kernel, int first, int rows, int stride, int out_row) {
    // With 6 source rows and 3 output rows, the last call asks for rows 6 and 7: first becomes 5,
    // and the zero stride makes the averaging kernel count row 5 twice.
    if (first + rows - 1 > last) {
      first = std::min(first, last);
      stride = 0;
    }
    kernel(SourceRow(src, first, src_stride), stride, dst + RowOffset(out_row, dst_stride),
           dst_width);
  };
  int i = 0, r = 0;
  for (; i + 3 <= dst_height; i += 3, r += 8) {
    run(three, r, 3, src_stride, i);
    run(three, r + 3, 3, src_stride, i + 1);
    run(two, r + 6, 2, src_stride, i + 2);
  }
  // The final leftover row uses one source row, which stride 0 makes the averaging kernel count
  // three times. For 10 source rows ScalePlane expects (30 + 7) / 8 = 4 output rows, and output
  // row 3 comes from source row 8.
  if (dst_height - i == 2) {
    run(three, r, 3, src_stride, i);
    run(three, r + 3, 1, 0, i + 1);
  } else if (dst_height - i == 1) {
    run(three, r, 1, 0, i);
  }
}

// The sizes come as source width, destination height, source height, destination width, unlike the
// other general paths, and a mix-up still compiles. Enlarging 4 to 8 gives step 32768 and start
// 16384, so the indexes run 0, 0, 1, 1, 2, 2, 3, 3.
void ScalePlaneSimple(int src_width, int dst_height, int src_height, int dst_width,
                      int src_stride, int dst_stride, const uint8_t* src, uint8_t* dst) {
  const ScaleSteps xs = PositionSteps(src_width, dst_width);
  const ScaleSteps ys = PositionSteps(src_height, dst_height);
  int y = ys.start;
  for (int i = 0; i < dst_height; ++i, y += ys.step) {
    const uint8_t* s = SourceRow(src, y >> 16, src_stride);
    uint8_t* d = dst + RowOffset(i, dst_stride);
    int x = xs.start;
    for (int j = 0; j < dst_width; ++j, x += xs.step) d[j] = s[x >> 16];
  }
}

void ScalePlaneBilinearSimple(int src_width, int src_height, int dst_width, int dst_height,
                              int src_stride, int dst_stride, const uint8_t* src,
                              uint8_t* dst) {
  const ScaleSteps xs = PositionSteps(src_width, dst_width);
  const ScaleSteps ys = PositionSteps(src_height, dst_height);
  int y = ys.start;
  for (int i = 0; i < dst_height; ++i, y += ys.step) {
    // Clamping stops just short of the last row, so that a next row remains to blend: height 4
    // limits the position to 196607, row 2 with fraction 65535.
    const int cy = ClampPosition(y, src_height);
    const int r0 = cy >> 16;
    // After the clamp this equality holds only for a height of 1, where the row is blended with
    // itself. The column test below does the same for width 1.
    const int r1 = r0 == src_height - 1 ? r0 : r0 + 1;
    const uint8_t* s0 = SourceRow(src, r0, src_stride);
    const uint8_t* s1 = SourceRow(src, r1, src_stride);
    uint8_t* d = dst + RowOffset(i, dst_stride);
    int x = xs.start;
    for (int j = 0; j < dst_width; ++j, x += xs.step) {
      const int cx = ClampPosition(x, src_width);
      const int p = cx >> 16;
      const int p1 = p == src_width - 1 ? p : p + 1;
      const int fx = cx & 0xffff;
      const int top = s0[p] + (((s0[p1] - s0[p]) * fx) >> 16);
      const int bottom = s1[p] + (((s1[p1] - s1[p]) * fx) >> 16);
      d[j] = static_cast<uint8_t>(top + (((bottom - top) * (cy & 0xffff)) >> 16));
    }
  }
}

void ScalePlaneBilinear(int src_width, int src_height, int dst_width, int dst_height,
                        int src_stride, int dst_stride, const uint8_t* src, uint8_t* dst) {
  // The SIMD row filter needs a multiple of 8 and the stack row has a fixed size, so other widths
  // go to the direct version, which has neither limit.
  if (src_width % 8 != 0 || src_width > kMaxScaleRow) {
    ScalePlaneBilinearSimple(src_width, src_height, dst_width, dst_height, src_stride,
                             dst_stride, src, dst);
    return;
  }
  const KernelChoice choice;
  void (*filter_rows)(uint8_t*, const uint8_t*, ptrdiff_t, int, int) = ScaleFilterRows;
#if defined(PIXAN_X86)
  if (choice.Has(kCpuFlagSSSE3) && KernelChoice::Aligned(src, src_stride)) {
    filter_rows = ScaleFilterRows_SSSE3;
  }
#endif
  // The spare bytes take the copies of the last byte written past the width: one from the portable
  // filter, 16 from the SSSE3 one.
  alignas(16) uint8_t row[kMaxScaleRow + 16];
  const ScaleSteps xs = PositionSteps(src_width, dst_width);
  const ScaleSteps ys = PositionSteps(src_height, dst_height);
  // A single source row is blended with itself: there is no second row.
  const ptrdiff_t next = src_height < 2 ? 0 : src_stride;
  int y = ClampPosition(ys.start, src_height);
  for (int i = 0; i < dst_height; ++i) {
    filter_rows(row, SourceRow(src, y >> 16, src_stride), next, src_width, (y >> 8) & 255);
    // Columns are not clamped; the copied byte serves instead. Widening 8 to 16 puts the last
    // position at 507904, index 7, whose neighbour at index 8 is that copy.
    ScaleFilterCols(dst + RowOffset(i, dst_stride), row, dst_width, xs.start, xs.step);
    y = ClampPosition(y + ys.step, src_height);
  }
}

// Averages the whole source pixels of each box by exact division, truncating. Neither side may
// grow: a step of at least 65536 gives each box at least one row and one column, which keeps the
// divisor above zero.
void ScalePlaneBoxRow(int src_width, int src_height, int dst_width, int dst_height,
                      int src_stride, int dst_stride, const uint8_t* src, uint8_t* dst) {
  const ScaleSteps xs = PositionSteps(src_width, dst_width);
  const ScaleSteps ys = PositionSteps(src_height, dst_height);
  const int64_t x_end = static_cast<int64_t>(src_width) << 16;
  const int64_t y_end = static_cast<int64_t>(src_height) << 16;
  int64_t y = ys.start;
  for (int i = 0; i < dst_height; ++i, y += ys.step) {
    const int top = static_cast<int>(y >> 16);
    const int bottom = static_cast<int>(std::min(y + ys.step, y_end) >> 16);
    uint8_t* d = dst + RowOffset(i, dst_stride);
    int64_t x = xs.start;
    for (int j = 0; j < dst_width; ++j, x += xs.step) {
      const int left = static_cast<int>(x >> 16);
      // A box ends where the next begins, and the last is trimmed to the source. Width 10 to 4 has
      // step 163840 and start 49152, giving columns 0-2, 3-4, 5-7 and 8-9.
      const int right = static_cast<int>(std::min(x + xs.step, x_end) >> 16);
      uint64_t sum = 0;
      for (int r = top; r < bottom; ++r) {
        const uint8_t* s = SourceRow(src, r, src_stride);
        for (int c = left; c < right; ++c) sum += s[c];
      }
      d[j] = static_cast<uint8_t>(sum / (static_cast<uint64_t>(bottom - top) * (right - left)));
    }
  }
}

void ScalePlaneBox(int src_width, int src_height, int dst_width, int dst_height,
                   int src_stride, int dst_stride, const uint8_t* src, uint8_t* dst) {
  const ScaleSteps xs = PositionSteps(src_width, dst_width);
  const ScaleSteps ys = PositionSteps(src_height, dst_height);
  // The width must suit the SIMD sums and the stack array, and column sums must fit 16 bits. A box
  // spans at most the whole part of the step plus one row, and 257 rows of 255 add up to exactly
  // 65535.
  const bool fast = src_width % 16 == 0 && src_width <= kMaxScaleRow &&
                    src_height >= 2 * dst_height && (ys.step >> 16) + 1 <= kMaxSummedRows;
  if (!fast) {
    ScalePlaneBoxRow(src_width, src_height, dst_width, dst_height, src_stride, dst_stride, src,
                     dst);
    return;
  }
  const KernelChoice choice;
  void (*add_rows)(const uint8_t*, ptrdiff_t, uint16_t*, int, int) = ScaleAddRows;
#if defined(PIXAN_X86)
  if (choice.Has(kCpuFlagSSE2) && KernelChoice::Aligned(src, src_stride)) {
    add_rows = ScaleAddRows_SSE2;
  }
#endif
  alignas(16) uint16_t sums[kMaxScaleRow];
  const int64_t y_end = static_cast<int64_t>(src_height) << 16;
  int64_t y = ys.start;
  for (int i = 0; i < dst_height; ++i, y += ys.step) {
    const int top = static_cast<int>(y >> 16);
    const int rows = static_cast<int>(std::min(y + ys.step, y_end) >> 16) - top;
    add_rows(SourceRow(src, top, src_stride), src_stride, sums, src_width, rows);
    ScaleAddCols(sums, dst + RowOffset(i, dst_stride), dst_width, xs.start, xs.step, src_width,
                 rows);
  }
}

void ScalePlane(const uint8_t* src, int src_stride, int src_width, int src_height,
                uint8_t* dst, int dst_stride, int dst_width, int dst_height, int filtering) {
  // A mode outside 0 to 2 is not rejected; it behaves as box mode does.
  const int mode = ReadFilterMode(filtering);
  const int sw = src_width, sh = src_height, dw = dst_width, dh = dst_height;
  if (dw == sw && dh == sh) {
    CopyPlane(src, src_stride, dst, dst_stride, dw, dh);
    return;
  }
  // One growing side is enough to come here, so box mode also enlarges bilinearly, and the box
  // path below never gets a step under one source pixel.
  if (dw > sw || dh > sh) {
    if (mode == kFilterNone) {
      ScalePlaneSimple(sw, dh, sh, dw, src_stride, dst_stride, src, dst);
    } else {
      ScalePlaneBilinear(sw, sh, dw, dh, src_stride, dst_stride, src, dst);
    }
    return;
  }
  // Comparing products lets only exact ratios match: 640 by 480 to 480 by 360 gives 1920 and 1440
  // on both sides. Both dimensions must fit, or a later branch takes the plane.
  if (4 * dw == 3 * sw && 4 * dh == 3 * sh) {
    ScalePlaneDown34(dw, dh, src_stride, dst_stride, src, dst, mode);
  } else if (2 * dw == sw && 2 * dh == sh) {
    ScalePlaneDown2(dw, dh, src_stride, dst_stride, src, dst, mode);
  } else if (8 * dw == 3 * sw && dh == (3 * sh + 7) / 8) {
    ScalePlaneDown38(dw, dh, src_stride, dst_stride, src, dst, mode, sh);
  } else if (4 * dw == sw && 4 * dh == sh && mode != kFilterBilinear) {
    // Bilinear mode skips the 1/4 and 1/8 paths for the bilinear one, whereas the three ratios
    // above treat it as averaging.
    ScalePlaneDown4(dw, dh, src_stride, dst_stride, src, dst, mode);
  } else if (8 * dw == sw && 8 * dh == sh && mode != kFilterBilinear) {
    ScalePlaneDown8(dw, dh, src_stride, dst_stride, src, dst, mode);
  } else if (mode == kFilterNone) {
    ScalePlaneSimple(sw, dh, sh, dw, src_stride, dst_stride, src, dst);
  } else if (mode == kFilterBilinear) {
    ScalePlaneBilinear(sw, sh, dw, dh, src_stride, dst_stride, src, dst);
  } else {
    // Box mode reductions average whole boxes.
    ScalePlaneBox(sw, sh, dw, dh, src_stride, dst_stride, src, dst);
  }
}

int I420Scale(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
              const uint8_t* src_v, int src_stride_v, int src_width, int src_height,
              uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u, int dst_stride_u,
              uint8_t* dst_v, int dst_stride_v, int dst_width, int dst_height, int filtering) {
  if (!src_y || !src_u || !src_v || !dst_y || !dst_u || !dst_v || src_width <= 0 ||
      src_height == 0 || dst_width <= 0 || dst_height <= 0) {
    return -1;
  }
  // The lower bound must be tested before std::abs, whose result is undefined for the most
  // negative int.
  if (src_width > kMaxScaleSide || src_height < -kMaxScaleSide ||
      src_height > kMaxScaleSide || dst_width > kMaxScaleSide || dst_height > kMaxScaleSide) {
    return -1;
  }
  const int rows = std::abs(src_height);
  int src_cw = (src_width + 1) / 2, src_ch = HalfRows(rows);
  int dst_cw = (dst_width + 1) / 2, dst_ch = HalfRows(dst_height);
  if (src_height < 0) {
    FlipPlane(src_y, src_stride_y, rows);
    FlipPlane(src_u, src_stride_u, src_ch);
    FlipPlane(src_v, src_stride_v, src_ch);
  }
  // Odd sizes: chroma planes laid out for the truncated half size.
  if (src_width & 1 && src_stride_u != 0 && std::abs(src_stride_u) < src_cw) {
    // For width 5 the rounded-up chroma width is 3; a stride of 2 cannot hold that, so 2 columns
    // are used.
    src_cw = src_width / 2;
  }
  if (dst_width & 1 && dst_stride_u != 0 && std::abs(dst_stride_u) < dst_cw) {
    dst_cw = dst_width / 2;
  }
  auto inside_u = [](const uint8_t* u, const uint8_t* v, int cw, int ch) {
    const uintptr_t pu = reinterpret_cast<uintptr_t>(u), pv = reinterpret_cast<uintptr_t>(v);
    // A V plane starting inside the area assumed for U shows that U has fewer rows: with cw 4 and
    // ch 3, V at 8 bytes past U is below 12. The width must be settled first, as it enters this
    // product.
    return pv > pu && pv < pu + static_cast<uintptr_t>(ch) * static_cast<uintptr_t>(cw);
  };
  if (rows & 1 && inside_u(src_u, src_v, src_cw, src_ch)) src_ch = rows / 2;
  if (dst_height & 1 && inside_u(dst_u, dst_v, dst_cw, dst_ch)) dst_ch = dst_height / 2;
  // The planes choose their paths separately: width 6 to 3 halves the luma, but the chroma goes
  // from 3 to 2 and takes a general path.
  ScalePlane(src_y, src_stride_y, src_width, rows, dst_y, dst_stride_y, dst_width, dst_height,
             filtering);
  ScalePlane(src_u, src_stride_u, src_cw, src_ch, dst_u, dst_stride_u, dst_cw, dst_ch,
             filtering);
  ScalePlane(src_v, src_stride_v, src_cw, src_ch, dst_v, dst_stride_v, dst_cw, dst_ch,
             filtering);
  return 0;
}

int Scale(const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, int src_stride_y,
          int src_stride_u, int src_stride_v, int src_width, int src_height, uint8_t* dst_y,
          uint8_t* dst_u, uint8_t* dst_v, int dst_stride_y, int dst_stride_u, int dst_stride_v,
          int dst_width, int dst_height, bool interpolate) {
  return I420Scale(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, src_width,
                   src_height, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v,
                   dst_width, dst_height, interpolate ? kFilterBox : kFilterNone);
}

}  // namespace pixan
