#include "morva/audio_processing/echo_control_mobile_impl.h"

#include <cstring>

#include "morva/audio_processing/audio_buffer.h"
#include "morva/audio_processing/audio_processing_impl.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

// The mobile echo control core is not part of this build: CreateHandle
// yields no instance, so enabling the component fails with
// kCreationFailedError.

EchoControlMobileImpl::EchoControlMobileImpl(AudioProcessingImpl* apm)
    : ProcessingComponent(apm) {}

EchoControlMobileImpl::~EchoControlMobileImpl() {}

int EchoControlMobileImpl::ProcessRenderAudio(const AudioBuffer* /*audio*/) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  return AudioProcessing::kUnspecifiedError;
}

int EchoControlMobileImpl::ProcessCaptureAudio(AudioBuffer* /*audio*/) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  if (!apm_->was_stream_delay_set()) return AudioProcessing::kStreamParameterNotSetError;
  return AudioProcessing::kUnspecifiedError;
}

int EchoControlMobileImpl::Enable(bool enable) {
  CriticalSectionScoped lock(apm_->crit());
  if (enable && apm_->echo_cancellation()->is_enabled()) {
    return AudioProcessing::kBadParameterError;
  }
  return EnableComponent(enable);
}

int EchoControlMobileImpl::set_routing_mode(RoutingMode mode) {
  CriticalSectionScoped lock(apm_->crit());
  if (mode < kQuietEarpieceOrHeadset || mode > kLoudSpeakerphone) {
    return AudioProcessing::kBadParameterError;
  }
  routing_mode_ = mode;
  return Configure();
}

int EchoControlMobileImpl::enable_comfort_noise(bool enable) {
  CriticalSectionScoped lock(apm_->crit());
  comfort_noise_enabled_ = enable;
  return Configure();
}

int EchoControlMobileImpl::SetEchoPath(const void* echo_path, int size_bytes) {
  CriticalSectionScoped lock(apm_->crit());
  if (echo_path == nullptr) return AudioProcessing::kNullPointerError;
  if (size_bytes != kEchoPathSizeBytes) return AudioProcessing::kBadParameterError;
  if (!external_echo_path_) external_echo_path_.reset(new unsigned char[kEchoPathSizeBytes]);
  std::memcpy(external_echo_path_.get(), echo_path, kEchoPathSizeBytes);
  return Initialize();
}

int EchoControlMobileImpl::GetEchoPath(void* echo_path, int size_bytes) const {
  CriticalSectionScoped lock(apm_->crit());
  if (echo_path == nullptr) return AudioProcessing::kNullPointerError;
  if (size_bytes != kEchoPathSizeBytes) return AudioProcessing::kBadParameterError;
  if (!is_component_enabled()) return AudioProcessing::kNotEnabledError;
  return GetHandleError(handle(0));
}

int EchoControlMobileImpl::Initialize() {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  if (apm_->sample_rate_hz() == 32000) return AudioProcessing::kBadSampleRateError;
  return ProcessingComponent::Initialize();
}

void* EchoControlMobileImpl::CreateHandle() const { return nullptr; }
int EchoControlMobileImpl::InitializeHandle(void* /*handle*/) const { return -1; }
int EchoControlMobileImpl::ConfigureHandle(void* /*handle*/) const { return -1; }
int EchoControlMobileImpl::DestroyHandle(void* /*handle*/) const { return 0; }

int EchoControlMobileImpl::num_handles_required() const {
  return apm_->num_output_channels() * apm_->num_reverse_channels();
}

int EchoControlMobileImpl::GetHandleError(void* /*handle*/) const {
  return AudioProcessing::kUnspecifiedError;
}

}  // namespace morva
