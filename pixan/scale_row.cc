// Portable row kernels of the plane scaler.
#include "pixan/scale_row.h"

namespace pixan {

namespace {

void PointEvery(const uint8_t* src, uint8_t* dst, int dst_width, int step) {
  for (int x = 0; x < dst_width; ++x) dst[x] = src[static_cast<ptrdiff_t>(x) * step];
}

// Sum of the |n| by |n| block whose top-left byte is |src|.
int BlockSum(const uint8_t* src, ptrdiff_t src_stride, int n) {
  int sum = 0;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) sum += src[r * src_stride + c];
  }
  return sum;
}

// The 3/4 horizontal rule on the group of 4 bytes at |s|, output |k|.
int Down34Column(const uint8_t* s, int k) {
  // The 2 and the 1 added before the shifts round to nearest, halves upward. Bytes 100 and 20 give
  // (300 + 20 + 2) >> 2 = 80 for output 0.
  switch (k) {
    case 0:
      return (3 * s[0] + s[1] + 2) >> 2;
    case 1:
      return (s[1] + s[2] + 1) >> 1;
    default:
      return (s[2] + 3 * s[3] + 2) >> 2;
  }
}

// Sum of |rows| rows of |cols| bytes starting at |s|.
int RectSum(const uint8_t* s, ptrdiff_t stride, int rows, int cols) {
  int sum = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) sum += s[r * stride + c];
  }
  return sum;
}

}  // namespace

void ScaleRowDown2(const uint8_t* src, ptrdiff_t, uint8_t* dst, int dst_width) {
  PointEvery(src, dst, dst_width, 2);
}
void ScaleRowDown4(const uint8_t* src, ptrdiff_t, uint8_t* dst, int dst_width) {
  PointEvery(src, dst, dst_width, 4);
}
void ScaleRowDown8(const uint8_t* src, ptrdiff_t, uint8_t* dst, int dst_width) {
  PointEvery(src, dst, dst_width, 8);
}

void ScaleRowDown34(const uint8_t* src, ptrdiff_t, uint8_t* dst, int dst_width) {
  static constexpr int kPick[3] = {0, 1, 3};
  for (int x = 0; x < dst_width; ++x) dst[x] = src[(x / 3) * 4 + kPick[x % 3]];
}

void ScaleRowDown38(const uint8_t* src, ptrdiff_t, uint8_t* dst, int dst_width) {
  for (int x = 0; x < dst_width; ++x) dst[x] = src[(x / 3) * 8 + (x % 3) * 3];
}

void ScaleRowDown2Int(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width) {
  for (int x = 0; x < dst_width; ++x) {
    // Adding half the divisor rounds halves up: a block of 1, 1, 2, 2 sums to 6, and (6 + 2) >> 2
    // is 2.
    dst[x] = static_cast<uint8_t>((BlockSum(src + 2 * x, src_stride, 2) + 2) >> 2);
  }
}

void ScaleRowDown4Int(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width) {
  for (int x = 0; x < dst_width; ++x) {
    dst[x] = static_cast<uint8_t>((BlockSum(src + 4 * x, src_stride, 4) + 8) >> 4);
  }
}

void ScaleRowDown8Int(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int dst_width) {
  // Each row holds 4 by 4 averages at twice the output width, so a dst_width above
  // kScaleDown8MaxWidth would overrun it. The final 2 by 2 pass uses the fixed distance between
  // the two arrays as its stride, whatever the width. Rounding happens in both passes.
  uint8_t quarters[2][2 * kScaleDown8MaxWidth];
  ScaleRowDown4Int(src, src_stride, quarters[0], 2 * dst_width);
  ScaleRowDown4Int(src + 4 * src_stride, src_stride, quarters[1], 2 * dst_width);
  ScaleRowDown2Int(quarters[0], quarters[1] - quarters[0], dst, dst_width);
}

void ScaleRowDown34_0_Int(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                          int dst_width) {
  for (int x = 0; x < dst_width; ++x) {
    const uint8_t* s = src + (x / 3) * 4;
    // Both rows are reduced across before being blended. The row at src weighs three times its
    // neighbour, which lies above it when the stride is negative.
    const int a = Down34Column(s, x % 3), b = Down34Column(s + src_stride, x % 3);
    dst[x] = static_cast<uint8_t>((3 * a + b + 2) >> 2);
  }
}

void ScaleRowDown34_1_Int(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                          int dst_width) {
  for (int x = 0; x < dst_width; ++x) {
    const uint8_t* s = src + (x / 3) * 4;
    const int a = Down34Column(s, x % 3), b = Down34Column(s + src_stride, x % 3);
    dst[x] = static_cast<uint8_t>((a + b + 1) >> 1);
  }
}

void ScaleRowDown38_3_Int(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                          int dst_width) {
  for (int x = 0; x < dst_width; ++x) {
    const uint8_t* s = src + (x / 3) * 8 + (x % 3) * 3;
    // Eight columns split into 3, 3 and 2, so the third output averages 6 bytes instead of 9. The
    // factors are 65536 / 6 and 65536 / 9 cut to whole numbers, so flat areas can darken by one:
    // nine bytes of 100 give 900 * 7281 >> 16 = 99.
    const bool last = x % 3 == 2;
    const int sum = RectSum(s, src_stride, 3, last ? 2 : 3);
    dst[x] = static_cast<uint8_t>((sum * (last ? 10922 : 7281)) >> 16);
  }
}

void ScaleRowDown38_2_Int(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                          int dst_width) {
  for (int x = 0; x < dst_width; ++x) {
    const uint8_t* s = src + (x / 3) * 8 + (x % 3) * 3;
    if (x % 3 == 2) {
      // Four bytes divide exactly by a shift, so a flat 100 stays 100 here, while the six-byte
      // case below gives 600 * 10922 >> 16 = 99.
      dst[x] = static_cast<uint8_t>(RectSum(s, src_stride, 2, 2) >> 2);
    } else {
      dst[x] = static_cast<uint8_t>((RectSum(s, src_stride, 2, 3) * 10922) >> 16);
    }
  }
}

void ScaleFilterRows(uint8_t* dst, const uint8_t* src, ptrdiff_t src_stride, int width,
                     int fraction) {
  const uint8_t* next = src + src_stride;
  for (int x = 0; x < width; ++x) {
    dst[x] = static_cast<uint8_t>((src[x] * (256 - fraction) + next[x] * fraction) >> 8);
  }
  // The destination needs room for width + 1 bytes, and the width must be at least 1.
  // ScaleFilterCols reads this copy as the right neighbour of the last byte.
  dst[width] = dst[width - 1];
}

void ScaleFilterCols(uint8_t* dst, const uint8_t* src, int dst_width, int x, int dx) {
  for (int j = 0; j < dst_width; ++j) {
    const int p = x >> 16;
    const int q = x & 0xffff;
    dst[j] = static_cast<uint8_t>(src[p] + (((src[p + 1] - src[p]) * q) >> 16));
    x += dx;
  }
}

void ScaleAddRows(const uint8_t* src, ptrdiff_t src_stride, uint16_t* dst, int width,
                  int rows) {
  for (int x = 0; x < width; ++x) {
    unsigned sum = 0;
    for (int r = 0; r < rows; ++r) sum += src[r * src_stride + x];
    dst[x] = static_cast<uint16_t>(sum);
  }
}

void ScaleAddCols(const uint16_t* sums, uint8_t* dst, int dst_width, int x, int dx,
                  int src_width, int rows) {
  for (int j = 0; j < dst_width; ++j) {
    const int start = x >> 16;
    const int64_t next = static_cast<int64_t>(x) + dx;
    // The last box is cut at the source width, and the count below uses the trimmed size. A dx
    // under 65536 could leave a box empty and make the divisor zero.
    const int end =
        static_cast<int>(next < (static_cast<int64_t>(src_width) << 16) ? next >> 16 : src_width);
    unsigned sum = 0;
    for (int c = start; c < end; ++c) sum += sums[c];
    // The reciprocal is truncated, so results can fall one below the exact division in
    // ScalePlaneBoxRow: nine bytes of 255 sum to 2295, and 2295 * 7281 >> 16 is 254.
    const unsigned factor = 65536u / static_cast<unsigned>(rows * (end - start));
    dst[j] = static_cast<uint8_t>((static_cast<uint64_t>(sum) * factor) >> 16);
    x = static_cast<int>(next);
  }
}

}  // namespace pixan
