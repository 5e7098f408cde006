// Wideband sub-band ADPCM speech coding: 16000 samples per second split by a
// 24-tap quadrature mirror filter into a lower and an upper band, coded with 6
// and 2 bits per sample pair (64 kbit/s), or 5 and 2 (56 kbit/s) or 4 and 2
// (48 kbit/s). Also an 8 kHz mode (lower band only, one code per sample), a
// packed bit stream for the 7- and 6-bit codes and a test mode that bypasses
// the filter bank. One state per direction and channel.
//
// Only the QMF coefficients, the 4-bit inverse quantiser and the upper band's
// decision threshold are the standard's; the other quantiser and adaptation
// tables are our own design (see g722.cc), so streams interoperate only with
// this codec.
#ifndef MORVA_AUDIO_CODECS_G722_G722_H_
#define MORVA_AUDIO_CODECS_G722_G722_H_

#include <cstdint>

#include "morva/audio_codecs/common/freememory.h"

// Options of MorvaG722_ResetState.
constexpr int kG722Sample8000 = 0x0001;  // lower band only, 8 kHz samples
constexpr int kG722Packed = 0x0002;      // pack 7- and 6-bit codes

struct G722Band {
  int32_t s;      // signal estimate
  int32_t sp;     // its pole part
  int32_t sz;     // its zero part
  int32_t r[3];   // reconstructed signal, r[1] the latest
  int32_t a[3];   // pole coefficients
  int32_t ap[3];  // their new values before they are taken over
  int32_t p[3];   // partial reconstructed signal
  int32_t d[7];   // quantised differences, d[1] the latest
  int32_t b[7];   // zero coefficients
  int32_t bp[7];  // their new values
  int32_t sg[7];  // signs of d (-1 or 0)
  int32_t nb;     // log scale factor
  int32_t det;    // scale factor
};

struct G722State {
  int32_t test_mode;  // 1: no filter bank, samples go straight to the bands
  int32_t packed;     // 1: codes packed into a bit stream
  int32_t eight_k;    // 1: lower band only
  int32_t bits_per_sample;  // 8, 7 or 6
  int32_t x[24];      // filter-bank history
  G722Band band[2];   // lower, upper
  uint32_t in_buffer;
  int32_t in_bits;
  uint32_t out_buffer;
  int32_t out_bits;
};

// Allocates a state (not yet reset) into |*state|: 0, or -1 when memory runs
// out. Release it with FreeMemoryReturnZero.
int16_t MorvaG722_CreateState(G722State** state);

// Resets for 64 kbit/s, 16 kHz, packing requested: 0, or -1 for no state.
int16_t MorvaG722_InitState(G722State* state);

// Resets |state| (or a newly allocated one when null) for |rate| (48000: 6
// bits per code, 56000: 7, anything else: 8) and |options|. Returns the
// state, or null when it could not be allocated.
G722State* MorvaG722_ResetState(G722State* state, int rate, int options);

// Encodes |len| samples; returns the bytes written to |encoded|, or -1 (and
// nothing written, the state unchanged) for a negative count or, outside the
// 8 kHz mode, an odd one (the coder takes sample pairs).
int16_t MorvaG722_Encode(G722State* state, const int16_t* speech, int16_t len,
                         uint8_t* encoded);

// Decodes |len| bytes into |decoded|, which has room for two samples per
// code (one in the 8 kHz mode; a packed 6-bit byte holds 8/6 codes). Returns
// the samples written and sets |speech_type| to 1, or -1 for a negative
// length or one whose samples would not fit a 16-bit count (nothing
// written).
int16_t MorvaG722_Decode(G722State* state, const uint8_t* encoded, int16_t len,
                         int16_t* decoded, int16_t* speech_type);

// The coding loops behind Encode and Decode, with the same checks.
int16_t MorvaG722_EncodeCore(G722State* state, uint8_t* encoded,
                             const int16_t* speech, int16_t len);
int16_t MorvaG722_DecodeCore(G722State* state, int16_t* decoded,
                             const uint8_t* encoded, int16_t len);

// Adapts band |band| (0 lower, 1 upper) of |state| to the quantised difference
// |d| and forms its next signal estimate.
void MorvaG722_UpdatePredictor(int band, G722State* state, int d);

#endif  // MORVA_AUDIO_CODECS_G722_G722_H_
