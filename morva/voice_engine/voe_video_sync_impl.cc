#include "morva/voice_engine/voe_video_sync_impl.h"

#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

VoEVideoSync* VoEVideoSync::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoEVideoSyncImpl*>(engine);
}

VoEVideoSyncImpl::VoEVideoSyncImpl(voe::SharedData* shared) : shared_(shared) {}

VoEVideoSyncImpl::~VoEVideoSyncImpl() = default;

}  // namespace morva
