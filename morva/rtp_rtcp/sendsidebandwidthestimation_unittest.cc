#include "morva/rtp_rtcp/sendsidebandwidthestimation.h"

#include <gtest/gtest.h>

namespace morva {
namespace {

TEST(SendSideBandwidthEstimation, LossReportsMoveTheRate) {
  SendSideBandwidthEstimation bwe;
  uint8_t loss = 0;
  uint32_t rate = 0;
  EXPECT_FALSE(bwe.UpdatePacketLoss(100, 100, 5000, &loss, &rate));  // off
  bwe.SetSendBitrate(1000000);
  // 8 % up once a second.
  EXPECT_TRUE(bwe.UpdatePacketLoss(100, 100, 5000, &loss, &rate));
  EXPECT_EQ(1081000u, rate);
  EXPECT_FALSE(bwe.UpdatePacketLoss(100, 100, 5500, &loss, &rate));
  // Loss 20/256: kept.
  loss = 20;
  EXPECT_TRUE(bwe.UpdatePacketLoss(100, 100, 7000, &loss, &rate));
  EXPECT_EQ(1081000u, rate);
  // Loss 128/256: cut by a quarter, far above the TCP-equivalent rate.
  bwe.SetSendBitrate(1000000);
  loss = 128;
  EXPECT_TRUE(bwe.UpdatePacketLoss(100, 100, 8000, &loss, &rate));
  EXPECT_EQ(750000u, rate);
  EXPECT_LT(SendSideBandwidthEstimation::CalcTFRCbps(100, 128), 750000u);
  // Not again within RTT + 300 ms.
  loss = 128;
  EXPECT_FALSE(bwe.UpdatePacketLoss(100, 100, 8300, &loss, &rate));
  EXPECT_EQ(0u, SendSideBandwidthEstimation::CalcTFRCbps(0, 128));
  EXPECT_EQ(0u, SendSideBandwidthEstimation::CalcTFRCbps(100, 0));
}

TEST(SendSideBandwidthEstimation, SmallReportsAccumulate) {
  SendSideBandwidthEstimation bwe;
  bwe.SetSendBitrate(1000000);
  uint32_t rate = 0;
  const uint8_t losses[] = {0, 0, 0, 40};
  for (int i = 0; i < 3; ++i) {
    uint8_t loss = losses[i];
    EXPECT_FALSE(bwe.UpdatePacketLoss(5, 100, 5000 + 100 * i, &loss, &rate));
  }
  // The fourth report covers 20 packets: mean loss 10/256 keeps the rate.
  uint8_t loss = losses[3];
  EXPECT_TRUE(bwe.UpdatePacketLoss(5, 100, 5300, &loss, &rate));
  EXPECT_EQ(10, loss);
  EXPECT_EQ(1000000u, rate);
}

TEST(SendSideBandwidthEstimation, RembAndLimits) {
  SendSideBandwidthEstimation bwe;
  bwe.SetSendBitrate(500000);
  uint32_t rate = 0;
  uint8_t fraction = 0;
  uint16_t rtt = 0;
  // A REMB above the current rate changes nothing now...
  EXPECT_FALSE(bwe.UpdateBandwidthEstimate(520000, &rate, &fraction, &rtt));
  uint8_t loss = 0;
  // ...but caps the next increase.
  EXPECT_TRUE(bwe.UpdatePacketLoss(100, 50, 5000, &loss, &rate));
  EXPECT_EQ(520000u, rate);
  EXPECT_TRUE(bwe.UpdateBandwidthEstimate(300000, &rate, &fraction, &rtt));
  EXPECT_EQ(300000u, rate);
  EXPECT_EQ(50, rtt);
  bwe.SetMinMaxBitrate(400000, 0);  // no maximum
  loss = 20;
  EXPECT_TRUE(bwe.UpdatePacketLoss(100, 50, 7000, &loss, &rate));
  EXPECT_EQ(400000u, rate);  // the configured minimum
  bwe.SetMinMaxBitrate(0, 350000);
  bwe.SetSendBitrate(340000);
  loss = 0;
  EXPECT_TRUE(bwe.UpdatePacketLoss(100, 50, 9000, &loss, &rate));
  EXPECT_EQ(300000u, rate);  // still the REMB cap
  uint32_t available = 0;
  EXPECT_TRUE(bwe.AvailableBandwidth(&available));
  EXPECT_EQ(300000u, available);
}

}  // namespace
}  // namespace morva
