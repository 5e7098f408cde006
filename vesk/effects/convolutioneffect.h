// "convolution": a kernel of odd width and height applied over a region of
// the frame, the kernel unchanged at every frame width.
#ifndef VESK_EFFECTS_CONVOLUTIONEFFECT_H_
#define VESK_EFFECTS_CONVOLUTIONEFFECT_H_

#include <vector>

#include "vesk/effects/effect.h"
#include "vesk/effects/effectproperties.h"

namespace vesk_effects {

class ConvolutionKernel : public Kernel {
 public:
  std::string GetName() const override;
  // Nothing while the width or height is 0 or the kernel holds more than
  // width * height factors; a kernel of too few factors is refused once,
  // and again only after a frame succeeded.
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;
  // A changed kernel or size may be refused again.
  void SettingsChanged() { refused_ = false; }

  std::vector<float> kernel;  // column after column
  int kernel_width = 0;
  int kernel_height = 0;
  float divisor = 1;
  float bias = 0;
  FrameRegion region;

 private:
  bool refused_ = false;
};

class ConvolutionEffect : public Effect {
 public:
  ConvolutionEffect();
  ~ConvolutionEffect() override;
  const ConvolutionKernel& kernel() const { return *kernel_; }

 protected:
  // "kernel_width", "kernel_height" (odd, at least 1), "divisor", "bias",
  // the region ("top_left", "width", "height"; negative sizes become 0) and
  // "kernel": exactly width * height numbers of the sizes in force after
  // this parse.
  void ParseProperties(const Json::Value& properties) override;

 private:
  ConvolutionKernel* kernel_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_CONVOLUTIONEFFECT_H_
