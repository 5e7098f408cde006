// Portable ARGB operation row kernels and the reciprocal table.
#include "pixan/argb_row.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pixan {

namespace {

// Entries 0 and 255 are set apart from the division. Alpha 0 has no quotient, and alpha 255 must
// leave colour unchanged in the SSE2 form too: with 256, 254 * 257 * 256 >> 16 = 254, while the
// quotient 257 would give 255.
constexpr std::array<uint32_t, 256> MakeReciprocalTable() {
  std::array<uint32_t, 256> table{};
  table[0] = 256;
  for (uint32_t a = 1; a < 255; ++a) table[a] = 65536u / a;
  table[255] = 256;
  return table;
}

constexpr std::array<uint32_t, 256> kReciprocals = MakeReciprocalTable();

uint8_t ClampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

// The macros spell out sixteen groups of sixteen entries. A dropped group would still compile and
// leave zeros at the end of the table, so keep the starts 0 to 240 complete.
const uint32_t kARGBReciprocalTable[256] = {
#define PIXAN_R(i) kReciprocals[i], kReciprocals[i + 1], kReciprocals[i + 2], kReciprocals[i + 3]
#define PIXAN_R16(i) PIXAN_R(i), PIXAN_R(i + 4), PIXAN_R(i + 8), PIXAN_R(i + 12)
    PIXAN_R16(0),   PIXAN_R16(16),  PIXAN_R16(32),  PIXAN_R16(48),
    PIXAN_R16(64),  PIXAN_R16(80),  PIXAN_R16(96),  PIXAN_R16(112),
    PIXAN_R16(128), PIXAN_R16(144), PIXAN_R16(160), PIXAN_R16(176),
    PIXAN_R16(192), PIXAN_R16(208), PIXAN_R16(224), PIXAN_R16(240),
#undef PIXAN_R16
#undef PIXAN_R
};

void ARGBBlendRow(const uint8_t* fg, const uint8_t* bg, uint8_t* dst, int width) {
  for (int x = 0; x < width; ++x, fg += 4, bg += 4, dst += 4) {
    // The weight runs from 1 to 256. At alpha 255 it is 1, and k * 1 >> 8 = 0 leaves the
    // foreground exact. With colour no greater than alpha the sum stays within 255; otherwise it
    // wraps, as 200 + 200 at alpha 0 stores 144.
    const uint32_t w = 256 - fg[3];
    for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>(fg[c] + ((bg[c] * w) >> 8));
    dst[3] = 255;
  }
}

void ARGBAttenuateRow(const uint8_t* src, uint8_t* dst, int width) {
  for (int x = 0; x < width; ++x, src += 4, dst += 4) {
    const uint32_t a = src[3];
    // The largest product, 255 * 255 * 66049 = 4294836225, just fits 32 unsigned bits and gives
    // 255. A larger factor would overflow.
    for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>((src[c] * a * 66049u) >> 24);
    dst[3] = src[3];
  }
}

void ARGBUnattenuateRow(const uint8_t* src, uint8_t* dst, int width) {
  for (int x = 0; x < width; ++x, src += 4, dst += 4) {
    const uint32_t a = src[3];
    const uint32_t r = kARGBReciprocalTable[a];
    for (int c = 0; c < 3; ++c) {
      // Colour greater than alpha needs the limit: 200 at alpha 64 gives 200 * 1024 >> 8 = 800,
      // stored as 255.
      dst[c] = a == 0 ? src[c] : static_cast<uint8_t>(std::min<uint32_t>(255, (src[c] * r) >> 8));
    }
    dst[3] = src[3];
  }
}

void ARGBGrayRow(uint8_t* row, int width) {
  for (int x = 0; x < width; ++x, row += 4) {
    // The weights add up to 256, so white stays 255 and the result needs no clamp.
    const uint8_t g = static_cast<uint8_t>((row[0] * 28 + row[1] * 152 + row[2] * 76) >> 8);
    row[0] = row[1] = row[2] = g;
  }
}

void ARGBColorMatrixRow(uint8_t* row, const int8_t* m, int width) {
  for (int x = 0; x < width; ++x, row += 4) {
    // All four inputs are read before a byte is stored, so the new blue cannot enter the green and
    // red sums.
    const int b = row[0], g = row[1], r = row[2], a = row[3];
    uint8_t out[3];
    for (int c = 0; c < 3; ++c) {
      const int8_t* k = m + 4 * c;
      // The sum is at most 4 * 255 * 128 in size and cannot overflow an int. A negative one stays
      // negative through the shift and clamps to 0.
      out[c] = ClampByte((b * k[0] + g * k[1] + r * k[2] + a * k[3]) >> 7);
    }
    row[0] = out[0];
    row[1] = out[1];
    row[2] = out[2];
  }
}

void ARGBColorTableRow(uint8_t* row, const uint8_t* table, int width) {
  for (int x = 0; x < width; ++x, row += 4) {
    for (int c = 0; c < 4; ++c) row[c] = table[4 * row[c] + c];
  }
}

void ARGBQuantizeRow(uint8_t* row, int scale, int interval_size, int interval_offset,
                     int width) {
  const uint32_t s = static_cast<uint32_t>(scale);
  for (int x = 0; x < width; ++x, row += 4) {
    for (int c = 0; c < 3; ++c) {
      // The 64-bit product keeps a full 32-bit scale exact. The unsigned arithmetic after it
      // wraps, so a negative offset still subtracts modulo 256.
      const uint32_t q = static_cast<uint32_t>((uint64_t{row[c]} * s) >> 16);
      row[c] = static_cast<uint8_t>(q * static_cast<uint32_t>(interval_size) +
                                    static_cast<uint32_t>(interval_offset));
    }
  }
}

void ComputeCumulativeSumRow(const uint8_t* row, int32_t* cumsum, const int32_t* previous,
                             int width) {
  uint32_t sum[4] = {0, 0, 0, 0};
  for (int x = 0; x < width; ++x, row += 4, cumsum += 4, previous += 4) {
    for (int c = 0; c < 4; ++c) {
      sum[c] += row[c];
      // The first row of a table needs a |previous| row of zeros. Unsigned addition makes the wrap
      // well defined, and the box kernels undo it by subtracting modulo 2^32.
      cumsum[c] = static_cast<int32_t>(sum[c] + static_cast<uint32_t>(previous[c]));
    }
  }
}

void CumulativeSumToAverage(const int32_t* top, const int32_t* bottom, int box_entries,
                            int area, uint8_t* dst, int count) {
  const int w = box_entries;
  for (int i = 0; i < count; ++i, top += 4, bottom += 4, dst += 4) {
    for (int c = 0; c < 4; ++c) {
      // The table wraps at 32 bits; the box sum is right modulo 2^32. The
      // division is exact: a product with a rounded reciprocal can fall just
      // below a whole value, so a uniform 7x7 box of 100 would come out 99.
      const uint32_t sum = static_cast<uint32_t>(top[c]) - static_cast<uint32_t>(top[w + c]) -
                           static_cast<uint32_t>(bottom[c]) +
                           static_cast<uint32_t>(bottom[w + c]);
      // The box sum, at most 255 * area, must fit a signed 32-bit value for this cast to keep it.
      dst[c] = static_cast<uint8_t>(static_cast<int32_t>(sum) / area);
    }
  }
}

void ClippedBoxAverages(const int32_t* top, const int32_t* bottom, int x0, int x1, int radius,
                        int width, int rows, uint8_t* dst) {
  for (int x = x0; x < x1; ++x) {
    // With width 5 and radius 2, pixel 0 takes columns 0 to 2 and pixel 4 takes columns 2 to 4, so
    // the area must be worked out per pixel.
    const int cl = std::max(x - radius, 0), cr = std::min(x + radius, width - 1);
    const int area = (cr - cl + 1) * rows;
    for (int c = 0; c < 4; ++c) {
      uint32_t sum = static_cast<uint32_t>(bottom[4 * cr + c]) -
                     static_cast<uint32_t>(top[4 * cr + c]);
      // The table holds no zero column on the left. For a box starting at column 0 the subtraction
      // is skipped, since it would read before the row.
      if (cl > 0) {
        sum += static_cast<uint32_t>(top[4 * (cl - 1) + c]) -
               static_cast<uint32_t>(bottom[4 * (cl - 1) + c]);
      }
      dst[4 * x + c] = static_cast<uint8_t>(static_cast<int32_t>(sum) / area);
    }
  }
}

void ScaleARGBFilterRows(uint8_t* dst, const uint8_t* src, ptrdiff_t src_distance, int width,
                         int f) {
  // Without this return the final copy would read the pixel before |dst|.
  if (width <= 0) return;
  const uint8_t* src1 = src + src_distance;
  const int f0 = 256 - f;
  int x = 0;
  // An odd width runs one pixel over: 3 ends with x = 4, and the copy lands in the fifth pixel.
  for (; x < width; x += 2) {
    for (int i = 0; i < 8; ++i) {
      const int at = 4 * x + i;
      dst[at] = static_cast<uint8_t>((src[at] * f0 + src1[at] * f) >> 8);
    }
  }
  // |x| pixels computed; the last of them once more after them.
  for (int c = 0; c < 4; ++c) dst[4 * x + c] = dst[4 * (x - 1) + c];
}

void ARGBFilterRowsBounded(uint8_t* dst, const uint8_t* src0, const uint8_t* src1, int width,
                           int f, bool ssse3) {
  auto filter = [ssse3](uint8_t* out, const uint8_t* a, const uint8_t* b, int n, int weight) {
#if defined(PIXAN_X86)
    if (ssse3) {
      ScaleARGBFilterRows_SSSE3(out, a, b - a, n, weight);
      return;
    }
#else
    (void)ssse3;
#endif
    ScaleARGBFilterRows(out, a, b - a, n, weight);
  };
  const int step = ssse3 ? 4 : 2;
  const int whole = width / step * step;
  // The whole steps must come first: the kernel's extra copies land where the remaining pixels go
  // and are then overwritten.
  if (whole > 0) filter(dst, src0, src1, whole, f);
  const int rest = width - whole;
  if (rest > 0) {
    alignas(16) uint8_t in[2][16] = {};
    // Room for four computed pixels and the four copies the SSSE3 kernel adds.
    alignas(16) uint8_t out[32];
    std::memcpy(in[0], src0 + 4 * whole, 4 * static_cast<size_t>(rest));
    std::memcpy(in[1], src1 + 4 * whole, 4 * static_cast<size_t>(rest));
    filter(out, in[0], in[1], rest, f);
    std::memcpy(dst + 4 * whole, out, 4 * static_cast<size_t>(rest));
  }
  // |width| must be at least 1. For width 7 with SSSE3, pixel 7 still holds a copy of pixel 3 from
  // the first call; this replaces it with pixel 6.
  std::memcpy(dst + 4 * width, dst + 4 * (width - 1), 4);
}

}  // namespace pixan
