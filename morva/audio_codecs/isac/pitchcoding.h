// Pitch parameter coding of the lower band: four gains per 30 ms frame,
// vector-quantised in an arcsine domain into one symbol, and four lags,
// transformed by a fixed orthogonal matrix and quantised with a step and
// tables chosen by the mean quantised gain. The quantised values replace the
// encoder's own so that both sides filter with the same parameters.
#ifndef MORVA_AUDIO_CODECS_ISAC_PITCHCODING_H_
#define MORVA_AUDIO_CODECS_ISAC_PITCHCODING_H_

#include <cstdint>

#include "morva/audio_codecs/isac/bitstream.h"
#include "morva/audio_codecs/isac/storeddata.h"

constexpr int kIsacPitchGainSymbols = 144;
constexpr int kIsacPitchGainZeroIndex = 133;

extern const double kIsacPitchTransform[4][4];

struct IsacPitchLagClass {
  double step;
  int lower[4];
  int upper[4];
  uint16_t bisection_size;
  uint16_t initial_index[4];  // of coefficients 1..3 (entry 0 unused)
  const uint16_t* cdfs[4];
  const double* levels[4];  // of coefficients 1..3 (entry 0 unused)
};

// The quantiser behind the gain tables (needs no table).
int MorvaIsac_PitchGainIndex(const int16_t* gains_q12);
int16_t MorvaIsac_PitchGainByRule(int index, int subframe);
// 0 low (m < 0.2), 1 middle, 2 high (m >= 0.4); m the mean gain.
int MorvaIsac_PitchLagClassIndex(const int16_t* gains_q12, double* mean_gain);
extern const double kIsacPitchLagSteps[3];
extern const int kIsacPitchLagLower[3][4];
extern const int kIsacPitchLagUpper[3][4];
// c[k] = T[k] . lags.
void MorvaIsac_PitchLagTransform(const double* lags, double* c);

const IsacPitchLagClass& MorvaIsac_PitchLagClass(int class_index);

// stored_data may be null; its slot is its start index.
void MorvaIsac_EncodePitchGain(int16_t* gains_q12, IsacBitstream* stream,
                               IsacStoredDataLb* stored_data);
int MorvaIsac_DecodePitchGain(IsacBitstream* stream, int16_t* gains_q12);
void MorvaIsac_EncodePitchLag(double* lags, const int16_t* gains_q12, IsacBitstream* stream,
                              IsacStoredDataLb* stored_data);
int MorvaIsac_DecodePitchLag(IsacBitstream* stream, const int16_t* gains_q12, double* lags);

#endif  // MORVA_AUDIO_CODECS_ISAC_PITCHCODING_H_
