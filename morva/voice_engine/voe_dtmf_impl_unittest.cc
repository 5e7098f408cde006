/*
 * Drives the DTMF interface on a test engine and checks return codes, the last error and the
 * trace. One test covers Init and channel requirements, the default flags and the refused
 * detection; the others cover argument limits on a sending channel, direct feedback, and local
 * tones with the per-channel settings. Direct feedback is judged by sound: the fixture pulls
 * playout blocks from the engine itself and measures how long the tone lasts.
 */
#include "morva/voice_engine/voe_dtmf_impl.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_device/audiotransport.h"
#include "morva/voice_engine/testing/api_rows.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {
namespace {

// |api_| is declared before |dtmf_|, so the engine exists when the interface is fetched, and it is
// destroyed only after the destructor has released the reference.
class VoEDtmfTest : public ::testing::Test {
 protected:
  VoEDtmfTest() : dtmf_(VoEDtmf::GetInterface(api_.engine())) {}
  ~VoEDtmfTest() override { dtmf_->Release(); }

  // How long a tone sounds in the next |rounds| 10 ms playout blocks (48
  // kHz stereo, as the device asks), in ms: from its first loud sample to
  // its last.
  double ToneMs(int rounds) {
    // Each call consumes playout, so a second measurement starts where the first one stopped.
    AudioTransport& transport = api_.impl();
    long first = -1, last = -1;
    for (int i = 0; i < rounds; ++i) {
      std::vector<int16_t> block(960, 0);
      uint32_t written = 0;
      // Asks for 480 samples per channel, 4 bytes for a stereo pair, 2 channels at 48000 Hz; that
      // fills the 960 values of the block.
      transport.NeedMorePlayData(480, 4, 2, 48000, block.data(), written);
      for (int k = 0; k < 480; ++k) {
        // Looks at the first channel of each pair only. Values below 500 count as silence.
        if (std::abs(static_cast<int>(block[2 * k])) < 500) continue;
        if (first < 0) first = i * 480L + k;
        last = i * 480L + k;
      }
    }
    // Both ends are included, hence the + 1: loud samples from 0 to 3839 make 3840 / 48 = 80 ms.
    // Quiet stretches between them count as part of the tone.
    return first < 0 ? 0 : (last - first + 1) / 48.0;
  }

  voe_test::ApiTestEngine api_;
  VoEDtmf* dtmf_;
};

TEST_F(VoEDtmfTest, EveryRowNeedsInitAndItsChannel) {
  unsigned char type = 0;
  bool b = false;
  VoEDtmf& d = *dtmf_;
  // The rows ending in false ignore the channel number, as their calls take none.
  const std::vector<voe_test::ApiRow> rows = {
      {"SendTelephoneEvent", [&](int ch) { return d.SendTelephoneEvent(ch, 1); }},
      {"SetSendTelephoneEventPayloadType",
       [&](int ch) { return d.SetSendTelephoneEventPayloadType(ch, 106); }},
      {"GetSendTelephoneEventPayloadType",
       [&](int ch) { return d.GetSendTelephoneEventPayloadType(ch, type); }},
      {"SetDtmfPlayoutStatus", [&](int ch) { return d.SetDtmfPlayoutStatus(ch, true); }},
      {"GetDtmfPlayoutStatus", [&](int ch) { return d.GetDtmfPlayoutStatus(ch, b); }},
      {"PlayDtmfTone", [&](int) { return d.PlayDtmfTone(1); }, false},
      {"StartPlayingDtmfTone", [&](int) { return d.StartPlayingDtmfTone(1); }, false},
      {"StopPlayingDtmfTone", [&](int) { return d.StopPlayingDtmfTone(); }, false},
  };
  // The feedback flags need no Init; a new engine plays the channel's tone.
  bool enabled = false, direct = true;
  // Both variables start as the opposite of what is expected, so the getter must really write
  // them.
  ASSERT_EQ(0, d.GetDtmfFeedbackStatus(enabled, direct));
  EXPECT_TRUE(enabled);
  EXPECT_FALSE(direct);
  EXPECT_EQ("", voe_test::ApiRowStateAndChannelFaults(api_.base(), rows));
  // Detection is refused whatever the state.
  struct : VoETelephoneEventObserver {
    void OnReceivedTelephoneEventInband(int, int, bool) override {}
    void OnReceivedTelephoneEventOutOfBand(int, int, bool) override {}
  } observer;
  TelephoneEventDetectionMethods method = kInBand;
  // Cleared so that the two trace checks on the registration see nothing from the rows above.
  api_.trace().Clear();
  EXPECT_EQ(-1, d.RegisterTelephoneEventDetection(0, kOutOfBand, observer));
  EXPECT_EQ(VE_FUNCTION_NOT_SUPPORTED, api_.LastError());
  // The registration records its code alone; the other two name themselves.
  EXPECT_TRUE(api_.trace().Has("error code is set to 8003"));
  EXPECT_FALSE(api_.trace().Has("RegisterTelephoneEventDetection() Dtmf", true));
  EXPECT_EQ(-1, d.DeRegisterTelephoneEventDetection(0));
  EXPECT_EQ(-1, d.GetTelephoneEventDetectionStatus(0, enabled, method));
  EXPECT_EQ(VE_FUNCTION_NOT_SUPPORTED, api_.LastError());
  EXPECT_TRUE(api_.Recorded("GetTelephoneEventDetectionStatus() Dtmf detection is not supported"));
}

TEST_F(VoEDtmfTest, SendTelephoneEventChecksItsArgumentsOnASendingChannel) {
  ASSERT_TRUE(api_.Init());
  const int channel = api_.SendingChannel();
  ASSERT_GE(channel, 0);
  // Not sending comes first, even with bad arguments.
  EXPECT_EQ(-1, dtmf_->SendTelephoneEvent(channel, 99, false, 5, 99));
  // The event was wrong in code, length and attenuation, yet the sending check is the one that
  // reports.
  EXPECT_EQ(VE_NOT_SENDING, api_.LastError());
  ASSERT_EQ(0, api_.base().StartSend(channel));
  struct EventCase {
    int event;
    bool out_of_band;
    int length, attenuation;
    bool ok;
  };
  // Most rows put a single argument on a limit or one step past it: lengths 99 and 100, 60000 and
  // 60001, attenuations 36 and 37. Code 16 appears twice because only the in-band path refuses it.
  const EventCase cases[] = {
      {16, false, 160, 10, false}, {16, true, 160, 10, true},   {256, true, 160, 10, false},
      {-1, true, 160, 10, false},  {1, false, 99, 10, false},   {1, false, 60001, 10, false},
      {1, false, 100, 10, true},   {1, false, 60000, 10, true}, {1, false, 160, 37, false},
      {1, false, 160, 36, true},   {1, false, 160, -1, false},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.event) + (c.out_of_band ? " out " : " in ") +
                 std::to_string(c.length) + " " + std::to_string(c.attenuation));
    // Without this, the message of an earlier bad row could satisfy the check for a later one.
    api_.trace().Clear();
    const int result =
        dtmf_->SendTelephoneEvent(channel, c.event, c.out_of_band, c.length, c.attenuation);
    if (c.ok) {
      EXPECT_EQ(0, result);
    } else {
      EXPECT_EQ(-1, result);
      EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
      EXPECT_TRUE(api_.Recorded("SendTelephoneEvent() invalid parameter(s)"));
    }
  }
}

TEST_F(VoEDtmfTest, DirectFeedbackPlaysTheToneHereAndNotInTheChannel) {
  ASSERT_TRUE(api_.Init());
  const int channel = api_.SendingChannel();
  ASSERT_GE(channel, 0);
  ASSERT_EQ(0, api_.base().StartSend(channel));
  ASSERT_EQ(0, dtmf_->SetDtmfFeedbackStatus(true, true));
  bool enabled = false, direct = false;
  ASSERT_EQ(0, dtmf_->GetDtmfFeedbackStatus(enabled, direct));
  EXPECT_TRUE(enabled && direct);
  api_.trace().Clear();
  ASSERT_EQ(0, dtmf_->SendTelephoneEvent(channel, 5, false, 160, 10));
  // A 0 here shows that the channel was told not to play the tone as well.
  EXPECT_TRUE(api_.trace().Has("Channel::SendTelephoneEventInband(..., playDtmfEvent=0)"));
  // An 80 ms tone for a 160 ms event.
  EXPECT_NEAR(80, ToneMs(30), 2);

  // Feedback off: nothing is played.
  ASSERT_EQ(0, dtmf_->SetDtmfFeedbackStatus(false, true));
  ASSERT_EQ(0, dtmf_->SendTelephoneEvent(channel, 5, false, 160, 10));
  // The direct flag is still true, so this also shows that it does nothing on its own.
  EXPECT_EQ(0, ToneMs(30));
}

TEST_F(VoEDtmfTest, LocalTonesNeedAPlayingDevice) {
  ASSERT_TRUE(api_.Init());
  api_.trace().Clear();
  // The arguments are valid, so only the idle device can be the cause: Init alone does not start
  // playout.
  EXPECT_EQ(-1, dtmf_->PlayDtmfTone(1, 200, 10));
  EXPECT_EQ(VE_NO_CHANNEL_PLAYING, api_.LastError());
  EXPECT_TRUE(api_.Recorded("PlayDtmfTone() no channel is playing out"));
  EXPECT_EQ(-1, dtmf_->StartPlayingDtmfTone(1, 10));
  EXPECT_EQ(VE_NO_CHANNEL_PLAYING, api_.LastError());

  const int channel = api_.base().CreateChannel();
  ASSERT_GE(channel, 0);
  // Starting one channel is enough for the device to count as playing, so argument errors can now
  // be reached.
  ASSERT_EQ(0, api_.base().StartPlayout(channel));
  // Each row holds code, length and attenuation, with exactly one of them out of range.
  const int bad[][3] = {{16, 200, 10}, {1, 99, 10}, {1, 60001, 10}, {1, 200, 37}};
  for (const auto& b : bad) {
    EXPECT_EQ(-1, dtmf_->PlayDtmfTone(b[0], b[1], b[2]));
    EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
  }
  EXPECT_EQ(-1, dtmf_->StartPlayingDtmfTone(16, 10));
  EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
  EXPECT_EQ(0, dtmf_->StartPlayingDtmfTone(2, 10));
  EXPECT_EQ(0, dtmf_->StopPlayingDtmfTone());
  EXPECT_EQ(0, dtmf_->PlayDtmfTone(1, 200, 10));

  // The telephone-event type is the channel's.
  EXPECT_EQ(-1, dtmf_->SetSendTelephoneEventPayloadType(channel, 128));
  // The refusal comes from the channel, since VoEDtmfImpl passes 128 on unchecked.
  EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
  ASSERT_EQ(0, dtmf_->SetSendTelephoneEventPayloadType(channel, 101));
  unsigned char type = 0;
  ASSERT_EQ(0, dtmf_->GetSendTelephoneEventPayloadType(channel, type));
  EXPECT_EQ(101, type);
  ASSERT_EQ(0, dtmf_->SetDtmfPlayoutStatus(channel, false));
  // Starts as true, so reading false proves that the setting was stored and read back.
  bool enabled = true;
  ASSERT_EQ(0, dtmf_->GetDtmfPlayoutStatus(channel, enabled));
  EXPECT_FALSE(enabled);
}

}  // namespace
}  // namespace morva
