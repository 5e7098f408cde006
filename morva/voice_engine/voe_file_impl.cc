#include "morva/voice_engine/voe_file_impl.h"

#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

VoEFile* VoEFile::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoEFileImpl*>(engine);
}

VoEFileImpl::VoEFileImpl(voe::SharedData* shared) : shared_(shared) {}

VoEFileImpl::~VoEFileImpl() = default;

}  // namespace morva
