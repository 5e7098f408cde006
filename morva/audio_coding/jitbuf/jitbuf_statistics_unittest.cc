/*
 * Checks the arithmetic of the statistics with counters written by hand rather than produced by
 * playing audio. A JbController supplies the controller and a local struct the signal half's
 * counters. A request is followed by another to show what the first one cleared.
 */
#include "morva/audio_coding/jitbuf/jitbuf_statistics.h"

#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/audio_coding/jitbuf/testing/jbcontroller.h"

namespace {

// The quotient is cut, not rounded: 240 * 16384 / 8000 = 491.52 gives 491. In the last row the
// product is about 7.9 billion, more than 32 bits hold, so it has to be formed in 64 bits.
TEST(JitBufStatistics, RatesOfAPeriod) {
  const struct {
    int64_t count;
    uint32_t period;
    uint16_t rate;
  } cases[] = {
      {240, 8000, 491},  // 30 ms of 1 s at 8 kHz
      {0, 8000, 0},      {-5, 8000, 0},      {8000, 8000, 16384},
      {9000, 8000, 16384}, {5, 0, 16384},    {1, 480000, 0},
      {480000 - 1, 480000, 16383},  // a minute at 8 kHz, nearly all
  };
  for (const auto& c : cases) EXPECT_EQ(c.rate, MorvaJitBuf_RateQ14(c.count, c.period)) << c.count << " " << c.period;
}

TEST(JitBufStatistics, NetworkStatisticsThenANewPeriod) {
  jitbuf_testing::JbController controller({kJitBufDecoderPcmu}, 8000);
  MorvaJitBuf_McuInst* mcu = controller.mcu();
  MorvaJitBuf_DspStats dsp = {};
  mcu->stats_timer = 8000;
  mcu->lost_samples = 160;
  mcu->packet_buffer.discarded = 2;
  mcu->packet_buffer.packet_size = 160;
  dsp.expand_samples = 240;
  dsp.preemptive_samples = 80;
  dsp.accelerate_samples = 8000;
  dsp.expanded_speech_samples = 50;
  MorvaJitBuf_DelayEstimator& estimator = mcu->playout.estimator;
  // The level is in Q8: 868 / 256 keeps 3 packets and drops the fraction, so 60 ms + 25 ms are
  // expected.
  estimator.optimal_level = 3 * 256 + 100;  // 3 whole packets
  estimator.packet_length = 160;
  estimator.extra_delay_ms = 25;
  estimator.peak_found = 1;
  for (int32_t& entry : estimator.histogram) entry = 0;
  // Equal weight on entries 1 and 2 averages 1.5; the half above 1 is the 500000 ppm expected
  // below.
  estimator.histogram[1] = 1 << 29;
  estimator.histogram[2] = 1 << 29;
  MorvaJitBuf_NetworkStatistics stats;
  ASSERT_EQ(0, MorvaJitBuf_McuGetNetworkStatistics(mcu, &dsp, 400, &stats));
  EXPECT_EQ(50, stats.current_buffer_size_ms);  // 400 samples unplayed, nothing buffered
  EXPECT_EQ(3 * 20 + 25, stats.preferred_buffer_size_ms);
  EXPECT_EQ(1, stats.jitter_peaks_found);
  // Of 8000 samples, 160 lost give 327.68 and two discarded packets of 160 give 655.36, both cut.
  EXPECT_EQ(327, stats.packet_loss_rate);
  EXPECT_EQ(655, stats.discard_rate);
  EXPECT_EQ(491, stats.expand_rate);
  EXPECT_EQ(163, stats.preemptive_rate);
  EXPECT_EQ(16384, stats.accelerate_rate);
  EXPECT_EQ(500000, stats.clock_drift_ppm);
  // The request starts a new period: nothing happened, so every rate is 0.
  EXPECT_EQ(0u, mcu->stats_timer);
  EXPECT_EQ(50, dsp.expanded_speech_samples);  // kept, not reported
  mcu->stats_timer = 8000;
  ASSERT_EQ(0, MorvaJitBuf_McuGetNetworkStatistics(mcu, &dsp, 0, &stats));
  for (uint16_t rate : {stats.packet_loss_rate, stats.discard_rate, stats.expand_rate, stats.preemptive_rate,
                        stats.accelerate_rate}) {
    EXPECT_EQ(0, rate);
  }
  MorvaJitBuf_ClearExpandStatistics(&dsp);
  EXPECT_EQ(0, dsp.expanded_speech_samples);
  mcu->fs = 0;
  ASSERT_EQ(0, MorvaJitBuf_McuGetNetworkStatistics(mcu, &dsp, 400, &stats));
  EXPECT_EQ(0, stats.current_buffer_size_ms);
  EXPECT_EQ(0, stats.preferred_buffer_size_ms);
}

TEST(JitBufStatistics, WaitingTimesKeepTheLastHundredInRingOrder) {
  jitbuf_testing::JbController controller({kJitBufDecoderPcmu}, 8000);
  MorvaJitBuf_McuInst* mcu = controller.mcu();
  // Values 100 to 149 overwrite slots 0 to 49, while 50 to 99 stay; the copy goes by slot, not by
  // age.
  for (int i = 0; i < 150; ++i) MorvaJitBuf_StoreWaitingTime(&mcu->waiting_times, i);
  std::vector<int32_t> times(120, -1);
  ASSERT_EQ(100, MorvaJitBuf_McuGetRawFrameWaitingTimes(mcu, 120, times.data()));
  for (int i = 0; i < 50; ++i) EXPECT_EQ((100 + i) * 10, times[i]) << i;  // in ms
  for (int i = 50; i < 100; ++i) EXPECT_EQ(i * 10, times[i]) << i;
  EXPECT_EQ(-1, times[100]);
  EXPECT_EQ(0, MorvaJitBuf_McuGetRawFrameWaitingTimes(mcu, 120, times.data()));  // cleared
  MorvaJitBuf_StoreWaitingTime(&mcu->waiting_times, 2);
  MorvaJitBuf_StoreWaitingTime(&mcu->waiting_times, 5);
  // Reading one of the two entries clears both, so the 5 is dropped.
  ASSERT_EQ(1, MorvaJitBuf_McuGetRawFrameWaitingTimes(mcu, 1, times.data()));
  EXPECT_EQ(20, times[0]);
  EXPECT_EQ(0, MorvaJitBuf_McuGetRawFrameWaitingTimes(mcu, -3, times.data()));
}

}  // namespace
