// LPC parameter coding of both bands: the prediction polynomials become
// log-area ratios, fixed means are removed, fixed orthogonal transforms
// decorrelate them, uniform quantisers turn them into indices that the
// arithmetic coder writes, and the quantised polynomials are rebuilt exactly
// as the decoder will. Shapes and gains are coded separately, since the rate
// control re-codes only the gains.
#ifndef MORVA_AUDIO_CODECS_ISAC_LPCCODING_H_
#define MORVA_AUDIO_CODECS_ISAC_LPCCODING_H_

#include <cstdint>

#include "morva/audio_codecs/isac/bitstream.h"
#include "morva/audio_codecs/isac/storeddata.h"

// Given tables of the lower band.
extern const double kIsacLpcGainMeans[12];
extern const int16_t kIsacLpcGainOffsets[12];
extern const int16_t kIsacLpcGainMaxIndex[12];
extern const int16_t kIsacLpcGainLevelStart[12];
extern const uint16_t kIsacLpcGainInitialIndex[12];
extern const uint16_t kIsacLpcModelCdf[4];
// Given tables of the upper band.
extern const int16_t kIsacUbShapeLevelCount12[8];
extern const int16_t kIsacUbShapeLevelCount16[16];
extern const uint16_t kIsacUbShapeInitialIndex12[8];
extern const uint16_t kIsacUbShapeInitialIndex16[16];
extern const int16_t kIsacUbGainLevelCount[6];
extern const uint16_t kIsacUbGainInitialIndex[6];
extern const uint16_t kIsacUbGainCdf1[18];

// low_rows: 6 rows of 13 (gain, a1..a12); high_rows: 6 rows of 7. The
// shapes are replaced by their quantised values; stored_data may be null.
void MorvaIsac_EncodeLpcLb(double* low_rows, double* high_rows, IsacBitstream* stream,
                           IsacStoredDataLb* stored_data);
void MorvaIsac_EncodeLpcGainLb(double* low_rows, double* high_rows, IsacBitstream* stream,
                               IsacStoredDataLb* stored_data);
// 0 or -6680.
int MorvaIsac_DecodeLpc(IsacBitstream* stream, double* low_rows, double* high_rows);
// Gains of scaled rows to their 12 indices, without coding (re-encoding).
void MorvaIsac_TranscodeLpcCoef(const double* low_rows, const double* high_rows,
                                int* gain_indices);
// Codes 108 shape indices as MorvaIsac_EncodeLpcLb does (without the model
// symbol).
void MorvaIsac_EncodeLpcShapeIndices(const int* shape_indices, IsacBitstream* stream);
// Codes 12 gain indices as MorvaIsac_EncodeLpcGainLb does.
void MorvaIsac_EncodeLpcGainIndices(const int* gain_indices, IsacBitstream* stream);

// vectors: 2 (bandwidth 12) or 4 (16) polynomials a1..a4 in, quantised LAR
// vectors out; rows: 6 or 13 interpolated rows of 5 (1, a1..a4). stored_data
// may be null. 0, or -1 for another bandwidth.
int MorvaIsac_EncodeLpcUb(double* vectors, IsacBitstream* stream, double* rows, int bandwidth,
                          IsacStoredDataUb* stored_data);
// 6 gains quantised in place; indices out (may be null).
void MorvaIsac_EncodeLpcGainUb(double* gains, IsacBitstream* stream, int* indices);
// The same without writing the gains back.
void MorvaIsac_StoreLpcGainUb(const double* gains, IsacBitstream* stream);
// Codes stored upper-band shape indices (8 or 16) and one set of 6 gain
// indices as the encoders do.
void MorvaIsac_EncodeLpcUbShapeIndices(const int* indices, int bandwidth, IsacBitstream* stream);
void MorvaIsac_EncodeLpcGainUbIndices(const int* indices, IsacBitstream* stream);
// rows: 6 (bandwidth 12) or 13 (16) rows of 5 with the gains in slot 0 of
// rows 0..5 or 1..12. 0, -6680, or -1 for another bandwidth.
int MorvaIsac_DecodeInterpolLpcUb(IsacBitstream* stream, double* rows, int bandwidth);

#endif  // MORVA_AUDIO_CODECS_ISAC_LPCCODING_H_
