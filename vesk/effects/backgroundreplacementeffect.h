// "replace_background": cuts the person out of the camera picture and puts
// an image resource behind them, without a green screen. The background is
// learnt from the last frames on a 320 by 180 copy of the frame; the copy's
// alpha mask, equalised, is scaled back to the frame, and the frame is
// composited over the background image with it.
#ifndef VESK_EFFECTS_BACKGROUNDREPLACEMENTEFFECT_H_
#define VESK_EFFECTS_BACKGROUNDREPLACEMENTEFFECT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "vesk/effects/backgroundmodel.h"
#include "vesk/effects/backgroundmodelfactory.h"
#include "vesk/effects/effect.h"
#include "vesk/effects/effectimage.h"

namespace vesk_effects {

class ResourceManager;

// What the kernels of the effect share.
struct BackgroundState {
  BackgroundState();
  ~BackgroundState();

  std::unique_ptr<BackgroundModelFactory> factory;
  std::unique_ptr<BackgroundModel> model;
  // The share of frames that enter the history.
  double add_probability = 0.15;
  bool update_model = true;
  // Empty until a resource arrives.
  EffectImage background;
};

// Scales the frame into the working image.
class ResizeToKernel : public Kernel {
 public:
  explicit ResizeToKernel(EffectImage* target) : target_(target) {}
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;

 private:
  EffectImage* const target_;
};

// Exchanges the frame with the working image.
class SwapKernel : public Kernel {
 public:
  explicit SwapKernel(EffectImage* other) : other_(other) {}
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;

 private:
  EffectImage* const other_;
};

// Makes the model for the image's size and updates it; about one frame in
// seven (the add probability) enters the history while it learns.
class BackgroundModelUpdaterKernel : public Kernel {
 public:
  explicit BackgroundModelUpdaterKernel(BackgroundState* state) : state_(state) {}
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;

 private:
  BackgroundState* const state_;
};

// The model's mask into the image's alpha.
class BackgroundReplacementKernel : public Kernel {
 public:
  explicit BackgroundReplacementKernel(BackgroundState* state) : state_(state) {}
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;

 private:
  BackgroundState* const state_;
};

// Histogram equalisation of the alpha bytes, with values below 10 made 0
// and above 245 made 255.
class EqualizeAlphaKernel : public Kernel {
 public:
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;
  // The table for a histogram of |pixels| alpha values. An image of one
  // alpha value gets the identity with the limits.
  static void MakeTable(const int64_t histogram[256], int64_t pixels, uint8_t table[256]);
};

// The image's alpha, nearest neighbour, into the target's alpha.
class ResizeAlphaToKernel : public Kernel {
 public:
  explicit ResizeAlphaToKernel(EffectImage* target) : target_(target) {}
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;

 private:
  EffectImage* const target_;
};

// The frame, by its mask, over the background image.
class BackgroundOverlayKernel : public Kernel {
 public:
  explicit BackgroundOverlayKernel(BackgroundState* state) : state_(state) {}
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;

 private:
  BackgroundState* const state_;
};

class BackgroundReplacementEffect : public Effect {
 public:
  static constexpr int kWorkingWidth = 320;
  static constexpr int kWorkingHeight = 180;

  explicit BackgroundReplacementEffect(ResourceManager* manager);
  ~BackgroundReplacementEffect() override;

  const std::string& resource_name() const { return resource_name_; }
  const BackgroundState& state() const { return state_; }
  // For tests and tools: the share of frames that enter the history.
  void set_add_probability(double probability);

 protected:
  // "update_model" (boolean) and "resource" (the background image).
  void ParseProperties(const Json::Value& properties) override;
  // Before the compositing kernel: the background image follows the
  // resource's updates.
  void OnVideoKernel(Kernel* kernel, int index) override;

 private:
  void RefreshBackground();

  BackgroundState state_;
  EffectImage working_;
  std::string resource_name_;
  uint64_t background_update_count_ = 0;
  int overlay_index_ = -1;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_BACKGROUNDREPLACEMENTEFFECT_H_
