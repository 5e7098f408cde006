// "flip": mirrors the frame horizontally, vertically or both.
#ifndef VESK_EFFECTS_FLIPEFFECT_H_
#define VESK_EFFECTS_FLIPEFFECT_H_

#include "vesk/effects/effect.h"

namespace vesk_effects {

class FlipKernel : public Kernel {
 public:
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;

  bool horizontal = false;
  bool vertical = false;
};

class FlipEffect : public Effect {
 public:
  FlipEffect();
  ~FlipEffect() override;
  const FlipKernel& kernel() const { return *kernel_; }

 protected:
  // "horizontal", "vertical": booleans.
  void ParseProperties(const Json::Value& properties) override;

 private:
  FlipKernel* kernel_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_FLIPEFFECT_H_
