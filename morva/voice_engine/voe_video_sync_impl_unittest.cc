/*
 * Tests the video synchronisation interface on a test engine, along with the network statistics
 * call of the jitter buffer interface. A table of calls goes to the shared helper before the test
 * has initialised anything; a second test initialises the engine and checks results on a real
 * channel.
 */
#include "morva/voice_engine/voe_video_sync_impl.h"

#include <vector>

#include "gtest/gtest.h"
#include "morva/voice_engine/testing/api_rows.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voe_jit_buf_stats.h"
#include "morva/voice_engine/voice_engine_defines.h"

namespace morva {
namespace {

// Holds two interface references to one engine, so two releases are owed.
class VoEVideoSyncTest : public ::testing::Test {
 protected:
  VoEVideoSyncTest()
      : sync_(VoEVideoSync::GetInterface(api_.engine())),
        stats_(VoEJitBufStats::GetInterface(api_.engine())) {}
  // Both references go back before api_ is destroyed, since this body runs ahead of the member
  // destructors.
  ~VoEVideoSyncTest() override {
    stats_->Release();
    sync_->Release();
  }

  voe_test::ApiTestEngine api_;
  VoEVideoSync* sync_;
  VoEJitBufStats* stats_;
};

TEST_F(VoEVideoSyncTest, EveryRowNeedsInitAndItsChannel) {
  int i = 0;
  unsigned int u = 0;
  // Starts as null so that the check after the table can show that no refused call wrote to it.
  RtpRtcp* module = nullptr;
  ACMNetworkStatistics network;
  VoEVideoSync& s = *sync_;
  // The buffer size row ignores its channel argument and carries an extra false, as that method
  // has no channel to look up.
  const std::vector<voe_test::ApiRow> rows = {
      {"GetPlayoutBufferSize", [&](int) { return s.GetPlayoutBufferSize(i); }, false},
      {"SetMinimumPlayoutDelay", [&](int c) { return s.SetMinimumPlayoutDelay(c, 40); }},
      {"GetDelayEstimate", [&](int c) { return s.GetDelayEstimate(c, i); }},
      {"SetInitTimestamp", [&](int c) { return s.SetInitTimestamp(c, 1000); }},
      {"SetInitSequenceNumber", [&](int c) { return s.SetInitSequenceNumber(c, 7); }},
      {"GetPlayoutTimestamp", [&](int c) { return s.GetPlayoutTimestamp(c, u); }},
      {"GetRtpRtcp", [&](int c) { return s.GetRtpRtcp(c, module); }},
      {"GetNetworkStatistics", [&](int c) { return stats_->GetNetworkStatistics(c, network); }},
  };
  EXPECT_EQ("", voe_test::ApiRowStateAndChannelFaults(api_.base(), rows));
  // A refused lookup leaves the output as it was.
  EXPECT_EQ(nullptr, module);
}

TEST_F(VoEVideoSyncTest, TheDevicesBufferAndTheChannelsModule) {
  ASSERT_TRUE(api_.Init());
  const int channel = api_.base().CreateChannel();
  ASSERT_GE(channel, 0);
  // Starts at -1, a value that the next check rejects, so success without a written size would
  // fail the test.
  int buffer_ms = -1;
  ASSERT_EQ(0, sync_->GetPlayoutBufferSize(buffer_ms));
  EXPECT_GE(buffer_ms, 0);
  RtpRtcp* module = nullptr;
  ASSERT_EQ(0, sync_->GetRtpRtcp(channel, module));
  EXPECT_NE(nullptr, module);
  EXPECT_EQ(0, sync_->SetMinimumPlayoutDelay(channel, 40));
  ACMNetworkStatistics network;
  EXPECT_EQ(0, stats_->GetNetworkStatistics(channel, network));
}

}  // namespace
}  // namespace morva
