/*
 * Pins the edges of the wrap windows for sequence numbers and time stamps, with pairs just inside
 * and just outside them.
 */
#include "morva/video_modules/video_coding/jitterbuffercommon.h"

#include <gtest/gtest.h>

namespace morva {
namespace {

TEST(JitterBufferCommonTest, LatestSequenceNumberAcrossTheWrap) {
  // 254 and 65281 are the last values inside the window; moving either one step, to 255 or 65280,
  // brings back the plain comparison.
  struct Case {
    int32_t a, b, latest;
  } cases[] = {
      {65535, 0, 0},     {0, 65535, 0},       {65530, 3, 3},
      {3, 65530, 3},     {100, 200, 200},     {200, 100, 200},
      {254, 65281, 254}, {255, 65281, 65281}, {254, 65280, 65280},
      {-1, 7, 7},        {7, -1, 7},          {-1, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.latest, LatestSequenceNumber(c.a, c.b)) << c.a << " " << c.b;
  }
}

TEST(JitterBufferCommonTest, LatestTimestampAcrossTheWrap) {
  // Both limits are exclusive, so 0xFFFF0000 and 0xFFFF each fall back to the larger value.
  struct Case {
    uint32_t a, b, latest;
  } cases[] = {
      {0xFFFFFFF0u, 5, 5},
      {5, 0xFFFFFFF0u, 5},
      {1000, 2000, 2000},
      {0xFFFF0000u, 5, 0xFFFF0000u},  // not past the wrap window
      {0xFFFF0001u, 0xFFFEu, 0xFFFEu},
      {0xFFFF0001u, 0xFFFFu, 0xFFFF0001u},  // 0xFFFF is not below it
      {7, 7, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.latest, LatestTimestamp(c.a, c.b)) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace morva
