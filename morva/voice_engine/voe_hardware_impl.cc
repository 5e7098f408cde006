#include "morva/voice_engine/voe_hardware_impl.h"

#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

VoEHardware* VoEHardware::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoEHardwareImpl*>(engine);
}

VoEHardwareImpl::VoEHardwareImpl(voe::SharedData* shared) : shared_(shared) {}

VoEHardwareImpl::~VoEHardwareImpl() = default;

}  // namespace morva
