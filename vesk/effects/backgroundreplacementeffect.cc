/*
 * Replaces the background behind a person through a chain of kernels over one frame. The frame is
 * scaled into a working image and swapped with it, so the model learns from and masks the small
 * copy. The mask is then equalised and written to the full frame's alpha, and a second swap brings
 * that frame back for compositing. The kernels share the model and the background picture through
 * one state object, so their order matters.
 */
#include "vesk/effects/backgroundreplacementeffect.h"

#include <cmath>

#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/base/randomstring.h"
#include "vesk/effects/resourcelock.h"
#include "vesk/effects/resourcemanager.h"

namespace vesk_effects {

BackgroundState::BackgroundState() : factory(std::make_unique<BackgroundModelFactory>()) {}

BackgroundState::~BackgroundState() = default;

std::string ResizeToKernel::GetName() const { return std::string(kKernelIdPrefix) + "resizeto"; }

void ResizeToKernel::ProcessVideo(uint32_t, EffectImage* image) { image->ResizeTo(target_); }

std::string SwapKernel::GetName() const { return std::string(kKernelIdPrefix) + "swap"; }

void SwapKernel::ProcessVideo(uint32_t, EffectImage* image) { image->Swap(other_); }

std::string BackgroundModelUpdaterKernel::GetName() const {
  return std::string(kKernelIdPrefix) + "backgroundmodelupdater";
}

void BackgroundModelUpdaterKernel::ProcessVideo(uint32_t, EffectImage* image) {
  if (state_ == nullptr) {
    LOG(LS_ERROR) << "Background state cannot be NULL.";
    return;
  }
  if (state_->factory == nullptr) {
    LOG(LS_ERROR) << "Background model factory cannot be NULL.";
    return;
  }
  if (!image->initialized()) {
    LOG(LS_ERROR) << "Image cannot be NULL.";
    return;
  }
  BackgroundModel* model = state_->model.get();
  // The model is made on the first frame and again when the image size changes, which drops the
  // old history. A failed creation leaves it null, and the next frame tries again.
  if (model == nullptr || model->width() != image->width() ||
      model->height() != image->height()) {
    state_->model = state_->factory->Create(image->width(), image->height());
    model = state_->model.get();
    if (model == nullptr) {
      LOG(LS_ERROR) << "Error creating background model.";
      return;
    }
  }
  // The mask is worked out before the frame itself can join the history.
  model->Update(image->data(), state_->update_model);
  if (state_->update_model && vesk_base::CreateRandomDouble() < state_->add_probability) {
    model->AddFrame(image->data());
  }
}

std::string BackgroundReplacementKernel::GetName() const {
  return std::string(kKernelIdPrefix) + "backgroundreplacement";
}

void BackgroundReplacementKernel::ProcessVideo(uint32_t, EffectImage* image) {
  if (state_ == nullptr || state_->model == nullptr) {
    LOG(LS_ERROR) << "Background state and model cannot be NULL.";
    return;
  }
  if (!image->initialized()) {
    LOG(LS_ERROR) << "Image cannot be NULL.";
    return;
  }
  state_->model->ProbToAlpha(image->data());
  image->set_alpha_state(kAlphaStraight);
}

std::string EqualizeAlphaKernel::GetName() const {
  return std::string(kKernelIdPrefix) + "equalizealpha";
}

void EqualizeAlphaKernel::MakeTable(const int64_t histogram[256], int64_t pixels,
                                    uint8_t table[256]) {
  // This is the number of pixels at the lowest occupied value, not that value.
  int64_t lowest = 0;
  for (int j = 0; j < 256; ++j) {
    if (histogram[j] != 0) {
      lowest = histogram[j];
      break;
    }
  }
  // One alpha value everywhere leaves nothing to spread: the identity.
  const bool uniform = pixels - lowest <= 0;
  // With counts 2 at 0, 1 at 100 and 1 at 200, the scale is 255 / 2 = 127.5; entry 100 becomes (3
  // - 2) * 127.5 + 0.5, cut to 128.
  const float scale = uniform ? 0.0f : 255.0f / static_cast<float>(pixels - lowest);
  int64_t sum = 0;
  for (int j = 0; j < 256; ++j) {
    sum += histogram[j];
    double value = uniform ? j : std::trunc(static_cast<double>(sum - lowest) * scale + 0.5);
    // Entries below the lowest occupied value can be negative here, so this limit has to come
    // before the cast to an unsigned byte.
    if (value < 10) value = 0;
    if (value > 245) value = 255;
    table[j] = static_cast<uint8_t>(value);
  }
}

void EqualizeAlphaKernel::ProcessVideo(uint32_t, EffectImage* image) {
  if (!image->initialized()) {
    LOG(LS_ERROR) << "Image cannot be NULL.";
    return;
  }
  const int64_t pixels = int64_t{image->width()} * image->height();
  uint8_t* alpha = image->data() + 3;
  int64_t histogram[256] = {};
  for (int64_t i = 0; i < pixels; ++i) ++histogram[alpha[i * 4]];
  uint8_t table[256];
  // The table depends on the whole histogram, so counting finishes before any alpha is rewritten.
  MakeTable(histogram, pixels, table);
  for (int64_t i = 0; i < pixels; ++i) alpha[i * 4] = table[alpha[i * 4]];
}

std::string ResizeAlphaToKernel::GetName() const {
  return std::string(kKernelIdPrefix) + "resizealphato";
}

void ResizeAlphaToKernel::ProcessVideo(uint32_t, EffectImage* image) {
  image->ResizeAlphaTo(target_);
}

std::string BackgroundOverlayKernel::GetName() const {
  return std::string(kKernelIdPrefix) + "backgroundoverlay";
}

void BackgroundOverlayKernel::ProcessVideo(uint32_t, EffectImage* image) {
  // Without a background picture the frame passes on with its mask, uncomposited.
  if (state_ == nullptr || !state_->background.initialized()) return;
  state_->background.Resize(image->width(), image->height());
  EffectImage::CompositeAOverB(image, &state_->background, image, 0, 0);
}

BackgroundReplacementEffect::BackgroundReplacementEffect(ResourceManager* manager)
    : Effect(manager) {
  working_.Create(kWorkingWidth, kWorkingHeight);
  AddKernel(std::make_unique<ResizeToKernel>(&working_));
  AddKernel(std::make_unique<SwapKernel>(&working_));
  AddKernel(std::make_unique<BackgroundModelUpdaterKernel>(&state_));
  AddKernel(std::make_unique<BackgroundReplacementKernel>(&state_));
  AddKernel(std::make_unique<EqualizeAlphaKernel>());
  // After the first swap working_ holds the full-size frame, so the small mask lands in that
  // frame's alpha.
  AddKernel(std::make_unique<ResizeAlphaToKernel>(&working_));
  // This also returns the small image to working_, ready as the next frame's scaling target.
  AddKernel(std::make_unique<SwapKernel>(&working_));
  overlay_index_ = AddKernel(std::make_unique<BackgroundOverlayKernel>(&state_));
}

// The kernels point into state_ and working_, so they are deleted here, while those members still
// exist.
BackgroundReplacementEffect::~BackgroundReplacementEffect() { DeleteKernels(); }

void BackgroundReplacementEffect::set_add_probability(double probability) {
  vesk_base::CritScope lock(video_lock());
  state_.add_probability = probability;
}

void BackgroundReplacementEffect::ParseProperties(const Json::Value& properties) {
  bool update_model = false;
  // When the read fails the current setting stays, so other properties can be changed alone.
  if (vesk_base::GetBoolFromJsonObject(properties, "update_model", &update_model)) {
    state_.update_model = update_model;
    LOG(LS_INFO) << "BackgroundReplacementEffect update_model=" << (update_model ? 1 : 0);
  }
  ReadResourceReference(properties, &resource_name_);
}

void BackgroundReplacementEffect::OnVideoKernel(Kernel*, int index) {
  // Only the compositing kernel reads the background image.
  if (index == overlay_index_) RefreshBackground();
}

void BackgroundReplacementEffect::RefreshBackground() {
  ResourceLock lock;
  if (resource_manager() != nullptr && !resource_name_.empty()) {
    resource_manager()->GetResource(resource_name_, &lock);
  }
  ImageResource* resource = lock.image();
  if (resource != nullptr && resource->image() != nullptr && resource->image()->initialized()) {
    // The copy is made only when the count has risen since the last one, not for each frame.
    if (resource->update_count() > background_update_count_) {
      state_.background.CopyFrom(resource->image());
      state_.background.set_alpha_state(resource->image()->alpha_state());
      background_update_count_ = resource->update_count();
      LOG(LS_VERBOSE) << "Background image updated.";
    }
    return;
  }
  // Once cleared, the background is no longer initialised, so the removal is done and logged once,
  // and the overlay kernel skips compositing.
  if (state_.background.initialized()) {
    const EffectImage empty;
    state_.background.CopyFrom(&empty);
    LOG(LS_VERBOSE) << "Background image removed or is not an image.";
  }
}

}  // namespace vesk_effects
