// "blur": a box blur of a region of the frame, run on a 160 by 100 copy of
// the frame and scaled back into the region.
#ifndef VESK_EFFECTS_BLUREFFECT_H_
#define VESK_EFFECTS_BLUREFFECT_H_

#include "vesk/effects/effect.h"
#include "vesk/effects/effectimage.h"
#include "vesk/effects/effectproperties.h"

namespace vesk_effects {

class BlurKernel : public Kernel {
 public:
  static constexpr int kWorkingWidth = 160;
  static constexpr int kWorkingHeight = 100;

  BlurKernel();
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;

  int window = 15;  // odd, in working pixels at a 640-pixel-wide frame
  FrameRegion region;

 private:
  EffectImage working_;
};

class BlurEffect : public Effect {
 public:
  BlurEffect();
  ~BlurEffect() override;
  const BlurKernel& kernel() const { return *kernel_; }

 protected:
  // "window_size" (odd, at least 1) and the region ("top_left", "width",
  // "height"; negative sizes become 0).
  void ParseProperties(const Json::Value& properties) override;

 private:
  BlurKernel* kernel_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_BLUREFFECT_H_
