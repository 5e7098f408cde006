/*
 * Runs the fixed-point vector routines on inputs small enough to work out by hand and compares the
 * stored integers, with a rounding tolerance only for the filter round trip. Some output buffers
 * are primed with odd values, so a routine that leaves them alone, or writes when it must refuse,
 * is caught. The filters read history in front of the pointer they are given, so those buffers
 * begin earlier than that pointer. The element-wise test reuses one output array, and the order of
 * its calls matters.
 */
#include "morva/audio_processing/spl/codec_vector_primitives.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace {

TEST(CodecVectorTest, BitLength) {
  const struct {
    uint32_t value;
    int16_t bits;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {255, 8}, {256, 9},
               {0x7FFFFFFF, 31}, {0x80000000u, 32}, {0xFFFFFFFFu, 32}};
  for (const auto& c : cases) EXPECT_EQ(MorvaSpl_BitLength(c.value), c.bits) << c.value;
}

TEST(CodecVectorTest, AutoCorrelationScaled) {
  // The nines and the 7 are there to be overwritten: silence must still store four zeros and a
  // zero scale, not return early.
  int32_t r[4] = {9, 9, 9, 9};
  int16_t scale = 7;
  const int16_t zeros[8] = {};
  EXPECT_EQ(MorvaSpl_AutoCorrelationScaled(zeros, 8, 3, r, &scale), 4);
  EXPECT_EQ(scale, 0);
  for (int32_t v : r) EXPECT_EQ(v, 0);

  const int16_t x[3] = {1, 2, 3};
  // With the order taken as 3, r needs four entries and r[3] is a sum over no products. The rest
  // are 1 + 4 + 9 = 14, 2 + 6 = 8 and 3.
  EXPECT_EQ(MorvaSpl_AutoCorrelationScaled(x, 3, -1, r, &scale), 4);  // order n
  EXPECT_EQ(scale, 0);
  EXPECT_EQ(r[0], 14);
  EXPECT_EQ(r[1], 8);
  EXPECT_EQ(r[2], 3);
  EXPECT_EQ(r[3], 0);

  // Full-scale input: the scale keeps the lag-0 sum within 32 bits.
  std::vector<int16_t> loud(160, -32768);
  EXPECT_EQ(MorvaSpl_AutoCorrelationScaled(loud.data(), 160, 2, r, &scale), 3);
  EXPECT_EQ(scale, 8 - 1);  // BitLength(160) = 8, NormW32(2^30) = 1
  // Each product of 2^30 becomes 8388608 after the shift by 7, and 160 of them make 1342177280,
  // inside int32. A shift of 6 would give 2684354560 and wrap.
  EXPECT_EQ(r[0], 160 * ((1 << 30) >> 7));
}

TEST(CodecVectorTest, ElementwiseRoutines) {
  const int16_t a[3] = {100, -200, 300};
  const int16_t b[3] = {3, 4, -5};
  int16_t out[3];
  MorvaSpl_MultiplyVectors(out, a, b, 3, 1);
  EXPECT_EQ(out[0], 150);
  EXPECT_EQ(out[1], -400);
  EXPECT_EQ(out[2], -750);
  // The window pointer names the last element, so a[0] meets b[2]: 100 * -5 = -500, and a[2] meets
  // b[0]: 300 * 3 = 900.
  MorvaSpl_MultiplyReversed(out, a, b + 2, 3, 0);  // b read backwards
  EXPECT_EQ(out[0], -500);
  EXPECT_EQ(out[2], 900);
  MorvaSpl_AddVectorsShifted(out, a, a, 3, 1);
  EXPECT_EQ(out[1], -200);
  MorvaSpl_ScaleOffsetVector(out, a, 3, 1, 1, 3);
  EXPECT_EQ(out[0], 150);  // (300 + 1) >> 1
  // Accumulates onto the 150 left by the call before: 150 + 2 * 100 = 350.
  MorvaSpl_AddScaledVector(out, a, 2, 0, 0, 3);
  EXPECT_EQ(out[0], 350);
  MorvaSpl_ScaleAndAddTwo(a, 2, 1, b, 4, 2, out, 3);
  EXPECT_EQ(out[2], 300 - 5);
  MorvaSpl_ScaleVectorSaturated(a, out, 32767, 3, 0);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32768);
  int16_t reversed[3];
  MorvaSpl_CopyReversed(reversed + 2, a, 3);
  EXPECT_EQ(reversed[0], 300);
  EXPECT_EQ(reversed[2], 100);
  // Counts of zero or less touch nothing.
  out[0] = 42;
  MorvaSpl_MultiplyVectors(out, a, b, 0, 0);
  MorvaSpl_ScaleOffsetVector(out, a, 3, 1, 1, -1);
  EXPECT_EQ(out[0], 42);
}

TEST(CodecVectorTest, CrossCorrelationBothDirections) {
  const int16_t x[2] = {1, 2};
  const int16_t y[5] = {1, 10, 100, 1000, 10000};
  int32_t out[3];
  MorvaSpl_CrossCorrelationVector(out, x, y, 2, 3, 0, 1);
  EXPECT_EQ(out[0], 21);
  EXPECT_EQ(out[2], 2100);
  // Starting at y + 2 leaves room for two steps back, so the lags of the forward call come out in
  // reverse order.
  MorvaSpl_CrossCorrelationVector(out, x, y + 2, 2, 3, 0, -1);
  EXPECT_EQ(out[0], 2100);
  EXPECT_EQ(out[1], 210);
  EXPECT_EQ(out[2], 21);
}

TEST(CodecVectorTest, HanningWindowFollowsItsTable) {
  std::vector<int16_t> w(256);
  EXPECT_EQ(MorvaSpl_HanningWindow(w.data(), 256), 1 << 22);
  for (int i = 0; i < 256; ++i) {
    // Using i + 1 puts the last sample at cos(pi), hence exactly 16384, and the first at about
    // 0.62, which rounds to 1.
    const int expected =
        static_cast<int>(std::lround(16384 * 0.5 * (1 - std::cos(M_PI * (i + 1) / 256))));
    EXPECT_EQ(w[i], expected) << i;
  }
  EXPECT_EQ(w[0], 1);
  EXPECT_EQ(w[255], 16384);
  // Short and long windows rise to the peak without leaving the table.
  for (int16_t n : {1, 80, 513, 1024, 1500, 32767}) {
    std::vector<int16_t> v(n);
    MorvaSpl_HanningWindow(v.data(), n);
    for (int i = 1; i < n; ++i) ASSERT_GE(v[i], v[i - 1]) << n;
    EXPECT_GE(v[n - 1], 16000) << n;
  }
}

TEST(CodecVectorTest, FirClampsAndAllPoleUndoesIt) {
  // Sum above 2^27 - 2049 gives 32767; below -2^27, -32768.
  const int16_t coef[2] = {32767, 32767};
  const int16_t loud[3] = {32767, 32767, 32767};
  int16_t out[2];
  // Passing loud + 1 leaves the one history sample that two coefficients need. The sum clamps to
  // 2^27 - 2049; adding 2048 gives 2^27 - 1, and the shift by 12 gives 32767.
  MorvaSpl_FirFilterQ12(loud + 1, out, coef, 2, 2);
  EXPECT_EQ(out[0], 32767);
  const int16_t quiet[3] = {-32768, -32768, -32768};
  MorvaSpl_FirFilterQ12(quiet + 1, out, coef, 2, 2);
  EXPECT_EQ(out[0], -32768);

  // FIR then all-pole with the same polynomial gives the input back within
  // rounding.
  const int16_t poly[4] = {4096, -2400, 1200, -300};
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> uniform(-3000, 3000);
  // Three leading zeros serve as the order - 1 samples of history for both filters.
  std::vector<int16_t> x(3 + 200, 0), y(3 + 200, 0), z(3 + 200, 0);
  for (int i = 3; i < 203; ++i) x[i] = static_cast<int16_t>(uniform(rng));
  MorvaSpl_FirFilterQ12(x.data() + 3, y.data() + 3, poly, 4, 200);
  const int16_t last = MorvaSpl_AllPoleFilterQ12(y.data() + 3, z.data() + 3, poly, 4, 200);
  EXPECT_EQ(last, z[202]);
  for (int i = 3; i < 203; ++i) EXPECT_NEAR(z[i], x[i], 2) << i;
  // In place.
  MorvaSpl_AllPoleFilterQ12(y.data() + 3, y.data() + 3, poly, 4, 200);
  for (int i = 3; i < 203; ++i) EXPECT_NEAR(y[i], x[i], 2) << i;
}

TEST(CodecVectorTest, DecimateFir) {
  const int16_t coef[2] = {2048, 2048};  // mean of two samples
  const int16_t in[7] = {100, 300, 500, 700, 900, 1100, 1300};
  int16_t out[3] = {-1, -1, -1};
  // delay 1, factor 2: out[j] from in[1 + 2j] and in[2j]; needs 2*2 + 1 + 1.
  ASSERT_EQ(MorvaSpl_DecimateFir(in, 6, out, 3, coef, 2, 2, 1), 0);
  // The coefficients add up to 4096, which is 1.0 in Q12, so this is (300 + 100) / 2.
  EXPECT_EQ(out[0], 200);
  EXPECT_EQ(out[1], 600);
  EXPECT_EQ(out[2], 1000);

  int16_t untouched[3] = {7, 7, 7};
  EXPECT_EQ(MorvaSpl_DecimateFir(in, 5, untouched, 3, coef, 2, 2, 1), -1);  // one short
  EXPECT_EQ(MorvaSpl_DecimateFir(in, 6, untouched, 0, coef, 2, 2, 1), -1);
  EXPECT_EQ(MorvaSpl_DecimateFir(in, 6, untouched, 3, coef, 0, 2, 1), -1);
  EXPECT_EQ(MorvaSpl_DecimateFir(in, 6, untouched, 3, coef, 2, 0, 1), -1);
  EXPECT_EQ(untouched[0], 7);

  const int16_t big[2] = {32767, 32767};
  const int16_t gain[2] = {32767, 32767};
  ASSERT_EQ(MorvaSpl_DecimateFir(big, 2, out, 1, gain, 2, 1, 1), 0);
  EXPECT_EQ(out[0], 32767);
}

}  // namespace
