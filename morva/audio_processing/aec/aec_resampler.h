// Clock-drift estimate and linear resampling of the echo canceller's far end.
#ifndef MORVA_AUDIO_PROCESSING_AEC_AEC_RESAMPLER_H_
#define MORVA_AUDIO_PROCESSING_AEC_AEC_RESAMPLER_H_

#include <cstdint>

constexpr int kResamplerBufferSize = 320;
constexpr int kResamplerHistory = 80;
constexpr int kEstimateLengthFrames = 400;
// Largest count of input samples per call (one 10 ms frame at 16 kHz).
constexpr int kResamplerMaxInput = 160;
// Largest output per call: the slowest factor, 1 + skew = 0.5, doubles it.
constexpr int kResamplerMaxOutput = 2 * kResamplerMaxInput;

struct AecResampler {
  int16_t buffer[kResamplerBufferSize];
  float position;
  int deviceSampleRateHz;
  int skewData[kEstimateLengthFrames];
  int skewDataIndex;
  float skewEstimate;
};

int MorvaAec_CreateResampler(AecResampler** resampler);
int MorvaAec_InitResampler(AecResampler* resampler, int deviceSampleRateHz);
int MorvaAec_FreeResampler(AecResampler* resampler);

// Resamples |size| (at most kResamplerMaxInput) samples by 1 + |skew|
// (skew in -0.5..1.0) into |out| (room for kResamplerMaxOutput); the count
// goes to |size_out|. -1 for a size out of range.
int MorvaAec_ResampleLinear(AecResampler* resampler, const int16_t* in,
                            int size, float skew, int16_t* out, int* size_out);

// Calls 1..400 collect |raw_skew|; call 401 estimates once; later calls
// return that estimate. -1 when the estimate could not be made.
int MorvaAec_GetSkew(AecResampler* resampler, int raw_skew, float* skew_est);

// Slope of the cumulative drift of |raw_skew| against time, outliers left
// out. -1 (estimate 0) when no value is usable.
int MorvaAec_EstimateSkew(const int* raw_skew, int size, int deviceSampleRateHz,
                          float* skew_est);

#endif  // MORVA_AUDIO_PROCESSING_AEC_AEC_RESAMPLER_H_
