/*
 * Links the "interval_size" property to a kernel that quantizes images: ParseProperties stores the
 * limited value in the kernel, and ProcessVideo passes it on.
 */
#include "vesk/effects/quantizeeffect.h"

#include <algorithm>

#include "vesk/base/json.h"
#include "vesk/effects/effectimage.h"

namespace vesk_effects {

std::string QuantizeKernel::GetName() const { return std::string(kKernelIdPrefix) + "quantize"; }

void QuantizeKernel::ProcessVideo(uint32_t, EffectImage* image) { image->Quantize(interval); }

QuantizeEffect::QuantizeEffect() : Effect(nullptr), kernel_(MakeKernel<QuantizeKernel>()) {}

QuantizeEffect::~QuantizeEffect() { DeleteKernels(); }

void QuantizeEffect::ParseProperties(const Json::Value& properties) {
  int interval = 0;
  if (vesk_base::GetIntFromJsonObject(properties, "interval_size", &interval)) {
    // A failed read keeps the earlier interval; 0 becomes 1 and 300 becomes 255.
    kernel_->interval = std::clamp(interval, 1, 255);
  }
}

}  // namespace vesk_effects
