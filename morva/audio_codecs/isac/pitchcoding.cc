/*
 * Codes a frame's pitch gains as one symbol and its lags as four, and reads them back. Gains must
 * come first on both sides, because the lag class, which picks the step, limits and cdfs, follows
 * from the quantised gains. Both encoders overwrite their argument with the quantised values, and
 * both directions rebuild lags through PitchLagReconstruct, so the two sides hold the same
 * numbers. A failed decode returns a negative code and leaves its output unwritten.
 */
#include "morva/audio_codecs/isac/pitchcoding.h"

#include <algorithm>
#include <cmath>

#include "morva/audio_codecs/isac/isactables.h"

namespace {

// Built once, on the first MorvaIsac_PitchLagClass call; cdfs and levels are kept as pointers into
// the tables.
struct PitchLagClasses {
  IsacPitchLagClass classes[3];
  PitchLagClasses() {
    // Entries searched for symbol 0: 128 in the low class, which has only 121 symbols, hence the
    // decoder's range check.
    const uint16_t sizes[3] = {128, 256, 512};
    const uint16_t initial[3][4] = {{0, 10, 1, 5}, {0, 18, 1, 10}, {0, 34, 1, 18}};
    const uint16_t* cdfs[3][4] = {
        {kIsacPitchLagCdfLo0, kIsacPitchLagCdfLo1, kIsacPitchLagCdfLo2, kIsacPitchLagCdfLo3},
        {kIsacPitchLagCdfMid0, kIsacPitchLagCdfMid1, kIsacPitchLagCdfMid2, kIsacPitchLagCdfMid3},
        {kIsacPitchLagCdfHi0, kIsacPitchLagCdfHi1, kIsacPitchLagCdfHi2, kIsacPitchLagCdfHi3}};
    const double* levels[3][4] = {
        {nullptr, kIsacPitchLagLevelsLo1, kIsacPitchLagLevelsLo2, kIsacPitchLagLevelsLo3},
        {nullptr, kIsacPitchLagLevelsMid1, kIsacPitchLagLevelsMid2, kIsacPitchLagLevelsMid3},
        {nullptr, kIsacPitchLagLevelsHi1, kIsacPitchLagLevelsHi2, kIsacPitchLagLevelsHi3}};
    for (int c = 0; c < 3; ++c) {
      IsacPitchLagClass& k = classes[c];
      k.step = kIsacPitchLagSteps[c];
      k.bisection_size = sizes[c];
      for (int i = 0; i < 4; ++i) {
        k.lower[i] = kIsacPitchLagLower[c][i];
        k.upper[i] = kIsacPitchLagUpper[c][i];
        k.initial_index[i] = initial[c][i];
        k.cdfs[i] = cdfs[c][i];
        k.levels[i] = levels[c][i];
      }
    }
  }
};

// Symbol 0 gives a part shared by all four lags: with step 1, lower -140 and symbol 20, -120 *
// -0.5 puts each at 60 before coefficients 1 to 3 are added.
void PitchLagReconstruct(const IsacPitchLagClass& k, const int* symbols, double* lags) {
  const double mean = (k.lower[0] + symbols[0]) * k.step * -0.5;
  for (int i = 0; i < 4; ++i) {
    lags[i] = mean;
    for (int c = 1; c < 4; ++c) lags[i] += k.levels[c][symbols[c]] * kIsacPitchTransform[c][i];
  }
}

}  // namespace

const IsacPitchLagClass& MorvaIsac_PitchLagClass(int class_index) {
  static const PitchLagClasses all;
  return all.classes[std::clamp(class_index, 0, 2)];
}

void MorvaIsac_EncodePitchGain(int16_t* gains_q12, IsacBitstream* stream,
                               IsacStoredDataLb* stored_data) {
  const int index = MorvaIsac_PitchGainIndex(gains_q12);
  // The lag coder has to see these values: a raw mean just under 0.2 may quantise to one above it,
  // and the decoder would pick another class.
  for (int i = 0; i < 4; ++i) gains_q12[i] = kIsacPitchGainTables[i][index];
  const uint16_t* cdf = kIsacPitchGainCdf;
  MorvaIsac_EncHistMulti(stream, &index, &cdf, 1);
  if (stored_data) stored_data->pitch_gain_index[stored_data->start_index] = index;
}

int MorvaIsac_DecodePitchGain(IsacBitstream* stream, int16_t* gains_q12) {
  const uint16_t* cdf = kIsacPitchGainCdf;
  const uint16_t size = 256;
  int index = -1;
  // The search covers 256 entries for 144 symbols; an index of 144 or more would read past the
  // gain tables.
  if (MorvaIsac_DecHistBisectMulti(&index, stream, &cdf, &size, 1) < 0 || index < 0 ||
      index >= kIsacPitchGainSymbols) {
    return -kIsacErrorPitchGain;
  }
  for (int i = 0; i < 4; ++i) gains_q12[i] = kIsacPitchGainTables[i][index];
  return 0;
}

void MorvaIsac_EncodePitchLag(double* lags, const int16_t* gains_q12, IsacBitstream* stream,
                              IsacStoredDataLb* stored_data) {
  double mean_gain = 0;
  const IsacPitchLagClass& k = MorvaIsac_PitchLagClass(MorvaIsac_PitchLagClassIndex(gains_q12, &mean_gain));
  double c[4];
  MorvaIsac_PitchLagTransform(lags, c);
  int symbols[4];
  for (int i = 0; i < 4; ++i) {
    // Clamped before the conversion to int, which for a value out of its
    // range (or a NaN) is undefined.
    const double q = std::nearbyint(std::clamp(c[i] / k.step, -1e6, 1e6));
    // Shifted so that symbols start at 0: with limits -3 and 4, a level of 9 is held to 4 and
    // coded as 7.
    symbols[i] = std::clamp(int(q), k.lower[i], k.upper[i]) - k.lower[i];
  }
  if (stored_data) {
    const int slot = stored_data->start_index;
    stored_data->mean_pitch_gain[slot] = mean_gain;
    std::copy(symbols, symbols + 4, stored_data->pitch_lag_index[slot]);
  }
  PitchLagReconstruct(k, symbols, lags);
  MorvaIsac_EncHistMulti(stream, symbols, k.cdfs, 4);
}

int MorvaIsac_DecodePitchLag(IsacBitstream* stream, const int16_t* gains_q12, double* lags) {
  const IsacPitchLagClass& k = MorvaIsac_PitchLagClass(MorvaIsac_PitchLagClassIndex(gains_q12, nullptr));
  int symbols[4];
  // Symbol 0 past its class's range is refused as a negative one is: the
  // bisection runs over a padded table and can return such a symbol from a
  // damaged payload, which would give a lag no encoder writes and a pitch
  // filter reading outside its buffer.
  if (MorvaIsac_DecHistBisectMulti(symbols, stream, k.cdfs, &k.bisection_size, 1) < 0 ||
      symbols[0] < 0 || symbols[0] > k.upper[0] - k.lower[0]) {
    return -kIsacErrorPitchLag;
  }
  // Coefficients 1 to 3 are searched from a starting index, not by bisection; the + 1 skips the
  // entries of symbol 0.
  if (MorvaIsac_DecHistOneStepMulti(symbols + 1, stream, k.cdfs + 1, k.initial_index + 1, 3) < 0) {
    return -kIsacErrorPitchLag;
  }
  PitchLagReconstruct(k, symbols, lags);
  return 0;
}
