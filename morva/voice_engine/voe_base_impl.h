// The engine's part behind the base interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_BASE_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_BASE_IMPL_H_

#include "morva/voice_engine/voe_base.h"

namespace morva {

namespace voe {
class SharedData;
}  // namespace voe

class VoEBaseImpl : public VoEBase {
 protected:
  explicit VoEBaseImpl(voe::SharedData* shared);
  ~VoEBaseImpl() override;

  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_BASE_IMPL_H_
