// Voice detection component: the detector on the capture low band, or the
// caller's own decision, marks the frame's activity.
#ifndef MORVA_AUDIO_PROCESSING_VOICE_DETECTION_IMPL_H_
#define MORVA_AUDIO_PROCESSING_VOICE_DETECTION_IMPL_H_

#include <cstdint>

#include "morva/audio_processing/audio_processing.h"
#include "morva/audio_processing/processing_component.h"

namespace morva {

class AudioBuffer;

class VoiceDetectionImpl : public VoiceDetection, public ProcessingComponent {
 public:
  explicit VoiceDetectionImpl(AudioProcessingImpl* apm);
  ~VoiceDetectionImpl() override;

  int ProcessCaptureAudio(AudioBuffer* audio);

  // VoiceDetection
  int Enable(bool enable) override;
  bool is_enabled() const override { return is_component_enabled(); }
  bool stream_has_voice() const override { return stream_has_voice_; }
  int set_stream_has_voice(bool has_voice) override;
  int set_likelihood(Likelihood likelihood) override;
  Likelihood likelihood() const override { return likelihood_; }
  int set_frame_size_ms(int size) override;
  int frame_size_ms() const override { return frame_size_ms_; }

  // ProcessingComponent
  int Initialize() override;

  // Samples per detector decision (set by Initialize).
  int frame_size_samples() const { return frame_size_samples_; }

 private:
  // 30 ms of the 16 kHz band.
  static constexpr int kMaxCollectedSamples = 480;

  void* CreateHandle() const override;
  int InitializeHandle(void* handle) const override;
  int ConfigureHandle(void* handle) const override;
  int DestroyHandle(void* handle) const override;
  int num_handles_required() const override;
  int GetHandleError(void* handle) const override;

  bool stream_has_voice_ = false;
  bool using_external_vad_ = false;
  Likelihood likelihood_ = kLowLikelihood;
  int frame_size_ms_ = 10;
  int frame_size_samples_ = 0;
  // The low band of the frames since the last decision.
  int16_t collected_[kMaxCollectedSamples] = {};
  int num_collected_ = 0;
  bool has_decision_ = false;
};

}  // namespace morva

#endif  // MORVA_AUDIO_PROCESSING_VOICE_DETECTION_IMPL_H_
