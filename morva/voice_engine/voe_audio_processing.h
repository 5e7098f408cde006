// The audio processing interface of the voice engine, with the receive-side
// gain configuration, the modes of gain control and noise suppression and
// the observer of a channel's received voice activity.
#ifndef MORVA_VOICE_ENGINE_VOE_AUDIO_PROCESSING_H_
#define MORVA_VOICE_ENGINE_VOE_AUDIO_PROCESSING_H_

#include <cstdint>

namespace morva {

class VoiceEngine;

// Gain control modes: 0 keeps the current one.
enum AgcModes {
  kAgcUnchanged = 0,
  kAgcDefault = 1,
  kAgcAdaptiveAnalog = 2,
  kAgcAdaptiveDigital = 3,
  kAgcFixedDigital = 4,
};

// Noise suppression modes: 0 keeps the current level.
enum NsModes {
  kNsUnchanged = 0,
  kNsDefault = 1,
  kNsConference = 2,
  kNsLowSuppression = 3,
  kNsModerateSuppression = 4,
  kNsHighSuppression = 5,
  kNsVeryHighSuppression = 6,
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

 protected:
  virtual ~VoEAudioProcessing() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_AUDIO_PROCESSING_H_
