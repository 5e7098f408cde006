/*
 * Pins exact integer results at the edges (empty, null, zero, full-scale and saturating input)
 * with hand-worked constants, and holds the approximate routines to double-precision values within
 * set tolerances. The band-splitting tests send zeros, full-scale signals and tones through
 * analysis and synthesis, then look at sample values or RMS levels. Those filters keep their
 * history in caller-owned states, so a test zeroes the states once and runs several frames before
 * it judges a signal's level.
 */
#include "morva/audio_processing/spl/signal_processing_library.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "gtest/gtest.h"

namespace {

TEST(SignalProcessingLibraryTest, VectorSearchEdgeValues) {
  const int16_t most_negative[] = {-32768};
  EXPECT_EQ(32767, MorvaSpl_MaxAbsValueW16(most_negative, 1));
  EXPECT_EQ(-1, MorvaSpl_MaxAbsValueW16(most_negative, 0));
  EXPECT_EQ(-1, MorvaSpl_MaxAbsValueW16(nullptr, 4));

  // INT32_MIN has no positive counterpart in 32 bits, so its absolute value must come out as
  // 0x7FFFFFFF rather than negative.
  const int32_t w32_min[] = {5, INT32_MIN, -7};
  EXPECT_EQ(0x7FFFFFFF, MorvaSpl_MaxAbsValueW32(w32_min, 3));
  EXPECT_EQ(-1, MorvaSpl_MaxAbsValueW32(nullptr, 3));
  EXPECT_EQ(5, MorvaSpl_MaxValueW32(w32_min, 3));
  EXPECT_EQ(INT32_MIN, MorvaSpl_MaxValueW32(w32_min, 0));
  EXPECT_EQ(0, MorvaSpl_MaxIndexW32(w32_min, 3));
  EXPECT_EQ(1, MorvaSpl_MinIndexW32(w32_min, 3));
  EXPECT_EQ(-1, MorvaSpl_MinIndexW32(w32_min, -2));

  const int16_t tie[] = {3, -5, 5};
  EXPECT_EQ(1, MorvaSpl_MaxAbsIndexW16(tie, 3));
  EXPECT_EQ(2, MorvaSpl_MaxIndexW16(tie, 3));
  const int16_t zeros[] = {0, 0, 0};
  EXPECT_EQ(0, MorvaSpl_MaxAbsIndexW16(zeros, 3));
  const int16_t all_min[] = {-32768, -32768};
  EXPECT_EQ(0, MorvaSpl_MaxIndexW16(all_min, 2));
  const int16_t extremes[] = {32767, -32768};
  EXPECT_EQ(1, MorvaSpl_MaxAbsIndexW16(extremes, 2));  // |-32768| in 32 bits
  const int32_t ties32[] = {4, 9, 9, 1, 1};
  EXPECT_EQ(1, MorvaSpl_MaxIndexW32(ties32, 5));
  EXPECT_EQ(3, MorvaSpl_MinIndexW32(ties32, 5));
}

TEST(SignalProcessingLibraryTest, Normalisation) {
  // The counts can be checked by hand: 0xFFFF << 15 is 0x7FFF8000, inside [2^30, 2^31), and -2 has
  // complement 1, which needs 30 shifts to reach 2^30.
  struct Case {
    int32_t value;
    int16_t norm;
  } cases[] = {{0, 0},          {-1, 31},     {1, 30},
               {0x40000000, 0}, {INT32_MAX, 0}, {INT32_MIN, 0},
               {-2, 30},        {0x0000FFFF, 15}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.norm, MorvaSpl_NormW32(c.value)) << c.value;
  }
  EXPECT_EQ(31, MorvaSpl_NormU32(1));
  EXPECT_EQ(0, MorvaSpl_NormU32(0));
  EXPECT_EQ(0, MorvaSpl_NormU32(0x80000000u));
}

TEST(SignalProcessingLibraryTest, FillScaleShiftAndRandom) {
  int16_t w16[4] = {1, 2, 3, 4};
  MorvaSpl_MemSetW16(w16, -9, 3);
  EXPECT_EQ(-9, w16[2]);
  EXPECT_EQ(4, w16[3]);
  MorvaSpl_MemSetW16(w16, 7, 0);
  EXPECT_EQ(-9, w16[0]);
  int32_t w32[2] = {0, 0};
  MorvaSpl_MemSetW32(w32, INT32_MIN, 2);
  EXPECT_EQ(INT32_MIN, w32[1]);

  const int16_t in[] = {1000, -1000, 32767};
  int16_t out[3] = {0, 0, 0};
  MorvaSpl_ScaleVector(in, out, 16384, 3, 14);
  EXPECT_EQ(1000, out[0]);
  EXPECT_EQ(-1000, out[1]);
  EXPECT_EQ(32767, out[2]);

  int32_t values[] = {-8, 12, 0x10000};
  int32_t shifted[3];
  MorvaSpl_VectorBitShiftW32(shifted, 3, values, 2);
  EXPECT_EQ(-2, shifted[0]);
  EXPECT_EQ(3, shifted[1]);
  EXPECT_EQ(0x4000, shifted[2]);
  MorvaSpl_VectorBitShiftW32(values, 3, values, -3);  // in place
  EXPECT_EQ(-64, values[0]);
  EXPECT_EQ(96, values[1]);
  EXPECT_EQ(0x80000, values[2]);
  MorvaSpl_VectorBitShiftW32(values, 0, shifted, 1);  // nothing
  EXPECT_EQ(-64, values[0]);

  uint32_t seed = 1;
  int16_t noise[2];
  EXPECT_EQ(1, MorvaSpl_RandUArray(noise, 1, &seed));
  EXPECT_EQ(1, noise[0]);
  EXPECT_EQ(69070u, seed);
  // The seed's multiplication wraps in 32 bits.
  seed = 0x7FFFFFFF;
  MorvaSpl_RandUArray(noise, 2, &seed);
  // Modulo 2^31 the starting seed equals -1, so the first step gives 2^31 - 69068 = 2147414580 and
  // the element 32766. The second element continues from that masked seed.
  uint32_t expected = (0x7FFFFFFFu * 69069u + 1u) & 0x7FFFFFFFu;
  EXPECT_EQ(static_cast<int16_t>(expected >> 16), noise[0]);
  expected = (expected * 69069u + 1u) & 0x7FFFFFFFu;
  EXPECT_EQ(expected, seed);
}

TEST(SignalProcessingLibraryTest, ShiftsScaledSumsAndTailCopies) {
  // Right shifts round toward minus infinity, so -7 >> 2 is -2 while 7 >> 2 is 1. Left shifts lose
  // their upper bits: -8193 * 4 = -32772, which as 16 bits is 32764.
  const struct {
    int16_t shift;
    int16_t in;
    int16_t out;
  } w16_cases[] = {{2, -7, -2}, {2, 7, 1}, {0, -5, -5}, {-3, 100, 800},
                   {-1, 0x4000, -32768}, {-2, -8193, 32764}};  // kept as 16 bits
  for (const auto& c : w16_cases) {
    int16_t out = 0;
    MorvaSpl_VectorBitShiftW16(&out, 1, &c.in, c.shift);
    EXPECT_EQ(c.out, out) << c.in << " shift " << c.shift;
  }
  int16_t in_place[2] = {40, -40};
  MorvaSpl_VectorBitShiftW16(in_place, 2, in_place, 3);
  EXPECT_EQ(5, in_place[0]);
  EXPECT_EQ(-5, in_place[1]);

  const struct {
    int shift;
    int32_t in;
    int16_t out;
  } w32_cases[] = {{4, 0x123456, 0x2345}, {0, 70000, 4464}, {-1, 20000, -25536},
                   {3, -80, -10}, {31, INT32_MIN, -1}};
  for (const auto& c : w32_cases) {
    int16_t out = 0;
    MorvaSpl_VectorBitShiftW32ToW16(&out, 1, &c.in, c.shift);
    EXPECT_EQ(c.out, out) << c.in << " shift " << c.shift;
  }

  const int16_t a[3] = {1000, -1000, 32767};
  const int16_t b[3] = {3, 5, 32767};
  int16_t sum[3] = {0, 0, 0};
  ASSERT_EQ(0, MorvaSpl_ScaleAndAddVectorsWithRound(a, 3, b, 1000, 2, sum, 3));
  EXPECT_EQ((3000 + 3000 + 2) >> 2, sum[0]);
  EXPECT_EQ((-3000 + 5000 + 2) >> 2, sum[1]);
  // Two full-scale products wrap in the 32-bit sum before the shift.
  const int16_t lowest[1] = {-32768};
  ASSERT_EQ(0, MorvaSpl_ScaleAndAddVectorsWithRound(lowest, -32768, lowest, -32768, 16, sum, 1));
  // Each product is 2^30. After the wrap the rounding term 2^15 adds only half an output step,
  // which the arithmetic shift by 16 drops, leaving -32768.
  EXPECT_EQ(-32768, sum[0]);  // 2^31 wraps to -2^31
  ASSERT_EQ(0, MorvaSpl_ScaleAndAddVectorsWithRound(a, 1, b, 1, 0, sum, 1));  // no rounding
  EXPECT_EQ(1003, sum[0]);
  sum[0] = 77;
  EXPECT_EQ(-1, MorvaSpl_ScaleAndAddVectorsWithRound(nullptr, 1, b, 1, 1, sum, 1));
  EXPECT_EQ(-1, MorvaSpl_ScaleAndAddVectorsWithRound(a, 1, b, 1, -1, sum, 1));
  EXPECT_EQ(-1, MorvaSpl_ScaleAndAddVectorsWithRound(a, 1, b, 1, 1, sum, 0));
  EXPECT_EQ(77, sum[0]);

  const int16_t tail[5] = {1, 2, 3, 4, 5};
  int16_t copy[5] = {0, 0, 0, 0, 0};
  EXPECT_EQ(2, MorvaSpl_CopyFromEndW16(tail, 5, 2, copy));
  EXPECT_EQ(4, copy[0]);
  EXPECT_EQ(5, copy[1]);
  EXPECT_EQ(0, MorvaSpl_CopyFromEndW16(tail, 5, 0, copy));
  EXPECT_EQ(-1, MorvaSpl_CopyFromEndW16(tail, 5, 6, copy));
  EXPECT_EQ(-1, MorvaSpl_CopyFromEndW16(tail, 5, -1, copy));
  EXPECT_EQ(4, copy[0]);
}

TEST(SignalProcessingLibraryTest, EnergyStaysWithin32Bits) {
  std::vector<int16_t> loud(480, -32768);
  int shift = -1;
  int32_t energy = MorvaSpl_Energy(loud.data(), 480, &shift);
  // 480 squares of 2^30 need 9 bits of headroom.
  EXPECT_EQ(9, shift);
  // Each square becomes 2^30 >> 9 = 2^21, so the sum is 1006632960. A shift of 8 would still fit
  // in 32 bits at 2013265920, so the test fixes the exact shift and not merely the absence of
  // overflow.
  EXPECT_EQ(480 * (1 << 21), energy);
  EXPECT_EQ(0, MorvaSpl_GetScalingSquare(std::vector<int16_t>(8, 0).data(), 8, 8));
  const int16_t small[] = {3, -4};
  EXPECT_EQ(25, MorvaSpl_Energy(small, 2, &shift));
  EXPECT_EQ(0, shift);
  const int16_t a[] = {100, -200, 300};
  const int16_t b[] = {3, 3, -3};
  // Each product is shifted before the sum: (300 >> 2) + (-600 >> 2) + ...
  EXPECT_EQ(75 - 150 - 225, MorvaSpl_DotProductWithScale(a, b, 3, 2));
}

TEST(SignalProcessingLibraryTest, Division) {
  EXPECT_EQ(0xFFFFFFFFu, MorvaSpl_DivU32U16(5, 0));
  EXPECT_EQ(0x7FFFFFFFu / 3, MorvaSpl_DivU32U16(0x7FFFFFFFu, 3));
  EXPECT_EQ(0x7FFFFFFF, MorvaSpl_DivW32W16(5, 0));
  EXPECT_EQ(-3, MorvaSpl_DivW32W16(-7, 2));
  EXPECT_EQ(0x7FFFFFFF, MorvaSpl_DivW32W16(INT32_MIN, -1));
  EXPECT_EQ(32767, MorvaSpl_DivW32W16ResW16(5, 0));
  EXPECT_EQ(-3, MorvaSpl_DivW32W16ResW16(-7, 2));
  // The quotient is built from magnitudes in 31 shift-and-subtract steps and gets its sign last,
  // so 1 / -2 and -1 / 2 both mirror 0x40000000 exactly and two negative operands cancel: 0.25 is
  // 0x20000000.
  EXPECT_EQ(0x40000000, MorvaSpl_DivResultInQ31(1, 2));
  EXPECT_EQ(-0x40000000, MorvaSpl_DivResultInQ31(1, -2));
  EXPECT_EQ(-0x40000000, MorvaSpl_DivResultInQ31(-1, 2));
  EXPECT_EQ(0, MorvaSpl_DivResultInQ31(0, 7));
  EXPECT_EQ(0x20000000, MorvaSpl_DivResultInQ31(-1000, -4000));

  // Q31 quotients against double precision over a range of divisors in
  // [0.5, 1) and numerators below them.
  for (double den = 0.5; den < 1.0; den += 0.0371) {
    int32_t den_q31 = static_cast<int32_t>(den * 2147483648.0);
    // The low half is halved so that it stays within 0..32767 and fits a signed 16-bit word; the
    // lowest bit of the divisor is lost. For 0.5 the halves are 16384 and 0.
    int16_t hi = static_cast<int16_t>(den_q31 >> 16);
    int16_t lo = static_cast<int16_t>((den_q31 - hi * 65536) >> 1);
    for (double num = 0.0; num < den; num += 0.043) {
      int32_t num_q31 = static_cast<int32_t>(num * 2147483648.0);
      double q = MorvaSpl_DivW32HiLow(num_q31, hi, lo) / 2147483648.0;
      // The reciprocal comes from 16-bit halves with truncated products, so the result is close
      // but not exact; 1e-5 allows about 21475 Q31 steps.
      EXPECT_NEAR(num / den, q, 1e-5) << num << " / " << den;
    }
  }
}

TEST(SignalProcessingLibraryTest, SquareRoots) {
  EXPECT_EQ(3, MorvaSpl_SqrtFloor(15));
  EXPECT_EQ(4, MorvaSpl_SqrtFloor(16));
  EXPECT_EQ(0, MorvaSpl_SqrtFloor(0));
  EXPECT_EQ(46340, MorvaSpl_SqrtFloor(INT32_MAX));
  // Every value near a square and a geometric sweep: r^2 <= v < (r+1)^2.
  std::vector<int64_t> values;
  for (int64_t r = 0; r <= 46340; r += 97) {
    values.push_back(r * r);
    values.push_back(r * r + 2 * r);  // (r+1)^2 - 1
  }
  for (double v = 1; v < 2147483647.0; v *= 1.013) values.push_back(static_cast<int64_t>(v));
  for (int64_t v : values) {
    if (v > INT32_MAX) continue;
    // A 64-bit root keeps the upper check from overflowing: for root 46340 it needs 46341^2 =
    // 2147488281, which is past INT32_MAX.
    int64_t root = MorvaSpl_SqrtFloor(static_cast<int32_t>(v));
    ASSERT_LE(root * root, v);
    ASSERT_GT((root + 1) * (root + 1), v);
  }

  EXPECT_EQ(0, MorvaSpl_Sqrt(0));
  for (double v = 1; v < 2147483647.0; v *= 1.07) {
    int32_t value = static_cast<int32_t>(v);
    double exact = std::sqrt(static_cast<double>(value));
    // The margin is one unit plus a thousandth of the root: for small roots integer rounding
    // dominates, and a root of 10000 may be off by 11.
    EXPECT_NEAR(exact, MorvaSpl_Sqrt(value), 1.0 + exact * 1e-3) << value;
  }
}

// Floating-point reference of the recursion.
std::vector<double> FloatLevinson(const std::vector<double>& r, int order) {
  std::vector<double> a(order + 1, 0.0);
  a[0] = 1.0;
  double err = r[0];
  for (int i = 1; i <= order; ++i) {
    double acc = r[i];
    for (int j = 1; j < i; ++j) acc += a[j] * r[i - j];
    double k = -acc / err;
    // The update needs the previous order's a[j] and a[i - j] together, so it writes to a copy; in
    // place, later steps would read values already changed. With r = 31000, 15000, 2000 the first
    // k is -0.4839, the second 0.2215, and a[1] moves from -0.4839 to -0.5910.
    std::vector<double> next = a;
    for (int j = 1; j < i; ++j) next[j] = a[j] + k * a[i - j];
    next[i] = k;
    a = next;
    // The remaining error shrinks by 1 - k^2 and would reach zero for |k| = 1, leaving the next
    // order a division by zero, so the input must be positive definite.
    err *= 1.0 - k * k;
  }
  return a;
}

TEST(SignalProcessingLibraryTest, LevinsonDurbinMatchesFloatRecursion) {
  // Autocorrelations of AR(2) processes (numpy simulations of 20000 samples
  // of x[n] = a1 x[n-1] + a2 x[n-2] + e[n]).
  const std::vector<std::vector<int32_t>> autocorrelations = {
      {1976379484, 1759160359, 1238379598, 577472907, -64826363},
      {1788539138, -1255162098, 1157544095, -940319215, 809080141},
      {1169903428, 888490867, 580321319, 354753460, 208884486},
      {31000, 15000, 2000, -300, 0},
  };
  for (const auto& r : autocorrelations) {
    int16_t a[5];
    int16_t k[4];
    ASSERT_EQ(1, MorvaSpl_LevinsonDurbin(r.data(), a, k, 4));
    std::vector<double> rd(r.begin(), r.end());
    std::vector<double> ref = FloatLevinson(rd, 4);
    EXPECT_EQ(4096, a[0]);
    for (int i = 1; i <= 4; ++i) {
      EXPECT_NEAR(ref[i] * 4096.0, a[i], 4.0) << r[0] << " A[" << i << "]";
    }
    // The first reflection coefficient depends on two lags alone: for 31000 and 15000 it is
    // -0.48387, or about -15855 in Q15.
    EXPECT_NEAR(-rd[1] / rd[0] * 32768.0, k[0], 2.0);
  }

  const int32_t impulse[] = {123456, 0, 0, 0};
  // With no correlation beyond lag 0 there is nothing to predict. The -1 fill proves that the
  // zeros are written by the call and not left over.
  int16_t a[4] = {-1, -1, -1, -1};
  int16_t k[3] = {-1, -1, -1};
  EXPECT_EQ(1, MorvaSpl_LevinsonDurbin(impulse, a, k, 3));
  EXPECT_EQ(4096, a[0]);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(0, a[i]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0, k[i]);

  // A correlation that is not positive definite gives a reflection
  // coefficient of magnitude one: unstable.
  const int32_t singular[] = {1000000, 0, 1000000};
  EXPECT_EQ(0, MorvaSpl_LevinsonDurbin(singular, a, k, 2));
}

// ---------------------------------------------------------------------------
// Band splitting.

double RmsOf(const int16_t* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / n);
}

struct QmfResult {
  double low_rms = 0.0;
  double high_rms = 0.0;
  double out_rms = 0.0;
};

// Splits |frames| 10 ms frames of a 32 kHz tone and merges them again; the
// levels are those of the last frame, after the filters have settled.
QmfResult SplitTone(double hz, double amplitude, int frames) {
  int32_t a1[6] = {0}, a2[6] = {0}, s1[6] = {0}, s2[6] = {0};
  int16_t in[320], low[160], high[160], out[320];
  QmfResult result;
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < 320; ++i) {
      // Time counts from the first frame, so the tone runs on without a phase jump: frame 1 starts
      // at 320 / 32000 = 0.01 s.
      double t = (f * 320 + i) / 32000.0;
      in[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * t)));
    }
    MorvaSpl_AnalysisQMF(in, low, high, a1, a2);
    MorvaSpl_SynthesisQMF(low, high, out, s1, s2);
  }
  // These buffers are filled only inside the loop, so |frames| must be at least 1.
  result.low_rms = RmsOf(low, 160);
  result.high_rms = RmsOf(high, 160);
  result.out_rms = RmsOf(out, 320);
  return result;
}

TEST(QmfTest, ZerosStayZeros) {
  int32_t a1[6] = {0}, a2[6] = {0}, s1[6] = {0}, s2[6] = {0};
  int16_t in[320] = {0};
  int16_t low[160], high[160], out[320];
  for (int i = 0; i < 160; ++i) low[i] = high[i] = 1;
  MorvaSpl_AnalysisQMF(in, low, high, a1, a2);
  for (int i = 0; i < 160; ++i) {
    ASSERT_EQ(0, low[i]);
    ASSERT_EQ(0, high[i]);
  }
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(0, a1[i]);
    EXPECT_EQ(0, a2[i]);
  }
  MorvaSpl_SynthesisQMF(low, high, out, s1, s2);
  for (int i = 0; i < 320; ++i) ASSERT_EQ(0, out[i]);
}

TEST(QmfTest, SaturatesInsteadOfWrapping) {
  // A full-scale square wave at the Nyquist rate drives the high band
  // beyond the int16 range; a full-scale constant drives the low band.
  int32_t a1[6] = {0}, a2[6] = {0};
  int16_t in[320], low[160], high[160];
  for (int frame = 0; frame < 3; ++frame) {
    for (int i = 0; i < 320; ++i) in[i] = (i & 1) ? -32768 : 32767;
    MorvaSpl_AnalysisQMF(in, low, high, a1, a2);
  }
  // Only the second half of the third frame is checked, which leaves out the filters' start-up.
  for (int i = 80; i < 160; ++i) {
    ASSERT_GE(std::abs(high[i]), 32000) << i;
  }
  // The states still carry the square wave here; three frames of the constant let it fade before
  // anything is read.
  for (int i = 0; i < 320; ++i) in[i] = -32768;
  int16_t min_low = 0;
  for (int frame = 0; frame < 3; ++frame) {
    MorvaSpl_AnalysisQMF(in, low, high, a1, a2);
  }
  for (int i = 80; i < 160; ++i) min_low = std::min(min_low, low[i]);
  EXPECT_EQ(-32768, min_low);
  // A value just below -32768 would wrap to a large positive one (-32769 to 32767), so the sign
  // alone exposes a missing clamp.
  for (int i = 80; i < 160; ++i) ASSERT_LT(low[i], 0) << "wrapped at " << i;

  // Synthesis of two full-scale bands of equal sign saturates, too.
  int32_t s1[6] = {0}, s2[6] = {0};
  int16_t out[320];
  for (int i = 0; i < 160; ++i) low[i] = high[i] = 32767;
  for (int frame = 0; frame < 3; ++frame) MorvaSpl_SynthesisQMF(low, high, out, s1, s2);
  for (int i = 161; i < 320; i += 2) ASSERT_EQ(32767, out[i]) << i;
}

TEST(QmfTest, TonesLandInTheirBand) {
  QmfResult low_tone = SplitTone(2000.0, 10000.0, 5);
  // 30 dB is an amplitude ratio of about 31.6 between the wanted band and the other one.
  EXPECT_GT(20 * std::log10(low_tone.low_rms / low_tone.high_rms), 30.0);
  QmfResult high_tone = SplitTone(12000.0, 10000.0, 5);
  EXPECT_GT(20 * std::log10(high_tone.high_rms / high_tone.low_rms), 30.0);
}

TEST(QmfTest, AnalysisThenSynthesisKeepsTheLevel) {
  // The tones keep away from the 8 kHz band edge. Only levels are compared, so a delay or phase
  // change between input and output does not count, and 0.5 dB allows about 6 percent.
  for (double hz : {500.0, 2000.0, 6000.0, 10000.0, 14000.0}) {
    QmfResult r = SplitTone(hz, 8000.0, 5);
    double in_rms = 8000.0 / std::sqrt(2.0);
    EXPECT_NEAR(0.0, 20 * std::log10(r.out_rms / in_rms), 0.5) << hz;
  }
}

}  // namespace
