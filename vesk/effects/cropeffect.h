// "crop": keeps a rectangle of the frame, given in fractions of its size.
#ifndef VESK_EFFECTS_CROPEFFECT_H_
#define VESK_EFFECTS_CROPEFFECT_H_

#include "vesk/effects/effect.h"
#include "vesk/effects/effectproperties.h"

namespace vesk_effects {

class CropKernel : public Kernel {
 public:
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;

  FrameRegion region;
};

class CropEffect : public Effect {
 public:
  CropEffect();
  ~CropEffect() override;
  const CropKernel& kernel() const { return *kernel_; }

 protected:
  // "top_left" {"x", "y"}, "width", "height" (not limited).
  void ParseProperties(const Json::Value& properties) override;

 private:
  CropKernel* kernel_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_CROPEFFECT_H_
