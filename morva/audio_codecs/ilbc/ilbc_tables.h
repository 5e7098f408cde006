// Constant tables of the narrowband block codec. Formats: Qn is a value
// scaled by 2^n. Some are fixed by the codec's definition (ilbc_tables.cc),
// some derived by rule or designed here (ilbc_designed_tables.cc, written by
// gen_ilbc_tables.py) and the LSF codebook is trained on speech
// (ilbc_lsf_codebook.cc, written by gen_lsf_codebook.py).
#ifndef MORVA_AUDIO_CODECS_ILBC_ILBC_TABLES_H_
#define MORVA_AUDIO_CODECS_ILBC_ILBC_TABLES_H_

#include <cstdint>

// LPC analysis.
extern const int16_t kIlbcSymmetricWindow[240];   // Q15
extern const int16_t kIlbcAsymmetricWindow[240];  // Q15
extern const int32_t kIlbcLagWindow[11];          // Q31
extern const int16_t kIlbcSynthesisChirp[11];     // Q15
extern const int16_t kIlbcWeightingChirp[11];     // Q15

// LSF quantisation and interpolation.
extern const int16_t kIlbcLsfDims[3];
extern const int16_t kIlbcLsfSizes[3];
extern const int16_t kIlbcLsfCodebook[64 * 3 + 128 * 3 + 128 * 4];  // Q13
extern const int16_t kIlbcLsfMean[10];                              // Q13
extern const int16_t kIlbcLsfWeights20ms[4];                        // Q14
extern const int16_t kIlbcLsfWeights30ms[6];                        // Q14
extern const int16_t kIlbcDefaultLsp[10];                           // Q15

// Cosines of k pi / 64 (Q15), their slopes for LSF -> LSP (Q12 per 1/256
// index), the inverse slopes for LSP -> LSF (Q11 per 1/512 index), and the
// root-search grid cos(k pi / 60) (Q15).
extern const int16_t kIlbcCos[64];
extern const int16_t kIlbcCosSlope[64];
extern const int16_t kIlbcAcosSlope[64];
extern const int16_t kIlbcCosGrid[61];

// Start state.
extern const int16_t kIlbcStartWeights20ms[3];  // Q11
extern const int16_t kIlbcStartWeights30ms[5];  // Q11
extern const int32_t kIlbcStateThreshold[64];
extern const int16_t kIlbcStateMultiplier[64];
extern const int16_t kIlbcStateMaxAmplitude[64];
extern const int16_t kIlbcStateLevels[8];  // Q13

// Adaptive codebook.
extern const int16_t kIlbcCodebookFilter[8];     // Q12
extern const int16_t kIlbcAugmentWeights[4];     // Q15
extern const int16_t kIlbcFilterRange[5];
extern const int16_t kIlbcSearchRange[5][3];
extern const int16_t kIlbcGain5[32];             // Q14
extern const int16_t kIlbcGain5Squared[32];      // Q14
extern const int16_t kIlbcGain4[16];             // Q14
extern const int16_t kIlbcGain3[8];              // Q14

// Decoder: concealment, output high-pass and enhancer.
extern const int16_t kIlbcPlcThresholds[6];      // Q15
extern const int16_t kIlbcPlcBases[6];           // Q15
extern const int16_t kIlbcPlcSlopes[6];          // Q11
extern const int16_t kIlbcHighpassInput[5];      // Q12: b0 b1 b2 a1 a2
extern const int16_t kIlbcHighpassOutput[5];     // Q12: b0 b1 b2 a1 a2
extern const int16_t kIlbcEnhancerDownsample[7]; // Q12
extern const int16_t kIlbcEnhancerCentres[8];    // Q2 samples
extern const int16_t kIlbcEnhancerWeights[3];    // Q16
extern const int16_t kIlbcFractionalDelay[4][7]; // Q12

#endif  // MORVA_AUDIO_CODECS_ILBC_ILBC_TABLES_H_
