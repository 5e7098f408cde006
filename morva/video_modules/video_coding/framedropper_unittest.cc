#include "morva/video_modules/video_coding/framedropper.h"

#include <gtest/gtest.h>

#include <string>

namespace morva {
namespace {

// Keeps the bucket between its maximum and 1.3 times it for |leaks| frame
// intervals, so that the drop ratio takes |leaks| samples of 1.
void DropperAboveMaximum(FrameDropper& dropper, int leaks) {
  dropper.SetRates(300, 30);  // maximum 150 kbit, 10 kbit a frame
  dropper.Fill(21250, true);  // 170 kbit
  for (int i = 0; i < leaks; ++i) {
    dropper.Fill(1250, true);
    dropper.Leak(30);
  }
}

TEST(FrameDropperTest, DropRatioBecomesAPattern) {
  struct Case {
    int leaks;            // ratio 1 - 0.9^leaks
    const char* pattern;  // D dropped, K kept
  } cases[] = {
      {12, "DDDKDDDKDDDK"},  // about 0.72: three of four dropped
      {3, "DKKKDKKKDKKK"},   // about 0.27: one of four
      {0, "KKKKKKKKKKKK"},
  };
  for (const Case& c : cases) {
    FrameDropper dropper;
    DropperAboveMaximum(dropper, c.leaks);
    std::string pattern;
    for (int i = 0; i < 12; ++i) pattern += dropper.DropFrame() ? 'D' : 'K';
    EXPECT_EQ(c.pattern, pattern) << c.leaks << " " << dropper.DropRatio();
    // What is sent of 30 frames a second.
    EXPECT_FLOAT_EQ(30.0f * (1.0f - dropper.DropRatio()),
                    dropper.ActualFrameRate(30));
  }
  FrameDropper disabled;
  DropperAboveMaximum(disabled, 12);
  disabled.Enable(false);
  EXPECT_FALSE(disabled.DropFrame());
  EXPECT_EQ(30.0f, disabled.ActualFrameRate(30));
}

TEST(FrameDropperTest, KeyFramesAddTheirExcessAndPayTheAverageBack) {
  FrameDropper dropper;
  dropper.SetRates(30, 30);    // 1 kbit a frame
  dropper.Fill(12500, false);  // 100 kbit: the first sets the average
  EXPECT_FLOAT_EQ(0.0f, dropper.Accumulator());
  dropper.Fill(25000, false);  // twice that: the average becomes 110
  EXPECT_NEAR(90.0f, dropper.Accumulator(), 1e-3);
  // The next 15 frames (half a second) each carry 110 / 15 of it.
  for (int i = 0; i < 15; ++i) dropper.Leak(30);
  EXPECT_NEAR(90.0f + 110.0f - 15.0f, dropper.Accumulator(), 1e-2);
  dropper.Leak(30);
  EXPECT_NEAR(184.0f, dropper.Accumulator(), 1e-2);
  // A lower rate scales down a bucket above its new maximum.
  dropper.SetRates(15, 30);
  EXPECT_NEAR(92.0f, dropper.Accumulator(), 1e-2);
  EXPECT_FLOAT_EQ(7.5f, dropper.AccumulatorMax());
}

}  // namespace
}  // namespace morva
