#include "morva/video_engine/bitratecontrollerimpl.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace morva {
namespace {

class BitrateRecorder : public BitrateObserver {
 public:
  void OnNetworkChanged(uint32_t bitrateBps, uint8_t fractionLost,
                        uint32_t rttMs) override {
    rates.push_back(bitrateBps);
    lastLoss = fractionLost;
    lastRtt = rttMs;
  }
  std::vector<uint32_t> rates;
  uint8_t lastLoss = 0;
  uint32_t lastRtt = 0;
};

TEST(BitrateControllerTest, SharesByMinimumAndMaximum) {
  std::unique_ptr<BitrateController> controller(
      BitrateController::CreateBitrateController());
  std::unique_ptr<RtcpBandwidthObserver> feedback(
      controller->CreateRtcpBandwidthObserver());
  uint32_t bw = 0;
  EXPECT_FALSE(controller->AvailableBandwidth(&bw));
  BitrateRecorder a, b;
  // Start rates 1200 + 800 kbit/s: only the first observer sets the rate.
  controller->SetBitrateObserver(&a, 1200000, 100000, 300000);
  EXPECT_TRUE(controller->AvailableBandwidth(&bw));
  EXPECT_EQ(1200000u, bw);
  controller->SetBitrateObserver(&b, 800000, 200000, 1000000);
  // A REMB of 1000 kbit/s: E = 350; a capped at 300, E grows to 500 -> b 700.
  feedback->OnReceivedBitrateEstimate(1000000);
  EXPECT_EQ((std::vector<uint32_t>{300000}), a.rates);
  EXPECT_EQ((std::vector<uint32_t>{700000}), b.rates);
  // 250 kbit/s under minimums of 300: everyone gets its minimum and the send
  // rate is raised to their sum.
  feedback->OnReceivedBitrateEstimate(250000);
  EXPECT_EQ(100000u, a.rates.back());
  EXPECT_EQ(200000u, b.rates.back());
  EXPECT_TRUE(controller->AvailableBandwidth(&bw));
  EXPECT_EQ(300000u, bw);
  // An estimate above the rate changes nothing.
  feedback->OnReceivedBitrateEstimate(2000000);
  EXPECT_EQ(2u, a.rates.size());
  controller->RemoveBitrateObserver(&a);
  controller->RemoveBitrateObserver(&a);  // unknown: nothing
  feedback->OnReceivedBitrateEstimate(250000);
  EXPECT_EQ(2u, a.rates.size());
  EXPECT_EQ(250000u, b.rates.back());
}

TEST(BitrateControllerTest, ReceiverReportsCountPacketsPerSsrc) {
  std::unique_ptr<BitrateController> controller(
      BitrateController::CreateBitrateController());
  std::unique_ptr<RtcpBandwidthObserver> feedback(
      controller->CreateRtcpBandwidthObserver());
  BitrateRecorder a;
  controller->SetBitrateObserver(&a, 1000000, 100000, 2000000);
  // The first report of an SSRC counts 0 packets, so its loss is taken as
  // it stands: none, a second after the start -> 8 % up.
  feedback->OnReceivedReportBlock(7, 0, 50, 1000, 5000);
  ASSERT_EQ(1u, a.rates.size());
  EXPECT_EQ(1081000u, a.rates[0]);
  EXPECT_EQ(50u, a.lastRtt);
  // 10 packets later: too few to judge, nothing changes (had the stored
  // number been missed, 1010 packets would have counted).
  feedback->OnReceivedReportBlock(7, 0, 50, 1010, 7000);
  EXPECT_EQ(1u, a.rates.size());
  // 20 more packets in all: judged again.
  feedback->OnReceivedReportBlock(7, 0, 50, 1020, 8000);
  EXPECT_EQ(2u, a.rates.size());
}

}  // namespace
}  // namespace morva
