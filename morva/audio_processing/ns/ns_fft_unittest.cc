/*
 * Checks the packed real FFT in both directions against references that share none of its code,
 * namely a direct double-precision sum, an impulse and numpy, and checks its table reuse against
 * freshly built tables. The transform works in place, so a test keeps its input in a separate
 * vector when it needs it afterwards. Zeroed tables are the required starting state, because the
 * sizes stored in ip decide whether a call builds or reuses them.
 */
#include "morva/audio_processing/ns/ns_fft.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/testing/missing.h"

namespace {

struct NsFftTables {
  int ip[128] = {0};
  // The largest size used here, 256, takes 64 twiddle floats and 64 cosine floats, which fills w
  // exactly; a larger size needs a larger array.
  float w[128] = {0};
};

std::vector<float> RandomSignal(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
  std::vector<float> x(n);
  for (float& v : x) v = dist(gen);
  return x;
}

// The packing computed straight from its definition, in double.
std::vector<double> DirectPacked(const std::vector<float>& x) {
  const int n = static_cast<int>(x.size());
  const double pi = std::acos(-1.0);
  std::vector<double> a(n, 0.0);
  for (int j = 0; j < n; ++j) {
    a[0] += x[j];
    // At bin n/2 the cosine is cos(pi j), which is 1 for even j and -1 for odd j.
    a[1] += (j % 2 == 0) ? x[j] : -x[j];
  }
  for (int k = 1; k < n / 2; ++k) {
    for (int j = 0; j < n; ++j) {
      const double angle = 2 * pi * static_cast<double>(j) * k / n;
      a[2 * k] += x[j] * std::cos(angle);
      a[2 * k + 1] += x[j] * std::sin(angle);
    }
  }
  return a;
}

TEST(NsFft, ForwardMatchesDefinitionAndBackwardReturnsHalfNTimesInput) {
  for (int n : {2, 4, 8, 16, 32, 64, 128, 256}) {
    SCOPED_TRACE(n);
    NsFftTables tables;
    const std::vector<float> x = RandomSignal(n, 7 + n);
    const std::vector<double> expected = DirectPacked(x);
    std::vector<float> a = x;
    MorvaFft_RealTransform(n, 1, a.data(), tables.ip, tables.w);
    // Scales with the largest possible bin, n samples of 1000: for n = 256 it allows 25.6 on
    // values of up to 256000.
    const double tolerance = 1e-4 * 1000 * n;
    for (int i = 0; i < n; ++i) EXPECT_NEAR(expected[i], a[i], tolerance) << i;
    MorvaFft_RealTransform(n, -1, a.data(), tables.ip, tables.w);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(0.5 * n * x[i], a[i], tolerance) << i;
    }
  }
}

TEST(NsFft, ImpulseGivesAFlatSpectrum) {
  for (int n : {128, 256}) {
    NsFftTables tables;
    std::vector<float> a(n, 0.0f);
    a[0] = 1.0f;
    // A sign of 0 selects the forward direction, just as 1 does.
    MorvaFft_RealTransform(n, 0, a.data(), tables.ip, tables.w);
    for (int k = 0; k < n / 2; ++k) {
      EXPECT_NEAR(1.0f, a[2 * k], 1e-6f) << n << " " << k;
      if (k > 0) {
        EXPECT_NEAR(0.0f, a[2 * k + 1], 1e-6f) << n << " " << k;
      }
    }
    // Slot 1 holds the real bin n/2, not an imaginary part, so it is 1 here and the loop above
    // leaves it out.
    EXPECT_NEAR(1.0f, a[1], 1e-6f);
  }
}

// Tables are built on the first call, kept for the same or a smaller n, and
// rebuilt for a larger one; every result stays that of fresh tables.
TEST(NsFft, TablesBuiltOnceAndRebuiltForALargerSize) {
  NsFftTables shared;
  // Captures shared by reference, so its tables carry over from call to call while fresh starts
  // from zero each time.
  auto transform_and_compare = [&shared](int n) {
    NsFftTables fresh;
    std::vector<float> a = RandomSignal(n, 99 + n);
    std::vector<float> b = a;
    MorvaFft_RealTransform(n, 1, a.data(), shared.ip, shared.w);
    MorvaFft_RealTransform(n, 1, b.data(), fresh.ip, fresh.w);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], a[i], 0.05f) << n << " " << i;
  };
  transform_and_compare(128);
  EXPECT_EQ(32, shared.ip[0]);
  EXPECT_EQ(32, shared.ip[1]);
  const float first_twiddle = shared.w[2];
  // 128 is not above 32 << 2, so this call builds nothing.
  transform_and_compare(128);
  EXPECT_EQ(32, shared.ip[0]);
  EXPECT_EQ(first_twiddle, shared.w[2]);
  transform_and_compare(256);
  EXPECT_EQ(64, shared.ip[0]);
  // Building the twiddle table resets ip[1] to 1, which forces the cosine table to be rebuilt at
  // its new place behind the longer twiddles.
  EXPECT_EQ(64, shared.ip[1]);
  transform_and_compare(128);  // the larger tables serve the smaller size
  EXPECT_EQ(64, shared.ip[0]);
}

// The packing against numpy's real FFT (its imaginary parts negated: this
// transform sums with the positive exponent).
TEST(NsFft, MatchesNumpy) {
  if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
    VESK_TEST_MISSING() << "python3 with numpy is not installed";
  }
  const int n = 256;
  const std::vector<float> x = RandomSignal(n, 5);
  char dir[] = "/tmp/ns_fft_XXXXXX";
  // mkdtemp writes the final name over the X characters, so dir has to be a writable array.
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string in = std::string(dir) + "/x.txt";
  const std::string out = std::string(dir) + "/a.txt";
  {
    std::ofstream file(in);
    // Nine significant digits are enough to restore a float exactly.
    file.precision(9);
    for (float v : x) file << v << "\n";
  }
  const std::string command =
      "/usr/bin/python3 -c \"import numpy as np, sys\n"
      "x = np.loadtxt(sys.argv[1])\n"
      "X = np.fft.rfft(x)\n"
      "n = len(x)\n"
      "a = np.zeros(n)\n"
      "a[0] = X[0].real; a[1] = X[n // 2].real\n"
      "a[2::2] = X[1:n // 2].real; a[3::2] = -X[1:n // 2].imag\n"
      "np.savetxt(sys.argv[2], a, fmt='%.9g')\" " + in + " " + out;
  ASSERT_EQ(0, std::system(command.c_str()));
  std::vector<double> expected;
  {
    std::ifstream file(out);
    double v;
    while (file >> v) expected.push_back(v);
  }
  ASSERT_EQ(static_cast<size_t>(n), expected.size());
  NsFftTables tables;
  std::vector<float> a = x;
  MorvaFft_RealTransform(n, 1, a.data(), tables.ip, tables.w);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(expected[i], a[i], 0.5) << i;
  std::remove(in.c_str());
  std::remove(out.c_str());
  // rmdir removes only an empty directory, so both files go first.
  rmdir(dir);
}

}  // namespace
