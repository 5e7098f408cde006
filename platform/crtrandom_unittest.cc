#include "platform/crtrandom.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

TEST(CrtRandom, SeededSequencesRepeatAndStayInRange) {
  CrtSeedRandom(1);
  // The first values of the classic linear congruential sequence of seed 1.
  EXPECT_EQ(16838, CrtRandom());
  EXPECT_EQ(5758, CrtRandom());
  EXPECT_EQ(10113, CrtRandom());
  CrtSeedRandom(12345);
  std::vector<int> first;
  bool sawHigh = false;
  for (int i = 0; i < 1000; ++i) {
    const int v = CrtRandom();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, kCrtRandomMax);
    sawHigh = sawHigh || v > 30000;
    first.push_back(v);
  }
  EXPECT_TRUE(sawHigh);
  CrtSeedRandom(12345);
  for (int v : first) ASSERT_EQ(v, CrtRandom());
}

}  // namespace
}  // namespace platform
