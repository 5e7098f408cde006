#include "morva/video_modules/video_coding/vcmtimestampmap.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace morva {
namespace {

TEST(VcmTimestampMapTest, HoldsOneLessThanItsPlacesAndDropsOlderOnPop) {
  int data[12];
  VCMTimestampMap map(10);
  // Time stamps 100, 102, ... 116.
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(0, map.Add(100 + 2 * i, &data[i]));
  // The tenth drops the oldest.
  EXPECT_EQ(-1, map.Add(118, &data[9]));
  EXPECT_EQ(nullptr, map.Pop(100));
  // One never added drops the older ones, not the newer.
  EXPECT_EQ(nullptr, map.Pop(105));
  EXPECT_EQ(nullptr, map.Pop(104));
  EXPECT_EQ(&data[3], map.Pop(106));
  EXPECT_EQ(&data[9], map.Pop(118));
  EXPECT_EQ(nullptr, map.Pop(118));
  // Order across the wrap of the time stamps.
  map.Reset();
  map.Add(0xFFFFFF00u, &data[10]);
  map.Add(0x100u, &data[11]);
  EXPECT_EQ(&data[11], map.Pop(0x100u));
  EXPECT_EQ(nullptr, map.Pop(0xFFFFFF00u));
  VCMTimestampMap defaulted(0);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(0, defaulted.Add(i, &data[0]));
  EXPECT_EQ(-1, defaulted.Add(9, &data[0]));
}

}  // namespace
}  // namespace morva
