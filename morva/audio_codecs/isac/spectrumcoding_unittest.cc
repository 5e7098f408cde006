/*
 * Codes synthetic spectra into a bitstream, decodes them again and checks that the result lies
 * within half a quantiser step of the input. The lower band is decoded twice from one payload:
 * DecodeValues chains the shared helpers and exposes the envelope, and the full decoder must then
 * match those values after an envelope-dependent scaling. The upper bands are compared directly
 * with their input or, for silence, with the dither. Other cases pin exact integer results that
 * encoder and decoder must share, and feed arbitrary bytes to two of the decoders.
 */
#include "morva/audio_codecs/isac/spectrumcoding.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_processing/spl/spl_isac2.h"

namespace {

struct Spectrum {
  int16_t real[240];
  int16_t imag[240];
};

// A speech-like spectrum: falling with frequency, a few harmonics.
Spectrum MakeSpectrum(std::mt19937& rng, double level) {
  Spectrum s;
  std::normal_distribution<double> noise(0.0, 1.0);
  for (int k = 0; k < 240; ++k) {
    // Bins 3, 15, 27 and so on get five times the level; the slope divides by 1 at bin 0 and by
    // about 9 at bin 239.
    const double envelope = level * (1.0 + 4.0 * (k % 12 == 3)) / (1.0 + k / 30.0);
    s.real[k] = int16_t(std::lround(std::clamp(envelope * noise(rng), -30000.0, 30000.0)));
    s.imag[k] = int16_t(std::lround(std::clamp(envelope * noise(rng), -30000.0, 30000.0)));
  }
  return s;
}

// Decodes the envelope and values step by step from the public helpers.
std::vector<int16_t> DecodeValues(IsacBitstream* stream, const int16_t* dither, int count,
                                  bool is_12khz, std::vector<int32_t>* envelope) {
  int16_t rc[6];
  // The stream is sequential, so coefficients, gain and values must be read in this order. EXPECT
  // is used because ASSERT needs a function that returns void.
  EXPECT_EQ(MorvaIsac_DecodeRc(stream, rc), 0);
  int16_t a[7];
  MorvaSpl_ReflCoefToLpc(rc, 6, a);
  int32_t gain = 0;
  EXPECT_EQ(MorvaIsac_DecodeGain2(stream, &gain), 0);
  envelope->assign(120, 0);
  MorvaIsac_FindInvArSpec(a, gain, envelope->data());
  uint16_t magnitude[120];
  MorvaIsac_EnvelopeMagnitude(envelope->data(), magnitude);
  std::vector<int16_t> values(count);
  // The magnitudes must equal the encoder's exactly: with a different model the range decoder
  // would pick wrong values from that point on.
  EXPECT_GT(MorvaIsac_DecLogisticMulti2(values.data(), stream, magnitude, dither, count,
                                        is_12khz),
            0);
  return values;
}

TEST(IsacSpectrum, CosineTableByItsRule) {
  const int16_t(*cos)[60] = MorvaIsac_SpectrumCosTable();
  EXPECT_EQ(cos[0][0], 512);
  // 512 cos(59.5 pi / 120) is about 6.7, so this entry tells rounding from truncation, which would
  // give 6.
  EXPECT_EQ(cos[0][59], 7);
  EXPECT_EQ(cos[1][59], -512);
  EXPECT_EQ(cos[5][30], int16_t(std::lround(512 * std::cos(M_PI * 6 * 30.5 / 120))));
}

TEST(IsacSpectrum, LowerBandAgreesAcrossPitchGains) {
  std::mt19937 rng(1);
  // Two switches meet at 614: the sparse dither is expected from 614 on, the 36864 scaling only
  // above it. So 614 itself pairs sparse dither with the 30720 scaling.
  for (int16_t gain : {int16_t(0), int16_t(613), int16_t(614), int16_t(615), int16_t(1800)}) {
    const Spectrum s = MakeSpectrum(rng, 150);
    IsacBitstream enc;
    MorvaIsac_ResetBitstream(&enc);
    ASSERT_EQ(MorvaIsac_EncodeSpecLb(s.real, s.imag, &enc, gain), 0);
    const int length = MorvaIsac_EncTerminate(&enc);

    int16_t dither[480];
    // The spectrum is the first thing coded, so the range that seeds the dither is still its reset
    // value.
    MorvaIsac_GenerateDitherLb(dither, 0xFFFFFFFFu, gain);
    if (gain >= 614) {
      for (int k = 0; k < 480; k += 2) EXPECT_TRUE(dither[k] == 0 || dither[k + 1] == 0);
    }
    IsacBitstream dec;
    MorvaIsac_LoadBitstream(&dec, enc.buffer, length);
    std::vector<int32_t> envelope;
    const std::vector<int16_t> values = DecodeValues(&dec, dither, 480, false, &envelope);
    for (int n = 0; n < 480; ++n) {
      // A decoded value is a multiple of 128 minus its dither, so adding the dither back must
      // leave no remainder.
      EXPECT_EQ((values[n] + dither[n]) % 128, 0);
      const int16_t x = n % 2 == 0 ? s.real[n / 2] : s.imag[n / 2];
      EXPECT_LE(std::abs(values[n] - x), 64 + 1) << n;
    }

    double real[240], imag[240];
    MorvaIsac_LoadBitstream(&dec, enc.buffer, length);
    EXPECT_EQ(MorvaIsac_DecodeSpecLb(&dec, real, imag, gain), length);
    for (int j = 0; j < 120; ++j) {
      // q is a Q10 factor that shrinks the value, more so where the envelope is larger. With
      // envelope 0 and gain above 614, 2654208 >> 16 is 40 and 36864 / 40 is 921, so a value of
      // 128 becomes (128 * 921 + 512) >> 10 = 115. One envelope entry serves four values, that is
      // two neighbouring complex bins.
      const int32_t q = gain > 614 ? 36864 / ((envelope[j] + 2654208) >> 16)
                                   : 30720 / ((envelope[j] + 2195456) >> 16);
      for (int i = 4 * j; i < 4 * j + 4; ++i) {
        const double expected = double((values[i] * q + 512) >> 10) / 128.0;
        EXPECT_EQ(i % 2 == 0 ? real[i / 2] : imag[i / 2], expected) << i;
      }
    }
  }
}

TEST(IsacSpectrum, UpperBandsRoundTrip) {
  std::mt19937 rng(2);
  for (bool is_12khz : {false, true}) {
    const Spectrum s = MakeSpectrum(rng, 100);
    IsacBitstream enc;
    MorvaIsac_ResetBitstream(&enc);
    ASSERT_EQ(is_12khz ? MorvaIsac_EncodeSpecUb12(s.real, s.imag, &enc)
                       : MorvaIsac_EncodeSpecUb16(s.real, s.imag, &enc),
              0);
    const int length = MorvaIsac_EncTerminate(&enc);
    double real[240], imag[240];
    IsacBitstream dec;
    MorvaIsac_LoadBitstream(&dec, enc.buffer, length);
    EXPECT_EQ(is_12khz ? MorvaIsac_DecodeSpecUb12(&dec, real, imag)
                       : MorvaIsac_DecodeSpecUb16(&dec, real, imag),
              length);
    for (int k = 0; k < 240; ++k) {
      // At 12 kHz only the first 120 bins are coded; the input above them is dropped and must come
      // back as exact zeros.
      if (is_12khz && k >= 120) {
        EXPECT_EQ(real[k], 0.0);
        EXPECT_EQ(imag[k], 0.0);
        continue;
      }
      // The upper bands have no envelope scaling after decoding, so half a step, 64, bounds the
      // error directly; 1e-9 only absorbs floating-point error.
      EXPECT_NEAR(real[k] * 128, s.real[k], 64 + 1e-9) << k;
      EXPECT_NEAR(imag[k] * 128, s.imag[k], 64 + 1e-9) << k;
      EXPECT_EQ(real[k] * 128, std::round(real[k] * 128));
    }
  }
}

TEST(IsacSpectrum, AllZeroSpectrumCodesTheNegatedDither) {
  Spectrum s = {};
  IsacBitstream enc;
  MorvaIsac_ResetBitstream(&enc);
  ASSERT_EQ(MorvaIsac_EncodeSpecUb16(s.real, s.imag, &enc), 0);
  const int length = MorvaIsac_EncTerminate(&enc);
  int16_t dither[480];
  MorvaIsac_GenerateDitherUb(dither, 0xFFFFFFFFu, 480);
  double real[240], imag[240];
  IsacBitstream dec;
  MorvaIsac_LoadBitstream(&dec, enc.buffer, length);
  ASSERT_GT(MorvaIsac_DecodeSpecUb16(&dec, real, imag), 0);
  // The 16 kHz upper band is coded from both ends inwards: group j holds bin j, then bin 239 - j,
  // real before imaginary. Zero input quantises to 0, which leaves just the subtracted dither.
  for (int j = 0; j < 120; ++j) {
    EXPECT_EQ(real[j] * 128, -dither[4 * j]);
    EXPECT_EQ(imag[j] * 128, -dither[4 * j + 1]);
    EXPECT_EQ(real[239 - j] * 128, -dither[4 * j + 2]);
    EXPECT_EQ(imag[239 - j] * 128, -dither[4 * j + 3]);
  }
}

TEST(IsacSpectrum, CellSearchBoundaries) {
  // Values on, just above and just below the boundaries of cell 5 and the
  // ends of the range.
  const struct {
    int16_t value;
    int cell;
  } cases[] = {{4663, 5}, {4664, 6}, {-4663, 4}, {-4664, 4}, {-4662, 5},
               {32767, 10}, {-32768, 0}, {31442, 10}, {-31441, 1}, {-31442, 0}, {0, 5}};
  // A value equal to a boundary belongs to the cell below it: 4663 stays in cell 5 while 4664
  // moves to 6, and -4663 falls in 4. The boundaries are common to the six coefficients, but each
  // has its own row of levels.
  for (const auto& c : cases) {
    int16_t rc[6] = {c.value, c.value, c.value, c.value, c.value, c.value};
    IsacBitstream s;
    MorvaIsac_ResetBitstream(&s);
    MorvaIsac_EncodeRc(rc, &s);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(rc[k], kIsacRcLevels[k][c.cell]) << c.value;
  }
  // Gains follow the same rule at 4505 and 8397. Zero and negative gains land in cell 0 and the
  // largest int32_t in cell 17, so the search stays inside the table.
  const struct {
    int32_t value;
    int cell;
  } gains[] = {{4505, 10}, {4506, 11}, {8397, 11}, {8398, 12}, {0, 0}, {-5, 0},
               {2147483647, 17}, {921601, 17}, {1, 0}};
  for (const auto& g : gains) {
    int32_t gain = g.value;
    IsacBitstream s;
    MorvaIsac_ResetBitstream(&s);
    MorvaIsac_EncodeGain2(&gain, &s);
    EXPECT_EQ(gain, kIsacGainLevels[g.cell]) << g.value;
  }
}

TEST(IsacSpectrum, ZeroEnvelopeHasMagnitudeOne) {
  std::vector<int32_t> envelope(120, 0);
  envelope[5] = 1 << 30;
  envelope[6] = -400;
  uint16_t magnitude[120];
  MorvaIsac_EnvelopeMagnitude(envelope.data(), magnitude);
  for (int j = 0; j < 120; ++j) EXPECT_GE(magnitude[j], 1);
  EXPECT_EQ(magnitude[0], 1);
  // A bin that starts far from its root stops after ten Newton steps.
  EXPECT_GT(magnitude[5], 32768);
}

// The integer square root takes one Newton step, then at most ten more
// replacements; a value one below a square never settles (it swaps between
// the two roots), so the count of steps decides which root is kept, and the
// next bin starts from the estimate before the last step.
TEST(IsacSpectrum, EnvelopeMagnitudeStepsAsCounted) {
  std::vector<int32_t> envelope(120, 1);
  // The order matters, because each root starts from an estimate left by the bin before. For 8, a
  // step from 2 gives (8 / 2 + 2) / 2 = 3 and a step from 3 gives 2, so the two equal entries end
  // differently. 99 inherits a huge estimate from 1 << 30, which each step roughly halves, and
  // stops at 20.
  const int32_t values[8] = {8, 8, 35, 35, 48, 1 << 30, 99, 10000};
  const uint16_t roots[8] = {2, 3, 6, 5, 6, 46551, 20, 100};
  std::copy(values, values + 8, envelope.begin());
  uint16_t magnitude[120];
  MorvaIsac_EnvelopeMagnitude(envelope.data(), magnitude);
  for (int j = 0; j < 8; ++j) EXPECT_EQ(magnitude[j], roots[j]) << "bin " << j;
}

TEST(IsacSpectrum, CorruptPayloadsFailCleanly) {
  std::mt19937 rng(4);
  double real[240], imag[240];
  for (int length = 1; length <= 600; length += 13) {
    for (int kind = 0; kind < 3; ++kind) {
      std::vector<uint8_t> payload(length);
      // Random bytes, all zeros and all ones. Arbitrary bytes may still decode to something valid,
      // so a positive byte count is accepted as well as -6690.
      for (auto& b : payload) b = kind == 0 ? uint8_t(rng()) : kind == 1 ? 0 : 0xFF;
      IsacBitstream s;
      MorvaIsac_LoadBitstream(&s, payload.data(), payload.size());
      const int rc = MorvaIsac_DecodeSpecLb(&s, real, imag, 700);
      EXPECT_TRUE(rc == -6690 || rc > 0);
      // Decoding advances the stream state, so the payload is loaded afresh for the second
      // decoder.
      MorvaIsac_LoadBitstream(&s, payload.data(), payload.size());
      const int rc16 = MorvaIsac_DecodeSpecUb16(&s, real, imag);
      EXPECT_TRUE(rc16 == -6690 || rc16 > 0);
    }
  }
}

}  // namespace
