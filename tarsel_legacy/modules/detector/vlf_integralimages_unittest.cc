/*
 * Compares the integral tables with sums formed by plain loops over small images, then checks on a
 * large white image that the square sums wrap at 32 bits while the value sums still fit.
 */
#include "tarsel_legacy/modules/detector/vlf_integralimages.h"

#include <gtest/gtest.h>

#include <vector>

TEST(VlfIntegralImagesTest, StridedTablesAgainstDirectSums) {
  // Rows of |stride| bytes; the bytes past each row's width (255) must not
  // count. Widths below, at and past the eight-pixel steps.
  struct Case {
    int32 width, height, stride;
  };
  // With SSE2, width 7 uses the single-pixel loop only, 8 is one full step, and 21 is two steps
  // and five single pixels. Zero width or height leaves just the zero border.
  for (const Case& k : {Case{7, 5, 9}, Case{8, 3, 8}, Case{21, 4, 24}, Case{0, 3, 2}, Case{5, 0, 5}}) {
    const int32 wL = k.width, hL = k.height, strideL = k.stride;
    std::vector<uint8> dataL(strideL * hL);
    for (size_t i = 0; i < dataL.size(); ++i) {
      dataL[i] = static_cast<uint8>(static_cast<int32>(i % strideL) < wL ? (i * 37 + 200) % 256 : 255);
    }
    // Starting from −1 shows that the functions write the zero row and column themselves.
    std::vector<int32> sumL((wL + 1) * (hL + 1), -1), sqL(sumL.size(), -1), onlyL(sumL.size(), -1);
    integralImages(dataL.data(), strideL, wL, hL, sumL.data(), sqL.data());
    integralImage(dataL.data(), strideL, wL, hL, onlyL.data());
    EXPECT_EQ(onlyL, sumL) << wL;
    for (int32 r = 0; r <= hL; ++r) {
      for (int32 c = 0; c <= wL; ++c) {
        int64 wantL = 0, wantSqL = 0;
        for (int32 y = 0; y < r; ++y) {
          for (int32 x = 0; x < c; ++x) {
            wantL += dataL[y * strideL + x];
            wantSqL += dataL[y * strideL + x] * dataL[y * strideL + x];
          }
        }
        // The largest case has 84 pixels, so even its squares total at most 84 · 65,025 =
        // 5,462,100 and nothing wraps here.
        ASSERT_EQ(sumL[r * (wL + 1) + c], wantL) << wL << ": " << r << " " << c;
        ASSERT_EQ(sqL[r * (wL + 1) + c], wantSqL) << wL << ": " << r << " " << c;
      }
    }
  }
}

TEST(VlfIntegralImagesTest, SquareSumsWrapAt32Bits) {
  // 300 × 300 white pixels: the squares total 5,852,250,000, past 2^32.
  const int32 nL = 300;
  std::vector<uint8> dataL(nL * nL, 255);
  std::vector<int32> sumL((nL + 1) * (nL + 1)), sqL(sumL.size());
  integralImages(dataL.data(), nL, nL, nL, sumL.data(), sqL.data());
  EXPECT_EQ(static_cast<uint32>(sqL.back()), static_cast<uint32>(5852250000ull & 0xFFFFFFFFull));
  // The values total 22,950,000, which fits a signed entry, so no cast is needed.
  EXPECT_EQ(sumL.back(), 255 * nL * nL);
  // A window's sum of squares from four wrapped entries is exact.
  const auto atL = [&](int32 r, int32 c) { return static_cast<uint32>(sqL[r * (nL + 1) + c]); };
  // Columns 10 to 299 over all rows. The unsigned subtraction wraps by definition, and the
  // unsigned product on the right is reduced modulo 2^32 in the same way.
  EXPECT_EQ(atL(300, 300) - atL(0, 300) - atL(300, 10) + atL(0, 10), 255u * 255u * 290u * 300u);
}
