// High-pass filter component: a fixed-point biquad per output channel on
// the capture low band.
#ifndef MORVA_AUDIO_PROCESSING_HIGH_PASS_FILTER_IMPL_H_
#define MORVA_AUDIO_PROCESSING_HIGH_PASS_FILTER_IMPL_H_

#include <cstdint>

#include "morva/audio_processing/audio_processing.h"
#include "morva/audio_processing/processing_component.h"

namespace morva {

class AudioBuffer;

class HighPassFilterImpl : public HighPassFilter, public ProcessingComponent {
 public:
  // Coefficients b0, b1, b2, a1, a2 in Q12.
  static const int16_t kHighPassCoefficients8kHz[5];
  static const int16_t kHighPassCoefficients16kHz[5];

  struct FilterState {
    int16_t y[4];  // last output (high, low word), the one before
    int16_t x[2];  // last two inputs, newest first
    const int16_t* ba;
  };

  explicit HighPassFilterImpl(AudioProcessingImpl* apm);
  ~HighPassFilterImpl() override;

  int ProcessCaptureAudio(AudioBuffer* audio);

  // Filters |length| samples in place.
  static void Filter(FilterState* state, int16_t* data, int length);

  // HighPassFilter
  int Enable(bool enable) override;
  bool is_enabled() const override { return is_component_enabled(); }

 private:
  void* CreateHandle() const override;
  int InitializeHandle(void* handle) const override;
  int ConfigureHandle(void* handle) const override;
  int DestroyHandle(void* handle) const override;
  int num_handles_required() const override;
  int GetHandleError(void* handle) const override;
};

}  // namespace morva

#endif  // MORVA_AUDIO_PROCESSING_HIGH_PASS_FILTER_IMPL_H_
