/*
 * Checks the pitch gain and lag coders against their tables, against each other and on damaged
 * payloads. Round trips encode, call Finish, decode, and then compare for exact equality with the
 * values the encoder wrote back, not with the raw input. Random inputs come from fixed seeds, so a
 * failing trial repeats.
 */
#include "morva/audio_codecs/isac/pitchcoding.h"

#include <cmath>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_codecs/isac/isactables.h"

namespace {

// Termination comes first because it yields the byte count that the decoder is loaded with.
int Finish(IsacBitstream* enc, IsacBitstream* dec) {
  const int length = MorvaIsac_EncTerminate(enc);
  MorvaIsac_LoadBitstream(dec, enc->buffer, length);
  return length;
}

// The limit 1843 is the top gain of 0.45 in Q12 (0.45 * 4096 = 1843.2).
TEST(IsacPitchCoding, GainTablesFollowTheirRule) {
  EXPECT_EQ(kIsacPitchGainTables[0][0], 843);
  EXPECT_EQ(kIsacPitchGainTables[1][0], 1760);
  EXPECT_EQ(kIsacPitchGainTables[2][0], 1843);
  EXPECT_EQ(kIsacPitchGainTables[3][0], 1843);
  for (int i = 0; i < 144; ++i) {
    for (int s = 0; s < 4; ++s) {
      EXPECT_EQ(kIsacPitchGainTables[s][i], MorvaIsac_PitchGainByRule(i, s));
      EXPECT_GE(kIsacPitchGainTables[s][i], 0);
      EXPECT_LE(kIsacPitchGainTables[s][i], 1843);
    }
  }
  for (int s = 0; s < 4; ++s) EXPECT_EQ(kIsacPitchGainTables[s][133], 0);
}

TEST(IsacPitchCoding, GainsRoundTrip) {
  const int16_t zero[4] = {0, 0, 0, 0};
  EXPECT_EQ(MorvaIsac_PitchGainIndex(zero), 133);
  std::mt19937 rng(3);
  for (int trial = 0; trial < 200; ++trial) {
    int16_t gains[4];
    // Draws reach 1899, past the top table gain of 1843, so gains above the range are quantised
    // too.
    for (auto& g : gains) g = int16_t(rng() % 1900);
    IsacStoredDataLb stored{};
    // Alternates the slot between 0 and 1, so a store that ignored start_index would show in odd
    // trials.
    stored.start_index = trial & 1;
    IsacBitstream enc, dec;
    MorvaIsac_ResetBitstream(&enc);
    MorvaIsac_EncodePitchGain(gains, &enc, &stored);
    const int index = stored.pitch_gain_index[trial & 1];
    for (int s = 0; s < 4; ++s) EXPECT_EQ(gains[s], kIsacPitchGainTables[s][index]);
    Finish(&enc, &dec);
    int16_t out[4];
    ASSERT_EQ(MorvaIsac_DecodePitchGain(&dec, out), 0);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(out[s], gains[s]);
  }
}

// The edges 0.2 and 0.4 are sums of 3276.8 and 6553.6 over four Q12 gains: 3276 is low and 3277
// middle, 6552 is middle and 6554 high.
TEST(IsacPitchCoding, ClassEdges) {
  double mean;
  const int16_t below[4] = {819, 819, 819, 819};   // 0.19995
  const int16_t above[4] = {820, 819, 819, 819};   // 0.20001
  const int16_t high[4] = {1640, 1638, 1638, 1638};  // 0.400024
  const int16_t middle[4] = {1638, 1638, 1638, 1638};
  EXPECT_EQ(MorvaIsac_PitchLagClassIndex(below, &mean), 0);
  EXPECT_EQ(MorvaIsac_PitchLagClassIndex(above, &mean), 1);
  EXPECT_EQ(MorvaIsac_PitchLagClassIndex(middle, &mean), 1);
  EXPECT_EQ(MorvaIsac_PitchLagClassIndex(high, &mean), 2);
  EXPECT_NEAR(mean, 0.4, 1e-3);
}

TEST(IsacPitchCoding, LagsRoundTripPerClass) {
  std::mt19937 rng(5);
  // One gain set per class, with means of 0, 0.293 and 0.45.
  const int16_t gains[3][4] = {{0, 0, 0, 0}, {1200, 1200, 1200, 1200}, {1843, 1843, 1843, 1843}};
  for (int cls = 0; cls < 3; ++cls) {
    for (int trial = 0; trial < 100; ++trial) {
      double lags[4];
      // A gliding pitch: no part along the uncoded third coefficient.
      const double base = 30 + double(rng() % 90);
      // Slopes run from -2 to 2 in halves; the cast comes before the subtraction, which would wrap
      // in unsigned arithmetic.
      const double slope = 0.5 * (int(rng() % 9) - 4);
      for (int i = 0; i < 4; ++i) lags[i] = base + slope * i;
      const double original[4] = {lags[0], lags[1], lags[2], lags[3]};
      IsacStoredDataLb stored{};
      IsacBitstream enc, dec;
      MorvaIsac_ResetBitstream(&enc);
      MorvaIsac_EncodePitchLag(lags, gains[cls], &enc, &stored);
      const double step = kIsacPitchLagSteps[cls];
      // Rounding coefficient 0 alone shifts each lag by at most a quarter step (0.5 * 0.5); the
      // rest of the tolerance is for coefficients 1 to 3.
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(lags[i], original[i], 2.5 * step) << cls;
      Finish(&enc, &dec);
      double out[4];
      ASSERT_EQ(MorvaIsac_DecodePitchLag(&dec, gains[cls], out), 0);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], lags[i]);
    }
  }
}

TEST(IsacPitchCoding, LagSymbolBeyondTheClassIsRejected) {
  // A code value above W(65535) makes the bisection climb into the padding
  // past the low class's 121 symbols.
  const int16_t gains[4] = {0, 0, 0, 0};
  const uint8_t ff[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  IsacBitstream dec;
  MorvaIsac_LoadBitstream(&dec, ff, 8);
  int symbol = -1;
  const uint16_t* cdf = kIsacPitchLagCdfLo0;
  const uint16_t size = 128;
  ASSERT_GT(MorvaIsac_DecHistBisectMulti(&symbol, &dec, &cdf, &size, 1), 0);
  EXPECT_GT(symbol, 120);
  // Reloaded so that the full decoder starts where the bare search did; it must refuse the symbol
  // the search returned.
  MorvaIsac_LoadBitstream(&dec, ff, 8);
  double lags[4];
  EXPECT_EQ(MorvaIsac_DecodePitchLag(&dec, gains, lags), -6670);
}

TEST(IsacPitchCoding, CorruptPayloads) {
  std::mt19937 rng(8);
  for (int length = 1; length <= 600; length += 7) {
    std::vector<uint8_t> payload(length);
    for (auto& b : payload) b = uint8_t(rng());
    IsacBitstream s;
    MorvaIsac_LoadBitstream(&s, payload.data(), payload.size());
    int16_t gains[4];
    const int rc = MorvaIsac_DecodePitchGain(&s, gains);
    if (rc < 0) {
      EXPECT_EQ(rc, -6660);
      // A failed gain decode leaves gains unset, and the lag decoder would choose its class from
      // them.
      continue;
    }
    double lags[4];
    const int lag_rc = MorvaIsac_DecodePitchLag(&s, gains, lags);
    if (lag_rc == 0) {
      for (double l : lags) EXPECT_GT(l, 10.0);
    } else {
      EXPECT_EQ(lag_rc, -6670);
    }
  }
  const uint8_t ff[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  IsacBitstream s;
  MorvaIsac_LoadBitstream(&s, ff, 8);
  int16_t gains[4];
  EXPECT_EQ(MorvaIsac_DecodePitchGain(&s, gains), -6660);
}

}  // namespace
