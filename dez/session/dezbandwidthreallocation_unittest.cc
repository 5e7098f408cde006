#include "dez/session/dezbandwidthreallocation.h"

#include <vector>

#include "gtest/gtest.h"

namespace dez {
namespace {

// Inputs with the types given enabled: one source each, encoder limits of
// 50000 to 100000000 and the maximum given.
DezReallocationInputs BwrInputs(uint32_t max_bandwidth, uint32_t video_max, uint32_t data_max = 0,
                                uint32_t audio_max = 0) {
  DezReallocationInputs in;
  in.max_bandwidth = max_bandwidth;
  const uint32_t maxima[3] = {video_max, audio_max, data_max};
  for (int t = 0; t < 3; ++t) {
    if (maxima[t] == 0) continue;
    in.types[t].has_connection = true;
    in.types[t].sources = 1;
    in.types[t].max_br = maxima[t];
    in.types[t].lower = 50000;
    in.types[t].upper = 100000000;
  }
  return in;
}

TEST(DezBandwidthReallocationTest, DelayCurvePoints) {
  struct Point {
    uint32_t ms;
    uint32_t percent;
  };
  const std::vector<Point> points = {{0, 5},     {10, 5},    {20, 10},   {50, 20},  {300, 30},
                                     {500, 50},  {600, 60},  {900, 75},  {1000, 100},
                                     {5000, 100}, {400, 40}, {950, 87}};
  for (const Point& p : points) EXPECT_EQ(p.percent, DezReallocationDelayCurve(p.ms)) << p.ms;
}

TEST(DezBandwidthReallocationTest, AvailableBandwidth) {
  DezReallocationPlan plan;
  // An unknown estimate limits nothing.
  DezReallocationCompute(BwrInputs(1000000, 2000000), &plan);
  EXPECT_TRUE(plan.run);
  EXPECT_EQ(1000000u, plan.available);
  EXPECT_EQ(1000000u, plan.alloc[0]);
  EXPECT_EQ(1000000u, plan.target[0]);
  // An estimate of 0 changes nothing.
  DezReallocationInputs in = BwrInputs(1000000, 2000000);
  in.estimate = 0;
  DezReallocationCompute(in, &plan);
  EXPECT_TRUE(plan.no_bandwidth);
  EXPECT_FALSE(plan.run);
  // No source enabled: nothing either.
  DezReallocationCompute(BwrInputs(1000000, 0), &plan);
  EXPECT_FALSE(plan.no_bandwidth);
  EXPECT_FALSE(plan.run);
  // The least of the three.
  in = BwrInputs(1000000, 2000000);
  in.estimate = 700000;
  in.limit = 800000;
  DezReallocationCompute(in, &plan);
  EXPECT_EQ(700000u, plan.alloc[0]);
}

TEST(DezBandwidthReallocationTest, AudioVideoAndDataShares) {
  struct Case {
    const char* name;
    DezReallocationInputs in;
    uint32_t audio, video, data;
  };
  std::vector<Case> cases;
  {
    // Audio gets its lower limit when its upper one does not fit.
    DezReallocationInputs in = BwrInputs(50000, 2000000, 0, 64000);
    in.types[1].lower = 32000;
    in.types[1].upper = 64000;
    cases.push_back({"audio lower limit", in, 32000, 18000, 0});
    in.max_bandwidth = 1000000;
    cases.push_back({"audio upper limit", in, 64000, 936000, 0});
  }
  {
    // Below the video lower limit: a fifth to data.
    DezReallocationInputs in = BwrInputs(400000, 2000000, 2000000);
    in.types[0].lower = 500000;
    cases.push_back({"below the video minimum", in, 0, 320000, 80000});
  }
  {
    // A data tier of 3 and no data delay: data keeps 1000.
    DezReallocationInputs in = BwrInputs(1000000, 2000000, 2000000);
    in.data_tier = 3;
    cases.push_back({"no data delay", in, 0, 1000000, 1000});
    // A data tier below 3 with a delay: 40 % to data.
    in.data_tier = 2;
    in.data_delay = 300;
    cases.push_back({"data tier below 3", in, 0, 600000, 400000});
    // A tier of 3 follows the curve: 40 % x 30 %.
    in.data_tier = 3;
    cases.push_back({"data delay curve", in, 0, 880000, 120000});
  }
  {
    // Video held at its maximum of 100000: 110 % of it, the rest to data.
    DezReallocationInputs in = BwrInputs(200000, 100000, 2000000);
    in.types[0].lower = 50000;
    in.data_tier = 2;
    in.data_delay = 100;
    cases.push_back({"the 110 % rule", in, 0, 110000, 90000});
  }
  for (const Case& c : cases) {
    DezReallocationPlan plan;
    DezReallocationCompute(c.in, &plan);
    EXPECT_EQ(c.audio, plan.alloc[1]) << c.name;
    EXPECT_EQ(c.video, plan.alloc[0]) << c.name;
    EXPECT_EQ(c.data, plan.alloc[2]) << c.name;
  }
}

TEST(DezBandwidthReallocationTest, PreviousDataDelayDecays) {
  DezReallocationInputs in = BwrInputs(1000000, 2000000, 2000000);
  in.data_tier = 3;
  in.previous_data_delay = 600;  // half of it stands in for a missing measure
  DezReallocationPlan plan;
  DezReallocationCompute(in, &plan);
  EXPECT_EQ(300u, plan.previous_data_delay);
  EXPECT_EQ(120000u, plan.alloc[2]);
}

TEST(DezBandwidthReallocationTest, VideoTargetFollowsTheQueueDelay) {
  struct Case {
    uint32_t fps, delay;
    bool scaled;
    uint32_t threshold, target;
  };
  // 30 fps: three frames are 99 ms; 400 ms gives p = 40000 / 594 = 67.
  // 1 and 100 fps: no threshold, k = 250.
  const std::vector<Case> cases = {
      {30, 99, true, 99, 1000000},  {30, 400, true, 99, 330000}, {1, 100, false, 0, 600000},
      {100, 100, false, 0, 600000}, {0, 0, false, 0, 1000000},   {5, 2000, true, 250, 0},
  };
  for (const Case& c : cases) {
    DezReallocationInputs in = BwrInputs(1000000, 2000000);
    in.video_fps = c.fps;
    in.video_delay = c.delay;
    DezReallocationPlan plan;
    DezReallocationCompute(in, &plan);
    EXPECT_EQ(c.scaled, plan.scale_thresholds) << c.fps << " " << c.delay;
    EXPECT_EQ(c.threshold, plan.threshold) << c.fps << " " << c.delay;
    // A target cut below the lower limit is lifted only while the delay is short.
    EXPECT_EQ(c.target, plan.target[0]) << c.fps << " " << c.delay;
  }
  // Below the lower limit with a short delay: the lower limit.
  DezReallocationInputs in = BwrInputs(30000, 2000000);
  DezReallocationPlan plan;
  DezReallocationCompute(in, &plan);
  EXPECT_EQ(50000u, plan.target[0]);
}

TEST(DezBandwidthReallocationTest, DataTargetAndTheOtherTypes) {
  DezReallocationInputs in = BwrInputs(1000000, 2000000, 2000000, 64000);
  in.types[1].lower = 32000;
  in.types[1].upper = 64000;
  in.data_tier = 1;
  in.data_delay = 300;
  in.types[3].has_connection = true;
  in.types[3].max_br = 7000;
  DezReallocationPlan plan;
  DezReallocationCompute(in, &plan);
  EXPECT_EQ(374400u, plan.target[2]);  // tier 1: 40 % of the 936000 after audio
  EXPECT_EQ(64000u, plan.target[1]);   // the audio senders' maximum
  EXPECT_EQ(7000u, plan.target[3]);
  EXPECT_EQ(0u, plan.alloc[3]);
  // A head packet waiting 2 s: cut by the whole curve; then lifted to the
  // lower limit only while the wait is short.
  in.data_head_age = 2000;
  DezReallocationCompute(in, &plan);
  EXPECT_EQ(0u, plan.target[2]);
  in.data_tier = 2;
  in.data_head_age = 400;
  in.types[2].max_br = 30000;
  DezReallocationCompute(in, &plan);
  EXPECT_EQ(50000u, plan.target[2]);
}

TEST(DezBandwidthReallocationTest, RtcpBandwidth) {
  DezReallocationInputs in = BwrInputs(1000000, 2000000, 2000000);
  in.data_tier = 2;
  in.data_delay = 100;
  in.types[2].received = 3000000;
  in.types[4].has_connection = true;
  DezReallocationPlan plan;
  DezReallocationCompute(in, &plan);
  EXPECT_EQ(600000u / 20, plan.rtcp[0]);   // a twentieth of its allocation
  EXPECT_EQ(400000u / 5, plan.rtcp[2]);    // of what it receives, at most a fifth of the allocation
  EXPECT_EQ(kDezReallocMinRtcp, plan.rtcp[4]);  // never below 10000
  EXPECT_EQ(0u, plan.rtcp[1]);             // no connection
}

}  // namespace
}  // namespace dez
