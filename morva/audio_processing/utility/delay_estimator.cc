/*
 * Estimates the delay between a far and a near signal from their magnitude spectra. Each spectrum
 * is reduced to one 32-bit word, a bit per band telling whether the band exceeds its running mean.
 * The near word is compared with a history of far words, and the differing bits are averaged for
 * each delay; a clear minimum among these means becomes the estimate. Create sizes the buffers,
 * Init must follow to set the starting values, and then one Process call is made per frame.
 */
#include "morva/audio_processing/utility/delay_estimator.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>

namespace {

// The most bits in which two 32-bit words can differ, so no mean can be worse.
constexpr int32_t kProbabilityStart = 16384;   // 32 in Q9
constexpr int32_t kMeanBitCountStart = 10240;  // 20 in Q9
constexpr int32_t kProbabilityLowerLimit = 8704;  // 17 in Q9
constexpr int32_t kProbabilityOffset = 1024;      // 2 in Q9
constexpr int32_t kProbabilityMinSpread = 2816;   // 5.5 in Q9

// value += difference >> shift, the shift applied to the magnitude so that
// negative differences move down as fast as positive ones move up.
int32_t DelayEstimatorSmooth(int32_t value, int32_t difference, int shift) {
  // An arithmetic shift would round negatives away from zero: for -100 and shift 6 it gives -2,
  // while this moves by -1.
  if (difference < 0) return value - ((-difference) >> shift);
  return value + (difference >> shift);
}

void InitBinaryDelayEstimator(BinaryDelayEstimator* self) {
  std::fill(self->bit_counts.begin(), self->bit_counts.end(), 0);
  std::fill(self->binary_far_history.begin(), self->binary_far_history.end(), 0u);
  std::fill(self->binary_near_history.begin(), self->binary_near_history.end(), 0u);
  std::fill(self->far_bit_counts.begin(), self->far_bit_counts.end(), 0);
  std::fill(self->mean_bit_counts.begin(), self->mean_bit_counts.end(),
            kMeanBitCountStart);
  self->minimum_probability = kProbabilityStart;
  self->last_delay_probability = kProbabilityStart;
  // Returned until a first candidate is accepted, and distinct from the -1 of refused arguments.
  self->last_delay = -2;
}

// Shifts |history| one place towards the old end and puts |value| first.
template <typename T>
void PushNewest(std::vector<T>* history, T value) {
  // The ranges overlap, so the copy must run from the old end. The oldest entry is dropped.
  std::copy_backward(history->begin(), history->end() - 1, history->end());
  (*history)[0] = value;
}

int ProcessBinarySpectrum(BinaryDelayEstimator* self, uint32_t far_binary,
                          uint32_t near_binary) {
  PushNewest(&self->binary_far_history, far_binary);
  // Kept in step with the far history, so that index i means the same frame in both.
  PushNewest(&self->far_bit_counts,
             static_cast<int32_t>(std::popcount(far_binary)));
  if (self->near_history_size > 1) {
    // The look-ahead delays the near end.
    PushNewest(&self->binary_near_history, near_binary);
    // This is the near word from lookahead frames ago. Index i therefore stands for a delay of i -
    // lookahead frames, and the returned index still includes the look-ahead: with 2, a result of
    // 5 means 3 frames.
    near_binary = self->binary_near_history[self->near_history_size - 1];
  }
  const int size = self->history_size;
  for (int i = 0; i < size; ++i) {
    self->bit_counts[i] =
        std::popcount(near_binary ^ self->binary_far_history[i]);
  }
  for (int i = 0; i < size; ++i) {
    // A far word without set bits, as silence gives, says nothing about the delay, so its mean is
    // left alone.
    if (self->far_bit_counts[i] > 0) {
      // More far bits mean faster adaptation: 1 bit gives a shift of 13, 16 bits give 10 and 32
      // bits give 7.
      const int shifts = 13 - ((3 * self->far_bit_counts[i]) >> 4);
      self->mean_bit_counts[i] = DelayEstimatorSmooth(
          self->mean_bit_counts[i],
          (self->bit_counts[i] << 9) - self->mean_bit_counts[i], shifts);
    }
  }
  int32_t best = kProbabilityStart;
  int32_t worst = 0;
  // Stays -1 only when no mean is below 32 bits. Best and worst then coincide, and the spread test
  // further down keeps -1 from being stored.
  int candidate = -1;
  for (int i = 0; i < size; ++i) {
    if (self->mean_bit_counts[i] < best) {
      best = self->mean_bit_counts[i];
      candidate = i;
    }
    worst = std::max(worst, self->mean_bit_counts[i]);
  }
  // The acceptance level only ever falls, and only when the means are well spread. It settles 2
  // bits above the best mean but not under 17: a best of 18 bits allows 20, a best of 12 gives 17.
  if (self->minimum_probability > kProbabilityLowerLimit &&
      worst - best > kProbabilityMinSpread) {
    const int32_t threshold =
        std::max(best + kProbabilityOffset, kProbabilityLowerLimit);
    self->minimum_probability = std::min(self->minimum_probability, threshold);
  }
  // Ages the stored estimate by 1/512 bit per call, so that an old, very good match can eventually
  // be replaced.
  self->last_delay_probability++;
  // Without at least this much depth the minimum is not distinct, and the previous delay is kept.
  // Otherwise the candidate wins by beating either the acceptance level or the aged value of the
  // last estimate.
  if (worst > best + kProbabilityOffset) {
    if (best < self->minimum_probability) self->last_delay = candidate;
    if (best < self->last_delay_probability) {
      self->last_delay = candidate;
      self->last_delay_probability = best;
    }
  }
  return self->last_delay;
}

uint32_t BinarySpectrumFix(const uint16_t* spectrum, int size, int q,
                           std::vector<DelayEstimatorMean>* mean,
                           int32_t* initialized) {
  // Brings the bins to Q15. Even 65535 shifted by 15 still fits in an int32_t.
  const int shift = 15 - q;
  // Seeds the means with half of the first spectrum that has a nonzero bin, saving a long climb
  // from zero. An all-zero spectrum leaves the flag clear, so seeding is tried again on the next
  // frame.
  if (*initialized == 0) {
    for (int i = 0; i < size; ++i) {
      if (spectrum[i] > 0) {
        (*mean)[i].q15 = (static_cast<int32_t>(spectrum[i]) << shift) >> 1;
        *initialized = 1;
      }
    }
  }
  uint32_t bits = 0;
  for (int b = 0; b < kDelayEstimatorBands; ++b) {
    const int bin = kDelayEstimatorBandFirst + b;
    const int32_t value = static_cast<int32_t>(spectrum[bin]) << shift;
    int32_t& m = (*mean)[bin].q15;
    // The mean moves before the comparison: from mean 0, a value of 6400 gives mean 100 and sets
    // the bit. A zero bin can never set one.
    m = DelayEstimatorSmooth(m, value - m, 6);
    if (value > m) bits |= 1u << b;
  }
  return bits;
}

uint32_t BinarySpectrumFloat(const float* spectrum, int size,
                             std::vector<DelayEstimatorMean>* mean,
                             int32_t* initialized) {
  // The flag is shared with the fixed-point path, but the means live in another member. After
  // switching paths on one handle no seeding takes place until Init clears the flag.
  if (*initialized == 0) {
    for (int i = 0; i < size; ++i) {
      if (spectrum[i] > 0.0f) {
        (*mean)[i].value = spectrum[i] / 2;
        *initialized = 1;
      }
    }
  }
  uint32_t bits = 0;
  for (int b = 0; b < kDelayEstimatorBands; ++b) {
    const int bin = kDelayEstimatorBandFirst + b;
    float& m = (*mean)[bin].value;
    // The same 1/64 weight as the shift by 6 in the fixed-point path.
    m += (spectrum[bin] - m) / 64;
    if (spectrum[bin] > m) bits |= 1u << b;
  }
  return bits;
}

}  // namespace

DelayEstimator* Morva_CreateDelayEstimator(int spectrum_size, int max_delay,
                                           int lookahead) {
  // The band loops read fixed bins without a bound check and rely on this minimum size. At least
  // two delays are needed for a best and a worst to differ, and the sums are taken in 64 bits so
  // that they cannot overflow.
  if (spectrum_size < kDelayEstimatorMinSpectrumSize || max_delay < 0 ||
      lookahead < 0 ||
      static_cast<int64_t>(max_delay) + lookahead < 2 ||
      static_cast<int64_t>(max_delay) + lookahead > INT32_MAX) {
    return nullptr;
  }
  DelayEstimator* self = new (std::nothrow) DelayEstimator();
  if (self == nullptr) return nullptr;
  try {
    self->spectrum_size = spectrum_size;
    self->mean_far_spectrum.resize(spectrum_size);
    self->mean_near_spectrum.resize(spectrum_size);
    BinaryDelayEstimator& binary = self->binary_handle;
    binary.history_size = max_delay + lookahead;
    binary.near_history_size = lookahead + 1;
    binary.mean_bit_counts.resize(binary.history_size);
    binary.far_bit_counts.resize(binary.history_size);
    binary.bit_counts.resize(binary.history_size);
    binary.binary_far_history.resize(binary.history_size);
    binary.binary_near_history.resize(binary.near_history_size);
  } catch (const std::bad_alloc&) {
    // A failed resize throws, and the half-built object is released here.
    delete self;
    return nullptr;
  }
  // The caller owns the result and must pass it to Morva_FreeDelayEstimator.
  return self;
}

void Morva_FreeDelayEstimator(DelayEstimator* handle) { delete handle; }

// Clears all history and means without reallocating, so a handle can be restarted for a new
// stream.
int Morva_InitDelayEstimator(DelayEstimator* handle) {
  if (handle == nullptr) return -1;
  InitBinaryDelayEstimator(&handle->binary_handle);
  std::fill(handle->mean_far_spectrum.begin(), handle->mean_far_spectrum.end(),
            DelayEstimatorMean{0});
  std::fill(handle->mean_near_spectrum.begin(),
            handle->mean_near_spectrum.end(), DelayEstimatorMean{0});
  handle->far_spectrum_initialized = 0;
  handle->near_spectrum_initialized = 0;
  return 0;
}

int Morva_DelayEstimatorProcessFix(DelayEstimator* handle,
                                   const uint16_t* far_spectrum,
                                   const uint16_t* near_spectrum,
                                   int spectrum_size, int far_q, int near_q) {
  // Arguments are refused before any state changes, so a failed call does not disturb the
  // estimate.
  if (handle == nullptr || far_spectrum == nullptr ||
      near_spectrum == nullptr || spectrum_size != handle->spectrum_size ||
      far_q > 15 || near_q > 15 || far_q < 0 || near_q < 0) {
    // A negative Q is refused as one above 15 is: the bins are shifted left
    // by 15 - q, and past 15 bits the shift overflows the value.
    return -1;
  }
  const uint32_t far_binary =
      BinarySpectrumFix(far_spectrum, spectrum_size, far_q,
                        &handle->mean_far_spectrum,
                        &handle->far_spectrum_initialized);
  const uint32_t near_binary =
      BinarySpectrumFix(near_spectrum, spectrum_size, near_q,
                        &handle->mean_near_spectrum,
                        &handle->near_spectrum_initialized);
  return ProcessBinarySpectrum(&handle->binary_handle, far_binary, near_binary);
}

int Morva_DelayEstimatorProcessFloat(DelayEstimator* handle,
                                     const float* far_spectrum,
                                     const float* near_spectrum,
                                     int spectrum_size) {
  // The size must equal the one given at creation, since the mean vectors were sized by it.
  if (handle == nullptr || far_spectrum == nullptr ||
      near_spectrum == nullptr || spectrum_size != handle->spectrum_size) {
    return -1;
  }
  const uint32_t far_binary =
      BinarySpectrumFloat(far_spectrum, spectrum_size,
                          &handle->mean_far_spectrum,
                          &handle->far_spectrum_initialized);
  const uint32_t near_binary =
      BinarySpectrumFloat(near_spectrum, spectrum_size,
                          &handle->mean_near_spectrum,
                          &handle->near_spectrum_initialized);
  return ProcessBinarySpectrum(&handle->binary_handle, far_binary, near_binary);
}
