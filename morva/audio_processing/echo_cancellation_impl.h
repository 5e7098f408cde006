// Settings of the echo canceller component and its per-frame calls.
#ifndef MORVA_AUDIO_PROCESSING_ECHO_CANCELLATION_IMPL_H_
#define MORVA_AUDIO_PROCESSING_ECHO_CANCELLATION_IMPL_H_

#include <cstdint>

#include "morva/audio_processing/audio_processing.h"
#include "morva/audio_processing/processing_component.h"

namespace morva {

// A declaration is enough, as the class takes AudioBuffer by pointer only.
class AudioBuffer;

// Joins the public settings interface with the component base that supplies handle() and the
// enabled state. The private overrides tell that base how to create, set up and free a core
// instance.
class EchoCancellationImpl : public EchoCancellation, public ProcessingComponent {
 public:
  explicit EchoCancellationImpl(AudioProcessingImpl* apm);
  ~EchoCancellationImpl() override;

  int ProcessRenderAudio(const AudioBuffer* audio);
  int ProcessCaptureAudio(AudioBuffer* audio);

  // EchoCancellation
  int Enable(bool enable) override;
  bool is_enabled() const override { return is_component_enabled(); }
  int enable_drift_compensation(bool enable) override;
  bool is_drift_compensation_enabled() const override;
  int set_device_sample_rate_hz(int rate) override;
  int device_sample_rate_hz() const override { return device_sample_rate_hz_; }
  int set_stream_drift_samples(int drift) override;
  // Still returns the last value after a frame has used it; was_stream_drift_set_ tells whether it
  // is fresh.
  int stream_drift_samples() const override { return stream_drift_samples_; }
  int set_suppression_level(SuppressionLevel level) override;
  SuppressionLevel suppression_level() const override { return suppression_level_; }
  // Describes the latest capture frame that got past the parameter checks, and covers all channels
  // together.
  bool stream_has_echo() const override { return stream_has_echo_; }
  int enable_metrics(bool enable) override;
  bool are_metrics_enabled() const override { return metrics_enabled_; }
  int GetMetrics(Metrics* metrics) override;
  int enable_delay_logging(bool enable) override;
  bool is_delay_logging_enabled() const override { return delay_logging_enabled_; }
  int GetDelayMetrics(int* median, int* std) override;

  // ProcessingComponent
  int Initialize() override;

  // The module code of a core error code.
  static int MapCoreError(int32_t code);

 private:
  // Private overrides remain reachable through virtual calls from the base, so outside code cannot
  // handle core instances directly.
  void* CreateHandle() const override;
  int InitializeHandle(void* handle) const override;
  int ConfigureHandle(void* handle) const override;
  int DestroyHandle(void* handle) const override;
  int num_handles_required() const override;
  int GetHandleError(void* handle) const override;

  bool drift_compensation_enabled_ = false;
  bool metrics_enabled_ = false;
  SuppressionLevel suppression_level_ = kModerateSuppression;
  // Applies until set_device_sample_rate_hz is called, and lies within the 8000 to 96000 it
  // accepts.
  int device_sample_rate_hz_ = 48000;
  int stream_drift_samples_ = 0;
  // True between set_stream_drift_samples and the end of the next successful capture frame, unless
  // Initialize clears it first.
  bool was_stream_drift_set_ = false;
  bool stream_has_echo_ = false;
  bool delay_logging_enabled_ = false;
};

}  // namespace morva

#endif  // MORVA_AUDIO_PROCESSING_ECHO_CANCELLATION_IMPL_H_
