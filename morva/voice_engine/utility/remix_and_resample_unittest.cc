/*
 * Checks the conversion with constant-valued 10 ms frames, so the expected output is the same
 * constant whatever the rates. The two helpers give source and destination different ids, time
 * stamps and speech types, which lets the tests tell an untouched destination field from a copied
 * one. Success must keep the destination's own fields, a resampler failure must replace them with
 * the source's, and a refused layout must leave zero samples.
 */
#include "morva/voice_engine/utility/remix_and_resample.h"

#include <vector>

#include "gtest/gtest.h"

namespace morva {
namespace voe {
namespace {

// A destination that asks for |channels| at |rate| and carries its own id,
// time stamp, VAD and speech type.
AudioFrame RemixDestination(int rate, int channels) {
  AudioFrame frame;
  frame.id_ = 42;
  frame.timestamp_ = 4242;
  frame.sample_rate_hz_ = rate;
  frame.num_channels_ = channels;
  frame.vad_activity_ = AudioFrame::kVadPassive;
  frame.speech_type_ = AudioFrame::kCNG;
  return frame;
}

// A 10 ms frame filled with |value|: 32000 Hz stereo takes 320 samples per channel, 640 in |data|.
// Its id 3 and time stamp 160 differ from the destination's 42 and 4242.
AudioFrame RemixSource(int rate, int channels, int value) {
  AudioFrame frame;
  std::vector<int16_t> data(static_cast<size_t>(rate / 100) * channels,
                            static_cast<int16_t>(value));
  frame.UpdateFrame(3, 160, data.data(), rate / 100, rate, AudioFrame::kNormalSpeech,
                    AudioFrame::kVadActive, channels);
  return frame;
}

TEST(RemixAndResampleTest, ChangesChannelsAndRateAroundTheResampler) {
  struct Case {
    int src_rate, src_channels, dst_rate, dst_channels, samples;
  };
  // In order: mixdown before a halved rate, spread after a tripled one, stereo kept throughout,
  // and nothing to change.
  const Case cases[] = {
      {32000, 2, 16000, 1, 160},
      {16000, 1, 48000, 2, 480},
      {48000, 2, 32000, 2, 320},
      {8000, 1, 8000, 1, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.src_rate << "/" << c.src_channels << " -> "
                                    << c.dst_rate << "/" << c.dst_channels);
    Resampler resampler;
    const AudioFrame src = RemixSource(c.src_rate, c.src_channels, 1000);
    AudioFrame dst = RemixDestination(c.dst_rate, c.dst_channels);
    // Enough frames for the filters to settle on the constant.
    for (int round = 0; round < 20; ++round) {
      ASSERT_EQ(0, RemixAndResample(src, &resampler, &dst));
    }
    EXPECT_EQ(c.samples, dst.samples_per_channel_);
    EXPECT_EQ(c.dst_channels, dst.num_channels_);
    EXPECT_EQ(c.dst_rate, dst.sample_rate_hz_);
    EXPECT_EQ(42, dst.id_);
    EXPECT_EQ(4242u, dst.timestamp_);
    EXPECT_EQ(AudioFrame::kVadPassive, dst.vad_activity_);
    EXPECT_EQ(AudioFrame::kCNG, dst.speech_type_);
    // Index of the last interleaved sample, 480 * 2 - 1 = 959 for the 48 kHz stereo case. The end
    // of the last round is the point farthest from the filters' start.
    const int last = c.samples * c.dst_channels - 1;
    EXPECT_NEAR(1000, dst.data_[last], 30);
    if (c.dst_channels == 2) {
      EXPECT_EQ(dst.data_[last - 1], dst.data_[last]);
    }
  }
}

TEST(RemixAndResampleTest, FailuresLeaveACopyOfTheSource) {
  // An unsupported pair, and an output that would not fit the frame.
  struct Case {
    AudioFrame src;
    int dst_rate;
  };
  AudioFrame long_source = RemixSource(8000, 1, 5);
  // At six times the rate this asks for 3840 * 6 = 23040 output samples.
  long_source.samples_per_channel_ = 3840;  // 480 ms: 2880 ms worth at 48 kHz
  const Case cases[] = {{RemixSource(16000, 2, 7), 44100}, {long_source, 48000}};
  for (const Case& c : cases) {
    Resampler resampler;
    // Mono is asked for, so the stereo source of the first case also shows that the channel count
    // was copied back.
    AudioFrame dst = RemixDestination(c.dst_rate, 1);
    EXPECT_EQ(-1, RemixAndResample(c.src, &resampler, &dst));
    EXPECT_EQ(c.src.samples_per_channel_, dst.samples_per_channel_);
    EXPECT_EQ(c.src.num_channels_, dst.num_channels_);
    EXPECT_EQ(c.src.sample_rate_hz_, dst.sample_rate_hz_);
    EXPECT_EQ(c.src.id_, dst.id_);
    EXPECT_EQ(c.src.data_[0], dst.data_[0]);
  }
}

TEST(RemixAndResampleTest, FramesThatDoNotFitAreRefused) {
  Resampler resampler;
  AudioFrame three_channels = RemixSource(16000, 1, 1);
  three_channels.num_channels_ = 3;
  AudioFrame dst = RemixDestination(16000, 1);
  // A length other than 0 beforehand, so that the 0 expected below can only come from the refusal.
  dst.samples_per_channel_ = 160;
  EXPECT_EQ(-1, RemixAndResample(three_channels, &resampler, &dst));
  EXPECT_EQ(0, dst.samples_per_channel_);

  AudioFrame bad_dst = RemixDestination(16000, 4);
  EXPECT_EQ(-1, RemixAndResample(RemixSource(16000, 1, 1), &resampler, &bad_dst));
  EXPECT_EQ(0, bad_dst.samples_per_channel_);
}

}  // namespace
}  // namespace voe
}  // namespace morva
