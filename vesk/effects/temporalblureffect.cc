/*
 * Smooths video over time: a running blend is kept between frames and copied back over each new
 * one, at a rate read from JSON properties.
 */
#include "vesk/effects/temporalblureffect.h"

#include <algorithm>

#include "vesk/base/json.h"

namespace vesk_effects {

std::string TemporalBlurKernel::GetName() const {
  return std::string(kKernelIdPrefix) + "temporalblur";
}

void TemporalBlurKernel::ProcessVideo(uint32_t, EffectImage* image) {
  if (accumulated_.initialized() && image->initialized() &&
      accumulated_.width() == image->width() && accumulated_.height() == image->height()) {
    // accumulated_ is both an input and the output, so this result is the starting point for the
    // next frame.
    EffectImage::TemporalBlur(image, &accumulated_, &accumulated_, learning_rate);
    image->CopyFrom(&accumulated_);
  } else {
    // The first frame, or one of a new size, seeds the blend and passes through unchanged.
    accumulated_.CopyFrom(image);
  }
}

TemporalBlurEffect::TemporalBlurEffect()
    : Effect(nullptr), kernel_(MakeKernel<TemporalBlurKernel>()) {}

TemporalBlurEffect::~TemporalBlurEffect() { DeleteKernels(); }

void TemporalBlurEffect::ParseProperties(const Json::Value& properties) {
  double rate = 0;
  if (vesk_base::GetDoubleFromJsonObject(properties, "learning_rate", &rate)) {
    kernel_->learning_rate = static_cast<float>(std::clamp(rate, 0.0, 1.0));
  }
}

}  // namespace vesk_effects
