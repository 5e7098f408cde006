// The engine's part behind the external media interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_EXTERNAL_MEDIA_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_EXTERNAL_MEDIA_IMPL_H_

#include "morva/voice_engine/voe_external_media.h"

namespace morva {

namespace voe {
class SharedData;
}  // namespace voe

class VoEExternalMediaImpl : public VoEExternalMedia {
 protected:
  explicit VoEExternalMediaImpl(voe::SharedData* shared);
  ~VoEExternalMediaImpl() override;

  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_EXTERNAL_MEDIA_IMPL_H_
