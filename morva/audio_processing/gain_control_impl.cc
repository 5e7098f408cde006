#include "morva/audio_processing/gain_control_impl.h"

#include "morva/audio_processing/audio_buffer.h"
#include "morva/audio_processing/audio_processing_impl.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

// The gain control core is not part of this build: CreateHandle yields no
// instance, so enabling the component fails with kCreationFailedError.

GainControlImpl::GainControlImpl(AudioProcessingImpl* apm) : ProcessingComponent(apm) {}

GainControlImpl::~GainControlImpl() {}

int GainControlImpl::ProcessRenderAudio(AudioBuffer* /*audio*/) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  return AudioProcessing::kUnspecifiedError;
}

int GainControlImpl::AnalyzeCaptureAudio(AudioBuffer* /*audio*/) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  return AudioProcessing::kUnspecifiedError;
}

int GainControlImpl::ProcessCaptureAudio(AudioBuffer* /*audio*/) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  if (mode_ == kAdaptiveAnalog && !was_analog_level_set_) {
    return AudioProcessing::kStreamParameterNotSetError;
  }
  stream_is_saturated_ = false;
  return AudioProcessing::kUnspecifiedError;
}

int GainControlImpl::Enable(bool enable) {
  CriticalSectionScoped lock(apm_->crit());
  return EnableComponent(enable);
}

int GainControlImpl::set_stream_analog_level(int level) {
  // The level counts as set even when it is refused.
  was_analog_level_set_ = true;
  if (level < minimum_capture_level_ || level > maximum_capture_level_) {
    return AudioProcessing::kBadParameterError;
  }
  if (mode_ == kAdaptiveAnalog && level != analog_capture_level_) {
    for (int& capture_level : capture_levels_) capture_level = level;
  }
  analog_capture_level_ = level;
  return AudioProcessing::kNoError;
}

int GainControlImpl::set_mode(Mode mode) {
  CriticalSectionScoped lock(apm_->crit());
  if (mode < kAdaptiveAnalog || mode > kFixedDigital) return AudioProcessing::kBadParameterError;
  mode_ = mode;
  return Initialize();
}

int GainControlImpl::set_target_level_dbfs(int level) {
  CriticalSectionScoped lock(apm_->crit());
  if (static_cast<unsigned>(level) > 31u) return AudioProcessing::kBadParameterError;
  target_level_dbfs_ = level;
  return Configure();
}

int GainControlImpl::set_compression_gain_db(int gain) {
  CriticalSectionScoped lock(apm_->crit());
  if (static_cast<unsigned>(gain) > 90u) return AudioProcessing::kBadParameterError;
  compression_gain_db_ = gain;
  return Configure();
}

int GainControlImpl::enable_limiter(bool enable) {
  CriticalSectionScoped lock(apm_->crit());
  limiter_enabled_ = enable;
  return Configure();
}

int GainControlImpl::set_analog_level_limits(int minimum, int maximum) {
  CriticalSectionScoped lock(apm_->crit());
  if (minimum < 0 || maximum > 65535 || maximum < minimum) {
    return AudioProcessing::kBadParameterError;
  }
  minimum_capture_level_ = minimum;
  maximum_capture_level_ = maximum;
  return Initialize();
}

int GainControlImpl::Initialize() {
  int err = ProcessingComponent::Initialize();
  if (err != AudioProcessing::kNoError || !is_component_enabled()) return err;
  // The midpoint of the range, so that the first recommendation lies inside
  // it whatever the minimum.
  analog_capture_level_ =
      minimum_capture_level_ + ((maximum_capture_level_ - minimum_capture_level_) >> 1);
  capture_levels_.assign(num_handles(), analog_capture_level_);
  was_analog_level_set_ = false;
  return AudioProcessing::kNoError;
}

void* GainControlImpl::CreateHandle() const { return nullptr; }
int GainControlImpl::InitializeHandle(void* /*handle*/) const { return -1; }
int GainControlImpl::ConfigureHandle(void* /*handle*/) const { return -1; }
int GainControlImpl::DestroyHandle(void* /*handle*/) const { return 0; }
int GainControlImpl::num_handles_required() const { return apm_->num_output_channels(); }
int GainControlImpl::GetHandleError(void* /*handle*/) const {
  return AudioProcessing::kUnspecifiedError;
}

}  // namespace morva
