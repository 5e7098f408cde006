// The plain-function interface of the adaptive sub-band speech codec: an
// instance created and initialised by the caller takes 10 ms blocks of 16-bit
// audio and returns a payload whenever a 30 or 60 ms packet is complete,
// decodes payloads back to audio, feeds received packets to its bandwidth
// estimator and lets the caller fix the rate (instantaneous mode) or leave it
// to the estimator (channel-adaptive mode).
//
// Payloads of this codec decode only with this system's tables. At 32 kHz
// the instance splits the input with the QMF bank and codes the upper band
// over 8-12 or 8-16 kHz in a CRC-protected chunk after the lower band.
//
// All operations return 0 or a count on success and -1 on failure, with the
// reason in the instance's error code (MorvaIsac_GetErrorCode).
#ifndef MORVA_AUDIO_CODECS_ISAC_ISAC_H_
#define MORVA_AUDIO_CODECS_ISAC_ISAC_H_

#include <cstdint>

#include "morva/audio_codecs/isac/bandwidthestimator.h"
#include "morva/audio_codecs/isac/lowerband.h"
#include "morva/audio_codecs/isac/ratemodel.h"
#include "morva/audio_codecs/isac/upperband.h"

enum IsacApiError {
  kIsacModeMismatch = 6020,
  kIsacDisallowedCodingMode = 6420,
  kIsacEncoderNotInitiated = 6410,
  kIsacDecoderNotInitiated = 6610,
  kIsacEmptyPacket = 6620,
  kIsacLengthMismatch = 6730,
  kIsacDisallowedEncoderBandwidth = 6040,
  kIsacInvalidSampleRate = 6050,
};

struct IsacInstance {
  int16_t error_code;
  int16_t init_flags;  // bit 0 decoder, bit 1 encoder
  int coding_mode;
  int encoder_rate_khz;
  int decoder_rate_khz;
  int bandwidth_khz;
  int bottleneck;
  double max_delay;
  int16_t max_payload_size;
  int16_t max_rate_bytes;
  int16_t upper_reset_count;
  int32_t analysis_state1[6];
  int32_t analysis_state2[6];
  int32_t synthesis_state1[6];
  int32_t synthesis_state2[6];
  uint32_t filler_seed;
  IsacLowerBandEncoder lower_encoder;
  IsacLowerBandDecoder lower_decoder;
  IsacUpperBandEncoder upper_encoder;
  IsacUpperBandDecoder upper_decoder;
  IsacBandwidthEstimator bwe;
  IsacRateModel rate_model;
};

int16_t MorvaIsac_Create(IsacInstance** instance);
int16_t MorvaIsac_EncoderInit(IsacInstance* instance, int16_t coding_mode);
// 160 (16 kHz) or 320 (32 kHz) samples; encoded: at least 600 bytes.
int16_t MorvaIsac_Encode(IsacInstance* instance, const int16_t* samples, uint8_t* encoded);
int16_t MorvaIsac_DecoderInit(IsacInstance* instance);
// decoded: at least 960 samples at 16 kHz, 1920 at 32 kHz.
int16_t MorvaIsac_Decode(IsacInstance* instance, const uint8_t* encoded, int16_t length,
                         int16_t* decoded, int16_t* speech_type);
int16_t MorvaIsac_DecodeRedundant(IsacInstance* instance, const uint8_t* encoded,
                                  int16_t length, int16_t* decoded, int16_t* speech_type);
int16_t MorvaIsac_UpdateBwEstimate(IsacInstance* instance, const uint8_t* encoded,
                                   int32_t packet_size, uint16_t sequence_number,
                                   uint32_t send_time, uint32_t arrival_time);
int16_t MorvaIsac_Control(IsacInstance* instance, int32_t rate, int16_t frame_ms);
int16_t MorvaIsac_ControlBwe(IsacInstance* instance, int32_t rate, int16_t frame_ms,
                             int16_t enforce_frame_size);
int16_t MorvaIsac_GetDownLinkBwIndex(IsacInstance* instance, int16_t* bandwidth_index,
                                     int16_t* jitter_flag);
int16_t MorvaIsac_UpdateUplinkBw(IsacInstance* instance, int16_t bandwidth_index);
int16_t MorvaIsac_GetNewFrameLen(IsacInstance* instance);
int16_t MorvaIsac_GetErrorCode(IsacInstance* instance);
int16_t MorvaIsac_GetUplinkBw(IsacInstance* instance, int32_t* bottleneck);
int16_t MorvaIsac_SetMaxPayloadSize(IsacInstance* instance, int16_t bytes);
int16_t MorvaIsac_SetMaxRate(IsacInstance* instance, int32_t rate);
int16_t MorvaIsac_GetRedPayload(IsacInstance* instance, uint8_t* encoded);
int16_t MorvaIsac_SetEncSampRate(IsacInstance* instance, int rate_khz);
int16_t MorvaIsac_SetDecSampRate(IsacInstance* instance, int rate_khz);
int MorvaIsac_EncSampRate(IsacInstance* instance);
int MorvaIsac_DecSampRate(IsacInstance* instance);
int16_t MorvaIsac_GetNewBitStream(IsacInstance* instance, int16_t bandwidth_index,
                                  int16_t jitter_flag, int32_t rate, uint8_t* encoded,
                                  int16_t redundant);
int16_t MorvaIsac_GetCrc(const uint8_t* bytes, int16_t length, uint32_t* crc);

// Rate allocation of a total rate over the two bands: 0, or -1 above 56000.
int16_t MorvaIsac_RateAllocation(int32_t rate, double* lower_rate, double* upper_rate,
                                 int* bandwidth_khz);
void MorvaIsac_UpdatePayloadSizeLimit(IsacInstance* instance);
// Lower-band bottleneck and frame length: 0, -6030 or -6040.
int16_t MorvaIsac_ControlLb(IsacLowerBandEncoder* encoder, double rate, int16_t frame_ms);
// Upper-band bottleneck: 0 or -6030.
int16_t MorvaIsac_ControlUb(IsacUpperBandEncoder* encoder, double rate);
// Re-encodes the stored lower band of the last packet with its spectrum and
// LPC gains scaled by `scale` (Q0 float, at most 1) and the bandwidth index.
int MorvaIsac_EncodeStoredDataLb(const IsacStoredDataLb* stored, IsacBitstream* stream,
                                 int16_t bandwidth_index, float scale);

#endif  // MORVA_AUDIO_CODECS_ISAC_ISAC_H_
