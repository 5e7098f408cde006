/*
 * Turns single planes, interleaved UV planes and whole I420 or NV12 images. A quarter turn is a
 * transposition with one side flipped first: the source for 90 degrees, the destination for 270.
 * The half turn mirrors each row and reverses the row order. The image functions check their
 * arguments, apply a negative height by flipping the source planes, then turn luma and chroma
 * alike, chroma at half size rounded up. Width and height describe the source throughout, so the
 * destination of a quarter turn has width rows of height pixels.
 */
#include "pixan/rotate.h"

#include "pixan/kernel_choice.h"
#include "pixan/planes.h"
#include "pixan/rotate_row.h"
#include "pixan/row.h"
#include "pixan/yuv_to_i420.h"

namespace pixan {

namespace {

// The mode arrives as a plain int. Both image functions call this before their switch, whose
// default branch treats whatever is left as 270 degrees.
bool RotationModeValid(int mode) {
  return mode == kRotate0 || mode == kRotate90 || mode == kRotate180 || mode == kRotate270;
}

}  // namespace

// Source row y becomes destination column y. Rows are taken eight at a time and the remainder goes
// to TransposeWxH: a height of 20 gives blocks at 0 and 8 and then 4 single rows.
void TransposePlane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                    int width, int height) {
  const KernelChoice choice;
  void (*block)(const uint8_t*, int, uint8_t*, int, int) = TransposeWx8;
#if defined(PIXAN_X86)
  if (choice.Has(kCpuFlagSSSE3) && KernelChoice::Multiple(width, 8)) block = TransposeWx8_SSSE3;
#endif
  int y = 0;
  for (; y + 8 <= height; y += 8) {
    // The source moves down by rows while the destination moves right by bytes, since each block
    // of eight rows fills eight columns.
    block(src + RowOffset(y, src_stride), src_stride, dst + y, dst_stride, width);
  }
  // For heights that are multiples of 8 this call is still made, with a height of 0.
  TransposeWxH(src + RowOffset(y, src_stride), src_stride, dst + y, dst_stride, width,
               height - y);
}

// Rows 1 2 3 and 4 5 6 are first read bottom up, as 4 5 6 and 1 2 3; transposing them gives 4 1, 5
// 2 and 6 3, a clockwise turn.
void RotatePlane90(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                   int height) {
  FlipPlane(src, src_stride, height);
  TransposePlane(src, src_stride, dst, dst_stride, width, height);
}

void RotatePlane270(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                    int width, int height) {
  // The destination has width rows, so width is the count to flip by. Rows 1 2 3 and 4 5 6 then
  // come out as 3 6, 2 5 and 1 4.
  FlipPlane(dst, dst_stride, width);
  TransposePlane(src, src_stride, dst, dst_stride, width, height);
}

void RotatePlane180(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                    int width, int height) {
  // The width must fit the stack row below. There is no result to report a refusal, so the image
  // functions test the same limit beforehand and return -1.
  if (width > kMaxRotate180Row || width <= 0 || height < 1) return;
  const KernelChoice choice;
  // The mirror kernel reads from src and writes to dst, so both planes count; the stack row is
  // aligned by its declaration.
  const bool aligned =
      KernelChoice::Aligned(src, src_stride) && KernelChoice::Aligned(dst, dst_stride);
  void (*mirror)(const uint8_t*, uint8_t*, int) = MirrorRow;
#if defined(PIXAN_X86)
  if (choice.Has(kCpuFlagSSE2) && KernelChoice::Multiple(width, 16) && aligned) {
    mirror = choice.Has(kCpuFlagSSSE3) ? MirrorRow_SSSE3 : MirrorRow_SSE2;
  }
#else
  (void)aligned;
#endif
  const CopyRowFn copy = ChooseCopyRow(width, src, src_stride, dst, dst_stride);
  // Holds the mirrored top row, so that it is not lost if src and dst are the same rows and the
  // next step overwrites the top.
  alignas(16) uint8_t row[kMaxRotate180Row];
  const uint8_t* src_bottom = src + RowOffset(height - 1, src_stride);
  uint8_t* dst_bottom = dst + RowOffset(height - 1, dst_stride);
  // Each pass settles one row from either end. Height 5 takes 3 passes: rows 0 and 4, rows 1 and
  // 3, then row 2 with itself.
  for (int i = 0; i < (height + 1) / 2; ++i) {
    mirror(src, row, width);
    mirror(src_bottom, dst, width);
    // This copy must come last. In the middle row of an odd height both ends meet, and the row
    // finally holds what was mirrored into the buffer.
    copy(row, dst_bottom, width);
    src += src_stride;
    dst += dst_stride;
    src_bottom -= src_stride;
    dst_bottom -= dst_stride;
  }
}

// Width counts UV pairs, not bytes, so a source row is 2 * width bytes long. Each half of the
// pairs is transposed into its own plane.
void TransposeUV(const uint8_t* src, int src_stride, uint8_t* dst_a, int dst_stride_a,
                 uint8_t* dst_b, int dst_stride_b, int width, int height) {
  const KernelChoice choice;
  void (*block)(const uint8_t*, int, uint8_t*, int, uint8_t*, int, int) = TransposeUVWx8;
#if defined(PIXAN_X86)
  // Unlike TransposePlane, the SIMD block here also needs an aligned source; the destinations are
  // not tested.
  if (choice.Has(kCpuFlagSSE2) && KernelChoice::Multiple(width, 8) &&
      KernelChoice::Aligned(src, src_stride)) {
    block = TransposeUVWx8_SSE2;
  }
#endif
  int y = 0;
  for (; y + 8 <= height; y += 8) {
    block(src + RowOffset(y, src_stride), src_stride, dst_a + y, dst_stride_a, dst_b + y,
          dst_stride_b, width);
  }
  TransposeUVWxH(src + RowOffset(y, src_stride), src_stride, dst_a + y, dst_stride_a,
                 dst_b + y, dst_stride_b, width, height - y);
}

void RotateUV90(const uint8_t* src, int src_stride, uint8_t* dst_a, int dst_stride_a,
                uint8_t* dst_b, int dst_stride_b, int width, int height) {
  // Flipping the one source serves both destinations.
  FlipPlane(src, src_stride, height);
  TransposeUV(src, src_stride, dst_a, dst_stride_a, dst_b, dst_stride_b, width, height);
}

void RotateUV270(const uint8_t* src, int src_stride, uint8_t* dst_a, int dst_stride_a,
                 uint8_t* dst_b, int dst_stride_b, int width, int height) {
  // The planes have separate strides, so each is flipped by itself, over its width rows.
  FlipPlane(dst_a, dst_stride_a, width);
  FlipPlane(dst_b, dst_stride_b, width);
  TransposeUV(src, src_stride, dst_a, dst_stride_a, dst_b, dst_stride_b, width, height);
}

void RotateUV180(const uint8_t* src, int src_stride, uint8_t* dst_a, int dst_stride_a,
                 uint8_t* dst_b, int dst_stride_b, int width, int height) {
  for (int y = 0; y < height; ++y) {
    // Source row 0 goes to the last destination row: with height 3, rows 0, 1, 2 land in 2, 1, 0.
    // No row is buffered, so this function sets no width limit.
    MirrorRowUV(src + RowOffset(y, src_stride), dst_a + RowOffset(height - 1 - y, dst_stride_a),
                dst_b + RowOffset(height - 1 - y, dst_stride_b), width);
  }
}

int I420Rotate(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
               const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height, int mode) {
  if (!src_y || !src_u || !src_v || !dst_y || !dst_u || !dst_v || width <= 0 || height == 0 ||
      !RotationModeValid(mode)) {
    return -1;
  }
  // The half turn keeps one row on the stack.
  if (mode == kRotate180 && width > kMaxRotate180Row) return -1;
  // The sign of height is kept for the chroma test below; rows is the positive count used from
  // here on.
  const int rows = FlipIfNegative(src_y, src_stride_y, height);
  // A 5 by 3 image has 3 by 2 chroma planes.
  const int half_width = (width + 1) / 2, half_rows = HalfRows(rows);
  if (height < 0) {
    FlipPlane(src_u, src_stride_u, half_rows);
    FlipPlane(src_v, src_stride_v, half_rows);
  }
  void (*turn)(const uint8_t*, int, uint8_t*, int, int, int) = nullptr;
  switch (mode) {
    case kRotate0:
      // Passes rows rather than height: the sources are already flipped, and a negative height
      // would flip them back.
      return I420Copy(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, dst_y,
                      dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v, width, rows);
    case kRotate90:
      turn = RotatePlane90;
      break;
    case kRotate180:
      turn = RotatePlane180;
      break;
    default:
      turn = RotatePlane270;
      break;
  }
  turn(src_y, src_stride_y, dst_y, dst_stride_y, width, rows);
  // half_width never exceeds width, so the half-turn limit tested for luma covers chroma too.
  turn(src_u, src_stride_u, dst_u, dst_stride_u, half_width, half_rows);
  turn(src_v, src_stride_v, dst_v, dst_stride_v, half_width, half_rows);
  return 0;
}

int NV12ToI420Rotate(const uint8_t* src_y, int src_stride_y, const uint8_t* src_uv,
                     int src_stride_uv, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                     int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height,
                     int mode) {
  if (!src_y || !src_uv || !dst_y || !dst_u || !dst_v || width <= 0 || height == 0 ||
      !RotationModeValid(mode)) {
    return -1;
  }
  // Without this test RotatePlane180 would return without writing luma and the call would still
  // report 0.
  if (mode == kRotate180 && width > kMaxRotate180Row) return -1;
  const int rows = FlipIfNegative(src_y, src_stride_y, height);
  const int half_width = (width + 1) / 2, half_rows = HalfRows(rows);
  // The interleaved plane has one row for every two luma rows, rounded up, so it flips over
  // half_rows.
  if (height < 0) FlipPlane(src_uv, src_stride_uv, half_rows);
  switch (mode) {
    case kRotate0:
      return NV12ToI420(src_y, src_stride_y, src_uv, src_stride_uv, dst_y, dst_stride_y, dst_u,
                        dst_stride_u, dst_v, dst_stride_v, width, rows);
    case kRotate90:
      RotatePlane90(src_y, src_stride_y, dst_y, dst_stride_y, width, rows);
      // half_width is a count of pairs here: a width of 5 gives 3 pairs, or 6 source bytes, and 3
      // bytes for each of U and V.
      RotateUV90(src_uv, src_stride_uv, dst_u, dst_stride_u, dst_v, dst_stride_v, half_width,
                 half_rows);
      break;
    case kRotate180:
      RotatePlane180(src_y, src_stride_y, dst_y, dst_stride_y, width, rows);
      RotateUV180(src_uv, src_stride_uv, dst_u, dst_stride_u, dst_v, dst_stride_v, half_width,
                  half_rows);
      break;
    default:
      RotatePlane270(src_y, src_stride_y, dst_y, dst_stride_y, width, rows);
      RotateUV270(src_uv, src_stride_uv, dst_u, dst_stride_u, dst_v, dst_stride_v, half_width,
                  half_rows);
      break;
  }
  return 0;
}

}  // namespace pixan
