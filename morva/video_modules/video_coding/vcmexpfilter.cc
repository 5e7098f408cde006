/*
 * Smooths a series of samples: the first after a reset is taken as it is, later ones are blended
 * with the stored value, and the ceiling limits the result.
 */
#include "morva/video_modules/video_coding/vcmexpfilter.h"

#include <cmath>

namespace morva {

void VCMExpFilter::Reset(float alpha) {
  alpha_ = alpha;
  filtered_ = kValueUnset;
}

float VCMExpFilter::Apply(float exp, float sample) {
  if (filtered_ == kValueUnset) {
    filtered_ = sample;
  } else if (exp == 1.0f) {
    filtered_ = alpha_ * filtered_ + (1 - alpha_) * sample;
  } else {
    const float alpha = static_cast<float>(std::pow(alpha_, exp));
    // With alpha_ 0.9, exp 2, a stored 10 and a sample of 20, the old value weighs 0.81 and the
    // result is 11.9.
    filtered_ = alpha * filtered_ + (1 - alpha) * sample;
  }
  if (max_ != kValueUnset && filtered_ > max_) filtered_ = max_;
  return filtered_;
}

}  // namespace morva
