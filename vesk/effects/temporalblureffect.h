// "temporal_blur": each frame becomes a running blend of the frames before
// it, learning rate times the new frame.
#ifndef VESK_EFFECTS_TEMPORALBLUREFFECT_H_
#define VESK_EFFECTS_TEMPORALBLUREFFECT_H_

#include "vesk/effects/effect.h"
#include "vesk/effects/effectimage.h"

namespace vesk_effects {

class TemporalBlurKernel : public Kernel {
 public:
  std::string GetName() const override;
  // Starts again from the frame whenever the frame size changes.
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;

  float learning_rate = 0.1f;

 private:
  EffectImage accumulated_;
};

class TemporalBlurEffect : public Effect {
 public:
  TemporalBlurEffect();
  ~TemporalBlurEffect() override;
  const TemporalBlurKernel& kernel() const { return *kernel_; }

 protected:
  // "learning_rate": a number, limited to 0..1.
  void ParseProperties(const Json::Value& properties) override;

 private:
  TemporalBlurKernel* kernel_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_TEMPORALBLUREFFECT_H_
