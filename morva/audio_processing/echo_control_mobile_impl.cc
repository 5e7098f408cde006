/*
 * Runs mobile echo cancellation over pairs of channels, with one AECM handle for each pair of
 * output channel and reverse channel. Render calls buffer the far-end low band in the handles;
 * capture calls then cancel echo in place, using the stream delay set for the frame. Both loops
 * number the handles in the same order, so a pair meets the same canceller on either side. The
 * setters take the module lock, store a value and end in Configure or Initialize, and the handle
 * overrides read the stored values.
 */
#include "morva/audio_processing/echo_control_mobile_impl.h"

#include <cstring>

#include "morva/audio_processing/aecm/echo_control_mobile.h"
#include "morva/audio_processing/audio_buffer.h"
#include "morva/audio_processing/audio_processing_impl.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

EchoControlMobileImpl::EchoControlMobileImpl(AudioProcessingImpl* apm)
    : ProcessingComponent(apm) {}

EchoControlMobileImpl::~EchoControlMobileImpl() {}

int EchoControlMobileImpl::ProcessRenderAudio(const AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  int index = 0;
  for (int i = 0; i < apm_->num_output_channels(); ++i) {
    for (int j = 0; j < audio->num_channels(); ++j) {
      // Handles are numbered by output channel, then reverse channel: with two of each, handle 2
      // serves output channel 1 and reverse channel 0. ProcessCaptureAudio has to count the same
      // way.
      void* aecm = handle(index++);
      if (MorvaAecm_BufferFarend(aecm, audio->low_pass_split_data(j),
                                 static_cast<int16_t>(audio->samples_per_split_channel())) != 0) {
        return GetHandleError(aecm);
      }
    }
  }
  return AudioProcessing::kNoError;
}

int EchoControlMobileImpl::ProcessCaptureAudio(AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  // The frame is refused before a sample changes if no delay was set for it.
  if (!apm_->was_stream_delay_set()) return AudioProcessing::kStreamParameterNotSetError;
  int index = 0;
  for (int i = 0; i < audio->num_channels(); ++i) {
    // Without a reference copy (noise suppression off) the signal is both.
    const int16_t* noisy = audio->low_pass_reference(i);
    const int16_t* clean = audio->low_pass_split_data(i);
    if (noisy == nullptr) {
      noisy = clean;
      clean = nullptr;
    }
    // Several reverse channels chain: a pass writes into the split data that the next pass reads,
    // as the clean input or, without a reference, as the noisy one.
    for (int j = 0; j < apm_->num_reverse_channels(); ++j) {
      void* aecm = handle(index++);
      if (MorvaAecm_Process(aecm, noisy, clean, audio->low_pass_split_data(i),
                            static_cast<int16_t>(audio->samples_per_split_channel()),
                            static_cast<int16_t>(apm_->stream_delay_ms())) != 0) {
        return GetHandleError(aecm);
      }
    }
  }
  return AudioProcessing::kNoError;
}

int EchoControlMobileImpl::Enable(bool enable) {
  CriticalSectionScoped lock(apm_->crit());
  // The mobile and the full echo canceller exclude each other here; switching this one off skips
  // the check.
  if (enable && apm_->echo_cancellation()->is_enabled()) {
    return AudioProcessing::kBadParameterError;
  }
  return EnableComponent(enable);
}

int EchoControlMobileImpl::set_routing_mode(RoutingMode mode) {
  CriticalSectionScoped lock(apm_->crit());
  if (mode < kQuietEarpieceOrHeadset || mode > kLoudSpeakerphone) {
    return AudioProcessing::kBadParameterError;
  }
  routing_mode_ = mode;
  return Configure();
}

int EchoControlMobileImpl::enable_comfort_noise(bool enable) {
  CriticalSectionScoped lock(apm_->crit());
  comfort_noise_enabled_ = enable;
  return Configure();
}

int EchoControlMobileImpl::SetEchoPath(const void* echo_path, int size_bytes) {
  CriticalSectionScoped lock(apm_->crit());
  if (echo_path == nullptr) return AudioProcessing::kNullPointerError;
  if (size_bytes != kEchoPathSizeBytes) return AudioProcessing::kBadParameterError;
  // The bytes are copied, so the caller keeps its buffer. They stay stored while the component is
  // disabled, when Initialize returns at once, and InitializeHandle loads them later.
  if (!external_echo_path_) external_echo_path_.reset(new unsigned char[kEchoPathSizeBytes]);
  std::memcpy(external_echo_path_.get(), echo_path, kEchoPathSizeBytes);
  return Initialize();
}

int EchoControlMobileImpl::GetEchoPath(void* echo_path, int size_bytes) const {
  CriticalSectionScoped lock(apm_->crit());
  if (echo_path == nullptr) return AudioProcessing::kNullPointerError;
  if (size_bytes != kEchoPathSizeBytes) return AudioProcessing::kBadParameterError;
  if (!is_component_enabled()) return AudioProcessing::kNotEnabledError;
  // Only handle 0 is read, so with several channel pairs the caller gets the path of the first
  // pair.
  if (MorvaAecm_GetEchoPath(handle(0), echo_path, kEchoPathSizeBytes) != 0) {
    return GetHandleError(handle(0));
  }
  return AudioProcessing::kNoError;
}

int EchoControlMobileImpl::Initialize() {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  // A disabled component reports no error at this rate; an enabled one fails before the base class
  // initializes anything.
  if (apm_->sample_rate_hz() == 32000) return AudioProcessing::kBadSampleRateError;
  return ProcessingComponent::Initialize();
}

void* EchoControlMobileImpl::CreateHandle() const {
  void* aecm = nullptr;
  return MorvaAecm_Create(&aecm) == 0 ? aecm : nullptr;
}

int EchoControlMobileImpl::InitializeHandle(void* handle) const {
  if (MorvaAecm_Init(handle, apm_->sample_rate_hz()) != 0) return -1;
  // The stored path goes in after MorvaAecm_Init, so that it is the state the canceller starts
  // from.
  if (external_echo_path_) {
    return MorvaAecm_InitEchoPath(handle, external_echo_path_.get(), kEchoPathSizeBytes);
  }
  return 0;
}

int EchoControlMobileImpl::ConfigureHandle(void* handle) const {
  AecmConfig config;
  config.cngMode = comfort_noise_enabled_ ? 1 : 0;
  config.echoMode = static_cast<int16_t>(routing_mode_);
  return MorvaAecm_set_config(handle, config);
}

int EchoControlMobileImpl::DestroyHandle(void* handle) const { return MorvaAecm_Free(handle); }

// The process loops count up to this product: two output and two reverse channels need four
// handles.
int EchoControlMobileImpl::num_handles_required() const {
  return apm_->num_output_channels() * apm_->num_reverse_channels();
}

int EchoControlMobileImpl::GetHandleError(void* handle) const {
  return MapCoreError(MorvaAecm_get_error_code(handle));
}

// Codes without a case become the unspecified error, so a failed core call is still reported when
// its code is not known here.
int EchoControlMobileImpl::MapCoreError(int32_t code) {
  switch (code) {
    case 12001:  // unsupported function
      return AudioProcessing::kUnsupportedFunctionError;
    case AECM_NULL_POINTER_ERROR:
      return AudioProcessing::kNullPointerError;
    case AECM_BAD_PARAMETER_ERROR:
      return AudioProcessing::kBadParameterError;
    case AECM_BAD_PARAMETER_WARNING:
      return AudioProcessing::kBadStreamParameterWarning;
    default:
      return AudioProcessing::kUnspecifiedError;
  }
}

}  // namespace morva
