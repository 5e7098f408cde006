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
 protected:
  explicit VoEDtmfImpl(voe::SharedData* shared);
  ~VoEDtmfImpl() override;

  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_DTMF_IMPL_H_
