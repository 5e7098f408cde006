#include "platform/audio/audiolatencymeter.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(AudioLatencyMeterTest, MedianAndTailInQuarterMilliseconds) {
  AudioLatencyMeter meter;
  EXPECT_EQ(meter.Summary(), "");
  EXPECT_EQ(meter.PercentileMs(0.5), 0.0);
  // 90 blocks at 9.6 ms, 10 at 30.1 ms: the median and the 95th lie apart.
  for (int i = 0; i < 90; ++i)
    meter.Add(9600000);
  for (int i = 0; i < 10; ++i)
    meter.Add(30100000);
  EXPECT_EQ(meter.count(), 100u);
  EXPECT_DOUBLE_EQ(meter.PercentileMs(0.5), 9.5);
  EXPECT_DOUBLE_EQ(meter.PercentileMs(0.95), 30.0);
  EXPECT_EQ(meter.Summary(), "latency median 9.5 ms, p95 30.0 ms");
  meter.Clear();
  EXPECT_EQ(meter.count(), 0u);
}

TEST(AudioLatencyMeterTest, WhatLiesBeyondCountsAtTheEdges) {
  AudioLatencyMeter meter;
  // A monitor hears audio before it is played: below 0 is a latency too.
  meter.Add(-3000000);
  EXPECT_DOUBLE_EQ(meter.PercentileMs(0.5), -3.0);
  meter.Clear();
  meter.Add(-400000000);
  meter.Add(5000000000);
  EXPECT_DOUBLE_EQ(meter.PercentileMs(0.0), -50.0);
  EXPECT_DOUBLE_EQ(meter.PercentileMs(1.0), 500.0);
}

}  // namespace
}  // namespace platform
