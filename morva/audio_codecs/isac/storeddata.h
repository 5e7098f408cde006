// What the encoders keep of the last packet so that it can be written again
// at a lower level without a new analysis: quantisation indices, the
// quantised LPC rows and the spectrum as coded.
#ifndef MORVA_AUDIO_CODECS_ISAC_STOREDDATA_H_
#define MORVA_AUDIO_CODECS_ISAC_STOREDDATA_H_

#include <cstdint>

#include "morva/audio_codecs/isac/bitstream.h"

constexpr int kIsacLpcShapeCoefficients = 108;
constexpr int kIsacLpcGainCoefficients = 12;

// Lower band; two slots, one per 30 ms frame of a 60 ms packet.
struct IsacStoredDataLb {
  int start_index;
  int16_t frame_length;
  int pitch_gain_index[2];
  double mean_pitch_gain[2];
  int pitch_lag_index[2][4];
  int lpc_shape_index[2][kIsacLpcShapeCoefficients];
  int lpc_gain_index[2][kIsacLpcGainCoefficients];
  double low_rows[2][6 * 13];
  double high_rows[2][6 * 7];
  int16_t real[2][240];
  int16_t imag[2][240];
  int16_t average_pitch_gain[2];
};

struct IsacStoredDataUb {
  int lpc_shape_index[16];
  double lpc_gains[12];
  int lpc_gain_index[2][6];
  IsacBitstream stream_before_spectrum;
  int16_t real[240];
  int16_t imag[240];
};

#endif  // MORVA_AUDIO_CODECS_ISAC_STOREDDATA_H_
