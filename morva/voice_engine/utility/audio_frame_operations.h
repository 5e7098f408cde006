// Operations on 16-bit sample buffers and frames: mixing with saturation,
// mono and stereo conversion, swapping channels, muting, scaling, and the
// energy and fades the conference mixer uses. None allocates.
#ifndef MORVA_VOICE_ENGINE_UTILITY_AUDIO_FRAME_OPERATIONS_H_
#define MORVA_VOICE_ENGINE_UTILITY_AUDIO_FRAME_OPERATIONS_H_

#include <cstdint>

#include "morva/audio_processing/audio_frame.h"

namespace morva {

class AudioFrameOperations {
 public:
  // Length of the fades of RampIn and RampOut, in interleaved samples.
  static constexpr int kRampLength = 80;

  // Adds |source_len| samples of |source| into |target| with saturation: a
  // mono source into both channels of a stereo target, a stereo source into
  // a mono target as the average of each pair, otherwise sample by sample.
  static void MixWithSat(int16_t target[], int target_channels, const int16_t source[],
                         int source_channels, int source_len);

  // Each left and right sample of |dst| takes the mono sample; returns
  // |samples_per_channel|.
  static int MonoToStereo(const int16_t* src, int samples_per_channel, int16_t* dst);
  // A mono frame becomes stereo in place; -1 (unchanged) unless it is mono
  // with 2 x samples per channel below 3840.
  static int MonoToStereo(AudioFrame& frame);
  // Each mono sample is the average of its pair; returns
  // |samples_per_channel|.
  static int StereoToMono(const int16_t* src, int samples_per_channel, int16_t* dst);

  static void SwapStereoChannels(AudioFrame& frame);
  // Silent samples and an energy of 0.
  static void Mute(AudioFrame& frame);
  // Panning gains (0..1) on a stereo frame, truncated; -1 for other frames.
  static int Scale(float left, float right, AudioFrame& frame);
  // Every sample times |scale|, truncated and clamped to 16 bits; 0.
  static int ScaleWithSat(float scale, AudioFrame& frame);

  // Fills in the energy when it is not computed yet: the sum of squares of
  // the first samples_per_channel_ samples, at most 0xFFFFFFFE (all ones
  // keeps meaning "not computed").
  static void CalculateEnergy(AudioFrame& frame);
  // Fades the first kRampLength interleaved samples in, sample i by gain
  // round(i / 79, 4), truncated toward zero.
  static void RampIn(AudioFrame& frame);
  // Fades them out by the gains in reverse and silences every later sample
  // of every channel.
  static void RampOut(AudioFrame& frame);
  // The gain of ramp step |i| in ten-thousandths (0 .. 10000).
  static int RampGain(int i);
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_UTILITY_AUDIO_FRAME_OPERATIONS_H_
