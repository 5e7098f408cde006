#include "morva/video_modules/video_coding/vcmjitterestimator.h"

#include <gtest/gtest.h>

#include "morva/video_modules/video_coding/rttfilter.h"
#include "morva/video_modules/video_coding/vcminterframedelay.h"

namespace morva {
namespace {

TEST(VCMJitterEstimatorTest, SteadyFramesOnTimeGiveOneMillisecond) {
  VCMJitterEstimator estimator;
  for (int i = 0; i < 100; ++i) {
    estimator.UpdateEstimate(0, 500);
    EXPECT_DOUBLE_EQ(1.0, estimator.GetJitterEstimate(1.0)) << i;
  }
  // The slope kept its start value, 1 ms per 64000 bytes: a frame 64000
  // bytes larger that is 1 ms late fits it, and the size term enters.
  estimator.UpdateEstimate(1, 64500);
  EXPECT_NEAR(2.0, estimator.GetJitterEstimate(1.0), 1e-9);
}

TEST(VCMJitterEstimatorTest, DelayOutlierMovesTheNoiseByTheClampOnly) {
  // Two outliers far beyond 15 deviations leave identical estimators; a
  // delay inside the limit leaves another.
  auto run = [](int64_t outlierMs) {
    VCMJitterEstimator estimator;
    const uint32_t sizes[] = {4000, 9000, 3000, 12000, 5000, 7000};
    std::vector<double> estimates;
    for (int i = 0; i < 60; ++i) {
      const uint32_t size = sizes[i % 6];
      estimator.UpdateEstimate(i == 40 ? outlierMs : (i % 3) * 5, size);
      estimates.push_back(estimator.GetJitterEstimate(0.0));
    }
    return estimates;
  };
  const std::vector<double> far = run(3000);
  EXPECT_EQ(far, run(300000));
  EXPECT_EQ(run(-3000), run(-300000));
  EXPECT_NE(far, run(5));  // the delay the pattern has there
  EXPECT_NE(far, run(-3000));
}

TEST(VCMJitterEstimatorTest, AnOutagesLateKeyFrameLeavesTheEstimate) {
  // Frames of 5000..12000 bytes on time, then a key frame that stood 1.5 s
  // in a stopped receiver's socket: an outage, after which the estimate is
  // what it was (only the frame sizes saw the key frame); a key frame 300 ms
  // late is jitter and raises it.
  const uint32_t sizes[] = {4000, 9000, 3000, 12000, 5000, 7000};
  auto after = [&](int64_t keyDelayMs) {
    VCMJitterEstimator estimator;
    for (int i = 0; i < 60; ++i) estimator.UpdateEstimate((i % 3) * 5, sizes[i % 6]);
    if (keyDelayMs >= 0) estimator.UpdateEstimate(keyDelayMs, 40000);
    for (int i = 0; i < 60; ++i) estimator.UpdateEstimate((i % 3) * 5, sizes[i % 6]);
    return estimator.GetJitterEstimate(0.0);
  };
  const double steady = after(-1);
  EXPECT_LT(steady, 60.0);
  EXPECT_NEAR(steady, after(1500), 1.0);
  EXPECT_EQ(after(1500), after(60000));
  EXPECT_GT(after(300), steady + 50.0);
}

TEST(VCMJitterEstimatorTest, RoundTripCountsFromTheThirdNackedFrame) {
  VCMJitterEstimator estimator;
  estimator.UpdateRtt(100);
  for (int nacked = 1; nacked <= 4; ++nacked) {
    estimator.FrameNacked();
    EXPECT_DOUBLE_EQ(nacked >= 3 ? 101.0 : 1.0,
                     estimator.GetJitterEstimate(1.0))
        << nacked;
  }
  EXPECT_DOUBLE_EQ(1.0, estimator.GetJitterEstimate(0.0));
  estimator.ResetNackCount();
  EXPECT_DOUBLE_EQ(1.0, estimator.GetJitterEstimate(1.0));
  // A copy takes the round trip and the count.
  for (int i = 0; i < 3; ++i) estimator.FrameNacked();
  VCMJitterEstimator copy;
  copy = estimator;
  EXPECT_DOUBLE_EQ(101.0, copy.GetJitterEstimate(1.0));
}

TEST(RttFilterTest, SamplesAreCappedAndZerosIgnoredAtFirst) {
  RttFilter filter;
  filter.Update(0);
  filter.Update(0);
  EXPECT_EQ(0u, filter.RttMs());
  filter.Update(5000);
  EXPECT_EQ(3000u, filter.RttMs());
}

TEST(RttFilterTest, FiveFarLowSamplesReplaceTheHistoryFourDoNot) {
  RttFilter filter;
  for (int i = 0; i < 40; ++i) filter.Update(200);
  const uint32_t lows[] = {10, 20, 50, 30, 40};
  for (int i = 0; i < 4; ++i) {
    filter.Update(lows[i]);
    EXPECT_EQ(200u, filter.RttMs()) << i;
  }
  filter.Update(lows[4]);
  EXPECT_EQ(50u, filter.RttMs());
  // A sample above the maximum raises it at once.
  filter.Update(200);
  EXPECT_EQ(200u, filter.RttMs());
}

TEST(VCMInterFrameDelayTest, DelaysAndInvalidFrames) {
  struct Case {
    uint32_t timestamp;
    int64_t wallClockMs;
    bool valid;
    int64_t delay;
  } cases[] = {
      {0xFFFFF000u, 1000, true, 0},   // the first frame
      {0xFFFFFBB8u, 1040, true, 7},   // 3000 ticks (33 ms) 40 ms later
      {0xFFFFF100u, 1050, false, 0},  // reordered
      {0x00000770u, 1083, true, 10},  // forward over the wrap: 3000 ticks
      {0xFFFFF000u, 1090, false, 0},  // backward over the wrap
      {0x00001328u, 1113, true, -3},  // 3000 ticks after the last valid one
  };
  VCMInterFrameDelay delay(500);
  for (const Case& c : cases) {
    int64_t d = 12345;
    EXPECT_EQ(c.valid, delay.CalculateDelay(c.timestamp, &d, c.wallClockMs))
        << c.timestamp;
    EXPECT_EQ(c.delay, d) << c.timestamp;
  }
}

}  // namespace
}  // namespace morva
