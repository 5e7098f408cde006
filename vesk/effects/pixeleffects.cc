/*
 * Turns the type name of a pixel effect into a new effect object. Effects with a class of their
 * own are created directly, while the plain colour changes are a kernel wrapped in the shared
 * SingleKernelEffect.
 */
#include "vesk/effects/pixeleffects.h"

#include "vesk/effects/backlighteffect.h"
#include "vesk/effects/blureffect.h"
#include "vesk/effects/colormatrixeffect.h"
#include "vesk/effects/convolutioneffect.h"
#include "vesk/effects/cropeffect.h"
#include "vesk/effects/flipeffect.h"
#include "vesk/effects/freezeframeeffect.h"
#include "vesk/effects/quantizeeffect.h"
#include "vesk/effects/singlekerneleffect.h"
#include "vesk/effects/temporalblureffect.h"
#include "vesk/effects/vignettingeffect.h"

namespace vesk_effects {

// Names are compared exactly, case included. The caller owns the result and must check it, since
// an unknown type gives null. The effects made here take no resource manager or face detector.
std::unique_ptr<Effect> CreatePixelEffect(const std::string& type) {
  if (type == "freeze_frame") return std::make_unique<FreezeFrameEffect>();
  if (type == "blur") return std::make_unique<BlurEffect>();
  if (type == "convolution") return std::make_unique<ConvolutionEffect>();
  if (type == "grayscale") {
    // The kernel is handed over with its ownership, so each effect has a kernel of its own.
    return std::make_unique<SingleKernelEffect>(std::make_unique<GrayscaleKernel>());
  }
  if (type == "sepia") {
    return std::make_unique<SingleKernelEffect>(std::make_unique<SepiaKernel>());
  }
  if (type == "crop") return std::make_unique<CropEffect>();
  if (type == "warmify") {
    return std::make_unique<SingleKernelEffect>(std::make_unique<WarmifyKernel>());
  }
  if (type == "quantize") return std::make_unique<QuantizeEffect>();
  if (type == "color_matrix") return std::make_unique<ColorMatrixEffect>();
  if (type == "temporal_blur") return std::make_unique<TemporalBlurEffect>();
  if (type == "vignetting") return std::make_unique<VignettingEffect>();
  if (type == "negative") {
    return std::make_unique<SingleKernelEffect>(std::make_unique<NegativeKernel>());
  }
  if (type == "flip") return std::make_unique<FlipEffect>();
  if (type == "backlight") return std::make_unique<BacklightEffect>();
  return nullptr;
}

}  // namespace vesk_effects
