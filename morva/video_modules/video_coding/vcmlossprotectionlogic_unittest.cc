#include "morva/video_modules/video_coding/vcmlossprotectionlogic.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morva {
namespace {

TEST(VcmLossProtectionLogicTest, LossFilterModes) {
  VCMLossProtectionLogic logic(0);
  struct Step {
    int64_t nowMs;
    uint8_t loss;
    uint8_t maximum;  // the largest of about the last ten seconds
  } steps[] = {
      {0, 10, 10},
      {500, 50, 50},  // the same window
      {1500, 5, 50},  // a new window keeps the last one's maximum
      {11600, 6, 6},  // both older windows are beyond ten seconds
  };
  VCMLossProtectionLogic average(0);
  VCMLossProtectionLogic none(0);
  float filtered = -1.0f;
  int64_t last = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(s.maximum, logic.FilteredLoss(s.nowMs, kMaxFilter, s.loss))
        << s.nowMs;
    EXPECT_EQ(s.loss, none.FilteredLoss(s.nowMs, kNoFilter, s.loss));
    // The average forgets 0.9999 per millisecond.
    if (filtered < 0) {
      filtered = s.loss;
    } else {
      const float a = static_cast<float>(
          std::pow(0.9999f, static_cast<float>(s.nowMs - last)));
      filtered = a * filtered + (1 - a) * s.loss;
    }
    last = s.nowMs;
    EXPECT_EQ(static_cast<uint8_t>(filtered + 0.5f),
              average.FilteredLoss(s.nowMs, kAvgFilter, s.loss))
        << s.nowMs;
  }
}

TEST(VcmLossProtectionLogicTest, MethodSelection) {
  VCMLossProtectionLogic logic(0);
  EXPECT_EQ(kNone, logic.SelectedType());
  EXPECT_FALSE(logic.UpdateMethod());
  EXPECT_FALSE(logic.RemoveMethod(kFec));
  EXPECT_FALSE(logic.SetMethod(kNone));
  EXPECT_TRUE(logic.SetMethod(kFec));
  EXPECT_FALSE(logic.SetMethod(kFec));  // already
  EXPECT_TRUE(logic.SetMethod(kNackFec));
  EXPECT_EQ(kNackFec, logic.SelectedType());
  EXPECT_TRUE(logic.RemoveMethod(kNack));  // another type stays
  EXPECT_EQ(kNackFec, logic.SelectedType());
  EXPECT_TRUE(logic.UpdateMethod());
  logic.Reset(100);
  EXPECT_EQ(kNone, logic.SelectedType());
}

}  // namespace
}  // namespace morva
