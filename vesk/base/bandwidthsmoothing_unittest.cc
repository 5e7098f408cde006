/*
 * Checks the sample window's mean as old samples drop out, then feeds tables of timed measurements
 * to the smoothed estimate. Each row holds the return value and the estimate expected after that
 * measurement, and one loop runs each case on a fresh object. Rows build on the ones before them,
 * so their order matters.
 */
#include "vesk/base/bandwidthsmoothing.h"

#include <vector>

#include "gtest/gtest.h"

namespace vesk_base {
namespace {

TEST(SampleWindowTest, MeanOfTheLatestSamples) {
  SampleWindow window(4);
  EXPECT_EQ(0.0, window.Mean());
  for (int v : {10, 20, 30, 40}) window.Add(v);
  EXPECT_EQ(25.0, window.Mean());
  window.Add(100);  // replaces the 10
  // (20 + 30 + 40 + 100) / 4 = 47.5.
  EXPECT_EQ(47.5, window.Mean());
  EXPECT_EQ(4u, window.count());

  SampleWindow zero(0);  // taken as one slot
  zero.Add(7);
  zero.Add(9);
  EXPECT_EQ(9.0, zero.Mean());
}

struct Measurement {
  uint32_t time;
  int bandwidth;
  // The expected return value of AddMeasurement, not merely whether the mean moved.
  bool changed;
  int estimate;
};

struct Case {
  const char* name;
  int initial;
  uint32_t interval;
  double factor;
  size_t samples;
  std::vector<Measurement> measurements;
};

TEST(SmoothedBandwidthTest, FollowsDropsAtOnceAndRisesInSteps) {
  const uint32_t t0 = 100000;
  // 4096 ms before the 32-bit clock wraps: adding 2048 stays below the wrap, while adding 8192
  // passes it and gives 4096.
  const uint32_t near_wrap = 0xFFFFF000u;
  // Raises multiply the estimate by the factor: 900 * 1.2 = 1080, then 1080 * 1.2 = 1296. From 0
  // the threshold is 0 too, so half the mean is taken: 800 / 2 = 400. With four slots, the fifth
  // sample gives (3 * 400 + 0) / 4 = 300.
  const Case cases[] = {
      {"drop, then a raise only after the interval", 1000, 5000, 1.2, 1,
       {{t0, 900, true, 900},
        {t0 + 1, 1500, false, 900},
        {t0 + 4999, 1500, false, 900},
        {t0 + 5000, 1500, true, 1080},
        {t0 + 9999, 1500, false, 1080},
        {t0 + 10000, 1500, true, 1296}}},
      {"a mean below the threshold restarts the wait", 1000, 5000, 1.2, 1,
       {{t0, 900, true, 900},
        {t0 + 4000, 1000, false, 900},  // below 1080: waiting starts again
        {t0 + 6000, 1500, false, 900},
        {t0 + 9000, 1500, true, 1080}}},
      {"raise from 0 goes to half the mean", 0, 1000, 1.5, 1,
       {{t0, 800, true, 400}, {t0 + 1000, 800, true, 600}}},
      {"negative measurements are refused and not averaged", 1000, 5000, 1.2, 2,
       {{t0, -1, false, 1000}, {t0 + 1, 600, true, 600}, {t0 + 2, 400, true, 500}}},
      {"the fifth sample pushes out the first", 1000, 5000, 1.0, 4,
       {{t0, 400, true, 400},
        {t0 + 1, 400, false, 400},
        {t0 + 2, 400, false, 400},
        {t0 + 3, 400, false, 400},
        {t0 + 4, 0, true, 300}}},
      {"a factor below 1 is taken as 1", 1000, 10, 0.5, 1,
       {{t0, 1000, false, 1000}, {t0 + 100, 2000, false, 1000}}},
      {"threshold beyond int range changes nothing", 2000000000, 10, 1.5, 1,
       {{t0, 2100000000, false, 2000000000}}},
      // Across the clock's wrap: 2048 ms after the last change is still
      // inside a 5000 ms interval, 8192 ms is beyond it.
      {"interval measured across the wrap", 1000, 5000, 1.2, 1,
       {{near_wrap, 900, true, 900},
        {near_wrap + 2048, 1500, false, 900},
        {near_wrap + 8192, 1500, true, 1080}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmoothedBandwidth smoothed(c.initial, c.interval, c.factor, c.samples);
    for (size_t i = 0; i < c.measurements.size(); ++i) {
      const Measurement& m = c.measurements[i];
      // Together with the case name, this shows which row failed.
      SCOPED_TRACE(i);
      EXPECT_EQ(m.changed, smoothed.AddMeasurement(m.time, m.bandwidth));
      EXPECT_EQ(m.estimate, smoothed.estimate());
    }
  }
}

}  // namespace
}  // namespace vesk_base
