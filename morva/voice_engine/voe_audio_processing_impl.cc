/*
 * Carries out the voice engine's audio processing calls by handing them to the shared audio
 * processing module, to a single channel for the receive-side settings, or to the transmit mixer
 * for typing and channel swapping. The calls open with an ApiCall on the shared data, and those
 * that need an initialized engine return -1 when it says otherwise. The settings live in the
 * objects called; the one kept here is is_aec_mode_, which SetEcStatus writes and GetEcStatus
 * reads to know which echo canceller is meant. Setters with several module steps stop at the first
 * that fails, and the steps before it stay in force.
 */
#include "morva/voice_engine/voe_audio_processing_impl.h"

#include "morva/audio_device/audiodevicemodule.h"
#include "morva/audio_processing/audio_processing.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/api_call.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/transmit_mixer.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

namespace {

// The interface's noise-suppression modes and the suppressor's levels.
NoiseSuppression::Level ApiNsLevel(int mode, NoiseSuppression::Level current) {
  // kNsDefault and values outside the enum end at moderate through the default branch.
  // kNsConference and kNsHighSuppression share one level, so the two cannot be told apart when the
  // level is read back.
  switch (mode) {
    case kNsUnchanged:
      return current;
    case kNsConference:
    case kNsHighSuppression:
      return NoiseSuppression::kHigh;
    case kNsLowSuppression:
      return NoiseSuppression::kLow;
    case kNsVeryHighSuppression:
      return NoiseSuppression::kVeryHigh;
    default:
      return NoiseSuppression::kModerate;
  }
}

// Takes the module's current mode so that kAgcUnchanged can hand it straight back. kAgcDefault,
// kAgcAdaptiveAnalog and unknown values all give the adaptive analog mode.
GainControl::Mode ApiAgcMode(int mode, GainControl::Mode current) {
  switch (mode) {
    case kAgcUnchanged:
      return current;
    case kAgcAdaptiveDigital:
      return GainControl::kAdaptiveDigital;
    case kAgcFixedDigital:
      return GainControl::kFixedDigital;
    default:
      return GainControl::kAdaptiveAnalog;
  }
}

// The cast needs RoutingMode to use the same numbers as AecmModes: kAecmSpeakerphone is 3 and
// becomes the routing mode with value 3. Mode 0 and values outside 1 to 4 give the quiet earpiece
// or headset mode, so no out-of-range number reaches the module.
EchoControlMobile::RoutingMode ApiAecmMode(int mode) {
  if (mode >= kAecmEarpiece && mode <= kAecmLoudSpeakerphone)
    return static_cast<EchoControlMobile::RoutingMode>(mode);
  return EchoControlMobile::kQuietEarpieceOrHeadset;
}

}  // namespace

VoEAudioProcessing* VoEAudioProcessing::GetInterface(VoiceEngine* voiceEngine) {
  // The returned interface is part of the engine object itself, so nothing is allocated here; the
  // reference taken on the engine is what the caller later gives back with Release().
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoEAudioProcessingImpl*>(engine);
}

// |shared| is kept as a plain pointer and read at once for the trace id, so it must not be null.
// The destructor reads it again, which means the shared data has to outlive this object.
VoEAudioProcessingImpl::VoEAudioProcessingImpl(voe::SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEAudioProcessingImpl::VoEAudioProcessingImpl() - ctor");
}

VoEAudioProcessingImpl::~VoEAudioProcessingImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEAudioProcessingImpl::~VoEAudioProcessingImpl() - dtor");
}

int VoEAudioProcessingImpl::SetNsStatus(bool enable, NsModes mode) {
  voe::ApiCall call(shared_, "SetNsStatus(enable=%d, mode=%d)", enable, mode);
  if (!call.Initialized()) return -1;
  NoiseSuppression* ns = shared_->audio_processing()->noise_suppression();
  // The level is set before the state, so suppression that is being switched on starts at the
  // wanted strength. With kNsUnchanged the current level is read and written back. The level is
  // applied even when |enable| is false.
  if (ns->set_level(ApiNsLevel(mode, ns->level())) != 0)
    return call.Fail(VE_AUDIO_PROCESSING_ERROR, "SetNsStatus() failed to set Ns mode");
  if (ns->Enable(enable) != 0)
    return call.Fail(VE_AUDIO_PROCESSING_ERROR, "SetNsStatus() failed to set Ns state");
  return 0;
}

int VoEAudioProcessingImpl::GetNsStatus(bool& enabled, NsModes& mode) {
  voe::ApiCall call(shared_, "GetNsStatus(enabled=?, mode=?)");
  if (!call.Initialized()) return -1;
  NoiseSuppression* ns = shared_->audio_processing()->noise_suppression();
  enabled = ns->is_enabled();
  const int level = ns->level();
  // Undoes ApiNsLevel by arithmetic, which needs the module's levels to count up from 0 in the
  // order low, moderate, high, very high. A level of 2 gives 3 + 2 = 5, kNsHighSuppression.
  // kNsDefault and kNsConference never come back, and a level outside the range leaves |mode| as
  // the caller passed it.
  if (level >= NoiseSuppression::kLow && level <= NoiseSuppression::kVeryHigh)
    mode = static_cast<NsModes>(kNsLowSuppression + level);
  call.Output("GetNsStatus() => enabled=% d, mode=%d", enabled, mode);
  return 0;
}

int VoEAudioProcessingImpl::SetAgcStatus(bool enable, AgcModes mode) {
  voe::ApiCall call(shared_, "SetAgcStatus(enable=%d, mode=%d)", enable, mode);
  if (!call.Initialized()) return -1;
  GainControl* agc = shared_->audio_processing()->gain_control();
  // Resolved once and kept, because the device step below depends on the mode really in use. For
  // kAgcUnchanged that is the module's current mode, which |mode| alone would not tell.
  const GainControl::Mode module_mode = ApiAgcMode(mode, agc->mode());
  if (agc->set_mode(module_mode) != 0)
    return call.Fail(VE_AUDIO_PROCESSING_ERROR, "SetAgcStatus() failed to set Agc mode");
  if (agc->Enable(enable) != 0)
    return call.Fail(VE_AUDIO_PROCESSING_ERROR, "SetAgcStatus() failed to set Agc state");
  // The fixed digital gain leaves the device's own gain control alone.
  if (module_mode != GainControl::kFixedDigital && shared_->audio_device()->SetAGC(enable) != 0) {
    // A device that refuses is recorded as a warning only and the call still returns 0, since the
    // module has already taken the mode and the state by then.
    call.Fail(VE_AUDIO_DEVICE_MODULE_ERROR, "SetAgcStatus() failed to set Agc mode", kTraceWarning);
  }
  return 0;
}

int VoEAudioProcessingImpl::GetAgcStatus(bool& enabled, AgcModes& mode) {
  voe::ApiCall call(shared_, "GetAgcStatus(enabled=?, mode=?)");
  if (!call.Initialized()) return -1;
  GainControl* agc = shared_->audio_processing()->gain_control();
  enabled = agc->is_enabled();
  const int module_mode = agc->mode();
  // Same arithmetic as in GetNsStatus: the module's modes must count up from 0 as adaptive analog,
  // adaptive digital, fixed digital. A module mode of 1 gives 2 + 1 = 3, kAgcAdaptiveDigital. An
  // analog mode chosen through kAgcDefault reads back as kAgcAdaptiveAnalog.
  if (module_mode >= GainControl::kAdaptiveAnalog && module_mode <= GainControl::kFixedDigital)
    mode = static_cast<AgcModes>(kAgcAdaptiveAnalog + module_mode);
  call.Output("GetAgcStatus() => enabled=%d, mode=%d", enabled, mode);
  return 0;
}

int VoEAudioProcessingImpl::SetAgcConfig(AgcConfig config) {
  voe::ApiCall call(shared_, "SetAgcConfig()");
  if (!call.Initialized()) return -1;
  GainControl* agc = shared_->audio_processing()->gain_control();
  // The three values go in one by one with no rollback: if the compression gain is refused, the
  // new target level stays and the limiter keeps its old setting. Range checks are left to the
  // module, whose non-zero result ends the call.
  if (agc->set_target_level_dbfs(config.targetLeveldBOv) != 0) {
    return call.Fail(VE_AUDIO_PROCESSING_ERROR,
                     "SetAgcConfig() failed to set target peak |level| (or envelope) of the Agc");
  }
  if (agc->set_compression_gain_db(config.digitalCompressionGaindB) != 0) {
    return call.Fail(VE_AUDIO_PROCESSING_ERROR,
                     "SetAgcConfig() failed to set the range in |gain| the digital compression "
                     "stage may apply");
  }
  if (agc->enable_limiter(config.limiterEnable) != 0) {
    return call.Fail(VE_AUDIO_PROCESSING_ERROR,
                     "SetAgcConfig() failed to set hard limiter to the signal");
  }
  return 0;
}

int VoEAudioProcessingImpl::GetAgcConfig(AgcConfig& config) {
  voe::ApiCall call(shared_, "GetAgcConfig(config=?)");
  if (!call.Initialized()) return -1;
  GainControl* agc = shared_->audio_processing()->gain_control();
  // The module's values are narrowed to the unsigned 16-bit fields of AgcConfig, the same fields
  // SetAgcConfig reads, so a configuration read here can be changed in one field and passed back.
  config.targetLeveldBOv = static_cast<uint16_t>(agc->target_level_dbfs());
  config.digitalCompressionGaindB = static_cast<uint16_t>(agc->compression_gain_db());
  config.limiterEnable = agc->is_limiter_enabled();
  call.Output("GetAgcConfig() => targetLeveldBOv=%u, digitalCompressionGaindB=%u, limiterEnable=%d",
              config.targetLeveldBOv, config.digitalCompressionGaindB, config.limiterEnable);
  return 0;
}

// Switches one of two echo cancellers, the full one (AEC) or the mobile one (AECM). The mode picks
// the canceller, the other one is stopped first if it is running and this one is to be enabled,
// and the choice is remembered for later calls that pass kEcUnchanged.
int VoEAudioProcessingImpl::SetEcStatus(bool enable, EcModes mode) {
  voe::ApiCall call(shared_, "SetEcStatus(enable=%d, mode=%d)", enable, mode);
  if (!call.Initialized()) return -1;
  // Unlike the noise suppression and gain setters, which map unknown modes to a default, this one
  // rejects a mode outside 0 to 4 before anything is touched.
  if (!call.Check(mode >= kEcUnchanged && mode <= kEcAecm, VE_BAD_ARGUMENT,
                  "SetEcStatus() invalid EC mode")) {
    return -1;
  }
  AudioProcessing* apm = shared_->audio_processing();
  EchoCancellation* aec = apm->echo_cancellation();
  EchoControlMobile* aecm = apm->echo_control_mobile();
  // kEcUnchanged stays with the canceller chosen last. Among the other modes only kEcAecm (4)
  // means the mobile one; kEcDefault, kEcConference and kEcAec (1 to 3) all mean the full one.
  const bool full = mode == kEcUnchanged ? is_aec_mode_ : mode != kEcAecm;
  if (full) {
    // The mobile canceller has to be off before the full one goes on. Finding it enabled is
    // recorded as a warning and dealt with here; only a failure to stop it ends the call. When
    // |enable| is false the other canceller is left as it is.
    if (enable && aecm->is_enabled()) {
      call.Fail(VE_AUDIO_PROCESSING_ERROR, "SetEcStatus() disable AECM before enabling AEC",
                kTraceWarning);
      if (aecm->Enable(false) != 0)
        return call.Fail(VE_AUDIO_PROCESSING_ERROR, "SetEcStatus() failed to disable AECM");
    }
    if (aec->Enable(enable) != 0)
      return call.Fail(VE_AUDIO_PROCESSING_ERROR, "SetEcStatus() failed to set AEC state");
    // Drift compensation is switched off on each pass through this branch, also when the canceller
    // is being disabled.
    if (aec->enable_drift_compensation(false) != 0) {
      return call.Fail(VE_AUDIO_PROCESSING_ERROR,
                       "SetEcStatus() failed to disable drift compensation");
    }
    // kEcConference alone asks for high suppression. kEcDefault, kEcAec and a kEcUnchanged that
    // resolves to the full canceller set the moderate level.
    const bool high = mode == kEcConference;
    if (aec->set_suppression_level(high ? EchoCancellation::kHighSuppression
                                        : EchoCancellation::kModerateSuppression) != 0) {
      return call.Fail(VE_AUDIO_PROCESSING_ERROR,
                       high ? "SetEcStatus() failed to set aggressiveness to high"
                            : "SetEcStatus() failed to set aggressiveness to moderate");
    }
    // Written last, so a failure in a step above leaves the earlier choice for GetEcStatus and for
    // the next kEcUnchanged.
    is_aec_mode_ = true;
    return 0;
  }
  // The mirror image of the branch above: the full canceller is stopped before the mobile one
  // starts. Suppression level and drift compensation belong to the full canceller and are not
  // touched here.
  if (enable && aec->is_enabled()) {
    call.Fail(VE_AUDIO_PROCESSING_ERROR, "SetEcStatus() disable AEC before enabling AECM",
              kTraceWarning);
    if (aec->Enable(false) != 0)
      return call.Fail(VE_AUDIO_PROCESSING_ERROR, "SetEcStatus() failed to disable AEC");
  }
  if (aecm->Enable(enable) != 0)
    return call.Fail(VE_AUDIO_PROCESSING_ERROR, "SetEcStatus() failed to set AECM state");
  is_aec_mode_ = false;
  return 0;
}

int VoEAudioProcessingImpl::GetEcStatus(bool& enabled, EcModes& mode) {
  voe::ApiCall call(shared_, "GetEcStatus()");
  if (!call.Initialized()) return -1;
  AudioProcessing* apm = shared_->audio_processing();
  // Reports the canceller chosen last, whether or not it is running. |mode| is therefore kEcAec or
  // kEcAecm and nothing else; a canceller set up with kEcConference reads back as kEcAec.
  if (is_aec_mode_) {
    mode = kEcAec;
    enabled = apm->echo_cancellation()->is_enabled();
  } else {
    mode = kEcAecm;
    enabled = apm->echo_control_mobile()->is_enabled();
  }
  call.Output("GetEcStatus() => enabled=%i, mode=%i", enabled, mode);
  return 0;
}

void VoEAudioProcessingImpl::SetDelayOffsetMs(int offset) {
  voe::ApiCall call(shared_, "SetDelayOffsetMs(offset = %d)", offset);
  // Needs only the audio processing module, not an initialized engine, so an offset can be set as
  // soon as the module exists. Without a module the result of Initialized() is dropped, because
  // this method has no return value to carry it.
  if (shared_->audio_processing() == nullptr) {
    call.Initialized();
    return;
  }
  shared_->audio_processing()->set_delay_offset_ms(offset);
}

int VoEAudioProcessingImpl::DelayOffsetMs() {
  voe::ApiCall call(shared_, "DelayOffsetMs()");
  // A missing module gives 0, which a caller cannot tell apart from an offset of 0 that was really
  // set.
  if (shared_->audio_processing() == nullptr) {
    call.Initialized();
    return 0;
  }
  return shared_->audio_processing()->delay_offset_ms();
}

int VoEAudioProcessingImpl::SetAECMMode(AecmModes mode, bool enableCNG) {
  voe::ApiCall call(shared_, "SetAECMMode(mode = %d)", mode);
  if (!call.Initialized()) return -1;
  EchoControlMobile* aecm = shared_->audio_processing()->echo_control_mobile();
  // The routing mode goes first; if the module refuses it, the comfort noise setting stays as it
  // was. Neither step enables the mobile canceller, which is the work of SetEcStatus.
  if (aecm->set_routing_mode(ApiAecmMode(mode)) != 0) {
    return call.Fail(VE_AUDIO_PROCESSING_ERROR, "SetAECMMode() failed to set AECM routing mode");
  }
  if (aecm->enable_comfort_noise(enableCNG) != 0) {
    return call.Fail(VE_AUDIO_PROCESSING_ERROR,
                     "SetAECMMode() failed to set comfort noise state for AECM");
  }
  return 0;
}

int VoEAudioProcessingImpl::GetAECMMode(AecmModes& mode, bool& enabledCNG) {
  voe::ApiCall call(shared_, "GetAECMMode(mode=?)");
  if (!call.Initialized()) return -1;
  enabledCNG = false;
  EchoControlMobile* aecm = shared_->audio_processing()->echo_control_mobile();
  const int routing = aecm->routing_mode();
  // The reverse of ApiAecmMode, again resting on equal numbers in both enums. A routing value
  // outside 0 to 4 leaves |mode| unwritten, while |enabledCNG| is filled in either way.
  if (routing >= kAecmQuietEarpieceOrHeadset && routing <= kAecmLoudSpeakerphone)
    mode = static_cast<AecmModes>(routing);
  enabledCNG = aecm->is_comfort_noise_enabled();
  return 0;
}

int VoEAudioProcessingImpl::EnableHighPassFilter(bool enable) {
  voe::ApiCall call(shared_, "EnableHighPassFilter(%d)", enable);
  // As with the delay offset, the test is for the module rather than for an initialized engine;
  // here the caller does learn of its absence through -1.
  if (shared_->audio_processing() == nullptr) {
    call.Initialized();
    return -1;
  }
  if (shared_->audio_processing()->high_pass_filter()->Enable(enable) != 0)
    return call.Fail(VE_AUDIO_PROCESSING_ERROR, "HighPassFilter::Enable() failed.");
  return 0;
}

bool VoEAudioProcessingImpl::IsHighPassFilterEnabled() {
  voe::ApiCall call(shared_, "IsHighPassFilterEnabled()");
  // False stands both for a filter that is off and for a missing module, as the return type leaves
  // no room for an error.
  if (shared_->audio_processing() == nullptr) {
    call.Initialized();
    return false;
  }
  return shared_->audio_processing()->high_pass_filter()->is_enabled();
}

int VoEAudioProcessingImpl::SetRxNsStatus(int channel, bool enable, NsModes mode) {
  voe::ApiCall call(shared_, "SetRxNsStatus(channel=%d, enable=%d, mode=%d)", channel, enable,
                    mode);
  if (!call.Initialized()) return -1;
  // The receive-side calls from here on share one pattern: look the channel up by number, return
  // -1 if it is not found, otherwise hand the arguments on and return the channel's own result.
  // Modes are passed in the interface's enums, so translating them is up to the channel, not to
  // the helpers above.
  voe::Channel* found = call.GetChannel(channel, "SetRxNsStatus() failed to locate channel");
  return found == nullptr ? -1 : found->SetRxNsStatus(enable, mode);
}

int VoEAudioProcessingImpl::GetRxNsStatus(int channel, bool& enabled, NsModes& mode) {
  voe::ApiCall call(shared_, "GetRxNsStatus(channel=%d, enable=?, mode=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetRxNsStatus() failed to locate channel");
  // |enabled| and |mode| are written by the channel alone; when the lookup fails they keep the
  // values the caller passed in.
  return found == nullptr ? -1 : found->GetRxNsStatus(enabled, mode);
}

int VoEAudioProcessingImpl::SetRxAgcStatus(int channel, bool enable, AgcModes mode) {
  voe::ApiCall call(shared_, "SetRxAgcStatus(channel=%d, enable=%d, mode=%d)", channel, enable,
                    mode);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "SetRxAgcStatus() failed to locate channel");
  // Acts on the one channel's gain control. The device's own gain control, which SetAgcStatus also
  // switches, is not involved on this path.
  return found == nullptr ? -1 : found->SetRxAgcStatus(enable, mode);
}

int VoEAudioProcessingImpl::GetRxAgcStatus(int channel, bool& enabled, AgcModes& mode) {
  voe::ApiCall call(shared_, "GetRxAgcStatus(channel=%d, enable=?, mode=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetRxAgcStatus() failed to locate channel");
  return found == nullptr ? -1 : found->GetRxAgcStatus(enabled, mode);
}

int VoEAudioProcessingImpl::SetRxAgcConfig(int channel, AgcConfig config) {
  voe::ApiCall call(shared_, "SetRxAgcConfig(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "SetRxAgcConfig() failed to locate channel");
  return found == nullptr ? -1 : found->SetRxAgcConfig(config);
}

int VoEAudioProcessingImpl::GetRxAgcConfig(int channel, AgcConfig& config) {
  voe::ApiCall call(shared_, "GetRxAgcConfig(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetRxAgcConfig() failed to locate channel");
  // With no such channel |config| is left unchanged, so callers should look at the result before
  // using it.
  return found == nullptr ? -1 : found->GetRxAgcConfig(config);
}

int VoEAudioProcessingImpl::RegisterRxVadObserver(int channel, RxVadObserver& observer) {
  voe::ApiCall call(shared_, "RegisterRxVadObserver()");
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "RegisterRxVadObserver() failed to locate channel");
  // The observer is passed on by reference, and nothing about it is stored in this class; it
  // belongs to the channel numbered |channel| until DeRegisterRxVadObserver is called for that
  // channel.
  return found == nullptr ? -1 : found->RegisterRxVadObserver(observer);
}

int VoEAudioProcessingImpl::DeRegisterRxVadObserver(int channel) {
  voe::ApiCall call(shared_, "DeRegisterRxVadObserver()");
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "DeRegisterRxVadObserver() failed to locate channel");
  // Takes no observer argument: the channel number alone says whose registration ends.
  return found == nullptr ? -1 : found->DeRegisterRxVadObserver();
}

int VoEAudioProcessingImpl::VoiceActivityIndicator(int channel) {
  voe::ApiCall call(shared_, "VoiceActivityIndicator(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  // The one lookup made with a null message in place of a failure text. The result is the same -1
  // as for a channel that has no activity to report.
  voe::Channel* found = call.GetChannel(channel, nullptr);
  if (found == nullptr) return -1;
  // Starts at -1 because the channel's own result is ignored: if it writes nothing, -1 is what the
  // caller gets.
  int activity = -1;
  found->VoiceActivityIndicator(activity);
  return activity;
}

int VoEAudioProcessingImpl::SetEcMetricsStatus(bool enable) {
  voe::ApiCall call(shared_, "SetEcMetricsStatus(enable=%d)", enable);
  if (!call.Initialized()) return -1;
  EchoCancellation* aec = shared_->audio_processing()->echo_cancellation();
  // Echo metrics and delay logging are switched as a pair, which GetEcMetricsStatus counts on. The
  // || stops at the first failure, so delay logging is not touched when the metrics step is
  // refused.
  if (aec->enable_metrics(enable) != 0 || aec->enable_delay_logging(enable) != 0) {
    return call.Fail(VE_AUDIO_PROCESSING_ERROR,
                     "SetEcMetricsStatus() unable to set EC metrics mode");
  }
  return 0;
}

int VoEAudioProcessingImpl::GetEcMetricsStatus(bool& enabled) {
  voe::ApiCall call(shared_, "GetEcMetricsStatus(enabled=?)");
  if (!call.Initialized()) return -1;
  EchoCancellation* aec = shared_->audio_processing()->echo_cancellation();
  const bool metrics = aec->are_metrics_enabled();
  // One flag can describe both settings only while they agree. If they differ, for example metrics
  // on and delay logging off, the call fails and |enabled| is not written.
  if (metrics != aec->is_delay_logging_enabled()) {
    return call.Fail(VE_AUDIO_PROCESSING_ERROR,
                     "GetEcMetricsStatus() delay logging and echo mode are not the same");
  }
  enabled = metrics;
  call.Output("GetEcMetricsStatus() => enabled=%d", enabled);
  return 0;
}

int VoEAudioProcessingImpl::GetEchoMetrics(int& ERL, int& ERLE, int& RERL, int& A_NLP) {
  voe::ApiCall call(shared_, "GetEchoMetrics(ERL=?, ERLE=?, RERL=?, A_NLP=?)");
  if (!call.Initialized()) return -1;
  EchoCancellation* aec = shared_->audio_processing()->echo_cancellation();
  // Refused while the full canceller is off, recorded as a warning. The mobile canceller does not
  // count: with AECM running alone this still fails.
  if (!aec->is_enabled()) {
    return call.Fail(VE_AUDIO_PROCESSING_ERROR,
                     "GetEchoMetrics() AudioProcessingModule AEC is not enabled", kTraceWarning);
  }
  // Filled in locally so that the caller's four references are written only after the module has
  // succeeded.
  EchoCancellation::Metrics metrics;
  if (aec->GetMetrics(&metrics) != 0) {
    Trace::Add(kTraceError, kTraceVoice, call.id(),
               "GetEchoMetrics(), AudioProcessingModule metrics error");
    return -1;
  }
  // Of each metric only the instant value is handed out.
  ERL = metrics.echo_return_loss.instant;
  ERLE = metrics.echo_return_loss_enhancement.instant;
  RERL = metrics.residual_echo_return_loss.instant;
  A_NLP = metrics.a_nlp.instant;
  call.Output("GetEchoMetrics() => ERL=%d, ERLE=%d, RERL=%d, A_NLP=%d", ERL, ERLE, RERL, A_NLP);
  return 0;
}

int VoEAudioProcessingImpl::GetEcDelayMetrics(int& delay_median, int& delay_std) {
  voe::ApiCall call(shared_, "GetEcDelayMetrics(median=?, std=?)");
  if (!call.Initialized()) return -1;
  EchoCancellation* aec = shared_->audio_processing()->echo_cancellation();
  if (!aec->is_enabled()) {
    return call.Fail(VE_AUDIO_PROCESSING_ERROR,
                     "GetEcDelayMetrics() AudioProcessingModule AEC is not enabled", kTraceWarning);
  }
  // Local copies keep the caller's values intact when the module reports an error, as in
  // GetEchoMetrics. The figures come from delay logging, which SetEcMetricsStatus turns on along
  // with the metrics.
  int median = 0, std = 0;
  if (aec->GetDelayMetrics(&median, &std) != 0) {
    Trace::Add(kTraceError, kTraceVoice, call.id(),
               "GetEcDelayMetrics(), AudioProcessingModule delay-logging error");
    return -1;
  }
  delay_median = median;
  delay_std = std;
  call.Output("GetEcDelayMetrics() => delay_median=%d, delay_std=%d", delay_median, delay_std);
  return 0;
}

int VoEAudioProcessingImpl::StartDebugRecording(const char* fileNameUTF8) {
  voe::ApiCall call(shared_, "StartDebugRecording()");
  if (!call.Initialized()) return -1;
  // The file name goes to the module unchecked and the module's result is returned as it is,
  // without an error being recorded here.
  return shared_->audio_processing()->StartDebugRecording(fileNameUTF8);
}

int VoEAudioProcessingImpl::StopDebugRecording() {
  voe::ApiCall call(shared_, "StopDebugRecording()");
  if (!call.Initialized()) return -1;
  return shared_->audio_processing()->StopDebugRecording();
}

int VoEAudioProcessingImpl::SetTypingDetectionStatus(bool enable) {
  voe::ApiCall call(shared_, "SetTypingDetectionStatus()");
  if (!call.Initialized()) return -1;
  VoiceDetection* vad = shared_->audio_processing()->voice_detection();
  // Typing detection has no switch of its own: its state is the enabled state of the module's
  // voice detection, which GetTypingDetectionStatus and TimeSinceLastTyping read back.
  if (vad->Enable(enable) != 0) {
    return call.Fail(VE_AUDIO_PROCESSING_ERROR,
                     "SetTypingDetectionStatus() failed to set VAD state", kTraceWarning);
  }
  // Set when disabling as well as when enabling. If it fails, the new enabled state from the step
  // above stays in place although the call reports an error.
  if (vad->set_likelihood(VoiceDetection::kVeryLowLikelihood) != 0) {
    return call.Fail(VE_AUDIO_PROCESSING_ERROR,
                     "SetTypingDetectionStatus() failed to set VAD likelihood to low",
                     kTraceWarning);
  }
  return 0;
}

int VoEAudioProcessingImpl::GetTypingDetectionStatus(bool& enabled) {
  voe::ApiCall call(shared_, "GetTypingDetectionStatus()");
  if (!call.Initialized()) return -1;
  enabled = shared_->audio_processing()->voice_detection()->is_enabled();
  return 0;
}

int VoEAudioProcessingImpl::TimeSinceLastTyping(int& seconds) {
  voe::ApiCall call(shared_, "TimeSinceLastTyping()");
  if (!call.Initialized()) return -1;
  // Without voice detection the question is refused as not supported and |seconds| keeps its old
  // value. The time itself comes from the transmit mixer, not from the module.
  if (!call.Check(shared_->audio_processing()->voice_detection()->is_enabled(),
                  VE_FUNCTION_NOT_SUPPORTED, "SetTypingDetectionStatus is not enabled")) {
    return -1;
  }
  shared_->transmit_mixer()->TimeSinceLastTyping(seconds);
  return 0;
}

int VoEAudioProcessingImpl::SetTypingDetectionParameters(int timeWindow, int costPerTyping,
                                                         int reportingThreshold, int penaltyDecay,
                                                         int typeEventDelay) {
  voe::ApiCall call(shared_, "SetTypingDetectionParameters()");
  if (!call.Initialized()) return -1;
  // The five numbers are passed on in the order given, with no range checks here; the mixer's
  // result is the result of the call. Unlike TimeSinceLastTyping, this works while typing
  // detection is off, so the parameters can be set before it is enabled.
  return shared_->transmit_mixer()->SetTypingDetectionParameters(
      timeWindow, costPerTyping, reportingThreshold, penaltyDecay, typeEventDelay);
}

void VoEAudioProcessingImpl::EnableStereoChannelSwapping(bool enable) {
  voe::ApiCall call(shared_, "EnableStereoChannelSwapping(enable=%d)", enable);
  // No test for an initialized engine: the setting goes straight to the transmit mixer, which must
  // therefore exist whenever this is called.
  shared_->transmit_mixer()->EnableStereoChannelSwapping(enable);
}

bool VoEAudioProcessingImpl::IsStereoChannelSwappingEnabled() {
  voe::ApiCall call(shared_, "morva::VoEAudioProcessingImpl::IsStereoChannelSwappingEnabled");
  // Reads the flag from the same mixer, so there is no copy here that could differ from it.
  return shared_->transmit_mixer()->IsStereoChannelSwappingEnabled();
}

}  // namespace morva
