// The engine's part behind the codec interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_CODEC_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_CODEC_IMPL_H_

#include "morva/voice_engine/voe_codec.h"

namespace morva {

namespace voe {
class SharedData;
}  // namespace voe

class VoECodecImpl : public VoECodec {
 protected:
  explicit VoECodecImpl(voe::SharedData* shared);
  ~VoECodecImpl() override;

  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_CODEC_IMPL_H_
