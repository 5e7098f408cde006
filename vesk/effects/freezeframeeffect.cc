/*
 * Keeps a copy of one image and writes it over the later ones, steered by two flags that
 * SetEnabled sets together.
 */
#include "vesk/effects/freezeframeeffect.h"

namespace vesk_effects {

std::string FreezeFrameKernel::GetName() const {
  return std::string(kKernelIdPrefix) + "freezeframe";
}

void FreezeFrameKernel::ProcessVideo(uint32_t, EffectImage* image) {
  if (!active) return;
  if (capture) {
    frozen_.CopyFrom(image);
    capture = false;
  } else {
    image->CopyFrom(&frozen_);
  }
}

FreezeFrameEffect::FreezeFrameEffect()
    : Effect(nullptr), kernel_(MakeKernel<FreezeFrameKernel>()) {}

FreezeFrameEffect::~FreezeFrameEffect() { DeleteKernels(); }

void FreezeFrameEffect::SetEnabled(bool enabled) {
  {
    // The flags are the worker thread's too.
    vesk_base::CritScope lock(video_lock());
    kernel_->active = enabled;
    // Enabling again while frozen sets capture again, so the next image replaces the frozen one.
    kernel_->capture = enabled;
  }
  Effect::SetEnabled(enabled);
}

}  // namespace vesk_effects
