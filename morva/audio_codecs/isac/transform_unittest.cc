/*
 * Checks the ISAC transform pair: its angle tables, a forward and inverse round trip, silence and
 * overload. The forward transform packs two real 240-sample signals into one complex spectrum of
 * 240 bins, and the inverse recovers both signals. The unrounded forward variant serves as the
 * reference for the 16-bit one.
 */
#include "morva/audio_codecs/isac/transform.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace {

class IsacTransformTest : public testing::Test {
 protected:
  std::unique_ptr<IsacFftState> state_ = std::make_unique<IsacFftState>();
};

TEST_F(IsacTransformTest, TablesFollowTheirAngles) {
  const IsacTransformTables& t = MorvaIsac_TransformTables();
  const double pi = 3.14159265358979323846;
  for (int k = 0; k < 240; ++k) {
    EXPECT_NEAR(t.cos1[k], std::cos(k * pi / 240), 1e-13);
    EXPECT_NEAR(t.sin1[k], std::sin(k * pi / 240), 1e-13);
  }
  // From one k to the next the angle grows by pi less pi/240, so the sign alternates while the
  // magnitude changes slowly. At k = 119 the angle is about 374, where double rounding is coarser
  // than in the loop above.
  for (int k = 0; k < 120; ++k) {
    EXPECT_NEAR(t.cos2[k], std::cos(pi / 2 - pi / 480 + k * pi * 239 / 240), 1e-12);
    EXPECT_NEAR(t.sin2[k], std::sin(pi / 2 - pi / 480 + k * pi * 239 / 240), 1e-12);
  }
  // Every thread sees the same, filled tables.
  const IsacTransformTables* other = nullptr;
  std::thread th([&] { other = &MorvaIsac_TransformTables(); });
  th.join();
  EXPECT_EQ(other, &t);
}

TEST_F(IsacTransformTest, RoundTripGives128TimesTheInput) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-20.0, 20.0);
  std::vector<double> x1(240), x2(240), re(240), im(240), y1(240), y2(240);
  for (int k = 0; k < 240; ++k) {
    x1[k] = u(rng);
    x2[k] = u(rng);
  }
  MorvaIsac_TimeToSpectrumUnrounded(x1.data(), x2.data(), re.data(), im.data(), state_.get());
  // The inverse gets the unrounded spectrum, because rounding to integers would leave errors far
  // above 1e-9.
  MorvaIsac_SpectrumToTime(re.data(), im.data(), y1.data(), y2.data(), state_.get());
  for (int k = 0; k < 240; ++k) {
    EXPECT_NEAR(y1[k], 128 * x1[k], 1e-9) << k;
    EXPECT_NEAR(y2[k], 128 * x2[k], 1e-9) << k;
  }
  // The rounded spectrum is the unrounded one to the nearest integer.
  std::vector<int16_t> r16(240), i16(240);
  MorvaIsac_TimeToSpectrum(x1.data(), x2.data(), r16.data(), i16.data(), state_.get());
  for (int k = 0; k < 240; ++k) {
    // There is no clamp in this comparison, so it relies on input quiet enough for the spectrum to
    // fit 16 bits.
    EXPECT_EQ(r16[k], std::nearbyint(re[k]));
    EXPECT_EQ(i16[k], std::nearbyint(im[k]));
  }
}

TEST_F(IsacTransformTest, ZeroFramesStayZero) {
  // The outputs start out non-zero, so an element the transforms failed to write would be noticed.
  std::vector<double> zero(240, 0.0), y1(240, 1.0), y2(240, 1.0);
  std::vector<int16_t> re(240, 5), im(240, 5);
  MorvaIsac_TimeToSpectrum(zero.data(), zero.data(), re.data(), im.data(), state_.get());
  MorvaIsac_SpectrumToTime(zero.data(), zero.data(), y1.data(), y2.data(), state_.get());
  for (int k = 0; k < 240; ++k) {
    EXPECT_EQ(re[k], 0);
    EXPECT_EQ(im[k], 0);
    EXPECT_EQ(y1[k], 0.0);
    EXPECT_EQ(y2[k], 0.0);
  }
}

TEST_F(IsacTransformTest, LoudFramesSaturateInsteadOfWrapping) {
  // A full-scale tone far louder than Q7 can hold: peaks must keep their sign.
  std::vector<double> x1(240), x2(240, 0.0), re(240), im(240);
  for (int k = 0; k < 240; ++k) x1[k] = 32767.0 * std::cos(2 * 3.14159265358979 * 30 * k / 240);
  std::vector<int16_t> r16(240), i16(240);
  MorvaIsac_TimeToSpectrumUnrounded(x1.data(), x2.data(), re.data(), im.data(), state_.get());
  MorvaIsac_TimeToSpectrum(x1.data(), x2.data(), r16.data(), i16.data(), state_.get());
  int clipped = 0;
  for (int k = 0; k < 240; ++k) {
    // Without a bin beyond the range the test would prove nothing about saturation. A bin of 40001
    // must come out as 32767, where wrapping would give -25535.
    if (std::fabs(re[k]) > 32767) ++clipped;
    EXPECT_EQ(r16[k], std::clamp(std::nearbyint(re[k]), -32768.0, 32767.0)) << k;
    EXPECT_EQ(i16[k], std::clamp(std::nearbyint(im[k]), -32768.0, 32767.0)) << k;
  }
  EXPECT_GT(clipped, 0);
}

}  // namespace
