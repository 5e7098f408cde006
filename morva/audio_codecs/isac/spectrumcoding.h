// Spectrum coding of the sub-band codec: each band's 240 complex Q7 values
// are quantised with a subtractive dither to multiples of 128, an order-6
// autoregressive envelope of the quantised values is sent as six reflection
// coefficients and a gain, and the values are coded with the logistic model
// scaled by that envelope. All envelope arithmetic is fixed point, the same
// on both sides; the dither is seeded by the coder's range.
#ifndef MORVA_AUDIO_CODECS_ISAC_SPECTRUMCODING_H_
#define MORVA_AUDIO_CODECS_ISAC_SPECTRUMCODING_H_

#include <cstdint>

#include "morva/audio_codecs/isac/bitstream.h"

constexpr int kIsacSpectrumBins = 240;
constexpr int kIsacSpectrumValues = 480;
constexpr int kIsacEnvelopeBins = 120;
constexpr int kIsacArOrder = 6;

// cos[r][j] = round(512 cos(pi (r + 1) (j + 0.5) / 120)).
const int16_t (*MorvaIsac_SpectrumCosTable())[60];

extern const int16_t kIsacRcBoundaries[12];
extern const int16_t kIsacRcLevels[6][11];
extern const uint16_t kIsacRcCdfs[6][12];
extern const int32_t kIsacGainBoundaries[19];
extern const int32_t kIsacGainLevels[18];
extern const uint16_t kIsacGainCdf[19];

// average_pitch_gain_q12 selects the lower band's dither pattern.
int MorvaIsac_EncodeSpecLb(const int16_t* real, const int16_t* imag, IsacBitstream* stream,
                           int16_t average_pitch_gain_q12);
int MorvaIsac_EncodeSpecUb16(const int16_t* real, const int16_t* imag, IsacBitstream* stream);
int MorvaIsac_EncodeSpecUb12(const int16_t* real, const int16_t* imag, IsacBitstream* stream);
// Return the bytes so far, or -6690.
int MorvaIsac_DecodeSpecLb(IsacBitstream* stream, double* real, double* imag,
                           int16_t average_pitch_gain_q12);
int MorvaIsac_DecodeSpecUb16(IsacBitstream* stream, double* real, double* imag);
int MorvaIsac_DecodeSpecUb12(IsacBitstream* stream, double* real, double* imag);

// Helpers shared by both sides.
void MorvaIsac_GenerateDitherLb(int16_t* dither, uint32_t seed, int16_t average_pitch_gain_q12);
void MorvaIsac_GenerateDitherUb(int16_t* dither, uint32_t seed, int count);
// power: 120 values; correlation: 7.
void MorvaIsac_FindCorrelation(const uint32_t* power, int32_t* correlation);
// a: 7 Q12 coefficients; envelope: 120 values.
void MorvaIsac_FindInvArSpec(const int16_t* a, int32_t gain, int32_t* envelope);
// Integer square roots of the envelope, at least 1 each.
void MorvaIsac_EnvelopeMagnitude(const int32_t* envelope, uint16_t* magnitude);
// Quantises the six coefficients in place and codes their cells.
void MorvaIsac_EncodeRc(int16_t* rc_q15, IsacBitstream* stream);
int MorvaIsac_DecodeRc(IsacBitstream* stream, int16_t* rc_q15);
// Quantises the gain in place and codes its cell.
void MorvaIsac_EncodeGain2(int32_t* gain, IsacBitstream* stream);
int MorvaIsac_DecodeGain2(IsacBitstream* stream, int32_t* gain);

#endif  // MORVA_AUDIO_CODECS_ISAC_SPECTRUMCODING_H_
