// The audio coding module's holder of one resampler with a lock: 10 ms of
// audio from one rate to another, mono or interleaved stereo.
#ifndef MORVA_AUDIO_CODING_ACMRESAMPLER_H_
#define MORVA_AUDIO_CODING_ACMRESAMPLER_H_

#include <cstdint>

#include "morva/audio_processing/spl/resampler.h"

namespace morva {

class CriticalSectionWrapper;

class ACMResampler {
 public:
  ACMResampler();
  ~ACMResampler();
  ACMResampler(const ACMResampler&) = delete;
  ACMResampler& operator=(const ACMResampler&) = delete;

  // 10 ms of |channels| (1 or 2) channels at |in_freq_hz| into |out_audio|
  // (room for channels x 480 samples) at |out_freq_hz|: the samples per
  // channel written, or -1 for a pair of rates the resampler lacks.
  int16_t Resample10Msec(const int16_t* in_audio, int32_t in_freq_hz, int16_t* out_audio,
                         int32_t out_freq_hz, uint8_t channels);

 private:
  Resampler resampler_;
  CriticalSectionWrapper* lock_;
};

}  // namespace morva

#endif  // MORVA_AUDIO_CODING_ACMRESAMPLER_H_
