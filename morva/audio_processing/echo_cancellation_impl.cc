#include "morva/audio_processing/echo_cancellation_impl.h"

#include "morva/audio_processing/audio_buffer.h"
#include "morva/audio_processing/audio_processing_impl.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

// The canceller core is not part of this build: CreateHandle yields no
// instance, so enabling the component fails with kCreationFailedError and
// the per-frame calls only run their checks.

EchoCancellationImpl::EchoCancellationImpl(AudioProcessingImpl* apm)
    : ProcessingComponent(apm) {}

EchoCancellationImpl::~EchoCancellationImpl() {}

int EchoCancellationImpl::ProcessRenderAudio(const AudioBuffer* /*audio*/) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  return AudioProcessing::kUnspecifiedError;
}

int EchoCancellationImpl::ProcessCaptureAudio(AudioBuffer* /*audio*/) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  if (!apm_->was_stream_delay_set()) return AudioProcessing::kStreamParameterNotSetError;
  if (drift_compensation_enabled_ && !was_stream_drift_set_) {
    return AudioProcessing::kStreamParameterNotSetError;
  }
  stream_has_echo_ = false;
  return AudioProcessing::kUnspecifiedError;
}

int EchoCancellationImpl::Enable(bool enable) {
  CriticalSectionScoped lock(apm_->crit());
  if (enable && apm_->echo_control_mobile()->is_enabled()) {
    return AudioProcessing::kBadParameterError;
  }
  return EnableComponent(enable);
}

int EchoCancellationImpl::enable_drift_compensation(bool enable) {
  CriticalSectionScoped lock(apm_->crit());
  drift_compensation_enabled_ = enable;
  return Configure();
}

bool EchoCancellationImpl::is_drift_compensation_enabled() const {
  return drift_compensation_enabled_;
}

int EchoCancellationImpl::set_device_sample_rate_hz(int rate) {
  CriticalSectionScoped lock(apm_->crit());
  if (rate < 8000 || rate > 96000) return AudioProcessing::kBadParameterError;
  device_sample_rate_hz_ = rate;
  return Initialize();
}

int EchoCancellationImpl::set_stream_drift_samples(int drift) {
  was_stream_drift_set_ = true;
  stream_drift_samples_ = drift;
  return AudioProcessing::kNoError;
}

int EchoCancellationImpl::set_suppression_level(SuppressionLevel level) {
  CriticalSectionScoped lock(apm_->crit());
  if (level < kLowSuppression || level > kHighSuppression) {
    return AudioProcessing::kBadParameterError;
  }
  suppression_level_ = level;
  return Configure();
}

int EchoCancellationImpl::enable_metrics(bool enable) {
  CriticalSectionScoped lock(apm_->crit());
  metrics_enabled_ = enable;
  return Configure();
}

int EchoCancellationImpl::GetMetrics(Metrics* metrics) {
  CriticalSectionScoped lock(apm_->crit());
  if (metrics == nullptr) return AudioProcessing::kNullPointerError;
  if (!is_component_enabled() || !metrics_enabled_) return AudioProcessing::kNotEnabledError;
  *metrics = Metrics();
  return GetHandleError(handle(0));
}

int EchoCancellationImpl::enable_delay_logging(bool enable) {
  CriticalSectionScoped lock(apm_->crit());
  delay_logging_enabled_ = enable;
  return Configure();
}

int EchoCancellationImpl::GetDelayMetrics(int* median, int* std) {
  CriticalSectionScoped lock(apm_->crit());
  if (median == nullptr || std == nullptr) return AudioProcessing::kNullPointerError;
  if (!is_component_enabled() || !delay_logging_enabled_) {
    return AudioProcessing::kNotEnabledError;
  }
  return GetHandleError(handle(0));
}

int EchoCancellationImpl::Initialize() {
  int err = ProcessingComponent::Initialize();
  if (err != AudioProcessing::kNoError || !is_component_enabled()) return err;
  was_stream_drift_set_ = false;
  return AudioProcessing::kNoError;
}

void* EchoCancellationImpl::CreateHandle() const { return nullptr; }
int EchoCancellationImpl::InitializeHandle(void* /*handle*/) const { return -1; }
int EchoCancellationImpl::ConfigureHandle(void* /*handle*/) const { return -1; }
int EchoCancellationImpl::DestroyHandle(void* /*handle*/) const { return 0; }

int EchoCancellationImpl::num_handles_required() const {
  return apm_->num_output_channels() * apm_->num_reverse_channels();
}

int EchoCancellationImpl::GetHandleError(void* /*handle*/) const {
  return AudioProcessing::kUnspecifiedError;
}

}  // namespace morva
