/*
 * Runs an effect's kernels over audio frames and video images and guards their settings against
 * changes in mid-frame. An effect starts disabled, so it needs both Init and SetEnabled(true)
 * before a frame reaches a kernel. Derived classes add kernels, fill them in ParseProperties and
 * may prepare each one in a hook just before it runs. Their destructors must empty the kernel list
 * before the base destructor looks at it.
 */
#include "vesk/effects/effect.h"

#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/effects/resourcemanager.h"

namespace vesk_effects {

Effect::Effect(ResourceManager* resource_manager) : resource_manager_(resource_manager) {
  if (resource_manager_ != nullptr) {
    resource_manager_->SignalResult.connect(this, &Effect::OnResourceChanged);
  }
}

Effect::~Effect() {
  if (!kernels_.empty()) {
    LOG(LS_WARNING) << "DeleteKernels() has not been called. Will leak memory.";
  }
}

bool Effect::Init(const Json::Value& properties) {
  // Video before audio, as in SetProperties: taking the two in opposite orders on two threads
  // could deadlock.
  vesk_base::CritScope video(&video_lock_);
  vesk_base::CritScope audio(&audio_lock_);
  if (!initialized_) {
    ParseProperties(properties);
    // Set only after parsing, still under both locks.
    initialized_ = true;
  }
  return true;
}

void Effect::SetEnabled(bool enabled) { enabled_ = enabled; }

void Effect::SetProperties(const Json::Value& properties) {
  vesk_base::CritScope video(&video_lock_);
  vesk_base::CritScope audio(&audio_lock_);
  ParseProperties(properties);
}

bool Effect::CheckInitialized() const {
  if (initialized_) return true;
  LOG(LS_ERROR) << "Must call Init() first.";
  return false;
}

void Effect::ProcessAudio(uint32_t frame_count, AudioFrame* frame) {
  // Tested before the lock is taken, so a frame already waiting for the lock still runs if the
  // effect is disabled meanwhile.
  if (!CheckInitialized() || !enabled_) return;
  vesk_base::CritScope lock(&audio_lock_);
  for (size_t i = 0; i < kernels_.size(); ++i) {
    Kernel* kernel = kernels_[i].get();
    if (!kernel->IsAudioKernel()) continue;
    // The index counts kernels of both kinds: with a video kernel at 0 and an audio kernel at 1,
    // this hook gets 1.
    OnAudioKernel(kernel, static_cast<int>(i));
    kernel->ProcessAudio(frame_count, frame);
  }
}

void Effect::ProcessVideo(uint32_t frame_count, EffectImage* image) {
  if (!CheckInitialized() || !enabled_) return;
  // Only the video lock is taken, so audio and video kernels can run at the same time, while a
  // settings change has to wait for both.
  vesk_base::CritScope lock(&video_lock_);
  for (size_t i = 0; i < kernels_.size(); ++i) {
    Kernel* kernel = kernels_[i].get();
    if (!kernel->IsVideoKernel()) continue;
    OnVideoKernel(kernel, static_cast<int>(i));
    kernel->ProcessVideo(frame_count, image);
  }
}

bool Effect::HasKernels(bool audio) const {
  if (!CheckInitialized()) return false;
  for (const auto& kernel : kernels_) {
    if (audio ? kernel->IsAudioKernel() : kernel->IsVideoKernel()) return true;
  }
  return false;
}

bool Effect::HasAudioKernels() { return HasKernels(true); }

bool Effect::HasVideoKernels() { return HasKernels(false); }

// The base ignores resource results; effects that depend on a resource override this.
void Effect::OnResourceChanged(const std::string&, bool) {}

void Effect::ParseProperties(const Json::Value&) {}

void Effect::OnAudioKernel(Kernel*, int) {}

void Effect::OnVideoKernel(Kernel*, int) {}

int Effect::AddKernel(std::unique_ptr<Kernel> kernel) {
  kernels_.push_back(std::move(kernel));
  // The index stays valid until DeleteKernels, as kernels are only ever added at the end.
  return static_cast<int>(kernels_.size()) - 1;
}

// Raw pointers from MakeKernel dangle after this, so it belongs in the destructor. It takes no
// lock itself.
void Effect::DeleteKernels() { kernels_.clear(); }

bool Effect::LoadResource(const Json::Value& command, std::string* key) {
  if (resource_manager_ == nullptr) {
    LOG(LS_ERROR) << "No resource manager set!";
    return false;
  }
  return resource_manager_->LoadResource(command, key);
}

bool Effect::ReadResourceReference(const Json::Value& properties, std::string* name) {
  Json::Value reference;
  if (!vesk_base::GetValueFromJsonObject(properties, "resource", &reference)) return false;
  if (reference.isString()) {
    *name = reference.asString();
    return true;
  }
  if (!reference.isObject()) return false;
  std::string key;
  // The key decides, not the returned bool. Without a resource manager the key stays empty and the
  // reference is refused.
  LoadResource(reference, &key);
  if (key.empty()) return false;
  *name = key;
  return true;
}

void Effect::SendNotification(const std::string& key, const Json::Value& value) {
  Json::Value notification(Json::objectValue);
  notification["effect_handle"] = handle_;
  // Written second, so a key of "effect_handle" would replace the handle.
  notification[key] = value;
  SignalNotification(notification);
}

}  // namespace vesk_effects
