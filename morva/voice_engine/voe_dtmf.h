// The DTMF interface of the voice engine.
#ifndef MORVA_VOICE_ENGINE_VOE_DTMF_H_
#define MORVA_VOICE_ENGINE_VOE_DTMF_H_

#include <cstdint>

namespace morva {

class VoiceEngine;

enum TelephoneEventDetectionMethods : int { kInBand = 0, kOutOfBand = 1, kInAndOutOfBand = 2 };

// The destructor is protected, so an observer cannot be deleted through this type; whoever made it
// destroys it through its own class.
class VoETelephoneEventObserver {
 public:
  virtual void OnReceivedTelephoneEventInband(int channel, int eventCode, bool endOfEvent) = 0;
  virtual void OnReceivedTelephoneEventOutOfBand(int channel, int eventCode, bool endOfEvent) = 0;

 protected:
  virtual ~VoETelephoneEventObserver() {}
};

// Clients cannot delete the interface, because the destructor is protected; they end their use of
// it with Release().
class VoEDtmf {
 public:
  // The interface of |voiceEngine| with a reference taken; null for null.
  static VoEDtmf* GetInterface(VoiceEngine* voiceEngine);

  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

  // The channel must be sending. Codes run from 0 to 255 out of band but only from 0 to 15 in
  // band. The default arguments exist on this interface alone; the overrides in VoEDtmfImpl
  // declare none.
  virtual int SendTelephoneEvent(int channel, int eventCode, bool outOfBand = true,
                                 int lengthMs = 160, int attenuationDb = 10) = 0;
  virtual int SetSendTelephoneEventPayloadType(int channel, unsigned char type) = 0;
  virtual int GetSendTelephoneEventPayloadType(int channel, unsigned char& type) = 0;
  virtual int SetDtmfPlayoutStatus(int channel, bool enable) = 0;
  virtual int GetDtmfPlayoutStatus(int channel, bool& enabled) = 0;
  // Works before Init, since it only stores the two flags. |directFeedback| has an effect only
  // while |enable| is true.
  virtual int SetDtmfFeedbackStatus(bool enable, bool directFeedback = false) = 0;
  virtual int GetDtmfFeedbackStatus(bool& enabled, bool& directFeedback) = 0;
  // Needs a playing audio device, and takes codes 0 to 15.
  virtual int PlayDtmfTone(int eventCode, int lengthMs = 200, int attenuationDb = 10) = 0;
  // Takes no length; StopPlayingDtmfTone() is its counterpart.
  virtual int StartPlayingDtmfTone(int eventCode, int attenuationDb = 10) = 0;
  virtual int StopPlayingDtmfTone() = 0;
  // Detection of received tones is not offered: these fail with 8003.
  virtual int RegisterTelephoneEventDetection(int channel,
                                              TelephoneEventDetectionMethods detectionMethod,
                                              VoETelephoneEventObserver& observer) = 0;
  virtual int DeRegisterTelephoneEventDetection(int channel) = 0;
  virtual int GetTelephoneEventDetectionStatus(int channel, bool& enabled,
                                               TelephoneEventDetectionMethods& detectionMethod) = 0;

 protected:
  virtual ~VoEDtmf() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_DTMF_H_
