/*
 * Feeds images of one or two pixels through the public conversions and compares exact bytes, then
 * passes bad arguments. Such widths are below the SIMD steps, so the portable rows produce the
 * results.
 */
#include "pixan/argb_convert.h"

#include <gtest/gtest.h>

#include <vector>

namespace pixan {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ArgbConvertTest, PixelCases) {
  const uint8_t abgr[4] = {10, 20, 30, 40}, raw[3] = {1, 2, 3}, grey[1] = {77};
  uint8_t out[4];
  ASSERT_EQ(0, ABGRToARGB(abgr, 4, out, 4, 1, 1));
  EXPECT_EQ(Bytes({30, 20, 10, 40}), Bytes(out, out + 4));
  ASSERT_EQ(0, RAWToARGB(raw, 3, out, 4, 1, 1));
  EXPECT_EQ(Bytes({3, 2, 1, 255}), Bytes(out, out + 4));
  ASSERT_EQ(0, I400ToARGB(grey, 1, out, 4, 1, 1));
  EXPECT_EQ(Bytes({77, 77, 77, 255}), Bytes(out, out + 4));
  // White gives the studio-range top, 235, and black the bottom, 16; the alphas 9 and 200 must not
  // count.
  const uint8_t argb[8] = {255, 255, 255, 9, 0, 0, 0, 200};
  uint8_t y[2];
  ASSERT_EQ(0, ARGBToI400(argb, 8, y, 2, 2, 1));
  EXPECT_EQ(Bytes({235, 16}), Bytes(y, y + 2));
}

TEST(ArgbConvertTest, I422NegativeHeightFlipsTheDestination) {
  // Neutral chroma leaves grey, so only luma tells the rows apart: row 1, with 235, must land
  // first.
  const uint8_t y[2] = {16, 235}, u[2] = {128, 128}, v[2] = {128, 128};
  uint8_t out[8];
  ASSERT_EQ(0, I422ToARGB(y, 1, u, 1, v, 1, out, 4, 1, -2));
  EXPECT_EQ(Bytes({253, 253, 253, 255, 0, 0, 0, 255}), Bytes(out, out + 8));
}

TEST(ArgbConvertTest, BadArgumentsWriteNothing) {
  uint8_t src[16] = {}, out[16];
  const Bytes untouched(16, 0xcc);
  auto reset = [&] { std::fill(out, out + 16, 0xcc); };
  reset();
  EXPECT_EQ(-1, ARGBToI400(src, 4, out, 1, 1, 0));
  EXPECT_EQ(-1, ARGBToI400(nullptr, 4, out, 1, 1, 1));
  EXPECT_EQ(-1, I444ToARGB(src, 1, nullptr, 1, src, 1, out, 4, 1, 1));
  EXPECT_EQ(-1, I422ToARGB(src, 1, src, 1, src, 1, out, 4, 0, 1));
  EXPECT_EQ(-1, I411ToARGB(src, 1, src, 1, src, 1, nullptr, 4, 1, 1));
  EXPECT_EQ(-1, I400ToARGB(src, 1, out, 4, -3, 1));
  EXPECT_EQ(-1, ABGRToARGB(nullptr, 4, out, 4, 1, 1));
  EXPECT_EQ(-1, RAWToARGB(src, 3, out, 4, 1, 0));
  // The buffer is filled once, so this one comparison covers all eight calls above.
  EXPECT_EQ(untouched, Bytes(out, out + 16));
}

}  // namespace
}  // namespace pixan
