// Settings of the gain control component and its per-frame calls.
#ifndef MORVA_AUDIO_PROCESSING_GAIN_CONTROL_IMPL_H_
#define MORVA_AUDIO_PROCESSING_GAIN_CONTROL_IMPL_H_

#include <vector>

#include "morva/audio_processing/audio_processing.h"
#include "morva/audio_processing/processing_component.h"

namespace morva {

class AudioBuffer;

// Keeps the gain settings and the level state between frames. Mode and level limits reach the core
// when a handle is initialized; target level, compression gain and limiter reach it when a handle
// is configured.
class GainControlImpl : public GainControl, public ProcessingComponent {
 public:
  explicit GainControlImpl(AudioProcessingImpl* apm);
  ~GainControlImpl() override;

  int ProcessRenderAudio(AudioBuffer* audio);
  int AnalyzeCaptureAudio(AudioBuffer* audio);
  int ProcessCaptureAudio(AudioBuffer* audio);

  // GainControl
  int Enable(bool enable) override;
  bool is_enabled() const override { return is_component_enabled(); }
  int set_stream_analog_level(int level) override;
  // After a processed frame in adaptive analog mode this is the mean over the channels. In the
  // other modes it stays at the value last set by the host or by Initialize.
  int stream_analog_level() override { return analog_capture_level_; }
  int set_mode(Mode mode) override;
  Mode mode() const override { return mode_; }
  int set_target_level_dbfs(int level) override;
  int target_level_dbfs() const override { return target_level_dbfs_; }
  int set_compression_gain_db(int gain) override;
  int compression_gain_db() const override { return compression_gain_db_; }
  int enable_limiter(bool enable) override;
  bool is_limiter_enabled() const override { return limiter_enabled_; }
  int set_analog_level_limits(int minimum, int maximum) override;
  int analog_level_minimum() const override { return minimum_capture_level_; }
  int analog_level_maximum() const override { return maximum_capture_level_; }
  // Describes the last frame that ProcessCaptureAudio began to process.
  bool stream_is_saturated() const override { return stream_is_saturated_; }

  // ProcessingComponent
  int Initialize() override;

 private:
  void* CreateHandle() const override;
  int InitializeHandle(void* handle) const override;
  int ConfigureHandle(void* handle) const override;
  int DestroyHandle(void* handle) const override;
  int num_handles_required() const override;
  int GetHandleError(void* handle) const override;

  Mode mode_ = kAdaptiveAnalog;
  // Both limits are inclusive in set_stream_analog_level.
  int minimum_capture_level_ = 0;
  int maximum_capture_level_ = 255;
  bool limiter_enabled_ = true;
  int target_level_dbfs_ = 3;
  int compression_gain_db_ = 9;
  // Current level of each handle, fed to the core and replaced by its output.
  std::vector<int> capture_levels_;
  // Zero only until an enabled Initialize moves it to the midpoint of the limits.
  int analog_capture_level_ = 0;
  // Required for capture in adaptive analog mode; Initialize clears it too.
  bool was_analog_level_set_ = false;
  bool stream_is_saturated_ = false;
};

}  // namespace morva

#endif  // MORVA_AUDIO_PROCESSING_GAIN_CONTROL_IMPL_H_
