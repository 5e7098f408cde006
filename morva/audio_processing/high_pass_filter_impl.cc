/*
 * Removes the constant offset and low frequencies from the capture low band with a recursive
 * filter in integer arithmetic. Each handle is a FilterState that carries the last two inputs and
 * outputs across frames, so channels do not mix and frame borders leave no break. InitializeHandle
 * clears that history and picks the coefficients by sample rate.
 */
#include "morva/audio_processing/high_pass_filter_impl.h"

#include <new>

#include "morva/audio_processing/audio_buffer.h"
#include "morva/audio_processing/audio_processing_impl.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

// The first three values sum to zero (3798 - 7596 + 3798), so a constant input is cancelled. The
// last two are stored with the sign that lets Filter add them.
const int16_t HighPassFilterImpl::kHighPassCoefficients8kHz[5] = {3798, -7596, 3798, 7807,
                                                                  -3733};
const int16_t HighPassFilterImpl::kHighPassCoefficients16kHz[5] = {4012, -8024, 4012, 8002,
                                                                   -3913};

HighPassFilterImpl::HighPassFilterImpl(AudioProcessingImpl* apm) : ProcessingComponent(apm) {}

HighPassFilterImpl::~HighPassFilterImpl() {}

void HighPassFilterImpl::Filter(FilterState* state, int16_t* data, int length) {
  int16_t* y = state->y;
  int16_t* x = state->x;
  const int16_t* ba = state->ba;
  for (int i = 0; i < length; ++i) {
    // The output in Q12; the state keeps it halved as an integer part and a
    // 15-bit fraction.
    int32_t t = (y[1] * ba[3] + y[3] * ba[4]) >> 15;
    t += y[0] * ba[3] + y[2] * ba[4];
    // Doubling undoes the halving of the stored outputs; the input terms come after it because
    // they are stored at full size.
    t *= 2;
    t += data[i] * ba[0] + x[0] * ba[1] + x[1] * ba[2];
    x[1] = x[0];
    // The input is saved before data[i] is overwritten with the output below.
    x[0] = data[i];
    y[2] = y[0];
    y[3] = y[1];
    y[0] = static_cast<int16_t>(t >> 13);
    // An output of 3.0 is t = 12288: y[0] becomes 1 and the remainder 4096 becomes 16384, half of
    // 32768, so the pair holds 1.5. The remainder is at most 8191, so four times it fits 16 bits.
    y[1] = static_cast<int16_t>((t - (y[0] * 8192)) * 4);
    // Half of 4096, so the final shift rounds to nearest.
    t += 2048;
    // These bounds shift down to 32767 and -32768, so loud output saturates and does not wrap.
    if (t > 134217727) t = 134217727;
    if (t < -134217728) t = -134217728;
    data[i] = static_cast<int16_t>(t >> 12);
  }
}

int HighPassFilterImpl::ProcessCaptureAudio(AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  for (int i = 0; i < num_handles(); ++i) {
    Filter(static_cast<FilterState*>(handle(i)), audio->low_pass_split_data(i),
           audio->samples_per_split_channel());
  }
  return AudioProcessing::kNoError;
}

int HighPassFilterImpl::Enable(bool enable) {
  CriticalSectionScoped lock(apm_->crit());
  return EnableComponent(enable);
}

void* HighPassFilterImpl::CreateHandle() const { return new (std::nothrow) FilterState(); }

int HighPassFilterImpl::InitializeHandle(void* handle) const {
  FilterState* state = static_cast<FilterState*>(handle);
  *state = FilterState();
  // Set after the reset, which leaves the pointer null. Rates other than 8000 use the 16 kHz
  // table.
  state->ba = apm_->sample_rate_hz() == 8000 ? kHighPassCoefficients8kHz
                                             : kHighPassCoefficients16kHz;
  return AudioProcessing::kNoError;
}

int HighPassFilterImpl::ConfigureHandle(void* /*handle*/) const {
  return AudioProcessing::kNoError;
}

int HighPassFilterImpl::DestroyHandle(void* handle) const {
  delete static_cast<FilterState*>(handle);
  return AudioProcessing::kNoError;
}

int HighPassFilterImpl::num_handles_required() const { return apm_->num_output_channels(); }

int HighPassFilterImpl::GetHandleError(void* /*handle*/) const {
  return AudioProcessing::kUnspecifiedError;
}

}  // namespace morva
