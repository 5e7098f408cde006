// "freeze_frame": enabling it freezes the next frame, and every later frame
// shows that one until the effect is disabled.
#ifndef VESK_EFFECTS_FREEZEFRAMEEFFECT_H_
#define VESK_EFFECTS_FREEZEFRAMEEFFECT_H_

#include "vesk/effects/effect.h"
#include "vesk/effects/effectimage.h"

namespace vesk_effects {

class FreezeFrameKernel : public Kernel {
 public:
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;

  bool active = false;
  bool capture = false;

 private:
  EffectImage frozen_;
};

class FreezeFrameEffect : public Effect {
 public:
  FreezeFrameEffect();
  ~FreezeFrameEffect() override;
  // Also sets the kernel's active and capture flags to |enabled|.
  void SetEnabled(bool enabled) override;
  const FreezeFrameKernel& kernel() const { return *kernel_; }

 private:
  FreezeFrameKernel* kernel_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_FREEZEFRAMEEFFECT_H_
