/*
 * Exercises the audio processing module from the outside and a few of its parts directly. Each
 * ApmTest gets a new module from AudioProcessing::Create(0); FillTone() builds 10 ms frames, the
 * reverse (render) frame goes to AnalyzeReverseStream() and the capture frame to ProcessStream(),
 * which works on it in place. Per-frame values such as the stream delay, drift and analog level
 * are set before the ProcessStream() call that needs them. The other tests call the high-pass
 * filter, the error maps and AudioBuffer without a module. The recording tests write dump files
 * and read them back with ReadDump(), so they also cover the parser of the debug messages.
 */
#include "morva/audio_processing/audio_processing_impl.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_processing/aec/echo_cancellation.h"
#include "morva/audio_processing/audio_buffer.h"
#include "morva/audio_processing/debug_messages.h"
#include "morva/audio_processing/echo_cancellation_impl.h"
#include "morva/audio_processing/echo_control_mobile_impl.h"
#include "morva/audio_processing/high_pass_filter_impl.h"
#include "morva/audio_processing/voice_detection_impl.h"
#include "platform/testing/missing.h"

namespace morva {
namespace {

// Builds one 10 ms frame, so 16000 Hz gives 160 samples per channel, interleaved. Passing
// consecutive values of frame_index continues the sine without a phase jump: at 16000 Hz frame 2
// starts at sample 320. Each channel is shifted by one radian from the one before, so stereo
// channels differ. Activity and energy are left as they are, and a test that needs them sets them
// itself.
void FillTone(AudioFrame* frame, int rate, int channels, double hz, double amplitude,
              int frame_index = 0) {
  frame->sample_rate_hz_ = rate;
  frame->num_channels_ = channels;
  frame->samples_per_channel_ = rate / 100;
  for (int j = 0; j < frame->samples_per_channel_; ++j) {
    double t = (frame_index * frame->samples_per_channel_ + j) / static_cast<double>(rate);
    for (int ch = 0; ch < channels; ++ch) {
      frame->data_[j * channels + ch] = static_cast<int16_t>(
          std::lround(amplitude * std::sin(2 * M_PI * hz * t + ch)));
    }
  }
}

// The module is created anew for each test, so no test sees settings or stream state left by
// another.
class ApmTest : public testing::Test {
 protected:
  void SetUp() override {
    apm_.reset(AudioProcessing::Create(0));
    ASSERT_TRUE(apm_);
  }

  // The process id in the name keeps test processes that run at the same time from writing to the
  // same dump file.
  std::string TempPath(const char* name) {
    return testing::TempDir() + "apm_" + std::to_string(getpid()) + "_" + name;
  }

  std::unique_ptr<AudioProcessing> apm_;
};

TEST_F(ApmTest, ModuleInterface) {
  EXPECT_EQ(-1, apm_->TimeUntilNextProcess());
  EXPECT_EQ(-1, apm_->Process());
  EXPECT_EQ(0, apm_->ChangeUniqueId(7));
}

// The cases pile up errors to show which check comes first. Against the default of 16 kHz mono,
// the first frame is wrong in rate, channels and length, yet only the rate is reported; the second
// is wrong in channels and length, the third in length alone.
TEST_F(ApmTest, FrameChecksInOrderLeaveTheFrameUntouched) {
  EXPECT_EQ(AudioProcessing::kNullPointerError, apm_->ProcessStream(nullptr));
  EXPECT_EQ(AudioProcessing::kNullPointerError, apm_->AnalyzeReverseStream(nullptr));
  struct Case {
    int rate, channels, samples, expected;
  } cases[] = {
      {48000, 2, 80, AudioProcessing::kBadSampleRateError},  // rate first
      {16000, 2, 80, AudioProcessing::kBadNumberChannelsError},
      {16000, 1, 80, AudioProcessing::kBadDataLengthError},
  };
  for (const Case& c : cases) {
    AudioFrame frame;
    FillTone(&frame, 16000, c.channels, 440, 1000);
    // The fields are overwritten after FillTone(), which needs a valid rate to fill its 160
    // samples. From here on the header contradicts the data on purpose.
    frame.sample_rate_hz_ = c.rate;
    frame.samples_per_channel_ = c.samples;
    frame.vad_activity_ = AudioFrame::kVadActive;
    AudioFrame before = frame;
    EXPECT_EQ(c.expected, apm_->ProcessStream(&frame));
    // Comparing the whole object covers the header and the activity as well as the samples, so a
    // refusal must come before the first write to the frame.
    EXPECT_EQ(0, memcmp(static_cast<const void*>(&before), static_cast<const void*>(&frame), sizeof(frame)));
    EXPECT_EQ(c.expected, apm_->AnalyzeReverseStream(&frame));
    EXPECT_EQ(0, memcmp(static_cast<const void*>(&before), static_cast<const void*>(&frame), sizeof(frame)));
  }
}

TEST_F(ApmTest, SettersCheckTheirRanges) {
  EXPECT_EQ(AudioProcessing::kBadParameterError, apm_->set_sample_rate_hz(44100));
  // A refused rate leaves the earlier one in force.
  EXPECT_EQ(16000, apm_->sample_rate_hz());
  // The output may not have more channels than the input, three inputs are too many, and zero
  // outputs or reverse channels are too few.
  EXPECT_EQ(AudioProcessing::kBadParameterError, apm_->set_num_channels(1, 2));
  EXPECT_EQ(AudioProcessing::kBadParameterError, apm_->set_num_channels(3, 1));
  EXPECT_EQ(AudioProcessing::kBadParameterError, apm_->set_num_channels(1, 0));
  EXPECT_EQ(AudioProcessing::kBadParameterError, apm_->set_num_reverse_channels(0));
  EXPECT_EQ(1, apm_->num_input_channels());
  EXPECT_EQ(AudioProcessing::kBadParameterError, apm_->voice_detection()->set_frame_size_ms(15));
  EXPECT_EQ(AudioProcessing::kBadParameterError,
            apm_->voice_detection()->set_likelihood(static_cast<VoiceDetection::Likelihood>(4)));
  EXPECT_EQ(AudioProcessing::kBadParameterError,
            apm_->echo_cancellation()->set_device_sample_rate_hz(7999));
  GainControl* agc = apm_->gain_control();
  // The range ends are tested from both sides: 31 is the last target level accepted and 32 the
  // first refused, and for the compression gain it is 90 and 91.
  EXPECT_EQ(0, agc->set_target_level_dbfs(31));
  EXPECT_EQ(AudioProcessing::kBadParameterError, agc->set_target_level_dbfs(32));
  EXPECT_EQ(AudioProcessing::kBadParameterError, agc->set_target_level_dbfs(-1));
  EXPECT_EQ(0, agc->set_compression_gain_db(90));
  EXPECT_EQ(AudioProcessing::kBadParameterError, agc->set_compression_gain_db(91));
  // Equal limits pass here because the gain control is disabled and they are only stored.
  // GainControlLevels shows that the core refuses them once it is enabled.
  EXPECT_EQ(0, agc->set_analog_level_limits(10, 10));
  EXPECT_EQ(AudioProcessing::kBadParameterError, agc->set_analog_level_limits(20, 10));
  // The buffer really holds 130 bytes, so the length argument alone decides between the refusal at
  // 129 and the success at 130.
  const char path[130] = {0};
  EXPECT_EQ(AudioProcessing::kBadParameterError, apm_->echo_control_mobile()->SetEchoPath(path, 129));
  EXPECT_EQ(0, apm_->echo_control_mobile()->SetEchoPath(path, 130));
  EchoCancellation::Metrics metrics;
  // The null check comes before the enabled check: echo cancellation is off here, and a null
  // pointer still gives the pointer error.
  EXPECT_EQ(AudioProcessing::kNullPointerError, apm_->echo_cancellation()->GetMetrics(nullptr));
  EXPECT_EQ(AudioProcessing::kNotEnabledError, apm_->echo_cancellation()->GetMetrics(&metrics));
  EXPECT_EQ(AudioProcessing::kNotEnabledError, apm_->level_estimator()->RMS());
}

// Only one of the two echo controls may be enabled at a time. The second Enable(true) fails and
// leaves its component disabled, whichever of them came first.
TEST_F(ApmTest, EchoControlsExcludeEachOtherAndMobileRefuses32k) {
  EXPECT_EQ(0, apm_->echo_cancellation()->Enable(true));
  EXPECT_EQ(AudioProcessing::kBadParameterError, apm_->echo_control_mobile()->Enable(true));
  EXPECT_FALSE(apm_->echo_control_mobile()->is_enabled());
  EXPECT_EQ(0, apm_->echo_cancellation()->Enable(false));
  EXPECT_EQ(0, apm_->echo_control_mobile()->Enable(true));
  EXPECT_EQ(AudioProcessing::kBadParameterError, apm_->echo_cancellation()->Enable(true));
  EXPECT_EQ(0, apm_->echo_control_mobile()->Enable(false));

  ASSERT_EQ(0, apm_->set_sample_rate_hz(32000));
  // The refusal depends on the current rate, and the failed call must not leave the component
  // marked as enabled.
  EXPECT_EQ(AudioProcessing::kBadSampleRateError, apm_->echo_control_mobile()->Enable(true));
  EXPECT_FALSE(apm_->echo_control_mobile()->is_enabled());
  // Enabled at 16 kHz, then the module is asked for 32 kHz: the mobile echo
  // control refuses it and the module stays at 16 kHz, every component with it.
  ASSERT_EQ(0, apm_->set_sample_rate_hz(16000));
  ASSERT_EQ(0, apm_->echo_control_mobile()->Enable(true));
  ASSERT_EQ(0, apm_->noise_suppression()->Enable(true));
  ASSERT_EQ(0, apm_->gain_control()->Enable(true));
  // The level of 200 serves as a marker: if the refused rate change below had started the gain
  // control again, this value would be gone.
  ASSERT_EQ(0, apm_->gain_control()->set_stream_analog_level(200));
  EXPECT_EQ(AudioProcessing::kBadSampleRateError, apm_->set_sample_rate_hz(32000));
  EXPECT_EQ(16000, apm_->sample_rate_hz());
  // Nothing was reinitialised: the gain control keeps the level it was given.
  EXPECT_EQ(200, apm_->gain_control()->stream_analog_level());
  AudioFrame frame;
  // The module still runs at 16 kHz, so a well-formed 32 kHz frame must be refused.
  FillTone(&frame, 32000, 1, 440, 1000);
  EXPECT_EQ(AudioProcessing::kBadSampleRateError, apm_->ProcessStream(&frame));
  // Further 16 kHz frames must pass with all three components on, which would fail if one of them
  // had moved to 32 kHz. Delay and analog level are set in every round, since a level counts for a
  // single ProcessStream() call.
  for (int i = 0; i < 3; ++i) {
    FillTone(&frame, 16000, 1, 440, 1000, i);
    ASSERT_EQ(0, apm_->AnalyzeReverseStream(&frame));
    ASSERT_EQ(0, apm_->set_stream_delay_ms(20));
    ASSERT_EQ(0, apm_->gain_control()->set_stream_analog_level(200));
    EXPECT_EQ(0, apm_->ProcessStream(&frame)) << i;
  }
}

// The canceller needs one instance for each pair of output and reverse channel: 2 x 1 gives 2, 2 x
// 2 gives 4. The last case has two inputs but one output and gives 1 x 1 = 1, so the count follows
// the output, not the input.
TEST_F(ApmTest, EchoCancellerInstancesPerChannelPair) {
  struct Case {
    int input, output, reverse, instances;
  } cases[] = {{2, 2, 1, 2}, {2, 2, 2, 4}, {2, 1, 1, 1}};
  for (const Case& c : cases) {
    // A new module for each case, so the channel counts and the enabled canceller of the previous
    // case play no part.
    apm_.reset(AudioProcessing::Create(0));
    ASSERT_EQ(0, apm_->set_num_channels(c.input, c.output));
    ASSERT_EQ(0, apm_->set_num_reverse_channels(c.reverse));
    ASSERT_EQ(0, apm_->echo_cancellation()->Enable(true));
    // The instance count is read through the implementation class, so the interface pointer is
    // cast down. This holds only while the module hands out an EchoCancellationImpl.
    auto* aec = static_cast<EchoCancellationImpl*>(apm_->echo_cancellation());
    EXPECT_EQ(c.instances, aec->num_handles());
    AudioFrame render, capture;
    FillTone(&render, 16000, c.reverse, 300, 1000);
    FillTone(&capture, 16000, c.input, 300, 1000);
    ASSERT_EQ(0, apm_->AnalyzeReverseStream(&render));
    ASSERT_EQ(0, apm_->set_stream_delay_ms(20));
    EXPECT_EQ(0, apm_->ProcessStream(&capture));
  }
}

// The two components map the same core codes differently: 12003 is -5 only for the mobile one, and
// -13 belongs to 12050 in one map and to 12100 in the other. Code 0 gives -1 as well, so the maps
// are meant for calls that have failed and do not pass success through.
TEST(ComponentErrorMapTest, CoreCodesToModuleCodes) {
  struct Case {
    int32_t code;
    int aec, aecm;
  } cases[] = {{12000, -1, -1}, {12001, -4, -4}, {12002, -1, -1}, {12003, -1, -5},
               {12004, -6, -6}, {12050, -13, -1}, {12100, -1, -13}, {0, -1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.aec, EchoCancellationImpl::MapCoreError(c.code)) << c.code;
    EXPECT_EQ(c.aecm, EchoControlMobileImpl::MapCoreError(c.code)) << c.code;
  }
}

// Follows the analog level through its rules: where it starts, how long a given level counts, and
// which limits are refused when.
TEST_F(ApmTest, GainControlLevels) {
  GainControl* agc = apm_->gain_control();
  ASSERT_EQ(0, agc->set_analog_level_limits(100, 255));
  ASSERT_EQ(0, agc->Enable(true));
  // The first level lies in the middle of the limits.
  EXPECT_EQ(177, agc->stream_analog_level());
  // Handing the current level back is what gives the next frame its level.
  EXPECT_EQ(0, agc->set_stream_analog_level(agc->stream_analog_level()));

  AudioFrame frame;
  FillTone(&frame, 16000, 1, 300, 1000);
  // Without a level for the frame: -11.
  ASSERT_EQ(0, apm_->ProcessStream(&frame));
  // The first ProcessStream() call used up the level, so the same frame without a new one is
  // refused.
  EXPECT_EQ(AudioProcessing::kStreamParameterNotSetError, apm_->ProcessStream(&frame));
  // Above the maximum: -6, but counted as set.
  EXPECT_EQ(AudioProcessing::kBadParameterError, agc->set_stream_analog_level(256));
  EXPECT_EQ(0, apm_->ProcessStream(&frame));
  // The core refuses equal limits.
  EXPECT_EQ(AudioProcessing::kUnspecifiedError, agc->set_analog_level_limits(10, 10));
  EXPECT_EQ(0, agc->Enable(false));
  // While disabled the limits are only stored, so the equal pair is accepted here and fails one
  // step later, when Enable() passes it to the core. The failed Enable() leaves the component off.
  EXPECT_EQ(0, agc->set_analog_level_limits(10, 10));
  EXPECT_EQ(AudioProcessing::kUnspecifiedError, agc->Enable(true));
  EXPECT_FALSE(agc->is_enabled());

  // The digital modes leave the caller's level alone.
  ASSERT_EQ(0, agc->set_analog_level_limits(0, 255));
  // The limits had to be made valid again first, because Enable() would otherwise fail as it did
  // above.
  ASSERT_EQ(0, agc->set_mode(GainControl::kAdaptiveDigital));
  ASSERT_EQ(0, agc->Enable(true));
  // Fifty frames of a quiet tone give the adaptive gain time to react; the level reported must
  // stay at the 90 the caller set, whatever gain is applied to the samples.
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(0, agc->set_stream_analog_level(90));
    FillTone(&frame, 16000, 1, 300, 300, i);
    ASSERT_EQ(0, apm_->ProcessStream(&frame));
    ASSERT_EQ(90, agc->stream_analog_level());
  }
}

// Shows what the canceller demands for a frame and in which state its queries answer. The frame
// needs a delay, and with drift compensation on it needs a drift value too.
TEST_F(ApmTest, EchoCancellationFrameParametersAndQueries) {
  EchoCancellation* aec = apm_->echo_cancellation();
  ASSERT_EQ(0, aec->Enable(true));
  AudioFrame frame;
  FillTone(&frame, 16000, 1, 300, 1000);
  // No delay has been set since the module was created, so the canceller refuses the frame.
  EXPECT_EQ(AudioProcessing::kStreamParameterNotSetError, apm_->ProcessStream(&frame));
  ASSERT_EQ(0, apm_->set_stream_delay_ms(40));
  ASSERT_EQ(0, apm_->ProcessStream(&frame));
  ASSERT_EQ(0, aec->enable_drift_compensation(true));
  ASSERT_EQ(0, apm_->set_stream_delay_ms(40));
  // The delay is there but the drift is not, and one missing value is enough for a refusal.
  EXPECT_EQ(AudioProcessing::kStreamParameterNotSetError, apm_->ProcessStream(&frame));
  ASSERT_EQ(0, apm_->set_stream_delay_ms(40));
  // Zero is a valid drift. What counts is that it was set, not that it differs from zero.
  ASSERT_EQ(0, aec->set_stream_drift_samples(0));
  EXPECT_EQ(0, apm_->ProcessStream(&frame));
  ASSERT_EQ(0, aec->enable_drift_compensation(false));

  EchoCancellation::Metrics metrics;
  EXPECT_EQ(AudioProcessing::kNullPointerError, aec->GetMetrics(nullptr));
  // Being enabled is not enough for GetMetrics(): metrics have a switch of their own, and so does
  // delay logging below.
  EXPECT_EQ(AudioProcessing::kNotEnabledError, aec->GetMetrics(&metrics));
  ASSERT_EQ(0, aec->enable_metrics(true));
  // The query succeeds as soon as metrics are on, before another frame has been processed.
  EXPECT_EQ(0, aec->GetMetrics(&metrics));
  int median = 0, std = 0;
  EXPECT_EQ(AudioProcessing::kNotEnabledError, aec->GetDelayMetrics(&median, &std));
  ASSERT_EQ(0, aec->enable_delay_logging(true));
  EXPECT_EQ(0, aec->GetDelayMetrics(&median, &std));

  // Drift values the canceller cannot use make its skew estimate fail (a
  // warning, after 425 frames): every frame still goes through.
  ASSERT_EQ(0, aec->enable_drift_compensation(true));
  ASSERT_EQ(0, apm_->noise_suppression()->Enable(true));
  // The loop runs to 430 so that it passes the 425 frames after which the skew estimate gives up;
  // a shorter one would end before the case under test.
  for (int i = 0; i < 430; ++i) {
    FillTone(&frame, 16000, 1, 300, 1000, i);
    ASSERT_EQ(0, apm_->set_stream_delay_ms(40));
    ASSERT_EQ(0, aec->set_stream_drift_samples(100000));
    ASSERT_EQ(0, apm_->ProcessStream(&frame)) << i;
  }
  // Checks that the estimate really failed. Without this the loop would also pass if the drift had
  // been harmless, and would prove nothing about warnings. The error is read from the core of the
  // first instance.
  EXPECT_EQ(AudioProcessing::kBadStreamParameterWarning,
            EchoCancellationImpl::MapCoreError(MorvaAec_get_error_code(
                static_cast<EchoCancellationImpl*>(aec)->core(0))));
}

// An echo path given to a disabled component is kept and handed over when it is enabled, but it
// can be read back only while enabled.
TEST_F(ApmTest, MobileEchoPathStoredWhileDisabled) {
  EchoControlMobile* aecm = apm_->echo_control_mobile();
  std::vector<char> path(130), back(130);
  // The pairs of bytes all differ, so a path that comes back shifted, cut short or zeroed does not
  // compare equal.
  for (size_t i = 0; i < path.size(); i += 2) {
    path[i] = static_cast<char>(i);
    path[i + 1] = 1;
  }
  EXPECT_EQ(AudioProcessing::kNullPointerError, aecm->SetEchoPath(nullptr, 130));
  EXPECT_EQ(AudioProcessing::kBadParameterError, aecm->SetEchoPath(path.data(), 129));
  EXPECT_EQ(0, aecm->SetEchoPath(path.data(), 130));
  EXPECT_EQ(AudioProcessing::kNotEnabledError, aecm->GetEchoPath(back.data(), 130));
  // The channel count changes between storing and enabling, so the stored path must survive that
  // as well.
  ASSERT_EQ(0, apm_->set_num_reverse_channels(2));
  ASSERT_EQ(0, aecm->Enable(true));
  EXPECT_EQ(0, aecm->GetEchoPath(back.data(), 130));
  EXPECT_EQ(path, back);
  // The size must match exactly: 131 is refused although it is larger than the path.
  EXPECT_EQ(AudioProcessing::kBadParameterError, aecm->GetEchoPath(back.data(), 131));
  EXPECT_EQ(AudioProcessing::kBadParameterError, aecm->set_routing_mode(
      static_cast<EchoControlMobile::RoutingMode>(5)));
}

// The component is enabled and its level set once, before the rates change, so it has to go on
// working through each change of rate. Twenty frames per rate take it past its first frames.
TEST_F(ApmTest, NoiseSuppressionLevels) {
  NoiseSuppression* ns = apm_->noise_suppression();
  EXPECT_EQ(AudioProcessing::kBadParameterError,
            ns->set_level(static_cast<NoiseSuppression::Level>(4)));
  ASSERT_EQ(0, ns->Enable(true));
  ASSERT_EQ(0, ns->set_level(NoiseSuppression::kVeryHigh));
  for (int rate : {8000, 16000, 32000}) {
    ASSERT_EQ(0, apm_->set_sample_rate_hz(rate));
    AudioFrame frame;
    for (int i = 0; i < 20; ++i) {
      FillTone(&frame, rate, 1, 440, 3000, i);
      ASSERT_EQ(0, apm_->ProcessStream(&frame)) << rate;
    }
  }
}

// Two channels are mixed to one as (left + right) >> 1. The first samples are chosen for the
// edges: (-3 + 0) >> 1 is -2, where a division would give -1, and 32767 + 32767 is 65534, which
// does not fit 16 bits and so needs a wider sum.
TEST_F(ApmTest, StereoMixesDownToTheMean) {
  ASSERT_EQ(0, apm_->set_num_channels(2, 1));
  AudioFrame frame;
  FillTone(&frame, 16000, 2, 300, 8000);
  frame.data_[0] = -3;
  frame.data_[1] = 0;
  frame.data_[2] = 32767;
  frame.data_[3] = 32767;
  // The mix overwrites the interleaved samples in place, so the expected values must come from a
  // copy made before.
  AudioFrame in = frame;
  ASSERT_EQ(0, apm_->ProcessStream(&frame));
  EXPECT_EQ(1, frame.num_channels_);
  EXPECT_EQ(-2, frame.data_[0]);
  EXPECT_EQ(32767, frame.data_[1]);
  for (int j = 2; j < 160; ++j) {
    ASSERT_EQ((in.data_[2 * j] + in.data_[2 * j + 1]) >> 1, frame.data_[j]) << j;
  }
}

// The offset is added first, then the sum is held to 0 to 500. With offset 20, a delay of 480
// gives exactly 500 and passes, while 481 gives 501, is stored as 500 and returns -13. The code is
// a warning, since the clamped value is stored all the same.
TEST_F(ApmTest, StreamDelayIsClampedAndOffset) {
  struct Case {
    int offset, delay, stored, result;
  } cases[] = {{0, 600, 500, -13}, {0, -50, 0, -13}, {20, 480, 500, 0}, {20, 481, 500, -13},
               {0, 0, 0, 0}};
  for (const Case& c : cases) {
    apm_->set_delay_offset_ms(c.offset);
    EXPECT_EQ(c.result, apm_->set_stream_delay_ms(c.delay)) << c.delay;
    EXPECT_EQ(c.stored, apm_->stream_delay_ms()) << c.delay;
  }
}

// Which components write the frame back, seen at 32 kHz where unchanged
// data skips the band merge.
TEST_F(ApmTest, StreamDataChangedByEnabledComponents) {
  // All eight combinations are listed. The samples change exactly where the high-pass filter is
  // on; level estimation and voice detection only read them, alone or together.
  struct Case {
    bool hpf, level, vad;
    bool changed;
  } cases[] = {
      {false, false, false, false}, {false, true, false, false}, {false, false, true, false},
      {true, false, false, true},   {false, true, true, false},  {true, true, false, true},
      {true, false, true, true},    {true, true, true, true},
  };
  for (const Case& c : cases) {
    // Each combination gets its own module, so no filter or detector state carries over. The
    // fixture's module is not used here.
    std::unique_ptr<AudioProcessing> apm(AudioProcessing::Create(0));
    ASSERT_EQ(0, apm->set_sample_rate_hz(32000));
    ASSERT_EQ(0, apm->high_pass_filter()->Enable(c.hpf));
    ASSERT_EQ(0, apm->level_estimator()->Enable(c.level));
    ASSERT_EQ(0, apm->voice_detection()->Enable(c.vad));
    AudioFrame frame;
    FillTone(&frame, 32000, 1, 1000, 5000);
    // Starting from the unknown state makes any decision by the detector visible below.
    frame.vad_activity_ = AudioFrame::kVadUnknown;
    AudioFrame before = frame;
    ASSERT_EQ(0, apm->ProcessStream(&frame));
    // One 10 ms frame at 32 kHz has 320 samples. Only the samples are compared, because the
    // detector may change the activity.
    bool changed = memcmp(before.data_, frame.data_, 320 * sizeof(int16_t)) != 0;
    EXPECT_EQ(c.changed, changed) << c.hpf << c.level << c.vad;
    // Voice detection alone still splits the bands and decides.
    EXPECT_EQ(c.vad, frame.vad_activity_ != AudioFrame::kVadUnknown);
  }
}

// With no component enabled the whole frame has to compare equal afterwards, including the
// activity set by the caller. Two channels in and out also rule out a mix.
TEST_F(ApmTest, NothingEnabledRewritesOnlyTheActivity) {
  ASSERT_EQ(0, apm_->set_num_channels(2, 2));
  AudioFrame frame;
  FillTone(&frame, 16000, 2, 500, 3000);
  frame.vad_activity_ = AudioFrame::kVadPassive;
  AudioFrame before = frame;
  ASSERT_EQ(0, apm_->ProcessStream(&frame));
  EXPECT_EQ(0, memcmp(static_cast<const void*>(&before), static_cast<const void*>(&frame), sizeof(frame)));
}

TEST_F(ApmTest, VoiceDetectionMarksTheFrame) {
  VoiceDetection* vad = apm_->voice_detection();
  ASSERT_EQ(0, vad->Enable(true));
  AudioFrame frame;
  // An amplitude of 0 gives a silent frame, for which the detector must decide on no voice.
  FillTone(&frame, 16000, 1, 500, 0);
  frame.vad_activity_ = AudioFrame::kVadUnknown;
  ASSERT_EQ(0, apm_->ProcessStream(&frame));
  EXPECT_EQ(AudioFrame::kVadPassive, frame.vad_activity_);
  EXPECT_FALSE(vad->stream_has_voice());
  // An external decision skips the detector for one frame.
  ASSERT_EQ(0, vad->set_stream_has_voice(true));
  // Resetting the activity shows whether the detector ran: it stays unknown for the frame with the
  // external decision, as nothing writes it then.
  frame.vad_activity_ = AudioFrame::kVadUnknown;
  ASSERT_EQ(0, apm_->ProcessStream(&frame));
  EXPECT_TRUE(vad->stream_has_voice());
  EXPECT_EQ(AudioFrame::kVadUnknown, frame.vad_activity_);
  // The same silent frame again, now without an external decision: the detector runs and its own
  // answer replaces the earlier one.
  ASSERT_EQ(0, apm_->ProcessStream(&frame));
  EXPECT_FALSE(vad->stream_has_voice());
}

// With 20 or 30 ms set, the detector gathers two or three 10 ms frames before it decides.
TEST_F(ApmTest, LongerDetectorFramesCollectTheBand) {
  VoiceDetectionImpl* vad = static_cast<VoiceDetectionImpl*>(apm_->voice_detection());
  ASSERT_EQ(0, vad->Enable(true));
  struct Case {
    int rate, ms, samples;
  } cases[] = {{16000, 20, 320}, {32000, 20, 320}, {8000, 20, 160}, {16000, 30, 480}};
  for (const Case& c : cases) {
    ASSERT_EQ(0, apm_->set_sample_rate_hz(c.rate));
    ASSERT_EQ(0, vad->set_frame_size_ms(c.ms));
    // The detector sees at most 16 samples per millisecond: 20 ms are 320 samples at 16 kHz, and
    // also at 32 kHz, where it takes the low band only. At 8 kHz they are 160.
    EXPECT_EQ(c.samples, vad->frame_size_samples());
    AudioFrame frame;
    // The decision comes with the last frame of each collection; the
    // frames before the first one keep their activity.
    for (int f = 0; f < c.ms / 10; ++f) {
      FillTone(&frame, c.rate, 1, 300, 0, f);
      // The activity is set to unknown for every frame, so a decision can only come from this very
      // call. With 30 ms, frames 0 and 1 stay unknown and frame 2 is marked passive.
      frame.vad_activity_ = AudioFrame::kVadUnknown;
      ASSERT_EQ(0, apm_->ProcessStream(&frame));
      EXPECT_EQ(f + 1 == c.ms / 10 ? AudioFrame::kVadPassive : AudioFrame::kVadUnknown,
                frame.vad_activity_);
    }
  }
}

// RMS() gives the level as a positive number of dB below full scale, 0 being the loudest and 127
// the value when nothing has been measured. Reading it starts a new measurement, which is why the
// second call in a row gives 127 again.
TEST_F(ApmTest, LevelEstimatorRms) {
  LevelEstimator* level = apm_->level_estimator();
  ASSERT_EQ(0, level->Enable(true));
  EXPECT_EQ(127, level->RMS());
  AudioFrame frame;
  // The call only fills in the header; the samples are replaced by a square wave at full scale,
  // whose mean square is full scale too and so gives 0.
  FillTone(&frame, 16000, 1, 0, 0);
  for (int j = 0; j < 160; ++j) frame.data_[j] = (j & 1) ? 32767 : -32767;
  ASSERT_EQ(0, apm_->ProcessStream(&frame));
  EXPECT_EQ(0, level->RMS());
  EXPECT_EQ(127, level->RMS());
  // A muted frame, then one at a tenth of full scale: -20 dB - 3 dB.
  frame.energy_ = 0;
  // An energy of 0 marks the frame as muted, and it counts as 160 zero samples although its data
  // is still at full scale. Were the data used, the result below would be about 3 instead of 23.
  ASSERT_EQ(0, apm_->ProcessStream(&frame));
  frame.energy_ = 1;
  for (int j = 0; j < 160; ++j) frame.data_[j] = (j & 1) ? 3277 : -3277;
  ASSERT_EQ(0, apm_->ProcessStream(&frame));
  // 3277 / 32768 is a tenth, or -20 dB, and averaging with as many silent samples halves the
  // energy, another -3 dB.
  EXPECT_EQ(23, level->RMS());
}

// Gain of the 16 kHz biquad at |hz| in dB, after the transient.
double HighPassGainDb(double hz) {
  HighPassFilterImpl::FilterState state = {};
  // The filter takes its coefficients from the state, so they must be set before Filter() is
  // called; the history starts at zero.
  state.ba = HighPassFilterImpl::kHighPassCoefficients16kHz;
  std::vector<int16_t> x(32000);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * hz * i / 16000.0)));
  }
  // Filter() works in place, so the input is kept separately for the comparison.
  std::vector<int16_t> y = x;
  HighPassFilterImpl::Filter(&state, y.data(), static_cast<int>(y.size()));
  double in = 0, out = 0;
  // Two seconds are filtered and only the second one is measured, when the filter has settled.
  // Over one second a tone with a whole number of hertz completes whole cycles, so the energies do
  // not depend on the phase.
  for (size_t i = 16000; i < x.size(); ++i) {
    in += static_cast<double>(x[i]) * x[i];
    out += static_cast<double>(y[i]) * y[i];
  }
  return 10 * std::log10(out / in);
}

// Compares the measured gain of the fixed-point filter with the transfer function computed in
// floating point. The script divides the coefficients by 4096 and evaluates both polynomials at
// each frequency, printing one dB value per line.
TEST(HighPassFilterTest, ResponseMatchesTheBiquad) {
  // The expected response comes from numpy, on the filter's coefficients.
  FILE* p = popen(
      "/usr/bin/python3 -c \"import numpy as np\n"
      "b=np.array([4012,-8024,4012])/4096.0; a=np.array([1,-8002/4096.0,3913/4096.0])\n"
      "for f in (50,100,300,1000):\n"
      "  z=np.exp(-1j*2*np.pi*f/16000.0*np.arange(3))\n"
      "  print(20*np.log10(abs(np.dot(b,z)/np.dot(a,z))))\" 2>/dev/null",
      "r");
  ASSERT_NE(nullptr, p);
  double expected[4];
  int read = 0;
  while (read < 4 && fscanf(p, "%lf", &expected[read]) == 1) ++read;
  pclose(p);
  // Fewer than four numbers mean that the script did not run to its end, so there is nothing to
  // compare with and the missing tool is reported instead.
  if (read != 4) VESK_TEST_MISSING() << "python3 with numpy did not answer (not installed?)";
  const double hz[4] = {50, 100, 300, 1000};
  for (int i = 0; i < 4; ++i) {
    // The tolerance leaves room for samples rounded to 16 bits on the way in and out.
    EXPECT_NEAR(expected[i], HighPassGainDb(hz[i]), 0.3) << hz[i];
  }
}

// Silence must not produce an offset or a hum from rounding, and a constant input must fade. The
// second run uses the state left by the first, which is still at rest after zeros.
TEST(HighPassFilterTest, ZeroStaysZeroAndConstantsDecay) {
  HighPassFilterImpl::FilterState state = {};
  state.ba = HighPassFilterImpl::kHighPassCoefficients8kHz;
  std::vector<int16_t> zeros(800, 0);
  HighPassFilterImpl::Filter(&state, zeros.data(), 800);
  for (int16_t v : zeros) ASSERT_EQ(0, v);
  std::vector<int16_t> dc(8000, 20000);
  HighPassFilterImpl::Filter(&state, dc.data(), 8000);
  // After a second of constant 20000 only a rounding residue of at most 2 may remain, not
  // necessarily an exact zero.
  EXPECT_LE(std::abs(dc.back()), 2);
}

// Records of a dump file: (size, event).
std::deque<audioproc::Event> ReadDump(const std::string& path, std::string* raw = nullptr) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (raw) *raw = bytes;
  std::deque<audioproc::Event> events;
  size_t at = 0;
  while (at + 4 <= bytes.size()) {
    // Each record begins with its length in four bytes, lowest first. The bytes go through uint8_t
    // because a plain char may be negative and would spread its sign over the upper bits; the top
    // byte is widened before the shift so that it does not run into the sign of an int.
    uint32_t n = static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8) |
                 (static_cast<uint8_t>(bytes[at + 2]) << 16) |
                 (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24);
    at += 4;
    // A length beyond the bytes that remain ends the loop before the parser could read past the
    // buffer.
    if (n > bytes.size() - at) break;
    events.emplace_back();
    // EXPECT is used because the fatal ASSERT macros need a function that returns void.
    EXPECT_TRUE(events.back().ParseFromArray(bytes.data() + at, static_cast<int>(n)));
    at += n;
  }
  // One to three stray bytes at the end are too few for a length; they leave the position short of
  // the size and fail the calling test.
  EXPECT_EQ(at, bytes.size());
  return events;
}

// Records a short session and checks each event. Starting writes an INIT, then come the reverse
// frame, the capture frame, one INIT each for the new rate and the new channels, and the last
// capture frame: six events.
TEST_F(ApmTest, DebugRecording) {
  std::string path = TempPath("run.dump");
  ASSERT_EQ(0, apm_->StartDebugRecording(path.c_str()));
  AudioFrame frame;
  FillTone(&frame, 16000, 1, 440, 1000);
  ASSERT_EQ(0, apm_->AnalyzeReverseStream(&frame));
  apm_->set_stream_delay_ms(30);
  ASSERT_EQ(0, apm_->ProcessStream(&frame));
  ASSERT_EQ(0, apm_->set_sample_rate_hz(32000));
  ASSERT_EQ(0, apm_->set_num_channels(2, 1));
  FillTone(&frame, 32000, 2, 440, 1000);
  ASSERT_EQ(0, apm_->ProcessStream(&frame));
  // A refused frame must leave no event behind, so the count below stays at six.
  frame.sample_rate_hz_ = 8000;
  EXPECT_EQ(AudioProcessing::kBadSampleRateError, apm_->ProcessStream(&frame));
  ASSERT_EQ(0, apm_->StopDebugRecording());
  // Stopping when nothing is being recorded is not an error.
  EXPECT_EQ(0, apm_->StopDebugRecording());

  std::string raw;
  std::deque<audioproc::Event> events = ReadDump(path, &raw);
  // Comparing raw bytes pins down the file format itself, not just what the matching parser makes
  // of it. The explicit length of 21 is needed because the data contains zero bytes, at which a
  // plain C string would end.
  const char first[] = "\x11\x00\x00\x00\x08\x00\x12\x0D\x08\x80\x7D\x10\x80\xF7\x02\x18\x01\x20\x01\x28\x01";
  ASSERT_GE(raw.size(), 21u);
  EXPECT_EQ(std::string(first, 21), raw.substr(0, 21));
  ASSERT_EQ(6u, events.size());
  EXPECT_EQ(audioproc::Event::REVERSE_STREAM, events[1].type());
  // 160 samples of two bytes each make 320 bytes.
  EXPECT_EQ(320u, events[1].reverse_stream().data().size());
  // Each event carries its own part only; nothing from an earlier event may be left in it.
  EXPECT_FALSE(events[1].has_stream());
  EXPECT_EQ(audioproc::Event::STREAM, events[2].type());
  EXPECT_EQ(320u, events[2].stream().input_data().size());
  EXPECT_EQ(320u, events[2].stream().output_data().size());
  EXPECT_EQ(30, events[2].stream().delay());
  // Drift and level are recorded even though this test never set them.
  EXPECT_TRUE(events[2].stream().has_drift());
  EXPECT_TRUE(events[2].stream().has_level());
  EXPECT_EQ(audioproc::Event::INIT, events[3].type());  // rate
  EXPECT_EQ(32000, events[3].init().sample_rate());
  EXPECT_EQ(audioproc::Event::INIT, events[4].type());  // channels
  EXPECT_EQ(2, events[4].init().num_input_channels());
  EXPECT_EQ(1, events[4].init().num_output_channels());
  EXPECT_EQ(48000, events[4].init().device_sample_rate());
  // The input is recorded before the mix and the output after it: 320 samples x 2 channels x 2
  // bytes is 1280, and the mono result is half of that.
  EXPECT_EQ(1280u, events[5].stream().input_data().size());
  EXPECT_EQ(640u, events[5].stream().output_data().size());
  EXPECT_FALSE(events[5].has_init());
  remove(path.c_str());
}

// Covers names that cannot be opened and a second start without a stop.
TEST_F(ApmTest, DebugRecordingFailures) {
  EXPECT_EQ(AudioProcessing::kNullPointerError, apm_->StartDebugRecording(nullptr));
  EXPECT_EQ(AudioProcessing::kFileError, apm_->StartDebugRecording("/nonexistent/dir/run.dump"));
  // With more than 1024 characters the name is too long, and that must come back as a file error.
  std::string long_name = TempPath("") + std::string(1024, 'x');
  EXPECT_EQ(AudioProcessing::kFileError, apm_->StartDebugRecording(long_name.c_str()));
  // Nothing is left open: frames are processed and nothing is recorded.
  AudioFrame frame;
  FillTone(&frame, 16000, 1, 440, 1000);
  EXPECT_EQ(0, apm_->ProcessStream(&frame));

  // Twice in a row: the first file is closed and a new one starts.
  std::string a = TempPath("a.dump"), b = TempPath("b.dump");
  ASSERT_EQ(0, apm_->StartDebugRecording(a.c_str()));
  ASSERT_EQ(0, apm_->StartDebugRecording(b.c_str()));
  ASSERT_EQ(0, apm_->AnalyzeReverseStream(&frame));
  ASSERT_EQ(0, apm_->StopDebugRecording());
  // The first file holds only the INIT from its start; the second holds its own INIT and the
  // reverse frame, which arrived after the switch.
  EXPECT_EQ(1u, ReadDump(a).size());
  EXPECT_EQ(2u, ReadDump(b).size());
  remove(a.c_str());
  remove(b.c_str());
}

// A write error is reported by the ProcessStream() call that hits it, yet that frame is still
// fully processed and the recording is given up.
TEST_F(ApmTest, FailedDumpWriteEndsTheRecordingButNotTheProcessing) {
  ASSERT_EQ(0, apm_->set_sample_rate_hz(32000));
  ASSERT_EQ(0, apm_->set_num_channels(2, 1));
  ASSERT_EQ(0, apm_->voice_detection()->Enable(true));
  // On Linux this device can be opened but refuses written data for lack of space. Starting can
  // still succeed, because buffered output may reach the device only later.
  ASSERT_EQ(0, apm_->StartDebugRecording("/dev/full"));
  int result = 0;
  int frames = 0;
  AudioFrame frame;
  // The number of frames until the error depends on buffering, so the loop waits for it. Each
  // event carries 1280 + 640 bytes of samples, which makes 38400 within the limit of 20 frames.
  while (result == 0 && frames < 20) {
    // The frame is filled again each time because the mix has turned it into mono, and a mono
    // frame would be refused on the next call.
    FillTone(&frame, 32000, 2, 440, 1000, frames++);
    frame.vad_activity_ = AudioFrame::kVadUnknown;
    result = apm_->ProcessStream(&frame);
  }
  ASSERT_EQ(AudioProcessing::kFileError, result);
  // The frame was processed all the same: mixed down and decided.
  EXPECT_EQ(1, frame.num_channels_);
  // The activity was reset just before the failing call, so this decision belongs to the same
  // frame whose write failed.
  EXPECT_NE(AudioFrame::kVadUnknown, frame.vad_activity_);
  // The recording has ended; a new one starts clean.
  FillTone(&frame, 32000, 2, 440, 1000);
  EXPECT_EQ(0, apm_->ProcessStream(&frame));
  std::string path = TempPath("after.dump");
  ASSERT_EQ(0, apm_->StartDebugRecording(path.c_str()));
  // The reverse stream still has its default single channel, since set_num_channels() was given
  // only input and output counts.
  FillTone(&frame, 32000, 1, 440, 1000);
  ASSERT_EQ(0, apm_->AnalyzeReverseStream(&frame));
  ASSERT_EQ(0, apm_->StopDebugRecording());
  std::deque<audioproc::Event> events = ReadDump(path);
  // An INIT and the reverse frame, without leftovers from the event that could not be written.
  ASSERT_EQ(2u, events.size());
  EXPECT_FALSE(events[0].has_stream());
  EXPECT_FALSE(events[1].has_stream());  // nothing of the failed event
  EXPECT_TRUE(events[1].has_reverse_stream());
  remove(path.c_str());
}

// Checks which memory the buffer's views point to. Mono data is used where it lies in the frame,
// so the frame must outlive its use and writes to the buffer reach it directly.
TEST(AudioBufferTest, ViewsAndMixes) {
  AudioBuffer mono(1, 160);
  AudioFrame frame;
  FillTone(&frame, 16000, 1, 300, 1000);
  frame.energy_ = 0;
  mono.DeinterleaveFrom(&frame);
  EXPECT_EQ(frame.data_, mono.data(0));  // in place
  EXPECT_EQ(frame.data_, mono.low_pass_split_data(0));
  // With 160 samples there is no band split: the low band is the whole signal and a high band does
  // not exist.
  EXPECT_EQ(nullptr, mono.high_pass_split_data(0));
  EXPECT_TRUE(mono.is_muted());
  // The reference exists only after CopyLowPassToReference(), and the next DeinterleaveFrom()
  // drops it, as the last check on this buffer shows.
  EXPECT_EQ(nullptr, mono.low_pass_reference(0));
  mono.CopyLowPassToReference();
  ASSERT_NE(nullptr, mono.low_pass_reference(0));
  // 320 is a byte count here, for 160 samples.
  EXPECT_EQ(0, memcmp(frame.data_, mono.low_pass_reference(0), 320));
  frame.energy_ = 5;
  mono.DeinterleaveFrom(&frame);
  EXPECT_FALSE(mono.is_muted());
  EXPECT_EQ(nullptr, mono.low_pass_reference(0));

  AudioBuffer stereo(2, 320);
  FillTone(&frame, 32000, 2, 300, 1000);
  stereo.DeinterleaveFrom(&frame);
  // In interleaved stereo, sample 1 of channel 1 lies at 1 x 2 + 1 = 3.
  EXPECT_EQ(frame.data_[3], stereo.data(1)[1]);
  EXPECT_NE(nullptr, stereo.high_pass_split_data(1));
  // 320 samples are split into two bands of 160 each.
  EXPECT_EQ(160, stereo.samples_per_split_channel());
}

}  // namespace
}  // namespace morva
