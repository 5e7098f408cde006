/*
 * Pins down how AudioFrame fills, copies, shifts and adds samples, and above all what it does at
 * the edge of its buffer. Most tests start from ConstantAudioFrame, whose id 7, timestamp 100 and
 * 16000 Hz come back in later expectations. Several then write data_ or the layout fields
 * directly, either to plant a marker past the valid samples or to build a layout that UpdateFrame
 * would refuse. The valid part is samples per channel times channels, and an operation is judged
 * by whether it stays within that part.
 */
#include "morva/audio_processing/audio_frame.h"

#include <vector>

#include "gtest/gtest.h"

namespace morva {
namespace {

// A frame of |samples| per channel, every sample |value|.
AudioFrame ConstantAudioFrame(int samples, int value, int channels = 1) {
  AudioFrame frame;
  std::vector<int16_t> data(static_cast<size_t>(samples) * channels,
                            static_cast<int16_t>(value));
  // The result is not checked here, so callers must ask for a layout that fits; a refused one
  // would leave a frame with zero samples.
  frame.UpdateFrame(7, 100, data.data(), samples, 16000, AudioFrame::kNormalSpeech,
                    AudioFrame::kVadPassive, channels);
  return frame;
}

TEST(AudioFrameTest, DefaultsAreAnEmptyMonoFrameOfUnknownKind) {
  AudioFrame frame;
  EXPECT_EQ(-1, frame.id_);
  EXPECT_EQ(0u, frame.timestamp_);
  EXPECT_EQ(1, frame.num_channels_);
  EXPECT_EQ(0, frame.samples_per_channel_);
  EXPECT_EQ(0, frame.sample_rate_hz_);
  EXPECT_EQ(AudioFrame::kVadUnknown, frame.vad_activity_);
  EXPECT_EQ(AudioFrame::kSpeechTypeUndefined, frame.speech_type_);
  // Addition puts this same value back, as the tests further down check.
  EXPECT_EQ(0xFFFFFFFFu, frame.energy_);
}

TEST(AudioFrameTest, UpdateFrameKeepsTheLayoutInsideTheBuffer) {
  struct Case {
    int samples, channels, result, stored;
  };
  // The limit is on the product: 1920 x 2 is exactly 3840 values and passes, 1921 x 2 is 3842 and
  // fails. 160 x 3 would fit at 480 values, so it is the channel count itself that is refused.
  const Case cases[] = {
      {1920, 2, 0, 1920}, {1921, 2, -1, 0}, {160, 3, -1, 0}, {160, 0, -1, 0},
      {3840, 1, 0, 3840}, {3841, 1, -1, 0}, {-1, 1, -1, 0},
  };
  // Shorter than the 3842 values that the 1921 x 2 case asks for, so the layout must be checked
  // before anything is read from the source.
  std::vector<int16_t> source(3840, 5);
  for (const Case& c : cases) {
    AudioFrame frame;
    // A marker different from the source's 5, which shows whether any sample was copied.
    frame.data_[0] = 9;
    EXPECT_EQ(c.result, frame.UpdateFrame(3, 480, source.data(), c.samples, 48000,
                                          AudioFrame::kCNG, AudioFrame::kVadActive,
                                          c.channels, 77))
        << c.samples << "x" << c.channels;
    EXPECT_EQ(c.stored, frame.samples_per_channel_);
    // The attributes are stored either way; samples only when accepted.
    EXPECT_EQ(3, frame.id_);
    EXPECT_EQ(480u, frame.timestamp_);
    EXPECT_EQ(48000, frame.sample_rate_hz_);
    EXPECT_EQ(AudioFrame::kCNG, frame.speech_type_);
    EXPECT_EQ(AudioFrame::kVadActive, frame.vad_activity_);
    EXPECT_EQ(77u, frame.energy_);
    EXPECT_EQ(c.result == 0 ? 5 : 9, frame.data_[0]);
  }
}

TEST(AudioFrameTest, UpdateFrameWithoutSamplesGivesSilence) {
  // Fills 640 values, twice what the next call covers, so that old samples remain behind the 320
  // that are zeroed.
  AudioFrame frame = ConstantAudioFrame(320, 1000, 2);
  ASSERT_EQ(0, frame.UpdateFrame(1, 0, nullptr, 160, 16000, AudioFrame::kNormalSpeech,
                                 AudioFrame::kVadPassive, 2));
  EXPECT_EQ(160, frame.samples_per_channel_);
  for (int i = 0; i < 320; ++i) ASSERT_EQ(0, frame.data_[i]) << i;
  EXPECT_EQ(1000, frame.data_[320]);  // past the frame: untouched
}

TEST(AudioFrameTest, CopyConstructionTakesTheWholeBufferAssignmentTheValidPart) {
  AudioFrame source = ConstantAudioFrame(80, 11);
  // Far beyond the 80 valid samples, so the value travels only if the whole buffer is copied.
  source.data_[3000] = 42;
  AudioFrame copied(source);
  EXPECT_EQ(42, copied.data_[3000]);
  EXPECT_EQ(80, copied.samples_per_channel_);
  EXPECT_EQ(7, copied.id_);

  AudioFrame assigned;
  assigned = source;
  // The marker stayed behind: a new frame holds 0 here and the assignment copied just the first 80
  // samples.
  EXPECT_EQ(0, assigned.data_[3000]);
  EXPECT_EQ(11, assigned.data_[79]);
  EXPECT_EQ(7, assigned.id_);
  EXPECT_EQ(100u, assigned.timestamp_);
  EXPECT_EQ(16000, assigned.sample_rate_hz_);
  EXPECT_EQ(AudioFrame::kVadPassive, assigned.vad_activity_);

  // Itself and sources that do not fit change nothing.
  AudioFrame& same = assigned;
  assigned = same;
  EXPECT_EQ(11, assigned.data_[79]);
  EXPECT_EQ(80, assigned.samples_per_channel_);
  AudioFrame bad = ConstantAudioFrame(80, 1);
  // 80 x 3 is 240 values and would fit, so this checks the channel count on its own; the next case
  // has a good count but 1921 x 2 = 3842 values.
  bad.num_channels_ = 3;
  assigned = bad;
  EXPECT_EQ(11, assigned.data_[0]);
  bad.num_channels_ = 2;
  bad.samples_per_channel_ = 1921;
  assigned = bad;
  EXPECT_EQ(80, assigned.samples_per_channel_);
  EXPECT_EQ(1, assigned.num_channels_);
}

TEST(AudioFrameTest, RightShiftIsArithmeticOverTheValidSamples) {
  // Two samples on two channels make four valid values, so index 4 is the first one outside.
  AudioFrame frame = ConstantAudioFrame(2, 0, 2);
  frame.data_[0] = -3;
  frame.data_[1] = 3;
  frame.data_[2] = -32768;
  frame.data_[3] = 32767;
  frame.data_[4] = 100;  // past the frame
  // The shift rounds towards minus infinity: -3 becomes -2, where a division by 2 would give -1.
  frame >>= 1;
  EXPECT_EQ(-2, frame.data_[0]);
  EXPECT_EQ(1, frame.data_[1]);
  EXPECT_EQ(-16384, frame.data_[2]);
  EXPECT_EQ(16383, frame.data_[3]);
  EXPECT_EQ(100, frame.data_[4]);
  // 33 modulo 32 is 1, so -2 becomes -1 and -16384 becomes -8192.
  frame >>= 33;  // modulo 32
  EXPECT_EQ(-1, frame.data_[0]);
  EXPECT_EQ(-8192, frame.data_[2]);
}

TEST(AudioFrameTest, AdditionSaturates) {
  struct Case {
    int a, b, sum;
  };
  // 30000 + 10000 is 40000, which 16 bits would wrap to -25536; the sum must stop at 32767
  // instead. The last pair stays in range and is exact.
  const Case cases[] = {{30000, 10000, 32767}, {-30000, -10000, -32768}, {1200, -200, 1000}};
  for (const Case& c : cases) {
    AudioFrame frame = ConstantAudioFrame(160, c.a);
    frame += ConstantAudioFrame(160, c.b);
    EXPECT_EQ(c.sum, frame.data_[0]) << c.a << "+" << c.b;
    EXPECT_EQ(c.sum, frame.data_[159]);
    EXPECT_EQ(0xFFFFFFFFu, frame.energy_);
  }
}

TEST(AudioFrameTest, AdditionOfOtherLayouts) {
  // An empty frame takes a copy of the other's samples and length.
  AudioFrame empty;
  // Any value other than the default will do, so that the reset by the addition can be seen.
  empty.energy_ = 5;
  empty += ConstantAudioFrame(160, 300);
  EXPECT_EQ(160, empty.samples_per_channel_);
  EXPECT_EQ(300, empty.data_[159]);
  EXPECT_EQ(0xFFFFFFFFu, empty.energy_);

  // A frame with samples keeps them against another length.
  AudioFrame longer = ConstantAudioFrame(160, 1);
  longer += ConstantAudioFrame(80, 2);
  EXPECT_EQ(160, longer.samples_per_channel_);
  EXPECT_EQ(1, longer.data_[0]);

  // Other channel counts, or a source that does not fit, are left out.
  AudioFrame mono = ConstantAudioFrame(80, 1);
  // The lengths agree at 80, so the channel count is the sole reason to leave this source out.
  mono += ConstantAudioFrame(80, 2, 2);
  EXPECT_EQ(1, mono.data_[0]);
  AudioFrame oversized = ConstantAudioFrame(80, 2);
  // One more than a mono frame can hold. The target is empty and would otherwise take the source's
  // samples and length.
  oversized.samples_per_channel_ = 3841;
  AudioFrame target;
  target += oversized;
  EXPECT_EQ(0, target.samples_per_channel_);
}

TEST(AudioFrameTest, AdditionMergesVoiceActivityAndSpeechType) {
  using A = AudioFrame;
  struct Case {
    A::VADActivity a, b, result;
  };
  // Active on either side wins, unknown beats passive, and passive remains only when both sides
  // are passive.
  const Case cases[] = {
      {A::kVadActive, A::kVadPassive, A::kVadActive},
      {A::kVadPassive, A::kVadActive, A::kVadActive},
      {A::kVadPassive, A::kVadUnknown, A::kVadUnknown},
      {A::kVadUnknown, A::kVadActive, A::kVadActive},
      {A::kVadPassive, A::kVadPassive, A::kVadPassive},
  };
  for (const Case& c : cases) {
    A frame = ConstantAudioFrame(80, 1);
    A other = ConstantAudioFrame(80, 1);
    frame.vad_activity_ = c.a;
    other.vad_activity_ = c.b;
    frame += other;
    EXPECT_EQ(c.result, frame.vad_activity_) << c.a << "+" << c.b;
    EXPECT_EQ(A::kNormalSpeech, frame.speech_type_);
  }
  A frame = ConstantAudioFrame(80, 1);
  A other = ConstantAudioFrame(80, 1);
  // Two different speech types have no common value, so the sum becomes undefined; equal types are
  // kept, as the loop above checks.
  other.speech_type_ = A::kPLC;
  frame += other;
  EXPECT_EQ(A::kSpeechTypeUndefined, frame.speech_type_);
}

}  // namespace
}  // namespace morva
