// Box blur over the cumulative-sum table: every output pixel against a
// direct average of its clipped box, uniform images unchanged, in place equal
// to out of place, and the argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "pixan/argb_ops.h"
#include "pixan/cpuid.h"

namespace pixan {
namespace {

using Bytes = std::vector<uint8_t>;

// The average the chosen kernel gives: SSE2 rounds sum * (1.0f / area) to
// nearest, the portable form divides and truncates.
uint8_t ModelAverage(int sum, int area) {
  if (TestCpuFlag(kCpuFlagSSE2)) {
    const float v = std::nearbyint(static_cast<float>(sum) * (1.0f / static_cast<float>(area)));
    return static_cast<uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
  }
  return static_cast<uint8_t>(sum / area);
}

Bytes ModelBlur(const Bytes& src, int w, int h, int r) {
  Bytes out(src.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int y0 = std::max(y - r, 0), y1 = std::min(y + r, h - 1);
      const int x0 = std::max(x - r, 0), x1 = std::min(x + r, w - 1);
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int yy = y0; yy <= y1; ++yy) {
          for (int xx = x0; xx <= x1; ++xx) sum += src[4 * (yy * w + xx) + c];
        }
        out[4 * (y * w + x) + c] = ModelAverage(sum, (y1 - y0 + 1) * (x1 - x0 + 1));
      }
    }
  }
  return out;
}

int Blur(const Bytes& src, Bytes& dst, int w, int h, int r) {
  std::vector<int32_t> ring(static_cast<size_t>(2 * r + 2) * 4 * w, -1);
  return ARGBBlur(src.data(), 4 * w, dst.data(), 4 * w, ring.data(), 4 * w, w, h, r);
}

TEST(ARGBBlurTest, EveryPixelIsItsClippedBoxAverage) {
  struct Case {
    int w, h, r;
  };
  // The 5 x 5 radius-1 image holds the corner boxes (rows and columns 0..1,
  // 3..4) and the centre box 1..3; the others have widths below 2r + 1,
  // one-pixel rows and columns, and radius = height.
  const Case cases[] = {{5, 5, 1}, {17, 9, 3}, {4, 6, 3}, {1, 7, 2}, {9, 1, 1},
                        {1, 1, 1}, {40, 12, 12}, {33, 30, 5}};
  std::mt19937 rng(3);
  for (const Case& c : cases) {
    Bytes src(4 * c.w * c.h), dst(src.size(), 0);
    for (auto& v : src) v = static_cast<uint8_t>(rng());
    ASSERT_EQ(Blur(src, dst, c.w, c.h, c.r), 0);
    EXPECT_EQ(dst, ModelBlur(src, c.w, c.h, c.r)) << c.w << "x" << c.h << " r " << c.r;
    Bytes in_place = src;
    ASSERT_EQ(Blur(in_place, in_place, c.w, c.h, c.r), 0);
    EXPECT_EQ(in_place, dst) << "in place " << c.w << "x" << c.h;
  }
}

TEST(ARGBBlurTest, UniformImageStaysUnchanged) {
  for (int v : {1, 2, 100, 128, 200, 254, 255}) {
    for (int r : {1, 3, 7}) {
      const Bytes src = [&] {
        Bytes b(4 * 20 * 16);
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 - v : v);
        return b;
      }();
      Bytes dst(src.size(), 0);
      ASSERT_EQ(Blur(src, dst, 20, 16, r), 0);
      EXPECT_EQ(dst, src) << "value " << v << " radius " << r;
    }
  }
}

TEST(ARGBBlurTest, ChecksAndNegativeHeight) {
  Bytes src(4 * 4 * 4, 9), dst(src.size(), 0);
  std::vector<int32_t> ring(4 * 4 * 12);
  const int failures[] = {
      ARGBBlur(nullptr, 16, dst.data(), 16, ring.data(), 16, 4, 4, 1),
      ARGBBlur(src.data(), 16, dst.data(), 16, nullptr, 16, 4, 4, 1),
      ARGBBlur(src.data(), 16, dst.data(), 16, ring.data(), 16, 0, 4, 1),
      ARGBBlur(src.data(), 16, dst.data(), 16, ring.data(), 16, 4, 0, 1),
      ARGBBlur(src.data(), 16, dst.data(), 16, ring.data(), 16, 4, 4, 0),
      ARGBBlur(src.data(), 16, dst.data(), 16, ring.data(), 16, 4, 4, 5),
      ARGBBlur(src.data(), 16, dst.data(), 16, ring.data(), 16, 4, -4, 5),
      ARGBBlur(src.data(), 16, dst.data(), 16, ring.data(), 15, 4, 4, 1),
  };
  for (size_t i = 0; i < std::size(failures); ++i) EXPECT_EQ(failures[i], -1) << i;
  EXPECT_EQ(ARGBBlur(src.data(), 16, dst.data(), 16, ring.data(), 16, 4, -4, 1), 0);
  EXPECT_EQ(dst, Bytes(dst.size(), 0));

  const uint8_t pixel[4] = {1, 2, 3, 4};
  int32_t table[4] = {9, 9, 9, 9};
  ASSERT_EQ(ARGBComputeCumulativeSum(pixel, 4, table, 4, 1, 1), 0);
  EXPECT_EQ(std::vector<int32_t>(table, table + 4), (std::vector<int32_t>{1, 2, 3, 4}));
  // Two rows of two pixels: sums above and to the left.
  const uint8_t two[16] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
  int32_t t2[16];
  ASSERT_EQ(ARGBComputeCumulativeSum(two, 8, t2, 8, 2, 2), 0);
  EXPECT_EQ(t2[4], 3);
  EXPECT_EQ(t2[12], 10);
  EXPECT_EQ(ARGBComputeCumulativeSum(two, 8, t2, 8, 2, 0), -1);
  EXPECT_EQ(ARGBComputeCumulativeSum(nullptr, 8, t2, 8, 2, 2), -1);
}

}  // namespace
}  // namespace pixan
