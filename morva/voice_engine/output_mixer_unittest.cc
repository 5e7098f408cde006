/*
 * Plays a constant from one fake participant through an OutputMixer, so that the mix, the
 * converted frame, the levels and the recording can be checked against exact numbers. The fixture
 * makes the mixer, gives it a Statistics object and adds the participant; Play then runs the steps
 * of one playout request in order. Tests look at two results: the frame kept inside the mixer,
 * which panning and tones change, and the copy converted to the device's format. Refused calls are
 * checked through the code left in the Statistics object, and recorders come from a file factory
 * the tests replace.
 */
#include "morva/voice_engine/output_mixer.h"

#include <cstring>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "morva/voice_engine/module_factories.h"
#include "morva/voice_engine/statistics.h"
#include "morva/voice_engine/testing/test_file_objects.h"
#include "morva/voice_engine/voice_engine_defines.h"

namespace morva {
namespace voe {
namespace {

// Delivers 10 ms of a constant at the mixer's rate.
class OutputMixerTestParticipant : public MixerParticipant {
 public:
  OutputMixerTestParticipant(int16_t value, int rate) : value_(value), rate_(rate) {}
  int32_t GetAudioFrame(int32_t, AudioFrame& frame) override {
    // The wanted rate is read from the incoming frame, not from rate_. At 16000 Hz this gives 160
    // samples per channel, so a stereo participant fills 320 values.
    const int n = frame.sample_rate_hz_ / 100;
    std::vector<int16_t> samples(static_cast<size_t>(n) * channels, value_);
    frame.UpdateFrame(1, 0, samples.data(), n, frame.sample_rate_hz_, AudioFrame::kNormalSpeech,
                      AudioFrame::kVadActive, channels);
    return 0;
  }
  int32_t NeededFrequency(int32_t) override { return rate_; }

  int channels = 1;

 private:
  int16_t value_;
  int rate_;
};

class OutputMixerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, OutputMixer::Create(mixer_, 3));
    mixer_->SetEngineInformation(statistics_);
    ASSERT_EQ(0, mixer_->SetMixabilityStatus(participant_, true));
  }
  void TearDown() override {
    // The participant has to leave while the mixer still exists, so this comes before Destroy.
    mixer_->SetMixabilityStatus(participant_, false);
    OutputMixer::Destroy(mixer_);
  }
  // One playout request: the round, the operations and the mix at the
  // device's format.
  void Play(int rate, int channels, AudioFrame& out) {
    // A failed ASSERT here returns from Play only; the calling test goes on with whatever is in
    // the frame.
    ASSERT_EQ(0, mixer_->RunMixer());
    ASSERT_EQ(0, mixer_->DoOperationsOnCombinedSignal());
    ASSERT_EQ(0, mixer_->GetMixedAudio(rate, channels, out));
  }

  Statistics statistics_{3};
  OutputMixer* mixer_ = nullptr;
  // The value is odd on purpose of the panning test: half of 10001 is 5000.5, which shows how the
  // mixer rounds.
  OutputMixerTestParticipant participant_{10001, 16000};
};

TEST_F(OutputMixerTest, PanningTurnsTheMixStereo) {
  AudioFrame out;
  Play(16000, 1, out);
  // With both pans still at their default of 1.0 a mono mix stays mono.
  EXPECT_EQ(1, mixer_->mixed_frame().num_channels_);
  EXPECT_EQ(160, out.samples_per_channel_);
  EXPECT_EQ(10001, out.data_[159]);  // past the fade-in

  ASSERT_EQ(0, mixer_->SetOutputVolumePan(1.0f, 0.5f));
  Play(16000, 2, out);
  const AudioFrame& mixed = mixer_->mixed_frame();
  ASSERT_EQ(2, mixed.num_channels_);
  ASSERT_EQ(160, mixed.samples_per_channel_);
  for (int i = 0; i < 160; ++i) {
    EXPECT_EQ(10001, mixed.data_[2 * i]);
    EXPECT_EQ(5000, mixed.data_[2 * i + 1]);  // truncated toward zero
  }
  float left = 0, right = 0;
  EXPECT_EQ(0, mixer_->GetOutputVolumePan(left, right));
  EXPECT_EQ(0.5f, right);
}

TEST_F(OutputMixerTest, TheDeviceGets480PairsAt48kHzFromA16kHzMonoMix) {
  AudioFrame out;
  Play(48000, 2, out);
  EXPECT_EQ(16000, mixer_->mixed_frame().sample_rate_hz_);
  ASSERT_EQ(480, out.samples_per_channel_);
  ASSERT_EQ(2, out.num_channels_);
  // The mix is mono, so both samples of each pair must be the same.
  for (int i = 0; i < 480; ++i) EXPECT_EQ(out.data_[2 * i], out.data_[2 * i + 1]);
  // Index 958 is the left sample of the last pair; a nonzero value there shows that the frame was
  // filled to its end.
  EXPECT_NE(0, out.data_[479 * 2]);
}

TEST_F(OutputMixerTest, ALocalToneReplacesTheMixOnTheLeftOnly) {
  // Both sides of the mix would carry 10001, so zeros on the right show that the tone replaces the
  // mix and is not added to it.
  participant_.channels = 2;
  ASSERT_EQ(0, mixer_->PlayDtmfTone(5, 100, 10));
  AudioFrame out;
  Play(16000, 2, out);
  const AudioFrame& mixed = mixer_->mixed_frame();
  ASSERT_EQ(2, mixed.num_channels_);
  bool tone = false;
  for (int i = 0; i < mixed.samples_per_channel_; ++i) {
    EXPECT_EQ(0, mixed.data_[2 * i + 1]);
    // A left sample counts as tone only if it is neither silence nor the participant's own
    // constant.
    tone |= mixed.data_[2 * i] != 0 && mixed.data_[2 * i] != 10001;
  }
  EXPECT_TRUE(tone);
}

TEST_F(OutputMixerTest, BadLocalTonesFailWith8036) {
  struct {
    uint8_t event;
    int attenuation;
  } const cases[] = {{16, 10}, {5, 37}};
  // Each case has one bad argument: event 16 with a good attenuation, then attenuation 37 with a
  // good event.
  for (const auto& c : cases) {
    // Cleared so that the second case cannot pass on the code left by the first.
    statistics_.SetLastError(0);
    EXPECT_EQ(-1, mixer_->PlayDtmfTone(c.event, 100, c.attenuation));
    EXPECT_EQ(VE_DTMF_TONE_FAILED, statistics_.LastError());
  }
  EXPECT_EQ(0, mixer_->StartPlayingDtmfTone(3, 10));
  EXPECT_EQ(-1, mixer_->StartPlayingDtmfTone(4, 10));  // one already plays
  EXPECT_EQ(0, mixer_->StopPlayingDtmfTone());
}

TEST_F(OutputMixerTest, SpeechOutputLevelFollowsTheMix) {
  AudioFrame out;
  // The levels are read after 110 ms of the constant. The full-range level must then equal it
  // exactly, while the other level is only required to be above zero.
  for (int i = 0; i < 11; ++i) Play(16000, 1, out);
  uint32_t level = 0, full = 0;
  EXPECT_EQ(0, mixer_->GetSpeechOutputLevel(level));
  EXPECT_EQ(0, mixer_->GetSpeechOutputLevelFullRange(full));
  EXPECT_EQ(10001u, full);
  EXPECT_GT(level, 0u);
}

// A factory that makes no players or recorders.
FilePlayer* OutputMixerNoPlayer(uint32_t, FileFormat) { return nullptr; }
FileRecorder* OutputMixerNoRecorder(uint32_t, FileFormat) { return nullptr; }

TEST_F(OutputMixerTest, PlayoutRecordingWithoutARecorderFailsWith8005) {
  static const FileFactory kNoFiles = {&OutputMixerNoPlayer, &OutputMixerNoRecorder};
  SetFileFactoryForTesting(&kNoFiles);
  EXPECT_EQ(-1, mixer_->StartRecordingPlayout("out.wav", nullptr));
  EXPECT_EQ(VE_BAD_ARGUMENT, statistics_.LastError());
  // The factory is not tied to the mixer and would outlast this test. The checks above are
  // EXPECTs, so this line is reached even when they fail.
  SetFileFactoryForTesting(nullptr);
}

TEST_F(OutputMixerTest, PlayoutRecordingThroughATestRecorder) {
  voe_test::ScopedTestFileFactory files;
  CodecInst no_channels;
  std::strcpy(no_channels.plname, "PCMU");
  no_channels.plfreq = 8000;
  no_channels.channels = 0;
  EXPECT_EQ(-1, mixer_->StartRecordingPlayout("out.wav", &no_channels));
  EXPECT_EQ(VE_INVALID_FILE_SETTING, statistics_.LastError());
  statistics_.SetLastError(0);
  // Stopping with no recording running returns -1 but must leave the last error alone, which is
  // why it was cleared first.
  EXPECT_EQ(-1, mixer_->StopRecordingPlayout());
  EXPECT_EQ(0, statistics_.LastError());

  // Without a codec the recording falls back to L16 at 16000 Hz in a PCM file, as the checks below
  // show.
  ASSERT_EQ(0, mixer_->StartRecordingPlayout("out.wav", nullptr));
  voe_test::TestFileRecorder* recorder = voe_test::TestFileRecorder::Last();
  ASSERT_NE(nullptr, recorder);
  EXPECT_EQ(kFileFormatPcm16kHz, recorder->RecordingFileFormat());
  EXPECT_STREQ("L16", recorder->codec().plname);
  EXPECT_EQ(16000, recorder->codec().plfreq);
  EXPECT_EQ(mixer_, recorder->callback());
  // The first recorder stays in use: the frames played below are still counted on it.
  EXPECT_EQ(0, mixer_->StartRecordingPlayout("again.wav", nullptr));  // a warning only
  AudioFrame out;
  Play(48000, 2, out);
  Play(48000, 2, out);
  EXPECT_EQ(2, recorder->frames());
  // The device asked for 48000 Hz, so 16000 here shows that the recorder gets the mix before it is
  // converted.
  EXPECT_EQ(16000, recorder->last_rate());  // the mix's own rate
  EXPECT_EQ(0, mixer_->StopRecordingPlayout());
  EXPECT_EQ(nullptr, voe_test::TestFileRecorder::Last());

  CodecInst stereo_pcmu = no_channels;
  // Two channels are accepted where zero was refused, and PCMU goes to a WAV file, unlike the L16
  // default.
  stereo_pcmu.channels = 2;
  ASSERT_EQ(0, mixer_->StartRecordingPlayout("stereo.wav", &stereo_pcmu));
  EXPECT_EQ(kFileFormatWav, voe_test::TestFileRecorder::Last()->RecordingFileFormat());
  EXPECT_EQ(0, mixer_->StopRecordingPlayout());

  // The recorder is made but refuses to start; the mixer must report the failure and not keep the
  // recorder.
  voe_test::TestFileRecorder::SetStartResult(-1);
  EXPECT_EQ(-1, mixer_->StartRecordingPlayout("fails.wav", nullptr));
  EXPECT_EQ(VE_FILE_OPERATION_FAILED, statistics_.LastError());
  EXPECT_EQ(nullptr, voe_test::TestFileRecorder::Last());
}

TEST_F(OutputMixerTest, TheEndOfTheRecordingStopsItsFrames) {
  voe_test::ScopedTestFileFactory files;
  ASSERT_EQ(0, mixer_->StartRecordingPlayout("out.wav", nullptr));
  voe_test::TestFileRecorder* recorder = voe_test::TestFileRecorder::Last();
  // The test plays the recorder's part and calls the mixer's callback itself, with the id the
  // mixer was created with.
  mixer_->RecordFileEnded(3);
  AudioFrame out;
  Play(16000, 1, out);
  EXPECT_EQ(0, recorder->frames());
  // The recording has already ended, so stopping it fails just as it does when none was started.
  EXPECT_EQ(-1, mixer_->StopRecordingPlayout());
}

}  // namespace
}  // namespace voe
}  // namespace morva
