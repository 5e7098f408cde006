// The audio processing module behind AudioProcessing: frame checks, band
// splitting, the component order, stream parameters and debug recording.
#ifndef MORVA_AUDIO_PROCESSING_AUDIO_PROCESSING_IMPL_H_
#define MORVA_AUDIO_PROCESSING_AUDIO_PROCESSING_IMPL_H_

#include <memory>
#include <string>
#include <vector>

#include "morva/audio_processing/audio_processing.h"

namespace morva {

// Pointers to these types are all that is used below, so declarations are enough and the component
// headers stay out of this one.
class AudioBuffer;
class CriticalSectionWrapper;
class EchoCancellationImpl;
class EchoControlMobileImpl;
class FileWrapper;
class GainControlImpl;
class HighPassFilterImpl;
class LevelEstimatorImpl;
class NoiseSuppressionImpl;
class ProcessingComponent;
class VoiceDetectionImpl;

namespace audioproc {
class Event;
}  // namespace audioproc

class AudioProcessingImpl : public AudioProcessing {
 public:
  explicit AudioProcessingImpl(int32_t id);
  // Defined in the .cc, where the component types are complete; the unique_ptr members could not
  // delete them from here.
  ~AudioProcessingImpl() override;

  // Module
  int32_t ChangeUniqueId(const int32_t id) override;
  // The module has no periodic work: both hooks return -1 and audio moves through the two frame
  // calls alone.
  int32_t TimeUntilNextProcess() override { return -1; }
  int32_t Process() override { return -1; }

  // AudioProcessing
  int Initialize() override;
  int set_sample_rate_hz(int rate) override;
  int sample_rate_hz() const override { return sample_rate_hz_; }
  int set_num_channels(int input_channels, int output_channels) override;
  int num_input_channels() const override { return num_input_channels_; }
  int num_output_channels() const override { return num_output_channels_; }
  int set_num_reverse_channels(int channels) override;
  int num_reverse_channels() const override { return num_reverse_channels_; }
  int ProcessStream(AudioFrame* frame) override;
  int AnalyzeReverseStream(AudioFrame* frame) override;
  int set_stream_delay_ms(int delay) override;
  int stream_delay_ms() const override { return stream_delay_ms_; }
  void set_delay_offset_ms(int offset) override;
  int delay_offset_ms() const override { return delay_offset_ms_; }
  int StartDebugRecording(const char* filename) override;
  int StopDebugRecording() override;
  EchoCancellation* echo_cancellation() const override;
  EchoControlMobile* echo_control_mobile() const override;
  GainControl* gain_control() const override;
  HighPassFilter* high_pass_filter() const override;
  LevelEstimator* level_estimator() const override;
  NoiseSuppression* noise_suppression() const override;
  VoiceDetection* voice_detection() const override;

  // With the lock held.
  virtual int InitializeLocked();

  CriticalSectionWrapper* crit() const { return crit_.get(); }
  // The rate of one band: 16000 when the module runs at 32000, otherwise the same as
  // sample_rate_hz().
  int split_sample_rate_hz() const { return split_sample_rate_hz_; }
  // True from a set_stream_delay_ms call, clamped or not, until a capture frame completes or the
  // module is reinitialised.
  bool was_stream_delay_set() const { return was_stream_delay_set_; }

 private:
  bool stream_data_changed() const;
  bool analysis_needed(bool is_data_processed) const;
  bool synthesis_needed(bool is_data_processed) const;
  bool interleave_needed(bool is_data_processed) const;
  int WriteInitMessage();
  int WriteMessageToDebugFile();

  int32_t id_;
  // The components are declared before the lock, the buffers and the file, so they are destroyed
  // after them. Work that needs those members belongs in Destroy, not in a component's destructor.
  std::unique_ptr<EchoCancellationImpl> echo_cancellation_;
  std::unique_ptr<EchoControlMobileImpl> echo_control_mobile_;
  std::unique_ptr<GainControlImpl> gain_control_;
  std::unique_ptr<HighPassFilterImpl> high_pass_filter_;
  std::unique_ptr<LevelEstimatorImpl> level_estimator_;
  std::unique_ptr<NoiseSuppressionImpl> noise_suppression_;
  std::unique_ptr<VoiceDetectionImpl> voice_detection_;
  // Plain pointers to the seven components owned above, for the steps that treat them all alike.
  std::vector<ProcessingComponent*> component_list_;
  std::unique_ptr<CriticalSectionWrapper> crit_;
  // Both buffers are null until the first InitializeLocked, which also replaces them on every
  // change of format.
  std::unique_ptr<AudioBuffer> render_audio_;
  std::unique_ptr<AudioBuffer> capture_audio_;
  std::unique_ptr<FileWrapper> debug_file_;
  // One event is reused for all records; for a capture frame it is filled in two steps, before and
  // after processing.
  std::unique_ptr<audioproc::Event> event_msg_;
  std::string event_str_;
  // The three rate fields change together in set_sample_rate_hz and must agree: 160 samples are 10
  // ms at 16000 Hz.
  int sample_rate_hz_ = 16000;
  int split_sample_rate_hz_ = 16000;
  int samples_per_channel_ = 160;
  // Holds the sum of delay and offset, kept within 0 to 500.
  int stream_delay_ms_ = 0;
  int delay_offset_ms_ = 0;
  bool was_stream_delay_set_ = false;
  int num_reverse_channels_ = 1;
  // The output count never exceeds the input count; set_num_channels refuses anything else.
  int num_input_channels_ = 1;
  int num_output_channels_ = 1;
};

}  // namespace morva

#endif  // MORVA_AUDIO_PROCESSING_AUDIO_PROCESSING_IMPL_H_
