// The network interface of the voice engine and the observer of a
// channel's periodic dead-or-alive verdicts.
#ifndef MORVA_VOICE_ENGINE_VOE_NETWORK_H_
#define MORVA_VOICE_ENGINE_VOE_NETWORK_H_

#include <cstdint>

namespace morva {

class VoiceEngine;

class ConnectionObserver {
 public:
  virtual void OnPeriodicDeadOrAlive(int channel, bool alive) = 0;

 protected:
  virtual ~ConnectionObserver() {}
};

class VoENetwork {
 public:
  // The interface of |voiceEngine| with a reference taken; null for null.
  static VoENetwork* GetInterface(VoiceEngine* voiceEngine);

  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

 protected:
  virtual ~VoENetwork() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_NETWORK_H_
