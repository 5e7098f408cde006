// An audio processing module for the engine's tests: a real module behind
// it does the work, and the test may script what the capture path reads
// back: the analog level the gain control chose, its saturation verdict and
// the voice activity of every processed frame. It also counts the frames.
#ifndef MORVA_VOICE_ENGINE_TESTING_SCRIPTED_AUDIO_PROCESSING_H_
#define MORVA_VOICE_ENGINE_TESTING_SCRIPTED_AUDIO_PROCESSING_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "morva/audio_processing/audio_processing.h"

namespace morva {
namespace voe_test {

class ScriptedAudioProcessing : public AudioProcessing {
 public:
  ScriptedAudioProcessing();
  ~ScriptedAudioProcessing() override;

  // What the gain control answers after a frame; unset: the real answer.
  std::optional<int> analog_level;
  bool saturated = false;
  // The activity written into each processed frame; unset: the real one.
  std::optional<AudioFrame::VADActivity> vad_activity;
  // The level set for the last frame and the frames processed.
  std::atomic<int> stream_analog_level_set{-1};
  std::atomic<int> processed_frames{0};

  AudioProcessing& real() { return *real_; }

  int32_t ChangeUniqueId(const int32_t id) override { return real_->ChangeUniqueId(id); }
  int32_t TimeUntilNextProcess() override { return real_->TimeUntilNextProcess(); }
  int32_t Process() override { return real_->Process(); }
  int Initialize() override { return real_->Initialize(); }
  int set_sample_rate_hz(int rate) override { return real_->set_sample_rate_hz(rate); }
  int sample_rate_hz() const override { return real_->sample_rate_hz(); }
  int set_num_channels(int input_channels, int output_channels) override {
    return real_->set_num_channels(input_channels, output_channels);
  }
  int num_input_channels() const override { return real_->num_input_channels(); }
  int num_output_channels() const override { return real_->num_output_channels(); }
  int set_num_reverse_channels(int channels) override {
    return real_->set_num_reverse_channels(channels);
  }
  int num_reverse_channels() const override { return real_->num_reverse_channels(); }
  int ProcessStream(AudioFrame* frame) override;
  int AnalyzeReverseStream(AudioFrame* frame) override {
    return real_->AnalyzeReverseStream(frame);
  }
  int set_stream_delay_ms(int delay) override { return real_->set_stream_delay_ms(delay); }
  int stream_delay_ms() const override { return real_->stream_delay_ms(); }
  void set_delay_offset_ms(int offset) override { real_->set_delay_offset_ms(offset); }
  int delay_offset_ms() const override { return real_->delay_offset_ms(); }
  int StartDebugRecording(const char* filename) override {
    return real_->StartDebugRecording(filename);
  }
  int StopDebugRecording() override { return real_->StopDebugRecording(); }
  EchoCancellation* echo_cancellation() const override { return real_->echo_cancellation(); }
  EchoControlMobile* echo_control_mobile() const override { return real_->echo_control_mobile(); }
  GainControl* gain_control() const override;
  HighPassFilter* high_pass_filter() const override { return real_->high_pass_filter(); }
  LevelEstimator* level_estimator() const override { return real_->level_estimator(); }
  NoiseSuppression* noise_suppression() const override { return real_->noise_suppression(); }
  VoiceDetection* voice_detection() const override { return real_->voice_detection(); }

 private:
  class ScriptedGainControl;
  std::unique_ptr<AudioProcessing> real_;
  std::unique_ptr<ScriptedGainControl> gain_control_;
};

}  // namespace voe_test
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_TESTING_SCRIPTED_AUDIO_PROCESSING_H_
