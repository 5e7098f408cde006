/*
 * Accumulates the energy and the sample count of the capture stream and turns them into a level
 * when RMS is called. A single Level record in handle 0 serves the whole stream, since several
 * channels are mixed to one first. Each successful query clears the record, so the next result
 * covers only the audio since then.
 */
#include "morva/audio_processing/level_estimator_impl.h"

#include <cmath>
#include <new>

#include "morva/audio_processing/audio_buffer.h"
#include "morva/audio_processing/audio_processing_impl.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

LevelEstimatorImpl::LevelEstimatorImpl(AudioProcessingImpl* apm) : ProcessingComponent(apm) {}

LevelEstimatorImpl::~LevelEstimatorImpl() {}

int LevelEstimatorImpl::ProcessStream(AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  Level* level = static_cast<Level*>(handle(0));
  if (audio->is_muted()) {
    // Muted audio adds samples without energy, which lowers the average just as real zeros would.
    level->sample_count += audio->samples_per_channel();
    return AudioProcessing::kNoError;
  }
  const int16_t* data = audio->data(0);
  if (audio->num_channels() > 1) {
    audio->CopyAndMix(1);
    data = audio->mixed_data(0);
  }
  double sum = 0.0;
  for (int i = 0; i < audio->samples_per_channel(); ++i) {
    sum += static_cast<double>(data[i]) * data[i];
  }
  level->sum_square += sum;
  level->sample_count += audio->samples_per_channel();
  return AudioProcessing::kNoError;
}

int LevelEstimatorImpl::Enable(bool enable) {
  CriticalSectionScoped lock(apm_->crit());
  return EnableComponent(enable);
}

int LevelEstimatorImpl::RMS() {
  // Under the module lock, which ProcessStream holds while it adds to the
  // record: a clear from another thread would otherwise race the sum.
  CriticalSectionScoped lock(apm_->crit());
  if (!is_component_enabled()) return AudioProcessing::kNotEnabledError;
  Level* level = static_cast<Level*>(handle(0));
  // No samples would divide by zero and no energy would take the logarithm of zero; both report
  // the quietest level.
  if (level->sample_count == 0 || level->sum_square == 0.0) {
    *level = Level();
    return 127;
  }
  // The divisor is 32768 squared, the power of full scale. A constant 16384 gives a mean of 0.25
  // of that, or about -6.02 dB.
  double rms = 10.0 * std::log10(level->sum_square /
                                 (level->sample_count * 1073741824.0));
  if (rms > 0.0) rms = 0.0;
  if (rms < -127.0) rms = -127.0;
  *level = Level();
  // Flips the sign and rounds: -6.02 becomes 6.52 and then 6. With the clamps above, the result
  // lies in 0..127.
  return static_cast<int>(0.5 - rms);
}

void* LevelEstimatorImpl::CreateHandle() const { return new (std::nothrow) Level(); }

int LevelEstimatorImpl::InitializeHandle(void* handle) const {
  *static_cast<Level*>(handle) = Level();
  return AudioProcessing::kNoError;
}

int LevelEstimatorImpl::ConfigureHandle(void* /*handle*/) const {
  return AudioProcessing::kNoError;
}

int LevelEstimatorImpl::DestroyHandle(void* handle) const {
  delete static_cast<Level*>(handle);
  return AudioProcessing::kNoError;
}

// One is enough whatever the channel count, because ProcessStream measures the mono mix.
int LevelEstimatorImpl::num_handles_required() const { return 1; }

int LevelEstimatorImpl::GetHandleError(void* /*handle*/) const {
  return AudioProcessing::kUnspecifiedError;
}

}  // namespace morva
