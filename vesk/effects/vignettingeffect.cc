/*
 * Composites a cached mask over each frame, rebuilding it only when the radius, colour or frame
 * size differs from the last build. Property parsing just sets the wanted values; the next
 * processed frame picks them up.
 */
#include "vesk/effects/vignettingeffect.h"

#include <algorithm>

#include "vesk/base/json.h"

namespace vesk_effects {

std::string VignettingKernel::GetName() const {
  return std::string(kKernelIdPrefix) + "vignetting";
}

void VignettingKernel::ProcessVideo(uint32_t, EffectImage* image) {
  if (!image->initialized()) {
    EffectImage::CompositeAOverB(&mask_, image);  // its one error line
    return;
  }
  // The initialized check is what builds the first mask: the remembered radius and colour start
  // equal to the defaults, so comparing those alone would find no change.
  if (mask_radius_ != radius || mask_colour_ != colour || !mask_.initialized() ||
      mask_.width() != image->width() || mask_.height() != image->height()) {
    if (!mask_.CreateBlank(image->width(), image->height())) return;
    mask_.CreateVignetteMask(radius, colour);
    mask_radius_ = radius;
    mask_colour_ = colour;
  }
  EffectImage::CompositeAOverB(&mask_, image);
}

VignettingEffect::VignettingEffect() : Effect(nullptr), kernel_(MakeKernel<VignettingKernel>()) {}

VignettingEffect::~VignettingEffect() { DeleteKernels(); }

void VignettingEffect::ParseProperties(const Json::Value& properties) {
  double range = 0;
  if (vesk_base::GetDoubleFromJsonObject(properties, "range", &range)) {
    kernel_->radius = static_cast<float>(std::max(range, 0.0));
  }
  Json::Value color;
  int r = 0, g = 0, b = 0;
  if (vesk_base::GetValueFromJsonObject(properties, "color", &color) &&
      vesk_base::GetIntFromJsonObject(color, "r", &r) &&
      vesk_base::GetIntFromJsonObject(color, "g", &g) &&
      vesk_base::GetIntFromJsonObject(color, "b", &b)) {
    // Packed as 0xAARRGGBB with alpha fixed at 255: r 300, g 16, b -5 gives 0xFFFF1000.
    kernel_->colour = 0xFF000000u | static_cast<uint32_t>(std::clamp(r, 0, 255)) << 16 |
                      static_cast<uint32_t>(std::clamp(g, 0, 255)) << 8 |
                      static_cast<uint32_t>(std::clamp(b, 0, 255));
  }
}

}  // namespace vesk_effects
