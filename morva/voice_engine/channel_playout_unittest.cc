/*
 * Pulls playout frames from one channel and checks what the receive side does to them: gain,
 * panning, hold, voice-activity reports, gain control, noise suppression and file mixing. A fake
 * audio coding module stands in for the jitter buffer, so a test sets its sample value, activity
 * or result first and then reads the effect in the pulled frame. Channel settings persist from one
 * pull to the next within a test, which makes the order of calls and of table rows part of what is
 * checked. Frames are requested at 16 kHz and hold 160 samples per channel, or 10 ms.
 */
#include <vector>

#include "gtest/gtest.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/testing/engine_harness.h"
#include "morva/voice_engine/testing/fake_audio_coding_module.h"
#include "morva/voice_engine/testing/one_channel_test.h"
#include "morva/voice_engine/testing/test_file_objects.h"

namespace morva {
namespace voe {
namespace {

using voe_test::FakeAudioCodingModule;

// Keeps each decision with its channel in arrival order, so a test can check the number of calls
// as well as their values.
class ChannelPlayoutVad : public RxVadObserver {
 public:
  void OnRxVad(int channel, int decision) override { decisions.push_back({channel, decision}); }
  std::vector<std::pair<int, int>> decisions;
};

class ChannelPlayoutTest : public voe_test::OneChannelTest {
 protected:
  // The rate has to be set on the frame before the call, because it tells the channel which output
  // rate is wanted. A failed pull is recorded as a test failure, but the frame is still returned.
  AudioFrame Pull() {
    AudioFrame frame;
    frame.sample_rate_hz_ = 16000;
    EXPECT_EQ(0, channel_->GetAudioFrame(0, frame));
    return frame;
  }
};

// Gains within the dead zone around 1.0 leave samples alone: 20001 at 1.005 stays 20001, where
// scaling would give about 20101. Outside it the product is cut toward zero, so 20001 * 0.5 =
// 10000.5 becomes 10000 and -20001 becomes -10000. Products beyond 16 bits saturate: 20000 * 2 =
// 40000 becomes 32767.
TEST_F(ChannelPlayoutTest, OutputGainOutsideTheDeadZone) {
  const struct {
    float gain;
    int16_t in;
    int16_t out;
  } cases[] = {{1.005f, 20001, 20001}, {0.995f, 20001, 20001}, {0.5f, 20001, 10000},
               {0.5f, -20001, -10000}, {2.0f, 20000, 32767},   {2.0f, -20000, -32768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gain);
    channel_->SetChannelOutputVolumeScaling(c.gain);
    acm_module_->playout_value = c.in;
    const AudioFrame frame = Pull();
    EXPECT_EQ(160, frame.samples_per_channel_);
    // The first and the last sample are both checked, so a gain applied to just part of the frame
    // would show.
    EXPECT_EQ(c.out, frame.data_[0]);
    EXPECT_EQ(c.out, frame.data_[159]);
  }
}

TEST_F(ChannelPlayoutTest, PanningMakesAMonoFrameStereo) {
  acm_module_->playout_value = 8000;
  AudioFrame frame = Pull();
  EXPECT_EQ(1, frame.num_channels_);
  channel_->SetOutputVolumePan(1.0f, 0.0f);
  frame = Pull();
  ASSERT_EQ(2, frame.num_channels_);
  // Stereo samples are interleaved, left at 2 * i and right at 2 * i + 1. With a pan of 1.0 left
  // and 0.0 right, the mono value survives on the left alone.
  for (int i = 0; i < 160; ++i) {
    EXPECT_EQ(8000, frame.data_[2 * i]);
    EXPECT_EQ(0, frame.data_[2 * i + 1]);
  }
  EXPECT_EQ(channel_id_, frame.id_);
}

TEST_F(ChannelPlayoutTest, HoldSilencesTheFrameWhileTheBufferIsRead) {
  acm_module_->playout_value = 12000;
  // Eleven pulls complete one refresh of the level meter; before that the peak of 12000 would not
  // be readable.
  for (int i = 0; i < 11; ++i) Pull();
  uint32_t level = 0;
  channel_->GetSpeechOutputLevelFullRange(level);
  EXPECT_EQ(12000u, level);
  channel_->SetOnHoldStatus(true, kHoldPlayOnly);
  // The count taken here proves that hold still drains the jitter buffer: one module call is
  // expected for each of the 100 pulls, which also span nine meter refreshes.
  const int calls = acm_module_->playout_calls;
  AudioFrame frame;
  // The meter's peak decays by a quarter at each refresh (eleven frames).
  for (int i = 0; i < 100; ++i) frame = Pull();
  EXPECT_EQ(calls + 100, acm_module_->playout_calls);
  bool silent = true;
  for (int i = 0; i < 160; ++i) silent &= frame.data_[i] == 0;
  EXPECT_TRUE(silent);
  channel_->GetSpeechOutputLevelFullRange(level);
  EXPECT_EQ(0u, level);
  channel_->GetSpeechOutputLevel(level);
  EXPECT_EQ(0u, level);
}

TEST_F(ChannelPlayoutTest, TheReceiveVadObserverHearsTheFirstDecisionThenChanges) {
  ChannelPlayoutVad vad;
  ASSERT_EQ(0, channel_->RegisterRxVadObserver(vad));
  const AudioFrame::VADActivity activity[] = {
      AudioFrame::kVadPassive, AudioFrame::kVadPassive, AudioFrame::kVadActive,
      AudioFrame::kVadActive, AudioFrame::kVadUnknown, AudioFrame::kVadPassive};
  for (AudioFrame::VADActivity a : activity) {
    acm_module_->playout_vad = a;
    Pull();
  }
  std::vector<int> heard;
  for (const auto& d : vad.decisions) {
    EXPECT_EQ(channel_id_, d.first);
    heard.push_back(d.second);
  }
  // The first passive frame is reported as 0, its repeat is not, active gives 1 once, and unknown
  // gives no call. The last passive frame is again a change from 1, hence the final 0.
  EXPECT_EQ((std::vector<int>{0, 1, 0}), heard);
  channel_->DeRegisterRxVadObserver();
  // Active differs from the last reported 0, so an observer still registered would get a fourth
  // decision here.
  acm_module_->playout_vad = AudioFrame::kVadActive;
  Pull();
  EXPECT_EQ(3u, vad.decisions.size());
}

// The rows depend on their order, since they act on one channel. kAgcUnchanged reports fixed
// digital because the row before chose it, and the two refused modes leave the adaptive digital
// mode of the row before them in force.
TEST_F(ChannelPlayoutTest, ReceiveGainControlModes) {
  const struct {
    int mode;
    int result;
    AgcModes reported;
  } cases[] = {
      {kAgcDefault, 0, kAgcAdaptiveDigital},   {kAgcFixedDigital, 0, kAgcFixedDigital},
      {kAgcUnchanged, 0, kAgcFixedDigital},    {kAgcAdaptiveDigital, 0, kAgcAdaptiveDigital},
      {kAgcAdaptiveAnalog, -1, kAgcAdaptiveDigital}, {7, -1, kAgcAdaptiveDigital},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Clearing the error first keeps one row's failure from being read as the next row's.
    statistics().SetLastError(0);
    EXPECT_EQ(c.result, channel_->SetRxAgcStatus(true, static_cast<AgcModes>(c.mode)));
    EXPECT_EQ(c.result == 0 ? 0 : VE_BAD_ARGUMENT, statistics().LastError());
    bool enabled = false;
    AgcModes mode = kAgcUnchanged;
    EXPECT_EQ(0, channel_->GetRxAgcStatus(enabled, mode));
    EXPECT_EQ(c.reported, mode);
  }
  AgcConfig config;
  config.targetLeveldBOv = 9;
  config.digitalCompressionGaindB = 12;
  config.limiterEnable = false;
  ASSERT_EQ(0, channel_->SetRxAgcConfig(config));
  AgcConfig back;
  ASSERT_EQ(0, channel_->GetRxAgcConfig(back));
  EXPECT_EQ(9, back.targetLeveldBOv);
  EXPECT_EQ(12, back.digitalCompressionGaindB);
  EXPECT_FALSE(back.limiterEnable);
  config.targetLeveldBOv = 40;  // above 31
  EXPECT_EQ(-1, channel_->SetRxAgcConfig(config));
  EXPECT_EQ(VE_AUDIO_PROCESSING_ERROR, statistics().LastError());
}

// Row order matters here too: kNsUnchanged reports high suppression because kNsConference has just
// selected it.
TEST_F(ChannelPlayoutTest, ReceiveNoiseSuppressionModes) {
  const struct {
    NsModes mode;
    NsModes reported;
  } cases[] = {{kNsConference, kNsHighSuppression},      {kNsUnchanged, kNsHighSuppression},
               {kNsLowSuppression, kNsLowSuppression},   {kNsDefault, kNsModerateSuppression},
               {kNsHighSuppression, kNsHighSuppression}, {kNsVeryHighSuppression, kNsVeryHighSuppression},
               {kNsModerateSuppression, kNsModerateSuppression}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(0, channel_->SetRxNsStatus(true, c.mode));
    bool enabled = false;
    NsModes mode = kNsUnchanged;
    channel_->GetRxNsStatus(enabled, mode);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(c.reported, mode);
  }
}

TEST_F(ChannelPlayoutTest, ReceiveProcessingRunsOnlyWhileSwitchedOn) {
  acm_module_->playout_value = 3000;
  // Switching on and then off checks that a once-enabled suppressor no longer touches the samples.
  channel_->SetRxNsStatus(true, kNsVeryHighSuppression);
  channel_->SetRxNsStatus(false, kNsUnchanged);
  EXPECT_EQ(3000, Pull().data_[100]);  // untouched
  channel_->SetRxAgcStatus(true, kAgcFixedDigital);
  AgcConfig loud;
  loud.targetLeveldBOv = 3;
  loud.digitalCompressionGaindB = 30;
  loud.limiterEnable = true;
  channel_->SetRxAgcConfig(loud);
  AudioFrame frame;
  // Just the last of the 50 frames is compared, which gives the gain control half a second of
  // audio to act on.
  for (int i = 0; i < 50; ++i) frame = Pull();
  EXPECT_GT(frame.data_[100], 3000);  // the fixed digital gain lifts it
}

// The result is the larger of the module's playout rate and the file's rate: 16000 against 32000
// gives 32000, and 16000 against 8000 gives 16000.
TEST_F(ChannelPlayoutTest, TheNeededRateIsTheLocalFilesWhenHigher) {
  EXPECT_EQ(16000, channel_->NeededFrequency(0));
  acm_module_->playout_frequency = 32000;
  EXPECT_EQ(32000, channel_->NeededFrequency(0));
  acm_module_->playout_frequency = 16000;
  channel_->SetOutputFilePlayerForTesting(new voe_test::TestFilePlayer(32000, 100));
  EXPECT_EQ(32000, channel_->NeededFrequency(0));
  // The local file is mixed into the playout.
  acm_module_->playout_value = 1000;
  // The module's 1000 and the file's 100 are summed sample by sample.
  EXPECT_EQ(1100, Pull().data_[10]);
  channel_->SetOutputFilePlayerForTesting(new voe_test::TestFilePlayer(8000, 100));
  EXPECT_EQ(16000, channel_->NeededFrequency(0));
}

TEST_F(ChannelPlayoutTest, AFailingJitterBufferGivesNoFrame) {
  acm_module_->playout_result = -1;
  AudioFrame frame;
  frame.sample_rate_hz_ = 16000;
  EXPECT_EQ(-1, channel_->GetAudioFrame(0, frame));
}

}  // namespace
}  // namespace voe
}  // namespace morva
