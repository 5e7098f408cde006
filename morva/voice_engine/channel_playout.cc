// The channel's playout path: 10 ms for the conference mixer from the
// jitter buffer, through receive VAD, receive processing, gain, panning, a
// local file, hold, the output hook, the recorder and the level meter; with
// the playout settings.
#include "morva/audio_processing/audio_processing.h"
#include "morva/media_file/fileplayer.h"
#include "morva/media_file/filerecorder.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/statistics.h"
#include "morva/voice_engine/utility/audio_frame_operations.h"

namespace morva {
namespace voe {

// Fills |audio_frame| at the rate the caller put into it. Each stage works in place on the result
// of the one before, so their order decides what the later ones get. If the audio coding module
// has no block to give, the method returns -1 and no stage runs.
int32_t Channel::GetAudioFrame(int32_t id, AudioFrame& audio_frame) {
  Trace::Add(kTraceStream, kTraceVoice, Id(), "Channel::GetAudioFrame(id=%d)", id);
  if (audio_coding_module_->PlayoutData10Ms(audio_frame.sample_rate_hz_, audio_frame) == -1) {
    Trace::Add(kTraceError, kTraceVoice, Id(), "Channel::GetAudioFrame() PlayoutData10Ms() failed!");
    return -1;
  }
  // Looks at the VAD decision that came with the decoded block, before receive processing, gain or
  // a mixed file change the samples.
  if (rx_vad_detection_) UpdateRxVadDetection(audio_frame);
  output_speech_type_ = audio_frame.speech_type_;
  audio_frame.id_ = VoEChannelId(audio_frame.id_);
  if (rx_apm_is_enabled_) ApmProcessRx(audio_frame);
  // Read once, so that the range test and the scaling use the same value even if the setter runs
  // in between. A gain of 1.005 changes nothing, 0.98 is applied.
  const float gain = output_gain_;
  // Gains within 1 % of unity leave the samples as they are.
  if (gain < 0.99f || gain > 1.01f) AudioFrameOperations::ScaleWithSat(gain, audio_frame);
  const float left = pan_left_;
  const float right = pan_right_;
  if (left != 1.0f || right != 1.0f) {
    // Two different gains need two channels, so a mono block becomes stereo first and stays stereo
    // for the rest of the path. With both pans at 1.0 a mono block stays mono.
    if (audio_frame.num_channels_ == 1) AudioFrameOperations::MonoToStereo(audio_frame);
    AudioFrameOperations::Scale(left, right, audio_frame);
  }
  bool output_file_playing;
  {
    CriticalSectionScoped cs(file_crit_sect_.get());
    output_file_playing = output_file_playing_;
  }
  if (output_file_playing) MixAudioWithFile(audio_frame, audio_frame.sample_rate_hz_);
  // Comes after the file has been mixed in, so hold silences the file as well, and the output hook
  // and the recorder get silence too.
  if (output_is_on_hold_) AudioFrameOperations::Mute(audio_frame);
  if (output_external_media_) {
    CriticalSectionScoped cs(callback_crit_sect_.get());
    // The flag was read without the lock, so the pointer is tested again under it. The lock stays
    // held during Process, which keeps code that takes the same lock from swapping the callback
    // meanwhile.
    if (output_external_media_callback_ptr_ != nullptr) {
      output_external_media_callback_ptr_->Process(
          channel_id_, kPlaybackPerChannel, audio_frame.data_, audio_frame.samples_per_channel_,
          audio_frame.sample_rate_hz_, audio_frame.num_channels_ == 2);
    }
  }
  {
    // Test and write share one hold of the file lock, so code that takes this lock cannot replace
    // the recorder between them.
    CriticalSectionScoped cs(file_crit_sect_.get());
    if (output_file_recording_ && output_file_recorder_ != nullptr) {
      output_file_recorder_->RecordAudioToFile(audio_frame);
    }
  }
  // The recorder and the meter see what the mixer gets.
  output_audio_level_.ComputeLevel(audio_frame);
  return 0;
}

// The highest rate that any source of this channel needs, so that mixing loses no bandwidth. With
// 8000 Hz received, 16000 Hz playout and a file at 32000 Hz the result is 32000; a file at 8000 Hz
// leaves it at 16000.
int32_t Channel::NeededFrequency(int32_t id) {
  Trace::Add(kTraceStream, kTraceVoice, Id(), "Channel::NeededFrequency(id=%d)", id);
  int32_t rate = std::max(audio_coding_module_->ReceiveFrequency(),
                          audio_coding_module_->PlayoutFrequency());
  CriticalSectionScoped cs(file_crit_sect_.get());
  // A file counts only while it is really playing; a player that exists but has run out does not
  // raise the rate.
  if (output_file_playing_ && output_file_player_ != nullptr &&
      output_file_player_->IsPlayingFile() && output_file_player_->Frequency() > rate) {
    rate = output_file_player_->Frequency();
  }
  return rate;
}

// Reports changes of the decision, not every block: after a reported 0, the decisions 1, 1, 0 give
// two calls, with 1 and then 0. Anything but kVadActive counts as 0.
int32_t Channel::UpdateRxVadDetection(AudioFrame& audio_frame) {
  Trace::Add(kTraceStream, kTraceVoice, Id(), "Channel::UpdateRxVadDetection()");
  const int vad_decision = audio_frame.vad_activity_ == AudioFrame::kVadActive ? 1 : 0;
  bool has_observer;
  {
    CriticalSectionScoped cs(callback_crit_sect_.get());
    has_observer = rx_vad_observer_ptr_ != nullptr;
  }
  // old_vad_decision_ moves only when an observer is there. A change without one stays pending,
  // and an observer set later hears of it if the decision still differs.
  if (vad_decision != old_vad_decision_ && has_observer) {
    OnRxVadDetected(vad_decision);
    old_vad_decision_ = vad_decision;
  }
  Trace::Add(kTraceStream, kTraceVoice, Id(), "Channel::UpdateRxVadDetection() => vadDecision=%d",
             vad_decision);
  return 0;
}

int32_t Channel::OnRxVadDetected(int vad_decision) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::OnRxVadDetected(vadDecision=%d)",
             vad_decision);
  CriticalSectionScoped cs(callback_crit_sect_.get());
  // Tested again because UpdateRxVadDetection let go of the lock after its own test, and the
  // observer may have been taken away since.
  if (rx_vad_observer_ptr_ != nullptr) rx_vad_observer_ptr_->OnRxVad(channel_id_, vad_decision);
  return 0;
}

// Errors are only traced and the result is 0 in each case, so a failing processing module does not
// stop playout.
int32_t Channel::ApmProcessRx(AudioFrame& audio_frame) {
  Trace::Add(kTraceStream, kTraceVoice, Id(), "Channel::ApmProcessRx()");
  // The block's rate can change from call to call, so the module follows it, but it is set only
  // when it differs.
  if (rx_audioproc_module_->sample_rate_hz() != audio_frame.sample_rate_hz_ &&
      rx_audioproc_module_->set_sample_rate_hz(audio_frame.sample_rate_hz_) != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, EngineId(),
               "AudioProcessingModule::set_sample_rate_hz(sample_rate_hz_=%u) => error",
               static_cast<unsigned>(audio_frame.sample_rate_hz_));
  }
  if (rx_audioproc_module_->ProcessStream(&audio_frame) != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, EngineId(), "AudioProcessingModule::ProcessStream() => error");
  }
  return 0;
}

// Stored as given and read by GetAudioFrame for each block. 1.0 on both sides turns panning off;
// any other pair makes the output stereo.
int32_t Channel::SetOutputVolumePan(float left, float right) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetOutputVolumePan()");
  pan_left_ = left;
  pan_right_ = right;
  return 0;
}

int32_t Channel::GetOutputVolumePan(float& left, float& right) {
  left = pan_left_;
  right = pan_right_;
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetOutputVolumePan() => left=%3.2f, right=%3.2f",
             left, right);
  return 0;
}

// Takes effect with a following block. Values from 0.99 to 1.01 act as unity there, though the
// getter still returns the exact value stored.
int32_t Channel::SetChannelOutputVolumeScaling(float scaling) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetChannelOutputVolumeScaling()");
  output_gain_ = scaling;
  return 0;
}

int32_t Channel::GetChannelOutputVolumeScaling(float& scaling) {
  scaling = output_gain_;
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetChannelOutputVolumeScaling() => scaling=%3.2f",
             scaling);
  return 0;
}

// The meter is fed at the end of GetAudioFrame, so the level includes gain, panning, file and
// hold.
int32_t Channel::GetSpeechOutputLevel(uint32_t& level) {
  level = static_cast<uint32_t>(output_audio_level_.Level());
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetSpeechOutputLevel() => level=%u", level);
  return 0;
}

int32_t Channel::GetSpeechOutputLevelFullRange(uint32_t& level) {
  level = static_cast<uint32_t>(output_audio_level_.LevelFullRange());
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetSpeechOutputLevelFullRange() => level=%u", level);
  return 0;
}

// Sets the mode before the on/off state, so that switching on starts in the wanted mode. A mode
// that is not listed is refused before the module is touched. If Enable fails, the new mode stays
// set but the channel's flags keep their old values.
int32_t Channel::SetRxAgcStatus(bool enable, AgcModes mode) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetRxAgcStatus(enable=%d, mode=%d)",
             enable, mode);
  GainControl* agc = rx_audioproc_module_->gain_control();
  GainControl::Mode agc_mode = agc->mode();
  switch (mode) {
    // Keeps the mode read from the module above, which lets a caller switch on or off without
    // knowing it.
    case kAgcUnchanged:
      break;
    case kAgcDefault:
    case kAgcAdaptiveDigital:
      agc_mode = GainControl::kAdaptiveDigital;
      break;
    case kAgcFixedDigital:
      agc_mode = GainControl::kFixedDigital;
      break;
    default:
      SetLastError(VE_BAD_ARGUMENT, kTraceError, "SetRxAgcStatus() invalid Agc mode");
      return -1;
  }
  if (agc->set_mode(agc_mode) != 0) {
    SetLastError(VE_AUDIO_PROCESSING_ERROR, kTraceError, "SetRxAgcStatus() failed to set Agc mode");
    return -1;
  }
  if (agc->Enable(enable) != 0) {
    SetLastError(VE_AUDIO_PROCESSING_ERROR, kTraceError, "SetRxAgcStatus() failed to set Agc state");
    return -1;
  }
  rx_agc_is_enabled_ = enable;
  // One flag tells GetAudioFrame whether to run receive processing at all. It is the OR of both
  // features: switching gain control off while noise suppression is on leaves it true.
  rx_apm_is_enabled_ = rx_agc_is_enabled_ || rx_ns_is_enabled_;
  return 0;
}

// Asks the processing module rather than the channel's flag. A mode set as kAgcDefault reads back
// as kAgcAdaptiveDigital, since the module knows only the mode it was mapped to.
int32_t Channel::GetRxAgcStatus(bool& enabled, AgcModes& mode) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::GetRxAgcStatus(enable=?, mode=?)");
  GainControl* agc = rx_audioproc_module_->gain_control();
  enabled = agc->is_enabled();
  switch (agc->mode()) {
    case GainControl::kAdaptiveDigital:
      mode = kAgcAdaptiveDigital;
      break;
    case GainControl::kFixedDigital:
      mode = kAgcFixedDigital;
      break;
    default:
      SetLastError(VE_AUDIO_PROCESSING_ERROR, kTraceError, "GetRxAgcStatus() invalid Agc mode");
      return -1;
  }
  return 0;
}

// Applies the three settings one after another and stops at the first failure; those set before it
// stay in force. It does not switch gain control on, which is left to SetRxAgcStatus.
int32_t Channel::SetRxAgcConfig(AgcConfig config) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetRxAgcConfig()");
  GainControl* agc = rx_audioproc_module_->gain_control();
  if (agc->set_target_level_dbfs(config.targetLeveldBOv) != 0) {
    SetLastError(VE_AUDIO_PROCESSING_ERROR, kTraceError,
                 "SetRxAgcConfig() failed to set target peak |level|(or envelope) of the Agc");
    return -1;
  }
  if (agc->set_compression_gain_db(config.digitalCompressionGaindB) != 0) {
    SetLastError(VE_AUDIO_PROCESSING_ERROR, kTraceError,
                 "SetRxAgcConfig() failed to set the range in |gain| the digital compression stage "
                 "may apply");
    return -1;
  }
  if (agc->enable_limiter(config.limiterEnable) != 0) {
    SetLastError(VE_AUDIO_PROCESSING_ERROR, kTraceError,
                 "SetRxAgcConfig() failed to set hard limiter to the signal");
    return -1;
  }
  return 0;
}

int32_t Channel::GetRxAgcConfig(AgcConfig& config) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::GetRxAgcConfig(config=%%?)");
  GainControl* agc = rx_audioproc_module_->gain_control();
  // The module's values are narrowed to the 16-bit fields of AgcConfig.
  config.targetLeveldBOv = static_cast<uint16_t>(agc->target_level_dbfs());
  config.digitalCompressionGaindB = static_cast<uint16_t>(agc->compression_gain_db());
  config.limiterEnable = agc->is_limiter_enabled();
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(),
             "GetRxAgcConfig() => targetLeveldBOv=%u, digitalCompressionGaindB=%u, limiterEnable=%d",
             config.targetLeveldBOv, config.digitalCompressionGaindB, config.limiterEnable);
  return 0;
}

// Works like SetRxAgcStatus, level first and then state, with the flags updated only after both
// succeeded. The difference is that no mode is refused.
int32_t Channel::SetRxNsStatus(bool enable, NsModes mode) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetRxNsStatus(enable=%d, mode=%d)", enable,
             mode);
  NoiseSuppression* ns = rx_audioproc_module_->noise_suppression();
  NoiseSuppression::Level level;
  switch (mode) {
    case kNsUnchanged:
      level = ns->level();
      break;
    case kNsConference:
    case kNsHighSuppression:
      level = NoiseSuppression::kHigh;
      break;
    case kNsLowSuppression:
      level = NoiseSuppression::kLow;
      break;
    case kNsVeryHighSuppression:
      level = NoiseSuppression::kVeryHigh;
      break;
    default:
      // Takes each mode not listed above, kNsModerateSuppression among them.
      level = NoiseSuppression::kModerate;
      break;
  }
  if (ns->set_level(level) != 0) {
    SetLastError(VE_AUDIO_PROCESSING_ERROR, kTraceError, "SetRxNsStatus() failed to set Ns level");
    return -1;
  }
  if (ns->Enable(enable) != 0) {
    SetLastError(VE_AUDIO_PROCESSING_ERROR, kTraceError, "SetRxNsStatus() failed to set Ns state");
    return -1;
  }
  rx_ns_is_enabled_ = enable;
  // Same rule as in SetRxAgcStatus; both places must compute it alike, or one feature would switch
  // off the other's processing.
  rx_apm_is_enabled_ = rx_agc_is_enabled_ || rx_ns_is_enabled_;
  return 0;
}

int32_t Channel::GetRxNsStatus(bool& enabled, NsModes& mode) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::GetRxNsStatus(enable=?, mode=?)");
  NoiseSuppression* ns = rx_audioproc_module_->noise_suppression();
  enabled = ns->is_enabled();
  // Several modes share a level, so the answer can differ from what was set: kNsConference is
  // stored as kHigh and comes back as kNsHighSuppression.
  switch (ns->level()) {
    case NoiseSuppression::kLow:
      mode = kNsLowSuppression;
      break;
    case NoiseSuppression::kModerate:
      mode = kNsModerateSuppression;
      break;
    case NoiseSuppression::kHigh:
      mode = kNsHighSuppression;
      break;
    case NoiseSuppression::kVeryHigh:
      mode = kNsVeryHighSuppression;
      break;
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetRxNsStatus() => enabled=%d, mode=%d", enabled,
             mode);
  return 0;
}

}  // namespace voe
}  // namespace morva
