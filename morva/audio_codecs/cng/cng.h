// Comfort noise: during silence the sender replaces speech by occasional
// silence descriptors (SID frames: one level byte, then one byte per
// reflection coefficient of a short all-pole envelope) that describe the
// background noise. The encoder analyses 10 ms blocks and emits a SID at most
// once per interval; the decoder instance is made and initialised here and
// driven by the jitter buffer.
#ifndef MORVA_AUDIO_CODECS_CNG_CNG_H_
#define MORVA_AUDIO_CODECS_CNG_CNG_H_

#include <cstdint>

#include "morva/audio_codecs/common/freememory.h"

// Error codes kept in the instances.
constexpr int16_t kCngErrorNotInitialised = 6120;
constexpr int16_t kCngErrorTooManyCoefficients = 6130;
constexpr int16_t kCngErrorTooManySamples = 6140;
constexpr int16_t kCngErrorBadFrequency = 6150;
constexpr int16_t kCngErrorDecoderNotInitialised = 6220;

constexpr int kCngMaxCoefficients = 12;
constexpr int kCngMaxSamples = 640;
constexpr int kCngMaxSidBytes = kCngMaxCoefficients + 1;

// Energy per sample that each level byte stands for, in steps of 1 dB.
extern const int32_t kCngLevelThresholds[94];

struct CngEncoderState {
  int16_t order;               // reflection coefficients, 1..12
  int16_t sampling_frequency;  // Hz
  int16_t sid_interval;        // ms
  int16_t since_sid;           // ms since the last SID
  int32_t energy;              // smoothed energy per sample
  int16_t refl[13];            // smoothed reflection coefficients, Q15
  int32_t corr[13];            // autocorrelation of the last analysed block
  int16_t seed;
  int16_t error_code;
  int16_t initialised;
};

struct CngDecoderState {
  uint32_t seed;
  int32_t target_energy;
  int32_t energy;
  int16_t target_refl[13];
  int16_t refl[13];
  int16_t filter_high[13];  // the synthesis filter's last outputs, high and low parts
  int16_t filter_low[13];
  int16_t order;
  int16_t target_scale;  // the excitation gain for the target
  int16_t scale;         // the excitation gain in use
  int16_t error_code;
  int16_t initialised;
};

// 0 and a new, uninitialised instance (error code 0) in |*inst|; -1 when
// memory runs out. Release with FreeMemory.
int16_t MorvaCng_CreateEncoder(CngEncoderState** inst);
int16_t MorvaCng_CreateDecoder(CngDecoderState** inst);

// Clears the instance, then prepares it: 0, or -1 with 6130 for a number of
// coefficients outside 1..12 or with 6150 for a frequency <= 0 (the instance
// left cleared and uninitialised).
int16_t MorvaCng_InitEncoder(CngEncoderState* inst, int16_t fs, int16_t interval, int16_t order);
int16_t MorvaCng_InitDecoder(CngDecoderState* inst);

// Analyses a block of |n| samples; writes a SID into |sid| (room for 13
// bytes) when one is due or |force| is set. Returns the SID length (0 when
// none), or -1 with 6120 before initialisation or 6140 for a block of
// more than 640 samples or none (the instance otherwise unchanged).
int16_t MorvaCng_Encode(CngEncoderState* inst, const int16_t* speech, int16_t n, uint8_t* sid,
                        int16_t* sid_length, int16_t force);

// Takes in one SID of |length| bytes (from 1): its level (clamped to 93)
// sets the target energy to 5/8 of that level's table entry, and the bytes
// after it the target reflection coefficients: 12 as signed upper bytes
// when the SID is 14 bytes or more, else length - 1 as upper bytes plus 127;
// the others are 0. 0, or -1 with 6220 when the decoder is not initialised;
// an empty SID changes nothing.
int16_t MorvaCng_UpdateSid(CngDecoderState* inst, const uint8_t* sid, int16_t length);

// Writes |length| samples of noise: the energy and reflection coefficients
// in use move toward their targets (faster, and the gain straight to the
// target's, when |new_period| starts one), and white noise at that gain
// drives the all-pole filter of the coefficients. 0, or -1 with 6140 for
// more than 640 samples or with 6220 when the decoder is not initialised.
int16_t MorvaCng_Generate(CngDecoderState* inst, int16_t* out, int16_t length, int16_t new_period);

// The decoder's last error code.
int16_t MorvaCng_GetErrorCodeDec(const CngDecoderState* inst);

#endif  // MORVA_AUDIO_CODECS_CNG_CNG_H_
