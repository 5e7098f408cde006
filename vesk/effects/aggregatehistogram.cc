/*
 * Keeps one table of colour counts for a whole image and turns it back into a per-pixel
 * likelihood. Init fixes the image size and bin width, AddWhere adds the pixels picked by a
 * probability threshold, and GetProb looks up how common each pixel's colours are among those.
 * Counts only accumulate; nothing here takes a pixel out again.
 */
#include "vesk/effects/aggregatehistogram.h"

#include <limits>

#include "vesk/base/logging.h"
#include "vesk/effects/histogramcheck.h"

namespace vesk_effects {

bool AggregateHistogram::Init(int width, int height, int bin_size_exp) {
  if (!HistogramInitAllowed(initialized_, "Cannot call AggregateHistogram::Init() twice.", width,
                            height, bin_size_exp)) {
    return false;
  }
  pixels_ = int64_t{width} * height;
  bin_size_exp_ = HistogramByteShift(bin_size_exp);
  // A shift of 4 gives 15 + 1 = 16 bins; a shift of 8 gives a single one.
  bins_ = (255 >> bin_size_exp_) + 1;
  counters_.assign(static_cast<size_t>(3 * bins_), 0);
  sample_count_ = 0;
  initialized_ = true;
  return true;
}

void AggregateHistogram::AddWhere(const uint8_t* image, const float* prob, float threshold,
                                  bool above) {
  if (!HistogramReady(initialized_, image != nullptr && prob != nullptr,
                      "Image and per_pixel_prob cannot be NULL.")) {
    return;
  }
  // Subtracting keeps the test itself from overflowing; the warning does not stop the count.
  if (sample_count_ > std::numeric_limits<int64_t>::max() - pixels_) {
    LOG(LS_WARNING) << "Add: We have more samples than the maximum size of"
                    << " a bin, we may overflow.";
  }
  uint64_t* blue = counters_.data();
  uint64_t* green = blue + bins_;
  uint64_t* red = green + bins_;
  int64_t added = 0;
  for (int64_t i = 0; i < pixels_; ++i) {
    const float p = prob[i];
    // Written as negations so that a NaN probability fails both tests and is counted in neither
    // mode.
    if (above ? !(threshold <= p) : !(threshold > p)) continue;
    const uint8_t* pixel = image + i * 4;
    ++blue[pixel[0] >> bin_size_exp_];
    ++green[pixel[1] >> bin_size_exp_];
    ++red[pixel[2] >> bin_size_exp_];
    ++added;
  }
  sample_count_ += added;
}

void AggregateHistogram::GetProb(const uint8_t* image, float* prob) const {
  if (!HistogramReady(initialized_, image != nullptr && prob != nullptr,
                      "Image and prob cannot be NULL.")) {
    return;
  }
  // Without samples every share is 0, not 0 / 0.
  const float scale = sample_count_ != 0 ? 1.0f / static_cast<float>(sample_count_) : 0.0f;
  const uint64_t* blue = counters_.data();
  const uint64_t* green = blue + bins_;
  const uint64_t* red = green + bins_;
  for (int64_t i = 0; i < pixels_; ++i) {
    const uint8_t* pixel = image + i * 4;
    const uint64_t sum = blue[pixel[0] >> bin_size_exp_] + green[pixel[1] >> bin_size_exp_] +
                         red[pixel[2] >> bin_size_exp_];
    // A pixel whose bins hold 2, 2 and 1 of 3 samples gets 5 / 3 / 3, about 0.56.
    prob[i] = static_cast<float>(sum) * scale * 0.33333334f;
  }
}

}  // namespace vesk_effects
