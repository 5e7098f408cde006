// Level estimator component: the RMS level of the capture signal between
// two queries.
#ifndef MORVA_AUDIO_PROCESSING_LEVEL_ESTIMATOR_IMPL_H_
#define MORVA_AUDIO_PROCESSING_LEVEL_ESTIMATOR_IMPL_H_

#include <cstdint>

#include "morva/audio_processing/audio_processing.h"
#include "morva/audio_processing/processing_component.h"

namespace morva {

class AudioBuffer;

class LevelEstimatorImpl : public LevelEstimator, public ProcessingComponent {
 public:
  struct Level {
    double sum_square = 0.0;
    int32_t sample_count = 0;
  };

  explicit LevelEstimatorImpl(AudioProcessingImpl* apm);
  ~LevelEstimatorImpl() override;

  int ProcessStream(AudioBuffer* audio);

  // LevelEstimator
  int Enable(bool enable) override;
  bool is_enabled() const override { return is_component_enabled(); }
  // Takes the module lock: the capture thread adds to the sums meanwhile.
  int RMS() override;

 private:
  void* CreateHandle() const override;
  int InitializeHandle(void* handle) const override;
  int ConfigureHandle(void* handle) const override;
  int DestroyHandle(void* handle) const override;
  int num_handles_required() const override;
  int GetHandleError(void* handle) const override;
};

}  // namespace morva

#endif  // MORVA_AUDIO_PROCESSING_LEVEL_ESTIMATOR_IMPL_H_
