// "quantize": each colour channel to the middle of its interval.
#ifndef VESK_EFFECTS_QUANTIZEEFFECT_H_
#define VESK_EFFECTS_QUANTIZEEFFECT_H_

#include "vesk/effects/effect.h"

namespace vesk_effects {

class QuantizeKernel : public Kernel {
 public:
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;

  int interval = 64;
};

class QuantizeEffect : public Effect {
 public:
  QuantizeEffect();
  ~QuantizeEffect() override;
  const QuantizeKernel& kernel() const { return *kernel_; }

 protected:
  // "interval_size": an integer, limited to 1..255.
  void ParseProperties(const Json::Value& properties) override;

 private:
  QuantizeKernel* kernel_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_QUANTIZEEFFECT_H_
