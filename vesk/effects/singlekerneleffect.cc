/*
 * Each kernel hands its frame to one EffectImage method and ignores the frame count, so it keeps
 * no state between frames. GetName() appends a fixed suffix to the shared id prefix.
 * SingleKernelEffect passes its kernel to the Effect base, which it asks to delete it again on
 * destruction.
 */
#include "vesk/effects/singlekerneleffect.h"

#include "vesk/effects/effectimage.h"

namespace vesk_effects {

std::string GrayscaleKernel::GetName() const { return std::string(kKernelIdPrefix) + "grayscale"; }

void GrayscaleKernel::ProcessVideo(uint32_t, EffectImage* image) { image->Grayscale(); }

std::string SepiaKernel::GetName() const { return std::string(kKernelIdPrefix) + "sepia"; }

void SepiaKernel::ProcessVideo(uint32_t, EffectImage* image) { image->Sepia(); }

std::string WarmifyKernel::GetName() const { return std::string(kKernelIdPrefix) + "warmify"; }

void WarmifyKernel::ProcessVideo(uint32_t, EffectImage* image) { image->Warmify(); }

std::string NegativeKernel::GetName() const { return std::string(kKernelIdPrefix) + "negative"; }

void NegativeKernel::ProcessVideo(uint32_t, EffectImage* image) { image->Negate(); }

SingleKernelEffect::SingleKernelEffect(std::unique_ptr<Kernel> kernel) : Effect(nullptr) {
  AddKernel(std::move(kernel));
}

SingleKernelEffect::~SingleKernelEffect() { DeleteKernels(); }

}  // namespace vesk_effects
