// The effects made of one stateless kernel that read no properties:
// "grayscale", "sepia", "warmify" and "negative".
#ifndef VESK_EFFECTS_SINGLEKERNELEFFECT_H_
#define VESK_EFFECTS_SINGLEKERNELEFFECT_H_

#include <memory>

#include "vesk/effects/effect.h"

namespace vesk_effects {

// The four kernel classes differ only in their name and in the EffectImage method they call;
// |image| is used without a null check, so callers must pass a real one.
class GrayscaleKernel : public Kernel {
 public:
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;
};

class SepiaKernel : public Kernel {
 public:
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;
};

class WarmifyKernel : public Kernel {
 public:
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;
};

class NegativeKernel : public Kernel {
 public:
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;
};

// Knows nothing of the kernel's type, so one class serves all four effects.
class SingleKernelEffect : public Effect {
 public:
  // Takes ownership: |kernel| is moved on, and the caller's pointer is empty afterwards.
  explicit SingleKernelEffect(std::unique_ptr<Kernel> kernel);
  ~SingleKernelEffect() override;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_SINGLEKERNELEFFECT_H_
