/*
 * Limits the page's "backlight" number and hands it to one kernel, which passes it to each video
 * image; the base class owns that kernel.
 */
#include "vesk/effects/backlighteffect.h"

#include <algorithm>

#include "vesk/base/json.h"
#include "vesk/effects/effectimage.h"

namespace vesk_effects {

std::string BacklightKernel::GetName() const { return std::string(kKernelIdPrefix) + "backlight"; }

void BacklightKernel::ProcessVideo(uint32_t, EffectImage* image) { image->Backlight(strength); }

BacklightEffect::BacklightEffect() : Effect(nullptr), kernel_(MakeKernel<BacklightKernel>()) {}

BacklightEffect::~BacklightEffect() { DeleteKernels(); }

void BacklightEffect::ParseProperties(const Json::Value& properties) {
  double strength = 0;
  if (vesk_base::GetDoubleFromJsonObject(properties, "backlight", &strength)) {
    // A value of 3 is stored as 1; if no number can be read, the earlier strength stays.
    kernel_->strength = static_cast<float>(std::clamp(strength, -1.0, 1.0));
  }
}

}  // namespace vesk_effects
