// Settings of the noise suppression component and its per-frame call.
#ifndef MORVA_AUDIO_PROCESSING_NOISE_SUPPRESSION_IMPL_H_
#define MORVA_AUDIO_PROCESSING_NOISE_SUPPRESSION_IMPL_H_

#include "morva/audio_processing/audio_processing.h"
#include "morva/audio_processing/processing_component.h"

namespace morva {

class AudioBuffer;

// Keeps the suppression level apart from the core instances, whose initialization would lose it.
// Each instance carries the noise history of one channel.
class NoiseSuppressionImpl : public NoiseSuppression, public ProcessingComponent {
 public:
  explicit NoiseSuppressionImpl(AudioProcessingImpl* apm);
  ~NoiseSuppressionImpl() override;

  int ProcessCaptureAudio(AudioBuffer* audio);

  // NoiseSuppression
  int Enable(bool enable) override;
  bool is_enabled() const override { return is_component_enabled(); }
  // A level outside kLow..kVeryHigh is refused and the old one stays.
  int set_level(Level level) override;
  Level level() const override { return level_; }

 private:
  void* CreateHandle() const override;
  int InitializeHandle(void* handle) const override;
  int ConfigureHandle(void* handle) const override;
  int DestroyHandle(void* handle) const override;
  int num_handles_required() const override;
  int GetHandleError(void* handle) const override;

  // Takes effect through ConfigureHandle, so a component that was never given a level runs with
  // this one and not with the core's policy 0.
  Level level_ = kModerate;
};

}  // namespace morva

#endif  // MORVA_AUDIO_PROCESSING_NOISE_SUPPRESSION_IMPL_H_
