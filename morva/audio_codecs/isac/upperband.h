// Frame coding of the upper band of super-wideband operation (the QMF high
// band, 8 to 16 kHz of the input, at 16 kHz): bandwidth 16 codes all of it,
// bandwidth 12 only what the analysis filter bank puts into its high output.
// Fourth-order LPC, no pitch, a rate control of its own; always 30 ms.
#ifndef MORVA_AUDIO_CODECS_ISAC_UPPERBAND_H_
#define MORVA_AUDIO_CODECS_ISAC_UPPERBAND_H_

#include <cstdint>

#include "morva/audio_codecs/isac/bitstream.h"
#include "morva/audio_codecs/isac/fft.h"
#include "morva/audio_codecs/isac/filterbanks.h"
#include "morva/audio_codecs/isac/lpcanalysis.h"
#include "morva/audio_codecs/isac/storeddata.h"

constexpr int kIsacUpperBufferSize = 1008;
constexpr int kIsacUpperLookahead = 48;

struct IsacUpperBandEncoder {
  IsacBitstream stream;
  IsacMaskingState masking;
  IsacAnalysisFilterbankState analysis;
  IsacFftState fft;
  IsacStoredDataUb stored;
  double bottleneck;
  int16_t max_payload_size;
  int16_t bytes_used;
  float buffer[kIsacUpperBufferSize];
  int buffer_index;
  double last_lpc[4];  // previous frame's last analysed polynomial, a1..a4
};

struct IsacUpperBandDecoder {
  IsacBitstream stream;
  IsacMaskingState masking;
  IsacSynthesisFilterbankState synthesis;
  IsacFftState fft;
};

// bandwidth 12 or 16.
void MorvaIsac_InitUpperBandEncoder(IsacUpperBandEncoder* encoder, int bandwidth);
void MorvaIsac_InitUpperBandDecoder(IsacUpperBandDecoder* decoder);
// The polynomial of the bandwidth-16 mean LAR vector.
void MorvaIsac_UpperBandMeanPoly(double* a);

// 160 samples; 0 while the frame is incomplete, the payload length, or a
// negative error (-6450 when it does not fit).
int MorvaIsac_EncodeUb16(const float* samples, IsacUpperBandEncoder* encoder, int32_t jitter);
int MorvaIsac_EncodeUb12(const float* samples, IsacUpperBandEncoder* encoder, int32_t jitter);
// Decodes the payload loaded into the decoder's bit stream, after its jitter
// flag and bandwidth, into 480 samples. Bytes consumed or a negative error.
int MorvaIsac_DecodeUb16(float* output, IsacUpperBandDecoder* decoder, int16_t redundant);
int MorvaIsac_DecodeUb12(float* output, IsacUpperBandDecoder* decoder, int16_t redundant);

// (r v + 0.5) truncated towards zero: the upper band's spectrum scaling.
int16_t MorvaIsac_ScaleUpperSpectrumValue(double r, int16_t v);

// Re-encoding of the stored upper band (the last packet's).
int MorvaIsac_EncodeStoredDataUb12(const IsacStoredDataUb* stored, IsacBitstream* stream,
                                   int32_t jitter, float scale);
int MorvaIsac_EncodeStoredDataUb16(const IsacStoredDataUb* stored, IsacBitstream* stream,
                                   int32_t jitter, float scale);
// The last payload's jitter flag, bandwidth and LPC with its spectrum halved.
int MorvaIsac_RedundantEncodeUb(const IsacStoredDataUb* stored, IsacBitstream* stream,
                                int bandwidth);

#endif  // MORVA_AUDIO_CODECS_ISAC_UPPERBAND_H_
