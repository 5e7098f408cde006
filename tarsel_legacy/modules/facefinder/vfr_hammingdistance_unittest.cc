/*
 * Checks both distance functions against known extremes, a plain popcount sum and each other,
 * since they count bits by different methods.
 */
#include "tarsel_legacy/modules/facefinder/vfr_hammingdistance.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

TEST(VfrHammingDistanceTest, SelfComplementAndRandomCodes) {
  std::mt19937 randomL(5);
  // 37 words make nine four-word steps and one single word; 7 words take one step of each size.
  std::vector<uint32> aL(37), bL(37), notL(37);
  for (int32 i = 0; i < 37; ++i) {
    aL[i] = randomL();
    bL[i] = randomL();
    notL[i] = ~aL[i];
  }
  // Every count of words walks the four-, two- and one-word steps.
  for (int32 n : {0, 1, 2, 3, 4, 5, 6, 7, 32, 37}) {
    EXPECT_EQ(hammingDistanceWords(aL.data(), aL.data(), n), 0u) << n;
    EXPECT_EQ(hammingDistanceWords(aL.data(), notL.data(), n), 32u * n) << n;
    uint32 wantL = 0;
    for (int32 i = 0; i < n; ++i) wantL += std::popcount(aL[i] ^ bL[i]);
    EXPECT_EQ(hammingDistanceWords(aL.data(), bL.data(), n), wantL) << n;
  }
  // A negative count must read nothing and give 0.
  EXPECT_EQ(hammingDistanceWords(aL.data(), notL.data(), -3), 0u);
  EXPECT_EQ(hammingDistance1024(aL.data(), aL.data()), 0u);
  EXPECT_EQ(hammingDistance1024(aL.data(), notL.data()), 1024u);
  EXPECT_EQ(hammingDistance1024(aL.data(), bL.data()), hammingDistanceWords(aL.data(), bL.data(), 32));
}
