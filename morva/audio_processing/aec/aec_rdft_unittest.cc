/*
 * Checks the transform pair against known spectra, a round trip, numpy, and the plain kernels
 * against the processor's. The tests run their checks through ForBothKernels, which replaces the
 * global feature query and repeats the init to switch kernels. It ends with the processor's own
 * query in place, so a later test does not inherit the plain kernels.
 */
#include "morva/audio_processing/aec/aec_rdft.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_processing/utility/cpu_features.h"
#include "platform/testing/missing.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

int RdftTestNoSse2(int) { return 0; }

// Runs |body| once with the plain kernels and once with the processor's.
template <typename Body>
void ForBothKernels(Body body) {
  // The query has to be replaced before the init, which reads it to choose the kernels.
  Morva_GetCpuFeature = &RdftTestNoSse2;
  MorvaAec_RdftInit();
  {
    SCOPED_TRACE("plain");
    // A failing ASSERT inside the body returns from the body only, so the query is still restored
    // below.
    body();
  }
  Morva_GetCpuFeature = &Morva_QueryCpuFeature;
  MorvaAec_RdftInit();
  {
    SCOPED_TRACE("processor's choice");
    body();
  }
}

std::vector<float> RandomBlock(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uniform(-1000.0f, 1000.0f);
  std::vector<float> x(128);
  for (float& v : x) v = uniform(rng);
  return x;
}

TEST(AecRdft, ImpulseAndSine) {
  ForBothKernels([] {
    // An impulse at sample 0 meets cos 0 = 1 and sin 0 = 0 in every bin, so all real parts are 1
    // and all imaginary parts 0.
    float a[128] = {1.0f};
    MorvaAec_RdftForward128(a);
    EXPECT_FLOAT_EQ(1.0f, a[0]);
    EXPECT_FLOAT_EQ(1.0f, a[1]);
    for (int k = 1; k < 64; ++k) {
      EXPECT_NEAR(1.0f, a[2 * k], 1e-6) << k;
      EXPECT_NEAR(0.0f, a[2 * k + 1], 1e-6) << k;
    }
    // One full sine cycle over 128 samples puts the sum of sin squared, 64, into I[1] and nothing
    // elsewhere.
    for (int j = 0; j < 128; ++j) {
      a[j] = static_cast<float>(std::sin(2 * kPi * j / 128));
    }
    MorvaAec_RdftForward128(a);
    EXPECT_NEAR(64.0f, a[3], 1e-4);  // I[1] = +64
    for (int i = 0; i < 128; ++i) {
      if (i != 3) {
        EXPECT_NEAR(0.0f, a[i], 1e-4) << i;
      }
    }
  });
}

TEST(AecRdft, InverseOfForwardIs64TimesTheInput) {
  ForBothKernels([] {
    for (unsigned seed : {1u, 2u, 3u}) {
      const std::vector<float> x = RandomBlock(seed);
      std::vector<float> a = x;
      MorvaAec_RdftForward128(a.data());
      MorvaAec_RdftInverse128(a.data());
      for (int j = 0; j < 128; ++j) {
        // Values reach 64000, where neighbouring floats are about 0.004 apart, so the bound allows
        // some thirteen rounding steps.
        ASSERT_NEAR(64.0f * x[j], a[j], 0.05f) << seed << " " << j;
      }
    }
  });
}

TEST(AecRdft, ProcessorKernelsMatchPlainOnes) {
  const std::vector<float> x = RandomBlock(9);
  std::vector<float> forward[2], inverse[2];
  int run = 0;
  ForBothKernels([&] {
    // Run 0 holds the plain results and run 1 the processor's; the body is called exactly twice,
    // which fits the two-element arrays.
    forward[run] = x;
    MorvaAec_RdftForward128(forward[run].data());
    inverse[run] = forward[run];
    MorvaAec_RdftInverse128(inverse[run].data());
    ++run;
  });
  for (int i = 0; i < 128; ++i) {
    EXPECT_NEAR(forward[0][i], forward[1][i], 2e-3f) << i;
    EXPECT_NEAR(inverse[0][i], inverse[1][i], 0.1f) << i;
  }
}

// The packed layout against numpy's real FFT (its imaginary parts negated:
// this transform sums with the positive exponent).
TEST(AecRdft, MatchesNumpy) {
  if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
    VESK_TEST_MISSING() << "python3 with numpy is not installed";
  }
  const std::vector<float> x = RandomBlock(5);
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/aec_rdft_XXXXXX";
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
      "a = np.zeros(128)\n"
      "a[0] = X[0].real; a[1] = X[64].real\n"
      "a[2::2] = X[1:64].real; a[3::2] = -X[1:64].imag\n"
      "np.savetxt(sys.argv[2], a, fmt='%.9g')\" " + in + " " + out;
  ASSERT_EQ(0, std::system(command.c_str()));
  std::vector<double> expected;
  {
    std::ifstream file(out);
    double v;
    while (file >> v) expected.push_back(v);
  }
  ASSERT_EQ(128u, expected.size());
  ForBothKernels([&] {
    std::vector<float> a = x;
    MorvaAec_RdftForward128(a.data());
    for (int i = 0; i < 128; ++i) EXPECT_NEAR(expected[i], a[i], 0.05) << i;
  });
  // The files go first, since rmdir removes only an empty directory.
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(dir);
}

}  // namespace
