// The fourteen effects that change every frame by a fixed pixel operation,
// made by their type names.
#ifndef VESK_EFFECTS_PIXELEFFECTS_H_
#define VESK_EFFECTS_PIXELEFFECTS_H_

#include <memory>
#include <string>

#include "vesk/effects/effect.h"

namespace vesk_effects {

// "backlight", "crop", "flip", "grayscale", "sepia", "warmify", "negative",
// "quantize", "color_matrix", "vignetting", "temporal_blur",
// "freeze_frame", "convolution" or "blur" (exact, case-sensitive); null for
// any other name. None of them needs a resource manager or a face detector.
std::unique_ptr<Effect> CreatePixelEffect(const std::string& type);

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_PIXELEFFECTS_H_
