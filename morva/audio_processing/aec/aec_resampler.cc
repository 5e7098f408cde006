/*
 * Estimates the clock drift from raw skew values and resamples blocks of samples by a given factor
 * with linear interpolation. One AecResampler carries both states between calls: the sample
 * history with the fractional read position, and the collected skew values with their estimate.
 * Resampling does not read the stored estimate; the caller passes the skew in.
 */
#include "morva/audio_processing/aec/aec_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

int MorvaAec_CreateResampler(AecResampler** resampler) {
  if (resampler == nullptr) return -1;
  *resampler = new (std::nothrow) AecResampler();
  return *resampler == nullptr ? -1 : 0;
}

int MorvaAec_InitResampler(AecResampler* resampler, int deviceSampleRateHz) {
  if (resampler == nullptr) return -1;
  *resampler = AecResampler{};
  resampler->deviceSampleRateHz = deviceSampleRateHz;
  return 0;
}

int MorvaAec_FreeResampler(AecResampler* resampler) {
  if (resampler == nullptr) return -1;
  delete resampler;
  return 0;
}

int MorvaAec_ResampleLinear(AecResampler* resampler, const int16_t* in,
                            int size, float skew, int16_t* out, int* size_out) {
  // Bounded on both sides: more input than the buffer's room after its
  // history would be copied past its end, and more outputs than the caller's
  // room (a skew near -0.5 makes about twice as many) written past that.
  if (size < 0 || size > kResamplerMaxInput) return -1;
  int16_t* buffer = resampler->buffer;
  // One sample of delay: y[0] is the last sample of the previous call.
  std::memcpy(buffer + kResamplerHistory + 1, in, size * sizeof(int16_t));
  const int16_t* y = buffer + kResamplerHistory;
  const float be = 1.0f + skew;
  int m = 0;
  float t = resampler->position;
  // With skew 0.5 and 80 inputs from position 0, t runs 0, 1.5, ... 79.5 and gives 54 outputs; t
  // ends at 81, so the next call starts at position 1.
  while (static_cast<int>(t) < size && m < kResamplerMaxOutput) {
    const int k = static_cast<int>(t);
    const float v = y[k] + (t - k) * (y[k + 1] - y[k]);
    out[m] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    ++m;
    // Computed from m rather than by repeated addition, so rounding errors do not pile up.
    t = be * m + resampler->position;
  }
  *size_out = m;
  resampler->position = t - size;
  // Moves the newest sample to index kResamplerHistory, where the next call reads it as y[0].
  std::memmove(buffer, buffer + size,
               (kResamplerBufferSize - size) * sizeof(int16_t));
  return 0;
}

int MorvaAec_GetSkew(AecResampler* resampler, int raw_skew, float* skew_est) {
  int err = 0;
  // While values are collected, skew_est is not written, so the caller must preset it.
  if (resampler->skewDataIndex < kEstimateLengthFrames) {
    resampler->skewData[resampler->skewDataIndex] = raw_skew;
    resampler->skewDataIndex++;
  } else if (resampler->skewDataIndex == kEstimateLengthFrames) {
    err = MorvaAec_EstimateSkew(resampler->skewData, kEstimateLengthFrames,
                                resampler->deviceSampleRateHz, skew_est);
    // After a failed estimate this stores 0, and later calls return that 0 without an error.
    resampler->skewEstimate = *skew_est;
    resampler->skewDataIndex++;
  } else {
    *skew_est = resampler->skewEstimate;
  }
  return err;
}

int MorvaAec_EstimateSkew(const int* raw_skew, int size, int deviceSampleRateHz,
                          float* skew_est) {
  const int outer = static_cast<int>(0.04 * deviceSampleRateHz);
  const int inner = static_cast<int>(0.0025 * deviceSampleRateHz);
  *skew_est = 0.0f;
  float sum = 0.0f;
  int count = 0;
  for (int i = 0; i < size; ++i) {
    if (raw_skew[i] < outer && raw_skew[i] > -outer) {
      sum += raw_skew[i];
      ++count;
    }
  }
  if (count == 0) return -1;
  const float avg = sum / count;
  float dev = 0.0f;
  for (int i = 0; i < size; ++i) {
    if (raw_skew[i] < outer && raw_skew[i] > -outer) dev += std::fabs(raw_skew[i] - avg);
  }
  dev /= count;
  // The extra 1 keeps the window open when all values agree: avg 50 and dev 0 still accept 50
  // between 49 and 51.
  const int upper = static_cast<int>(avg + 5 * dev + 1);
  const int lower = static_cast<int>(avg - 5 * dev - 1);
  float x = 0, x2 = 0, y = 0, xy = 0, cum_sum = 0;
  int n = 0;
  for (int i = 0; i < size; ++i) {
    const int v = raw_skew[i];
    if ((v < inner && v > -inner) || (v < upper && v > lower)) {
      ++n;
      cum_sum += v;
      x += n;
      x2 += static_cast<float>(n) * n;
      y += cum_sum;
      xy += n * cum_sum;
    }
  }
  if (n == 0) return -1;
  // Least-squares slope: three skews of 3 accumulate to 3, 6, 9 and give (42 - 2 * 18) / (14 - 2 *
  // 6) = 3. A single accepted value makes the denominator 0 and the estimate 0.
  const float x_avg = x / n;
  const float denom = x2 - x_avg * x;
  *skew_est = denom != 0.0f ? (xy - x_avg * y) / denom : 0.0f;
  return 0;
}
