/*
 * Drives one AGC core instance per output channel and keeps the microphone level that the host is
 * asked to apply. For a frame, render audio goes in as far end, AnalyzeCaptureAudio shows the core
 * the capture signal, and ProcessCaptureAudio applies the gain in place. In adaptive analog mode
 * the host must call set_stream_analog_level before each ProcessCaptureAudio and can read the new
 * recommendation afterwards. The per-channel levels in capture_levels_ carry over from frame to
 * frame, and analog_capture_level_ is their single value for the host.
 */
#include "morva/audio_processing/gain_control_impl.h"

#include "morva/audio_processing/audio_buffer.h"
#include "morva/audio_processing/agc/gain_control.h"
#include "morva/audio_processing/audio_processing_impl.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

namespace {

int16_t CoreAgcMode(GainControl::Mode mode) {
  switch (mode) {
    case GainControl::kAdaptiveAnalog:
      return kAgcModeAdaptiveAnalog;
    case GainControl::kAdaptiveDigital:
      return kAgcModeAdaptiveDigital;
    // Fixed digital leaves the switch and shares the final return with values outside the enum, so
    // the function has a result on every path.
    case GainControl::kFixedDigital:
      break;
  }
  return kAgcModeFixedDigital;
}

}  // namespace

GainControlImpl::GainControlImpl(AudioProcessingImpl* apm) : ProcessingComponent(apm) {}

GainControlImpl::~GainControlImpl() {}

int GainControlImpl::ProcessRenderAudio(AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  int16_t* data = audio->low_pass_split_data(0);
  // The handles all get the same mono far end: channel 0 itself, or a mix when there are several
  // channels. The number of render channels therefore need not match the number of handles.
  if (audio->num_channels() > 1) {
    audio->CopyAndMixLowPass(1);
    data = audio->mixed_low_pass_data(0);
  }
  for (int i = 0; i < num_handles(); ++i) {
    AgcInstance* agc = static_cast<AgcInstance*>(handle(i));
    if (MorvaAgc_AddFarend(agc, data, static_cast<int16_t>(audio->samples_per_split_channel())) !=
        0) {
      return GetHandleError(agc);
    }
  }
  return AudioProcessing::kNoError;
}

// Fixed digital mode matches neither branch, so the analysis changes nothing there.
int GainControlImpl::AnalyzeCaptureAudio(AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  const int16_t samples = static_cast<int16_t>(audio->samples_per_split_channel());
  if (mode_ == kAdaptiveAnalog) {
    for (int i = 0; i < num_handles(); ++i) {
      AgcInstance* agc = static_cast<AgcInstance*>(handle(i));
      if (MorvaAgc_AddMic(agc, audio->low_pass_split_data(i), audio->high_pass_split_data(i),
                          samples) != 0) {
        return GetHandleError(agc);
      }
    }
  } else if (mode_ == kAdaptiveDigital) {
    for (int i = 0; i < num_handles(); ++i) {
      AgcInstance* agc = static_cast<AgcInstance*>(handle(i));
      int32_t level_out = 0;
      // The virtual microphone starts from the shared analog level and returns a level per
      // channel, which ProcessCaptureAudio later passes to MorvaAgc_Process.
      const int err = MorvaAgc_VirtualMic(agc, audio->low_pass_split_data(i),
                                          audio->high_pass_split_data(i), samples,
                                          analog_capture_level_, &level_out);
      // Stored before the error check, so a failing call still replaces this channel's level.
      capture_levels_[i] = level_out;
      if (err != 0) return GetHandleError(agc);
    }
  }
  return AudioProcessing::kNoError;
}

int GainControlImpl::ProcessCaptureAudio(AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  // The flag is cleared at the end of a successful call, so one level from the host covers one
  // frame.
  if (mode_ == kAdaptiveAnalog && !was_analog_level_set_) {
    return AudioProcessing::kStreamParameterNotSetError;
  }
  // Cleared once for the frame and then only raised, so saturation in a single channel is enough
  // to report it.
  stream_is_saturated_ = false;
  const int16_t samples = static_cast<int16_t>(audio->samples_per_split_channel());
  for (int i = 0; i < num_handles(); ++i) {
    AgcInstance* agc = static_cast<AgcInstance*>(handle(i));
    int32_t level_out = 0;
    uint8_t saturation = 0;
    const int16_t has_echo = apm_->echo_cancellation()->stream_has_echo() ? 1 : 0;
    if (MorvaAgc_Process(agc, audio->low_pass_split_data(i), audio->high_pass_split_data(i),
                         samples, audio->low_pass_split_data(i), audio->high_pass_split_data(i),
                         capture_levels_[i], &level_out, has_echo, &saturation) != 0) {
      return GetHandleError(agc);
    }
    capture_levels_[i] = level_out;
    if (saturation == 1) stream_is_saturated_ = true;
  }
  if (mode_ == kAdaptiveAnalog && num_handles() > 0) {
    int sum = 0;
    for (int i = 0; i < num_handles(); ++i) sum += capture_levels_[i];
    // The host controls one microphone level, so it gets the integer mean: channel levels 100 and
    // 103 give 101.
    analog_capture_level_ = sum / num_handles();
  }
  was_analog_level_set_ = false;
  return AudioProcessing::kNoError;
}

int GainControlImpl::Enable(bool enable) {
  CriticalSectionScoped lock(apm_->crit());
  return EnableComponent(enable);
}

int GainControlImpl::set_stream_analog_level(int level) {
  // The level counts as set even when it is refused.
  was_analog_level_set_ = true;
  if (level < minimum_capture_level_ || level > maximum_capture_level_) {
    return AudioProcessing::kBadParameterError;
  }
  // A level equal to the last recommendation means the host followed it, so the channels keep
  // their own values, such as 100 and 103 behind a mean of 101. If the host reports 120 instead,
  // both channels restart from 120.
  if (mode_ == kAdaptiveAnalog && level != analog_capture_level_) {
    for (int& capture_level : capture_levels_) capture_level = level;
  }
  analog_capture_level_ = level;
  return AudioProcessing::kNoError;
}

int GainControlImpl::set_mode(Mode mode) {
  CriticalSectionScoped lock(apm_->crit());
  if (mode < kAdaptiveAnalog || mode > kFixedDigital) return AudioProcessing::kBadParameterError;
  mode_ = mode;
  // The mode is an argument of MorvaAgc_Init and not part of the config, so a change needs
  // Initialize; Configure would not carry it over.
  return Initialize();
}

int GainControlImpl::set_target_level_dbfs(int level) {
  CriticalSectionScoped lock(apm_->crit());
  // The cast turns a negative level into a huge unsigned value, so one comparison enforces 0..31.
  if (static_cast<unsigned>(level) > 31u) return AudioProcessing::kBadParameterError;
  target_level_dbfs_ = level;
  return Configure();
}

int GainControlImpl::set_compression_gain_db(int gain) {
  CriticalSectionScoped lock(apm_->crit());
  // The same cast limits the gain to 0..90.
  if (static_cast<unsigned>(gain) > 90u) return AudioProcessing::kBadParameterError;
  compression_gain_db_ = gain;
  return Configure();
}

int GainControlImpl::enable_limiter(bool enable) {
  CriticalSectionScoped lock(apm_->crit());
  limiter_enabled_ = enable;
  return Configure();
}

int GainControlImpl::set_analog_level_limits(int minimum, int maximum) {
  CriticalSectionScoped lock(apm_->crit());
  // Equal limits are accepted and fix the level to a single value.
  if (minimum < 0 || maximum > 65535 || maximum < minimum) {
    return AudioProcessing::kBadParameterError;
  }
  minimum_capture_level_ = minimum;
  maximum_capture_level_ = maximum;
  return Initialize();
}

int GainControlImpl::Initialize() {
  // The base class goes first because the level vector below is sized by num_handles(). On failure
  // or when disabled, the old levels and flag remain.
  int err = ProcessingComponent::Initialize();
  if (err != AudioProcessing::kNoError || !is_component_enabled()) return err;
  // The midpoint of the range, so that the first recommendation lies inside
  // it whatever the minimum: half the width alone, as a level, falls below a
  // minimum above it (limits 200..255 would start at 27, a level the range
  // refuses).
  analog_capture_level_ =
      minimum_capture_level_ + ((maximum_capture_level_ - minimum_capture_level_) >> 1);
  // One entry per handle: the capture methods index this vector with the handle number.
  capture_levels_.assign(num_handles(), analog_capture_level_);
  was_analog_level_set_ = false;
  return AudioProcessing::kNoError;
}

void* GainControlImpl::CreateHandle() const {
  AgcInstance* agc = nullptr;
  return MorvaAgc_Create(&agc) == 0 ? agc : nullptr;
}

int GainControlImpl::InitializeHandle(void* handle) const {
  return MorvaAgc_Init(static_cast<AgcInstance*>(handle), minimum_capture_level_,
                       maximum_capture_level_, CoreAgcMode(mode_),
                       static_cast<uint32_t>(apm_->sample_rate_hz()));
}

int GainControlImpl::ConfigureHandle(void* handle) const {
  AgcConfig config;
  // The setters keep both values far inside the int16_t range, so the casts lose nothing.
  config.targetLevelDbfs = static_cast<int16_t>(target_level_dbfs_);
  config.compressionGaindB = static_cast<int16_t>(compression_gain_db_);
  config.limiterEnable = limiter_enabled_ ? 1 : 0;
  return MorvaAgc_set_config(static_cast<AgcInstance*>(handle), config);
}

int GainControlImpl::DestroyHandle(void* handle) const {
  MorvaAgc_Free(static_cast<AgcInstance*>(handle));
  return AudioProcessing::kNoError;
}
int GainControlImpl::num_handles_required() const { return apm_->num_output_channels(); }
int GainControlImpl::GetHandleError(void* /*handle*/) const {
  // The core's last error carries no more than a failure.
  return AudioProcessing::kUnspecifiedError;
}

}  // namespace morva
