// "color_matrix": a 3 by 4 matrix of factors in -1..1 over (B, G, R, A).
#ifndef VESK_EFFECTS_COLORMATRIXEFFECT_H_
#define VESK_EFFECTS_COLORMATRIXEFFECT_H_

#include <vector>

#include "vesk/effects/effect.h"

namespace vesk_effects {

class ColorMatrixKernel : public Kernel {
 public:
  std::string GetName() const override;
  // Logs the matrix size error on every frame while there is no matrix.
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;

  std::vector<float> matrix;
};

class ColorMatrixEffect : public Effect {
 public:
  ColorMatrixEffect();
  ~ColorMatrixEffect() override;
  const ColorMatrixKernel& kernel() const { return *kernel_; }

 protected:
  // "matrix": an array of exactly 12 numbers, each limited to -1..1; only a
  // complete set replaces the matrix.
  void ParseProperties(const Json::Value& properties) override;

 private:
  ColorMatrixKernel* kernel_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_COLORMATRIXEFFECT_H_
