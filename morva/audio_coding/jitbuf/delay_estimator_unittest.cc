#include "morva/audio_coding/jitbuf/delay_estimator.h"

#include <vector>

#include "gtest/gtest.h"

namespace {

constexpr int kEstimatorTestSlots = 240;

class JitBufDelayEstimatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    estimator_ = MorvaJitBuf_DelayEstimator();
    MorvaJitBuf_ResetAutomode(&estimator_, kEstimatorTestSlots);
    ASSERT_EQ(0, MorvaJitBuf_SetPacketSpeechLen(&estimator_, 160, 8000));
    estimator_.last_sequence = 99;
    estimator_.last_timestamp = 99 * 160;
  }

  // One 20 ms packet at 8 kHz after |calls| 10 ms calls, |step| sequence
  // numbers on.
  int Packet(int calls, int step = 1, int streaming = 0) {
    for (int i = 0; i < calls; ++i) MorvaJitBuf_BufferLevelFilter(0, &estimator_, 80, 1);
    const uint16_t sequence = static_cast<uint16_t>(estimator_.last_sequence + step);
    const uint32_t timestamp = estimator_.last_timestamp + static_cast<uint32_t>(160 * step);
    return MorvaJitBuf_UpdateIatStatistics(&estimator_, kEstimatorTestSlots, sequence, timestamp, 8000, 0,
                                           streaming);
  }

  MorvaJitBuf_DelayEstimator estimator_;
};

TEST_F(JitBufDelayEstimatorTest, ResetHistogramAndTarget) {
  for (int i = 0; i < kJitBufIatBins; ++i) {
    const int32_t expected = i < 14 ? (16386 >> (i + 1)) * 65536 : 0;
    EXPECT_EQ(expected, estimator_.histogram[i]) << i;
  }
  EXPECT_NEAR(0.50006, estimator_.histogram[0] / double(1 << 30), 1e-5);
  EXPECT_EQ(65536, estimator_.histogram[13]);
  EXPECT_EQ(4, estimator_.optimal_level);  // a nearly empty target
  EXPECT_EQ(253, estimator_.level_filter_factor);
  EXPECT_EQ(32u, estimator_.stretch_hold_off);
  EXPECT_EQ(-1, estimator_.peak_index);
  EXPECT_EQ(1, estimator_.peak_mode_disabled);
  MorvaJitBuf_ResetAutomode(&estimator_, 3);
  EXPECT_EQ(2, estimator_.optimal_level);  // the slot count made even
  MorvaJitBuf_ResetAutomode(&estimator_, 0);
  EXPECT_EQ(4, estimator_.optimal_level);  // counted as 10 slots
}

TEST_F(JitBufDelayEstimatorTest, SteadyPacketsGiveOneOrTwoPackets) {
  for (int i = 0; i < 300; ++i) ASSERT_EQ(0, Packet(2));
  EXPECT_TRUE(estimator_.optimal_level == 256 || estimator_.optimal_level == 512) << estimator_.optimal_level;
  EXPECT_GT(estimator_.histogram[1], 1 << 29);
  EXPECT_EQ(1, MorvaJitBuf_HistogramQuantile(&estimator_, 0));
  EXPECT_EQ(0, estimator_.peak_found);
  EXPECT_EQ(251, estimator_.level_filter_factor);
}

// After a reset the forgetting factor is 0: the first sample replaces the
// whole histogram, which shows the inter-arrival time it measured.
TEST_F(JitBufDelayEstimatorTest, InterArrivalTimeInPackets) {
  const struct {
    int calls;
    int step;
    int iat;
  } cases[] = {
      {2, 1, 1},     // on time
      {6, 3, 1},     // two lost packets' share taken out
      {6, 4, 0},
      {2, -1, 3},    // reordered: one packet late, counted later
      {4, 1, 2},
      {200, 1, 64},  // longest counted
  };
  for (const auto& c : cases) {
    SetUp();
    ASSERT_EQ(0, Packet(c.calls, c.step));
    for (int i = 0; i < kJitBufIatBins; ++i) {
      EXPECT_EQ(i == c.iat ? 1 << 30 : 0, estimator_.histogram[i]) << c.calls << " " << c.step << " " << i;
    }
  }
  // Sequence numbers and time stamps wrapping are steps of one.
  SetUp();
  estimator_.last_sequence = 65535;
  estimator_.last_timestamp = 0xFFFFFFA0u;
  ASSERT_EQ(0, Packet(2));
  EXPECT_EQ(1 << 30, estimator_.histogram[1]);
  EXPECT_EQ(0u, estimator_.last_sequence);
  EXPECT_EQ(0u, estimator_.iat_counter);
}

TEST_F(JitBufDelayEstimatorTest, PeaksArmThenCount) {
  for (int i = 0; i < 100; ++i) ASSERT_EQ(0, Packet(2));
  ASSERT_EQ(3, estimator_.peak_threshold);  // 78.125 ms of 20 ms packets
  // A packet 5 packet times late is a peak (5 > B + 3); each is followed by
  // steady packets for a second.
  const int16_t disabled[] = {2, 1, 0};
  for (int peak = 0; peak < 3; ++peak) {
    ASSERT_EQ(0, Packet(10));
    EXPECT_EQ(disabled[peak], estimator_.peak_mode_disabled) << peak;
    EXPECT_EQ(peak == 2 ? 1 : 0, estimator_.peak_found) << peak;
    for (int i = 0; i < 50; ++i) ASSERT_EQ(0, Packet(2));
  }
  // The height now counts while peaks come within twice their period.
  EXPECT_EQ(5, estimator_.current_peak_height);
  EXPECT_EQ(1, estimator_.peak_found);
  EXPECT_EQ(5 * 256, estimator_.optimal_level);
  EXPECT_EQ(1, MorvaJitBuf_HistogramQuantile(&estimator_, 0));
  // Quiet for longer: peak mode lets go.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(0, Packet(2));
  EXPECT_EQ(0, estimator_.peak_found);
  EXPECT_LE(estimator_.optimal_level, 512);
}

// With peak mode on, a later gap is a peak that sets the height, up to
// kJitBufLongestPeakMs; a longer one (the sender, the path or this side
// stood still) is an outage and leaves peak mode as it was.
TEST_F(JitBufDelayEstimatorTest, AnOutageIsNoPeak) {
  const struct {
    int calls;   // 10 ms calls of the gap
    int height;  // the peak height after it, packets
    bool peak;
  } cases[] = {{20, 10, true}, {50, 25, true}, {52, 5, false}, {150, 5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.calls);
    SetUp();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(0, Packet(2));
    for (int peak = 0; peak < 3; ++peak) {
      ASSERT_EQ(0, Packet(10));
      for (int i = 0; i < 50; ++i) ASSERT_EQ(0, Packet(2));
    }
    ASSERT_EQ(5, estimator_.current_peak_height);
    ASSERT_EQ(0, Packet(c.calls));
    EXPECT_EQ(c.height, estimator_.current_peak_height);
    EXPECT_EQ(0, estimator_.peak_mode_disabled);
    if (c.peak) {
      EXPECT_EQ(c.height * 256, estimator_.optimal_level);
    } else {
      EXPECT_LE(estimator_.optimal_level, 5 * 256);
    }
  }
}

TEST_F(JitBufDelayEstimatorTest, StreamingTakesTheLongTail) {
  for (int i = 0; i < 300; ++i) ASSERT_EQ(0, Packet(2, 1, 1));
  ASSERT_EQ(0, Packet(6, 1, 1));  // one packet 3 packet times late
  for (int i = 0; i < 5; ++i) ASSERT_EQ(0, Packet(2, 1, 1));
  EXPECT_EQ(1, MorvaJitBuf_HistogramQuantile(&estimator_, 0));
  EXPECT_EQ(3, MorvaJitBuf_HistogramQuantile(&estimator_, 1));
  EXPECT_GE(estimator_.optimal_level, 3 * 256);
}

TEST_F(JitBufDelayEstimatorTest, TargetLimitedBySlotsAndExtraDelay) {
  // With 2 slots the target stays within 3/4 of them.
  estimator_.histogram[0] = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(0, MorvaJitBuf_UpdateIatStatistics(&estimator_, 2, static_cast<uint16_t>(100 + i),
                                                 160u * (100 + i), 8000, 0, 0));
  }
  EXPECT_LE(estimator_.optimal_level, 384);
  // 100 ms of extra delay over 160 samples rounds to no slots; 1000 ms takes
  // 6 x 8 = 48 of 60.
  SetUp();
  estimator_.extra_delay_ms = 100;
  for (int i = 0; i < 10; ++i) {
    for (int k = 0; k < 80; ++k) MorvaJitBuf_BufferLevelFilter(0, &estimator_, 80, 1);
    ASSERT_EQ(0, MorvaJitBuf_UpdateIatStatistics(&estimator_, 2, static_cast<uint16_t>(100 + i),
                                                 160u * (100 + i), 8000, 0, 0));
  }
  EXPECT_EQ(384, estimator_.optimal_level);
  SetUp();
  estimator_.extra_delay_ms = 1000;
  for (int i = 0; i < 10; ++i) {
    for (int k = 0; k < 80; ++k) MorvaJitBuf_BufferLevelFilter(0, &estimator_, 80, 1);
    ASSERT_EQ(0, MorvaJitBuf_UpdateIatStatistics(&estimator_, 60, static_cast<uint16_t>(100 + i),
                                                 160u * (100 + i), 8000, 0, 0));
  }
  EXPECT_EQ(12 * 256 * 3 / 4, estimator_.optimal_level);
  EXPECT_EQ(-1, MorvaJitBuf_UpdateIatStatistics(&estimator_, 1, 0, 0, 8000, 0, 0));
  EXPECT_EQ(-1, MorvaJitBuf_UpdateIatStatistics(&estimator_, 60, 0, 0, 0, 0, 0));
  EXPECT_EQ(-1, MorvaJitBuf_CalcOptimalBufLvl(&estimator_, 0, 0, 1, 0));
}

TEST_F(JitBufDelayEstimatorTest, LevelFilterAndStretchCorrection) {
  // Four packets buffered for a long time: the level settles just below 4
  // (each step's product is truncated, a third of a packet at factor 253).
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(0, MorvaJitBuf_BufferLevelFilter(640, &estimator_, 80, 1));
  EXPECT_LE(estimator_.filtered_level, 4 * 256);
  EXPECT_GE(estimator_.filtered_level, 4 * 256 - 90);
  EXPECT_EQ(0u, estimator_.stretch_hold_off);
  // A stretch of 320 samples comes off the level at once and holds further
  // stretching off: 32 halved in the same call.
  estimator_.prev_time_stretch = 1;
  estimator_.stretch_memory = 320;
  const int before = estimator_.filtered_level;
  ASSERT_EQ(0, MorvaJitBuf_BufferLevelFilter(640, &estimator_, 80, 1));
  EXPECT_NEAR(before - 512, estimator_.filtered_level, 3);
  EXPECT_EQ(16u, estimator_.stretch_hold_off);
  EXPECT_EQ(0, estimator_.prev_time_stretch);
  // Without a packet length (just restarted) nothing is scaled or divided.
  estimator_.packet_length = 0;
  estimator_.prev_time_stretch = 1;
  ASSERT_EQ(0, MorvaJitBuf_BufferLevelFilter(640, &estimator_, 80, 1));
  EXPECT_EQ(0, estimator_.prev_time_stretch);
  EXPECT_EQ(16u, estimator_.stretch_hold_off);
  EXPECT_EQ(-1, MorvaJitBuf_BufferLevelFilter(640, &estimator_, 0, 1));
  EXPECT_EQ(-1, MorvaJitBuf_BufferLevelFilter(640, &estimator_, 80, 0));
  EXPECT_EQ(-1, MorvaJitBuf_SetPacketSpeechLen(&estimator_, 0, 8000));
  EXPECT_EQ(-1, MorvaJitBuf_SetPacketSpeechLen(&estimator_, 160, 0));
}

TEST_F(JitBufDelayEstimatorTest, LateArrivalsAndClockDrift) {
  ASSERT_EQ(0, Packet(60));   // 600 ms
  ASSERT_EQ(0, Packet(150));  // 1500 ms
  ASSERT_EQ(0, Packet(250));  // 2500 ms
  EXPECT_EQ(1u, estimator_.late_count[0]);
  EXPECT_EQ(1u, estimator_.late_count[1]);
  EXPECT_EQ(1u, estimator_.late_count[2]);
  EXPECT_EQ(2500u, estimator_.longest_iat_ms);
  MorvaJitBuf_ResetArrivalCounters(&estimator_);
  EXPECT_EQ(0u, estimator_.late_count[2]);
  EXPECT_EQ(0u, estimator_.longest_iat_ms);

  for (int32_t& entry : estimator_.histogram) entry = 0;
  estimator_.histogram[1] = 1 << 30;
  EXPECT_EQ(0, MorvaJitBuf_AverageIAT(&estimator_));
  estimator_.histogram[1] = 1 << 29;
  estimator_.histogram[2] = 1 << 29;
  EXPECT_EQ(500000, MorvaJitBuf_AverageIAT(&estimator_));
}

}  // namespace
