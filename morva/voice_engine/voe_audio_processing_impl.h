// The engine's part behind the audio processing interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_AUDIO_PROCESSING_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_AUDIO_PROCESSING_IMPL_H_

#include "morva/voice_engine/voe_audio_processing.h"

namespace morva {

namespace voe {
class SharedData;
}  // namespace voe

class VoEAudioProcessingImpl : public VoEAudioProcessing {
 protected:
  explicit VoEAudioProcessingImpl(voe::SharedData* shared);
  ~VoEAudioProcessingImpl() override;

  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_AUDIO_PROCESSING_IMPL_H_
