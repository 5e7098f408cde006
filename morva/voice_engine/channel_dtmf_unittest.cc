#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/testing/engine_harness.h"
#include "morva/voice_engine/testing/fake_audio_coding_module.h"
#include "morva/voice_engine/testing/loop_transport.h"
#include "morva/voice_engine/testing/test_signals.h"
#include "morva/voice_engine/testing/trace_capture.h"

namespace morva {
namespace voe {
namespace {

// Whether 10 ms of playout holds anything but silence.
bool ChannelDtmfHeard(const AudioFrame& frame) {
  for (int i = 0; i < frame.samples_per_channel_ * frame.num_channels_; ++i) {
    if (frame.data_[i] != 0) return true;
  }
  return false;
}

// A sending channel with the engine's own modules, its packets kept.
class ChannelDtmfTest : public testing::Test {
 protected:
  void SetUp() override {
    id_ = harness_.CreateChannel();
    channel_ = harness_.channel(id_);
    ASSERT_NE(nullptr, channel_);
    ASSERT_EQ(0, channel_->RegisterExternalTransport(transport_));
    ASSERT_EQ(0, channel_->StartSend());
  }
  void TearDown() override {
    channel_->StopSend();
    channel_->DeRegisterExternalTransport();
  }
  Statistics& statistics() { return harness_.shared().statistics(); }
  // |rounds| of 10 ms: a block of the microphone, then the local playout;
  // the rounds whose playout held a tone.
  int Run(int rounds) {
    int heard = 0;
    for (int i = 0; i < rounds; ++i) {
      harness_.SendFrame(id_, voe_test::ConstantFrame(8000, 0));
      AudioFrame out;
      harness_.PlayoutFrame(8000, 1, out);
      if (ChannelDtmfHeard(out)) ++heard;
    }
    return heard;
  }
  // The telephone events sent: (event, end bit) of each packet of |type|.
  std::vector<std::pair<int, bool>> Events(uint8_t type) {
    std::vector<std::pair<int, bool>> events;
    for (const auto& packet : transport_.rtp_packets()) {
      if (packet.size() >= 16 && (packet[1] & 0x7F) == type) {
        events.emplace_back(packet[12], (packet[13] & 0x80) != 0);
      }
    }
    return events;
  }

  voe_test::EngineHarness harness_{false};
  voe_test::LoopTransport transport_;
  int id_ = -1;
  Channel* channel_ = nullptr;
};

TEST_F(ChannelDtmfTest, ThePayloadTypeChangesOnlyWhenTheModuleTakesIt) {
  unsigned char type = 0;
  ASSERT_EQ(0, channel_->GetSendTelephoneEventPayloadType(type));
  EXPECT_EQ(106, type);
  const struct {
    unsigned char type;
    int result;
    int32_t error;
    unsigned char kept;
  } cases[] = {
      {128, -1, VE_BAD_ARGUMENT, 106},
      // PCMU's type.
      {0, -1, VE_RTP_RTCP_MODULE_ERROR, 106},
      {127, 0, 0, 127},
      {255, -1, VE_BAD_ARGUMENT, 127},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    statistics().SetLastError(0);
    EXPECT_EQ(c.result, channel_->SetSendTelephoneEventPayloadType(c.type));
    EXPECT_EQ(c.error, statistics().LastError());
    channel_->GetSendTelephoneEventPayloadType(type);
    EXPECT_EQ(c.kept, type);
  }
  // The events go out with the new type.
  ASSERT_EQ(0, channel_->SendTelephoneEventOutband(3, 100, 10, false));
  Run(30);
  EXPECT_FALSE(Events(127).empty());
  EXPECT_TRUE(Events(106).empty());
}

TEST_F(ChannelDtmfTest, OutOfBandEventsArePlayedLocally80MsShorter) {
  ASSERT_EQ(0, channel_->SendTelephoneEventOutband(9, 200, 10, true));
  EXPECT_EQ(12, Run(40));
  const auto events = Events(106);
  ASSERT_FALSE(events.empty());
  int ends = 0;
  for (const auto& e : events) {
    EXPECT_EQ(9, e.first);
    if (e.second) ++ends;
  }
  // The last packet of an event goes out three times.
  EXPECT_EQ(3, ends);

  // Event 16 has no tone: sent, not played. The module starts an event
  // 100 ms after the last one ended, on its own clock.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ASSERT_EQ(0, channel_->SendTelephoneEventOutband(16, 200, 10, true));
  EXPECT_EQ(0, Run(40));
  bool sixteen = false;
  for (const auto& e : Events(106)) sixteen |= e.first == 16;
  EXPECT_TRUE(sixteen);
}

TEST_F(ChannelDtmfTest, AFullQueueOfEventsIsRefused) {
  voe_test::TraceCapture trace;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(0, channel_->SendTelephoneEventOutband(1, 100, 10, false)) << i;
  }
  EXPECT_EQ(-1, channel_->SendTelephoneEventOutband(1, 100, 10, false));
  EXPECT_EQ(VE_TELEPHONE_EVENT_FAILED, statistics().LastError());
  const auto failed = trace.Find("SendTelephoneEventOutband() failed to send event (error=9024)");
  ASSERT_EQ(1u, failed.size());
  EXPECT_EQ(kTraceWarning, failed[0].level);
}

// The channel's send frames as the audio coding module receives them.
class ChannelDtmfInbandTest : public testing::Test {
 protected:
  void SetUp() override {
    id_ = harness_.CreateChannel();
    channel_ = harness_.channel(id_);
    ASSERT_NE(nullptr, channel_);
    acm_module_ = voe_test::FakeAudioCodingModule::LastMade();
  }
  // Per round: whether the encoded frame was the tone (not the
  // microphone's constant), and the rounds whose playout held a tone.
  std::vector<bool> Run(int rounds, int* heard) {
    *heard = 0;
    const size_t first = acm_module_->added_frames.size();
    for (int i = 0; i < rounds; ++i) {
      harness_.SendFrame(id_, voe_test::ConstantFrame(16000, 5000));
      AudioFrame out;
      harness_.PlayoutFrame(8000, 1, out);
      if (ChannelDtmfHeard(out)) ++*heard;
    }
    std::vector<bool> tone;
    for (size_t k = first; k < acm_module_->added_frames.size(); ++k) {
      tone.push_back(acm_module_->added_frames[k].data_[80] != 5000);
    }
    return tone;
  }

  voe_test::ScopedAudioCodingFactory acm_{voe_test::FakeAudioCodingFactory()};
  voe_test::EngineHarness harness_{false};
  int id_ = -1;
  Channel* channel_ = nullptr;
  voe_test::FakeAudioCodingModule* acm_module_ = nullptr;
};

TEST_F(ChannelDtmfInbandTest, ToneFramesAndTheirLocalPlayback) {
  int heard = 0;
  ASSERT_EQ(0, channel_->SendTelephoneEventInband(5, 200, 10, true));
  std::vector<bool> tone = Run(40, &heard);
  // 200 ms in the sent audio, 120 ms on the speaker.
  EXPECT_EQ(20, std::count(tone.begin(), tone.end(), true));
  EXPECT_EQ(12, heard);

  // Back to back: 110 ms of the microphone between the two.
  ASSERT_EQ(0, channel_->SendTelephoneEventInband(1, 100, 10, false));
  ASSERT_EQ(0, channel_->SendTelephoneEventInband(2, 100, 10, false));
  tone = Run(60, &heard);
  EXPECT_EQ(0, heard);
  std::vector<int> runs;
  for (size_t i = 0; i < tone.size(); ++i) {
    if (i == 0 || tone[i] != tone[i - 1]) runs.push_back(0);
    ++runs.back();
  }
  ASSERT_GE(runs.size(), 4u);
  // The first tone starts at once: the last one ended long ago.
  EXPECT_TRUE(tone[0]);
  EXPECT_EQ(10, runs[0]);
  EXPECT_EQ(11, runs[1]);
  EXPECT_EQ(10, runs[2]);
}

TEST_F(ChannelDtmfInbandTest, DtmfPlayoutReachesTheAudioCodingModule) {
  EXPECT_TRUE(channel_->DtmfPlayoutStatus());
  ASSERT_EQ(0, channel_->SetDtmfPlayoutStatus(false));
  EXPECT_FALSE(acm_module_->dtmf_playout);
  EXPECT_FALSE(channel_->DtmfPlayoutStatus());
}

}  // namespace
}  // namespace voe
}  // namespace morva
