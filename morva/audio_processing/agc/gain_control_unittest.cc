/*
 * Exercises the gain control at two depths: the gain table, digital compressor and level detector
 * called directly, and a whole instance driven through create, init and the per-frame calls.
 * Signal tests synthesise speech-like bursts and feed them in 10 ms frames, handing each
 * recommended level back as the next input level, as a real volume control would. Instances sit in
 * an owning pointer, so an assertion that ends a test early does not leak them. Exact expected
 * numbers pin the fixed-point arithmetic, so a change in rounding or scaling shows up here.
 */
#include "morva/audio_processing/agc/gain_control.h"

#include <cmath>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_processing/agc/digital_agc.h"

namespace {

struct AgcDeleter {
  void operator()(AgcInstance* agc) const { MorvaAgc_Free(agc); }
};
using AgcPtr = std::unique_ptr<AgcInstance, AgcDeleter>;

// Uses EXPECT rather than ASSERT because a fatal gtest assertion can't be used in a function that
// returns a value; a failed init is therefore recorded, but the instance is still handed back.
AgcPtr MakeAgc(int32_t minimum, int32_t maximum, int16_t mode, uint32_t fs) {
  AgcInstance* agc = nullptr;
  EXPECT_EQ(0, MorvaAgc_Create(&agc));
  EXPECT_EQ(0, MorvaAgc_Init(agc, minimum, maximum, mode, fs));
  return AgcPtr(agc);
}

// Bursts of a harmonic tone (200 ms on, 100 ms off): speech-like enough for
// the level detector.
std::vector<int16_t> Bursts(int fs, double seconds, double amplitude) {
  std::vector<int16_t> x(static_cast<size_t>(fs * seconds));
  for (size_t n = 0; n < x.size(); ++n) {
    const double t = static_cast<double>(n) / fs;
    const bool on = std::fmod(t, 0.3) < 0.2;
    // The partial amplitudes 1, 0.5 and 0.3 add up to 1.8, so dividing by 1.8 keeps the peak
    // within the requested amplitude. The clamp matters for requests beyond 16 bits: at 60000, a
    // sum above about 0.983 already clips.
    const double v = std::sin(2 * M_PI * 220 * t) + 0.5 * std::sin(2 * M_PI * 660 * t) +
                     0.3 * std::sin(2 * M_PI * 1320 * t);
    x[n] = on ? static_cast<int16_t>(std::lround(std::clamp(amplitude * v / 1.8, -32768.0, 32767.0)))
              : 0;
  }
  return x;
}

// Runs 10 ms frames at 16 kHz through AddMic and Process, the level
// following the recommendation; returns the recommendations.
std::vector<int32_t> RunAnalog(AgcInstance* agc, const std::vector<int16_t>& x, int32_t level,
                               int16_t echo) {
  std::vector<int32_t> levels;
  // A tail shorter than 160 samples is dropped, so the result holds one level per whole frame.
  for (size_t i = 0; i + 160 <= x.size(); i += 160) {
    int16_t frame[160];
    // Works on a copy because AddMic takes a non-const pointer and Process writes its output over
    // the same array, while the input vector must stay as it is.
    std::copy(x.begin() + i, x.begin() + i + 160, frame);
    EXPECT_EQ(0, MorvaAgc_AddMic(agc, frame, nullptr, 160));
    int32_t out = 0;
    uint8_t saturated = 0;
    EXPECT_EQ(0, MorvaAgc_Process(agc, frame, nullptr, 160, frame, nullptr, level, &out, echo,
                                  &saturated));
    // Closes the loop: the next frame reports the level just recommended, as if the volume had
    // been set at once. The samples themselves are not rescaled, so the input stays equally loud
    // whatever the level does.
    level = out;
    levels.push_back(out);
  }
  return levels;
}

TEST(AgcGainTable, TellingRows) {
  int32_t table[32];
  // Adaptive default: compression 9, target 3, analog target 8, limiter on.
  ASSERT_EQ(0, MorvaAgc_CalculateGainTable(table, 9, 3, 1, 8));
  // In Q16, 65536 is unity gain: entry 0 halves the signal (32814 / 65536 = 0.50), entry 2 leaves
  // it nearly unchanged, and the later entries settle just under a gain of 2 (130796 / 65536 =
  // 1.996).
  const int32_t adaptive[10] = {32814, 45708, 65620, 91416, 121744,
                                129136, 130572, 130764, 130784, 130796};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(adaptive[i], table[i]) << i;
  for (int i = 10; i < 32; ++i) {
    EXPECT_TRUE(table[i] == 130784 || table[i] == 130796) << i << " " << table[i];
  }
  // The limiter off changes the first four entries only.
  int32_t unlimited[32];
  ASSERT_EQ(0, MorvaAgc_CalculateGainTable(unlimited, 9, 3, 0, 8));
  // Without the limiter the first two entries stay at about unity, where the limiter had pulled
  // them down to 0.50 and 0.70.
  const int32_t head[4] = {65544, 65536, 82552, 102824};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(head[i], unlimited[i]) << i;
  for (int i = 4; i < 32; ++i) EXPECT_EQ(table[i], unlimited[i]) << i;
  // Fixed-digital default: compression gain and analog target 12.
  ASSERT_EQ(0, MorvaAgc_CalculateGainTable(table, 12, 3, 1, 12));
  const int32_t fixed[10] = {32814, 45708, 65620, 91416, 131256,
                             170336, 179856, 181696, 181968, 181984};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(fixed[i], table[i]) << i;
  for (int i = 10; i < 32; ++i) {
    EXPECT_GE(table[i], 181968) << i;
    EXPECT_LE(table[i], 182008) << i;
  }
}

// The accepted gains run past 127 because the limit applies to the gain difference derived from
// the compression gain, not to the gain itself. That difference is smaller: 9 gives 6 and 12 gives
// 8. Both ends are probed on either side, first on the table function and then through an
// instance's configuration.
TEST(AgcGainTable, CompressionGainRange) {
  int32_t table[32];
  for (int gain = -1; gain <= 191; ++gain) {
    EXPECT_EQ(0, MorvaAgc_CalculateGainTable(table, static_cast<int16_t>(gain), 3, 1, 8)) << gain;
  }
  EXPECT_EQ(-1, MorvaAgc_CalculateGainTable(table, -2, 3, 1, 8));
  EXPECT_EQ(-1, MorvaAgc_CalculateGainTable(table, 192, 3, 1, 8));

  AgcPtr agc = MakeAgc(0, 255, kAgcModeAdaptiveAnalog, 16000);
  EXPECT_EQ(0, MorvaAgc_set_config(agc.get(), AgcConfig{3, -1, 1}));
  EXPECT_EQ(0, MorvaAgc_set_config(agc.get(), AgcConfig{3, 191, 1}));
  EXPECT_EQ(-1, MorvaAgc_set_config(agc.get(), AgcConfig{3, 192, 1}));
  EXPECT_EQ(-1, MorvaAgc_set_config(agc.get(), AgcConfig{3, -2, 1}));
}

TEST(AgcCore, InitDerivesLevelsAndTargets) {
  AgcPtr agc = MakeAgc(0, 255, kAgcModeAdaptiveAnalog, 16000);
  // The stored maximum lies above the 255 passed in: 318 is 255 plus 63, a quarter of the range
  // rounded down.
  EXPECT_EQ(318, agc->maxLevel);
  EXPECT_EQ(12, agc->minOutput);
  EXPECT_EQ(8, agc->analogTarget);  // gain difference 6, limiter index 4
  EXPECT_EQ(9, agc->compressionGaindB);
  // The smoothed energy starts on the target instead of at 0, so a new instance does not begin by
  // taking its input for too quiet.
  EXPECT_EQ(agc->analogTargetLevel, agc->Rxx160_LPw32);
  // The first call lifts a level of 0 to the start-up floor.
  int32_t out = -1;
  uint8_t warning = 0;
  EXPECT_EQ(0, MorvaAgc_ProcessAnalog(agc.get(), 0, &out, 0, 0, &warning));
  EXPECT_EQ(31, out);

  AgcPtr fixed = MakeAgc(0, 255, kAgcModeFixedDigital, 16000);
  EXPECT_EQ(12, fixed->compressionGaindB);  // gain difference 8, limiter index 5
  EXPECT_EQ(12, fixed->analogTarget);
  EXPECT_EQ(0, fixed->digitalAgc.capacitorSlow);
  // The slow capacitor's start depends on the mode: 2^27 for adaptive analog, 0 for fixed digital.
  // The gain of 65536 is unity in Q16.
  EXPECT_EQ(134217728, agc->digitalAgc.capacitorSlow);
  EXPECT_EQ(65536, fixed->digitalAgc.gain);
}

TEST(AgcCore, BadArguments) {
  AgcInstance* raw = nullptr;
  EXPECT_EQ(-1, MorvaAgc_Create(nullptr));
  ASSERT_EQ(0, MorvaAgc_Create(&raw));
  // Ownership passes to the smart pointer before the first init, so the instance is freed however
  // the calls below turn out.
  AgcPtr agc(raw);
  EXPECT_EQ(-1, MorvaAgc_set_config(nullptr, AgcConfig{3, 9, 1}));
  // Created but not yet initialised: the same configuration that is valid later must fail here and
  // leave the uninitialised code.
  EXPECT_EQ(-1, MorvaAgc_set_config(agc.get(), AgcConfig{3, 9, 1}));
  EXPECT_EQ(kAgcUninitializedError, agc->lastError);
  // Three rejected inits: a mode one past the last, an empty level range (10 to 10) and a maximum
  // of 2^26. The valid init that follows shows that the instance can still be used after them.
  EXPECT_EQ(-1, MorvaAgc_Init(agc.get(), 0, 255, 4, 16000));
  EXPECT_EQ(-1, MorvaAgc_Init(agc.get(), 10, 10, kAgcModeAdaptiveAnalog, 16000));
  EXPECT_EQ(-1, MorvaAgc_Init(agc.get(), 0, 1 << 26, kAgcModeAdaptiveAnalog, 16000));
  ASSERT_EQ(0, MorvaAgc_Init(agc.get(), 0, 255, kAgcModeAdaptiveAnalog, 16000));
  EXPECT_EQ(-1, MorvaAgc_set_config(agc.get(), AgcConfig{32, 9, 1}));
  EXPECT_EQ(kAgcBadParameterError, agc->lastError);
  // Cleared so that the code found after the next call must come from that call and not from the
  // one before.
  agc->lastError = 0;
  EXPECT_EQ(-1, MorvaAgc_set_config(agc.get(), AgcConfig{3, 9, 2}));
  EXPECT_EQ(kAgcBadParameterError, agc->lastError);

  int16_t frame[320] = {0};
  int32_t out = 0;
  uint8_t saturated = 0;
  // At 16 kHz a call takes 160 or 320 samples, one or two 10 ms pieces. A count of 480 exceeds the
  // array, so the length check has to come before any sample is read.
  for (int16_t count : {0, 80, 240, 480}) {
    EXPECT_EQ(-1, MorvaAgc_AddMic(agc.get(), frame, nullptr, count)) << count;
    EXPECT_EQ(-1, MorvaAgc_AddFarend(agc.get(), frame, count)) << count;
  }
  EXPECT_EQ(0, MorvaAgc_AddFarend(agc.get(), frame, 320));
  EXPECT_EQ(0, MorvaAgc_AddMic(agc.get(), frame, nullptr, 320));

  // At 32 kHz the signal arrives as two bands of 160 samples, so a null high band is an error even
  // though the low band and the count are valid.
  AgcPtr wide = MakeAgc(0, 255, kAgcModeAdaptiveAnalog, 32000);
  EXPECT_EQ(-1, MorvaAgc_AddMic(wide.get(), frame, nullptr, 160));
  EXPECT_EQ(-1, MorvaAgc_Process(wide.get(), frame, nullptr, 160, frame, nullptr, 100, &out, 0,
                                 &saturated));
  int16_t high[160] = {0};
  EXPECT_EQ(0, MorvaAgc_AddMic(wide.get(), frame, high, 160));
  EXPECT_EQ(0, MorvaAgc_Process(wide.get(), frame, high, 160, frame, high, 100, &out, 0,
                                &saturated));

  DigitalAgcState digital;
  MorvaAgc_InitDigital(&digital, kAgcModeAdaptiveAnalog);
  EXPECT_EQ(-1, MorvaAgc_ProcessDigital(&digital, frame, nullptr, frame, nullptr, 44100, 0));
  EXPECT_EQ(-1, MorvaAgc_AddFarendToDigital(nullptr, frame, 160));
}

TEST(AgcCore, LevelRangeByMode) {
  struct Case {
    int16_t mode;
    int32_t level;
    int expected;
  } cases[] = {
      {kAgcModeUnchanged, 300, -1},     {kAgcModeUnchanged, -1, -1},
      {kAgcModeAdaptiveAnalog, 256, -1}, {kAgcModeAdaptiveAnalog, 19, -1},
      {kAgcModeAdaptiveAnalog, 20, 0},   {kAgcModeFixedDigital, 1000, 0},
      {kAgcModeFixedDigital, -5, 0},
  };
  // Each case gets its own instance, so no state carries over. With a range of 20 to 255, level 20
  // passes and 19 and 256 fail in analog mode, while fixed digital accepts even -5.
  for (const Case& c : cases) {
    AgcPtr agc = MakeAgc(20, 255, c.mode, 16000);
    std::vector<int16_t> x = Bursts(16000, 0.01, 3000);
    int32_t out = 0;
    uint8_t saturated = 0;
    EXPECT_EQ(c.expected, MorvaAgc_Process(agc.get(), x.data(), nullptr, 160, x.data(), nullptr,
                                           c.level, &out, 0, &saturated))
        << c.mode << " " << c.level;
  }
  // Adaptive digital: the analog step is skipped while the virtual
  // microphone flags a low-level signal, and the range is 0..255 whatever the
  // caller asked for.
  AgcPtr digital = MakeAgc(100, 1000, kAgcModeAdaptiveDigital, 16000);
  EXPECT_EQ(0, digital->minLevel);
  EXPECT_EQ(255, digital->maxAnalog);
  EXPECT_EQ(127, digital->micVol);
  int16_t silence[160] = {0};
  int32_t virtualLevel = 0;
  ASSERT_EQ(0, MorvaAgc_VirtualMic(digital.get(), silence, nullptr, 160, 200, &virtualLevel));
  EXPECT_EQ(1, digital->lowLevelSignal);
  EXPECT_EQ(127, virtualLevel);  // the caller's level changed: restart at 127
  int32_t out = 0;
  uint8_t saturated = 0;
  // Level 300 is outside 0..255 but passes here, because the silent frame set the low-level flag
  // and the step that would check the level does not run.
  EXPECT_EQ(0, MorvaAgc_Process(digital.get(), silence, nullptr, 160, silence, nullptr, 300, &out,
                                0, &saturated));
  int16_t tone[160];
  for (int n = 0; n < 160; ++n) tone[n] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 500 * n / 16000.0));
  ASSERT_EQ(0, MorvaAgc_VirtualMic(digital.get(), tone, nullptr, 160, 200, &virtualLevel));
  EXPECT_EQ(0, digital->lowLevelSignal);
  // The same level of 300 now fails: the tone cleared the flag, so the analog step runs and checks
  // the range.
  EXPECT_EQ(-1, MorvaAgc_Process(digital.get(), tone, nullptr, 160, tone, nullptr, 300, &out, 0,
                                 &saturated));
}

TEST(AgcCore, ZeroInputRaisesThenGuards) {
  // 51 near-silent pieces, then quiet speech that would raise the level.
  AgcPtr agc = MakeAgc(0, 255, kAgcModeAdaptiveAnalog, 16000);
  std::vector<int16_t> x(160 * 51, 0);
  std::vector<int16_t> speech = Bursts(16000, 14, 300);
  x.insert(x.end(), speech.begin(), speech.end());
  std::vector<int32_t> levels = RunAnalog(agc.get(), x, 100, 0);
  // The first 50 silent pieces, 500 ms, must leave the level untouched; the raise comes with piece
  // 51, at index 50.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(100, levels[i]) << i;
  // A raise of about 10 percent in integer arithmetic: 112600 >> 10 = 109.
  EXPECT_EQ((100 * 1126) >> 10, levels[50]);
  // No raise during the next 8 s.
  for (int i = 51; i < 850; ++i) ASSERT_LE(levels[i], levels[50]) << i;
  // The input holds 1400 speech frames, so some 6 s remain after the guarded 8 s in which the
  // level has to climb again.
  EXPECT_GT(levels.back(), levels[50]);
}

TEST(AgcCore, DigitalZeroLevelUsesLastEntry) {
  DigitalAgcState state;
  MorvaAgc_InitDigital(&state, kAgcModeFixedDigital);
  // Entries 1 to 30 hold 200000 and the two ends 100000, so a gain taken from or blended with an
  // inner entry would miss the exact value expected. The overwrite follows the init, which sets up
  // the rest of the state.
  for (int i = 0; i < 32; ++i) state.gainTable[i] = 200000;
  state.gainTable[0] = state.gainTable[31] = 100000;
  int16_t frame[160] = {0};
  ASSERT_EQ(0, MorvaAgc_ProcessDigital(&state, frame, nullptr, frame, nullptr, 16000, 0));
  EXPECT_EQ(100000, state.gain);
}

TEST(AgcCore, AnalogAdaptation) {
  // Quiet speech: the level rises.
  {
    AgcPtr agc = MakeAgc(0, 255, kAgcModeAdaptiveAnalog, 16000);
    std::vector<int32_t> levels = RunAnalog(agc.get(), Bursts(16000, 8, 300), 128, 0);
    EXPECT_GT(levels.back(), 140);
  }
  // The same with echo flagged: it never rises.
  {
    AgcPtr agc = MakeAgc(0, 255, kAgcModeAdaptiveAnalog, 16000);
    std::vector<int32_t> levels = RunAnalog(agc.get(), Bursts(16000, 8, 300), 128, 1);
    int32_t previous = 128;
    // Compares with the previous level and not with the start of 128, so a drop followed by a
    // partial recovery would also fail.
    for (int32_t level : levels) {
      ASSERT_LE(level, previous);
      previous = level;
    }
  }
  // Clipped loud input: the level falls.
  {
    AgcPtr agc = MakeAgc(0, 255, kAgcModeAdaptiveAnalog, 16000);
    std::vector<int32_t> levels = RunAnalog(agc.get(), Bursts(16000, 4, 60000), 200, 0);
    EXPECT_LT(levels.back(), 180);
  }
  // The digital modes leave the level alone.
  {
    AgcPtr agc = MakeAgc(0, 255, kAgcModeFixedDigital, 16000);
    std::vector<int32_t> levels = RunAnalog(agc.get(), Bursts(16000, 2, 300), 128, 0);
    for (int32_t level : levels) ASSERT_EQ(128, level);
  }
}

TEST(AgcCore, CompressorLiftsQuietSpeechAndKeepsLoudBelowFullScale) {
  AgcPtr agc = MakeAgc(0, 255, kAgcModeFixedDigital, 16000);
  std::vector<int16_t> quiet = Bursts(16000, 2, 1000);
  std::vector<int16_t> out(quiet.size());
  for (size_t i = 0; i < quiet.size(); i += 160) {
    int32_t level = 0;
    uint8_t saturated = 0;
    ASSERT_EQ(0, MorvaAgc_Process(agc.get(), &quiet[i], nullptr, 160, &out[i], nullptr, 0, &level,
                                  0, &saturated));
  }
  double in = 0, outEnergy = 0;
  // Measures the second half alone, giving the gain one second to settle.
  for (size_t i = quiet.size() / 2; i < quiet.size(); ++i) {
    in += static_cast<double>(quiet[i]) * quiet[i];
    outEnergy += static_cast<double>(out[i]) * out[i];
  }
  // 6 dB is about four times the energy. The settled gain of the fixed table, near 2.78, would
  // give almost 9 dB, which leaves room for the gain's movement between bursts.
  EXPECT_GT(10 * std::log10(outEnergy / in), 6.0);
}

TEST(AgcCore, LevelDetectorTakesASteadyLevel) {
  // 12 s of the same frame: the long-term deviation becomes 0 over a
  // standard deviation of 0, and the sum after that quotient overflowed.
  AgcLevelDetector detector;
  MorvaAgc_InitLevelDetector(&detector);
  int16_t tone[160];
  // 500 Hz at 16 kHz has a period of 32 samples, so a frame holds five whole periods and the
  // repeated frames join without a jump.
  for (int n = 0; n < 160; ++n) tone[n] = static_cast<int16_t>(4400 * std::sin(2 * M_PI * 500 * n / 16000.0));
  for (int i = 0; i < 1200; ++i) {
    // Checked on each frame, since an overflow could show in a single ratio and be gone by the
    // end; the bounds are -2 and 2 in Q10.
    const int16_t ratio = MorvaAgc_ProcessLevelDetector(&detector, tone, 160);
    ASSERT_GE(ratio, -2048) << i;
    ASSERT_LE(ratio, 2048) << i;
  }
}

}  // namespace
