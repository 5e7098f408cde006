#include "morva/audio_processing/noise_suppression_impl.h"

#include "morva/audio_processing/audio_buffer.h"
#include "morva/audio_processing/audio_processing_impl.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

// The noise suppression core is not part of this build: CreateHandle
// yields no instance, so enabling the component fails with
// kCreationFailedError.

NoiseSuppressionImpl::NoiseSuppressionImpl(AudioProcessingImpl* apm)
    : ProcessingComponent(apm) {}

NoiseSuppressionImpl::~NoiseSuppressionImpl() {}

int NoiseSuppressionImpl::ProcessCaptureAudio(AudioBuffer* /*audio*/) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  return AudioProcessing::kUnspecifiedError;
}

int NoiseSuppressionImpl::Enable(bool enable) {
  CriticalSectionScoped lock(apm_->crit());
  return EnableComponent(enable);
}

int NoiseSuppressionImpl::set_level(Level level) {
  CriticalSectionScoped lock(apm_->crit());
  if (level < kLow || level > kVeryHigh) return AudioProcessing::kBadParameterError;
  level_ = level;
  return Configure();
}

void* NoiseSuppressionImpl::CreateHandle() const { return nullptr; }
int NoiseSuppressionImpl::InitializeHandle(void* /*handle*/) const { return -1; }
int NoiseSuppressionImpl::ConfigureHandle(void* /*handle*/) const { return -1; }
int NoiseSuppressionImpl::DestroyHandle(void* /*handle*/) const { return 0; }
int NoiseSuppressionImpl::num_handles_required() const { return apm_->num_output_channels(); }
int NoiseSuppressionImpl::GetHandleError(void* /*handle*/) const {
  return AudioProcessing::kUnspecifiedError;
}

}  // namespace morva
