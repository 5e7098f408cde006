// Pieces of the echo canceller core shared by its block processing, its
// non-linear processing and its SSE2 kernels.
#ifndef MORVA_AUDIO_PROCESSING_AEC_AEC_CORE_INTERNAL_H_
#define MORVA_AUDIO_PROCESSING_AEC_AEC_CORE_INTERNAL_H_

#include <cstdint>

#include "morva/audio_processing/aec/aec_core.h"

struct AecCoreTables {
  float sqrtHanning[PART_LEN1];
  float weightCurve[PART_LEN1];
  float overDriveCurve[PART_LEN1];
};

// Filled once per process.
const AecCoreTables& AecCoreTablesGet();

// time[128] (in place, destroyed) to a 65-bin spectrum; with |window| the
// square-root Hanning window is applied first.
void AecTimeToFrequency(float time[PART_LEN2], float freq[2][PART_LEN1],
                        bool window);
// The 65-bin spectrum packed into a 128-point buffer.
void AecPackSpectrum(const float spectrum[2][PART_LEN1], float fft[PART_LEN2]);

void AecUpdateLevel(PowerLevel* level, const float spectrum[2][PART_LEN1]);

// One block of non-linear processing; |outputH| only at 32 kHz.
void AecNonLinearProcessing(AecCore* aec, int16_t output[PART_LEN],
                            int16_t outputH[PART_LEN]);

void AecComfortNoise(AecCore* aec, float efw[2][PART_LEN1],
                     float comfortNoiseHband[PART_LEN1][2],
                     const float* noisePow, const float* lambda);

void AecFilterFarPlain(AecCore* aec, float yf[2][PART_LEN1]);
void AecScaleErrorSignalPlain(AecCore* aec, float ef[2][PART_LEN1]);
void AecFilterAdaptationPlain(AecCore* aec, float* fft, float ef[2][PART_LEN1]);
void AecOverdriveAndSuppressPlain(AecCore* aec, float hNl[PART_LEN1],
                                  float hNlFb, float efw[2][PART_LEN1]);

// One bin of the suppression kernel with the exact power.
void AecSuppressBin(const AecCore* aec, float hNl[PART_LEN1], float hNlFb,
                    float efw[2][PART_LEN1], int k);

#endif  // MORVA_AUDIO_PROCESSING_AEC_AEC_CORE_INTERNAL_H_
