/*
 * These tests drive Resampler with generated tones and check lengths, return codes and the
 * continuity of the signal across pushes. A table with one rate pair per mode covers the limits on
 * length and room; the other tests cover ratio reduction, refused types, the kHz comparison of
 * ResetIfNeeded, stereo and growing buffers. Where samples are compared, the expected values come
 * from a second Resampler fed in another way, not from stored numbers.
 */
#include "morva/audio_processing/spl/resampler.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"

namespace morva {
namespace {

// |count| samples of a 1 kHz tone at |rate|, from sample |start| on.
std::vector<int16_t> ResamplerTone(int rate, int count, int start = 0) {
  std::vector<int16_t> tone(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The phase depends on start + i, so a block made with start 160 continues exactly where a
    // 160-sample block from 0 ended.
    tone[i] = static_cast<int16_t>(std::lround(
        12000 * std::sin(2 * M_PI * 1000.0 * (start + i) / rate)));
  }
  return tone;
}

// One valid push for a mode. The odd lengths show the rounding: 161 samples at 2:1 give 80, and
// 322 at 4:1 go to 161 and then 80.
struct ResamplerModeCase {
  int in_hz, out_hz, mode;
  int multiple;  // n must be a multiple of it (1: any n)
  int n;         // a valid input length
  int out;       // its output length, which is also the least room
};

// One rate pair for each mode of the table.
const ResamplerModeCase kResamplerModeCases[] = {
    {16000, 16000, 0, 1, 161, 161},   {8000, 16000, 1, 1, 81, 162},
    {16000, 48000, 2, 160, 320, 960}, {8000, 32000, 3, 1, 81, 324},
    {8000, 48000, 4, 80, 160, 960},   {8000, 96000, 5, 40, 80, 960},
    {32000, 48000, 6, 160, 320, 480}, {8000, 44000, 7, 80, 160, 880},
    {16000, 44000, 8, 80, 160, 440},  {32000, 44000, 9, 160, 320, 440},
    {22000, 32000, 10, 110, 220, 320}, {11000, 32000, 11, 110, 110, 320},
    {16000, 8000, 12, 1, 161, 80},    {48000, 16000, 13, 480, 960, 320},
    {32000, 8000, 14, 1, 322, 80},    {48000, 8000, 15, 480, 960, 160},
    {96000, 8000, 16, 480, 960, 80},  {48000, 32000, 17, 240, 240, 160},
    {44000, 8000, 18, 220, 440, 80},  {44000, 16000, 19, 220, 440, 160},
    {44000, 32000, 20, 220, 440, 320},
};

TEST(ResamplerTest, EveryModeChecksItsLengthAndRoom) {
  for (const ResamplerModeCase& c : kResamplerModeCases) {
    SCOPED_TRACE(testing::Message() << c.in_hz << " -> " << c.out_hz);
    Resampler resampler;
    ASSERT_EQ(0, resampler.Reset(c.in_hz, c.out_hz, Resampler::kSynchronousMono));
    EXPECT_EQ(c.mode, resampler.mode());
    // Long enough to back the push of c.n + 1 samples below.
    const std::vector<int16_t> in = ResamplerTone(c.in_hz, c.n + c.multiple + 1);
    // The extra element and the value 77 reveal writes, both past the output and during a refused
    // push.
    std::vector<int16_t> out(static_cast<size_t>(c.out) + 1, 77);
    int length = -5;

    // One sample too little room: refused, output untouched.
    EXPECT_EQ(-1, resampler.Push(in.data(), c.n, out.data(), c.out - 1, length));
    EXPECT_EQ(-5, length);
    EXPECT_EQ(77, out[0]);
    if (c.multiple > 1) {
      // The stated room is generous, so the length is the only ground for refusal. Since a refused
      // push writes nothing, the smaller real buffer is enough.
      EXPECT_EQ(-1, resampler.Push(in.data(), c.n + 1, out.data(), 4 * c.out, length));
      // Half a multiple less is off the grid as well: 320 - 80 = 240 is not a multiple of 160.
      EXPECT_EQ(-1, resampler.Push(in.data(), c.n - c.multiple / 2, out.data(), 4 * c.out,
                                   length));
      EXPECT_EQ(-5, length);
    }
    // The exact output length is enough room, and the refusals before it have not disturbed the
    // resampler.
    ASSERT_EQ(0, resampler.Push(in.data(), c.n, out.data(), c.out, length));
    EXPECT_EQ(c.out, length);
    EXPECT_EQ(77, out[c.out]);  // nothing written past the output
  }
}

// One object is reset again and again, so each result must come from the new rates alone. 44100 to
// 88200 is accepted because it reduces to 1:2, although 44100 to or from 16000 has no row.
TEST(ResamplerTest, RatesAreReducedBeforeTheTableIsRead) {
  Resampler resampler;
  EXPECT_EQ(0, resampler.Reset(8000, 16000, Resampler::kSynchronousMono));
  EXPECT_EQ(1, resampler.mode());
  EXPECT_EQ(0, resampler.Reset(48000, 32000, Resampler::kSynchronousMono));
  EXPECT_EQ(17, resampler.mode());
  EXPECT_EQ(0, resampler.Reset(44100, 88200, Resampler::kSynchronousMono));
  EXPECT_EQ(1, resampler.mode());
  EXPECT_EQ(0, resampler.Reset(16000, 48000, Resampler::kSynchronousMono));
  EXPECT_EQ(2, resampler.mode());
  int16_t block[170] = {};
  int16_t tripled[510];
  int length = 0;
  EXPECT_EQ(0, resampler.Push(block, 160, tripled, 510, length));
  EXPECT_EQ(480, length);
  // 170 samples would need 510, which is offered, so the refusal is due to 170 not being a
  // multiple of 160.
  EXPECT_EQ(-1, resampler.Push(block, 170, tripled, 510, length));

  // The reasons differ: 160:441 and 16:7 are not in the table, while 0 and -16000 are refused
  // before any ratio is formed.
  for (const int bad_out : {44100, 0, -16000, 7000}) {
    EXPECT_EQ(-1, resampler.Reset(16000, bad_out, Resampler::kSynchronousMono)) << bad_out;
    EXPECT_EQ(Resampler::kTypeNotSet, resampler.type());
    EXPECT_EQ(-1, resampler.mode());
    int16_t in[160] = {};
    int16_t out[960];
    int length = 0;
    EXPECT_EQ(-1, resampler.Push(in, 160, out, 960, length));
  }
}

// The constructor takes such a type and type() reports it unchanged; the refusal comes only at
// Push. The ratio, length and room are valid for 1:3, so the type is what is being tested.
TEST(ResamplerTest, TypesWithLowBitsAreRefusedByPush) {
  int16_t in[160] = {};
  int16_t out[480];
  int length = 0;
  Resampler unset;
  EXPECT_EQ(Resampler::kTypeNotSet, unset.type());
  EXPECT_EQ(-1, unset.Push(in, 160, out, 480, length));
  for (const int type : {0x11, 0x21, 0x1F}) {
    Resampler resampler(16000, 48000, type);
    EXPECT_EQ(type, resampler.type());
    EXPECT_EQ(-1, resampler.Push(in, 160, out, 480, length)) << type;
  }
}

TEST(ResamplerTest, ResetIfNeededComparesWholeKilohertz) {
  const std::vector<int16_t> first = ResamplerTone(16000, 160);
  const std::vector<int16_t> second = ResamplerTone(16000, 160, 160);
  std::vector<int16_t> continued(440), kept(440), reset(440);
  int length = 0;

  Resampler reference(16000, 44000, Resampler::kSynchronousMono);
  ASSERT_EQ(0, reference.Push(first.data(), 160, continued.data(), 440, length));
  // Overwrites the first result, so continued holds only the second block, converted with the
  // state the first one left.
  ASSERT_EQ(0, reference.Push(second.data(), 160, continued.data(), 440, length));

  // 44100 Hz is 44 kHz as well: the state carries on.
  Resampler resampler;
  ASSERT_EQ(0, resampler.ResetIfNeeded(16000, 44000, Resampler::kSynchronousMono));
  ASSERT_EQ(0, resampler.Push(first.data(), 160, kept.data(), 440, length));
  // Returning 0 already shows that no reset took place, since a Reset to 44100 would fail, as the
  // last line of this test confirms. The equal samples then show that the states were kept.
  ASSERT_EQ(0, resampler.ResetIfNeeded(16000, 44100, Resampler::kSynchronousMono));
  ASSERT_EQ(0, resampler.Push(second.data(), 160, kept.data(), 440, length));
  EXPECT_EQ(continued, kept);

  // A real reset starts from silence again.
  ASSERT_EQ(0, resampler.ResetIfNeeded(16000, 44000, Resampler::kSynchronousStereo));
  // The detour through stereo changes the type twice, which forces a reset although the rates are
  // the same.
  ASSERT_EQ(0, resampler.ResetIfNeeded(16000, 44000, Resampler::kSynchronousMono));
  ASSERT_EQ(0, resampler.Push(second.data(), 160, reset.data(), 440, length));
  // The input is the same second block, so the difference can only come from the missing history.
  EXPECT_NE(continued, reset);
  EXPECT_EQ(-1, resampler.Reset(16000, 44100, Resampler::kSynchronousMono));
}

// A silent right channel makes any mixing visible: its output must be exactly 0, while the left
// must match a mono resampler sample by sample. At 3:1 each half must be a multiple of 480, so 960
// interleaved samples are valid and 480, with halves of 240, are not.
TEST(ResamplerTest, StereoConvertsEachChannelOnItsOwn) {
  const std::vector<int16_t> tone = ResamplerTone(48000, 480);
  std::vector<int16_t> stereo(960);
  for (int i = 0; i < 480; ++i) stereo[2 * i] = tone[i];  // right stays silent
  Resampler resampler(48000, 16000, Resampler::kSynchronousStereo);
  Resampler mono(48000, 16000, Resampler::kSynchronousMono);
  std::vector<int16_t> out(320), expected(160);
  int length = 0;
  int mono_length = 0;
  // Half of 319 is 159, one short of the 160 each channel needs. The comparison with a fresh mono
  // resampler below also shows that this refusal left the states alone.
  EXPECT_EQ(-1, resampler.Push(stereo.data(), 960, out.data(), 319, length));
  ASSERT_EQ(0, resampler.Push(stereo.data(), 960, out.data(), 320, length));
  EXPECT_EQ(320, length);
  ASSERT_EQ(0, mono.Push(tone.data(), 480, expected.data(), 160, mono_length));
  for (int i = 0; i < 160; ++i) {
    ASSERT_EQ(expected[i], out[2 * i]) << i;
    ASSERT_EQ(0, out[2 * i + 1]) << i;
  }
  // A length whose halves break the mode's multiple.
  EXPECT_EQ(-1, resampler.Push(stereo.data(), 480, out.data(), 320, length));
}

TEST(ResamplerTest, LongerPushesGrowTheTemporaries) {
  // 30 ms where 10 ms were prepared, through a three-stage chain.
  Resampler resampler(8000, 96000, Resampler::kSynchronousMono);
  // Its 80-sample pushes fit what Reset prepared, 8000 / 100 = 80, so this one never has to grow
  // its temporaries.
  Resampler pieces(8000, 96000, Resampler::kSynchronousMono);
  const std::vector<int16_t> in = ResamplerTone(8000, 240);
  std::vector<int16_t> whole(2880), pieced(2880);
  int length = 0;
  // The stages produce 480, 960 and 2880 samples here, three times what the temporaries were first
  // sized for.
  ASSERT_EQ(0, resampler.Push(in.data(), 240, whole.data(), 2880, length));
  EXPECT_EQ(2880, length);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(0, pieces.Push(in.data() + 80 * i, 80, pieced.data() + 960 * i, 960, length));
  }
  // Equality covers two things: the grown buffers hold the longer signal, and the states of all
  // three stages carry over between pushes without a seam.
  EXPECT_EQ(whole, pieced);
}

}  // namespace
}  // namespace morva
