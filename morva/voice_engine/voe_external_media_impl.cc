#include "morva/voice_engine/voe_external_media_impl.h"

#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

VoEExternalMedia* VoEExternalMedia::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoEExternalMediaImpl*>(engine);
}

VoEExternalMediaImpl::VoEExternalMediaImpl(voe::SharedData* shared) : shared_(shared) {}

VoEExternalMediaImpl::~VoEExternalMediaImpl() = default;

}  // namespace morva
