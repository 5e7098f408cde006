/*
 * Gathers the low band of captured audio into detector frames and marks each audio buffer with the
 * latest voice decision. Settings reach the detector by two routes: a new likelihood goes through
 * Configure, a new frame size through Initialize, which also restarts the collecting. The handle
 * methods fit the detector's C functions to the component base class.
 */
#include "morva/audio_processing/voice_detection_impl.h"

#include <cstring>

#include "morva/audio_processing/audio_buffer.h"
#include "morva/audio_processing/audio_processing_impl.h"
#include "morva/audio_processing/vad/vad_core.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

VoiceDetectionImpl::VoiceDetectionImpl(AudioProcessingImpl* apm) : ProcessingComponent(apm) {}

VoiceDetectionImpl::~VoiceDetectionImpl() {}

int VoiceDetectionImpl::ProcessCaptureAudio(AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  // A caller's decision stands in for the detector for one call only. The flag is cleared here,
  // and this frame's samples are not collected, so the next frame goes to the detector unless the
  // caller decides again.
  if (using_external_vad_) {
    using_external_vad_ = false;
    return AudioProcessing::kNoError;
  }
  const int16_t* data = audio->low_pass_split_data(0);
  // The detector takes a single signal, so several channels are mixed down to one first.
  if (audio->num_channels() > 1) {
    audio->CopyAndMixLowPass(1);
    data = audio->mixed_low_pass_data(0);
  }

  // Collect the band until a whole detector frame is there; the detector
  // never gets more samples than it was handed.
  const int band_length = audio->samples_per_split_channel();
  // A band that would overrun the detector frame drops the partial one and starts over. At 16000
  // Hz and 20 ms the frame is 320 samples, so two bands of 160 fill it exactly.
  if (num_collected_ + band_length > frame_size_samples_) num_collected_ = 0;
  std::memcpy(&collected_[num_collected_], data, sizeof(int16_t) * band_length);
  num_collected_ += band_length;

  if (num_collected_ == frame_size_samples_) {
    // Reset before the detector runs, so that collecting starts afresh even when the call fails.
    num_collected_ = 0;
    int vad_ret = MorvaVad_Process(static_cast<VadInstance*>(handle(0)),
                                   apm_->split_sample_rate_hz(), collected_,
                                   frame_size_samples_);
    if (vad_ret == 0) {
      stream_has_voice_ = false;
    } else if (vad_ret == 1) {
      stream_has_voice_ = true;
    } else {
      return AudioProcessing::kUnspecifiedError;
    }
    has_decision_ = true;
  }
  // Frames between two decisions keep the last one.
  if (has_decision_) {
    audio->set_activity(stream_has_voice_ ? AudioFrame::kVadActive : AudioFrame::kVadPassive);
  }
  return AudioProcessing::kNoError;
}

int VoiceDetectionImpl::Enable(bool enable) {
  CriticalSectionScoped lock(apm_->crit());
  return EnableComponent(enable);
}

int VoiceDetectionImpl::set_stream_has_voice(bool has_voice) {
  using_external_vad_ = true;
  stream_has_voice_ = has_voice;
  return AudioProcessing::kNoError;
}

int VoiceDetectionImpl::set_likelihood(Likelihood likelihood) {
  CriticalSectionScoped lock(apm_->crit());
  // The range is checked before storing because ConfigureHandle uses the value as an index into a
  // table of four.
  if (likelihood < kVeryLowLikelihood || likelihood > kHighLikelihood) {
    return AudioProcessing::kBadParameterError;
  }
  likelihood_ = likelihood;
  return Configure();
}

int VoiceDetectionImpl::set_frame_size_ms(int size) {
  CriticalSectionScoped lock(apm_->crit());
  if (size != 10 && size != 20 && size != 30) return AudioProcessing::kBadParameterError;
  frame_size_ms_ = size;
  return Initialize();
}

int VoiceDetectionImpl::Initialize() {
  int err = ProcessingComponent::Initialize();
  if (err != AudioProcessing::kNoError || !is_component_enabled()) return err;
  using_external_vad_ = false;
  // For 8000 or 16000 Hz this gives 80 to 480 samples, lengths the detector accepts and collected_
  // can hold.
  frame_size_samples_ = (apm_->split_sample_rate_hz() / 1000) * frame_size_ms_;
  // Samples gathered under the old rate or frame size cannot be joined to new ones, so they are
  // dropped along with the old decision.
  num_collected_ = 0;
  has_decision_ = false;
  return AudioProcessing::kNoError;
}

void* VoiceDetectionImpl::CreateHandle() const {
  VadInstance* handle = nullptr;
  if (MorvaVad_Create(&handle) != 0) return nullptr;
  return handle;
}

int VoiceDetectionImpl::InitializeHandle(void* handle) const {
  return MorvaVad_Init(static_cast<VadInstance*>(handle));
}

int VoiceDetectionImpl::ConfigureHandle(void* handle) const {
  // Likelihood and aggressiveness run in opposite directions: value 0 selects mode 3, the
  // strictest, and value 3 selects mode 0.
  static const int kModeOfLikelihood[4] = {3, 2, 1, 0};
  return MorvaVad_set_mode(static_cast<VadInstance*>(handle), kModeOfLikelihood[likelihood_]);
}

int VoiceDetectionImpl::DestroyHandle(void* handle) const {
  return MorvaVad_Free(static_cast<VadInstance*>(handle));
}

// One detector is enough, as it sees the mix and not the separate channels.
int VoiceDetectionImpl::num_handles_required() const { return 1; }

int VoiceDetectionImpl::GetHandleError(void* /*handle*/) const {
  return AudioProcessing::kUnspecifiedError;
}

}  // namespace morva
