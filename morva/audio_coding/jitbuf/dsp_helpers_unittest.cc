#include "morva/audio_coding/jitbuf/dsp_helpers.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_coding/jitbuf/testing/jbnumpy.h"
#include "platform/testing/missing.h"

namespace {

// Offsets of the 17 grid rows from the centre, in 24ths of the 4 kHz spacing.
constexpr int kHelpersRowOffsets[17] = {-12, -10, -9, -8, -6, -4, -3, -2, 0,
                                        2,   3,   4,  6,  8,  9,  10, 12};

// The full-rate grid of m, in 24ths of the spacing.
std::vector<int> HelpersGrid(int m) {
  const int step = 24 / (2 * m);
  std::vector<int> grid;
  for (int g = -12; g <= 12; g += step) grid.push_back(g);
  return grid;
}

// For each row of the table and each rate: a parabola whose top lies at the
// row's offset is fitted to the grid point nearest to it (the one nearer the
// centre on a tie), and its value there is the parabola's.
TEST(JitBufHelpers, ParabolicFitRowsAtEveryRate) {
  for (int m : {1, 2, 4, 6}) {
    for (int row = 0; row < 17; ++row) {
      const int offset = kHelpersRowOffsets[row];
      // f(x) = 10000 + 100 offset x - 1200 x^2, x in spacings from the centre:
      // its top is at offset / 24.
      const int16_t values[3] = {static_cast<int16_t>(10000 - 100 * offset - 1200),
                                 10000,
                                 static_cast<int16_t>(10000 + 100 * offset - 1200)};
      int best = 0;
      for (int g : HelpersGrid(m)) {
        const int distance = std::abs(g - offset);
        if (distance < std::abs(best - offset) ||
            (distance == std::abs(best - offset) && std::abs(g) < std::abs(best))) {
          best = g;
        }
      }
      int16_t position = 7;
      int16_t value = 0;
      MorvaJitBuf_ParabolicFit(values, static_cast<int16_t>(m), &position, &value);
      EXPECT_EQ(2 * m * 7 + best * m / 12, position) << "m " << m << " row " << row;
      const double x = best / 24.0;
      EXPECT_NEAR(10000 + 100 * offset * x - 1200 * x * x, value, 20) << "m " << m << " row " << row;
    }
  }
}

TEST(JitBufHelpers, PeakDetectionBordersRampsAndSeveralPeaks) {
  struct Case {
    std::vector<int16_t> values;
    int16_t peaks;
    int16_t m;
    std::vector<int16_t> positions;
    std::vector<int16_t> peak_values;
  };
  const Case cases[] = {
      // A rising ramp with one peak wanted: the last value, averaged with its
      // neighbour.
      {{10, 20, 30, 40, 50, 60}, 1, 2, {20}, {55}},
      // A falling ramp: position 0 keeps its value.
      {{90, 80, 70, 60}, 1, 1, {0}, {90}},
      // Several peaks leave the last value out of the search (it only
      // serves the fit), and each found peak clears its neighbourhood.
      {{0, 100, 0, 0, 0, 0, 300, 0, 0, 0, 0, 0, 200, 0, 0, 500}, 3, 1,
       {12, 24, 2}, {300, 200, 100}},
      // A peak at the last searched value is fitted with the one beyond,
      // which pulls it half a spacing right.
      {{0, 0, 0, 100, 400}, 2, 1, {7, 0}, {225, 0}},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> values = c.values;
    std::vector<int16_t> positions(c.peaks), peak_values(c.peaks);
    MorvaJitBuf_PeakDetection(values.data(), static_cast<int16_t>(values.size()), c.peaks, c.m,
                              positions.data(), peak_values.data());
    EXPECT_EQ(c.positions, positions) << c.values.size();
    EXPECT_EQ(c.peak_values, peak_values) << c.values.size();
  }
}

TEST(JitBufHelpers, DownSampleTo4kHzMatchesNumpy) {
  if (!jitbuf_testing::JbNumpyAvailable())
    VESK_TEST_MISSING() << "python3 with numpy is not installed";
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> sample(-30000, 30000);
  const struct {
    int rate;
    std::vector<double> taps;
    int factor;
    int delay;
  } rates[] = {{8000, {1229, 1638, 1229}, 2, 2},
               {16000, {614, 819, 1229, 819, 614}, 4, 3},
               {32000, {584, 512, 625, 667, 625, 512, 584}, 8, 4}};
  const int out_length = 110;
  struct Run {
    int rate;
    int compensate;
    std::vector<int16_t> in;
  };
  std::vector<Run> runs;
  std::vector<std::vector<double>> rows;
  for (const auto& r : rates) {
    for (int compensate : {0, 1}) {
      const int delay = compensate ? r.delay : 0;
      // Just long enough for the last output.
      const int length = static_cast<int>(r.taps.size()) - 1 + r.factor * (out_length - 1) + delay + 1;
      Run run{r.rate, compensate, std::vector<int16_t>(length)};
      std::vector<double> x;
      for (auto& v : run.in) {
        v = static_cast<int16_t>(sample(rng));
        x.push_back(v);
      }
      rows.push_back(x);
      rows.push_back(r.taps);
      rows.push_back({double(r.factor), double(delay), double(out_length)});
      runs.push_back(run);
    }
  }
  // The decimated low-pass as a plain convolution, rounded from Q12 and
  // saturated.
  const auto expected = jitbuf_testing::JbRunNumpy(
      "for x, c, s in zip(rows[0::3], rows[1::3], rows[2::3]):\n"
      "    factor, delay, n = int(s[0]), int(s[1]), int(s[2])\n"
      "    full = np.convolve(x, c)\n"
      "    at = len(c) - 1 + delay + factor * np.arange(n)\n"
      "    out.append(np.clip(np.floor((full[at] + 2048) / 4096), -32768, 32767))",
      rows);
  ASSERT_EQ(runs.size(), expected.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    const Run& run = runs[i];
    const int length = static_cast<int>(run.in.size());
    std::vector<int16_t> out(out_length);
    ASSERT_EQ(0, MorvaJitBuf_DownSampleTo4kHz(run.in.data(), length, run.rate, out.data(), out_length,
                                              run.compensate));
    for (int k = 0; k < out_length; ++k) {
      EXPECT_EQ(expected[i][k], out[k]) << run.rate << " " << run.compensate << " " << k;
    }
    EXPECT_EQ(-1, MorvaJitBuf_DownSampleTo4kHz(run.in.data(), length - 1, run.rate, out.data(),
                                               out_length, run.compensate));
  }
  int16_t in[64] = {};
  int16_t out[8];
  EXPECT_EQ(-1, MorvaJitBuf_DownSampleTo4kHz(in, 64, 44100, out, 8, 1));
}

TEST(JitBufHelpers, MixFadesNoiseAndDistortion) {
  const struct {
    int frequency;
    int16_t mult;
  } mults[] = {{8000, 1}, {16000, 2}, {32000, 4}, {48000, 6}, {44100, 1}, {0, 1}};
  for (const auto& c : mults) EXPECT_EQ(c.mult, MorvaJitBuf_CalcFsMult(c.frequency)) << c.frequency;

  const int16_t voiced[4] = {1000, 1000, 1000, 1000};
  const int16_t unvoiced[4] = {-1000, -1000, -1000, -1000};
  int16_t mixed[4];
  int16_t weight = 16384;
  MorvaJitBuf_MixVoiceUnvoice(mixed, voiced, unvoiced, &weight, 4096, 4);
  EXPECT_EQ(1000, mixed[0]);
  EXPECT_EQ(500, mixed[1]);
  EXPECT_EQ(0, mixed[2]);
  EXPECT_EQ(-500, mixed[3]);
  EXPECT_EQ(0, weight);

  // Unmuting at 4194 per sample (Q20) from 0 rises steadily to full level
  // in 250 samples and stays there.
  std::vector<int16_t> loud(300, 16384), faded(300);
  int16_t gain = 0;
  MorvaJitBuf_UnmuteSignal(loud.data(), &gain, faded.data(), 4194, 300);
  EXPECT_EQ(0, faded[0]);
  for (int i = 1; i < 300; ++i) EXPECT_GE(faded[i], faded[i - 1]) << i;
  EXPECT_LT(faded[248], 16384);
  EXPECT_EQ(16384, faded[251]);
  EXPECT_EQ(16384, gain);

  // Muting from 1.0 by 1/64 per sample (Q20: 16384) reaches 0 after 64.
  std::vector<int16_t> signal(70, 10000);
  MorvaJitBuf_MuteSignal(signal.data(), 16384, 70);
  EXPECT_EQ(10000, signal[0]);
  EXPECT_NEAR(5000, signal[32], 2);
  EXPECT_EQ(0, signal[64]);

  uint32_t seed = 254;
  int16_t noise[3];
  MorvaJitBuf_RandomVec(&seed, noise, 3, 1);
  EXPECT_EQ(kJitBufRandomTable[255], noise[0]);
  EXPECT_EQ(kJitBufRandomTable[0], noise[1]);  // the index wraps at 256
  EXPECT_EQ(257u, seed);

  // A signal with a period of 37 samples repeats best one period back.
  std::vector<int16_t> periodic(400);
  for (int i = 0; i < 400; ++i) periodic[i] = static_cast<int16_t>(((i % 37) - 18) * 300);
  int32_t distortion = -1;
  EXPECT_EQ(37, MorvaJitBuf_MinDistortion(periodic.data() + 400, 20, 60, 40, &distortion));
  EXPECT_EQ(0, distortion);
}

TEST(JitBufHelpers, RandomTable) {
  const int16_t first[] = {2680, 5532, 441, 5520, 16170, -5146, -1024, -8733};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(first[i], kJitBufRandomTable[i]);
  double sum = 0, squares = 0;
  for (int16_t v : kJitBufRandomTable) {
    sum += v;
    squares += double(v) * v;
  }
  const double mean = sum / 256;
  EXPECT_NEAR(-660, mean, 1.0);
  EXPECT_NEAR(8165, std::sqrt(squares / 256 - mean * mean), 2.0);
}

}  // namespace
