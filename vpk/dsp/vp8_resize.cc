#include "vpk/dsp/vp8_resize.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "vpk/dsp/vp8_scale_kernels.h"

namespace {

// Pixel |i| of a line, the last one standing for any beyond it.
uint8_t At(const uint8_t* src, int step, unsigned length, unsigned i) {
  return src[static_cast<ptrdiff_t>(std::min(i, length - 1)) * step];
}

// A fixed-ratio kernel with its group sizes: |in| source pixels or rows
// give |out|.
struct Kernel {
  vp8_scale_horizontal_fn horizontal = nullptr;
  vp8_scale_vertical_fn vertical = nullptr;
  int in = 0;
  int out = 0;
};

// The kernel of a ratio given in tenths (8: 4/5, 6: 3/5, 5: 1/2), or one
// without functions.
Kernel HorizontalKernel(int tenths) {
  switch (tenths) {
    case 8: return {vp8_scale_horizontal_5_to_4, nullptr, 5, 4};
    case 6: return {vp8_scale_horizontal_5_to_3, nullptr, 5, 3};
    case 5: return {vp8_scale_horizontal_2_to_1, nullptr, 2, 1};
    default: return {};
  }
}

Kernel VerticalKernel(int tenths, int interlaced) {
  switch (tenths) {
    case 8: return {nullptr, vp8_scale_vertical_5_to_4, 5, 4};
    case 6: return {nullptr, vp8_scale_vertical_5_to_3, 5, 3};
    case 5:
      return {nullptr,
              interlaced ? vp8_scale_vertical_2_to_1_copy : vp8_scale_vertical_2_to_1_filtered, 2,
              1};
    default: return {};
  }
}

// One row through a horizontal kernel, writing exactly |dst_width| pixels
// and reading only the row's |src_width|: whole groups inside the row go
// to the kernel directly, the rest through a group copied with its last
// pixel repeated.
void KernelRow(const Kernel& k, const uint8_t* src, int src_width, uint8_t* dst, int dst_width) {
  int groups = std::min(src_width / k.in, dst_width / k.out);
  if (groups > 0) {
    k.horizontal(src, static_cast<unsigned>(groups * k.in), dst, 0);
  }
  for (int done = groups * k.out; done < dst_width; done += k.out, ++groups) {
    uint8_t in[5];
    uint8_t out[4];
    for (int i = 0; i < k.in; ++i) {
      in[i] = At(src, 1, static_cast<unsigned>(src_width), static_cast<unsigned>(groups * k.in + i));
    }
    k.horizontal(in, static_cast<unsigned>(k.in), out, 0);
    memcpy(dst + done, out, static_cast<size_t>(std::min(k.out, dst_width - done)));
  }
}

using LineFilter = void (*)(const uint8_t*, int, unsigned, unsigned, uint8_t*, int, unsigned,
                            unsigned);

struct Plane {
  const uint8_t* src;
  int src_stride;
  int src_width;
  int src_height;
  uint8_t* dst;
  int dst_stride;
  int dst_width;
  int dst_height;

  // Source row |r|, the last one standing for any below it.
  const uint8_t* SourceRow(int r) const {
    return src + static_cast<ptrdiff_t>(std::min(r, src_height - 1)) * src_stride;
  }
  uint8_t* DestRow(int r) const { return dst + static_cast<ptrdiff_t>(r) * dst_stride; }
};

uint8_t* TempLine(const vp8_resize_temp& temp, int line) {
  return temp.buffer + static_cast<ptrdiff_t>(line) * temp.stride;
}

// Both ratios have kernels: bands of source rows scaled horizontally into
// lines 1.. of the temporary area, then down by the vertical kernel. The
// filtered 1/2 also reads line 0, the last scaled row of the band before
// (the first row for the first band). A last band that passes the plane's
// bottom is written into the temporary area and copied.
int ResizeByKernels(const Plane& p, const vp8_resize_temp& temp, const Kernel& h, const Kernel& v,
                    bool interpolate) {
  if (p.src_height == p.dst_height) {
    for (int r = 0; r < p.dst_height; ++r) {
      KernelRow(h, p.SourceRow(r), p.src_width, p.DestRow(r), p.dst_width);
    }
    return 0;
  }
  if (temp.lines < 1 + v.in + v.out) return -1;
  if (interpolate) KernelRow(h, p.SourceRow(0), p.src_width, TempLine(temp, 0), p.dst_width);
  for (int band = 0, dy = 0; dy < p.dst_height; ++band, dy += v.out) {
    for (int i = 0; i < v.in; ++i) {
      KernelRow(h, p.SourceRow(band * v.in + i), p.src_width, TempLine(temp, 1 + i), p.dst_width);
    }
    const int rows = std::min(v.out, p.dst_height - dy);
    if (rows == v.out) {
      v.vertical(TempLine(temp, 1), temp.stride, p.DestRow(dy), p.dst_stride, p.dst_width);
    } else {
      uint8_t* spill = TempLine(temp, 1 + v.in);
      v.vertical(TempLine(temp, 1), temp.stride, spill, temp.stride, p.dst_width);
      for (int r = 0; r < rows; ++r) {
        memcpy(p.DestRow(dy + r), TempLine(temp, 1 + v.in + r), static_cast<size_t>(p.dst_width));
      }
    }
    if (interpolate) {
      memcpy(TempLine(temp, 0), TempLine(temp, v.in), static_cast<size_t>(p.dst_width));
    }
  }
  return 0;
}

// Any other ratio: rows through the horizontal filter into the temporary
// area, bands of them filtered per column into the destination.
int ResizeByFilters(const Plane& p, const vp8_resize_temp& temp, int h_den, int h_num, int v_den,
                    int v_num, int interlaced) {
  const LineFilter horizontal =
      h_den == 2 && h_num == 1 ? vp8_resize_line_decimate : vp8_resize_line_linear;
  // A row is read over its own width only, not over width + 1: the byte
  // after a caller's row may lie outside the picture.
  const auto scale_row = [&](const uint8_t* row, uint8_t* out) {
    horizontal(row, 1, static_cast<unsigned>(h_den), static_cast<unsigned>(p.src_width), out, 1,
               static_cast<unsigned>(h_num), static_cast<unsigned>(p.dst_width));
  };
  if (p.src_height == p.dst_height) {
    for (int r = 0; r < p.dst_height; ++r) scale_row(p.SourceRow(r), p.DestRow(r));
    return 0;
  }
  LineFilter vertical = vp8_resize_line_linear;
  if (v_den == 2 && v_num == 1) {
    vertical = interlaced ? vp8_resize_line_decimate : vp8_resize_line_3_10_3;
  }
  int src_band;
  int dst_band;
  if (p.dst_height > p.src_height) {
    dst_band = temp.lines - 1;
    src_band = dst_band * p.src_height / p.dst_height;
  } else {
    src_band = temp.lines - 1;
    dst_band = src_band * v_num / v_den;
  }
  if (src_band < 1 || dst_band < 1) return -1;
  scale_row(p.SourceRow(0), TempLine(temp, 0));
  for (int sy = 0, dy = 0; dy < p.dst_height; sy += src_band, dy += dst_band) {
    for (int i = 1; i <= src_band; ++i) {
      if (sy + i < p.src_height) {
        scale_row(p.SourceRow(sy + i), TempLine(temp, i));
      } else {
        memcpy(TempLine(temp, i), TempLine(temp, i - 1), static_cast<size_t>(p.dst_width));
      }
    }
    const unsigned rows = static_cast<unsigned>(std::min(dst_band, p.dst_height - dy));
    for (int x = 0; x < p.dst_width; ++x) {
      vertical(TempLine(temp, 0) + x, temp.stride, static_cast<unsigned>(v_den),
               static_cast<unsigned>(src_band + 1), p.DestRow(dy) + x, p.dst_stride,
               static_cast<unsigned>(v_num), rows);
    }
    memcpy(TempLine(temp, 0), TempLine(temp, src_band), static_cast<size_t>(p.dst_width));
  }
  return 0;
}

// Ratio terms stay small enough for the filters' weight arithmetic.
constexpr int kMaxRatioTerm = 1 << 16;

bool RatioOk(int den, int num) {
  return den >= 1 && num >= 1 && den <= kMaxRatioTerm && num <= kMaxRatioTerm;
}

int ScaledSize(int size, int den, int num) {
  return static_cast<int>((static_cast<int64_t>(num) * size + den - 1) / den);
}

// Columns from |width| - 1 on repeat column |width| - 2 (the only column
// of a one-wide picture stands for it, since column -1 lies before the row);
// rows from |height| - 1 on repeat row |height| - 2 likewise.
void FillEdges(uint8_t* plane, int stride, int width, int height, int full_width,
               int full_height) {
  if (width < full_width) {
    const int from = std::max(width - 2, 0);
    for (int r = 0; r < std::min(height, full_height); ++r) {
      uint8_t* row = plane + static_cast<ptrdiff_t>(r) * stride;
      memset(row + width - 1, row[from], static_cast<size_t>(full_width - width + 1));
    }
  }
  if (height < full_height) {
    const uint8_t* from = plane + static_cast<ptrdiff_t>(std::max(height - 2, 0)) * stride;
    for (int r = height - 1; r < full_height; ++r) {
      uint8_t* row = plane + static_cast<ptrdiff_t>(r) * stride;
      if (row != from) memcpy(row, from, static_cast<size_t>(full_width));
    }
  }
}

}  // namespace

void vp8_resize_line_linear(const uint8_t* src, int src_step, unsigned src_scale,
                            unsigned src_length, uint8_t* dst, int dst_step, unsigned dst_scale,
                            unsigned dst_length) {
  if (src_length == 0 || dst_scale == 0) return;
  unsigned pos = 0;
  unsigned left_weight = dst_scale;
  unsigned right_weight = 0;
  unsigned left = At(src, src_step, src_length, 0);
  unsigned right = At(src, src_step, src_length, 1);
  for (unsigned i = 0; i < dst_length; ++i) {
    dst[static_cast<ptrdiff_t>(i) * dst_step] = static_cast<uint8_t>(
        (left_weight * left + right_weight * right + dst_scale / 2) / dst_scale);
    right_weight += src_scale;
    while (right_weight > dst_scale) {
      right_weight -= dst_scale;
      ++pos;
      left = At(src, src_step, src_length, pos);
      right = At(src, src_step, src_length, pos + 1);
    }
    left_weight = dst_scale - right_weight;
  }
}

void vp8_resize_line_decimate(const uint8_t* src, int src_step, unsigned, unsigned src_length,
                              uint8_t* dst, int dst_step, unsigned, unsigned dst_length) {
  if (src_length == 0) return;
  for (unsigned i = 0; i < dst_length; ++i) {
    dst[static_cast<ptrdiff_t>(i) * dst_step] = At(src, src_step, src_length, 2 * i);
  }
}

void vp8_resize_line_3_10_3(const uint8_t* src, int src_step, unsigned, unsigned src_length,
                            uint8_t* dst, int dst_step, unsigned, unsigned dst_length) {
  if (src_length == 0 || dst_length == 0) return;
  dst[0] = src[0];
  for (unsigned i = 1; i < dst_length; ++i) {
    const unsigned sum = 3 * At(src, src_step, src_length, 2 * i - 1) +
                         10 * At(src, src_step, src_length, 2 * i) +
                         3 * At(src, src_step, src_length, 2 * i + 1) + 8;
    dst[static_cast<ptrdiff_t>(i) * dst_step] = static_cast<uint8_t>(sum >> 4);
  }
}

int vp8_resize_plane(const uint8_t* src, int src_stride, int src_width, int src_height,
                     uint8_t* dst, int dst_stride, int dst_width, int dst_height,
                     const vp8_resize_temp& temp, int h_den, int h_num, int v_den, int v_num,
                     int interlaced) {
  if (src == nullptr || dst == nullptr || src_width < 1 || src_height < 1 || dst_width < 1 ||
      dst_height < 1 || !RatioOk(h_den, h_num) || !RatioOk(v_den, v_num) ||
      temp.buffer == nullptr || temp.stride < dst_width || temp.lines < 2) {
    return -1;
  }
  const Plane p{src, src_stride, src_width, src_height, dst, dst_stride, dst_width, dst_height};
  const Kernel h = HorizontalKernel(h_num * 10 / h_den);
  const Kernel v = VerticalKernel(v_num * 10 / v_den, interlaced);
  if (h.horizontal != nullptr && v.vertical != nullptr) {
    const bool interpolate = v.out == 1 && !interlaced;
    return ResizeByKernels(p, temp, h, v, interpolate);
  }
  return ResizeByFilters(p, temp, h_den, h_num, v_den, v_num, interlaced);
}

int vp8_resize_frame(const vp8_frame_buffer* src, vp8_frame_buffer* dst,
                     const vp8_resize_temp& temp, int h_den, int h_num, int v_den, int v_num,
                     int interlaced) {
  if (src == nullptr || dst == nullptr || !RatioOk(h_den, h_num) || !RatioOk(v_den, v_num)) {
    return -1;
  }
  const int dw = std::min(ScaledSize(src->y_width, h_den, h_num), dst->y_width);
  const int dh = std::min(ScaledSize(src->y_height, v_den, v_num), dst->y_height);
  const int cw = std::max(dw / 2, 1);
  const int ch = std::max(dh / 2, 1);
  if (vp8_resize_plane(src->y_buffer, src->y_stride, src->y_width, src->y_height, dst->y_buffer,
                       dst->y_stride, dw, dh, temp, h_den, h_num, v_den, v_num, interlaced) != 0) {
    return -1;
  }
  FillEdges(dst->y_buffer, dst->y_stride, dw, dh, dst->y_width, dst->y_height);
  uint8_t* const planes[2][2] = {{src->u_buffer, dst->u_buffer}, {src->v_buffer, dst->v_buffer}};
  for (const auto& plane : planes) {
    if (vp8_resize_plane(plane[0], src->uv_stride, src->uv_width, src->uv_height, plane[1],
                         dst->uv_stride, std::min(cw, dst->uv_width), std::min(ch, dst->uv_height),
                         temp, h_den, h_num, v_den, v_num, interlaced) != 0) {
      return -1;
    }
    FillEdges(plane[1], dst->uv_stride, std::min(cw, dst->uv_width), std::min(ch, dst->uv_height),
              dst->uv_width, dst->uv_height);
  }
  return 0;
}
