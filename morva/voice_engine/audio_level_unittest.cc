/*
 * Feeds AudioLevel and MixLevelIndicator with signals that are silent but for a few chosen samples
 * and compares the levels with worked values. Levels change only when a period of eleven calls is
 * complete, so the number of quiet calls matters as much as the sample values.
 */
#include "morva/voice_engine/audio_level.h"

#include <vector>

#include "gtest/gtest.h"
#include "morva/voice_engine/mix_level_indicator.h"

namespace morva {
namespace voe {
namespace {

AudioFrame LevelFrame(int peak, int channels = 1) {
  AudioFrame frame;
  frame.UpdateFrame(0, 0, nullptr, 160, 16000, AudioFrame::kNormalSpeech,
                    AudioFrame::kVadActive, channels);
  // The peak goes into the last interleaved sample, index 319 for two channels, so a scan of only
  // samples_per_channel_ values would miss it.
  frame.data_[160 * channels - 1] = static_cast<int16_t>(peak);
  return frame;
}

// Feeds |frame| and then |quiet| ten times: one whole refresh period.
void FeedRefresh(AudioLevel& level, const AudioFrame& frame, const AudioFrame& quiet) {
  level.ComputeLevel(frame);
  for (int i = 0; i < 10; ++i) level.ComputeLevel(quiet);
}

TEST(AudioLevelTest, PeaksMapThroughTheLevelTable) {
  struct Case {
    int peak, level;
  };
  // Many rows sit at a step of the table: 21999 has index 21 and level 8, 22000 has index 22 and
  // level 9.
  const Case cases[] = {{0, 0},     {250, 0},    {251, 1},    {999, 1},   {1000, 1},
                        {2999, 2},  {3000, 3},   {5999, 4},   {6000, 5},  {10000, 6},
                        {18999, 7}, {21999, 8},  {22000, 9},  {32767, 9}, {-32768, 9}};
  const AudioFrame silence = LevelFrame(0);
  for (const Case& c : cases) {
    // A new object for each row, since a quarter of one row's peak would otherwise carry over into
    // the next.
    AudioLevel level;
    FeedRefresh(level, LevelFrame(c.peak), silence);
    EXPECT_EQ(c.level, level.Level()) << c.peak;
  }
  // Every channel counts; -32768 saturates to 32767.
  AudioLevel stereo;
  FeedRefresh(stereo, LevelFrame(-32768, 2), silence);
  EXPECT_EQ(32767, stereo.LevelFullRange());
}

TEST(AudioLevelTest, RefreshesOnEveryEleventhFrameWithAQuarterDecay) {
  AudioLevel level;
  const AudioFrame silence = LevelFrame(0);
  level.ComputeLevel(LevelFrame(32000));
  for (int i = 0; i < 9; ++i) level.ComputeLevel(silence);
  EXPECT_EQ(0, level.Level());  // ten frames: not yet
  EXPECT_EQ(0, level.LevelFullRange());
  // Each value is the one before shifted right by two. 500 is above 250 and so still reads as
  // level 1, while 125 reads as 0.
  const int full_range[] = {32000, 8000, 2000, 500, 125};
  const int levels[] = {9, 5, 2, 1, 0};
  for (int refresh = 0; refresh < 5; ++refresh) {
    level.ComputeLevel(silence);  // the eleventh
    EXPECT_EQ(full_range[refresh], level.LevelFullRange()) << refresh;
    EXPECT_EQ(levels[refresh], level.Level()) << refresh;
    for (int i = 0; i < 10; ++i) level.ComputeLevel(silence);
  }

  // Ten frames have been counted since the last refresh. If Clear kept that count, the 5000 frame
  // would refresh at once and the level would be 4 too early.
  level.Clear();
  EXPECT_EQ(0, level.Level());
  EXPECT_EQ(0, level.LevelFullRange());
  level.ComputeLevel(LevelFrame(5000));
  for (int i = 0; i < 9; ++i) level.ComputeLevel(silence);
  EXPECT_EQ(0, level.Level());
  level.ComputeLevel(silence);
  EXPECT_EQ(4, level.Level());
}

TEST(MixLevelIndicatorTest, MeasuresTheGivenSamplesAndHalvesThePeak) {
  MixLevelIndicator indicator;
  std::vector<int16_t> samples(320, 0);
  samples[5] = -32768;  // the negation counts: 32768
  samples[200] = 30000;  // beyond the count given
  indicator.ComputeLevel(samples.data(), 160);
  // With the large sample gone, the later readings come from the decaying peak alone.
  samples[5] = 0;
  for (int i = 0; i < 9; ++i) indicator.ComputeLevel(samples.data(), 160);
  EXPECT_EQ(0, indicator.GetLevel());
  indicator.ComputeLevel(samples.data(), 160);
  EXPECT_EQ(9, indicator.GetLevel());
  // Halved at each refresh: 16384, 8192, 4096, 2048.
  const int levels[] = {7, 5, 4, 2};
  // Eleven calls make one whole period. 16384 has index 16 and level 7, and 2048 has index 2 and
  // level 2.
  for (int level : levels) {
    for (int i = 0; i < 11; ++i) indicator.ComputeLevel(samples.data(), 160);
    EXPECT_EQ(level, indicator.GetLevel());
  }
}

}  // namespace
}  // namespace voe
}  // namespace morva
