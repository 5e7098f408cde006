/*
 * Copies the two mirror flags from the effect's properties into its kernel, which then flips each
 * image in place by them. The effect keeps a plain pointer to the kernel until DeleteKernels.
 */
#include "vesk/effects/flipeffect.h"

#include "vesk/base/json.h"
#include "vesk/effects/effectimage.h"

namespace vesk_effects {

std::string FlipKernel::GetName() const { return std::string(kKernelIdPrefix) + "flip"; }

void FlipKernel::ProcessVideo(uint32_t, EffectImage* image) { image->Flip(horizontal, vertical); }

FlipEffect::FlipEffect() : Effect(nullptr), kernel_(MakeKernel<FlipKernel>()) {}

FlipEffect::~FlipEffect() { DeleteKernels(); }

void FlipEffect::ParseProperties(const Json::Value& properties) {
  vesk_base::GetBoolFromJsonObject(properties, "horizontal", &kernel_->horizontal);
  vesk_base::GetBoolFromJsonObject(properties, "vertical", &kernel_->vertical);
}

}  // namespace vesk_effects
