// Block-by-block estimate of the delay between the far-end signal and its
// echo in the near end. Each spectrum is reduced to 32 bits, one per band
// (bins 12..43): is the band above its long-term mean? The near-end bits are
// compared with a history of far-end bits by counting differing bits; the
// delay whose smoothed count is clearly the smallest is reported.
#ifndef MORVA_AUDIO_PROCESSING_UTILITY_DELAY_ESTIMATOR_H_
#define MORVA_AUDIO_PROCESSING_UTILITY_DELAY_ESTIMATOR_H_

#include <cstdint>
#include <vector>

constexpr int kDelayEstimatorBandFirst = 12;
constexpr int kDelayEstimatorBands = 32;
// A spectrum needs the bins up to the last band's.
constexpr int kDelayEstimatorMinSpectrumSize =
    kDelayEstimatorBandFirst + kDelayEstimatorBands;

struct BinaryDelayEstimator {
  std::vector<int32_t> mean_bit_counts;  // smoothed difference per delay, Q9
  std::vector<int32_t> far_bit_counts;   // set bits of each far spectrum
  std::vector<int32_t> bit_counts;       // this block's difference per delay
  std::vector<uint32_t> binary_far_history;   // newest first
  std::vector<uint32_t> binary_near_history;  // newest first
  int32_t minimum_probability;     // Q9
  int32_t last_delay_probability;  // Q9
  int32_t last_delay;              // blocks; -2 before the first estimate
  int32_t history_size;            // maximum delay + look-ahead
  int32_t near_history_size;       // look-ahead + 1
};

// Long-term mean of one bin: Q15 for the fixed-point entry, a float for
// the float entry.
union DelayEstimatorMean {
  int32_t q15;
  float value;
};

struct DelayEstimator {
  std::vector<DelayEstimatorMean> mean_far_spectrum;
  std::vector<DelayEstimatorMean> mean_near_spectrum;
  int32_t far_spectrum_initialized;
  int32_t near_spectrum_initialized;
  int32_t spectrum_size;
  BinaryDelayEstimator binary_handle;
};

// Null when |spectrum_size| is below 44, either length is negative,
// |max_delay| + |lookahead| is below 2 or memory runs out.
DelayEstimator* Morva_CreateDelayEstimator(int spectrum_size, int max_delay,
                                           int lookahead);
void Morva_FreeDelayEstimator(DelayEstimator* handle);
// -1 for null, else 0.
int Morva_InitDelayEstimator(DelayEstimator* handle);

// Magnitude spectra in Q(far_q) and Q(near_q). The delay in blocks with the
// look-ahead included, -2 while no estimate has been accepted, or -1 for a
// null argument, another spectrum size than created with, or a Q outside
// 0..15.
int Morva_DelayEstimatorProcessFix(DelayEstimator* handle,
                                   const uint16_t* far_spectrum,
                                   const uint16_t* near_spectrum,
                                   int spectrum_size, int far_q, int near_q);
int Morva_DelayEstimatorProcessFloat(DelayEstimator* handle,
                                     const float* far_spectrum,
                                     const float* near_spectrum,
                                     int spectrum_size);

#endif  // MORVA_AUDIO_PROCESSING_UTILITY_DELAY_ESTIMATOR_H_
