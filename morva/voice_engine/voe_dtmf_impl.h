// The engine's part behind the DTMF interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_DTMF_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_DTMF_IMPL_H_

#include "morva/voice_engine/voe_dtmf.h"

namespace morva {

namespace voe {
class SharedData;
}  // namespace voe

class VoEDtmfImpl : public VoEDtmf {
 public:
  int SendTelephoneEvent(int channel, int eventCode, bool outOfBand, int lengthMs,
                         int attenuationDb) override;
  int SetSendTelephoneEventPayloadType(int channel, unsigned char type) override;
  int GetSendTelephoneEventPayloadType(int channel, unsigned char& type) override;
  int SetDtmfPlayoutStatus(int channel, bool enable) override;
  int GetDtmfPlayoutStatus(int channel, bool& enabled) override;
  int SetDtmfFeedbackStatus(bool enable, bool directFeedback) override;
  int GetDtmfFeedbackStatus(bool& enabled, bool& directFeedback) override;
  int PlayDtmfTone(int eventCode, int lengthMs, int attenuationDb) override;
  int StartPlayingDtmfTone(int eventCode, int attenuationDb) override;
  int StopPlayingDtmfTone() override;
  int RegisterTelephoneEventDetection(int channel, TelephoneEventDetectionMethods detectionMethod,
                                      VoETelephoneEventObserver& observer) override;
  int DeRegisterTelephoneEventDetection(int channel) override;
  int GetTelephoneEventDetectionStatus(int channel, bool& enabled,
                                       TelephoneEventDetectionMethods& detectionMethod) override;

 protected:
  explicit VoEDtmfImpl(voe::SharedData* shared);
  ~VoEDtmfImpl() override;

  voe::SharedData* const shared_;

 private:
  // A local tone for every sent event, played here (direct) or by the
  // channel as it sends; under the engine's API lock.
  bool dtmf_feedback_ = true;
  bool dtmf_direct_feedback_ = false;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_DTMF_IMPL_H_
