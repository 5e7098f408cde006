// The engine's part behind the external media interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_EXTERNAL_MEDIA_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_EXTERNAL_MEDIA_IMPL_H_

#include <atomic>

#include "morva/voice_engine/voe_external_media.h"

namespace morva {

namespace voe {
class SharedData;
}  // namespace voe

class VoEExternalMediaImpl : public VoEExternalMedia {
 public:
  int RegisterExternalMediaProcessing(int channel, ProcessingTypes type,
                                      ExternalMediaProcess& processObject) override;
  int DeRegisterExternalMediaProcessing(int channel, ProcessingTypes type) override;
  int SetExternalRecordingStatus(bool enable) override;
  int SetExternalPlayoutStatus(bool enable) override;
  int ExternalRecordingInsertData(const int16_t speechData10ms[], int lengthSamples,
                                  int samplingFreqHz, int current_delay_ms) override;
  int ExternalPlayoutGetData(int16_t speechData10ms[], int samplingFreqHz, int current_delay_ms,
                             int& lengthSamples) override;

 protected:
  explicit VoEExternalMediaImpl(voe::SharedData* shared);
  ~VoEExternalMediaImpl() override;

  voe::SharedData* const shared_;

 private:
  // The client's playout delay of its last pull, in ms.
  std::atomic<int32_t> playout_delay_ms_{0};
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_EXTERNAL_MEDIA_IMPL_H_
