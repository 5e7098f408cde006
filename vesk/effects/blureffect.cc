/*
 * Shrinks each frame into a working image that is created once and reused, blurs the region there
 * and scales that region back into the frame.
 */
#include "vesk/effects/blureffect.h"

namespace vesk_effects {

BlurKernel::BlurKernel() { working_.Create(kWorkingWidth, kWorkingHeight); }

std::string BlurKernel::GetName() const { return std::string(kKernelIdPrefix) + "blur"; }

void BlurKernel::ProcessVideo(uint32_t, EffectImage* image) {
  const int w = image->width(), h = image->height();
  image->ResizeTo(&working_);
  if (!image->initialized()) return;  // ResizeTo gave the error line
  // The factor is 1/640. At a width of 960 a window of 15 gives 22.5, cut to 22 and raised to 23
  // to keep it odd; a result of 0 becomes 1.
  int scaled = TruncateToInt(window * (w * 0.0015625));
  if (scaled % 2 == 0) ++scaled;
  working_.Blur(scaled, region.TopLeft(kWorkingWidth, kWorkingHeight),
                region.BottomRight(kWorkingWidth, kWorkingHeight));
  // The region is worked out in working pixels for reading and in frame pixels for writing.
  working_.ResizeRegionTo(region.TopLeft(kWorkingWidth, kWorkingHeight),
                          region.BottomRight(kWorkingWidth, kWorkingHeight), region.TopLeft(w, h),
                          region.BottomRight(w, h), image);
}

BlurEffect::BlurEffect() : Effect(nullptr), kernel_(MakeKernel<BlurKernel>()) {}

BlurEffect::~BlurEffect() { DeleteKernels(); }

void BlurEffect::ParseProperties(const Json::Value& properties) {
  ReadOddSize(properties, "window_size", "Window size should be odd. Round up to closest",
              &kernel_->window);
  kernel_->region.Parse(properties, true);
}

}  // namespace vesk_effects
