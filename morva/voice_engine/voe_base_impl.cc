#include "morva/voice_engine/voe_base_impl.h"

#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

VoEBase* VoEBase::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoEBaseImpl*>(engine);
}

VoEBaseImpl::VoEBaseImpl(voe::SharedData* shared) : shared_(shared) {}

VoEBaseImpl::~VoEBaseImpl() = default;

}  // namespace morva
