/*
 * Checks the in-place fixed-point complex FFT against a direct double-precision DFT, and checks
 * its bit reversal and 16-bit normalisation on their own. Data is interleaved, real part then
 * imaginary part, so n points take 2n values. The transforms expect bit-reversed input, so the
 * reversal runs first and the results are in natural order. The forward transform divides by n,
 * while the inverse returns how many times it halved the data, and the comparison has to undo
 * that.
 */
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The norm is the number of left shifts that fit before the sign bit would change: 1 shifted by 14
// is 16384, while -1 can go 15 places to -32768. Zero is defined as 0.
TEST(ComplexFftTest, NormW16) {
  struct Case {
    int16_t value;
    int16_t norm;
  } cases[] = {{1, 14}, {16384, 0}, {-1, 15}, {0, 0}, {32767, 0},
               {-32768, 0}, {-16385, 0}, {-16384, 1}, {2, 13}, {-2, 14}};
  for (const Case& c : cases) EXPECT_EQ(c.norm, MorvaSpl_NormW16(c.value)) << c.value;
}

TEST(ComplexFftTest, ImpulseAndSizeLimit) {
  std::vector<int16_t> data(256, 0);
  data[0] = 16384;
  MorvaSpl_ComplexBitReverse(data.data(), 7);
  ASSERT_EQ(0, MorvaSpl_ComplexFFT(data.data(), 7, 1));
  // An impulse has a flat spectrum, and the division by 128 points turns 16384 into 128 in each
  // real part.
  for (int k = 0; k < 128; ++k) {
    EXPECT_EQ(128, data[2 * k]) << k;
    EXPECT_EQ(0, data[2 * k + 1]) << k;
  }
  // Eleven stages mean 2048 points, which is over the limit. The fill of 7 shows that a refused
  // call leaves the data alone.
  std::vector<int16_t> big(2 * 2048, 7);
  EXPECT_EQ(-1, MorvaSpl_ComplexFFT(big.data(), 11, 1));
  EXPECT_EQ(-1, MorvaSpl_ComplexIFFT(big.data(), 11, 1));
  for (int16_t v : big) ASSERT_EQ(7, v);
}

TEST(ComplexFftTest, BitReverseIsThePermutation) {
  for (int stages : {3, 7, 8}) {
    const int n = 1 << stages;
    std::vector<int16_t> data(2 * n);
    for (int m = 0; m < n; ++m) {
      data[2 * m] = static_cast<int16_t>(m);
      // The negated index as imaginary part shows that both halves of a point move together. With
      // three stages, point 1 (001) swaps with point 4 (100).
      data[2 * m + 1] = static_cast<int16_t>(-m);
    }
    MorvaSpl_ComplexBitReverse(data.data(), stages);
    for (int m = 0; m < n; ++m) {
      int r = 0;
      for (int b = 0; b < stages; ++b) r |= ((m >> b) & 1) << (stages - 1 - b);
      ASSERT_EQ(r, data[2 * m]);
      ASSERT_EQ(-r, data[2 * m + 1]);
    }
  }
}

// Sums the definition directly and unscaled; a sign of -1 gives the forward transform and +1 the
// inverse. Callers divide the result to match the fixed-point scaling.
std::vector<std::complex<double>> Dft(const std::vector<int16_t>& data, int sign) {
  const int n = static_cast<int>(data.size() / 2);
  std::vector<std::complex<double>> out(n);
  for (int k = 0; k < n; ++k) {
    for (int j = 0; j < n; ++j) {
      out[k] += std::complex<double>(data[2 * j], data[2 * j + 1]) *
                std::polar(1.0, sign * 2 * kPi * j * k / n);
    }
  }
  return out;
}

// Both directions and both modes against a direct DFT.
TEST(ComplexFftTest, MatchesTheDft) {
  std::mt19937 rng(4);
  for (int mode : {0, 1}) {
    for (int16_t amplitude : {int16_t{200}, int16_t{20000}, int16_t{30000}}) {
      SCOPED_TRACE(testing::Message() << mode << " " << amplitude);
      std::uniform_int_distribution<int> value(-amplitude, amplitude);
      std::vector<int16_t> x(256);
      for (int16_t& v : x) v = static_cast<int16_t>(value(rng));
      x[0] = amplitude;  // the peak sets the inverse's first scaling

      std::vector<int16_t> forward = x;
      MorvaSpl_ComplexBitReverse(forward.data(), 7);
      ASSERT_EQ(0, MorvaSpl_ComplexFFT(forward.data(), 7, mode));
      const auto expected_forward = Dft(x, -1);
      for (int k = 0; k < 128; ++k) {
        ASSERT_NEAR(expected_forward[k].real() / 128, forward[2 * k], mode ? 2 : 8) << k;
        ASSERT_NEAR(expected_forward[k].imag() / 128, forward[2 * k + 1], mode ? 2 : 8) << k;
      }

      std::vector<int16_t> inverse = x;
      MorvaSpl_ComplexBitReverse(inverse.data(), 7);
      const int scale = MorvaSpl_ComplexIFFT(inverse.data(), 7, mode);
      ASSERT_GE(scale, 0);
      if (amplitude == 20000) {
        // Halved in the first stage at least.
        EXPECT_GE(scale, 1);
      }
      const auto expected_inverse = Dft(x, +1);
      // The inverse picks its scaling from the data, so the reference is divided by 2^scale
      // instead of a fixed 128.
      const double divisor = std::ldexp(1.0, scale);
      double worst = 0;
      for (int k = 0; k < 128; ++k) {
        worst = std::max(worst, std::abs(expected_inverse[k].real() / divisor - inverse[2 * k]));
        worst = std::max(worst, std::abs(expected_inverse[k].imag() / divisor - inverse[2 * k + 1]));
      }
      // Mode 0 truncates at every stage: its error grows with the stages.
      EXPECT_LE(worst, mode ? 8 : 128);
    }
  }
}

TEST(ComplexFftTest, InverseScalesByTheFirstStagePeak) {
  // A lone value: every stage only copies it, so only the peak decides.
  for (const auto& [peak, first_stage_scale] :
       {std::pair<int16_t, int>{13000, 0}, {20000, 1}, {30000, 2}}) {
    // With two points, bit reversal changes nothing and can be left out. Sum and difference both
    // equal the lone value, so 30000 with scale 2 gives 7500 in both real parts.
    std::vector<int16_t> data(4, 0);  // two points, one stage
    data[0] = peak;
    EXPECT_EQ(first_stage_scale, MorvaSpl_ComplexIFFT(data.data(), 1, 1)) << peak;
    EXPECT_NEAR(peak / (1 << first_stage_scale), data[0], 1);
    EXPECT_NEAR(peak / (1 << first_stage_scale), data[2], 1);
  }
}

}  // namespace
