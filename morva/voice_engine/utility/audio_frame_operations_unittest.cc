/*
 * Checks the frame operations against values worked out by hand, mostly at the edges: the largest
 * frame that still converts, sums beyond 16 and 32 bits, rounding of negative values, and frames
 * shorter than a fade. Frames come from one helper that fills them with a constant, and tests then
 * overwrite single samples. Several tests place a marker just behind the valid samples to show
 * that an operation stops at the frame's end.
 */
#include "morva/voice_engine/utility/audio_frame_operations.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"

namespace morva {
namespace {

// The count is per channel, so 80 samples with 2 channels fill 160 interleaved values. The energy
// tests rely on the new frame having no computed energy yet.
AudioFrame OperationsFrame(int samples, int channels, int value) {
  AudioFrame frame;
  std::vector<int16_t> data(static_cast<size_t>(samples) * channels,
                            static_cast<int16_t>(value));
  frame.UpdateFrame(1, 0, data.data(), samples, 16000, AudioFrame::kNormalSpeech,
                    AudioFrame::kVadActive, channels);
  return frame;
}

TEST(AudioFrameOperationsTest, MonoToStereoOnAFrameNeedsRoomForThePairs) {
  AudioFrame fits = OperationsFrame(1919, 1, 0);
  // Each sample holds its own index, so a sample lost, doubled or overwritten during the
  // conversion in place shows up at its position.
  for (int i = 0; i < 1919; ++i) fits.data_[i] = static_cast<int16_t>(i);
  ASSERT_EQ(0, AudioFrameOperations::MonoToStereo(fits));
  EXPECT_EQ(2, fits.num_channels_);
  EXPECT_EQ(1919, fits.samples_per_channel_);
  for (int i = 0; i < 1919; ++i) {
    ASSERT_EQ(i, fits.data_[2 * i]) << i;
    ASSERT_EQ(i, fits.data_[2 * i + 1]) << i;
  }

  // One sample more than the frame above: the 3840 resulting samples would exactly fill the
  // buffer, but the limit excludes that. The refused frame must stay mono.
  AudioFrame too_long = OperationsFrame(1920, 1, 3);
  EXPECT_EQ(-1, AudioFrameOperations::MonoToStereo(too_long));
  EXPECT_EQ(1, too_long.num_channels_);
  AudioFrame stereo = OperationsFrame(80, 2, 3);
  EXPECT_EQ(-1, AudioFrameOperations::MonoToStereo(stereo));
}

TEST(AudioFrameOperationsTest, BufferConversionsAverageWithAnArithmeticShift) {
  // The pairs probe the rounding and the width of the sum: -3 shifts to -2, 65534 needs more than
  // 16 bits and halves to 32767, -65535 rounds down to -32768, and 11 becomes 5.
  const int16_t stereo[] = {-3, 0, 32767, 32767, -32768, -32767, 5, 6};
  int16_t mono[4];
  EXPECT_EQ(4, AudioFrameOperations::StereoToMono(stereo, 4, mono));
  EXPECT_EQ(-2, mono[0]);
  EXPECT_EQ(32767, mono[1]);
  EXPECT_EQ(-32768, mono[2]);
  EXPECT_EQ(5, mono[3]);
  int16_t back[8];
  EXPECT_EQ(4, AudioFrameOperations::MonoToStereo(mono, 4, back));
  EXPECT_EQ(-2, back[0]);
  EXPECT_EQ(-2, back[1]);
  EXPECT_EQ(5, back[7]);
}

// Runs the three layout branches from one table; the source length counts samples and not pairs.
TEST(AudioFrameOperationsTest, MixWithSatByLayout) {
  struct Case {
    const char* name;
    int target_channels, source_channels, source_len;
    std::vector<int16_t> target, source, mixed;
  };
  // In the first case 30000 + 5000 clamps to 32767 while -30000 + 5000 does not. In the second,
  // the averages -2 and 2000 give 98 and a clamped 34000. In the third, only 3 of the 4 samples
  // are mixed, so the last target stays 9 although the source holds 50.
  const Case cases[] = {
      {"mono into stereo", 2, 1, 2, {1, 2, 30000, -30000}, {10, 5000},
       {11, 12, 32767, -25000}},
      {"stereo into mono", 1, 2, 4, {100, 32000}, {-3, 0, 2000, 2001}, {98, 32767}},
      {"equal layouts", 2, 2, 3, {1, -32000, 7, 9}, {2, -1000, 1, 50}, {3, -32768, 8, 9}},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> target = c.target;
    AudioFrameOperations::MixWithSat(target.data(), c.target_channels, c.source.data(),
                                     c.source_channels, c.source_len);
    EXPECT_EQ(c.mixed, target) << c.name;
  }
}

// Contrasts the two scalers: Scale pans stereo frames only and leaves others unchanged,
// ScaleWithSat takes any layout and clamps.
TEST(AudioFrameOperationsTest, ScalingTruncatesAndOnlyScaleWithSatClamps) {
  AudioFrame stereo = OperationsFrame(2, 2, 0);
  stereo.data_[0] = 3;
  stereo.data_[1] = -3;
  stereo.data_[2] = 1001;
  stereo.data_[3] = 20000;
  // Left samples are halved and right ones quartered: 1.5 becomes 1, and 500.5 becomes 500.
  ASSERT_EQ(0, AudioFrameOperations::Scale(0.5f, 0.25f, stereo));
  EXPECT_EQ(1, stereo.data_[0]);
  EXPECT_EQ(0, stereo.data_[1]);  // -0.75 toward zero
  EXPECT_EQ(500, stereo.data_[2]);
  EXPECT_EQ(5000, stereo.data_[3]);

  AudioFrame mono = OperationsFrame(4, 1, 100);
  EXPECT_EQ(-1, AudioFrameOperations::Scale(0.5f, 0.5f, mono));
  EXPECT_EQ(100, mono.data_[0]);

  AudioFrame loud = OperationsFrame(3, 1, 0);
  loud.data_[0] = 20000;
  loud.data_[1] = -20000;
  loud.data_[2] = -3;
  // 2 x 20000 = 40000 exceeds 16 bits and is clamped on both sides. The calls below go on from
  // this result, taking the last sample from -3 to -6, back to -3 and then to -1.
  EXPECT_EQ(0, AudioFrameOperations::ScaleWithSat(2.0f, loud));
  EXPECT_EQ(32767, loud.data_[0]);
  EXPECT_EQ(-32768, loud.data_[1]);
  EXPECT_EQ(-6, loud.data_[2]);
  EXPECT_EQ(0, AudioFrameOperations::ScaleWithSat(0.5f, loud));
  EXPECT_EQ(-3, loud.data_[2]);
  EXPECT_EQ(0, AudioFrameOperations::ScaleWithSat(0.5f, loud));
  EXPECT_EQ(-1, loud.data_[2]);  // -1.5 toward zero
}

TEST(AudioFrameOperationsTest, SwapAndMute) {
  AudioFrame stereo = OperationsFrame(2, 2, 0);
  for (int i = 0; i < 4; ++i) stereo.data_[i] = static_cast<int16_t>(i + 1);
  // A marker behind the two pairs, which neither the swap nor the mute may touch.
  stereo.data_[4] = 9;
  AudioFrameOperations::SwapStereoChannels(stereo);
  EXPECT_EQ((std::vector<int16_t>{2, 1, 4, 3, 9}),
            std::vector<int16_t>(stereo.data_, stereo.data_ + 5));
  AudioFrame mono = OperationsFrame(2, 1, 7);
  // A mono frame has nothing to swap, so the call must leave it as it is.
  AudioFrameOperations::SwapStereoChannels(mono);
  EXPECT_EQ(7, mono.data_[0]);

  AudioFrameOperations::Mute(stereo);
  EXPECT_EQ((std::vector<int16_t>{0, 0, 0, 0, 9}),
            std::vector<int16_t>(stereo.data_, stereo.data_ + 5));
  EXPECT_EQ(0u, stereo.energy_);
}

TEST(AudioFrameOperationsTest, EnergyIsSummedWideAndKeptOnceComputed) {
  AudioFrame small = OperationsFrame(2, 1, 0);
  small.data_[0] = 3;
  small.data_[1] = -4;
  AudioFrameOperations::CalculateEnergy(small);
  EXPECT_EQ(25u, small.energy_);
  // The sample changes after the energy was computed, yet the second call keeps 25 (9 + 16)
  // because it does not sum again.
  small.data_[0] = 100;
  AudioFrameOperations::CalculateEnergy(small);
  EXPECT_EQ(25u, small.energy_);

  // Loud speech would wrap a 32-bit sum and look quieter than soft speech.
  AudioFrame loud = OperationsFrame(160, 1, 6000);  // 5.76e9
  AudioFrameOperations::CalculateEnergy(loud);
  // Cut to 32 bits, 5.76e9 would read 1465032704, less than the 4.0e9 of the softer frame below.
  // The capped value keeps the louder frame ahead.
  EXPECT_EQ(0xFFFFFFFEu, loud.energy_);
  AudioFrame soft = OperationsFrame(160, 1, 5000);  // 4.0e9
  AudioFrameOperations::CalculateEnergy(soft);
  EXPECT_EQ(4000000000u, soft.energy_);

  // Of a stereo frame, the first samples_per_channel_ samples.
  AudioFrame stereo = OperationsFrame(2, 2, 0);
  // Only the first two interleaved samples count, so the energy is 1 + 4 = 5 and the 100 of the
  // second pair is left out.
  stereo.data_[0] = 1;
  stereo.data_[1] = 2;
  stereo.data_[2] = 100;
  AudioFrameOperations::CalculateEnergy(stereo);
  EXPECT_EQ(5u, stereo.energy_);
}

TEST(AudioFrameOperationsTest, RampsUseTheRoundedGainsOverEightySamples) {
  for (int i = 0; i < AudioFrameOperations::kRampLength; ++i) {
    // Compares the integer-built table with floating-point rounding at each step, so an error in
    // the table's rounding shows up at its index.
    ASSERT_EQ(static_cast<int>(std::lround(i / 79.0 * 10000)),
              AudioFrameOperations::RampGain(i))
        << i;
  }
  EXPECT_EQ(127, AudioFrameOperations::RampGain(1));
  EXPECT_EQ(10000, AudioFrameOperations::RampGain(79));

  // At a level of 10000 a faded sample equals its gain, so the output can be compared with the
  // table directly. Sample 80 is the first one past the ramp and keeps its level.
  AudioFrame in = OperationsFrame(160, 1, 10000);
  in.data_[1] = -10000;
  AudioFrameOperations::RampIn(in);
  EXPECT_EQ(0, in.data_[0]);
  EXPECT_EQ(-127, in.data_[1]);
  for (int i = 2; i < 80; ++i) ASSERT_EQ(AudioFrameOperations::RampGain(i), in.data_[i]) << i;
  EXPECT_EQ(10000, in.data_[80]);
  // Truncated toward zero: 0.0127 x 99 = 1.2573.
  AudioFrame small = OperationsFrame(160, 1, 99);
  AudioFrameOperations::RampIn(small);
  EXPECT_EQ(1, small.data_[1]);

  // 160 stereo pairs make 320 samples, so the fade ends within the first 40 pairs. Sample 78 gets
  // the gain of step 1, which is 127.
  AudioFrame out = OperationsFrame(160, 2, 10000);
  AudioFrameOperations::RampOut(out);
  EXPECT_EQ(10000, out.data_[0]);
  EXPECT_EQ(127, out.data_[78]);
  EXPECT_EQ(0, out.data_[79]);
  // Everything after the fade is silent, in both channels.
  for (int i = 80; i < 320; ++i) ASSERT_EQ(0, out.data_[i]) << i;

  // A frame shorter than the ramp is faded over its own length.
  AudioFrame short_frame = OperationsFrame(10, 1, 10000);
  // Lies just past the 10 valid samples; a ramp that ran its full 80 steps would change it to 0.
  short_frame.data_[10] = 5;
  AudioFrameOperations::RampIn(short_frame);
  EXPECT_EQ(AudioFrameOperations::RampGain(9), short_frame.data_[9]);
  EXPECT_EQ(5, short_frame.data_[10]);
}

}  // namespace
}  // namespace morva
