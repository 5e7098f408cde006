// Frame coding of the lower band (0 to 8 kHz at 16 kHz): the encoder
// collects 10 ms blocks into 30 ms frames, analyses each (band split, pitch,
// LPC), whitens it, transforms it into a spectrum and writes every parameter
// into the packet, scaling the frame down and re-coding it when the packet
// would pass its byte budget; a packet holds one frame (30 ms) or two
// (60 ms). The decoder reverses the chain.
#ifndef MORVA_AUDIO_CODECS_ISAC_LOWERBAND_H_
#define MORVA_AUDIO_CODECS_ISAC_LOWERBAND_H_

#include <cstdint>

#include "morva/audio_codecs/isac/bitstream.h"
#include "morva/audio_codecs/isac/fft.h"
#include "morva/audio_codecs/isac/filterbanks.h"
#include "morva/audio_codecs/isac/lpcanalysis.h"
#include "morva/audio_codecs/isac/pitchanalysis.h"
#include "morva/audio_codecs/isac/pitchfilter.h"
#include "morva/audio_codecs/isac/storeddata.h"

constexpr int kIsacErrorFrameTooLong = 6450;

struct IsacLowerBandEncoder {
  IsacBitstream stream;
  IsacMaskingState masking;
  IsacAnalysisFilterbankState analysis;
  IsacPitchFilterState prefilter;
  IsacPitchAnalysisState pitch_analysis;
  IsacFftState fft;
  IsacStoredDataLb stored;
  float buffer[kIsacFrameSamples];
  int buffer_index;
  int frame_number;
  int16_t current_frame_length;
  int16_t new_frame_length;
  double bottleneck;
  double quality;
  int16_t payload_limit_30;
  int16_t payload_limit_60;
  int16_t enforce_frame_size;
  int16_t last_bandwidth_index;
};

struct IsacLowerBandDecoder {
  IsacBitstream stream;
  IsacMaskingState masking;
  IsacSynthesisFilterbankState synthesis;
  IsacPitchFilterState postfilter;
  IsacFftState fft;
};

void MorvaIsac_InitMasking(IsacMaskingState* state);
void MorvaIsac_InitPreFilterbank(IsacAnalysisFilterbankState* state);
void MorvaIsac_InitPostFilterbank(IsacSynthesisFilterbankState* state);
void MorvaIsac_InitPitchFilter(IsacPitchFilterState* state);

// Band states, frame counters and limits as after encoder initialisation;
// new_frame_length 480 or 960.
void MorvaIsac_InitLowerBandEncoder(IsacLowerBandEncoder* encoder, int16_t new_frame_length);
void MorvaIsac_InitLowerBandDecoder(IsacLowerBandDecoder* decoder);

// 160 samples. 0 while the packet is incomplete, its length when complete,
// or a negative error code. coding_mode 0 is channel-adaptive.
int MorvaIsac_EncodeLb(const float* samples, IsacLowerBandEncoder* encoder, int coding_mode,
                       int16_t bandwidth_index);
// Decodes the payload loaded into the decoder's bit stream into up to 960
// samples. Returns the bytes consumed or a negative error code.
int MorvaIsac_DecodeLb(float* output, IsacLowerBandDecoder* decoder, int16_t* frame_length,
                       int16_t redundant);

#endif  // MORVA_AUDIO_CODECS_ISAC_LOWERBAND_H_
