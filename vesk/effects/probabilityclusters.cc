/*
 * Keeps a two-means split of probability values that is refined from call to call. Recluster sorts
 * the new values around the midpoint of the previous means, then replaces counts, sums and means
 * together, so only the means carry over to the next call.
 */
#include "vesk/effects/probabilityclusters.h"

#include <algorithm>
#include <cmath>

namespace vesk_effects {

ProbabilityClusters::ProbabilityClusters(float mean0, float mean1) : mean_{mean0, mean1} {}

void ProbabilityClusters::Recluster(const float* values, int64_t count) {
  // The fresh pair: class 0 low, class 1 high.
  const float low_mean = std::min(mean_[0], mean_[1]);
  const float high_mean = std::max(mean_[0], mean_[1]);
  const float split = (low_mean + high_mean) / 2;
  int64_t n[2] = {0, 0};
  double s[2] = {0, 0}, q[2] = {0, 0};
  for (int64_t i = 0; i < count; ++i) {
    const float v = values[i];
    // A tie goes high: with means 0.25 and 0.75, the value 0.5 joins class 1.
    const int c = v < split ? 0 : 1;
    ++n[c];
    s[c] += v;
    q[c] += static_cast<double>(v) * v;
  }
  float m[2] = {low_mean, high_mean};
  for (int c = 0; c < 2; ++c) {
    if (n[c] != 0) m[c] = static_cast<float>(s[c] / n[c]);
    count_[c] = n[c];
    sum_[c] = s[c];
    sum_of_squares_[c] = q[c];
    mean_[c] = m[c];
  }
}

double ProbabilityClusters::variance(int c) const {
  if (count_[c] == 0) return 0;
  const double mean = mean_[c];
  return std::max(0.0, sum_of_squares_[c] / count_[c] - mean * mean);
}

double ProbabilityClusters::deviation(int c) const { return std::sqrt(variance(c)); }

}  // namespace vesk_effects
