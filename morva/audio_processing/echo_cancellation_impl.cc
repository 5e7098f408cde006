/*
 * Runs echo cancellation over a set of core instances, one for each pairing of an output channel
 * with a reverse channel. Render audio is buffered into the instances as the far end, and capture
 * audio is then processed in place against it. Both paths walk the instances in the same order, so
 * a handle index stands for the same pair in each. Settings are stored in members and reach the
 * core through InitializeHandle or ConfigureHandle. A capture frame needs a stream delay first,
 * and a drift value too when drift compensation is on.
 */
#include "morva/audio_processing/echo_cancellation_impl.h"

#include "morva/audio_processing/aec/echo_cancellation.h"
#include "morva/audio_processing/audio_buffer.h"
#include "morva/audio_processing/audio_processing_impl.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

EchoCancellationImpl::EchoCancellationImpl(AudioProcessingImpl* apm)
    : ProcessingComponent(apm) {}

EchoCancellationImpl::~EchoCancellationImpl() {}

int EchoCancellationImpl::ProcessRenderAudio(const AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  int index = 0;
  // Each reverse channel is fed once per output channel, because every instance keeps its own far
  // end. With 2 outputs and 2 reverse channels, handle 2 is output 1 with reverse 0. The inner
  // count must match num_reverse_channels(), or this numbering departs from the one in
  // ProcessCaptureAudio.
  for (int i = 0; i < apm_->num_output_channels(); ++i) {
    for (int j = 0; j < audio->num_channels(); ++j) {
      void* aec = handle(index++);
      if (MorvaAec_BufferFarend(aec, audio->low_pass_split_data(j),
                                static_cast<int16_t>(audio->samples_per_split_channel())) != 0) {
        // The first failure ends the call, so later instances do not receive this frame.
        return GetHandleError(aec);
      }
    }
  }
  return AudioProcessing::kNoError;
}

int EchoCancellationImpl::ProcessCaptureAudio(AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  if (!apm_->was_stream_delay_set()) return AudioProcessing::kStreamParameterNotSetError;
  // The drift is demanded only when compensation is on. Otherwise the last stored value, initially
  // 0, is passed to the core.
  if (drift_compensation_enabled_ && !was_stream_drift_set_) {
    return AudioProcessing::kStreamParameterNotSetError;
  }
  // Reset after the checks, so a refused call leaves the result of the earlier frame readable.
  stream_has_echo_ = false;
  int index = 0;
  for (int i = 0; i < audio->num_channels(); ++i) {
    for (int j = 0; j < apm_->num_reverse_channels(); ++j) {
      void* aec = handle(index++);
      // Input and output are the same buffers. With several reverse channels, each instance
      // therefore works on what the previous one left, removing one far end after another.
      if (MorvaAec_Process(aec, audio->low_pass_split_data(i), audio->high_pass_split_data(i),
                           audio->low_pass_split_data(i), audio->high_pass_split_data(i),
                           static_cast<int16_t>(audio->samples_per_split_channel()),
                           static_cast<int16_t>(apm_->stream_delay_ms()),
                           stream_drift_samples_) != 0) {
        const int err = GetHandleError(aec);
        // A warning leaves the frame processed.
        if (err != AudioProcessing::kBadStreamParameterWarning) return err;
      }
      int16_t status = 0;
      if (MorvaAec_get_echo_status(aec, &status) != 0) return GetHandleError(aec);
      // Only ever raised inside the loops, so echo found by one instance marks the whole frame.
      if (status == 1) stream_has_echo_ = true;
    }
  }
  // Uses up the drift value, so the next frame needs a new one. An error return above skips this
  // and leaves the flag set.
  was_stream_drift_set_ = false;
  return AudioProcessing::kNoError;
}

int EchoCancellationImpl::Enable(bool enable) {
  CriticalSectionScoped lock(apm_->crit());
  // The two echo cancellers must not both be on. Disabling is not blocked by this test.
  if (enable && apm_->echo_control_mobile()->is_enabled()) {
    return AudioProcessing::kBadParameterError;
  }
  return EnableComponent(enable);
}

int EchoCancellationImpl::enable_drift_compensation(bool enable) {
  CriticalSectionScoped lock(apm_->crit());
  drift_compensation_enabled_ = enable;
  // Configure is enough here, since the flag is part of the AecConfig built in ConfigureHandle and
  // not an argument of MorvaAec_Init.
  return Configure();
}

bool EchoCancellationImpl::is_drift_compensation_enabled() const {
  return drift_compensation_enabled_;
}

int EchoCancellationImpl::set_device_sample_rate_hz(int rate) {
  CriticalSectionScoped lock(apm_->crit());
  // Both limits are accepted: 8000 and 96000 pass, 7999 does not. The test precedes the store, so
  // a refused rate keeps the old one.
  if (rate < 8000 || rate > 96000) return AudioProcessing::kBadParameterError;
  device_sample_rate_hz_ = rate;
  // The core takes this rate in MorvaAec_Init, so a full Initialize is needed. While the component
  // is enabled, that also discards a drift value already set for the next frame.
  return Initialize();
}

int EchoCancellationImpl::set_stream_drift_samples(int drift) {
  // Call this before each capture frame while drift compensation is on. Setting 0 counts as a
  // value, which is why a separate flag records it.
  was_stream_drift_set_ = true;
  stream_drift_samples_ = drift;
  return AudioProcessing::kNoError;
}

int EchoCancellationImpl::set_suppression_level(SuppressionLevel level) {
  CriticalSectionScoped lock(apm_->crit());
  // Catches integers cast to the enum. It relies on low and high being the ends of the
  // enumeration.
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
  // Both switches must be on. This return leaves the caller's struct untouched, whereas a failure
  // in the core further down leaves it reset.
  if (!is_component_enabled() || !metrics_enabled_) return AudioProcessing::kNotEnabledError;
  *metrics = Metrics();
  AecMetrics core;
  // Reads the first instance alone, so with several channels the figures describe output 0 against
  // reverse channel 0.
  if (MorvaAec_GetMetrics(handle(0), &core) != 0) return GetHandleError(handle(0));
  // Copied member by member because the core level and the public Statistic are separate types
  // with different names for the extremes.
  auto copy = [](const AecLevel& from, Statistic* to) {
    to->instant = from.instant;
    to->average = from.average;
    to->maximum = from.max;
    to->minimum = from.min;
  };
  copy(core.rerl, &metrics->residual_echo_return_loss);
  copy(core.erl, &metrics->echo_return_loss);
  copy(core.erle, &metrics->echo_return_loss_enhancement);
  copy(core.aNlp, &metrics->a_nlp);
  return AudioProcessing::kNoError;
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
  // As in GetMetrics, the first instance speaks for the component.
  if (MorvaAec_GetDelayMetrics(handle(0), median, std) != 0) return GetHandleError(handle(0));
  return AudioProcessing::kNoError;
}

int EchoCancellationImpl::Initialize() {
  // The base class goes first, and its error is passed on before any state here changes. A
  // disabled component also returns early and keeps its drift flag.
  int err = ProcessingComponent::Initialize();
  if (err != AudioProcessing::kNoError || !is_component_enabled()) return err;
  was_stream_drift_set_ = false;
  return AudioProcessing::kNoError;
}

void* EchoCancellationImpl::CreateHandle() const {
  void* aec = nullptr;
  // A failed creation is reported as null, whatever the core left in aec.
  return MorvaAec_Create(&aec) == 0 ? aec : nullptr;
}

int EchoCancellationImpl::InitializeHandle(void* handle) const {
  return MorvaAec_Init(handle, apm_->sample_rate_hz(), device_sample_rate_hz_);
}

int EchoCancellationImpl::ConfigureHandle(void* handle) const {
  AecConfig config;
  // The enumerator's number goes to the core unchanged, so renumbering SuppressionLevel would
  // change the mode chosen there.
  config.nlpMode = static_cast<int16_t>(suppression_level_);
  config.skewMode = drift_compensation_enabled_ ? 1 : 0;
  config.metricsMode = metrics_enabled_ ? 1 : 0;
  config.delay_logging = delay_logging_enabled_ ? 1 : 0;
  return MorvaAec_set_config(handle, config);
}

int EchoCancellationImpl::DestroyHandle(void* handle) const { return MorvaAec_Free(handle); }

int EchoCancellationImpl::num_handles_required() const {
  // Must equal the number of handles the two processing loops step through. 2 output and 2 reverse
  // channels give 4, indexes 0 to 3.
  return apm_->num_output_channels() * apm_->num_reverse_channels();
}

int EchoCancellationImpl::GetHandleError(void* handle) const {
  // Asks the instance for its code, so it has to be called on the handle that failed, after the
  // failure.
  return MapCoreError(MorvaAec_get_error_code(handle));
}

int EchoCancellationImpl::MapCoreError(int32_t code) {
  switch (code) {
    case AEC_UNSUPPORTED_FUNCTION_ERROR:
      return AudioProcessing::kUnsupportedFunctionError;
    case AEC_BAD_PARAMETER_ERROR:
      return AudioProcessing::kBadParameterError;
    case AEC_BAD_PARAMETER_WARNING:
      return AudioProcessing::kBadStreamParameterWarning;
    // Codes without a case of their own become an unspecified error. ProcessCaptureAudio tolerates
    // just the warning, so a new core warning would stop the frame until it is mapped above.
    default:
      return AudioProcessing::kUnspecifiedError;
  }
}

}  // namespace morva
