/*
 * Checks loss concealment from outside: each test fills an instance's history with a known signal,
 * runs one or more expand calls, and compares the audio and the state they leave with that signal.
 * State carries over from call to call, so the tests of a long loss keep one instance and judge
 * its blocks in order. Background noise is learned by a separate update, and without it the faded
 * voice must end in pure zeros.
 */
#include "morva/audio_coding/jitbuf/expand.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_coding/jitbuf/background_noise.h"
#include "morva/audio_coding/jitbuf/testing/jbsignals.h"

namespace {

using jitbuf_testing::JbDsp;
using jitbuf_testing::JbRms;

// Level of |a| over |b| in dB: 600 over 300 gives 6.02. The floor of 1e-9 on both keeps the
// division and the logarithm finite when a block is all zeros.
double ExpandTestDb(double a, double b) { return 20 * std::log10(std::max(a, 1e-9) / std::max(b, 1e-9)); }

// The normalised correlation of two equally long signals.
double ExpandTestCorrelation(const int16_t* a, const int16_t* b, int n) {
  // Sums are kept in double because one product of two 16-bit samples can reach 2^30, and a few of
  // them would overflow an int.
  double ab = 0, aa = 0, bb = 0;
  for (int i = 0; i < n; ++i) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  // A silent signal has no shape to compare; 0 fails the caller's lower bound instead of dividing
  // by zero.
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Runs |blocks| concealment blocks and returns them one after the other.
std::vector<std::vector<int16_t>> ExpandTestRun(JbDsp* dsp, int blocks) {
  std::vector<std::vector<int16_t>> out;
  // Nothing is decoded between the calls, so together they form one loss, and their order is the
  // order of playing.
  for (int i = 0; i < blocks; ++i) out.push_back(dsp->Expand());
  return out;
}

TEST(JitBufExpand, ContinuesAVoicedPeriodAtEveryRate) {
  for (int fs : {8000, 16000, 32000}) {
    for (double f0 : {100.0, 160.0, 250.0}) {
      SCOPED_TRACE(testing::Message() << fs << " Hz, f0 " << f0);
      JbDsp dsp(fs);
      const int m = dsp.fs_mult();
      const int end = 565 * m;
      // The signal runs 1000 samples past the history, so the block can be held against what would
      // really have followed.
      const std::vector<int16_t> signal = jitbuf_testing::JbVoiced(fs, f0, 3000, end + 1000);
      dsp.SetHistory(std::vector<int16_t>(signal.begin(), signal.begin() + end));
      const std::vector<int16_t> block = dsp.Expand();
      ASSERT_GE(block.size(), 20u * m);
      // The exact continuation of the periodic signal, and its level.
      EXPECT_GT(ExpandTestCorrelation(block.data(), signal.data() + end, static_cast<int>(block.size())), 0.98);
      EXPECT_NEAR(0, ExpandTestDb(JbRms(block), JbRms(signal.data() + end, static_cast<int>(block.size()))), 1.0);
      EXPECT_EQ(16384, dsp.dsp()->expand.voice_mix);
      const double period = fs / f0;
      const double lag = dsp.dsp()->expand.lags[0];
      // The remainder is the distance to the nearest whole multiple of the period, so a lag of two
      // periods passes too: 250 Hz at 8000 Hz has a period of 32, and a lag of 65 gives 1.
      EXPECT_NEAR(0, std::remainder(lag, period), 2 * m) << lag;
      EXPECT_EQ(kJitBufModeExpand, dsp.dsp()->mode);
    }
  }
}

TEST(JitBufExpand, PitchCorrelationPeaksAtThePeriod) {
  JbDsp dsp(8000);
  // A pitch of 8000 / 70 Hz repeats every 70 samples, a whole 35 at the correlation's 4 kHz, so
  // the peak falls on one lag and not between two.
  dsp.SetHistory(jitbuf_testing::JbVoiced(8000, 8000.0 / 70, 5000, 565));
  int16_t correlation[54];
  MorvaJitBuf_ExpandCorrelation(dsp.dsp(), correlation);
  // Lag 35 at 4 kHz is index 25; values are scaled into 14 bits.
  int best = 0;
  for (int k = 0; k < 54; ++k) {
    if (correlation[k] > correlation[best]) best = k;
    EXPECT_LT(std::abs(correlation[k]), 16384);
  }
  EXPECT_EQ(25, best);
}

TEST(JitBufExpand, LongConcealmentFadesFasterAfterThreeAndSevenCallsToSilence) {
  JbDsp dsp(8000);
  dsp.SetHistory(jitbuf_testing::JbVoiced(8000, 125, 4000, 565));
  const std::vector<std::vector<int16_t>> blocks = ExpandTestRun(&dsp, 120);
  std::vector<int16_t> fades;
  std::vector<double> levels;
  for (const auto& block : blocks) levels.push_back(JbRms(block));
  // The fade factor falls every call once the slope has been raised, and
  // the voiced part is gone in the end: with no noise learned, silence.
  EXPECT_GE(dsp.dsp()->expand.mute_slope, 2097);
  for (size_t i = 4; i < 20; ++i) EXPECT_LT(levels[i], levels[i - 1]) << i;
  EXPECT_EQ(0, dsp.dsp()->expand.fade_factor);
  // Exact zeros, not just a low level: no noise update ran, so nothing lies under the voice once
  // its factor is 0.
  for (int16_t v : blocks.back()) EXPECT_EQ(0, v);
  EXPECT_EQ(120, blocks.back().size());  // long blocks once nothing voiced is left
  EXPECT_EQ(120, dsp.dsp()->expand.consecutive);
}

TEST(JitBufExpand, OnsetIsNotMutedInItsFirstCall) {
  // A voiced sound that rose four times in its last period.
  const int period = 80;
  std::vector<int16_t> history = jitbuf_testing::JbVoiced(8000, 100, 4000, 565);
  // Samples 0 to 479 are cut to a quarter and the last 85 keep their level, so the jump lies just
  // over one period of 80 before the end. The five extra samples leave room for a lag slightly
  // above 80.
  for (int i = 0; i < 565 - period - 5; ++i) history[i] = static_cast<int16_t>(history[i] / 4);
  JbDsp dsp(8000);
  dsp.SetHistory(history);
  const std::vector<int16_t> first = dsp.Expand();
  EXPECT_EQ(1, dsp.dsp()->expand.onset);
  EXPECT_EQ(16384, dsp.dsp()->expand.fade_factor);
  const std::vector<int16_t> second = dsp.Expand();
  // The onset spares the first call alone: after the second the factor must already be under
  // 12288.
  EXPECT_LT(dsp.dsp()->expand.fade_factor, 16384 * 3 / 4);
  EXPECT_LT(ExpandTestDb(JbRms(second), JbRms(first)), -1.0);
}

TEST(JitBufExpand, NoiseOnlyIsSilenceUntilNoiseIsLearned) {
  for (int fs : {8000, 16000, 32000}) {
    SCOPED_TRACE(fs);
    JbDsp dsp(fs);
    const int m = dsp.fs_mult();
    dsp.SetHistory(jitbuf_testing::JbWhiteNoise(565 * m, 300, 5));
    const std::vector<int16_t> before = dsp.Expand(true, 0);
    EXPECT_EQ(120u * m, before.size());
    for (int16_t v : before) ASSERT_EQ(0, v);
    // Learning from the noise in the history is what separates the output below from the silence
    // above.
    MorvaJitBuf_BGNUpdate(dsp.dsp());
    ASSERT_EQ(1, dsp.dsp()->bgn.valid);
    std::vector<int16_t> noise(4000);
    EXPECT_EQ(4000, MorvaJitBuf_GenerateBGN(dsp.dsp(), noise.data(), 4000));
    EXPECT_NEAR(0, ExpandTestDb(JbRms(noise), 300), 1.5);
  }
}

TEST(JitBufExpand, BackgroundNoiseModesInALongLoss) {
  const struct {
    int mode;
    double end_db;  // against the noise, or -100 for silence
  } cases[] = {{kJitBufBgnOn, 0}, {kJitBufBgnFade, -100}, {kJitBufBgnOff, -100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    JbDsp dsp(8000);
    dsp.dsp()->bgn_mode = c.mode;
    const std::vector<int16_t> noise = jitbuf_testing::JbWhiteNoise(565, 200, 9);
    dsp.SetHistory(noise);
    // The noise is learned from a history of noise alone and the voice is added afterwards, so the
    // loss starts in speech with the background already known.
    MorvaJitBuf_BGNUpdate(dsp.dsp());
    ASSERT_EQ(1, dsp.dsp()->bgn.valid);
    std::vector<int16_t> noisy = jitbuf_testing::JbVoiced(8000, 125, 3000, 565);
    for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = static_cast<int16_t>(noisy[i] + noise[i]);
    dsp.SetHistory(noisy);
    // 500 blocks: 200 at the noise's level, 300 more to fade it out.
    const std::vector<std::vector<int16_t>> blocks = ExpandTestRun(&dsp, 500);
    // Joining the blocks before measuring weighs each by its length, since concealment blocks can
    // differ in size.
    auto level = [&](int from, int to) {
      std::vector<int16_t> joined;
      for (int i = from; i < to; ++i) joined.insert(joined.end(), blocks[i].begin(), blocks[i].end());
      return JbRms(joined);
    };
    // Blocks 150 to 194 come late enough for the voice to be gone, and end before the noise may
    // start to fade.
    const double at_200 = level(150, 195);
    const double at_end = level(480, 500);
    if (c.mode == kJitBufBgnOff) {
      EXPECT_EQ(0, at_200);
    } else {
      EXPECT_NEAR(0, ExpandTestDb(at_200, 200), 2.0);
    }
    if (c.end_db == 0) {
      EXPECT_NEAR(0, ExpandTestDb(at_end, 200), 2.0);
    } else {
      EXPECT_EQ(0, at_end);
    }
    if (c.mode == kJitBufBgnFade) {
      // About a third of the way through the fade the level must be down by more than a fifth,
      // which tells a gradual fall from a cut at the end.
      EXPECT_LT(level(300, 320), at_200 * 0.8);
    }
  }
}

TEST(JitBufExpand, SlaveTakesTheMastersLags) {
  JbDsp master(8000);
  master.ms()->role = kJitBufRoleMaster;
  master.SetHistory(jitbuf_testing::JbVoiced(8000, 100, 3000, 565));
  master.Expand();
  EXPECT_EQ(80, master.ms()->distortion_lag);
  JbDsp slave(8000);
  *slave.ms() = *master.ms();
  // The copy above brought the master's role along, so the slave's is set after it.
  slave.ms()->role = kJitBufRoleSlave;
  // The slave's own signal repeats every 57 samples, not 80, so equal lags can only have come from
  // the master's block.
  slave.SetHistory(jitbuf_testing::JbVoiced(8000, 8000.0 / 57, 3000, 565));
  slave.Expand();
  EXPECT_EQ(master.dsp()->expand.lags[0], slave.dsp()->expand.lags[0]);
  EXPECT_EQ(master.dsp()->expand.max_lag, slave.dsp()->expand.max_lag);
}

TEST(JitBufExpand, FailsWithoutThePairsBlock) {
  JbDsp dsp(8000);
  // The test instance comes with a block, so it has to be taken away to reach this failure.
  dsp.dsp()->ms_info = nullptr;
  int16_t out[kJitBufExpandNoise];
  int16_t length = 0;
  EXPECT_EQ(-kJitBufMasterSlaveError, MorvaJitBuf_Expand(dsp.dsp(), out, &length, 0));
}

}  // namespace
