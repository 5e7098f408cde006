/*
 * Suppresses noise in the capture signal with one core instance per output channel, working in
 * place on the low and high split bands. The chosen level is kept here and handed to the core as
 * its policy whenever a handle is configured.
 */
#include "morva/audio_processing/noise_suppression_impl.h"

#include "morva/audio_processing/audio_buffer.h"
#include "morva/audio_processing/audio_processing_impl.h"
#include "morva/audio_processing/ns/ns_core.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

NoiseSuppressionImpl::NoiseSuppressionImpl(AudioProcessingImpl* apm)
    : ProcessingComponent(apm) {}

NoiseSuppressionImpl::~NoiseSuppressionImpl() {}

int NoiseSuppressionImpl::ProcessCaptureAudio(AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  for (int i = 0; i < num_handles(); ++i) {
    NsInstance* ns = static_cast<NsInstance*>(handle(i));
    // The same buffers serve as input and output, so the first failing channel ends the call with
    // earlier channels already processed.
    if (MorvaNs_Process(ns, audio->low_pass_split_data(i), audio->high_pass_split_data(i),
                        audio->low_pass_split_data(i), audio->high_pass_split_data(i)) != 0) {
      return GetHandleError(ns);
    }
  }
  return AudioProcessing::kNoError;
}

int NoiseSuppressionImpl::Enable(bool enable) {
  CriticalSectionScoped lock(apm_->crit());
  return EnableComponent(enable);
}

int NoiseSuppressionImpl::set_level(Level level) {
  CriticalSectionScoped lock(apm_->crit());
  if (level < kLow || level > kVeryHigh) return AudioProcessing::kBadParameterError;
  // Stored before Configure, because ConfigureHandle reads the member.
  level_ = level;
  return Configure();
}

void* NoiseSuppressionImpl::CreateHandle() const {
  NsInstance* ns = nullptr;
  // A failed creation becomes a null handle.
  return MorvaNs_Create(&ns) == 0 ? ns : nullptr;
}

int NoiseSuppressionImpl::InitializeHandle(void* handle) const {
  // MorvaNs_Init resets the policy to 0, so ConfigureHandle has to run afterwards for the chosen
  // level to hold.
  return MorvaNs_Init(static_cast<NsInstance*>(handle), apm_->sample_rate_hz());
}

int NoiseSuppressionImpl::ConfigureHandle(void* handle) const {
  // The level is passed as a plain number; the core accepts 0..3 and returns -1 otherwise.
  return MorvaNs_set_policy(static_cast<NsInstance*>(handle), level_);
}

int NoiseSuppressionImpl::DestroyHandle(void* handle) const {
  MorvaNs_Free(static_cast<NsInstance*>(handle));
  return AudioProcessing::kNoError;
}
int NoiseSuppressionImpl::num_handles_required() const { return apm_->num_output_channels(); }
int NoiseSuppressionImpl::GetHandleError(void* /*handle*/) const {
  return AudioProcessing::kUnspecifiedError;
}

}  // namespace morva
