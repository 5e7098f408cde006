/*
 * Turns a region in fractions of the frame into pixels, anew for each frame because the size may
 * differ, and crops the image to it.
 */
#include "vesk/effects/cropeffect.h"

#include "vesk/effects/effectimage.h"

namespace vesk_effects {

std::string CropKernel::GetName() const { return std::string(kKernelIdPrefix) + "crop"; }

void CropKernel::ProcessVideo(uint32_t, EffectImage* image) {
  const int w = image->width(), h = image->height();
  image->Crop(FractionToPixels(w, region.x), FractionToPixels(h, region.y),
              FractionToPixels(w, region.width), FractionToPixels(h, region.height));
}

CropEffect::CropEffect() : Effect(nullptr), kernel_(MakeKernel<CropKernel>()) {}

CropEffect::~CropEffect() { DeleteKernels(); }

void CropEffect::ParseProperties(const Json::Value& properties) {
  // With false, negative sizes are kept as given; blur and convolution pass true, which turns them
  // into 0.
  kernel_->region.Parse(properties, false);
}

}  // namespace vesk_effects
