#include "pixan/yuv_to_i420.h"

#include "pixan/kernel_choice.h"
#include "pixan/planes.h"
#include "pixan/row.h"

namespace pixan {

namespace {

// Copies |height| rows whose source strides alternate |stride0| and |stride1|.
void CopyPlane2(const uint8_t* src, int stride0, int stride1, uint8_t* dst, int dst_stride,
                int width, int height) {
  // Both source strides take part in the alignment test.
  const CopyRowFn row = ChooseCopyRow(width, src, stride0 | (stride1 & 15), dst, dst_stride);
  int y = 0;
  for (; y + 1 < height; y += 2) {
    row(src, dst, width);
    row(src + stride0, dst + dst_stride, width);
    src += static_cast<ptrdiff_t>(stride0) + stride1;
    dst += 2 * static_cast<ptrdiff_t>(dst_stride);
  }
  if (y < height) row(src, dst, width);
}

}  // namespace

void X420ToI420(const uint8_t* src_y, int src_stride_y0, int src_stride_y1,
                const uint8_t* src_uv, int src_stride_uv, uint8_t* dst_y, int dst_stride_y,
                uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
                int height) {
  if (dst_y) {
    CopyPlane2(src_y, src_stride_y0, src_stride_y1, dst_y, dst_stride_y, width, height);
  }
  const int half_width = (width + 1) / 2, half_rows = HalfRows(height);
  const KernelChoice choice;
  void (*split)(const uint8_t*, uint8_t*, uint8_t*, int) = SplitUV;
#if defined(PIXAN_X86)
  if (choice.Has(kCpuFlagSSE2) && KernelChoice::Multiple(half_width, 16) &&
      KernelChoice::Aligned(src_uv, src_stride_uv) && KernelChoice::Aligned(dst_u, dst_stride_u) &&
      KernelChoice::Aligned(dst_v, dst_stride_v)) {
    split = SplitUV_SSE2;
  }
#endif
  for (int r = 0; r < half_rows; ++r) {
    split(src_uv + RowOffset(r, src_stride_uv), dst_u + RowOffset(r, dst_stride_u),
          dst_v + RowOffset(r, dst_stride_v), half_width);
  }
}

int NV12ToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_uv,
               int src_stride_uv, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
               int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height) {
  if (!src_y || !src_uv || !dst_y || !dst_u || !dst_v || width <= 0 || height == 0) return -1;
  const int rows = FlipIfNegative(src_y, src_stride_y, height);
  if (height < 0) FlipPlane(src_uv, src_stride_uv, HalfRows(rows));
  X420ToI420(src_y, src_stride_y, src_stride_y, src_uv, src_stride_uv, dst_y, dst_stride_y,
             dst_u, dst_stride_u, dst_v, dst_stride_v, width, rows);
  return 0;
}

}  // namespace pixan
