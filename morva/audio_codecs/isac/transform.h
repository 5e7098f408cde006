// The frame transform of the sub-band codec: two real 240-sample signals are
// packed into one complex vector, shifted by a quarter sample in frequency,
// put through one 240-point complex FFT and unpacked into 240 complex
// spectrum values in Q7; and the exact inverse.
#ifndef MORVA_AUDIO_CODECS_ISAC_TRANSFORM_H_
#define MORVA_AUDIO_CODECS_ISAC_TRANSFORM_H_

#include <cstdint>

#include "morva/audio_codecs/isac/fft.h"

constexpr int kIsacTransformLength = 240;

// Process-wide cosine and sine tables of both transforms; filled once, on
// first use, by any thread.
struct IsacTransformTables {
  double cos1[240];
  double sin1[240];
  double cos2[120];
  double sin2[120];
};
const IsacTransformTables& MorvaIsac_TransformTables();

// Spectrum values are rounded to the nearest integer (ties to even) and
// saturated to -32768..32767.
void MorvaIsac_TimeToSpectrum(const double* x1, const double* x2, int16_t* re, int16_t* im,
                              IsacFftState* state);
// The same, keeping the unrounded Q7 values.
void MorvaIsac_TimeToSpectrumUnrounded(const double* x1, const double* x2, double* re,
                                       double* im, IsacFftState* state);
void MorvaIsac_SpectrumToTime(const double* re, const double* im, double* x1, double* x2,
                              IsacFftState* state);

#endif  // MORVA_AUDIO_CODECS_ISAC_TRANSFORM_H_
