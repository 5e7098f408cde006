#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_processing/spl/signal_processing_library.h"
#include "morva/audio_processing/spl/spl_isac2.h"
#include "platform/testing/missing.h"

namespace {

// Runs the all-pole recursion y[n] = x[n] - sum a[j]/4096 y[n - j] in numpy's
// float64 over |x| and returns y.
std::vector<double> NumpyAllPole(const std::vector<int16_t>& coef, const std::vector<int16_t>& x) {
  char dir[] = "/tmp/spl_filter_ar_XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string in = std::string(dir) + "/in.txt";
  const std::string out = std::string(dir) + "/out.txt";
  {
    std::ofstream file(in);
    for (int16_t c : coef) file << c << " ";
    file << "\n";
    for (int16_t v : x) file << v << " ";
    file << "\n";
  }
  const std::string command =
      "/usr/bin/python3 -c \"import numpy as np, sys\n"
      "rows = open(sys.argv[1]).read().splitlines()\n"
      "a = np.array(rows[0].split(), float) / 4096.0\n"
      "x = np.array(rows[1].split(), float)\n"
      "y = np.zeros(len(x))\n"
      "for n in range(len(x)):\n"
      "    past = y[max(0, n - len(a) + 1):n][::-1]\n"
      "    y[n] = x[n] - np.dot(a[1:1 + len(past)], past)\n"
      "np.savetxt(sys.argv[2], y, fmt='%.6f')\" " + in + " " + out;
  std::vector<double> y;
  if (std::system(command.c_str()) == 0) {
    std::ifstream file(out);
    double v;
    while (file >> v) y.push_back(v);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(dir);
  return y;
}

TEST(SplFilterAR, MatchesNumpyAcrossCalls) {
  if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
    VESK_TEST_MISSING() << "python3 with numpy is not installed";
  }
  // A resonant second-order filter and a 12th-order one from reflection
  // coefficients (the comfort-noise shape), each run in three pieces so that
  // the states carry the history between calls.
  std::vector<int16_t> second = {4096, -5734, 2867};
  const int16_t refl[12] = {-20000, 12000, -6000, 3000, -1500, 800,
                            -400, 200, -100, 50, -25, 12};
  std::vector<int16_t> twelfth(13);
  MorvaSpl_ReflCoefToLpcRounded(refl, 12, twelfth.data());
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-1500, 1500);
  for (const auto& coef : {second, twelfth}) {
    const int order = static_cast<int>(coef.size()) - 1;
    std::vector<int16_t> x(480);
    for (auto& v : x) v = static_cast<int16_t>(noise(rng));
    const std::vector<double> expected = NumpyAllPole(coef, x);
    ASSERT_EQ(x.size(), expected.size());
    std::vector<int16_t> state_high(order, 0), state_low(order, 0);
    std::vector<int16_t> high(x.size()), low(x.size());
    int done = 0;
    for (int piece : {100, 7, 373}) {
      ASSERT_EQ(piece, MorvaSpl_FilterAR(coef.data(), order + 1, x.data() + done, piece,
                                         state_high.data(), order, state_low.data(), order,
                                         high.data() + done, low.data() + done, piece));
      done += piece;
    }
    double worst = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      // The high part is the output; with the low part it carries 12 more
      // bits, which keep it within rounding of the float recursion.
      worst = std::max(worst, std::fabs(high[i] - expected[i]));
      EXPECT_GE(low[i], -2048);
      EXPECT_LE(low[i], 2047);
      EXPECT_NEAR(high[i] + low[i] / 4096.0, expected[i], 0.02) << "order " << order << " " << i;
    }
    EXPECT_LE(worst, 0.51) << "order " << order;
    for (int j = 0; j < order; ++j) EXPECT_EQ(high[x.size() - order + j], state_high[j]);
  }
}

TEST(SplFilterAR, SaturatesAndRefusesBadArguments) {
  // A pole at 0.999 on full-scale input clamps the accumulator: the output
  // stays at the int16 limit instead of wrapping.
  const int16_t coef[2] = {4096, -4092};
  std::vector<int16_t> x(200, 32767);
  int16_t state_high[1] = {0}, state_low[1] = {0};
  std::vector<int16_t> high(200), low(200);
  ASSERT_EQ(200, MorvaSpl_FilterAR(coef, 2, x.data(), 200, state_high, 1, state_low, 1,
                                   high.data(), low.data(), 200));
  EXPECT_EQ(32767, high[199]);
  for (int16_t v : high) EXPECT_GT(v, 0);

  EXPECT_EQ(-1, MorvaSpl_FilterAR(coef, 0, x.data(), 10, state_high, 1, state_low, 1,
                                  high.data(), low.data(), 10));
  EXPECT_EQ(-1, MorvaSpl_FilterAR(coef, 2, x.data(), 10, state_high, 0, state_low, 1,
                                  high.data(), low.data(), 10));
  EXPECT_EQ(-1, MorvaSpl_FilterAR(coef, 2, x.data(), 10, state_high, 1, state_low, 1,
                                  high.data(), low.data(), 9));
  EXPECT_EQ(-1, MorvaSpl_FilterAR(coef, 2, nullptr, 10, state_high, 1, state_low, 1,
                                  high.data(), low.data(), 10));
}

TEST(SplReflection, RoundedStepUp) {
  // Exact case: k = (-0.5, 0.25) gives a = (1, -0.625, 0.25); the rounding
  // form lands on it where the truncating one falls short of a[1].
  const int16_t k[2] = {-16384, 8192};
  int16_t a[3];
  MorvaSpl_ReflCoefToLpcRounded(k, 2, a);
  EXPECT_EQ(4096, a[0]);
  EXPECT_EQ(-2560, a[1]);
  EXPECT_EQ(1024, a[2]);
  const int16_t small[1] = {4};
  MorvaSpl_ReflCoefToLpcRounded(small, 1, a);
  EXPECT_EQ(1, a[1]);
  MorvaSpl_ReflCoefToLpc(small, 1, a);
  EXPECT_EQ(0, a[1]);

  // Against the float step-up on random stable coefficients.
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> coefficient(-29000, 29000);
  for (int trial = 0; trial < 20; ++trial) {
    int16_t kq[10];
    double kd[10], ad[11] = {1};
    for (int m = 0; m < 10; ++m) {
      kq[m] = static_cast<int16_t>(coefficient(rng) / (m + 1));
      kd[m] = kq[m] / 32768.0;
    }
    for (int m = 0; m < 10; ++m) {
      double t[11];
      for (int i = 1; i <= m; ++i) t[i] = ad[i] + kd[m] * ad[m + 1 - i];
      for (int i = 1; i <= m; ++i) ad[i] = t[i];
      ad[m + 1] = kd[m];
    }
    int16_t aq[11];
    MorvaSpl_ReflCoefToLpcRounded(kq, 10, aq);
    for (int i = 1; i <= 10; ++i) EXPECT_NEAR(ad[i] * 4096.0, aq[i], 3.0) << trial << " " << i;
  }
}

TEST(SplRandN, TableAndSequence) {
  const int16_t first[] = {9178, -7260, 40, 10189, 4894, -3531};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(first[i], kMorvaSplRandNTable[i]);
  double sum = 0, squares = 0;
  for (int16_t v : kMorvaSplRandNTable) {
    sum += v;
    squares += double(v) * v;
  }
  const double mean = sum / 256;
  EXPECT_NEAR(5.0, mean, 1.0);
  EXPECT_NEAR(7880.0, std::sqrt(squares / 256 - mean * mean), 2.0);

  // The draw is the table entry at the top 8 bits of the 31-bit seed.
  uint32_t seed = 12345;
  const uint32_t next = (12345u * 69069u + 1u) & 0x7FFFFFFFu;
  EXPECT_EQ(kMorvaSplRandNTable[next >> 23], MorvaSpl_RandN(&seed));
  EXPECT_EQ(next, seed);
  seed = 0x7FFFFFFF;  // the multiplication wraps in 32 bits
  MorvaSpl_RandN(&seed);
  EXPECT_EQ((0x7FFFFFFFu * 69069u + 1u) & 0x7FFFFFFFu, seed);
}

}  // namespace
