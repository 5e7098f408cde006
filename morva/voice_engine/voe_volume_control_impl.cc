#include "morva/voice_engine/voe_volume_control_impl.h"

#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

VoEVolumeControl* VoEVolumeControl::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoEVolumeControlImpl*>(engine);
}

VoEVolumeControlImpl::VoEVolumeControlImpl(voe::SharedData* shared) : shared_(shared) {}

VoEVolumeControlImpl::~VoEVolumeControlImpl() = default;

}  // namespace morva
