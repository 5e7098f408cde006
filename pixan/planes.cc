/*
 * Copies, mirrors and fills I420 and ARGB images row by row. The image functions check their
 * arguments and return -1 on bad ones, while the plane functions they call return silently and
 * accept only positive sizes. For copies and mirrors a negative height means a vertical flip,
 * which is resolved by changing the source pointer and stride before any row is processed. A row
 * function is then chosen once per plane from the processor's features, the width and, for some,
 * the alignment, and is applied to each row.
 */
#include "pixan/planes.h"

#include <climits>
#include <cstring>

#include "pixan/kernel_choice.h"
#include "pixan/row.h"

namespace pixan {

namespace {

using PlaneRowFn = void (*)(const uint8_t*, uint8_t*, int);

// Strides are signed, so a source with a negative stride is read upwards while the destination
// moves down.
void EachRow(PlaneRowFn row, const uint8_t* src, int src_stride, uint8_t* dst,
             int dst_stride, int width, int height) {
  for (int r = 0; r < height; ++r) {
    row(src, dst, width);
    src += src_stride;
    dst += dst_stride;
  }
}

// Only a height of 0 is refused; a negative one is valid here and asks for a flip.
bool I420ArgsValid(const void* a, const void* b, const void* c, const void* d,
                   const void* e, const void* f, int width, int height) {
  return a && b && c && d && e && f && width > 0 && height != 0;
}

// An ARGB row of |width| pixels must be countable in bytes.
bool ArgbWidthValid(int width) { return width > 0 && width <= INT_MAX / 4; }

// The lowest byte of value goes first in memory on any machine: 0x11223344 is stored as 44 33 22
// 11. memcpy lets a pixel start at any address.
void FillRows32(uint8_t* dst, int dst_stride, int width, int height, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                           static_cast<uint8_t>(value >> 16),
                           static_cast<uint8_t>(value >> 24)};
  for (int r = 0; r < height; ++r) {
    uint8_t* p = dst + RowOffset(r, dst_stride);
    for (int x = 0; x < width; ++x) memcpy(p + 4 * static_cast<ptrdiff_t>(x), bytes, 4);
  }
}

using PlaneFn = void (*)(const uint8_t*, int, uint8_t*, int, int, int);

// Applies a plane operation to the three planes of an I420 image, flipping
// the source for a negative height.
int EachI420Plane(PlaneFn plane_fn, const uint8_t* src_y, int src_stride_y,
                  const uint8_t* src_u, int src_stride_u, const uint8_t* src_v,
                  int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                  int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height) {
  if (!I420ArgsValid(src_y, src_u, src_v, dst_y, dst_u, dst_v, width, height)) return -1;
  const int rows = FlipIfNegative(src_y, src_stride_y, height);
  const int half_rows = HalfRows(rows);
  // height still carries the sign here, while rows is the positive count passed on. Chroma is
  // flipped over its own, smaller number of rows.
  if (height < 0) {
    FlipPlane(src_u, src_stride_u, half_rows);
    FlipPlane(src_v, src_stride_v, half_rows);
  }
  // Rounds up so that the last column of an odd width keeps its chroma: width 5 has 3 chroma
  // columns.
  const int half_width = (width + 1) / 2;
  plane_fn(src_y, src_stride_y, dst_y, dst_stride_y, width, rows);
  plane_fn(src_u, src_stride_u, dst_u, dst_stride_u, half_width, half_rows);
  plane_fn(src_v, src_stride_v, dst_v, dst_stride_v, half_width, half_rows);
  return 0;
}

}  // namespace

// Later tests override earlier ones, so the most demanding version that fits wins. On a processor
// with both features and aligned planes, width 64 takes the SSE2 row, 36 the X86 row and 35 the
// plain one.
CopyRowFn ChooseCopyRow(int width, const uint8_t* src, int src_stride, const uint8_t* dst,
                        int dst_stride) {
  const KernelChoice choice;
  CopyRowFn row = CopyRow;
#if defined(PIXAN_X86)
  if (choice.Has(kCpuFlagX86) && KernelChoice::Multiple(width, 4)) row = CopyRow_X86;
  // Stride is checked with the pointer because each row starts one stride after the last; an
  // aligned first row alone is not enough.
  if (choice.Has(kCpuFlagSSE2) && KernelChoice::Multiple(width, 32) &&
      KernelChoice::Aligned(src, src_stride) && KernelChoice::Aligned(dst, dst_stride)) {
    row = CopyRow_SSE2;
  }
#else
  (void)width, (void)src, (void)src_stride, (void)dst, (void)dst_stride;
#endif
  return row;
}

// Does not flip: a negative height copies nothing, so callers must turn it into a positive one
// first.
void CopyPlane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
               int height) {
  if (!src || !dst || width <= 0 || height <= 0) return;
  EachRow(ChooseCopyRow(width, src, src_stride, dst, dst_stride), src, src_stride, dst,
          dst_stride, width, height);
}

int I420Copy(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
             const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y,
             uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
             int height) {
  return EachI420Plane(CopyPlane, src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v,
                       dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v, width,
                       height);
}

int ARGBCopy(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
             int height) {
  if (!src || !dst || !ArgbWidthValid(width) || height == 0) return -1;
  height = FlipIfNegative(src, src_stride, height);
  // Pixels are copied as plain bytes, four to a pixel; the width check above keeps this product
  // within int.
  CopyPlane(src, src_stride, dst, dst_stride, 4 * width, height);
  return 0;
}

void MirrorPlane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                 int height) {
  if (!src || !dst || width <= 0 || height <= 0) return;
  const KernelChoice choice;
  PlaneRowFn row = MirrorRow;
#if defined(PIXAN_X86)
  // The SSSE3 row is considered only inside this branch, so it needs a width that is a multiple of
  // 16 as well as alignment. Unaligned planes stay with the SSE2 row.
  if (choice.Has(kCpuFlagSSE2) && KernelChoice::Multiple(width, 16)) {
    row = MirrorRow_SSE2;
    if (choice.Has(kCpuFlagSSSE3) && KernelChoice::Aligned(src, src_stride) &&
        KernelChoice::Aligned(dst, dst_stride)) {
      row = MirrorRow_SSSE3;
    }
  }
#endif
  EachRow(row, src, src_stride, dst, dst_stride, width, height);
}

int I420Mirror(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,
               int src_stride_u, const uint8_t* src_v, int src_stride_v, uint8_t* dst_y,
               int dst_stride_y, uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v,
               int dst_stride_v, int width, int height) {
  return EachI420Plane(MirrorPlane, src_y, src_stride_y, src_u, src_stride_u, src_v,
                       src_stride_v, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v,
                       dst_stride_v, width, height);
}

// Unlike ARGBCopy this cannot go through the byte version, since MirrorPlane would also reverse
// the four bytes within each pixel.
int ARGBMirror(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
               int height) {
  if (!src || !dst || !ArgbWidthValid(width) || height == 0) return -1;
  height = FlipIfNegative(src, src_stride, height);
  const KernelChoice choice;
  PlaneRowFn row = ARGBMirrorRow;
#if defined(PIXAN_X86)
  if (choice.Has(kCpuFlagSSSE3) && KernelChoice::Multiple(width, 4) &&
      KernelChoice::Aligned(src, src_stride) && KernelChoice::Aligned(dst, dst_stride)) {
    row = ARGBMirrorRow_SSSE3;
  }
#endif
  // width counts pixels here, not bytes.
  EachRow(row, src, src_stride, dst, dst_stride, width, height);
  return 0;
}

void SetPlane(uint8_t* dst, int dst_stride, int width, int height, uint32_t value) {
  if (!dst || width <= 0 || height <= 0) return;
  const uint8_t byte = static_cast<uint8_t>(value);
#if defined(PIXAN_X86)
  const KernelChoice choice;
  if (choice.Has(kCpuFlagX86) && KernelChoice::Multiple(width, 4)) {
    // Repeats the byte in all four positions: 0x2a becomes 0x2a2a2a2a. This fill is used only if
    // the row length divides by 4.
    const uint32_t word = byte * 0x01010101u;
    for (int r = 0; r < height; ++r) SetRow32_X86(dst + RowOffset(r, dst_stride), word, width);
    return;
  }
#endif
  for (int r = 0; r < height; ++r) SetRow8(dst + RowOffset(r, dst_stride), byte, width);
}

// There is no flip here, so height must be positive. Values outside 0 to 255 are refused, because
// SetPlane would keep just their low byte.
int I420Rect(uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u, int dst_stride_u,
             uint8_t* dst_v, int dst_stride_v, int x, int y, int width, int height,
             int value_y, int value_u, int value_v) {
  const auto is_byte = [](int v) { return v >= 0 && v <= 255; };
  if (!dst_y || !dst_u || !dst_v || width <= 0 || height <= 0 || x < 0 || y < 0 ||
      !is_byte(value_y) || !is_byte(value_u) || !is_byte(value_v)) {
    return -1;
  }
  SetPlane(dst_y + RowOffset(y, dst_stride_y) + x, dst_stride_y, width, height,
           static_cast<uint32_t>(value_y));
  const int cx = x / 2, cy = y / 2;
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  SetPlane(dst_u + RowOffset(cy, dst_stride_u) + cx, dst_stride_u, cw, ch,
           static_cast<uint32_t>(value_u));
  SetPlane(dst_v + RowOffset(cy, dst_stride_v) + cx, dst_stride_v, cw, ch,
           static_cast<uint32_t>(value_v));
  return 0;
}

int ARGBRect(uint8_t* dst, int dst_stride, int x, int y, int width, int height,
             uint32_t value) {
  if (!dst || !ArgbWidthValid(width) || height <= 0 || x < 0 || y < 0) return -1;
  // The offset is widened before use, as four times a large x could overflow int.
  uint8_t* origin = dst + RowOffset(y, dst_stride) + 4 * static_cast<ptrdiff_t>(x);
#if defined(PIXAN_X86)
  const KernelChoice choice;
  if (choice.Has(kCpuFlagX86)) {
    // A pixel is one 32-bit word, so no width condition is needed. The stride comes after the
    // width here, unlike in FillRows32.
    SetRows32_X86(origin, value, width, dst_stride, height);
    return 0;
  }
#endif
  FillRows32(origin, dst_stride, width, height, value);
  return 0;
}

}  // namespace pixan
