/*
 * Counts, per byte position, how often each range of values occurred. The counters lie in one flat
 * array, bins_ of them in a row for each byte, so the loops step one pointer by bins_ per byte.
 * Init() must succeed before the other calls do any work.
 */
#include "vesk/effects/spatiotemporalhistogram.h"

#include "vesk/base/logging.h"
#include "vesk/effects/histogramcheck.h"

namespace vesk_effects {

bool SpatioTemporalHistogram::Init(int elements_per_row, int rows, int bin_size_exp) {
  if (!HistogramInitAllowed(initialized_, "Cannot call SpatioTemporalHistogram::Init() twice.",
                            elements_per_row, rows, bin_size_exp)) {
    return false;
  }
  // Widened before multiplying, so the product is not computed in int.
  elements_ = int64_t{elements_per_row} * rows;
  bin_size_exp_ = HistogramByteShift(bin_size_exp);
  // With a shift of 3, 255 >> 3 is 31, giving 32 bins; a byte of 20 at position 2 then uses
  // counter 2 * 32 + 2 = 66.
  bins_ = (255 >> bin_size_exp_) + 1;
  counters_.assign(static_cast<size_t>(elements_ * bins_), 0);
  sample_count_ = 0;
  initialized_ = true;
  return true;
}

bool SpatioTemporalHistogram::Check(const void* image) const {
  return HistogramReady(initialized_, image != nullptr, "Image cannot be NULL.");
}

void SpatioTemporalHistogram::Add(const uint8_t* image) {
  if (!Check(image)) return;
  // 255 is the most an 8-bit counter holds; the warning does not stop the add.
  if (sample_count_ == 255) {
    LOG(LS_WARNING) << "Add: We have more samples than the maximum size of"
                    << " a bin, we may overflow.";
  }
  uint8_t* counters = counters_.data();
  for (int64_t k = 0; k < elements_; ++k, counters += bins_) {
    ++counters[image[k] >> bin_size_exp_];
  }
  ++sample_count_;
}

void SpatioTemporalHistogram::Subtract(const uint8_t* image) {
  if (!Check(image)) return;
  if (sample_count_ == 0) LOG(LS_WARNING) << "Subtract: We have zero samples, we may underflow.";
  uint8_t* counters = counters_.data();
  for (int64_t k = 0; k < elements_; ++k, counters += bins_) {
    --counters[image[k] >> bin_size_exp_];
  }
  --sample_count_;
}

void SpatioTemporalHistogram::GetProb(const uint8_t* image, float* prob) const {
  if (!HistogramReady(initialized_, image != nullptr && prob != nullptr,
                      "Image and prob cannot be NULL.")) {
    return;
  }
  // Avoids dividing by zero; with 4 samples, a counter of 3 gives 0.75.
  const float scale = sample_count_ != 0 ? 1.0f / static_cast<float>(sample_count_) : 0.0f;
  const uint8_t* counters = counters_.data();
  for (int64_t k = 0; k < elements_; ++k, counters += bins_) {
    prob[k] = counters[image[k] >> bin_size_exp_] * scale;
  }
}

}  // namespace vesk_effects
