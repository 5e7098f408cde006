// "backlight": lifts dark areas (strength above 0) or darkens them (below).
#ifndef VESK_EFFECTS_BACKLIGHTEFFECT_H_
#define VESK_EFFECTS_BACKLIGHTEFFECT_H_

#include "vesk/effects/effect.h"

namespace vesk_effects {

class BacklightKernel : public Kernel {
 public:
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;

  float strength = 0.5f;  // -1..1
};

class BacklightEffect : public Effect {
 public:
  BacklightEffect();
  ~BacklightEffect() override;
  const BacklightKernel& kernel() const { return *kernel_; }

 protected:
  // "backlight": a number, limited to -1..1.
  void ParseProperties(const Json::Value& properties) override;

 private:
  BacklightKernel* kernel_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_BACKLIGHTEFFECT_H_
