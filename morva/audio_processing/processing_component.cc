/*
 * Manages the core instances of a component as opaque handles, leaving their creation, setup and
 * release to virtual hooks. Enabling leads to Initialize, which fills empty slots, initialises
 * each handle in use and ends in Configure. The first failing hook stops the sequence and its
 * error goes back to the caller.
 */
#include "morva/audio_processing/processing_component.h"

#include "morva/audio_processing/audio_processing.h"

namespace morva {

ProcessingComponent::ProcessingComponent(AudioProcessingImpl* apm) : apm_(apm) {}

ProcessingComponent::~ProcessingComponent() {}

int ProcessingComponent::Destroy() {
  while (!handles_.empty()) {
    DestroyHandle(handles_.back());
    handles_.pop_back();
  }
  initialized_ = false;
  return AudioProcessing::kNoError;
}

int ProcessingComponent::EnableComponent(bool enable) {
  if (enable && !enabled_) {
    enabled_ = true;
    int err = Initialize();
    if (err != AudioProcessing::kNoError) {
      enabled_ = false;
      return err;
    }
  } else {
    // Disabling keeps the instances for later, and enabling an enabled component does not
    // initialise it again.
    enabled_ = enable;
  }
  return AudioProcessing::kNoError;
}

int ProcessingComponent::Initialize() {
  if (!enabled_) return AudioProcessing::kNoError;
  num_handles_ = num_handles_required();
  // The array only grows; the null slots mark instances still to be created.
  if (num_handles_ > static_cast<int>(handles_.size())) {
    handles_.resize(num_handles_, nullptr);
  }
  for (int i = 0; i < num_handles_; ++i) {
    if (handles_[i] == nullptr) {
      handles_[i] = CreateHandle();
      if (handles_[i] == nullptr) return AudioProcessing::kCreationFailedError;
    }
    if (InitializeHandle(handles_[i]) != 0) return GetHandleError(handles_[i]);
  }
  initialized_ = true;
  return Configure();
}

int ProcessingComponent::Configure() {
  if (!initialized_) return AudioProcessing::kNoError;
  for (int i = 0; i < num_handles_; ++i) {
    if (ConfigureHandle(handles_[i]) != 0) return GetHandleError(handles_[i]);
  }
  return AudioProcessing::kNoError;
}

}  // namespace morva
