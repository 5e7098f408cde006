// The audio processing interface of the voice engine, with the receive-side
// gain configuration, the modes of gain control and noise suppression and
// the observer of a channel's received voice activity.
#ifndef MORVA_VOICE_ENGINE_VOE_AUDIO_PROCESSING_H_
#define MORVA_VOICE_ENGINE_VOE_AUDIO_PROCESSING_H_

#include <cstdint>

namespace morva {

class VoiceEngine;

// Gain control modes: 0 keeps the current one.
enum AgcModes : int {
  kAgcUnchanged = 0,
  kAgcDefault = 1,
  kAgcAdaptiveAnalog = 2,
  kAgcAdaptiveDigital = 3,
  kAgcFixedDigital = 4,
};

// Noise suppression modes: 0 keeps the current level.
enum NsModes : int {
  kNsUnchanged = 0,
  kNsDefault = 1,
  kNsConference = 2,
  kNsLowSuppression = 3,
  kNsModerateSuppression = 4,
  kNsHighSuppression = 5,
  kNsVeryHighSuppression = 6,
};

enum EcModes : int {
  kEcUnchanged = 0,
  kEcDefault = 1,
  kEcConference = 2,
  kEcAec = 3,
  kEcAecm = 4,
};

enum AecmModes : int {
  kAecmQuietEarpieceOrHeadset = 0,
  kAecmEarpiece = 1,
  kAecmLoudEarpiece = 2,
  kAecmSpeakerphone = 3,
  kAecmLoudSpeakerphone = 4,
};

struct AgcConfig {
  uint16_t targetLeveldBOv = 0;
  uint16_t digitalCompressionGaindB = 0;
  bool limiterEnable = false;
};

// Hears a channel's received voice activity: 1 voice, 0 none.
class RxVadObserver {
 public:
  virtual void OnRxVad(int channel, int vadDecision) = 0;

 protected:
  virtual ~RxVadObserver() {}
};

class VoEAudioProcessing {
 public:
  // The interface of |voiceEngine| with a reference taken; null for null.
  static VoEAudioProcessing* GetInterface(VoiceEngine* voiceEngine);

  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

  virtual int SetNsStatus(bool enable, NsModes mode = kNsUnchanged) = 0;
  virtual int GetNsStatus(bool& enabled, NsModes& mode) = 0;
  virtual int SetAgcStatus(bool enable, AgcModes mode = kAgcUnchanged) = 0;
  virtual int GetAgcStatus(bool& enabled, AgcModes& mode) = 0;
  virtual int SetAgcConfig(AgcConfig config) = 0;
  virtual int GetAgcConfig(AgcConfig& config) = 0;
  virtual int SetEcStatus(bool enable, EcModes mode = kEcUnchanged) = 0;
  virtual int GetEcStatus(bool& enabled, EcModes& mode) = 0;
  virtual void SetDelayOffsetMs(int offset) = 0;
  virtual int DelayOffsetMs() = 0;
  virtual int SetAECMMode(AecmModes mode = kAecmSpeakerphone, bool enableCNG = true) = 0;
  virtual int GetAECMMode(AecmModes& mode, bool& enabledCNG) = 0;
  virtual int EnableHighPassFilter(bool enable) = 0;
  virtual bool IsHighPassFilterEnabled() = 0;
  virtual int SetRxNsStatus(int channel, bool enable, NsModes mode = kNsUnchanged) = 0;
  virtual int GetRxNsStatus(int channel, bool& enabled, NsModes& mode) = 0;
  virtual int SetRxAgcStatus(int channel, bool enable, AgcModes mode = kAgcUnchanged) = 0;
  virtual int GetRxAgcStatus(int channel, bool& enabled, AgcModes& mode) = 0;
  virtual int SetRxAgcConfig(int channel, AgcConfig config) = 0;
  virtual int GetRxAgcConfig(int channel, AgcConfig& config) = 0;
  virtual int RegisterRxVadObserver(int channel, RxVadObserver& observer) = 0;
  virtual int DeRegisterRxVadObserver(int channel) = 0;
  // The last receive-side voice activity: 0 or 1, -1 when there is none.
  virtual int VoiceActivityIndicator(int channel) = 0;
  virtual int SetEcMetricsStatus(bool enable) = 0;
  virtual int GetEcMetricsStatus(bool& enabled) = 0;
  virtual int GetEchoMetrics(int& ERL, int& ERLE, int& RERL, int& A_NLP) = 0;
  virtual int GetEcDelayMetrics(int& delay_median, int& delay_std) = 0;
  virtual int StartDebugRecording(const char* fileNameUTF8) = 0;
  virtual int StopDebugRecording() = 0;
  virtual int SetTypingDetectionStatus(bool enable) = 0;
  virtual int GetTypingDetectionStatus(bool& enabled) = 0;
  virtual int TimeSinceLastTyping(int& seconds) = 0;
  virtual int SetTypingDetectionParameters(int timeWindow, int costPerTyping,
                                           int reportingThreshold, int penaltyDecay,
                                           int typeEventDelay) = 0;
  virtual void EnableStereoChannelSwapping(bool enable) = 0;
  virtual bool IsStereoChannelSwappingEnabled() = 0;

 protected:
  virtual ~VoEAudioProcessing() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_AUDIO_PROCESSING_H_
