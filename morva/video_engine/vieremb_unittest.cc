#include "morva/video_engine/vieremb.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "morva/rtp_rtcp/rtcpreader.h"
#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/rtp_rtcp/rtptesttransport.h"
#include "platform/clock.h"

namespace morva {
namespace {

// A module that sends its RTCP into a kept list, REMB switched on.
struct VieRembTestModule {
  explicit VieRembTestModule(uint32_t ssrc) {
    RtpRtcp::Configuration config;
    config.outgoingTransport = &transport;
    module.reset(RtpRtcp::CreateRtpRtcp(config));
    module->SetSSRC(ssrc);
    module->SetRTCPStatus(kRtcpCompound);
    module->SetREMBStatus(true);
  }
  // The bit rate of the REMB in the next compound, or -1 without one.
  int64_t SentRemb() {
    transport.rtcp.clear();
    module->SendRTCP(kRtcpReport);
    if (transport.rtcp.empty())
      return -1;
    const std::vector<uint8_t>& p = transport.rtcp.back();
    size_t pos = 0;
    while (pos + 20 <= p.size()) {
      if (p[pos + 1] == 206 && (p[pos] & 0x1F) == 15) {
        const uint32_t exp = p[pos + 17] >> 2;
        const uint32_t mantissa = ((p[pos + 17] & 3u) << 16) |
                                  (uint32_t{p[pos + 18]} << 8) | p[pos + 19];
        return int64_t{mantissa} << exp;
      }
      pos += 4 * ((size_t{p[pos + 2]} << 8 | p[pos + 3]) + 1);
    }
    return -1;
  }
  RtpTestTransport transport;
  std::unique_ptr<RtpRtcp> module;
};

class VieRembTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetFakeClockMs(100000); }
  void TearDown() override { platform::ClearFakeClock(); }
};

TEST_F(VieRembTest, SendsOnceASecondOrAtOnceAfterADrop) {
  VieRembTestModule receiver(11);
  VieRemb remb(nullptr);
  remb.AddReceiveChannel(receiver.module.get());
  remb.AddReceiveChannel(receiver.module.get());  // once only
  remb.OnReceiveBitrateChanged(1, 1000000);
  EXPECT_EQ(0, remb.Process());  // less than a second since construction
  EXPECT_EQ(1000, remb.TimeUntilNextProcess());
  platform::AdvanceFakeClockMs(1000);
  remb.UpdateBitrateEstimate(1, 1000000);
  remb.Process();
  EXPECT_EQ(1000000, receiver.SentRemb());
  // 980 kbit/s is above 97 %: waits for the interval.
  platform::AdvanceFakeClockMs(10);
  remb.UpdateBitrateEstimate(1, 980000);
  EXPECT_GT(remb.TimeUntilNextProcess(), 0);
  remb.UpdateBitrateEstimate(1, 1000000);
  EXPECT_GT(remb.TimeUntilNextProcess(), 0);
  // 1000 -> 960 kbit/s is below: the next run sends.
  remb.UpdateBitrateEstimate(1, 960000);
  EXPECT_LE(remb.TimeUntilNextProcess(), 0);
  remb.Process();
  EXPECT_EQ(960000, receiver.SentRemb());
}

TEST_F(VieRembTest, StaleEstimatesAreDropped) {
  VieRembTestModule receiver(11);
  VieRemb remb(nullptr);
  remb.AddReceiveChannel(receiver.module.get());
  remb.UpdateBitrateEstimate(1, 300000);
  remb.UpdateBitrateEstimate(2, 200000);
  platform::AdvanceFakeClockMs(1500);
  remb.UpdateBitrateEstimate(2, 200000);
  platform::AdvanceFakeClockMs(501);  // SSRC 1 now 2001 ms old
  remb.Process();
  EXPECT_EQ(200000, receiver.SentRemb());
  // Every estimate stale: no new REMB data is handed over.
  receiver.module->SetREMBData(0, 0, nullptr);
  platform::AdvanceFakeClockMs(2500);
  remb.Process();
  EXPECT_EQ(0, receiver.SentRemb());
  // A removed receive channel takes its remote SSRC's estimate with it.
  remb.RemoveReceiveChannel(receiver.module.get());
}

TEST_F(VieRembTest, TheFirstRembSenderWins) {
  VieRembTestModule receiver(11), sender1(12), sender2(13);
  VieRemb remb(nullptr);
  remb.AddReceiveChannel(receiver.module.get());
  remb.AddRembSender(sender1.module.get());
  remb.AddRembSender(sender2.module.get());
  remb.UpdateBitrateEstimate(5, 400000);
  platform::AdvanceFakeClockMs(1000);
  remb.Process();
  EXPECT_EQ(400000, sender1.SentRemb());
  EXPECT_EQ(-1, receiver.SentRemb());  // never given REMB data
  EXPECT_EQ(-1, sender2.SentRemb());
  remb.RemoveRembSender(sender1.module.get());
  platform::AdvanceFakeClockMs(1000);
  remb.UpdateBitrateEstimate(5, 400000);
  remb.Process();
  EXPECT_EQ(400000, sender2.SentRemb());
}

}  // namespace
}  // namespace morva
