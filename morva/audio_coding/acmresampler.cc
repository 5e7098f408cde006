/*
 * Converts 10 ms blocks between sampling rates, copying them straight through when the rates
 * match. The resampler is kept between calls and readied for the current rates and channel layout
 * before each push.
 */
#include "morva/audio_coding/acmresampler.h"

#include <cstring>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/trace.h"

namespace morva {

namespace {
constexpr int kAcmResamplerMaxChannelSamples = 480;  // 10 ms at 48 kHz
}  // namespace

ACMResampler::ACMResampler() : lock_(CriticalSectionWrapper::CreateCriticalSection()) {}

ACMResampler::~ACMResampler() { delete lock_; }

int16_t ACMResampler::Resample10Msec(const int16_t* in_audio, int32_t in_freq_hz, int16_t* out_audio,
                                     int32_t out_freq_hz, uint8_t channels) {
  // Held until return, so no other thread can reset the shared resampler between this call's reset
  // and push.
  CriticalSectionScoped lock(lock_);
  if (in_freq_hz == out_freq_hz) {
    // 16000 Hz stereo gives 16000 * 2 / 100 = 320 samples copied, while the return value is 160,
    // per channel. The buffers must not overlap.
    std::memcpy(out_audio, in_audio, sizeof(int16_t) * static_cast<size_t>(in_freq_hz * channels / 100));
    return static_cast<int16_t>(in_freq_hz / 100);
  }
  const int type = channels == 1 ? Resampler::kSynchronousMono : Resampler::kSynchronousStereo;
  if (resampler_.ResetIfNeeded(in_freq_hz, out_freq_hz, type) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, 0, "Error in reset of resampler");
    return -1;
  }
  int out_length = 0;
  // Push counts samples over all channels, hence the division of its result below.
  if (resampler_.Push(in_audio, channels * (in_freq_hz / 100), out_audio,
                      channels * kAcmResamplerMaxChannelSamples, out_length) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, 0, "Error in resampler: resampler.Push");
    return -1;
  }
  return static_cast<int16_t>(out_length / channels);
}

}  // namespace morva
