/*
 * Drives accelerate and preemptive expand through StretchTestRun, which sizes the output, makes
 * the call on a given JbDsp and keeps the result, the mode and the written samples. One table test
 * gives both operations a tone, noise, silence and an input too short to analyse. The other tests
 * look at the smoothness of the joins, at samples already heard and at a stereo pair. The mode,
 * the statistics and the pair's block stay in the instance after a call, so the tests read them
 * there and build a new JbDsp where a case must start afresh.
 */
#include "morva/audio_coding/jitbuf/time_stretch.h"

#include <cstdlib>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_coding/jitbuf/testing/jbsignals.h"

namespace {

using jitbuf_testing::JbDsp;

enum class StretchTestOp { kAccelerate, kPreemptive };

// What one call left behind; |out| is cut to the length the call reported, so its size is also the
// length under test.
struct StretchTestResult {
  int result;
  int mode;
  std::vector<int16_t> out;
};

StretchTestResult StretchTestRun(JbDsp* dsp, StretchTestOp op, const std::vector<int16_t>& in,
                                 int already_played = 0) {
  StretchTestResult r;
  // Room for the longest result: the largest growth expected here is one period of 160 samples, at
  // 32 kHz.
  r.out.assign(in.size() + 600, 0);
  int length = 0;
  r.result = op == StretchTestOp::kAccelerate
                 ? MorvaJitBuf_Accelerate(dsp->dsp(), in.data(), static_cast<int>(in.size()), r.out.data(), &length)
                 : MorvaJitBuf_PreEmptiveExpand(dsp->dsp(), in.data(), static_cast<int>(in.size()), already_played,
                                                r.out.data(), &length);
  r.out.resize(static_cast<size_t>(length));
  r.mode = dsp->dsp()->mode;
  return r;
}

// Largest jump between neighbouring samples, 0 for fewer than two. The subtraction is done in int,
// so a swing from -32768 to 32767 does not wrap.
int StretchTestMaxStep(const std::vector<int16_t>& x) {
  int step = 0;
  for (size_t i = 1; i < x.size(); ++i) step = std::max(step, std::abs(x[i] - x[i - 1]));
  return step;
}

// A 200 Hz tone at 8 kHz has a period of 8000 / 200 = 40 samples, hence 240 - 40 = 200 accelerated
// and 240 + 40 = 280 expanded.
TEST(JitBufTimeStretch, ToneNoiseSilenceAndShortInputAt8kHz) {
  const std::vector<int16_t> tone = jitbuf_testing::JbTone(8000, 200, 8000, 240);
  const std::vector<int16_t> noise = jitbuf_testing::JbWhiteNoise(240, 5000, 3);
  const std::vector<int16_t> silence(240, 0);
  // One sample below the minimum of 239 at 8 kHz.
  const std::vector<int16_t> short_tone(tone.begin(), tone.begin() + 238);
  const struct {
    const char* name;
    const std::vector<int16_t>* in;
    StretchTestOp op;
    int result;
    int mode;
    size_t length;
  } cases[] = {
      {"tone", &tone, StretchTestOp::kAccelerate, 0, kJitBufModeSuccessAccelerate, 200},
      {"tone", &tone, StretchTestOp::kPreemptive, 0, kJitBufModeSuccessPreemptive, 280},
      {"noise", &noise, StretchTestOp::kAccelerate, 0, kJitBufModeUnsuccessAccelerate, 240},
      {"noise", &noise, StretchTestOp::kPreemptive, 0, kJitBufModeUnsuccessPreemptive, 240},
      // Quiet with no noise known: one period of a flat correlation, 20.
      {"silence", &silence, StretchTestOp::kAccelerate, 0, kJitBufModeLowEnergyAccelerate, 220},
      {"silence", &silence, StretchTestOp::kPreemptive, 0, kJitBufModeLowEnergyPreemptive, 260},
      {"238 samples", &short_tone, StretchTestOp::kAccelerate, -kJitBufUnknownError,
       kJitBufModeUnsuccessAccelerate, 238},
      {"238 samples", &short_tone, StretchTestOp::kPreemptive, -kJitBufUnknownError,
       kJitBufModeUnsuccessPreemptive, 238},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << (c.op == StretchTestOp::kAccelerate ? " accelerate" : " preemptive"));
    // A new instance for each case, so that no mode or pitch state carries over from the case
    // before.
    JbDsp dsp(8000);
    const StretchTestResult r = StretchTestRun(&dsp, c.op, *c.in);
    EXPECT_EQ(c.result, r.result);
    EXPECT_EQ(c.mode, r.mode);
    ASSERT_EQ(c.length, r.out.size());
    // An unchanged length means the stretch was refused, and then the samples must be the input
    // bit for bit.
    if (c.length == c.in->size()) {
      EXPECT_EQ(*c.in, r.out);
    }
  }
}

TEST(JitBufTimeStretch, TonesLoseOrGainOnePeriodWithoutASampleStep) {
  for (int fs : {8000, 16000, 32000}) {
    SCOPED_TRACE(fs);
    // 240 * m samples are 30 ms at each rate: 240, 480 and 960, with periods of 40, 80 and 160.
    const int m = fs / 8000;
    const std::vector<int16_t> tone = jitbuf_testing::JbTone(fs, 200, 8000, 240 * m);
    const int period = fs / 200;
    // The tone's own steepest step is the yardstick: a bad join would show as a larger jump. Two
    // units are allowed on top.
    const int tone_step = StretchTestMaxStep(tone);
    JbDsp dsp(fs);
    const StretchTestResult shorter = StretchTestRun(&dsp, StretchTestOp::kAccelerate, tone);
    EXPECT_EQ(kJitBufModeSuccessAccelerate, shorter.mode);
    EXPECT_EQ(tone.size() - period, shorter.out.size());
    EXPECT_LE(StretchTestMaxStep(shorter.out), tone_step + 2);
    EXPECT_EQ(period, dsp.dsp()->stats.accelerate_samples);
    // Runs on the same instance as the accelerate call; the two operations count into separate
    // statistics, so each still shows exactly one period.
    const StretchTestResult longer = StretchTestRun(&dsp, StretchTestOp::kPreemptive, tone);
    EXPECT_EQ(kJitBufModeSuccessPreemptive, longer.mode);
    EXPECT_EQ(tone.size() + period, longer.out.size());
    EXPECT_LE(StretchTestMaxStep(longer.out), tone_step + 2);
    EXPECT_EQ(period, dsp.dsp()->stats.preemptive_samples);
  }
}

TEST(JitBufTimeStretch, PreemptiveExpandKeepsWhatWasHeard) {
  const std::vector<int16_t> tone = jitbuf_testing::JbTone(8000, 200, 8000, 240);
  JbDsp dsp(8000);
  // With 190 samples heard, the 40 added ones must come after them, so the first 190 have to come
  // out untouched.
  const StretchTestResult r = StretchTestRun(&dsp, StretchTestOp::kPreemptive, tone, 190);
  ASSERT_EQ(280u, r.out.size());
  EXPECT_EQ(std::vector<int16_t>(tone.begin(), tone.begin() + 190), std::vector<int16_t>(r.out.begin(), r.out.begin() + 190));
  // Nothing unheard left past the overlap, or no room for a period.
  for (int played : {235, 220}) {
    // 240 - 235 leaves 5 unheard samples and 240 - 220 leaves 20, both fewer than the tone's
    // period of 40.
    SCOPED_TRACE(played);
    JbDsp refused(8000);
    const StretchTestResult none = StretchTestRun(&refused, StretchTestOp::kPreemptive, tone, played);
    EXPECT_EQ(kJitBufModeUnsuccessPreemptive, none.mode);
    EXPECT_EQ(tone, none.out);
  }
}

TEST(JitBufTimeStretch, SlaveFollowsTheMaster) {
  const std::vector<int16_t> tone = jitbuf_testing::JbTone(8000, 200, 8000, 240);
  const std::vector<int16_t> noise = jitbuf_testing::JbWhiteNoise(240, 5000, 4);
  JbDsp master(8000);
  master.ms()->role = kJitBufRoleMaster;
  StretchTestRun(&master, StretchTestOp::kAccelerate, tone);
  // The master leaves its period in the pair's block, 40 samples for this tone, where the slave
  // finds it.
  EXPECT_EQ(40, master.ms()->best_lag);
  // The slave's own signal would be refused; it takes the master's period.
  JbDsp slave(8000);
  *slave.ms() = *master.ms();
  // The copy of the block brings the master's role along, so the role has to be set after it.
  slave.ms()->role = kJitBufRoleSlave;
  const StretchTestResult followed = StretchTestRun(&slave, StretchTestOp::kAccelerate, noise);
  // The 200 samples are 240 less the master's 40, taken out of noise in which no period of its own
  // would be found.
  EXPECT_EQ(kJitBufModeSuccessAccelerate, followed.mode);
  EXPECT_EQ(200u, followed.out.size());
  // A master whose stretch failed makes its slave's fail too.
  StretchTestRun(&master, StretchTestOp::kPreemptive, noise);
  // The failure travels in the same block as the period; copying it below is what tells the slave.
  EXPECT_EQ(kJitBufExtraPreemptiveFailed, master.ms()->extra_info);
  *slave.ms() = *master.ms();
  slave.ms()->role = kJitBufRoleSlave;
  // On its own this tone would stretch to 280 samples, so an unchanged output shows that the
  // master's failure decided.
  const StretchTestResult refused = StretchTestRun(&slave, StretchTestOp::kPreemptive, tone);
  EXPECT_EQ(kJitBufModeUnsuccessPreemptive, refused.mode);
  EXPECT_EQ(tone, refused.out);
}

}  // namespace
