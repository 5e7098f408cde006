/*
 * Checks that encoder and decoder of the LPC parameters agree in both bands. Random stable
 * polynomials and gains are encoded, the terminated bytes are loaded into a second stream, and the
 * decoded rows are compared with the quantised rows the encoder left in its arguments. Other cases
 * check the conversions and transform tables that the coding rests on, the error returns, and that
 * random bytes give either success or -6680. Each generator has a fixed seed, so a failing case
 * can be repeated.
 */
#include "morva/audio_codecs/isac/lpccoding.h"

#include <cmath>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_codecs/isac/isactables.h"
#include "morva/audio_codecs/isac/lpcconversions.h"

namespace {

// Stable polynomials from random reflection coefficients.
void RandomPoly(std::mt19937& rng, int order, double scale, double* a) {
  // A polynomial is stable when all its reflection coefficients have a magnitude below 1, so scale
  // must stay under 1. The output takes order + 1 values, with a[0] = 1.
  std::uniform_real_distribution<double> d(-scale, scale);
  std::vector<double> k(order);
  for (auto& v : k) v = d(rng);
  MorvaIsac_Rc2Poly(k.data(), order, a);
}

// Slot 0 of each row holds a gain in place of the polynomial's leading 1, which is why the copies
// start at coefficient 1.
void RandomRows(std::mt19937& rng, double* low, double* high) {
  std::uniform_real_distribution<double> g(0.0005, 0.02);
  for (int s = 0; s < 6; ++s) {
    double a[13];
    RandomPoly(rng, 12, 0.8, a);
    low[13 * s] = g(rng);
    for (int i = 1; i <= 12; ++i) low[13 * s + i] = a[i];
    RandomPoly(rng, 6, 0.6, a);
    high[7 * s] = g(rng);
    for (int i = 1; i <= 6; ++i) high[7 * s + i] = a[i];
  }
}

TEST(IsacLpcCoding, ConversionsReturnTheirInput) {
  std::mt19937 rng(1);
  double a[13], k[12], back[13];
  RandomPoly(rng, 12, 0.95, a);
  MorvaIsac_Poly2Rc(a, 12, k);
  MorvaIsac_Rc2Poly(k, 12, back);
  for (int i = 0; i <= 12; ++i) EXPECT_NEAR(back[i], a[i], 1e-9);
  for (double v : {-0.99, -0.3, 0.0, 0.5, 0.97}) {
    EXPECT_NEAR(MorvaIsac_Lar2Rc(MorvaIsac_Rc2Lar(v)), v, 1e-12);
  }
  EXPECT_TRUE(std::isfinite(MorvaIsac_Rc2Lar(1.0)));
  double low[78], high[42], lars[108], low2[78], high2[42];
  RandomRows(rng, low, high);
  MorvaIsac_Poly2Lar(low, high, lars);
  MorvaIsac_Lar2Poly(lars, low2, high2);
  for (int s = 0; s < 6; ++s) {
    // The comparison starts at slot 1 because the conversion back does not write the gain slots,
    // which are uninitialised in low2 and high2.
    for (int i = 1; i < 13; ++i) EXPECT_NEAR(low2[13 * s + i], low[13 * s + i], 1e-9);
    for (int i = 1; i < 7; ++i) EXPECT_NEAR(high2[7 * s + i], high[7 * s + i], 1e-9);
  }
}

TEST(IsacLpcCoding, UnquantisedTransformsReturnTheirInput) {
  // K1 L1^T = I and K2 L2^T = I (the reconstruction undoes the analysis).
  for (int i = 0; i < 18; ++i) {
    for (int j = 0; j < 18; ++j) {
      double acc = 0;
      for (int k = 0; k < 18; ++k) acc += kIsacLpcShapeK1[i][k] * kIsacLpcShapeL1[j][k];
      EXPECT_NEAR(acc, i == j ? 1.0 : 0.0, 1e-9);
    }
  }
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      double k2 = 0, g2 = 0;
      for (int k = 0; k < 6; ++k) {
        // This sums over the row index and so forms K2^T L2. For square matrices that is the
        // identity exactly when K2 L2^T is.
        k2 += kIsacLpcShapeK2[k][i] * kIsacLpcShapeL2[k][j];
        g2 += kIsacLpcGainT2[i][k] * kIsacLpcGainInvT2[k][j];
      }
      EXPECT_NEAR(k2, i == j ? 1.0 : 0.0, 1e-9);
      EXPECT_NEAR(g2, i == j ? 1.0 : 0.0, 1e-9);
    }
  }
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      const double g1 = kIsacLpcGainT1[i][0] * kIsacLpcGainInvT1[0][j] +
                        kIsacLpcGainT1[i][1] * kIsacLpcGainInvT1[1][j];
      EXPECT_NEAR(g1, i == j ? 1.0 : 0.0, 1e-9);
    }
  }
}

TEST(IsacLpcCoding, LowerBandDecodesToTheEncodersRows) {
  std::mt19937 rng(2);
  for (int trial = 0; trial < 30; ++trial) {
    double low[78], high[42];
    RandomRows(rng, low, high);
    const double gain0 = low[0];
    IsacStoredDataLb stored{};
    // Alternating between 0 and 1 exercises both slots of the stored data; the slot is checked
    // again through low_rows below.
    stored.start_index = trial & 1;
    IsacBitstream enc;
    MorvaIsac_ResetBitstream(&enc);
    MorvaIsac_EncodeLpcLb(low, high, &enc, &stored);
    // The gain must survive the shape pass unquantised, because the separate gain pass still has
    // to read it.
    EXPECT_EQ(low[0], gain0);  // shapes only
    // Gains follow the shapes in the same stream, and a single decode call reads both back.
    MorvaIsac_EncodeLpcGainLb(low, high, &enc, &stored);
    const int length = MorvaIsac_EncTerminate(&enc);
    IsacBitstream dec;
    MorvaIsac_LoadBitstream(&dec, enc.buffer, length);
    double dlow[78], dhigh[42];
    ASSERT_EQ(MorvaIsac_DecodeLpc(&dec, dlow, dhigh), 0);
    // Equality is exact on purpose: the encoder goes on with its own quantised rows, so even a
    // rounding difference from the decoder's rows would make the two sides diverge.
    for (int i = 0; i < 78; ++i) EXPECT_EQ(dlow[i], low[i]) << i;
    for (int i = 0; i < 42; ++i) EXPECT_EQ(dhigh[i], high[i]) << i;
    for (int i = 1; i < 13; ++i) EXPECT_EQ(stored.low_rows[trial & 1][i], low[i]);
    int indices[12];
    // The rows hold quantised gains by now. The largest index is itself a valid one, hence the
    // inclusive upper bound.
    MorvaIsac_TranscodeLpcCoef(low, high, indices);
    for (int i = 0; i < 12; ++i) {
      EXPECT_GE(indices[i], 0);
      EXPECT_LE(indices[i], kIsacLpcGainMaxIndex[i]);
    }
  }
}

// The quantised shapes are the coded levels taken back through the
// transforms: analysing the encoder's output rows again (LARs, means, scale,
// K1, K2) gives exactly levels[start + index] for every coefficient.
TEST(IsacLpcCoding, LowerBandShapesAreTheirCodedLevels) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 10; ++trial) {
    double low[78], high[42];
    RandomRows(rng, low, high);
    IsacStoredDataLb stored{};
    IsacBitstream enc;
    MorvaIsac_ResetBitstream(&enc);
    // The stored data is zero-initialised, so start_index is 0 and the indices are found in
    // lpc_shape_index[0] below.
    MorvaIsac_EncodeLpcLb(low, high, &enc, &stored);
    double lars[108], y[108];
    MorvaIsac_Poly2Lar(low, high, lars);
    for (int s = 0; s < 6; ++s) {
      for (int j = 0; j < 18; ++j) {
        double acc = 0;
        for (int k = 0; k < 18; ++k) {
          // The factors are floats widened to double, since 2.1f is about 2.0999999046 and the
          // double 2.1 would scale slightly differently. Positions 0 to 11 are the lower 12
          // coefficients, 12 to 17 the upper 6.
          const double scale = k < 12 ? double(2.1f) : double(0.45f);
          acc += (lars[18 * s + k] - kIsacLpcShapeMeans[18 * s + k]) * scale *
                 kIsacLpcShapeK1[k][j];
        }
        // K1 mixes the 18 coefficients within one sub-frame; the K2 loop below then mixes the six
        // sub-frames for each coefficient.
        y[18 * s + j] = acc;
      }
    }
    for (int r = 0; r < 6; ++r) {
      for (int j = 0; j < 18; ++j) {
        double z = 0;
        for (int s = 0; s < 6; ++s) z += kIsacLpcShapeK2[r][s] * y[18 * s + j];
        const int i = 18 * r + j;
        const int index = stored.lpc_shape_index[0][i];
        // The level table is flat: each coefficient owns a run beginning at its start offset, so
        // row 2, column 3 uses entry 39 of the starts. The tolerance absorbs rounding from the
        // trip through polynomials and logarithms.
        EXPECT_NEAR(z, kIsacLpcShapeLevels[kIsacLpcShapeLevelStart[i] + index], 1e-6)
            << trial << " " << i;
      }
    }
  }
}

TEST(IsacLpcCoding, ModelSymbolOtherThanZeroFails) {
  for (int model : {1, 2}) {
    IsacBitstream enc;
    MorvaIsac_ResetBitstream(&enc);
    const uint16_t* cdf = kIsacLpcModelCdf;
    // The table's four entries delimit three symbols, so 1 and 2 are all the values besides 0.
    // Nothing follows the symbol in the stream.
    MorvaIsac_EncHistMulti(&enc, &model, &cdf, 1);
    const int length = MorvaIsac_EncTerminate(&enc);
    IsacBitstream dec;
    MorvaIsac_LoadBitstream(&dec, enc.buffer, length);
    double low[78], high[42];
    EXPECT_EQ(MorvaIsac_DecodeLpc(&dec, low, high), -6680);
  }
}

TEST(IsacLpcCoding, UpperBandDecodesToTheEncodersRows) {
  std::mt19937 rng(3);
  for (int bandwidth : {12, 16}) {
    const int vectors = bandwidth == 12 ? 2 : 4;
    double polys[16];
    for (int v = 0; v < vectors; ++v) {
      double a[5];
      RandomPoly(rng, 4, 0.7, a);
      for (int i = 0; i < 4; ++i) polys[4 * v + i] = a[i + 1];
    }
    double gains[12];
    // Gains run from 0.03 to 0.12 in steps of 0.01.
    for (auto& g : gains) g = 0.03 + 0.01 * (rng() % 10);
    IsacStoredDataUb stored{};
    IsacBitstream enc;
    MorvaIsac_ResetBitstream(&enc);
    double rows[13 * 5];
    ASSERT_EQ(MorvaIsac_EncodeLpcUb(polys, &enc, rows, bandwidth, &stored), 0);
    int indices[6];
    // The call quantises the gains in place, so the array becomes the reference for the decoded
    // gains.
    MorvaIsac_EncodeLpcGainUb(gains, &enc, indices);
    // Bandwidth 16 has twelve gains, coded as two sets of six in time order; the null pointer
    // covers the case where no indices are wanted.
    if (bandwidth == 16) MorvaIsac_EncodeLpcGainUb(gains + 6, &enc, nullptr);
    const int length = MorvaIsac_EncTerminate(&enc);
    IsacBitstream dec;
    MorvaIsac_LoadBitstream(&dec, enc.buffer, length);
    double out[13 * 5];
    ASSERT_EQ(MorvaIsac_DecodeInterpolLpcUb(&dec, out, bandwidth), 0);
    const int nrows = bandwidth == 12 ? 6 : 13;
    // With 13 rows, row 0 is only the starting point of the interpolation and carries no gain, so
    // gain i sits in row i + 1.
    const int first = bandwidth == 12 ? 0 : 1;
    for (int r = 0; r < nrows; ++r) {
      for (int i = 1; i < 5; ++i) EXPECT_NEAR(out[5 * r + i], rows[5 * r + i], 1e-12);
    }
    for (int i = 0; i < (bandwidth == 12 ? 6 : 12); ++i) {
      EXPECT_NEAR(out[5 * (first + i)], gains[i], 1e-12 * gains[i]);
    }
  }
  double polys[16] = {}, rows[65];
  IsacBitstream enc;
  MorvaIsac_ResetBitstream(&enc);
  // Any bandwidth besides 12 and 16 must be refused by both directions.
  EXPECT_EQ(MorvaIsac_EncodeLpcUb(polys, &enc, rows, 8, nullptr), -1);
  EXPECT_EQ(MorvaIsac_DecodeInterpolLpcUb(&enc, rows, 8), -1);
}

TEST(IsacLpcCoding, UpperBandGainFarBelowIsIndexZero) {
  double gains[6] = {1e-30, 0.05, 0.05, 0.05, 0.05, 0.05};
  // A single tiny gain pulls the transformed values down; an all-tiny set
  // puts every index at its lowest level.
  double tiny[6] = {1e-30, 1e-30, 1e-30, 1e-30, 1e-30, 1e-30};
  int indices[6];
  IsacBitstream s;
  MorvaIsac_ResetBitstream(&s);
  MorvaIsac_EncodeLpcGainUb(tiny, &s, indices);
  // Only the last index is pinned to the bottom level here; the second set merely has to stay free
  // of negative indices.
  EXPECT_EQ(indices[5], 0);
  MorvaIsac_EncodeLpcGainUb(gains, &s, indices);
  for (int i : indices) EXPECT_GE(i, 0);
}

TEST(IsacLpcCoding, CorruptPayloads) {
  std::mt19937 rng(9);
  // Lengths run 1, 12, 23 and so on up to 595, covering payloads that end early as well as long
  // ones.
  for (int length = 1; length <= 600; length += 11) {
    std::vector<uint8_t> payload(length);
    for (auto& b : payload) b = uint8_t(rng());
    double low[78], high[42], rows[65];
    IsacBitstream s;
    MorvaIsac_LoadBitstream(&s, payload.data(), payload.size());
    const int rc = MorvaIsac_DecodeLpc(&s, low, high);
    EXPECT_TRUE(rc == 0 || rc == -6680);
    for (int bw : {12, 16}) {
      // Decoding consumes the stream, so it is loaded afresh for each attempt.
      MorvaIsac_LoadBitstream(&s, payload.data(), payload.size());
      const int ub = MorvaIsac_DecodeInterpolLpcUb(&s, rows, bw);
      EXPECT_TRUE(ub == 0 || ub == -6680);
    }
  }
}

}  // namespace
