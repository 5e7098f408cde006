#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "morva/rtp_rtcp/delayoverusedetector.h"
#include "morva/rtp_rtcp/receiveratecontroller.h"
#include "morva/rtp_rtcp/rtpheaderparser.h"

namespace morva {
namespace {

bool Packet(DelayOveruseDetector& d, uint32_t ts, int64_t now,
            uint16_t size = 1000) {
  RtpHeaderInfo h;
  h.timestamp = ts;
  return d.Update(h, size, now);
}

TEST(DelayOveruseDetector, FramesFoldOnTheNextFramesFirstPacket) {
  DelayOveruseDetector d;
  EXPECT_FALSE(Packet(d, 1000, 0));
  EXPECT_FALSE(Packet(d, 1000, 5));
  EXPECT_TRUE(Packet(d, 4000, 33));  // first frame: nothing folded
  EXPECT_EQ(0.0, d.Offset());
  EXPECT_FALSE(Packet(d, 900, 40));  // out of order: ignored
  EXPECT_TRUE(Packet(d, 7000, 80));  // 47 ms against 33 ms: a delay trend
  EXPECT_GT(d.Offset(), 0.0);
  EXPECT_EQ(kBwNormal, d.State());  // one delta: always normal
}

TEST(DelayOveruseDetector, TimestampWrapAddsTwoToThe32) {
  DelayOveruseDetector plain, wrapped;
  const uint32_t base = 0xFFFFFFFFu - 3 * 3000;
  for (int i = 0; i < 8; ++i) {
    Packet(plain, 100000 + 3000u * i, 40 * i);
    Packet(wrapped, base + 3000u * i, 40 * i);
  }
  EXPECT_DOUBLE_EQ(plain.Offset(), wrapped.Offset());
  EXPECT_DOUBLE_EQ(plain.Slope(), wrapped.Slope());
}

TEST(DelayOveruseDetector, OveruseNeedsTimeAndRepeatedDetections) {
  DelayOveruseDetector d;
  d.SetRateControlRegion(kRcNearMax);
  EXPECT_EQ(12.5, d.Threshold());
  d.SetRateControlRegion(kRcMaxUnknown);
  EXPECT_EQ(25.0, d.Threshold());
  // Steady frames, then every frame arrives 10 ms later than the last.
  int64_t now = 0;
  uint32_t ts = 0;
  int frame = 0;
  for (; frame < 20; ++frame, ts += 3000, now += 33) Packet(d, ts, now);
  EXPECT_EQ(kBwNormal, d.State());
  int firstAbove = -1, firstOveruse = -1;
  for (; frame < 60 && firstOveruse < 0; ++frame, ts += 3000) {
    now += 43;
    Packet(d, ts, now);
    const int deltas = frame - 1;
    if (firstAbove < 0 && std::fabs(std::min(deltas, 60) * d.Offset()) > 25) {
      firstAbove = frame;
      EXPECT_NE(kBwOverusing, d.State());  // one detection is not enough
    }
    if (d.State() == kBwOverusing) firstOveruse = frame;
  }
  ASSERT_GT(firstAbove, 0);
  ASSERT_GT(firstOveruse, firstAbove);
  // More than 100 ms of trend at 33 ms per frame: at least 3 frames more.
  EXPECT_GE(firstOveruse - firstAbove, 3);
  d.Reset();
  EXPECT_EQ(kBwNormal, d.State());
  EXPECT_EQ(0.0, d.Offset());
}

TEST(DelayOveruseDetector, LargeResidualsUpdateTheNoiseWithThePositiveBound) {
  DelayOveruseDetector early, late;
  // The same frames, the third either far too early or far too late.
  for (DelayOveruseDetector* d : {&early, &late}) {
    Packet(*d, 0, 0);
    Packet(*d, 3000, 33);
    Packet(*d, 6000, 66);
  }
  Packet(early, 9000, 66 + 33 - 90);
  Packet(late, 9000, 66 + 33 + 90);
  Packet(early, 12000, 200);
  Packet(late, 12000, 200);
  EXPECT_DOUBLE_EQ(early.NoiseVariance(), late.NoiseVariance());
}

TEST(ReceiveRateController, EstimateBecomesValidAfterOneSecond) {
  ReceiveRateController c;
  bool first = false;
  RateControlSample s;
  s.incomingBitRate = 500000;
  c.Update(s, first, 1000);
  EXPECT_FALSE(c.ValidEstimate());
  c.Update(s, first, 2000);
  EXPECT_FALSE(c.ValidEstimate());
  EXPECT_EQ(30000000u, c.CurrentBitRate());
  c.Update(s, first, 2001);
  EXPECT_TRUE(c.ValidEstimate());
  EXPECT_EQ(500000u, c.CurrentBitRate());
  EXPECT_EQ(30000000u, c.MaxConfiguredBitRate());
}

TEST(ReceiveRateController, OveruseIsReportedOnceAndDecreases) {
  ReceiveRateController c;
  bool first = false;
  RateControlSample s;
  s.incomingBitRate = 20000;
  s.bwState = kBwOverusing;
  c.Update(s, first, 0);
  EXPECT_TRUE(first);
  s.incomingBitRate = 25000;
  c.Update(s, first, 10);
  EXPECT_FALSE(first);
  // Below the configured minimum the decrease gives exactly 30000.
  EXPECT_EQ(30000u, c.UpdateBandwidthEstimate(100, 20));
  EXPECT_EQ(kRcHold, c.State());
  // Nothing new: unchanged.
  EXPECT_EQ(30000u, c.UpdateBandwidthEstimate(100, 30));
  // Under-use holds.
  s.bwState = kBwUnderusing;
  c.Update(s, first, 40);
  c.UpdateBandwidthEstimate(100, 50);
  EXPECT_EQ(kRcHold, c.State());
}

TEST(ReceiveRateController, IncreaseFactor) {
  ReceiveRateController c;
  const double base = 1.005 + 0.0407 / (1 + std::exp(-2.0));
  // Region max-unknown at start: alpha + 2 (alpha - 1).
  EXPECT_NEAR(base + 2 * (base - 1), c.RateIncreaseFactor(0, -1, 0, 0), 1e-12);
  // A second since the last change keeps the factor; two seconds square it.
  EXPECT_NEAR(std::pow(base, 2.0) + 2 * (std::pow(base, 2.0) - 1),
              c.RateIncreaseFactor(2000, 0, 0, 0), 1e-12);
  // Long response times reach the lower clamp.
  EXPECT_NEAR(1.005 + 2 * 0.005, c.RateIncreaseFactor(0, -1, 100000, 0), 1e-12);
}

TEST(ReceiveRateController, IncreaseIsBoundedByTheIncomingRate) {
  struct Case {
    uint32_t incoming;
    uint32_t start;
    bool stands;
  } cases[] = {
      {50000, 120000, true},    // ~140000: neither bound passed
      {120000, 180000, false},  // ~200000 > 1.5 x 120000
  };
  for (const Case& k : cases) {
    ReceiveRateController c;
    bool first = false;
    RateControlSample s;
    s.incomingBitRate = k.start;
    c.Update(s, first, 0);
    c.Update(s, first, 1001);  // initialises the rate to |start|
    ASSERT_EQ(k.start, c.CurrentBitRate());
    s.incomingBitRate = k.incoming;
    c.Update(s, first, 1002);
    const uint32_t rate = c.UpdateBandwidthEstimate(100, 1002);
    EXPECT_EQ(kRcIncrease, c.State());
    if (k.stands) {
      EXPECT_GT(rate, k.start);
    } else {
      EXPECT_EQ(k.start, rate);
    }
  }
}

}  // namespace
}  // namespace morva
