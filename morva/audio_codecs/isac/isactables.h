// The designed tables of the parameter coding: pitch gains and lags, and the
// LPC shapes and gains of both bands. The values of every table declared
// here are written by the training program
// (demo/audio/isactrain/isactrain.cc) into isactables.cc; encoder and decoder
// must use the same ones.
#ifndef MORVA_AUDIO_CODECS_ISAC_ISACTABLES_H_
#define MORVA_AUDIO_CODECS_ISAC_ISACTABLES_H_

#include <cstdint>

// Pitch gains: 144 symbols, padded with 65535 for a bisection of 256.
extern const uint16_t kIsacPitchGainCdf[255];
extern const int16_t kIsacPitchGainTables[4][144];

// Pitch lags per class (low, middle, high mean gain): symbol 0 padded to
// the bisection size - 1; reconstruction of coefficients 1..3.
extern const uint16_t kIsacPitchLagCdfLo0[127];
extern const uint16_t kIsacPitchLagCdfLo1[20];
extern const uint16_t kIsacPitchLagCdfLo2[2];
extern const uint16_t kIsacPitchLagCdfLo3[10];
extern const uint16_t kIsacPitchLagCdfMid0[255];
extern const uint16_t kIsacPitchLagCdfMid1[36];
extern const uint16_t kIsacPitchLagCdfMid2[2];
extern const uint16_t kIsacPitchLagCdfMid3[20];
extern const uint16_t kIsacPitchLagCdfHi0[511];
extern const uint16_t kIsacPitchLagCdfHi1[68];
extern const uint16_t kIsacPitchLagCdfHi2[2];
extern const uint16_t kIsacPitchLagCdfHi3[35];
extern const double kIsacPitchLagLevelsLo1[19];
extern const double kIsacPitchLagLevelsLo2[1];
extern const double kIsacPitchLagLevelsLo3[9];
extern const double kIsacPitchLagLevelsMid1[35];
extern const double kIsacPitchLagLevelsMid2[1];
extern const double kIsacPitchLagLevelsMid3[19];
extern const double kIsacPitchLagLevelsHi1[67];
extern const double kIsacPitchLagLevelsHi2[1];
extern const double kIsacPitchLagLevelsHi3[34];

// Lower-band LPC shapes: 108 coefficients (6 rows of 18).
extern const double kIsacLpcShapeMeans[108];
extern const double kIsacLpcShapeK1[18][18];
extern const double kIsacLpcShapeK2[6][6];
extern const double kIsacLpcShapeL1[18][18];
extern const double kIsacLpcShapeL2[6][6];
extern const int16_t kIsacLpcShapeOffsets[108];
extern const int16_t kIsacLpcShapeMaxIndex[108];
extern const int16_t kIsacLpcShapeLevelStart[108];
extern const double kIsacLpcShapeLevels[578];
// 108 CDFs of MaxIndex + 2 entries each, one after the other.
extern const uint16_t kIsacLpcShapeCdfs[686];
extern const int16_t kIsacLpcShapeCdfStart[108];
extern const uint16_t kIsacLpcShapeInitialIndex[108];

// Lower-band LPC gains: 12 coefficients (6 rows of 2).
extern const double kIsacLpcGainT1[2][2];
extern const double kIsacLpcGainT2[6][6];
extern const double kIsacLpcGainInvT1[2][2];
extern const double kIsacLpcGainInvT2[6][6];
extern const double kIsacLpcGainLevels[392];
extern const uint16_t kIsacLpcGainCdfs[404];

// Upper-band shape CDFs (bandwidth 12: 8 tables of 205 values in all;
// bandwidth 16: 16 tables of 452) and gain CDFs 2..6.
extern const uint16_t kIsacUbShapeCdfs12[205];
extern const uint16_t kIsacUbShapeCdfs16[452];
extern const uint16_t kIsacUbGainCdf2[21];
extern const uint16_t kIsacUbGainCdf3[26];
extern const uint16_t kIsacUbGainCdf4[46];
extern const uint16_t kIsacUbGainCdf5[78];
extern const uint16_t kIsacUbGainCdf6[171];

#endif  // MORVA_AUDIO_CODECS_ISAC_ISACTABLES_H_
