/*
 * Checks the external media interface against a test engine: how inserted audio is cut into
 * blocks, which calls are refused and with which error, how the block delays are derived and how
 * much a pull returns. A hook registered on the send or playout path counts the blocks that pass,
 * so a test can tell audio that was processed from a call that was turned away early.
 */
#include "morva/voice_engine/voe_external_media_impl.h"

#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_device/audiodevicemodule.h"
#include "morva/audio_processing/audio_processing.h"
#include "morva/voice_engine/testing/api_rows.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {
namespace {

// Counts its calls, keeps the processing module's stream delay at each and
// negates the samples when asked.
class ExternalMediaTestHook : public ExternalMediaProcess {
 public:
  explicit ExternalMediaTestHook(AudioProcessing* apm = nullptr) : apm_(apm) {}
  void Process(int, ProcessingTypes, int16_t audio10ms[], int length, int rate, bool) override {
    ++calls;
    last_length = length;
    last_rate = rate;
    if (apm_ != nullptr) delays.push_back(apm_->stream_delay_ms());
    if (negate) {
      for (int i = 0; i < length; ++i) audio10ms[i] = static_cast<int16_t>(-audio10ms[i]);
    }
  }
  int calls = 0;
  int last_length = 0;
  int last_rate = 0;
  bool negate = false;
  std::vector<int> delays;

 private:
  AudioProcessing* apm_;
};

class VoEExternalMediaTest : public ::testing::Test {
 protected:
  VoEExternalMediaTest() : media_(VoEExternalMedia::GetInterface(api_.engine())) {}
  ~VoEExternalMediaTest() override { media_->Release(); }

  // Both switches on, then Init and a sending channel with the device idle.
  int StartExternalCall() {
    // The switches go on before sending and playout start, because the setters refuse once the
    // device runs. With both on, the device stays idle through the starts below.
    EXPECT_EQ(0, media_->SetExternalRecordingStatus(true));
    EXPECT_EQ(0, media_->SetExternalPlayoutStatus(true));
    EXPECT_TRUE(api_.Init());
    const int channel = api_.SendingChannel();
    EXPECT_EQ(0, api_.base().StartSend(channel));
    EXPECT_EQ(0, api_.base().StartPlayout(channel));
    return channel;
  }

  // Must stay above media_: members are built in this order, and media_ is taken from this engine.
  // The destructor body releases media_ before the engine goes away.
  voe_test::ApiTestEngine api_;
  VoEExternalMedia* media_;
  std::vector<int16_t> speech_ = std::vector<int16_t>(480, 1000);
};

TEST_F(VoEExternalMediaTest, InsertCutsTheDataInto10msBlocks) {
  const int channel = StartExternalCall();
  EXPECT_FALSE(api_.impl().audio_device()->Recording());
  EXPECT_FALSE(api_.impl().audio_device()->Playing());
  ExternalMediaTestHook hook;
  ASSERT_EQ(0, media_->RegisterExternalMediaProcessing(channel, kRecordingPerChannel, hook));
  ASSERT_EQ(0, media_->ExternalRecordingInsertData(speech_.data(), 480, 16000, 0));
  EXPECT_EQ(3, hook.calls);

  // 500 samples are three blocks of 160 and 20 over. 441 at 44100 is exactly 10 ms but fails on
  // the rate, while 440 at 44000 passes. -160 is a multiple of the block, so only the sign test
  // catches it. The accepted rows hold one block each, hence one hook call.
  struct Case {
    int length;
    int rate;
    int delay;
    int error;  // 0: accepted
  } cases[] = {{500, 16000, 0, VE_BAD_ARGUMENT}, {441, 44100, 0, VE_BAD_ARGUMENT},
               {440, 44000, 0, 0},               {0, 16000, 0, VE_BAD_ARGUMENT},
               {-160, 16000, 0, VE_BAD_ARGUMENT}, {160, 16000, -1, VE_BAD_ARGUMENT},
               {320, 32000, 0, 0}};
  std::vector<int16_t> buffer(480, 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    hook.calls = 0;
    EXPECT_EQ(c.error == 0 ? 0 : -1,
              media_->ExternalRecordingInsertData(buffer.data(), c.length, c.rate, c.delay));
    if (c.error != 0) {
      EXPECT_EQ(c.error, api_.LastError());
      EXPECT_EQ(0, hook.calls);
    } else {
      EXPECT_EQ(1, hook.calls);
    }
  }
  ASSERT_EQ(0, media_->DeRegisterExternalMediaProcessing(channel, kRecordingPerChannel));
}

TEST_F(VoEExternalMediaTest, InsertNeedsTheSwitchAndASendingChannel) {
  ASSERT_TRUE(api_.Init());
  EXPECT_EQ(-1, media_->ExternalRecordingInsertData(speech_.data(), 160, 16000, 0));
  EXPECT_EQ(VE_WRONG_STATE, api_.LastError());
  // With the switch on, the same insert gets past the first check and stops at the next one, since
  // no channel is sending. That shows the order of the two checks.
  ASSERT_EQ(0, media_->SetExternalRecordingStatus(true));
  EXPECT_EQ(-1, media_->ExternalRecordingInsertData(speech_.data(), 160, 16000, 0));
  EXPECT_EQ(VE_ALREADY_SENDING, api_.LastError());
  int16_t out[480];
  int length = -1;
  EXPECT_EQ(-1, media_->ExternalPlayoutGetData(out, 16000, 0, length));
  EXPECT_EQ(VE_WRONG_STATE, api_.LastError());
  EXPECT_EQ(-1, length);
}

TEST_F(VoEExternalMediaTest, BlockDelaysFollowTheClientsPlayoutDelay) {
  StartExternalCall();
  ExternalMediaTestHook hook(api_.impl().audio_processing());
  ASSERT_EQ(0, media_->RegisterExternalMediaProcessing(-1, kRecordingAllChannelsMixed, hook));
  int16_t out[480];
  int length = 0;
  // The pull comes first because it stores the 30 ms that the insert starts from. The blocks then
  // get 30 + 20 = 50, 30 - 10 + 20 = 40 and 30 - 20 + 20 = 30.
  ASSERT_EQ(0, media_->ExternalPlayoutGetData(out, 16000, 30, length));
  ASSERT_EQ(0, media_->ExternalRecordingInsertData(speech_.data(), 480, 16000, 20));
  EXPECT_EQ((std::vector<int>{50, 40, 30}), hook.delays);
}

TEST_F(VoEExternalMediaTest, PullGivesTenMsAtTheAskedRate) {
  StartExternalCall();
  ExternalMediaTestHook mixed;
  ASSERT_EQ(0, media_->RegisterExternalMediaProcessing(-1, kPlaybackAllChannelsMixed, mixed));
  int16_t out[480];
  int length = 0;
  ASSERT_EQ(0, media_->ExternalPlayoutGetData(out, 32000, 0, length));
  EXPECT_EQ(320, length);
  EXPECT_EQ(1, mixed.calls);
  // Reset to a value no pull would give, so the last check proves that both refused pulls left the
  // length alone.
  length = -1;
  EXPECT_EQ(-1, media_->ExternalPlayoutGetData(out, 8000, 0, length));
  EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
  EXPECT_TRUE(api_.Recorded("ExternalPlayoutGetData() invalid sample rate"));
  EXPECT_EQ(-1, media_->ExternalPlayoutGetData(out, 16000, -5, length));
  EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
  EXPECT_EQ(-1, length);
}

TEST_F(VoEExternalMediaTest, ProcessingTypeOutOfRangeKeepsTheLastError) {
  ASSERT_TRUE(api_.Init());
  const int channel = api_.base().CreateChannel();
  ExternalMediaTestHook hook;
  EXPECT_EQ(-1, media_->RegisterExternalMediaProcessing(channel + 5, kPlaybackPerChannel, hook));
  EXPECT_EQ(VE_CHANNEL_NOT_FOUND, api_.LastError());
  // The missing channel above planted VE_CHANNEL_NOT_FOUND as a marker. A type of 4 matches no
  // case of the switch, so both calls fail and the marker is still there afterwards.
  const ProcessingTypes out_of_range = static_cast<ProcessingTypes>(4);
  EXPECT_EQ(-1, media_->RegisterExternalMediaProcessing(channel, out_of_range, hook));
  EXPECT_EQ(-1, media_->DeRegisterExternalMediaProcessing(channel, out_of_range));
  EXPECT_EQ(VE_CHANNEL_NOT_FOUND, api_.LastError());
}

TEST_F(VoEExternalMediaTest, SwitchRefusedWhileTheDeviceRecords) {
  ASSERT_TRUE(api_.Init());
  // The device is started directly, with no channel sending, so the refusal can only come from the
  // device's own recording state.
  AudioDeviceModule* adm = api_.impl().audio_device();
  ASSERT_EQ(0, adm->InitRecording());
  ASSERT_EQ(0, adm->StartRecording());
  EXPECT_EQ(-1, media_->SetExternalRecordingStatus(true));
  EXPECT_EQ(VE_ALREADY_SENDING, api_.LastError());
  adm->StopRecording();
}

}  // namespace
}  // namespace morva
