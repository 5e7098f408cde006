/*
 * Exercises the bandwidth estimator and the rate model through their functions and by reading
 * their state fields directly. The estimator tests start from an initialised state, feed it packet
 * stamps or a received bandwidth index, and compare the averages with numbers worked out by hand.
 * Stamps run at 16 ticks per millisecond, so a 30 ms frame is 480 ticks. The rate model tests call
 * the minimum-size function repeatedly, because its answer depends on the calls before it.
 */
#include "morva/audio_codecs/isac/bandwidthestimator.h"

#include <cmath>

#include "gtest/gtest.h"
#include "morva/audio_codecs/isac/ratemodel.h"

namespace {

TEST(IsacBandwidthEstimator, InitialReport) {
  IsacBandwidthEstimator bwe;
  MorvaIsac_InitBandwidthEstimator(&bwe, 16, 16);
  EXPECT_EQ(MorvaIsac_GetDownlinkBandwidth(&bwe), 20000);
  int16_t index = -1, jitter = -1;
  EXPECT_EQ(MorvaIsac_GetDownlinkBwJitIndex(&bwe, &index, &jitter, 16), 0);
  EXPECT_EQ(index, 7);
  EXPECT_EQ(jitter, 0);
  int32_t up = 0;
  MorvaIsac_GetUplinkBandwidth(&bwe, &up);
  EXPECT_EQ(up, 20000);
  EXPECT_EQ(MorvaIsac_GetUplinkMaxDelay(&bwe), 10);

  // Initialising the same object again with 32 gives a different starting point: 56000 with index
  // 23, where 16 gave 20000 with index 7.
  MorvaIsac_InitBandwidthEstimator(&bwe, 32, 32);
  EXPECT_EQ(MorvaIsac_GetDownlinkBandwidth(&bwe), 56000);
  EXPECT_EQ(MorvaIsac_GetDownlinkBwJitIndex(&bwe, &index, &jitter, 32), 0);
  EXPECT_EQ(index, 23);
}

TEST(IsacBandwidthEstimator, UplinkIndices) {
  IsacBandwidthEstimator bwe;
  MorvaIsac_InitBandwidthEstimator(&bwe, 16, 16);
  // Index 12 pulls the rate average toward 10000, to 18000 + 1000 = 19000, and the delay average
  // to 9 + 2.5 = 11.5.
  EXPECT_EQ(MorvaIsac_UpdateUplinkBwImpl(&bwe, 12, 16), 0);
  EXPECT_FLOAT_EQ(bwe.send_bandwidth_average, 0.9f * 20000.0f + 0.1f * 10000.0f);
  EXPECT_FLOAT_EQ(bwe.send_max_delay_average, 0.9f * 10.0f + 2.5f);
  // The copy shows that the refused index 24 leaves both averages as they were.
  const IsacBandwidthEstimator before = bwe;
  EXPECT_EQ(MorvaIsac_UpdateUplinkBwImpl(&bwe, 24, 16), -6240);
  EXPECT_EQ(MorvaIsac_UpdateUplinkJitter(&bwe, 24), -6240);
  EXPECT_EQ(bwe.send_bandwidth_average, before.send_bandwidth_average);
  EXPECT_EQ(bwe.send_max_delay_average, before.send_max_delay_average);
  // Index 0 adds 0.5 instead of 2.5, so the delay average goes from 11.5 to 10.35 + 0.5 = 10.85.
  EXPECT_EQ(MorvaIsac_UpdateUplinkJitter(&bwe, 0), 0);
  EXPECT_FLOAT_EQ(bwe.send_max_delay_average, 0.9f * before.send_max_delay_average + 0.5f);
  MorvaIsac_InitBandwidthEstimator(&bwe, 32, 32);
  EXPECT_EQ(MorvaIsac_UpdateUplinkBwImpl(&bwe, 0, 32), 0);
  EXPECT_FLOAT_EQ(bwe.send_bandwidth_average, 0.9f * 56000.0f + 0.1f * 10000.0f);
}

TEST(IsacBandwidthEstimator, EarlierArrivalResetsReferences) {
  IsacBandwidthEstimator bwe;
  MorvaIsac_InitBandwidthEstimator(&bwe, 16, 16);
  for (int i = 0; i < 20; ++i) {
    MorvaIsac_UpdateBandwidthEstimator(&bwe, uint16_t(i), 30, 480u * i, 100000u + 480u * i, 60);
  }
  const int bandwidth = bwe.receive_bandwidth;
  const float inverse = bwe.receive_bandwidth_inverse;
  // The last packet arrived at 100000 + 480 * 19 = 109120, so 5000 is a step back in time. The
  // references move to the new stamp, the reduction time lands 48000 ticks after it, and the
  // estimate stays as it was.
  EXPECT_EQ(MorvaIsac_UpdateBandwidthEstimator(&bwe, 20, 30, 9600, 5000, 60), 0);
  EXPECT_EQ(bwe.previous_arrival_time, 5000u);
  EXPECT_EQ(bwe.last_update_time, 5000u);
  EXPECT_EQ(bwe.last_reduction_time, 53000u);
  EXPECT_EQ(bwe.packets_since_update, 0);
  EXPECT_EQ(bwe.receive_bandwidth, bandwidth);
  EXPECT_EQ(bwe.receive_bandwidth_inverse, inverse);
}

TEST(IsacBandwidthEstimator, FirstTenPacketsOnlySetReferences) {
  IsacBandwidthEstimator bwe;
  MorvaIsac_InitBandwidthEstimator(&bwe, 16, 16);
  const float inverse = bwe.receive_bandwidth_inverse;
  for (int i = 0; i < 10; ++i) {
    // 30 ms frames where the initial length is 60: the header rate changes.
    MorvaIsac_UpdateBandwidthEstimator(&bwe, uint16_t(i), 30, 480u * i, 480u * i, 200);
    // The counter stands at -8 after the first packet and reaches 1 after the tenth; during this
    // stretch the inverse bandwidth must not move.
    EXPECT_EQ(bwe.update_count, -8 + i);
    EXPECT_EQ(bwe.receive_bandwidth_inverse, inverse);
  }
  EXPECT_EQ(bwe.update_count, 1);
  // A 35-byte header every 30 ms costs 35 * 8 * 1000 / 30 = 9333 bits/s. The reported bandwidth is
  // the inverted estimate less this rate, so it can change while the inverse does not.
  EXPECT_NEAR(bwe.header_rate, 280000.0f / 30, 1e-2);
  EXPECT_EQ(bwe.receive_bandwidth, int(1.0f / inverse - 280000.0f / 30));
}

TEST(IsacBandwidthEstimator, EvenArrivalsConverge) {
  IsacBandwidthEstimator bwe;
  MorvaIsac_InitBandwidthEstimator(&bwe, 16, 16);
  // 60-byte packets every 30 ms on a link that carries exactly their rate.
  const double rate = 8000.0 * 60 / 30;  // 16000 bits/s
  double arrival = 1000;
  for (int i = 0; i < 100; ++i) {
    const uint32_t send = uint32_t(480 * i);
    // Each packet with its header takes (60 + 35) * 8 / (rate + header) s.
    arrival += 480;
    MorvaIsac_UpdateBandwidthEstimator(&bwe, uint16_t(i), 30, send, uint32_t(arrival), 60);
  }
  EXPECT_NEAR(bwe.receive_bandwidth, rate, 0.05 * rate);
}

TEST(IsacBandwidthEstimator, WrappingStampsAndEstimateFromPayload) {
  IsacBandwidthEstimator bwe;
  MorvaIsac_InitBandwidthEstimator(&bwe, 16, 16);
  // The base lies 4096 ticks below the 32-bit wrap, so arrival stamps wrap at i = 7 and send
  // stamps at i = 9, while the sequence number wraps at i = 6.
  uint32_t base = 0xFFFFF000u;
  for (int i = 0; i < 40; ++i) {
    IsacBitstream s;
    MorvaIsac_ResetBitstream(&s);
    MorvaIsac_EncodeFrameLen(480, &s);
    MorvaIsac_EncodeSendBW(3, &s);
    const int length = MorvaIsac_EncTerminate(&s);
    IsacBitstream r;
    MorvaIsac_LoadBitstream(&r, s.buffer, length);
    EXPECT_EQ(MorvaIsac_EstimateBandwidth(&bwe, &r, 60, uint16_t(65530 + i), base + 480u * i,
                                          base + 1000u + 480u * i, 16, 16),
              0);
  }
  EXPECT_GE(bwe.receive_bandwidth, 10000);
  EXPECT_LE(bwe.receive_bandwidth, 56000);
  int32_t up = 0;
  MorvaIsac_GetUplinkBandwidth(&bwe, &up);
  EXPECT_NEAR(up, 13733, 100);  // smoothed toward index 3
  // A payload whose frame length is not coded.
  IsacBitstream bad;
  // Zero bytes give the code value 0, which no table interval contains, so the frame length cannot
  // be decoded and the call must return a negative result.
  const uint8_t zeros[2] = {0, 0};
  MorvaIsac_LoadBitstream(&bad, zeros, 2);
  EXPECT_LT(MorvaIsac_EstimateBandwidth(&bwe, &bad, 2, 0, 0, 0, 16, 16), 0);
}

TEST(IsacRateModel, StartUpMinimumBytes) {
  for (int bandwidth : {8, 16}) {
    IsacRateModel model;
    MorvaIsac_InitRateModel(&model);
    // Ten calls ask for no minimum; the next five ask for 480 * 20000 / 128000 = 75 bytes at 8, or
    // 480 * 56000 / 128000 = 210 bytes at 16. After these fifteen calls the start-up counter has
    // run out.
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(MorvaIsac_GetMinBytes(&model, 10, 480, 32000, 10, bandwidth), 0) << i;
    }
    const int expected = int(480.0 * (bandwidth == 8 ? 20000 : 56000) / 128000);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(MorvaIsac_GetMinBytes(&model, 10, 480, 32000, 10, bandwidth), expected) << i;
    }
    EXPECT_EQ(model.init_counter, 0);
  }
}

TEST(IsacRateModel, BurstAfterLongUnderrun) {
  IsacRateModel model;
  MorvaIsac_InitRateModel(&model);
  // One update call brings the start-up counter to zero, so the calls below do not get the
  // start-up answers.
  MorvaIsac_UpdateRateModel(&model, 100, 480, 32000);
  EXPECT_EQ(model.init_counter, 0);
  for (int i = 0; i < 20; ++i) MorvaIsac_GetMinBytes(&model, 10, 480, 32000, 20, 16);
  EXPECT_GT(model.burst_counter + model.exceed_ago_ms, 0);
  EXPECT_GE(model.still_buffered_ms, 0.0);
}

TEST(IsacRateModel, FrameLengthAndSnr) {
  // The switch depends on the current length: 480 grows to 960 below 18000, but 960 returns to 480
  // only from 27000 on. The gap keeps a rate near one threshold from flipping the length back and
  // forth.
  EXPECT_EQ(MorvaIsac_GetNewFrameLength(17999, 480), 960);
  EXPECT_EQ(MorvaIsac_GetNewFrameLength(18000, 480), 480);
  EXPECT_EQ(MorvaIsac_GetNewFrameLength(27000, 960), 480);
  EXPECT_EQ(MorvaIsac_GetNewFrameLength(26999, 960), 960);
  EXPECT_EQ(MorvaIsac_GetNewFrameLength(19999, 320), 480);
  EXPECT_EQ(MorvaIsac_GetNewFrameLength(2000000, 480), 320);
  // Each frame length has its own line: 32000 gives -7.64 for 480, -6.04 for 960 and -4.4 for 320.
  // A length without a line gives 0.
  EXPECT_DOUBLE_EQ(MorvaIsac_GetSnr(32000, 480), 0.48 * 32 - 23);
  EXPECT_DOUBLE_EQ(MorvaIsac_GetSnr(32000, 960), 0.53 * 32 - 23);
  EXPECT_DOUBLE_EQ(MorvaIsac_GetSnr(32000, 320), 0.8 * 32 - 30);
  EXPECT_EQ(MorvaIsac_GetSnr(32000, 100), 0.0);
}

}  // namespace
