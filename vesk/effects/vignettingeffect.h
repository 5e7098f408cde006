// "vignetting": darkens (or colours) the frame towards its corners through a
// mask composited over it, kept while the radius, colour and size stay.
#ifndef VESK_EFFECTS_VIGNETTINGEFFECT_H_
#define VESK_EFFECTS_VIGNETTINGEFFECT_H_

#include "vesk/effects/effect.h"
#include "vesk/effects/effectimage.h"

namespace vesk_effects {

class VignettingKernel : public Kernel {
 public:
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;

  float radius = 0.5f;
  uint32_t colour = 0xFF000000u;  // 0xAARRGGBB

 private:
  EffectImage mask_;
  float mask_radius_ = 0.5f;
  uint32_t mask_colour_ = 0xFF000000u;
};

class VignettingEffect : public Effect {
 public:
  VignettingEffect();
  ~VignettingEffect() override;
  const VignettingKernel& kernel() const { return *kernel_; }

 protected:
  // "range": the radius (negative becomes 0); "color": an object with the
  // integers "r", "g" and "b" (all three needed, each limited to 0..255).
  void ParseProperties(const Json::Value& properties) override;

 private:
  VignettingKernel* kernel_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_VIGNETTINGEFFECT_H_
