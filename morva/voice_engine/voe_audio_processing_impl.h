// The engine's part behind the audio processing interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_AUDIO_PROCESSING_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_AUDIO_PROCESSING_IMPL_H_

#include "morva/voice_engine/voe_audio_processing.h"

namespace morva {

namespace voe {
// A forward declaration is enough, since the class holds only a pointer to it; users of this
// header do not pull in shared_data.h.
class SharedData;
}  // namespace voe

// A failing call leaves its reason for VoEBase::LastError(). Before Init the calls fail with
// VE_NOT_INITIALIZED, except the stereo swapping pair, which works on the transmit mixer.
class VoEAudioProcessingImpl : public VoEAudioProcessing {
 public:
  int SetNsStatus(bool enable, NsModes mode) override;
  int GetNsStatus(bool& enabled, NsModes& mode) override;
  int SetAgcStatus(bool enable, AgcModes mode) override;
  int GetAgcStatus(bool& enabled, AgcModes& mode) override;
  int SetAgcConfig(AgcConfig config) override;
  int GetAgcConfig(AgcConfig& config) override;
  // With kEcUnchanged the canceller is taken from is_aec_mode_, so a plain disable switches off
  // the one chosen last.
  int SetEcStatus(bool enable, EcModes mode) override;
  int GetEcStatus(bool& enabled, EcModes& mode) override;
  // Returns nothing, so a call before Init shows its failure only in LastError().
  void SetDelayOffsetMs(int offset) override;
  // Answers 0 before Init, which the value alone does not tell from an offset of zero.
  int DelayOffsetMs() override;
  int SetAECMMode(AecmModes mode, bool enableCNG) override;
  int GetAECMMode(AecmModes& mode, bool& enabledCNG) override;
  int EnableHighPassFilter(bool enable) override;
  bool IsHighPassFilterEnabled() override;
  int SetRxNsStatus(int channel, bool enable, NsModes mode) override;
  int GetRxNsStatus(int channel, bool& enabled, NsModes& mode) override;
  int SetRxAgcStatus(int channel, bool enable, AgcModes mode) override;
  int GetRxAgcStatus(int channel, bool& enabled, AgcModes& mode) override;
  int SetRxAgcConfig(int channel, AgcConfig config) override;
  int GetRxAgcConfig(int channel, AgcConfig& config) override;
  int RegisterRxVadObserver(int channel, RxVadObserver& observer) override;
  int DeRegisterRxVadObserver(int channel) override;
  int VoiceActivityIndicator(int channel) override;
  int SetEcMetricsStatus(bool enable) override;
  // Fails when echo metrics and delay logging are switched differently, since one flag could not
  // describe both.
  int GetEcMetricsStatus(bool& enabled) override;
  int GetEchoMetrics(int& ERL, int& ERLE, int& RERL, int& A_NLP) override;
  int GetEcDelayMetrics(int& delay_median, int& delay_std) override;
  int StartDebugRecording(const char* fileNameUTF8) override;
  int StopDebugRecording() override;
  int SetTypingDetectionStatus(bool enable) override;
  int GetTypingDetectionStatus(bool& enabled) override;
  // Fails with VE_FUNCTION_NOT_SUPPORTED while typing detection is off.
  int TimeSinceLastTyping(int& seconds) override;
  int SetTypingDetectionParameters(int timeWindow, int costPerTyping, int reportingThreshold,
                                   int penaltyDecay, int typeEventDelay) override;
  void EnableStereoChannelSwapping(bool enable) override;
  bool IsStereoChannelSwappingEnabled() override;

 protected:
  // Protected like the destructor: the object exists as a base of the engine and goes with it.
  explicit VoEAudioProcessingImpl(voe::SharedData* shared);
  ~VoEAudioProcessingImpl() override;

  voe::SharedData* const shared_;

 private:
  // Which echo canceller the last successful SetEcStatus chose: the full
  // one (true) or the mobile one.
  bool is_aec_mode_ = true;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_AUDIO_PROCESSING_IMPL_H_
