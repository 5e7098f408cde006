/*
 * Lays out the luma and two chroma planes of a picture in one allocation and fills the borders
 * around them. Allocation comes first, as it sets the strides, border and plane pointers the other
 * functions work from. Copies move visible rows through CopyPlane, and all but the luma-only one
 * then have ExtendPlane repeat the edge pixels outwards. The intra set-up functions write
 * constants into the same borders, so whichever runs last decides what the shared pixels hold.
 */
#include "vpk/core/vp8_frame_buffer.h"

#include <cstring>

#include "vpk/core/vp8_alignment.h"
#include "vpk/core/vp8_memory.h"

namespace {

// One plane: replicate the first and last pixel of each row into the
// left and right margins, then the first and last rows (whole strides)
// into the top and bottom margins.
template <int kMargin>
void ExtendSidesBy(uint8_t* origin, int stride, int width, int height) {
  for (int r = 0; r < height; ++r) {
    uint8_t* row = origin + static_cast<ptrdiff_t>(r) * stride;
    memset(row - kMargin, row[0], kMargin);
    memset(row + width, row[width - 1], kMargin);
  }
}

// The sides must be filled first: the top and bottom copies take whole rows including the side
// margins, which gives each corner block the value of its corner pixel. The stride must hold left
// + width + right, or a row's margin would run into the next row.
void ExtendPlane(uint8_t* origin, int stride, int width, int height, int top, int left,
                 int bottom, int right) {
  // The codec's own margins as stores of known width, without a call a row.
  if (left == 32 && right == 32) {
    ExtendSidesBy<32>(origin, stride, width, height);
  } else if (left == 16 && right == 16) {
    ExtendSidesBy<16>(origin, stride, width, height);
  } else {
    for (int r = 0; r < height; ++r) {
      uint8_t* row = origin + static_cast<ptrdiff_t>(r) * stride;
      memset(row - left, row[0], left);
      memset(row + width, row[width - 1], right);
    }
  }
  uint8_t* first = origin - left;
  uint8_t* last = origin + static_cast<ptrdiff_t>(height - 1) * stride - left;
  int span = left + width + right;
  for (int r = 1; r <= top; ++r) {
    memcpy(first - static_cast<ptrdiff_t>(r) * stride, first, span);
  }
  for (int r = 1; r <= bottom; ++r) {
    memcpy(last + static_cast<ptrdiff_t>(r) * stride, last, span);
  }
}

void CopyPlane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
               int height) {
  for (int r = 0; r < height; ++r) {
    // Row by row, because the strides may differ and the border bytes between rows must stay
    // untouched.
    memcpy(dst + static_cast<ptrdiff_t>(r) * dst_stride,
           src + static_cast<ptrdiff_t>(r) * src_stride, width);
  }
}

}  // namespace

int vp8_frame_buffer_alloc(vp8_frame_buffer* fb, int width, int height, int border) {
  if (fb == nullptr) {
    return -2;
  }
  // The old pointer is freed before the new geometry is checked, so the record must be initialised
  // before its first use here, and a refused size still loses the old picture.
  vp8_frame_buffer_free(fb);
  if (width < 0 || height < 0 || border < 0 || width > kVp8MaxFrameDimension ||
      height > kVp8MaxFrameDimension || border > kVp8MaxFrameDimension ||
      (width & 15) != 0 || (height & 15) != 0 || (border & 31) != 0) {
    return -3;
  }
  // The stride is rounded up to 32, so its chroma half is a multiple of 16. For 176×144 with
  // border 32, 240 becomes 256; luma takes 208 × 256 = 53248 bytes, each chroma plane 104 × 128 =
  // 13312, and the frame 79872.
  int y_stride = ((width + 2 * border) + 31) & ~31;
  int uv_stride = y_stride >> 1;
  size_t y_size = static_cast<size_t>(height + 2 * border) * y_stride;
  size_t uv_size = static_cast<size_t>(height / 2 + border) * uv_stride;
  size_t frame_size = y_size + 2 * uv_size;
  uint8_t* alloc = static_cast<uint8_t*>(vp8_mem_alloc_aligned(32, frame_size));
  if (alloc == nullptr) {
    return -1;
  }
  // Filled in only once the memory is held, so a failed allocation leaves the record zeroed.
  fb->y_width = width;
  fb->y_height = height;
  fb->y_stride = y_stride;
  fb->uv_width = width / 2;
  fb->uv_height = height / 2;
  fb->uv_stride = uv_stride;
  fb->buffer_alloc = alloc;
  fb->border = border;
  fb->frame_size = frame_size;
  // Skips the top border rows and then the left border. Block start, stride and border are all
  // multiples of 32, which keeps the first visible luma pixel aligned to 32; the halved chroma
  // values keep theirs to 16.
  fb->y_buffer = alloc + static_cast<size_t>(border) * y_stride + border;
  fb->u_buffer = alloc + y_size + static_cast<size_t>(border / 2) * uv_stride + border / 2;
  fb->v_buffer = fb->u_buffer + uv_size;
  fb->corrupted = 0;
  VP8_ASSERT_MULTIPLE(y_stride, kVp8FrameAlignment);
  VP8_ASSERT_MULTIPLE(uv_stride, kVp8RowAlignment);
  VP8_ASSERT_MULTIPLE(border, kVp8BorderMultiple);
  VP8_ASSERT_ALIGNED(fb->y_buffer, kVp8FrameAlignment);
  VP8_ASSERT_ALIGNED(fb->u_buffer, kVp8RowAlignment);
  VP8_ASSERT_ALIGNED(fb->v_buffer, kVp8RowAlignment);
  return 0;
}

int vp8_frame_buffer_free(vp8_frame_buffer* fb) {
  if (fb == nullptr) {
    return -1;
  }
  // A second call finds the pointer reset to null, which vp8_mem_free ignores.
  vp8_mem_free(fb->buffer_alloc);
  *fb = vp8_frame_buffer{};
  return 0;
}

void vp8_frame_buffer_extend_borders(vp8_frame_buffer* fb) {
  int b = fb->border;
  ExtendPlane(fb->y_buffer, fb->y_stride, fb->y_width, fb->y_height, b, b, b, b);
  int c = b / 2;
  ExtendPlane(fb->u_buffer, fb->uv_stride, fb->uv_width, fb->uv_height, c, c, c, c);
  ExtendPlane(fb->v_buffer, fb->uv_stride, fb->uv_width, fb->uv_height, c, c, c, c);
}

void vp8_frame_buffer_copy(const vp8_frame_buffer* src, vp8_frame_buffer* dst) {
  CopyPlane(src->y_buffer, src->y_stride, dst->y_buffer, dst->y_stride, src->y_width,
            src->y_height);
  CopyPlane(src->u_buffer, src->uv_stride, dst->u_buffer, dst->uv_stride, src->uv_width,
            src->uv_height);
  CopyPlane(src->v_buffer, src->uv_stride, dst->v_buffer, dst->uv_stride, src->uv_width,
            src->uv_height);
  // Extension goes by the size of |dst| while the rows copied go by |src|, so both must have the
  // same visible size.
  vp8_frame_buffer_extend_borders(dst);
}

void vp8_frame_buffer_copy_luma(const vp8_frame_buffer* src, vp8_frame_buffer* dst) {
  CopyPlane(src->y_buffer, src->y_stride, dst->y_buffer, dst->y_stride, src->y_width,
            src->y_height);
}

void vp8_frame_copy_and_extend(const vp8_frame_buffer* src, vp8_frame_buffer* dst) {
  int b = dst->border;
  CopyPlane(src->y_buffer, src->y_stride, dst->y_buffer, dst->y_stride, src->y_width,
            src->y_height);
  // The margins start at the source's edge, not the destination's. With a source 160 wide, a
  // destination 176 wide and a border of 32, the right margin is 32 + 16 = 48. A destination
  // smaller than the source is not handled.
  ExtendPlane(dst->y_buffer, dst->y_stride, src->y_width, src->y_height, b, b,
              b + dst->y_height - src->y_height, b + dst->y_width - src->y_width);
  int c = b / 2;
  const uint8_t* src_planes[2] = {src->u_buffer, src->v_buffer};
  uint8_t* dst_planes[2] = {dst->u_buffer, dst->v_buffer};
  for (int p = 0; p < 2; ++p) {
    CopyPlane(src_planes[p], src->uv_stride, dst_planes[p], dst->uv_stride, src->uv_width,
              src->uv_height);
    ExtendPlane(dst_planes[p], dst->uv_stride, src->uv_width, src->uv_height, c, c,
                c + dst->uv_height - src->uv_height, c + dst->uv_width - src->uv_width);
  }
}

void vp8_frame_copy_and_extend_rect(const vp8_frame_buffer* src, vp8_frame_buffer* dst,
                                    int top, int left, int height, int width) {
  int b = dst->border;
  // An edge inside the frame gets no margin, since extending it would overwrite neighbouring
  // picture pixels in |dst|. In a frame 64 wide with border 32 on both buffers, a rectangle at
  // left 48 of width 16 extends right by 32 and left by 0.
  int et = top == 0 ? b : 0;
  int el = left == 0 ? b : 0;
  int eb = top + height == src->y_height ? b + dst->y_height - src->y_height : 0;
  int er = left + width == src->y_width ? b + dst->y_width - src->y_width : 0;
  ptrdiff_t y_src = static_cast<ptrdiff_t>(top) * src->y_stride + left;
  ptrdiff_t y_dst = static_cast<ptrdiff_t>(top) * dst->y_stride + left;
  CopyPlane(src->y_buffer + y_src, src->y_stride, dst->y_buffer + y_dst, dst->y_stride, width,
            height);
  ExtendPlane(dst->y_buffer + y_dst, dst->y_stride, width, height, et, el, eb, er);

  // Chroma sizes round up, so 15 luma rows take 8 chroma rows. A 16×16 rectangle at top 16, left
  // 32 becomes 8×8 at top 8, left 16.
  int c_top = (top + 1) / 2;
  int c_left = (left + 1) / 2;
  int c_height = (height + 1) / 2;
  int c_width = (width + 1) / 2;
  int c = b / 2;
  et = c_top == 0 ? c : 0;
  el = c_left == 0 ? c : 0;
  eb = c_top + c_height == src->uv_height ? c + dst->uv_height - src->uv_height : 0;
  er = c_left + c_width == src->uv_width ? c + dst->uv_width - src->uv_width : 0;
  ptrdiff_t c_src = static_cast<ptrdiff_t>(top) * src->uv_stride / 2 + left / 2;
  ptrdiff_t c_dst = static_cast<ptrdiff_t>(top) * dst->uv_stride / 2 + left / 2;
  const uint8_t* src_planes[2] = {src->u_buffer, src->v_buffer};
  uint8_t* dst_planes[2] = {dst->u_buffer, dst->v_buffer};
  for (int p = 0; p < 2; ++p) {
    CopyPlane(src_planes[p] + c_src, src->uv_stride, dst_planes[p] + c_dst, dst->uv_stride,
              c_width, c_height);
    ExtendPlane(dst_planes[p] + c_dst, dst->uv_stride, c_width, c_height, et, el, eb, er);
  }
}

void vp8_mb_row_extend_right(vp8_frame_buffer* fb, uint8_t* y, uint8_t* u, uint8_t* v) {
  // Each |at| is the first border pixel of its row, so at[-1] is the last picture pixel. The four
  // bytes land in the right border, which must be at least that wide.
  for (int r = 14; r <= 15; ++r) {
    uint8_t* at = y + static_cast<ptrdiff_t>(r) * fb->y_stride;
    memset(at, at[-1], 4);
  }
  for (int r = 6; r <= 7; ++r) {
    uint8_t* at_u = u + static_cast<ptrdiff_t>(r) * fb->uv_stride;
    uint8_t* at_v = v + static_cast<ptrdiff_t>(r) * fb->uv_stride;
    memset(at_u, at_u[-1], 4);
    memset(at_v, at_v[-1], 4);
  }
}

void vp8_frame_setup_intra_top(vp8_frame_buffer* fb) {
  // The extra 5 are the corner on the left and four pixels past the right edge: a width of 176
  // fills columns -1 to 179.
  memset(fb->y_buffer - 1 - fb->y_stride, 127, fb->y_width + 5);
  memset(fb->u_buffer - 1 - fb->uv_stride, 127, fb->uv_width + 5);
  memset(fb->v_buffer - 1 - fb->uv_stride, 127, fb->uv_width + 5);
}

void vp8_mb_row_setup_intra_left(vp8_frame_buffer* fb, int mb_row) {
  // Row 0's corner is the top border's.
  const int from = mb_row == 0 ? 0 : -1;
  // Points at the column just left of the picture. For |mb_row| 2 the loop sets luma rows 31 to 47
  // and chroma rows 15 to 23; the line above is included because the previous row's left column
  // may not have been written.
  uint8_t* y = fb->y_buffer + static_cast<ptrdiff_t>(mb_row) * 16 * fb->y_stride - 1;
  for (int r = from; r < 16; ++r) {
    y[static_cast<ptrdiff_t>(r) * fb->y_stride] = 129;
  }
  const ptrdiff_t uv_at = static_cast<ptrdiff_t>(mb_row) * 8 * fb->uv_stride - 1;
  uint8_t* const chroma[2] = {fb->u_buffer + uv_at, fb->v_buffer + uv_at};
  for (uint8_t* plane : chroma) {
    for (int r = from; r < 8; ++r) {
      plane[static_cast<ptrdiff_t>(r) * fb->uv_stride] = 129;
    }
  }
}

void vp8_frame_setup_intra_border(vp8_frame_buffer* fb) {
  vp8_frame_setup_intra_top(fb);
  // Starts at row 0, so the corner above keeps its 127.
  for (int r = 0; r < fb->y_height; ++r) {
    fb->y_buffer[static_cast<ptrdiff_t>(r) * fb->y_stride - 1] = 129;
  }
  uint8_t* planes[2] = {fb->u_buffer, fb->v_buffer};
  for (uint8_t* plane : planes) {
    for (int r = 0; r < fb->uv_height; ++r) {
      plane[static_cast<ptrdiff_t>(r) * fb->uv_stride - 1] = 129;
    }
  }
}
