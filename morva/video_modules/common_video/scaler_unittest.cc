/*
 * Checks the scaler's return codes and how it treats the destination buffer. One test walks
 * through the failing calls around Set; the other scales flat planes to odd and even sizes and
 * looks at the bytes next to the plane borders, where a wrong offset would show.
 */
#include "morva/video_modules/common_video/scaler.h"

#include <gtest/gtest.h>

#include <vector>

namespace morva {
namespace {

TEST(ScalerTest, SetAndScaleErrors) {
  Scaler scaler;
  std::vector<uint8_t> src(I420FrameLength(4, 4), 100);
  uint8_t* dst = nullptr;
  int32_t dstSize = 0;
  EXPECT_EQ(-2, scaler.Scale(src.data(), &dst, &dstSize));
  EXPECT_EQ(-1, scaler.Set(4, 4, 2, 2, kI420, kYV12, kScaleBox));
  EXPECT_EQ(-1, scaler.Set(4, 4, 2, 2, kRGB24, kRGB24, kScaleBox));
  EXPECT_EQ(-1, scaler.Set(0, 4, 2, 2, kI420, kI420, kScaleBox));
  EXPECT_EQ(-1, scaler.Set(4, 4, 2, -1, kI420, kI420, kScaleBox));
  // The four rejected calls above have not set the scaler, so this is still the answer of an unset
  // one.
  EXPECT_EQ(-2, scaler.Scale(src.data(), &dst, &dstSize));
  for (VideoType type : {kI420, kIYUV, kYV12}) {
    EXPECT_EQ(0, scaler.Set(4, 4, 2, 2, type, type, kScaleBox));
  }
  EXPECT_EQ(-1, scaler.Scale(nullptr, &dst, &dstSize));
  // A failed Set leaves the scaler unset.
  EXPECT_EQ(-1, scaler.Set(4, 4, 2, 2, kI420, kNV12, kScaleBox));
  EXPECT_EQ(-2, scaler.Scale(src.data(), &dst, &dstSize));
  // The failing calls return before the allocation, so the pointer is still null and there is
  // nothing to free.
  EXPECT_EQ(nullptr, dst);
}

TEST(ScalerTest, GrowsTheDestinationForOddSizes) {
  Scaler scaler;
  // In the first case 5x3 and 3x5 both need 27 bytes: 15 luma and two chroma planes of 6, from 3 *
  // 2 and 2 * 3.
  const struct {
    int32_t sw, sh, dw, dh;
  } cases[] = {{5, 3, 3, 5}, {640, 480, 321, 241}, {7, 7, 14, 14}};
  for (const auto& c : cases) {
    ASSERT_EQ(0, scaler.Set(c.sw, c.sh, c.dw, c.dh, kI420, kI420, kScalePoint));
    // Flat planes stay flat at any size: Y 16, U 128, V 240.
    const uint64_t luma = uint64_t(c.sw) * c.sh;
    const uint64_t chroma = uint64_t((c.sw + 1) / 2) * ((c.sh + 1) / 2);
    std::vector<uint8_t> src(I420FrameLength(c.sw, c.sh), 16);
    std::fill(src.begin() + luma, src.begin() + luma + chroma, 128);
    std::fill(src.begin() + luma + chroma, src.end(), 240);
    // A buffer too small is replaced by one of the exact size.
    int32_t dstSize = 4;
    // Has to come from new[], since Scale frees a buffer that is too small with delete[].
    uint8_t* dst = new uint8_t[4];
    ASSERT_EQ(0, scaler.Scale(src.data(), &dst, &dstSize));
    const uint64_t dLuma = uint64_t(c.dw) * c.dh;
    const uint64_t dChroma = uint64_t((c.dw + 1) / 2) * ((c.dh + 1) / 2);
    ASSERT_EQ(int32_t(dLuma + 2 * dChroma), dstSize);
    // The last luma byte, both ends of U and both ends of V pin down the three plane offsets.
    EXPECT_EQ(16, dst[dLuma - 1]);
    EXPECT_EQ(128, dst[dLuma]);
    EXPECT_EQ(128, dst[dLuma + dChroma - 1]);
    EXPECT_EQ(240, dst[dLuma + dChroma]);
    EXPECT_EQ(240, dst[dstSize - 1]);
    // A large enough one is kept.
    uint8_t* kept = dst;
    ASSERT_EQ(0, scaler.Scale(src.data(), &dst, &dstSize));
    EXPECT_EQ(kept, dst);
    delete[] dst;
  }
}

}  // namespace
}  // namespace morva
